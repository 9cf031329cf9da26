// Robustness report: LTC rendered by libltc and by tessera's encoder at 44.1,
// 48 and 96 kHz and 24, 25, 29.97 drop-frame and 30 fps, degraded in the
// ways real channels degrade it, then decoded four ways:
//
//   lib     tessera's Decoder as the library gives it: the raw samples in
//           blocks with exact host times, the display of the nominal frame
//           rate, a frame counted as reported when IsValid() says so; the
//           position is the frame's time in samples;
//   cli     the `tessera decode` path: the audio written to a float WAV file
//           and decoded by the tool's ReadLtc (the media input, the channel
//           search and the stream library's Reader: conditioning, speed,
//           frame-rate detection, judging); a frame counted as reported when
//           the tool reports it as good;
//   reader  tessera::Reader as a host gets it: the samples fed in blocks of
//           512, as an audio callback would, a frame counted as reported when
//           the reader releases it as good;
//   libltc  libltc 1.3.2's decoder on the same samples; it has no notion of
//           validity, so every frame it delivers counts as reported.
//
// For every condition the table gives, per decoder, the share of the frames
// sent that came out right (all 80 bits, at the place of the frame sent:
// within half a frame period), the false frames (reported, but matching no
// frame sent at that place), and the mean and largest position error of the
// right ones in samples. Frames that a dropout cuts are neither expected nor false.
// With the recordings folder at hand, the real recordings are degraded alike,
// and the reader's decode of each is set beside the reference dump next to it.
//
// Usage: tessera_robustness_report [--frames N] [--detail] [--speeds | --warps] [--threads N]
// TESSERA_REPORT_FALSE=1 lists the false frames of the cli and the reader on
// stderr, TESSERA_REPORT_DROPPED=1 every frame the reader did not report as
// good, TESSERA_REPORT_MISSED=1 every frame expected that the reader did not
// report, TESSERA_REPORT_FILES=1 each recording's cells.
// --speeds replaces the conditions by clean signals played at 0.1 to 10 times
// their speed, which measures the range of speeds each decoder follows;
// --warps by clean signals played as tape moves: ramps, a shuttle, steps, wow
// and flutter, reverse, turns (exact time warps, tests/support/warp.h).
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <ltc.h>
}

#include <corbel/corbel.h>
#include <tessera/decoder.h>
#include <tessera/reader.h>
#include <tessera/smpte_ltc_frame.h>
#include <tessera/timecode_label.h>

#include "decode_session.h"
#include "support/degrade.h"
#include "support/libltc_signal.h"
#include "support/recordings.h"
#include "support/tessera_signal.h"
#include "support/warp.h"

namespace {

using tessera::test::LtcFps;

struct Truth {
    double position;  // sample at which the frame's first bit begins
    std::bitset<80> bits;
};

struct Audio {
    std::vector<float> samples;
    std::vector<Truth> frames;   // expected
    std::vector<Truth> damaged;  // cut by a dropout: neither expected nor false
    double bitPeriod = 0.0;      // in samples, as played
};

struct Rate {
    char const* name;
    LtcFps fps;
    double framesPerSecond;
    corbel::TimeDisplay display;
    corbel::FrameRate frameRate;
};

constexpr Rate kRates[] = {
    {"24", LtcFps::k24, 24.0, corbel::kTimeDisplay_Film24, corbel::kFrameRate_Film24},
    {"25", LtcFps::k25, 25.0, corbel::kTimeDisplay_PAL25, corbel::kFrameRate_VideoPAL},
    {"29.97df", LtcFps::k2997Drop, 30000.0 / 1001.0, corbel::kTimeDisplay_NTSC30Drop,
     corbel::kFrameRate_VideoNTSC},
    {"30", LtcFps::k30, 30.0, corbel::kTimeDisplay_Video30, corbel::kFrameRate_Video30},
};
constexpr double kSampleRates[] = {44100.0, 48000.0, 96000.0};
constexpr char const* kGenerators[] = {"libltc", "tessera"};

// Renders frames starting at the label hh:00:00:00.
Audio Render(int inGenerator, double inSampleRate, Rate const& inRate, std::size_t inFrames,
             int inStartHour) {
    Audio audio;
    audio.bitPeriod = inSampleRate / (inRate.framesPerSecond * 80.0);
    if (inGenerator == 0) {
        tessera::test::LtcSignalRequest request;
        request.sampleRate = inSampleRate;
        request.fps = inRate.fps;
        request.start.hours = inStartHour;
        request.frameCount = inFrames;
        request.filter = true;
        request.amplitude = 0.5f;
        tessera::test::LtcSignal signal = tessera::test::GenerateLtcSignal(request);
        audio.samples = std::move(signal.samples);
        for (auto const& f : signal.frames) {
            audio.frames.push_back({static_cast<double>(f.firstBitSample), f.bits});
        }
    } else {
        tessera::test::TesseraSignalRequest request;
        request.sampleRate = static_cast<float>(inSampleRate);
        request.display = inRate.display;
        request.frameRate = inRate.frameRate;
        request.startTime = tessera::test::LabelTime(inRate.display, inStartHour, 0, 0, 0);
        request.frameCount = inFrames;
        request.amplitude = 0.5f;
        tessera::test::TesseraSignal signal = tessera::test::RenderTesseraSignal(request);
        audio.samples = std::move(signal.samples);
        for (auto const& f : signal.frames) {
            audio.frames.push_back({static_cast<double>(f.firstBitSample), f.bits});
        }
    }
    return audio;
}

struct Condition {
    std::string name;
    // Degrades the audio in place (and moves the expected frames with it).
    std::function<void(Audio&, double inSampleRate, std::function<Audio(int)> const& inRender)> apply;
    // Seconds of LTC the condition needs (a warp that plays for so long); 0: the frames --frames asks for.
    double sourceSeconds = 0.0;
};

// Speech leaking in from a neighbouring track, inLevel dB (RMS) against the signal: a voice of 20 harmonics
// whose pitch glides between 100 and 180 Hz, shaped by two formants that move, in syllables of about a fifth
// of a second with pauses between phrases. Deterministic, so that every decoder hears the same voice.
void AddSpeechCrosstalk(std::vector<float>& ioSamples, double inSampleRate, double inLevel) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<double> voice(ioSamples.size());
    double phase = 0.0;
    double power = 0.0;
    for (std::size_t i = 0; i < voice.size(); ++i) {
        double const t = static_cast<double>(i) / inSampleRate;
        double const pitch =
            140.0 + 40.0 * std::sin(2.0 * kPi * 0.7 * t) + 10.0 * std::sin(2.0 * kPi * 3.1 * t);
        phase += 2.0 * kPi * pitch / inSampleRate;
        double const first = 500.0 + 200.0 * std::sin(2.0 * kPi * 1.3 * t);
        double const second = 1500.0 + 400.0 * std::sin(2.0 * kPi * 0.9 * t + 1.0);
        double sum = 0.0;
        for (int k = 1; k <= 20; ++k) {
            double const f = k * pitch;
            double const weight = std::exp(-std::pow((f - first) / 250.0, 2.0)) +
                                  0.6 * std::exp(-std::pow((f - second) / 350.0, 2.0)) + 0.05 / k;
            sum += weight * std::sin(k * phase + 0.37 * k * k);
        }
        double const syllable = std::max(0.0, std::sin(2.0 * kPi * 2.3 * t));
        double const phrase = std::sin(2.0 * kPi * 0.25 * t) > -0.6 ? 1.0 : 0.0;
        voice[i] = sum * std::sqrt(syllable) * phrase;
        power += voice[i] * voice[i];
    }
    if (!(power > 0.0)) return;
    double const gain =
        std::sqrt(tessera::test::MeanPower(ioSamples) * static_cast<double>(voice.size()) / power) *
        std::pow(10.0, inLevel / 20.0);
    for (std::size_t i = 0; i < voice.size(); ++i) ioSamples[i] += static_cast<float>(gain * voice[i]);
}

