// Robustness report: LTC rendered by libltc and by tessera's encoder at 44.1,
// 48 and 96 kHz and 24, 25, 29.97 drop-frame and 30 fps, degraded in the
// ways real channels degrade it, then decoded three ways:
//
//   lib     tessera's Decoder as the library gives it: the raw samples in
//           blocks with exact host times, the display of the nominal frame
//           rate, a frame counted as reported when IsValid() says so; the
//           position is the frame's time in samples;
//   cli     the `tessera decode` path: the audio written to a float WAV file
//           and decoded by the tool's DecodeFile (channel search, bit-period
//           measurement, conditioning, frame-rate detection, drop rules); a
//           frame counted as reported when the tool reports it as good;
//   libltc  libltc 1.3.2's decoder on the same samples; it has no notion of
//           validity, so every frame it delivers counts as reported.
//
// For every condition the table gives, per decoder, the share of the frames
// sent that came out right (all 80 bits, at the place of the frame sent:
// within half a frame period), the false frames (reported, but matching no
// frame sent at that place), and the mean and largest position error of the
// right ones in samples. Frames that a dropout cuts are neither expected nor false.
//
// Usage: tessera_robustness_report [--frames N] [--detail] [--speeds] [--threads N]
// --speeds replaces the conditions by clean signals played at 0.3 to 3 times
// their speed, which measures the range of speeds each decoder follows.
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
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <ltc.h>
}

#include <corbel/corbel.h>
#include <tessera/decoder.h>
#include <tessera/smpte_ltc_frame.h>

#include "decode_file.h"
#include "support/degrade.h"
#include "support/libltc_signal.h"
#include "support/tessera_signal.h"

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
    {"29.97df", LtcFps::k2997Drop, 30000.0 / 1001.0, corbel::kTimeDisplay_NTSC30Drop, corbel::kFrameRate_VideoNTSC},
    {"30", LtcFps::k30, 30.0, corbel::kTimeDisplay_Video30, corbel::kFrameRate_Video30},
};
constexpr double kSampleRates[] = {44100.0, 48000.0, 96000.0};
constexpr char const* kGenerators[] = {"libltc", "tessera"};

