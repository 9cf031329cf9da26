// Exact samples per LTC block (frame) and per bit, and their roundings.
#pragma once

#include <cstdint>

#include <boost/rational.hpp>

#include <corbel/corbel.h>
#include <tessera/export.h>

namespace tessera {

/// Samples per LTC frame (80 bits) at a sample rate and a frame rate, as an exact fraction.
TESSERA_API boost::rational<std::int64_t> ComputeSampleCountPerBlock(float inSampleRate,
                                                                     corbel::FrameRate const& inFrameRate);
/// Samples per LTC bit: the block length divided by 80.
TESSERA_API boost::rational<std::int64_t> ComputeSampleCountPerBit(float inSampleRate,
                                                                   corbel::FrameRate const& inFrameRate);
/// The numerator over the denominator, rounded up for a non-negative fraction.
TESSERA_API std::int64_t ceil(boost::rational<std::int64_t> const& inValue);
/// The numerator over the denominator, truncated toward zero.
TESSERA_API std::int64_t floor(boost::rational<std::int64_t> const& inValue);

}  // namespace tessera