void Shift(std::vector<Truth>& ioFrames, double inOffset) {
    for (auto& f : ioFrames) f.position += inOffset;
}

// Plays the audio inSpeed times faster.
void ChangeSpeed(Audio& ioAudio, double inSpeed) {
    ioAudio.samples = tessera::test::Resample(ioAudio.samples, inSpeed);
    for (auto& f : ioAudio.frames) f.position /= inSpeed;
    ioAudio.bitPeriod /= inSpeed;
    // A frame cut by the truncated length is not expected (nor false when decoded).
    while (!ioAudio.frames.empty() && ioAudio.frames.back().position + 80.0 * ioAudio.bitPeriod >
                                          static_cast<double>(ioAudio.samples.size())) {
        ioAudio.damaged.insert(ioAudio.damaged.begin(), ioAudio.frames.back());
        ioAudio.frames.pop_back();
    }
}

// Plays the audio through a known time warp (band-limited interpolation, tests/support/warp.h) and maps every
// frame exactly: a frame played whole is expected where its first-bit edge lands (the sample at or after it;
// played backwards, that edge comes last); one played slower than 0.1x somewhere, or whose speed changes by
// half within it (a stop, a turn), is neither expected nor false; one played only in part is not expected.
void PlayThrough(Audio& ioAudio, tessera::test::TimeWarp const& inWarp) {
    std::vector<double> edges;  // where each level flip of a first bit lies: half a sample before its sample
    for (Truth const& t : ioAudio.frames) edges.push_back(t.position - 0.5);
    if (edges.empty()) return;
    double const length = 80.0 * ioAudio.bitPeriod;
    edges.push_back(edges.back() + length);
    std::vector<Truth> const sent = ioAudio.frames;
    ioAudio.samples = tessera::test::RenderWarped(ioAudio.samples, inWarp);
    ioAudio.frames.clear();
    ioAudio.damaged.clear();
    double fastest = 0.0;
    for (tessera::test::WarpedFrame const& w : tessera::test::MapFrames(inWarp, edges)) {
        bool const readable = w.minSpeed >= 0.1 && w.maxSpeed <= 1.5 * w.minSpeed;
        (readable ? ioAudio.frames : ioAudio.damaged)
            .push_back({static_cast<double>(w.firstSample), sent[w.frame].bits});
        fastest = std::max(fastest, w.maxSpeed);
    }
    // The frames the stream begins or ends inside of are cut, neither expected nor false, wherever a reader
    // may place them: about where their first-bit edge would lie at the speed the head has there.
    double const duration = inWarp.Duration();
    for (double const t : {0.0, duration}) {
        double const x = inWarp.Position(t), speed = inWarp.Speed(t);
        auto const after = std::upper_bound(edges.begin(), edges.end(), x);
        if (after == edges.begin() || after == edges.end() || speed == 0.0) continue;
        auto const frame = static_cast<std::size_t>(after - edges.begin()) - 1;
        double const place = std::clamp(t + (edges[frame] - x) / speed, 0.0, duration);
        ioAudio.damaged.push_back({std::ceil(place), sent[frame].bits});
    }
    auto byPosition = [](Truth const& a, Truth const& b) { return a.position < b.position; };
    std::sort(ioAudio.frames.begin(), ioAudio.frames.end(), byPosition);
    std::sort(ioAudio.damaged.begin(), ioAudio.damaged.end(), byPosition);
    if (fastest > 0.0) ioAudio.bitPeriod /= fastest;  // the shortest bit played sets the tolerance of a place
}

// Clean signals played at constant speed, from 0.1 to 10 times nominal.
std::vector<Condition> SpeedSweep() {
    std::vector<Condition> c;
    for (double speed :
         {0.1, 0.15, 0.2, 0.3, 0.5, 0.7, 0.8, 0.9, 1.1, 1.2, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 10.0}) {
        char name[32];
        std::snprintf(name, sizeof name, "speed %.2f", speed);
        c.push_back({name, [speed](Audio& a, double inRate, auto const&) {
                         tessera::test::TimeWarp warp(inRate, speed);
                         warp.Hold(static_cast<double>(a.samples.size()) / speed / inRate);
                         PlayThrough(a, warp);
                     }});
    }
    return c;
}

