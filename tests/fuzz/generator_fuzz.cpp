// The generator (tessera::Generator) on arbitrary settings, rendered in
// arbitrary blocks with the user bits changed between them.
//
// The first bytes are the settings: a sample rate from a table of usual, odd
// and extreme ones or any double, any rate value (kUnknown and values outside
// the enumeration too), any start label (fields out of range, skipped
// drop-frame labels), any peak level (NaN, negative, huge), any user bits and
// flags. The rest is a program of renders of fuzzed lengths, split into blocks
// of pseudo-random sizes, with SetUserBits between them.
//
// What must hold: no crash and no sanitizer report; the samples rendered are
// exactly the samples asked for; every sample is finite and within the peak
// level (all zero for a generator that is not valid); a second generator with
// the same settings, pulled in one block per render, gives the same samples
// bit for bit; frame starts are the ceiling of the frame count times the
// exact samples per frame and never go back; every frame's label exists at
// the rate and follows the one before.
#include <tessera/generator.h>
#include <tessera/ltc_rate.h>
#include <tessera/timecode_label.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_signal.h"

using tessera::fuzz::FuzzInput;
using tessera::fuzz::Random;

namespace {

// Samples one input renders in all.
constexpr std::size_t kMaxSamples = std::size_t{1} << 20;

[[noreturn]] void Fail(char const* inWhat, double inA = 0.0, double inB = 0.0) {
    std::fprintf(stderr, "generator_fuzz: %s (%.17g, %.17g)\n", inWhat, inA, inB);
    std::abort();
}

void Check(bool inHolds, char const* inWhat, double inA = 0.0, double inB = 0.0) {
    if (!inHolds) Fail(inWhat, inA, inB);
}

double PickSampleRate(FuzzInput& ioIn) {
    static constexpr double kRates[] = {48000.0,  44100.0, 96000.0,   8000.0,     192000.0, 5000.0,    1000.0,
                                        2400.0,   1920.0,  1536000.0, 16777216.0, 24000.0,  1.0,       0.0,
                                        -48000.0, 44100.5, 1e9,       3.0e7,      2047.0,   16777217.0};
    auto const choice = ioIn.Take<std::uint8_t>();
    if (choice < 240) return kRates[choice % std::size(kRates)];
    return ioIn.Take<double>();
}

// The ceiling of inFrame frames of the rate at an integral sample rate, exactly (0 where the rate is
// unknown).
std::int64_t ExpectedFrameStart(double inSampleRate, tessera::LtcRate inRate, std::int64_t inFrame) {
    boost::rational<std::int64_t> const fps = tessera::GetFramesPerSecond(inRate);
    using Wide = __int128;
    Wide const numerator = static_cast<Wide>(inFrame) * static_cast<Wide>(inSampleRate) * fps.denominator();
    Wide const denominator = fps.numerator();
    Wide quotient = numerator / denominator;
    if (quotient * denominator < numerator) ++quotient;
    if (quotient > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(quotient);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* inData, std::size_t inSize) {
    FuzzInput in(inData, inSize);
    tessera::GeneratorSettings settings;
    settings.sampleRate = PickSampleRate(in);
    auto const rateByte = in.Take<std::uint8_t>();
    settings.rate = rateByte < 240 ? tessera::kLtcRates[rateByte % std::size(tessera::kLtcRates)]
                                   : static_cast<tessera::LtcRate>(rateByte % 10);  // kUnknown, 8, 9 too
    auto const labelByte = in.Take<std::uint8_t>();
    if (labelByte < 200) {  // a label in range (it may still be one the drop-frame count skips)
        settings.start = {in.Take<std::uint8_t>() % 24, in.Take<std::uint8_t>() % 60,
                          in.Take<std::uint8_t>() % 60, in.Take<std::uint8_t>() % 30};
    } else {
        settings.start = {in.Take<std::int8_t>(), in.Take<std::int8_t>(), in.Take<std::int8_t>(),
                          in.Take<std::int8_t>()};
    }
    auto const levelByte = in.Take<std::uint8_t>();
    settings.peakLevel = levelByte < 200 ? std::ldexp(1.0f, levelByte % 24 - 20) : in.Take<float>();
    settings.userBits = in.Take<std::uint32_t>();
    auto const flags = in.Take<std::uint8_t>();
    settings.colorFrame = (flags & 1u) != 0;
    settings.binaryGroupFlags =
        (flags & 2u) ? static_cast<std::uint8_t>(flags >> 2) : static_cast<std::uint8_t>(flags >> 5);
    Random random(in.Take<std::uint32_t>());

    tessera::Generator generator(settings);
    tessera::Generator twin(settings);
    bool const valid = generator.IsValid();
    Check(twin.IsValid() == valid, "the same settings, another verdict");
    int const labels = tessera::GetLabelsPerSecond(settings.rate);
    bool const drop = tessera::IsDropFrame(settings.rate);
    if (valid) {
        Check(labels > 0, "a valid generator without a rate");
        Check(std::floor(settings.sampleRate) == settings.sampleRate && settings.sampleRate >= 1.0,
              "a valid generator at a sample rate that is not whole", settings.sampleRate);
        Check(settings.sampleRate <= tessera::Generator::kHighestSampleRate,
              "a valid generator above the highest sample rate", settings.sampleRate);
        Check(std::isfinite(settings.peakLevel) && settings.peakLevel >= 0.0f,
              "a valid generator at a level that is not one", settings.peakLevel);
        Check(tessera::GetLabelsPerSecond(settings.rate) > 0 &&
                  tessera::LabelToFrameIndex(settings.start, labels, drop) >= 0,
              "a valid generator from a label that does not exist");
        Check(generator.GetFrameLabel(0) == settings.start, "the first frame is not the start label");
    }

    std::vector<float> samples;
    std::vector<float> twinSamples;
    std::int64_t asked = 0;
    std::size_t total = 0;
    while (in.Remaining() > 0 && total < kMaxSamples) {
        auto const op = in.Take<std::uint8_t>();
        switch (op % 4) {
            case 0:
            case 1: {  // a render, in blocks for one generator and at once for the other
                std::size_t n = (op & 0x80u) ? in.Take<std::uint16_t>() : in.Take<std::uint8_t>();
                if (op & 0x40u) n *= 16;
                n = std::min(n, kMaxSamples - total);
                samples.resize(n);
                for (std::size_t at = 0; at < n;) {
                    std::size_t const block =
                        std::min<std::size_t>(n - at, 1 + random.Below(random.Below(4) == 0 ? 4 : 2000));
                    generator.Render(samples.data() + at, block);
                    at += block;
                }
                twinSamples.resize(n);
                twin.Render(twinSamples.data(), n);
                asked += static_cast<std::int64_t>(n);
                total += n;
                Check(generator.GetSamplesRendered() == asked && twin.GetSamplesRendered() == asked,
                      "samples rendered differ from samples asked",
                      static_cast<double>(generator.GetSamplesRendered()), static_cast<double>(asked));
                float const level = valid ? settings.peakLevel : 0.0f;
                for (std::size_t i = 0; i < n; ++i) {
                    Check(std::isfinite(samples[i]) && std::fabs(samples[i]) <= level,
                          "a sample beyond the level", samples[i], level);
                    Check(std::memcmp(&samples[i], &twinSamples[i], sizeof(float)) == 0,
                          "the block sizes changed a sample", static_cast<double>(i),
                          samples[i] - twinSamples[i]);
                }
                break;
            }
            case 2: {  // new user bits for the frames that have not begun
                std::uint32_t const bits = in.Take<std::uint32_t>();
                generator.SetUserBits(bits);
                twin.SetUserBits(bits);
                break;
            }
            default: {  // frame starts and labels anywhere
                auto const frame = (op & 0x80u) ? in.Take<std::int64_t>()
                                                : static_cast<std::int64_t>(in.Take<std::uint32_t>());
                std::int64_t const start = generator.GetFrameStart(frame);
                if (!valid) {
                    Check(start == 0, "a frame start of a generator that is not valid");
                    break;
                }
                if (frame >= 0) {
                    Check(start == ExpectedFrameStart(settings.sampleRate, settings.rate, frame),
                          "a frame start that is not the ceiling of its place", static_cast<double>(start),
                          static_cast<double>(ExpectedFrameStart(settings.sampleRate, settings.rate, frame)));
                    if (frame < std::numeric_limits<std::int64_t>::max())
                        Check(generator.GetFrameStart(frame + 1) >= start, "frame starts that go back",
                              static_cast<double>(frame));
                }
                tessera::TimecodeLabel const label = generator.GetFrameLabel(frame);
                Check(tessera::LabelToFrameIndex(label, labels, drop) >= 0,
                      "a frame label that does not exist", static_cast<double>(frame));
                if (frame < std::numeric_limits<std::int64_t>::max())
                    Check(tessera::IsSuccessor(label, generator.GetFrameLabel(frame + 1), labels, drop),
                          "a frame label that does not follow the one before", static_cast<double>(frame));
                break;
            }
        }
    }
    if (std::getenv("TESSERA_FUZZ_VERBOSE") != nullptr)
        std::fprintf(stderr, "generator_fuzz: %s at %.17g Hz, %s, %lld samples\n",
                     valid ? "valid" : "not valid", settings.sampleRate,
                     tessera::GetLtcRateName(settings.rate), static_cast<long long>(asked));
    // A moved generator goes on where it was; the one moved from renders nothing and counts nothing.

    tessera::Generator moved(std::move(generator));
    Check(moved.GetSamplesRendered() == asked, "a move lost the count");
    float sample = 1.0f;
    generator.Render(&sample, 1);
    Check(generator.GetSamplesRendered() == 0 && !generator.IsValid(), "a generator moved from still counts");
    return 0;
}
