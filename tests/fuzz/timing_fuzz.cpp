// The sample-count fractions and the sample-position conversions with
// arbitrary integers and floats. A zero denominator throws boost's
// bad_rational, as documented; nothing else may escape, and no arithmetic may
// overflow (UndefinedBehaviorSanitizer watches).
#include <corbel/corbel.h>
#include <tessera/sample_count.h>
#include <tessera/utility.h>

#include <algorithm>
#include <boost/rational.hpp>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"

using tessera::fuzz::FuzzInput;

// Reads the input as a program: the low two bits of each op byte choose a conversion, and the
// bytes after it supply the arguments. No result is compared with an expected value, so a round
// fails only by a crash, an escaping exception or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* inData, std::size_t inSize) {
    FuzzInput in(inData, inSize);
    while (in.Remaining() > 0) {
        auto const op = in.Take<std::uint8_t>();
        switch (op % 4) {
            case 0: {
                static constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f};
                static constexpr std::int64_t kFrames[] = {10594584000, 10584000000, 10160640000, 8475667200,
                                                           8467200000};
                // In this case the low two bits of op are zero, so bits 2 and 3 index the rate
                // table, while bits 4 and 5 replace the rate or the frame with arbitrary values.
                // For example, op 0x08 gives 96000, and a next byte of 7 then gives kFrames[2],
                // 10160640000.
                float const rate = (op & 0x10u) ? in.Take<float>() : kRates[(op >> 2) % 4];
                std::int64_t const frame =
                    (op & 0x20u) ? in.Take<std::int64_t>() : kFrames[in.Take<std::uint8_t>() % 5];
                try {
                    auto const block = tessera::ComputeSampleCountPerBlock(rate, corbel::FrameRate(frame));
                    auto const bit = tessera::ComputeSampleCountPerBit(rate, corbel::FrameRate(frame));
                    // The volatile store keeps the optimizer from dropping the four roundings, and
                    // the casts to unsigned let negative results combine without signed
                    // arithmetic.
                    volatile std::uint64_t sink = static_cast<std::uint64_t>(tessera::ceil(block)) ^
                                                  static_cast<std::uint64_t>(tessera::floor(block)) ^
                                                  static_cast<std::uint64_t>(tessera::ceil(bit)) ^
                                                  static_cast<std::uint64_t>(tessera::floor(bit));
                    (void)sink;
                } catch (boost::bad_rational const&) {
                }
                break;
            }
            case 1: {
                // The most negative value is left out: boost::rational cannot negate it
                // (its own limit, before any of the library's code runs).
                auto const numerator = std::max(in.Take<std::int64_t>(), -INT64_MAX);
                // The denominator needs the same limit, because boost::rational makes it positive
                // by negating both parts: 3/-4 is held as -3/4. Zero passes through and throws in
                // the constructor below.
                auto const denominator = std::max(in.Take<std::int64_t>(), -INT64_MAX);
                try {
                    boost::rational<std::int64_t> const value(numerator, denominator);
                    volatile std::uint64_t sink = static_cast<std::uint64_t>(tessera::ceil(value)) ^
                                                  static_cast<std::uint64_t>(tessera::floor(value));
                    (void)sink;
                } catch (boost::bad_rational const&) {
                }
                break;
            }
            case 2: {
                std::uint8_t h = 0, m = 0, s = 0, f = 0, c = 0;
                // No handler here or in the last case: any exception from these conversions ends
                // the run as a failure.
                tessera::utility::ConvertSamplePositionToTimecode(
                    in.Take<std::int64_t>(), in.Take<std::int32_t>(), in.Take<std::int32_t>(),
                    in.Take<std::uint8_t>() & 1u, h, m, s, f, c);
                break;
            }
            default: {
                std::int64_t position = 0;
                // Separate declarations fix the order in which the fields take their bytes, so a
                // saved input replays with the same arguments. Negative and zero values are passed
                // on unfiltered.
                int const hh = in.Take<std::int32_t>(), mm = in.Take<std::int32_t>(),
                          ss = in.Take<std::int32_t>();
                int const ff = in.Take<std::int32_t>(), hundredths = in.Take<std::int32_t>();
                int const fps = in.Take<std::int32_t>();
                bool const drop = in.Take<std::uint8_t>() & 1u;
                int const rate = in.Take<std::int32_t>();
                tessera::utility::ConvertTimecodeToSamplePosition(hh, mm, ss, ff, hundredths, fps, drop, rate,
                                                                  position);
                break;
            }
        }
    }
    return 0;
}