// The tape moving as tape machines, editors and scrubbing hosts move it: ramps, a shuttle, steps, wow and
// flutter, backwards, and turning round. Each plays the seconds of LTC it needs.
std::vector<Condition> WarpSection() {
    using tessera::test::TimeWarp;
    std::vector<Condition> c;
    auto add = [&](std::string const& inName, double inSourceSeconds,
                   std::function<TimeWarp(double inRate, double inLength)> inWarp) {
        c.push_back({inName,
                     [inWarp](Audio& a, double inRate, auto const&) {
                         PlayThrough(a, inWarp(inRate, static_cast<double>(a.samples.size())));
                     },
                     inSourceSeconds});
    };
    add("ramp 1 to 0.6x 10 s", 8.2, [](double r, double) { return TimeWarp(r, 1.0).RampTo(0.6, 10.0); });
    add("ramp 1 to 1.3x 10 s", 11.7, [](double r, double) { return TimeWarp(r, 1.0).RampTo(1.3, 10.0); });
    add("ramp 2 % in 10 s", 10.3, [](double r, double) { return TimeWarp(r, 1.0).RampTo(1.02, 10.0); });
    add("shuttle .5-2-.5x 20s", 25.2,
        [](double r, double) { return TimeWarp(r, 0.5).RampTo(2.0, 10.0).RampTo(0.5, 10.0); });
    add("steps of 1 %", 4.2, [](double r, double) {
        TimeWarp warp(r, 1.0);
        for (double speed : {1.01, 1.02, 1.01, 1.0, 0.99}) warp.Hold(0.66).Step(speed);
        return warp.Hold(0.66);
    });
    add("wow 0.5% + flutter", 5.2, [](double r, double) {
        return TimeWarp(r, 1.0).Hold(5.0).Modulate(0.005, 0.5).Modulate(0.001, 10.0, 0.5);
    });
    for (double speed : {1.0, 0.5, 2.0}) {
        char name[32];
        std::snprintf(name, sizeof name, "reverse %.1fx", speed);
        add(name, 4.0, [speed](double r, double inLength) {
            return TimeWarp(r, -speed, inLength).Hold(inLength / speed / r);
        });
    }
    add("fwd, stop, rev, fwd", 4.6, [](double r, double) {
        TimeWarp warp(r, 1.0, 1.5 * r);
        warp.Hold(2.0).RampTo(0.0, 0.3).Hold(0.2).RampTo(-1.0, 0.3).Hold(2.0).RampTo(0.0, 0.3).Hold(0.2);
        return warp.RampTo(1.0, 0.3).Hold(2.0);
    });
    add("scrub turns", 3.0, [](double r, double) {
        TimeWarp warp(r, 1.0, 1.5 * r);
        return warp.Hold(0.6).Step(-0.7).Hold(0.5).Step(1.6).Hold(0.4).Step(-2.0).Hold(0.3).Step(0.4).Hold(
            1.2);
    });
    return c;
}

std::vector<Condition> Conditions() {
    using tessera::test::AddDcOffset;
    std::vector<Condition> c;
    auto add = [&](std::string const& inName,
                   std::function<void(Audio&, double, std::function<Audio(int)> const&)> inApply) {
        c.push_back({inName, std::move(inApply)});
    };
    add("clean", [](Audio&, double, auto const&) {});
    for (double snr : {20.0, 10.0, 6.0, 3.0}) {
        static char const* const names[] = {"noise SNR 20 dB", "noise SNR 10 dB", "noise SNR 6 dB",
                                            "noise SNR 3 dB"};
        int const i = snr == 20.0 ? 0 : snr == 10.0 ? 1 : snr == 6.0 ? 2 : 3;
        add(names[i],
            [snr](Audio& a, double, auto const&) { tessera::test::AddWhiteNoise(a.samples, snr, 20240607); });
    }
    for (double level : {-6.0, -20.0, -40.0, -60.0}) {
        static char const* const names[] = {"level -6 dBFS", "level -20 dBFS", "level -40 dBFS",
                                            "level -60 dBFS"};
        int const i = level == -6.0 ? 0 : level == -20.0 ? 1 : level == -40.0 ? 2 : 3;
        add(names[i],
            [level](Audio& a, double, auto const&) { tessera::test::ScaleToPeak(a.samples, level); });
    }
    add("DC offset 0.2", [](Audio& a, double, auto const&) { AddDcOffset(a.samples, 0.2); });
    add("DC offset 0.5", [](Audio& a, double, auto const&) { AddDcOffset(a.samples, 0.5); });
    add("polarity inverted", [](Audio& a, double, auto const&) { tessera::test::InvertPolarity(a.samples); });
    for (double speed : {0.8, 0.9, 1.1, 1.2}) {
        static char const* const names[] = {"speed 0.8", "speed 0.9", "speed 1.1", "speed 1.2"};
        int const i = speed == 0.8 ? 0 : speed == 0.9 ? 1 : speed == 1.1 ? 2 : 3;
        add(names[i], [speed](Audio& a, double, auto const&) { ChangeSpeed(a, speed); });
    }
    add("low-pass 4 kHz",
        [](Audio& a, double inRate, auto const&) { tessera::test::LowPass(a.samples, inRate, 4000.0); });
    add("low-pass 2 kHz",
        [](Audio& a, double inRate, auto const&) { tessera::test::LowPass(a.samples, inRate, 2000.0); });
    add("8-bit", [](Audio& a, double, auto const&) { tessera::test::Quantise(a.samples, 8); });
    add("16-bit", [](Audio& a, double, auto const&) { tessera::test::Quantise(a.samples, 16); });
    add("dropout 0.2 s", [](Audio& a, double inRate, auto const&) {
        std::size_t const start = a.samples.size() / 2, length = static_cast<std::size_t>(0.2 * inRate);
        tessera::test::Dropout(a.samples, start, length);
        std::vector<Truth> kept;
        for (auto const& f : a.frames) {
            bool const cut = f.position < static_cast<double>(start + length) &&
                             f.position + 80.0 * a.bitPeriod > static_cast<double>(start);
            (cut ? a.damaged : kept).push_back(f);
        }
        a.frames = std::move(kept);
    });
    add("timecode jump", [](Audio& a, double, std::function<Audio(int)> const& inRender) {
        Audio second = inRender(7);
        Shift(second.frames, static_cast<double>(a.samples.size()));
        a.samples.insert(a.samples.end(), second.samples.begin(), second.samples.end());
        a.frames.insert(a.frames.end(), second.frames.begin(), second.frames.end());
        Shift(second.damaged, static_cast<double>(a.samples.size() - second.samples.size()));
        a.damaged.insert(a.damaged.end(), second.damaged.begin(), second.damaged.end());
    });
    add("starts mid-frame", [](Audio& a, double, auto const&) {
        auto const cut = static_cast<std::size_t>(37.4 * a.bitPeriod);
        tessera::test::DropLeading(a.samples, cut);
        Shift(a.frames, -static_cast<double>(cut));
        a.damaged.push_back(a.frames.front());  // its first bits are gone
        a.frames.erase(a.frames.begin());
    });
    add("2 s silence first", [](Audio& a, double inRate, auto const&) {
        auto const lead = static_cast<std::size_t>(2.0 * inRate);
        tessera::test::PrependSilence(a.samples, lead);
        Shift(a.frames, static_cast<double>(lead));
    });
    add("noise only", [](Audio& a, double, auto const&) {
        // No LTC at all: white noise of the signal's power. Every frame reported is false.
        double const power = tessera::test::MeanPower(a.samples);
        std::fill(a.samples.begin(), a.samples.end(), 0.0f);
        a.samples[0] = static_cast<float>(std::sqrt(power * static_cast<double>(a.samples.size())));
        tessera::test::AddWhiteNoise(a.samples, 0.0, 99);
        a.samples[0] = 0.0f;
        a.frames.clear();
    });
    add("hum 50 Hz (-6 dB)",
        [](Audio& a, double inRate, auto const&) { tessera::test::AddHum(a.samples, inRate, 50.0, 0.5); });
    add("hum 60 Hz (-6 dB)",
        [](Audio& a, double inRate, auto const&) { tessera::test::AddHum(a.samples, inRate, 60.0, 0.5); });
    add("crosstalk -12 dB",
        [](Audio& a, double inRate, auto const&) { AddSpeechCrosstalk(a.samples, inRate, -12.0); });
    return c;
}

