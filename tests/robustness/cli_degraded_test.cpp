// The `tessera decode` path (the tool's ReadLtc on a float WAV file: the media
// input, the channel search and the stream library's Reader) on degraded LTC: every frame sent comes out with
// all its bits, near its place, and no frame is reported as good that was not sent. A short version of the
// robustness report (bench/robustness), run with the tests.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <bitset>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "decode_session.h"
#include "support/degrade.h"
#include "support/libltc_signal.h"
#include "support/temp_dir.h"
#include "support/tessera_signal.h"

namespace tessera::test {
namespace {

// The place is a double because a speed change divides it and can leave it between two samples.
struct Sent {
    double position;
    std::bitset<80> bits;
};

// Audio and the list of what it holds travel together. A degradation that moves, stretches or cuts
// the samples must change `frames` (and `bitPeriod` if stretched) to match, or the test judges
// against the wrong places.
struct Signal {
    std::vector<float> samples;
    std::vector<Sent> frames;
    double sampleRate;
    // Samples per bit, the unit for the test's matching window and end-of-audio margin.
    double bitPeriod;
};

// Sixty frames at 25 fps last 2.4 s, so the labels run past 11:00:00:00 at frame 50 and seconds,
// minutes and hours all change within the run.
Signal TesseraAt48k25() {
    TesseraSignalRequest request;
    request.sampleRate = 48000.0f;
    request.display = corbel::kTimeDisplay_PAL25;
    request.startTime = LabelTime(request.display, 10, 59, 58, 0);
    request.frameCount = 60;
    TesseraSignal rendered = RenderTesseraSignal(request);
    // 25 frames of 80 bits make 2000 bits per second, so a bit lasts 24 samples. Only the samples
    // are moved out; `rendered.frames` is still read below.
    Signal s{std::move(rendered.samples), {}, 48000.0, 48000.0 / 2000.0};
    for (auto const& f : rendered.frames) s.frames.push_back({static_cast<double>(f.firstBitSample), f.bits});
    return s;
}

Signal LibltcAt44k30() {
    LtcSignalRequest request;
    request.sampleRate = 44100.0;
    request.fps = LtcFps::k30;
    request.start = {1, 0, 0, 0};
    request.frameCount = 75;
    request.filter = true;
    LtcSignal rendered = GenerateLtcSignal(request);
    // 30 frames of 80 bits make 2400 bits per second, so a bit lasts 18.375 samples, not a whole
    // number.
    Signal s{std::move(rendered.samples), {}, 44100.0, 44100.0 / 2400.0};
    for (auto const& f : rendered.frames) s.frames.push_back({static_cast<double>(f.firstBitSample), f.bits});
    return s;
}

struct Case {
    char const* name;
    Signal (*make)();
    std::function<void(Signal&)> degrade;
    double tolerance;  // largest position error in samples
};

// GoogleTest finds this by argument-dependent lookup and prints the case name where it would
// otherwise dump the bytes of the struct.
void PrintTo(Case const& inCase, std::ostream* outStream) {
    *outStream << inCase.name;
}

// Plays the signal faster or slower at an unchanged sample rate. At 1.2 a 24-sample bit shrinks to
// 20 samples; at 0.8 it grows to 30.
void Speed(Signal& ioSignal, double inSpeed) {
    ioSignal.samples = Resample(ioSignal.samples, inSpeed);
    for (auto& f : ioSignal.frames) f.position /= inSpeed;
    ioSignal.bitPeriod /= inSpeed;
    // Needs the positions and bit period already rescaled, since it asks whether all 80 bits of
    // the last frame still fit in the new length.
    while (!ioSignal.frames.empty() && ioSignal.frames.back().position + 80.0 * ioSignal.bitPeriod >
                                           static_cast<double>(ioSignal.samples.size())) {
        ioSignal.frames.pop_back();  // cut by the resampled length
    }
}

class DegradedDecode : public ::testing::TestWithParam<Case> {};

TEST_P(DegradedDecode, EveryFrameAndNoFalseOne) {
    Case const& c = GetParam();
    Signal signal = c.make();
    c.degrade(signal);

    TempDir dir;
    std::string const path = dir.Path() + "/degraded.wav";
    SF_INFO info{};
    info.samplerate = static_cast<int>(signal.sampleRate);
    info.channels = 1;
    // Float samples keep quiet cases and offset peaks as they are, without integer rounding or
    // clipping on the way to the reader.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_write_float(file, signal.samples.data(), static_cast<sf_count_t>(signal.samples.size()));
    // Closing completes the file on disk, so it has to come before ReadLtc opens the same path.
    sf_close(file);

    tool::FrameCollector collected;
    tool::ReadLtc(path, path, tool::SessionOptions{}, collected);
    std::vector<bool> found(signal.frames.size(), false);
    for (ReaderFrame const& reported : collected.frames) {
        // Frames with another status count neither as found nor as false.
        if (reported.status != ReadStatus::kGood) continue;
        auto const position = static_cast<double>(reported.sampleIndex);
        bool matched = false;
        for (std::size_t k = 0; k < signal.frames.size(); ++k) {
            // Half a frame either way, 960 samples at 24 per bit. Sent frames lie 80 bit periods
            // apart, so at most one can match. The window is wider than the tolerance so that a
            // correct frame in the wrong place fails as a position error, not as a false frame.
            if (std::fabs(signal.frames[k].position - position) < 40.0 * signal.bitPeriod &&
                signal.frames[k].bits == reported.bits) {
                EXPECT_LE(std::fabs(signal.frames[k].position - position), c.tolerance) << "frame " << k;
                EXPECT_FALSE(found[k]) << "frame " << k << " reported twice";
                found[k] = true;
                matched = true;
            }
        }
        EXPECT_TRUE(matched) << "false frame reported as good at sample " << reported.sampleIndex;
    }
    for (std::size_t k = 0; k < found.size(); ++k) {
        // A frame whose last edge would fall at the very end of the audio (or, delayed by a
        // channel's filter, after it) may be lost; it is not required.
        bool const atEnd = signal.frames[k].position + 82.0 * signal.bitPeriod + c.tolerance >
                           static_cast<double>(signal.samples.size());
        EXPECT_TRUE(found[k] || atEnd)
            << "frame " << k << " (at sample " << signal.frames[k].position << ") missing";
    }
}

// The names become test names, which allow only letters, digits and underscores, hence "0p5" for
// 0.5.
INSTANTIATE_TEST_SUITE_P(
    Conditions, DegradedDecode,
    ::testing::Values(
        Case{"Tessera_Clean", TesseraAt48k25, [](Signal&) {}, 1.0},
        Case{"Tessera_Snr10", TesseraAt48k25, [](Signal& s) { AddWhiteNoise(s.samples, 10.0, 1); }, 2.0},
        Case{"Tessera_Snr6", TesseraAt48k25, [](Signal& s) { AddWhiteNoise(s.samples, 6.0, 2); }, 3.0},
        Case{"Tessera_Minus60dBFS", TesseraAt48k25, [](Signal& s) { ScaleToPeak(s.samples, -60.0); }, 1.0},
        Case{"Tessera_Dc0p5", TesseraAt48k25, [](Signal& s) { AddDcOffset(s.samples, 0.5); }, 2.0},
        Case{"Tessera_Hum50", TesseraAt48k25, [](Signal& s) { AddHum(s.samples, s.sampleRate, 50.0, 0.5); },
             2.0},
        Case{"Tessera_Speed0p8", TesseraAt48k25, [](Signal& s) { Speed(s, 0.8); }, 2.0},
        Case{"Tessera_Speed1p2", TesseraAt48k25, [](Signal& s) { Speed(s, 1.2); }, 2.0},
        // The channel's own filter delays the edges: about 6.5 samples at 4 kHz, 15 at 2 kHz.
        Case{"Tessera_LowPass2k", TesseraAt48k25, [](Signal& s) { LowPass(s.samples, s.sampleRate, 2000.0); },
             20.0},
        Case{"Tessera_Silence2s", TesseraAt48k25,
             [](Signal& s) {
                 PrependSilence(s.samples, 96000);
                 for (auto& f : s.frames) f.position += 96000.0;
             },
             1.0},
        Case{"Libltc_Clean", LibltcAt44k30, [](Signal&) {}, 2.0},
        Case{"Libltc_Snr6", LibltcAt44k30, [](Signal& s) { AddWhiteNoise(s.samples, 6.0, 3); }, 3.0},
        Case{"Libltc_Inverted8Bit", LibltcAt44k30,
             [](Signal& s) {
                 // Biphase-mark carries its bits in the edges, not the polarity, so the expected
                 // bits stay as sent.
                 InvertPolarity(s.samples);
                 Quantise(s.samples, 8);
             },
             2.0},
        Case{"Libltc_LowPass4k", LibltcAt44k30, [](Signal& s) { LowPass(s.samples, s.sampleRate, 4000.0); },
             9.0},
        Case{"Libltc_Speed1p2Hum60", LibltcAt44k30,
             [](Signal& s) {
                 Speed(s, 1.2);
                 // Added after the speed change, so the hum stays at 60 Hz and is not sped up to
                 // 72.
                 AddHum(s.samples, s.sampleRate, 60.0, 0.5);
             },
             2.0},
        Case{"Libltc_StartsMidFrame", LibltcAt44k30,
             [](Signal& s) {
                 // A frame here is 80 * 18.375 = 1470 samples, so the cut takes less than half of
                 // one.
                 DropLeading(s.samples, 700);
                 for (auto& f : s.frames) f.position -= 700.0;
                 // The first frame has lost its opening bits and is no longer expected; reporting
                 // it as good would now fail as a false frame.
                 s.frames.erase(s.frames.begin());
             },
             2.0}),
    [](::testing::TestParamInfo<Case> const& inInfo) { return std::string(inInfo.param.name); });

}  // namespace
}  // namespace tessera::test