// Renders frames starting at the label hh:00:00:00.
Audio Render(int inGenerator, double inSampleRate, Rate const& inRate, std::size_t inFrames, int inStartHour) {
    Audio audio;
    audio.bitPeriod = inSampleRate / (inRate.framesPerSecond * 80.0);
    if (inGenerator == 0) {
        tessera::test::LtcSignalSpec request;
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
        tessera::test::TesseraSignalSpec request;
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
};

void Shift(std::vector<Truth>& ioFrames, double inOffset) {
    for (auto& f : ioFrames) f.position += inOffset;
}

// Plays the audio inSpeed times faster.
void ChangeSpeed(Audio& ioAudio, double inSpeed) {
    ioAudio.samples = tessera::test::Resample(ioAudio.samples, inSpeed);
    for (auto& f : ioAudio.frames) f.position /= inSpeed;
    ioAudio.bitPeriod /= inSpeed;
    // A frame cut by the truncated length is not expected (nor false when decoded).
    while (!ioAudio.frames.empty() &&
           ioAudio.frames.back().position + 80.0 * ioAudio.bitPeriod > static_cast<double>(ioAudio.samples.size())) {
        ioAudio.damaged.insert(ioAudio.damaged.begin(), ioAudio.frames.back());
        ioAudio.frames.pop_back();
    }
}

// Clean signals played from 0.3 to 3 times their speed.
std::vector<Condition> SpeedSweep() {
    std::vector<Condition> c;
    for (int percent = 30; percent <= 300; percent += percent < 70 || percent >= 130 ? (percent >= 200 ? 25 : 10) : 5) {
        char name[32];
        std::snprintf(name, sizeof name, "speed %.2f", percent / 100.0);
        c.push_back({name, [percent](Audio& a, double, auto const&) { ChangeSpeed(a, percent / 100.0); }});
    }
    return c;
}

std::vector<Condition> Conditions() {
    using tessera::test::AddDcOffset;
    std::vector<Condition> c;
    auto add = [&](std::string const& inName, std::function<void(Audio&, double, std::function<Audio(int)> const&)> inApply) {
        c.push_back({inName, std::move(inApply)});
    };
    add("clean", [](Audio&, double, auto const&) {});
    for (double snr : {20.0, 10.0, 6.0, 3.0}) {
        static char const* const names[] = {"noise SNR 20 dB", "noise SNR 10 dB", "noise SNR 6 dB", "noise SNR 3 dB"};
        int const i = snr == 20.0 ? 0 : snr == 10.0 ? 1 : snr == 6.0 ? 2 : 3;
        add(names[i], [snr](Audio& a, double, auto const&) { tessera::test::AddWhiteNoise(a.samples, snr, 20240607); });
    }
    for (double level : {-6.0, -20.0, -40.0, -60.0}) {
        static char const* const names[] = {"level -6 dBFS", "level -20 dBFS", "level -40 dBFS", "level -60 dBFS"};
        int const i = level == -6.0 ? 0 : level == -20.0 ? 1 : level == -40.0 ? 2 : 3;
        add(names[i], [level](Audio& a, double, auto const&) { tessera::test::ScaleToPeak(a.samples, level); });
    }
    add("DC offset 0.2", [](Audio& a, double, auto const&) { AddDcOffset(a.samples, 0.2); });
    add("DC offset 0.5", [](Audio& a, double, auto const&) { AddDcOffset(a.samples, 0.5); });
    add("polarity inverted", [](Audio& a, double, auto const&) { tessera::test::InvertPolarity(a.samples); });
    for (double speed : {0.8, 0.9, 1.1, 1.2}) {
        static char const* const names[] = {"speed 0.8", "speed 0.9", "speed 1.1", "speed 1.2"};
        int const i = speed == 0.8 ? 0 : speed == 0.9 ? 1 : speed == 1.1 ? 2 : 3;
        add(names[i], [speed](Audio& a, double, auto const&) { ChangeSpeed(a, speed); });
    }
    add("low-pass 4 kHz", [](Audio& a, double inRate, auto const&) { tessera::test::LowPass(a.samples, inRate, 4000.0); });
    add("low-pass 2 kHz", [](Audio& a, double inRate, auto const&) { tessera::test::LowPass(a.samples, inRate, 2000.0); });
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
    add("hum 50 Hz (-6 dB)", [](Audio& a, double inRate, auto const&) { tessera::test::AddHum(a.samples, inRate, 50.0, 0.5); });
    add("hum 60 Hz (-6 dB)", [](Audio& a, double inRate, auto const&) { tessera::test::AddHum(a.samples, inRate, 60.0, 0.5); });
    return c;
}

struct Reported {
    double position;
    std::bitset<80> bits;
};

std::vector<Reported> DecodeLibrary(Audio const& inAudio, double inSampleRate, Rate const& inRate) {
    auto const period = static_cast<std::int64_t>(std::llround(static_cast<double>(corbel::kTicksPerSecond) / inSampleRate));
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
            if (state != tessera::kDecoderState_Success && state != tessera::kDecoderState_FramesPending) break;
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

std::vector<Reported> DecodeCommandLine(Audio const& inAudio, double inSampleRate, std::string const& inPath) {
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
    tessera::tool::FileResult const result = tessera::tool::DecodeFile(inPath, tessera::tool::DecodeFileOptions{});
    std::remove(inPath.c_str());
    std::vector<Reported> out;
    if (!result.ok) return out;
    for (auto const& f : result.sequence.frames) {
        if (f.status == tessera::tool::FrameStatus::kGood) {
            out.push_back({static_cast<double>(f.sampleIndex), f.frame.GetRawBits()});
        }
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
            out.push_back({static_cast<double>(frame.off_start), bits});
        }
    }
    ltc_decoder_free(decoder);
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
                std::fprintf(stderr, "%s: false frame at %.1f (nearest sent at %.1f): differing bits %s\n", inTrace, r.position,
                             it != inAudio.frames.end() ? it->position : -1.0, diff.to_string().c_str());
            }
        }
    }
    return score;
}