struct Reported {
    double position;
    std::bitset<80> bits;
};

std::vector<Reported> DecodeLibrary(Audio const& inAudio, double inSampleRate, Rate const& inRate) {
    auto const period =
        static_cast<std::int64_t>(std::llround(static_cast<double>(corbel::kTicksPerSecond) / inSampleRate));
    tessera::Decoder decoder(corbel::FrameRate(period), inRate.display);
    std::vector<float> block;
    std::vector<Reported> out;
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < inAudio.samples.size(); at += kBlock) {
        std::size_t const n = std::min(kBlock, inAudio.samples.size() - at);
        block.assign(inAudio.samples.begin() + static_cast<std::ptrdiff_t>(at),
                     inAudio.samples.begin() + static_cast<std::ptrdiff_t>(at + n));
        decoder.FeedDecoder(block.data(), n, corbel::TickTime(static_cast<std::int64_t>(at) * period));
        tessera::SmpteLtcFrame frame;
        corbel::TickTime time;
        for (;;) {
            tessera::DecoderState const state = decoder.GetNextFrame(&frame, &time);
            if (state != tessera::kDecoderState_Success && state != tessera::kDecoderState_FramesPending)
                break;
            if (frame.IsValid()) {
                std::bitset<80> const bits = frame.GetRawBits();
                double position = static_cast<double>(time.GetTicks()) / static_cast<double>(period);
                out.push_back({position, bits});
            }
            if (state == tessera::kDecoderState_Success) break;
        }
    }
    return out;
}

std::vector<Reported> DecodeCommandLine(Audio const& inAudio, double inSampleRate,
                                        std::string const& inPath) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(inSampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(inPath.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", inPath.c_str());
        std::exit(1);
    }
    sf_write_float(file, inAudio.samples.data(), static_cast<sf_count_t>(inAudio.samples.size()));
    sf_close(file);
    tessera::tool::FrameCollector collected;
    try {
        tessera::tool::ReadLtc(inPath, inPath, tessera::tool::SessionOptions{}, collected);
    } catch (tessera::tool::ToolError const&) {
        collected.frames.clear();
    }
    std::remove(inPath.c_str());
    std::vector<Reported> out;
    for (tessera::ReaderFrame const& f : collected.frames) {
        if (f.status == tessera::ReadStatus::kGood)
            out.push_back({static_cast<double>(f.sampleIndex), f.bits});
    }
    return out;
}

std::vector<Reported> DecodeLibltc(Audio const& inAudio, double inSampleRate, Rate const& inRate) {
    LTCDecoder* decoder = ltc_decoder_create(static_cast<int>(inSampleRate / inRate.framesPerSecond), 256);
    std::vector<float> block;
    std::vector<Reported> out;
    LTCFrameExt frame;
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < inAudio.samples.size(); at += kBlock) {
        std::size_t const n = std::min(kBlock, inAudio.samples.size() - at);
        block.assign(inAudio.samples.begin() + static_cast<std::ptrdiff_t>(at),
                     inAudio.samples.begin() + static_cast<std::ptrdiff_t>(at + n));
        ltc_decoder_write_float(decoder, block.data(), n, static_cast<ltc_off_t>(at));
        while (ltc_decoder_read(decoder, &frame) != 0) {
            unsigned char bytes[10];
            std::memcpy(bytes, &frame.ltc, sizeof bytes);
            std::bitset<80> bits;
            for (std::size_t b = 0; b < 80; ++b) bits[b] = ((bytes[b / 8] >> (b % 8)) & 1) != 0;
            // A frame played backwards: its first bit lies at the end libltc reports last, and libltc hands
            // its sync word over mirrored (bits 64 to 79 as they came): the word is put back as sent.
            if (frame.reverse != 0) {
                for (std::size_t b = 64; b < 80; ++b) bits[b] = b >= 66 && b != 78;
            }
            out.push_back({static_cast<double>(frame.reverse != 0 ? frame.off_end : frame.off_start), bits});
        }
    }
    ltc_decoder_free(decoder);
    return out;
}

