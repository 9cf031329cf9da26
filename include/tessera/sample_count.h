// Exact samples per LTC block (frame) and per bit, and their roundings.
//
// The sample rate is truncated toward zero to a whole number s; with t the
// frame rate's ticks per frame, a block is s * t / 254016000000 samples and a
// bit one 80th of that, both in lowest terms (a rate of 0 ticks gives s/1 per
// block). The products are formed without overflow for every tick count,
// the zero rate (INT64_MAX ticks) included. Defined results where no fraction
// can be given: a sample rate that is not finite, or whose whole part has a
// magnitude above 2^63 - 1, and a result whose reduced numerator or
// denominator has a magnitude above 2^63 - 1, give 0/1. Negative sample rates
// or tick counts give the negative fraction of the same formula. Nothing is
// thrown for any argument.
#pragma once

#include <cstdint>

#include <boost/rational.hpp>

#include <corbel/corbel.h>
#include <tessera/export.h>

namespace tessera {

/// Samples per LTC frame (80 bits) at a sample rate and a frame rate, as an exact fraction (0/1 if unrepresentable).
TESSERA_API boost::rational<std::int64_t> ComputeSampleCountPerBlock(float inSampleRate,
                                                                     corbel::FrameRate const& inFrameRate);
/// Samples per LTC bit: the block length divided by 80 (0/1 if unrepresentable).
TESSERA_API boost::rational<std::int64_t> ComputeSampleCountPerBit(float inSampleRate,
                                                                   corbel::FrameRate const& inFrameRate);
/// The quotient truncated toward zero, plus 1 when there is a remainder: the ceiling for a non-negative fraction.
TESSERA_API std::int64_t ceil(boost::rational<std::int64_t> const& inValue);
/// The numerator over the denominator, truncated toward zero: the floor for a non-negative fraction.
TESSERA_API std::int64_t floor(boost::rational<std::int64_t> const& inValue);

}  // namespace tessera