std::string Cell(Score const& inScore) {
    char text[64];
    double const share = inScore.expected ? 100.0 * static_cast<double>(inScore.correct) / static_cast<double>(inScore.expected) : 0.0;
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

// The real recordings: each decoded clean by the command-line path, whose
// frames are then the frames expected, and degraded like the rendered signals.
void ReportRecordings(std::vector<Condition> const& inConditions, std::string const& inScratch, std::string* ioMisses) {
    char const* const fromEnvironment = std::getenv("TESSERA_RECORDINGS_DIR");
    std::string const folder = fromEnvironment != nullptr ? fromEnvironment : TESSERA_RECORDINGS_DIR;
    static char const* const kFiles[] = {"24fps.wav",    "25fps.wav",    "2997fps_df.wav",  "2997fps_ndf.wav",
                                         "30fps_df.wav", "30fps_ndf.wav", "syncio_25fps.wav"};
    std::vector<std::array<Score, 3>> totals(inConditions.size());
    std::size_t used = 0;
    std::string const path = inScratch + "/recording.wav";
    for (char const* name : kFiles) {
        std::string const file = folder + "/" + name;
        tessera::tool::FileResult const clean = tessera::tool::DecodeFile(file, tessera::tool::DecodeFileOptions{});
        if (!clean.ok) continue;
        SF_INFO info{};
        SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
        if (in == nullptr) continue;
        std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
        sf_readf_float(in, interleaved.data(), info.frames);
        sf_close(in);
        ++used;
        double const sampleRate = info.samplerate;
        tessera::LtcRate const found = clean.sequence.rate;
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
                                                   static_cast<std::size_t>(clean.channel - 1)]);
        }
        for (auto const& f : clean.sequence.frames) {
            if (f.status == tessera::tool::FrameStatus::kGood) {
                original.frames.push_back({static_cast<double>(f.sampleIndex), f.frame.GetRawBits()});
            }
        }
        original.bitPeriod = sampleRate / (fps * 80.0);
        auto again = [&](int) {
            Audio copy = original;
            copy.damaged.clear();
            return copy;  // a jump condition appends the recording once more
        };
        for (std::size_t c = 0; c < inConditions.size(); ++c) {
            Audio audio = original;
            inConditions[c].apply(audio, sampleRate, again);
            Score const library = Judge(audio, DecodeLibrary(audio, sampleRate, rate));
            if (std::getenv("TESSERA_REPORT_FILES") != nullptr) {
                std::fprintf(stderr, "%s %s: lib %s\n", inConditions[c].name.c_str(), name, Cell(library).c_str());
            }
            totals[c][0].Add(library);
            std::string const trace = inConditions[c].name + " " + name;
            totals[c][1].Add(Judge(audio, DecodeCommandLine(audio, sampleRate, path),
                                   std::getenv("TESSERA_REPORT_FALSE") != nullptr ? trace.c_str() : nullptr));
            totals[c][2].Add(Judge(audio, DecodeLibltc(audio, sampleRate, rate)));
        }
    }
    if (used == 0) {
        std::printf("\n(no recordings in %s: set TESSERA_RECORDINGS_DIR to include them)\n", folder.c_str());
        return;
    }
    std::printf("\nThe %zu real recordings (hardware LTC), the frames of their clean decode expected\n\n", used);
    std::printf("%-20s | %-27s | %-27s | %-27s\n", "condition", "tessera lib", "tessera cli", "libltc");
    std::printf("%s\n", std::string(20 + 3 * 30 + 1, '-').c_str());
    for (std::size_t c = 0; c < inConditions.size(); ++c) {
        std::printf("%-20s | %s | %s | %s\n", inConditions[c].name.c_str(), Cell(totals[c][0]).c_str(),
                    Cell(totals[c][1]).c_str(), Cell(totals[c][2]).c_str());
        if (totals[c][1].correct < totals[c][2].correct) *ioMisses += "  recordings, " + inConditions[c].name + ": cli below libltc\n";
        if (totals[c][1].falseFrames > 0) *ioMisses += "  recordings, " + inConditions[c].name + ": cli reported false frames\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t frames = 100;
    bool detail = false;
    bool speeds = false;
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = static_cast<std::size_t>(std::max(10, std::atoi(argv[++i])));
        } else if (arg == "--detail") {
            detail = true;
        } else if (arg == "--speeds") {
            speeds = true;
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else {
            std::fprintf(stderr, "usage: %s [--frames N] [--detail] [--speeds] [--threads N]\n", argv[0]);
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

    std::vector<Condition> const conditions = speeds ? SpeedSweep() : Conditions();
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
    std::vector<std::vector<std::array<Score, 3>>> scores(conditions.size(), std::vector<std::array<Score, 3>>(jobs.size()));
    std::atomic<std::size_t> next{0};
    auto work = [&](unsigned inWorker) {
        std::string const path = scratchDir + "/audio-" + std::to_string(inWorker) + ".wav";
        for (std::size_t j; (j = next++) < jobs.size();) {
            Job const job = jobs[j];
            Rate const& rate = kRates[job.rate];
            auto render = [&](int inHour) { return Render(job.generator, job.sampleRate, rate, frames, inHour); };
            for (std::size_t c = 0; c < conditions.size(); ++c) {
                Audio audio = render(1);
                conditions[c].apply(audio, job.sampleRate, render);
                scores[c][j][0] = Judge(audio, DecodeLibrary(audio, job.sampleRate, rate));
                std::string const trace = conditions[c].name + " " + kGenerators[job.generator] + " " +
                                          std::to_string(static_cast<int>(job.sampleRate)) + " " + rate.name;
                scores[c][j][1] = Judge(audio, DecodeCommandLine(audio, job.sampleRate, path),
                                        std::getenv("TESSERA_REPORT_FALSE") != nullptr ? trace.c_str() : nullptr);
                scores[c][j][2] = Judge(audio, DecodeLibltc(audio, job.sampleRate, rate));
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (auto& t : pool) t.join();

    std::printf("Robustness: %zu frames per signal; signals from libltc and tessera at 44.1/48/96 kHz, 24/25/29.97df/30 fps\n",
                frames);
    std::printf("Each cell: frames right (content and position) / false frames / position error mean/max in samples\n\n");
    std::printf("%-20s | %-27s | %-27s | %-27s\n", "condition", "tessera lib", "tessera cli", "libltc");
    std::printf("%s\n", std::string(20 + 3 * 30 + 1, '-').c_str());
    std::vector<std::string> misses;
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        std::array<Score, 3> total;
        for (std::size_t j = 0; j < jobs.size(); ++j)
            for (int d = 0; d < 3; ++d) total[d].Add(scores[c][j][d]);
        std::printf("%-20s | %s | %s | %s\n", conditions[c].name.c_str(), Cell(total[0]).c_str(), Cell(total[1]).c_str(),
                    Cell(total[2]).c_str());
        if (detail) {
            for (std::size_t j = 0; j < jobs.size(); ++j) {
                char label[64];
                std::snprintf(label, sizeof label, "  %s %g %s", kGenerators[jobs[j].generator], jobs[j].sampleRate / 1000.0,
                              kRates[jobs[j].rate].name);
                std::printf("%-20s | %s | %s | %s\n", label, Cell(scores[c][j][0]).c_str(), Cell(scores[c][j][1]).c_str(),
                            Cell(scores[c][j][2]).c_str());
            }
        }
        if (total[1].correct < total[2].correct) misses.push_back(conditions[c].name + ": cli below libltc");
        if (total[1].falseFrames > 0) misses.push_back(conditions[c].name + ": cli reported false frames");
    }
    std::string recordingMisses;
    if (!speeds) {
        ReportRecordings(conditions, scratchDir, &recordingMisses);
    }
    std::printf("\nRendered signals: %s\n", misses.empty()
                                                 ? "cli at least as many right frames as libltc and no false frame, in every condition"
                                                 : "cli misses its targets:");
    for (auto const& m : misses) std::printf("  %s\n", m.c_str());
    if (!speeds) {
        std::printf("Recordings: %s\n%s", recordingMisses.empty() ? "likewise" : "", recordingMisses.c_str());
    }
    ::rmdir((scratchDir + "/biphase_dump.au").c_str());
    ::rmdir(scratchDir.c_str());
    return 0;
}