// A host's audio callback hands the reader blocks of this size.
constexpr std::size_t kHostBlock = 512;

// Lists on stderr, under inTrace, each frame the reader did not report as good.
void ListNotGood(tessera::ReaderFrame const& inFrame, char const* inTrace) {
    static char const* const kStatus[] = {"good", "invalid", "dropped"};
    static char const* const kReason[] = {"",         "bad digit",   "skipped label", "overlap",
                                          "off grid", "wrong label", "bit error",     "isolated"};
    std::fprintf(stderr, "%s: %s %s frame %s at %lld\n", inTrace, kStatus[static_cast<int>(inFrame.status)],
                 kReason[static_cast<int>(inFrame.reason)],
                 tessera::FormatLabel(inFrame.label, inFrame.dropFrame).c_str(),
                 static_cast<long long>(inFrame.sampleIndex));
}

std::vector<Reported> DecodeReader(Audio const& inAudio, double inSampleRate, char const* inTrace = nullptr) {
    tessera::ReaderSettings settings;
    settings.sampleRate = inSampleRate;
    tessera::Reader reader(settings);
    std::vector<Reported> out;
    tessera::ReaderFrame frame;
    auto take = [&] {
        while (reader.NextFrame(frame)) {
            if (frame.status == tessera::ReadStatus::kGood)
                out.push_back({static_cast<double>(frame.sampleIndex), frame.bits});
            else if (inTrace != nullptr)
                ListNotGood(frame, inTrace);
        }
    };
    for (std::size_t at = 0; at < inAudio.samples.size(); at += kHostBlock) {
        reader.Feed(inAudio.samples.data() + at, std::min(kHostBlock, inAudio.samples.size() - at));
        take();
    }
    reader.Finish();
    take();
    return out;
}

struct Score {
    std::size_t expected = 0;
    std::size_t correct = 0;
    std::size_t falseFrames = 0;
    double errorSum = 0.0;
    double errorMax = 0.0;

    void Add(Score const& inOther) {
        expected += inOther.expected;
        correct += inOther.correct;
        falseFrames += inOther.falseFrames;
        errorSum += inOther.errorSum;
        errorMax = std::max(errorMax, inOther.errorMax);
    }
};

// Pairs every reported frame with the expected frame nearest its position.
Score Judge(Audio const& inAudio, std::vector<Reported> const& inReported, char const* inTrace = nullptr) {
    Score score;
    score.expected = inAudio.frames.size();
    // A frame is where it was sent when it lies within half a frame period
    // of it: the position error is measured, not judged (a channel's filter
    // delays the whole signal, and that is not the decoder's fault).
    double const tolerance = 40.0 * inAudio.bitPeriod;
    std::vector<bool> used(inAudio.frames.size(), false);
    auto find = [&](std::vector<Truth> const& inList, Reported const& inFrame) -> std::ptrdiff_t {
        auto const it = std::lower_bound(inList.begin(), inList.end(), inFrame.position,
                                         [](Truth const& t, double p) { return t.position < p; });
        std::ptrdiff_t best = -1;
        double bestDistance = tolerance;
        for (auto c = it == inList.begin() ? it : it - 1; c != inList.end() && c <= it; ++c) {
            double const d = std::fabs(c->position - inFrame.position);
            if (d <= bestDistance && c->bits == inFrame.bits) {
                best = c - inList.begin();
                bestDistance = d;
            }
        }
        return best;
    };
    for (auto const& r : inReported) {
        std::ptrdiff_t const k = find(inAudio.frames, r);
        if (k >= 0 && !used[static_cast<std::size_t>(k)]) {
            used[static_cast<std::size_t>(k)] = true;
            ++score.correct;
            double const error = std::fabs(r.position - inAudio.frames[static_cast<std::size_t>(k)].position);
            score.errorSum += error;
            score.errorMax = std::max(score.errorMax, error);
        } else if (k < 0 && find(inAudio.damaged, r) >= 0) {
            // A frame the dropout only damaged, decoded all the same: neither right nor false.
        } else {
            ++score.falseFrames;
            if (inTrace != nullptr) {
                auto const it = std::lower_bound(inAudio.frames.begin(), inAudio.frames.end(), r.position,
                                                 [](Truth const& t, double p) { return t.position < p; });
                std::bitset<80> const diff = it != inAudio.frames.end() ? (it->bits ^ r.bits) : r.bits;
                std::fprintf(stderr, "%s: false frame at %.1f (nearest sent at %.1f): differing bits %s\n",
                             inTrace, r.position, it != inAudio.frames.end() ? it->position : -1.0,
                             diff.to_string().c_str());
            }
        }
    }
    return score;
}

// Lists on stderr, under inTrace, each frame expected that inReported lacks (right bits near its place).
void ListMissed(Audio const& inAudio, std::vector<Reported> const& inReported, char const* inTrace) {
    double const tolerance = 40.0 * inAudio.bitPeriod;
    for (Truth const& t : inAudio.frames) {
        bool const found = std::any_of(inReported.begin(), inReported.end(), [&](Reported const& r) {
            return std::fabs(r.position - t.position) <= tolerance && r.bits == t.bits;
        });
        if (!found) std::fprintf(stderr, "%s: missed the frame sent at %.1f\n", inTrace, t.position);
    }
}

