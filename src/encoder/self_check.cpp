// The library's self-check suite: "tessera" holding "BiPhaseMarkEncoderTest",
// registered once with the host's test registry when the library is loaded.
#include <bitset>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <assayer/assayer.h>
#include <corbel/corbel.h>
#include <tessera/sample_count.h>
#include <vantor/vantor.h>

#include "encoder/biphase_mark_encoder.h"

namespace tessera {
namespace {

using Fraction = boost::rational<std::int64_t>;

// Parameter lists, built at load before the suite is registered (same unit,
// defined above the registration).
std::vector<float> const kSampleRates{44100.0f, 48000.0f, 96000.0f};
std::vector<float> const kAmplitudes{0.25f, 0.5f, 0.75f};
std::vector<corbel::FrameRate> const kFrameRates{corbel::kFrameRate_23976, corbel::kFrameRate_Film24,
                                                 corbel::kFrameRate_VideoPAL, corbel::kFrameRate_VideoNTSC,
                                                 corbel::kFrameRate_Video30};

constexpr std::uint32_t kBitsPerFrame = 80;
// One hour at 60 frames per second; at the rates here, many times the period
// after which the pattern of long and short bits repeats.
constexpr std::int64_t kAmortizedFrameCount = 216000;

std::string Describe(float inSampleRate, corbel::FrameRate const& inFrameRate) {
    std::ostringstream text;
    text << inSampleRate << " Hz, " << inFrameRate.GetTicks() << " ticks per frame";
    return text.str();
}

// Renders one frame and takes every queued sample out.
std::vector<float> RenderOneFrame(BiPhaseMarkEncoder& inEncoder, std::bitset<80> const& inBits) {
    inEncoder.EncodeFrame(inBits);
    std::vector<float> samples(inEncoder.GetDataLength());
    inEncoder.GetData(samples.data(), static_cast<std::uint32_t>(samples.size()));
    return samples;
}

// 80 one bits at 20 samples per bit: every bit is high for its first half and
// low for its second.
class TestEncodingOnes : public assayer::TestCase {
public:
    TestEncodingOnes() : assayer::TestCase("TestEncodingOnes") {}
    assayer::TestOutcome Run() override {
        BiPhaseMarkEncoder encoder(48000.0f, 0.5f, Fraction(20));
        std::vector<float> const samples = RenderOneFrame(encoder, std::bitset<80>().set());
        if (samples.size() != 1600) return assayer::Fail("queued " + std::to_string(samples.size()) + " samples");
        for (std::size_t i = 0; i < kBitsPerFrame; ++i) {
            for (std::size_t k = 0; k < 20; ++k) {
                float const v = samples[20 * i + k];
                if (k < 10 ? !(v > 0.2f) : !(v < -0.2f)) {
                    return assayer::Fail("bit " + std::to_string(i) + " sample " + std::to_string(k) + " is " +
                                         std::to_string(v));
                }
            }
        }
        return assayer::Pass();
    }
};

// 80 zero bits at 20 samples per bit: the level alternates from bit to bit.
class TestEncodingZeroes : public assayer::TestCase {
public:
    TestEncodingZeroes() : assayer::TestCase("TestEncodingZeroes") {}
    assayer::TestOutcome Run() override {
        BiPhaseMarkEncoder encoder(48000.0f, 0.5f, Fraction(20));
        std::vector<float> const samples = RenderOneFrame(encoder, std::bitset<80>());
        if (samples.size() != 1600) return assayer::Fail("queued " + std::to_string(samples.size()) + " samples");
        for (std::size_t i = 0; i < kBitsPerFrame; ++i) {
            for (std::size_t k = 0; k < 20; ++k) {
                float const v = samples[20 * i + k];
                if (i % 2 == 0 ? !(v > 0.2f) : !(v < -0.2f)) {
                    return assayer::Fail("bit " + std::to_string(i) + " sample " + std::to_string(k) + " is " +
                                         std::to_string(v));
                }
            }
        }
        return assayer::Pass();
    }
};

// The peak of one frame of zero bits lies within 0.02 of the amplitude, for
// every sample rate, amplitude and frame rate.
class TestAmplitude : public assayer::TestCase {
public:
    TestAmplitude() : assayer::TestCase("TestAmplitude") {}
    assayer::TestOutcome Run() override {
        for (float sampleRate : kSampleRates) {
            for (float amplitude : kAmplitudes) {
                for (corbel::FrameRate const& frameRate : kFrameRates) {
                    BiPhaseMarkEncoder encoder(sampleRate, amplitude, ComputeSampleCountPerBit(sampleRate, frameRate));
                    std::vector<float> samples = RenderOneFrame(encoder, std::bitset<80>());
                    auto const count = static_cast<std::uint32_t>(samples.size());
                    vantor::utility::Abs(count, samples.data(), samples.data());
                    float const peak = vantor::utility::Max(count, samples.data());
                    if (count == 0 || !(std::fabs(peak - amplitude) <= 0.02f)) {
                        std::ostringstream text;
                        text << Describe(sampleRate, frameRate) << ", amplitude " << amplitude << ": peak " << peak
                             << " over " << count << " samples";
                        return assayer::Fail(text.str());
                    }
                }
            }
        }
        return assayer::Pass();
    }
};

// Over 216000 consecutive frames the rendered total T after N frames stays
// within one sample above N times the exact block length s = P / Q, and equals
// it whenever that product is whole. Checked in integers: D = T Q - N P must
// be 0 when N P is a multiple of Q, and lie strictly between 0 and Q otherwise.
class TestAmortizedBlockLength : public assayer::TestCase {
public:
    TestAmortizedBlockLength() : assayer::TestCase("TestAmortizedBlockLength") {}
    assayer::TestOutcome Run() override {
        std::vector<float> buffer;
        for (float sampleRate : kSampleRates) {
            for (corbel::FrameRate const& frameRate : kFrameRates) {
                Fraction const block = ComputeSampleCountPerBlock(sampleRate, frameRate);
                std::int64_t const p = block.numerator();
                std::int64_t const q = block.denominator();
                BiPhaseMarkEncoder encoder(48000.0f, 0.5f, block / static_cast<std::int64_t>(kBitsPerFrame));
                buffer.resize(static_cast<std::size_t>(tessera::ceil(block)) + 2);
                std::bitset<80> const zeros;
                std::int64_t const pModQ = p % q;
                std::int64_t productModQ = 0;  // N P mod Q
                std::int64_t deviation = 0;    // T Q - N P
                for (std::int64_t n = 1; n <= kAmortizedFrameCount; ++n) {
                    encoder.EncodeFrame(zeros);
                    std::uint32_t const count = encoder.GetDataLength();
                    if (count > buffer.size()) return Fail(sampleRate, frameRate, n, "frame too long");
                    encoder.GetData(buffer.data(), count);
                    if (encoder.GetDataLength() != 0) return Fail(sampleRate, frameRate, n, "ring not emptied");
                    deviation += static_cast<std::int64_t>(count) * q - p;
                    productModQ = (productModQ + pModQ) % q;
                    bool const whole = productModQ == 0;
                    if (whole ? deviation != 0 : !(deviation > 0 && deviation < q)) {
                        return Fail(sampleRate, frameRate, n,
                                    "total off by " + std::to_string(deviation) + "/" + std::to_string(q));
                    }
                }
            }
        }
        return assayer::Pass();
    }

private:
    static assayer::TestOutcome Fail(float inSampleRate, corbel::FrameRate const& inFrameRate, std::int64_t inFrame,
                                     std::string const& inWhat) {
        return assayer::Fail(Describe(inSampleRate, inFrameRate) + ", frame " + std::to_string(inFrame) + ": " +
                             inWhat);
    }
};

std::unique_ptr<assayer::TestSuite> MakeSuite() {
    auto encoderSuite = std::make_unique<assayer::TestSuite>("BiPhaseMarkEncoderTest");
    encoderSuite->AddTest(std::make_unique<TestEncodingOnes>());
    encoderSuite->AddTest(std::make_unique<TestEncodingZeroes>());
    encoderSuite->AddTest(std::make_unique<TestAmplitude>());
    encoderSuite->AddTest(std::make_unique<TestAmortizedBlockLength>());
    auto suite = std::make_unique<assayer::TestSuite>("tessera");
    suite->AddTest(std::move(encoderSuite));
    return suite;
}

// Registers the suite once, when the library is loaded.
struct SelfCheckRegistration {
    SelfCheckRegistration() { assayer::RegisterTest(MakeSuite()); }
};
SelfCheckRegistration const kSelfCheckRegistration;

}  // namespace
}  // namespace tessera
