// The decoder's output formatting, per frame: the streaming frame printer
// (fmt into a buffer handed on in pieces) in JSON Lines, CSV and text, against
// the tool's former JSON path, one nlohmann::ordered_json object built and
// dumped per frame with the same fields. Both write into a buffer that is
// cleared once it holds 64 KiB, so that the figure is the formatting alone.
#include <benchmark/benchmark.h>
#include <tessera/reader.h>
#include <tessera/timecode_label.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frame_printer.h"

namespace {

using tessera::tool::FramePrinter;
using tessera::tool::OutputFormat;

constexpr std::size_t kFrames = 4096;
constexpr std::size_t kKeep = 64 * 1024;

// Frames as a 29.97 drop-frame reading gives them: consecutive labels, user bits that change.
std::vector<tessera::ReaderFrame> MakeFrames() {
    std::vector<tessera::ReaderFrame> frames(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        tessera::ReaderFrame& frame = frames[i];
        frame.sampleIndex = static_cast<std::int64_t>(i) * 1602 + 123456789;
        frame.position = static_cast<double>(frame.sampleIndex) + 0.25;
        frame.rate = tessera::LtcRate::k2997Drop;
        frame.label = tessera::FrameIndexToLabel(static_cast<std::int64_t>(i) + 107892, 30, true);
        frame.dropFrame = true;
        frame.userBits = 0x4F434950u + static_cast<std::uint32_t>(i);
        frame.binaryGroupFlags = 0;
        frame.parityOk = true;
        frame.speed = 1.0000123;
    }
    return frames;
}

// Drops what it is given, keeping only a count so that nothing is optimised away.
class DiscardSink final : public tessera::tool::TextSink {
public:
    void Write(std::string_view inText) override { bytes += inText.size(); }
    std::size_t bytes = 0;
};

void PrinterCase(benchmark::State& ioState, OutputFormat inFormat) {
    std::vector<tessera::ReaderFrame> const frames = MakeFrames();
    DiscardSink sink;
    FramePrinter printer(sink, inFormat, false);
    printer.BeginFile("/media/card/CLIP0001.WAV", 48000.0);
    std::size_t i = 0;
    for (auto _ : ioState) {
        printer.PrintFrame(frames[i]);
        if (++i == kFrames) i = 0;
    }
    printer.Flush();
    benchmark::DoNotOptimize(sink.bytes);
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()));
    ioState.counters["bytes_per_frame"] =
        static_cast<double>(sink.bytes) /
        static_cast<double>(std::max<std::int64_t>(1, ioState.iterations()));
}

void BM_PrinterJson(benchmark::State& ioState) {
    PrinterCase(ioState, OutputFormat::kJson);
}
void BM_PrinterCsv(benchmark::State& ioState) {
    PrinterCase(ioState, OutputFormat::kCsv);
}
void BM_PrinterText(benchmark::State& ioState) {
    PrinterCase(ioState, OutputFormat::kText);
}

// The former path: one object per frame with the fields the tool printed, dumped into a string.
void BM_NlohmannJson(benchmark::State& ioState) {
    std::vector<tessera::ReaderFrame> const frames = MakeFrames();
    std::string const file = "/media/card/CLIP0001.WAV";
    double const sampleRate = 48000.0;
    std::string out;
    out.reserve(kKeep + 1024);
    std::size_t bytes = 0;
    std::size_t i = 0;
    for (auto _ : ioState) {
        tessera::ReaderFrame const& frame = frames[i];
        if (++i == kFrames) i = 0;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", frame.userBits);
        nlohmann::ordered_json j;
        j["sample_index"] = frame.sampleIndex;
        j["seconds"] = static_cast<double>(frame.sampleIndex) / sampleRate;
        j["timecode"] = tessera::FormatLabel(frame.label, frame.dropFrame);
        j["hh"] = frame.label.hours;
        j["mm"] = frame.label.minutes;
        j["ss"] = frame.label.seconds;
        j["ff"] = frame.label.frames;
        j["drop_frame"] = frame.dropFrame;
        j["color_frame"] = frame.colorFrame;
        j["user_bits"] = frame.userBits;
        j["user_bits_hex"] = hex;
        j["binary_group_flags"] = static_cast<unsigned>(frame.binaryGroupFlags);
        j["valid"] = frame.status == tessera::ReadStatus::kGood;
        j["parity_ok"] = frame.parityOk;
        j["status"] = "good";
        j["rate"] = "29.97 DF";
        j["direction"] = "forward";
        j["speed"] = frame.speed;
        j["file"] = file;
        out += j.dump();
        out += '\n';
        if (out.size() >= kKeep) {
            bytes += out.size();
            out.clear();
        }
    }
    bytes += out.size();
    benchmark::DoNotOptimize(bytes);
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()));
    ioState.counters["bytes_per_frame"] =
        static_cast<double>(bytes) / static_cast<double>(std::max<std::int64_t>(1, ioState.iterations()));
}

BENCHMARK(BM_NlohmannJson);
BENCHMARK(BM_PrinterJson);
BENCHMARK(BM_PrinterCsv);
BENCHMARK(BM_PrinterText);

}  // namespace