std::string Cell(Score const& inScore) {
    char text[64];
    double const share = inScore.expected ? 100.0 * static_cast<double>(inScore.correct) /
                                                static_cast<double>(inScore.expected)
                                          : 0.0;
    if (inScore.expected == 0) {
        std::snprintf(text, sizeof text, "      - %4zu     -/    -", inScore.falseFrames);
    } else if (inScore.correct > 0) {
        std::snprintf(text, sizeof text, "%6.1f%% %4zu %5.2f/%5.1f", share, inScore.falseFrames,
                      inScore.errorSum / static_cast<double>(inScore.correct), inScore.errorMax);
    } else {
        std::snprintf(text, sizeof text, "%6.1f%% %4zu     -/    -", share, inScore.falseFrames);
    }
    return text;
}

// The frame a generator sent before the one holding inBits (the label one back), its parity kept when inBits
// keeps it.
std::bitset<80> PreviousFrame(std::bitset<80> const& inBits, tessera::LtcRate inRate) {
    bool const parity = inBits.count() % 2 == 0;
    tessera::SmpteLtcFrame frame(tessera::GetTimeDisplay(inRate), inBits, parity);
    tessera::TimecodeLabel const label{frame.GetNumHours(), frame.GetNumMinutes(), frame.GetNumSeconds(),
                                       frame.GetNumFrames()};
    int const fps = tessera::GetLabelsPerSecond(inRate);
    bool const drop = tessera::IsDropFrame(inRate);
    tessera::TimecodeLabel const before =
        tessera::FrameIndexToLabel(tessera::LabelToFrameIndex(label, fps, drop) - 1, fps, drop);
    frame.SetNumHours(static_cast<unsigned char>(before.hours));
    frame.SetNumMinutes(static_cast<unsigned char>(before.minutes));
    frame.SetNumSeconds(static_cast<unsigned char>(before.seconds));
    frame.SetNumFrames(static_cast<unsigned char>(before.frames));
    return frame.GetRawBits();
}

// The decoders compared, one column each. Ours are held to the targets: at least as many right frames as
// libltc, and no false frame.
struct Column {
    char const* name;
    bool ours;
};
constexpr Column kColumns[] = {
    {"tessera lib", false}, {"tessera cli", true}, {"tessera reader", true}, {"libltc", false}};
constexpr std::size_t kColumnCount = std::size(kColumns);
constexpr std::size_t kLibltcColumn = 3;
using Scores = std::array<Score, kColumnCount>;

// Every decoder on one degraded signal; inTrace names it when false frames of ours are to be listed.
Scores DecodeAll(Audio const& inAudio, double inSampleRate, Rate const& inRate, std::string const& inPath,
                 std::string const& inTrace) {
    bool const listFalse = std::getenv("TESSERA_REPORT_FALSE") != nullptr;
    std::string const cli = inTrace + " cli";
    std::string const reader = inTrace + " reader";
    Scores scores;
    scores[0] = Judge(inAudio, DecodeLibrary(inAudio, inSampleRate, inRate));
    scores[1] =
        Judge(inAudio, DecodeCommandLine(inAudio, inSampleRate, inPath), listFalse ? cli.c_str() : nullptr);
    bool const listDropped = std::getenv("TESSERA_REPORT_DROPPED") != nullptr;
    std::vector<Reported> const read =
        DecodeReader(inAudio, inSampleRate, listDropped ? reader.c_str() : nullptr);
    scores[2] = Judge(inAudio, read, listFalse ? reader.c_str() : nullptr);
    if (std::getenv("TESSERA_REPORT_MISSED") != nullptr) ListMissed(inAudio, read, reader.c_str());
    scores[3] = Judge(inAudio, DecodeLibltc(inAudio, inSampleRate, inRate));
    return scores;
}

void PrintHeader() {
    std::printf("%-20s", "condition");
    for (Column const& column : kColumns) std::printf(" | %-27s", column.name);
    std::printf("\n%s\n", std::string(20 + kColumnCount * 30 + 1, '-').c_str());
}

void PrintRow(std::string const& inName, Scores const& inScores) {
    std::printf("%-20s", inName.c_str());
    for (Score const& score : inScores) std::printf(" | %s", Cell(score).c_str());
    std::printf("\n");
}

// Where ours miss their targets in a row: fewer right frames than libltc, false frames, and the reader below
// the command-line path (everything the tool reads fully, the reader must read fully too).
void CheckRow(std::string const& inName, Scores const& inScores, std::vector<std::string>& ioMisses) {
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (!kColumns[c].ours) continue;
        if (inScores[c].correct < inScores[kLibltcColumn].correct)
            ioMisses.push_back(inName + ": " + kColumns[c].name + " below libltc");
        if (inScores[c].falseFrames > 0)
            ioMisses.push_back(inName + ": " + kColumns[c].name + " reported false frames");
    }
    if (inScores[2].correct < inScores[1].correct)
        ioMisses.push_back(inName + ": tessera reader below tessera cli");
}

// The reference dump beside a recording: one line per frame, "user-bits label | first last", '#' comments.
struct DumpFrame {
    std::string label;
    long long first = 0;
};

// A label's digits, whatever separates them.
std::string Digits(std::string const& inText) {
    std::string digits;
    for (char c : inText)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

std::vector<DumpFrame> ReadDump(std::string const& inPath) {
    std::vector<DumpFrame> frames;
    std::ifstream in(inPath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string userBits, label, bar;
        DumpFrame frame;
        if (fields >> userBits >> label >> bar >> frame.first) frames.push_back({Digits(label), frame.first});
    }
    return frames;
}

// Every sample frame of an audio file, interleaved; false when libsndfile cannot open it.
bool ReadInterleaved(std::string const& inPath, SF_INFO& outInfo, std::vector<float>& outSamples) {
    SNDFILE* in = sf_open(inPath.c_str(), SFM_READ, &outInfo);
    if (in == nullptr) return false;
    outSamples.resize(static_cast<std::size_t>(outInfo.frames) * static_cast<std::size_t>(outInfo.channels));
    sf_readf_float(in, outSamples.data(), outInfo.frames);
    sf_close(in);
    return true;
}

// Each recording through the reader (its LTC channel, in host blocks) beside the reference dump: every frame
// the dump lists should come out good, in consecutive labels, at the rate the file holds.
void ReportRecordingDumps(std::vector<std::string>& ioMisses) {
    bool header = false;
    for (char const* name : tessera::test::kRecordingFiles) {
        std::string const file = tessera::test::RecordingPath(name);
        SF_INFO info{};
        std::vector<float> interleaved;
        if (!ReadInterleaved(file, info, interleaved)) continue;
        std::vector<DumpFrame> const dump = ReadDump(file + ".ltcdump");
        // The channel with the most good frames.
        std::vector<tessera::ReaderFrame> best;
        tessera::LtcRate bestRate = tessera::LtcRate::kUnknown;
        int bestChannel = 0;
        for (int c = 0; c < info.channels; ++c) {
            tessera::ReaderSettings settings;
            settings.sampleRate = info.samplerate;
            tessera::Reader reader(settings);
            std::vector<tessera::ReaderFrame> good;
            tessera::ReaderFrame frame;
            std::size_t const count = static_cast<std::size_t>(info.frames);
            for (std::size_t at = 0; at < count; at += kHostBlock) {
                reader.Feed(interleaved.data() + at * static_cast<std::size_t>(info.channels) +
                                static_cast<std::size_t>(c),
                            std::min(kHostBlock, count - at), static_cast<std::size_t>(info.channels));
                while (reader.NextFrame(frame))
                    if (frame.status == tessera::ReadStatus::kGood) good.push_back(frame);
            }
            reader.Finish();
            while (reader.NextFrame(frame))
                if (frame.status == tessera::ReadStatus::kGood) good.push_back(frame);
            if (good.size() > best.size()) {
                best = good;
                bestRate = reader.GetRate();
                bestChannel = c + 1;
            }
        }
        std::size_t breaks = 0;
        for (std::size_t i = 1; i < best.size(); ++i) {
            int const fps = tessera::GetLabelsPerSecond(best[i].rate);
            bool const drop = tessera::IsDropFrame(best[i].rate);
            if (!tessera::IsSuccessor(best[i - 1].label, best[i].label, fps, drop)) ++breaks;
        }
        std::size_t matched = 0;
        std::size_t k = 0;
        for (DumpFrame const& d : dump) {
            while (k < best.size() && best[k].sampleIndex < d.first - 40) ++k;
            if (k < best.size() && std::llabs(best[k].sampleIndex - d.first) <= 40 &&
                Digits(tessera::FormatLabel(best[k].label, false)) == d.label)
                ++matched;
        }
        if (!header) {
            std::printf("\nThe recordings through the reader, beside the reference dumps\n\n");
            std::printf("%-18s | %7s | %-8s | %11s | %11s | %13s | %s\n", "file", "channel", "rate",
                        "dump frames", "reader good", "same as dump", "label breaks");
            std::printf("%s\n", std::string(100, '-').c_str());
            header = true;
        }
        std::printf("%-18s | %7d | %-8s | %11zu | %11zu | %13zu | %zu\n", name, bestChannel,
                    tessera::GetLtcRateName(bestRate), dump.size(), best.size(), matched, breaks);
        if (breaks > 0) ioMisses.push_back(std::string("recording ") + name + ": labels not consecutive");
        if (best.size() + 1 < dump.size())
            ioMisses.push_back(std::string("recording ") + name + ": fewer frames than the dump");
    }
}

// The real recordings: each decoded clean by the command-line path, whose
// frames are then the frames expected, and degraded like the rendered signals.
void ReportRecordings(std::vector<Condition> const& inConditions, std::string const& inScratch,
                      std::vector<std::string>& ioMisses) {
    std::string const folder = tessera::test::RecordingsFolder();
    std::vector<Scores> totals(inConditions.size());
    std::size_t used = 0;
    std::string const path = inScratch + "/recording.wav";
    for (char const* name : tessera::test::kRecordingFiles) {
        std::string const file = tessera::test::RecordingPath(name);
        tessera::tool::FrameCollector clean;
        tessera::tool::DecodeSummary cleanSummary;
        try {
            cleanSummary = tessera::tool::ReadLtc(file, file, tessera::tool::SessionOptions{}, clean);
        } catch (tessera::tool::ToolError const&) {
            continue;
        }
        SF_INFO info{};
        std::vector<float> interleaved;
        if (!ReadInterleaved(file, info, interleaved)) continue;
        ++used;
        double const sampleRate = info.samplerate;
        tessera::LtcRate const found = cleanSummary.rate;
        double const fps = boost::rational_cast<double>(tessera::GetFramesPerSecond(found));
        Rate const rate{tessera::GetLtcRateDisplayName(found), LtcFps::k25, fps,
                        tessera::GetLabelsPerSecond(found) == 24   ? corbel::kTimeDisplay_Film24
                        : tessera::GetLabelsPerSecond(found) == 25 ? corbel::kTimeDisplay_PAL25
                        : tessera::IsPulledDown(found)             ? corbel::kTimeDisplay_NTSC30Drop
                                                                   : corbel::kTimeDisplay_Video30,
                        corbel::kFrameRate_Zero};
        Audio original;
        for (std::size_t i = 0; i < static_cast<std::size_t>(info.frames); ++i) {
            original.samples.push_back(interleaved[i * static_cast<std::size_t>(info.channels) +
                                                   static_cast<std::size_t>(cleanSummary.channel - 1)]);
        }
        for (tessera::ReaderFrame const& f : clean.frames) {
            if (f.status == tessera::ReadStatus::kGood)
                original.frames.push_back({static_cast<double>(f.sampleIndex), f.bits});
        }
        original.bitPeriod = sampleRate / (fps * 80.0);
        auto again = [&](int) {
            // A jump condition appends the recording once more: the splice cuts the frame the recording
            // begins inside of, which is neither expected nor false when it reads as the frame before its
            // first.
            Audio copy = original;
            copy.damaged.clear();
            if (copy.frames.size() >= 2) {
                double const length = copy.frames[1].position - copy.frames[0].position;
                copy.damaged.push_back(
                    {copy.frames[0].position - length, PreviousFrame(copy.frames[0].bits, found)});
            }
            return copy;
        };
        for (std::size_t c = 0; c < inConditions.size(); ++c) {
            Audio audio = original;
            inConditions[c].apply(audio, sampleRate, again);
            Scores const scores = DecodeAll(audio, sampleRate, rate, path, inConditions[c].name + " " + name);
            if (std::getenv("TESSERA_REPORT_FILES") != nullptr) {
                std::fprintf(stderr, "%s %s:", inConditions[c].name.c_str(), name);
                for (std::size_t d = 0; d < kColumnCount; ++d)
                    std::fprintf(stderr, " %s %s", kColumns[d].name, Cell(scores[d]).c_str());
                std::fprintf(stderr, "\n");
            }
            for (std::size_t d = 0; d < kColumnCount; ++d) totals[c][d].Add(scores[d]);
        }
    }
    if (used == 0) {
        std::printf("\n(no recordings in %s: set TESSERA_RECORDINGS_DIR to include them)\n", folder.c_str());
        return;
    }
    std::printf("\nThe %zu real recordings (hardware LTC), the frames of their clean decode expected\n\n",
                used);
    PrintHeader();
    for (std::size_t c = 0; c < inConditions.size(); ++c) {
        PrintRow(inConditions[c].name, totals[c]);
        CheckRow("recordings, " + inConditions[c].name, totals[c], ioMisses);
    }
    ReportRecordingDumps(ioMisses);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t frames = 100;
    bool detail = false;
    bool speeds = false;
    bool warps = false;
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = static_cast<std::size_t>(std::max(10, std::atoi(argv[++i])));
        } else if (arg == "--detail") {
            detail = true;
        } else if (arg == "--speeds") {
            speeds = true;
        } else if (arg == "--warps") {
            warps = true;
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else {
            std::fprintf(stderr, "usage: %s [--frames N] [--detail] [--speeds | --warps] [--threads N]\n",
                         argv[0]);
            return 2;
        }
    }

    // The decoders write their trace into the working directory: run in a
    // private directory where a directory holds the trace's name.
    char pattern[] = "/tmp/tessera-robustness-XXXXXX";
    char const* scratch = ::mkdtemp(pattern);
    if (scratch == nullptr || ::chdir(scratch) != 0 || ::mkdir("biphase_dump.au", 0700) != 0) {
        std::fprintf(stderr, "cannot prepare a working directory\n");
        return 1;
    }
    std::string const scratchDir = scratch;

    std::vector<Condition> const conditions = speeds ? SpeedSweep() : warps ? WarpSection() : Conditions();
    struct Job {
        int generator;
        double sampleRate;
        std::size_t rate;
    };
    std::vector<Job> jobs;
    for (int g = 0; g < 2; ++g)
        for (double sr : kSampleRates)
            for (std::size_t r = 0; r < std::size(kRates); ++r) jobs.push_back({g, sr, r});

    // scores[condition][job][decoder]
    std::vector<std::vector<Scores>> scores(conditions.size(), std::vector<Scores>(jobs.size()));
    std::atomic<std::size_t> next{0};
    auto work = [&](unsigned inWorker) {
        std::string const path = scratchDir + "/audio-" + std::to_string(inWorker) + ".wav";
        for (std::size_t j; (j = next++) < jobs.size();) {
            Job const job = jobs[j];
            Rate const& rate = kRates[job.rate];
            auto render = [&](int inHour) {
                return Render(job.generator, job.sampleRate, rate, frames, inHour);
            };
            for (std::size_t c = 0; c < conditions.size(); ++c) {
                auto const needed =
                    static_cast<std::size_t>(conditions[c].sourceSeconds * rate.framesPerSecond) + 2;
                Audio audio = conditions[c].sourceSeconds > 0.0
                                  ? Render(job.generator, job.sampleRate, rate, needed, 1)
                                  : render(1);
                conditions[c].apply(audio, job.sampleRate, render);
                std::string const trace = conditions[c].name + " " + kGenerators[job.generator] + " " +
                                          std::to_string(static_cast<int>(job.sampleRate)) + " " + rate.name;
                scores[c][j] = DecodeAll(audio, job.sampleRate, rate, path, trace);
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (auto& t : pool) t.join();

    std::printf(
        "Robustness: %zu frames per signal; signals from libltc and tessera at 44.1/48/96 kHz, "
        "24/25/29.97df/30 fps\n",
        frames);
    std::printf(
        "Each cell: frames right (content and position) / false frames / position error mean/max in "
        "samples\n\n");
    PrintHeader();
    std::vector<std::string> misses;
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        Scores total;
        for (std::size_t j = 0; j < jobs.size(); ++j)
            for (std::size_t d = 0; d < kColumnCount; ++d) total[d].Add(scores[c][j][d]);
        PrintRow(conditions[c].name, total);
        if (detail) {
            for (std::size_t j = 0; j < jobs.size(); ++j) {
                char label[64];
                std::snprintf(label, sizeof label, "  %s %g %s", kGenerators[jobs[j].generator],
                              jobs[j].sampleRate / 1000.0, kRates[jobs[j].rate].name);
                PrintRow(label, scores[c][j]);
            }
        }
        CheckRow(conditions[c].name, total, misses);
    }
    std::vector<std::string> recordingMisses;
    if (!speeds && !warps) ReportRecordings(conditions, scratchDir, recordingMisses);
    std::printf(
        "\nRendered signals: %s\n",
        misses.empty()
            ? "cli and reader at least as many right frames as libltc (the reader as many as the cli) "
              "and no false frame, in every condition"
            : "targets missed:");
    for (auto const& m : misses) std::printf("  %s\n", m.c_str());
    if (!speeds && !warps) {
        std::printf("Recordings: %s\n", recordingMisses.empty() ? "likewise" : "targets missed:");
        for (auto const& m : recordingMisses) std::printf("  %s\n", m.c_str());
    }
    ::rmdir((scratchDir + "/biphase_dump.au").c_str());
    ::rmdir(scratchDir.c_str());
    return 0;
}
