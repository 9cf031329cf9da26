#include "output_format.h"

#include <cinttypes>
#include <cmath>

namespace tessera::tool {

namespace {

std::string Hex8(std::uint32_t inValue) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", inValue);
    return text;
}

char const* JumpKindName(JumpKind inKind) {
    switch (inKind) {
        case JumpKind::kForward:
            return "jump";
        case JumpKind::kBackward:
            return "backward";
        case JumpKind::kRepeat:
            return "repeat";
        case JumpKind::kGap:
            return "gap";
    }
    return "jump";
}

char const* StatusName(FrameStatus inStatus) {
    switch (inStatus) {
        case FrameStatus::kGood: return "good";
        case FrameStatus::kInvalid: return "invalid";
        case FrameStatus::kDropped: return "dropped";
    }
    return "good";
}

std::string Seconds(std::int64_t inSample, int inRate) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(inSample) / inRate);
    return text;
}

// CSV fields are numbers or labels; only file names can need quoting.
std::string CsvQuote(std::string const& inText) {
    if (inText.find_first_of(",\"\n\r") == std::string::npos) return inText;
    std::string quoted = "\"";
    for (char c : inText) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::optional<OutputFormat> ParseOutputFormat(std::string const& inName) {
    if (inName == "text") return OutputFormat::kText;
    if (inName == "csv") return OutputFormat::kCsv;
    if (inName == "json" || inName == "jsonl") return OutputFormat::kJson;
    return std::nullopt;
}

std::string LabelText(ReportedFrame const& inFrame) { return FormatLabel(inFrame.label, inFrame.frame.IsDropFrame()); }

nlohmann::ordered_json FrameToJson(ReportedFrame const& inFrame, int inSampleRate) {
    nlohmann::ordered_json j;
    j["sample_index"] = inFrame.sampleIndex;
    j["seconds"] = static_cast<double>(inFrame.sampleIndex) / inSampleRate;
    j["timecode"] = LabelText(inFrame);
    j["hh"] = inFrame.label.hours;
    j["mm"] = inFrame.label.minutes;
    j["ss"] = inFrame.label.seconds;
    j["ff"] = inFrame.label.frames;
    j["drop_frame"] = inFrame.frame.IsDropFrame();
    j["color_frame"] = inFrame.frame.GetColorFrameFlag();
    j["user_bits"] = inFrame.frame.GetUserBits();
    j["user_bits_hex"] = Hex8(inFrame.frame.GetUserBits());
    j["binary_group_flags"] = static_cast<unsigned>(inFrame.frame.GetBinaryGroupMode());
    j["valid"] = inFrame.status == FrameStatus::kGood;
    j["parity_ok"] = inFrame.parityOk;
    j["status"] = StatusName(inFrame.status);
    return j;
}

nlohmann::ordered_json SummaryToJson(FileResult const& inResult) {
    nlohmann::ordered_json s;
    s["file"] = inResult.path;
    if (!inResult.ok) {
        s["error"] = inResult.error;
        return s;
    }
    SequenceReport const& seq = inResult.sequence;
    s["format"] = inResult.formatName;
    s["channels"] = inResult.channels;
    s["channel"] = inResult.channel;
    s["sample_rate"] = inResult.sampleRate;
    s["samples"] = inResult.samples;
    s["duration_seconds"] = inResult.sampleRate > 0 ? static_cast<double>(inResult.samples) / inResult.sampleRate : 0.0;
    s["frame_rate"] = GetLtcRateDisplayName(seq.rate);
    s["frame_rate_detected"] = seq.rateDetected;
    s["measured_fps"] = seq.measuredFps;
    s["speed"] = seq.measuredFps > 0.0 ? seq.measuredFps / FramesPerSecondOf(seq.rate) : 0.0;
    s["bit_period_samples"] = inResult.bitPeriod;
    s["decoder_display"] = static_cast<int>(inResult.decoderDisplay);
    s["conditioned"] = inResult.conditioned;
    s["conditioning_delay_samples"] = inResult.conditioningDelay;
    s["frames_decoded"] = inResult.framesFromDecoder;
    s["frames_valid"] = seq.good;
    s["frames_invalid"] = seq.invalid;
    s["frames_dropped"] = seq.dropped;
    s["parity_errors"] = seq.parityErrors;
    s["non_finite_samples"] = inResult.nonFinite;
    ReportedFrame const* firstFrame = nullptr;
    ReportedFrame const* lastFrame = nullptr;
    for (ReportedFrame const& frame : seq.frames) {
        if (frame.status != FrameStatus::kGood) continue;
        if (firstFrame == nullptr) firstFrame = &frame;
        lastFrame = &frame;
    }
    s["first"] = firstFrame != nullptr ? nlohmann::ordered_json(LabelText(*firstFrame)) : nlohmann::ordered_json();
    s["first_sample_index"] =
        firstFrame != nullptr ? nlohmann::ordered_json(firstFrame->sampleIndex) : nlohmann::ordered_json();
    s["last"] = lastFrame != nullptr ? nlohmann::ordered_json(LabelText(*lastFrame)) : nlohmann::ordered_json();
    s["last_sample_index"] =
        lastFrame != nullptr ? nlohmann::ordered_json(lastFrame->sampleIndex) : nlohmann::ordered_json();
    nlohmann::ordered_json jumps = nlohmann::ordered_json::array();
    bool drop = IsDropFrame(seq.rate);
    for (Jump const& jump : seq.jumps) {
        nlohmann::ordered_json j;
        j["sample_index"] = jump.sampleIndex;
        j["seconds"] = static_cast<double>(jump.sampleIndex) / inResult.sampleRate;
        j["kind"] = JumpKindName(jump.kind);
        j["from"] = FormatLabel(jump.from, drop);
        j["to"] = FormatLabel(jump.to, drop);
        jumps.push_back(j);
    }
    s["jumps"] = jumps;
    s["no_ltc"] = seq.good == 0;
    return s;
}

std::string SummaryToText(FileResult const& inResult) {
    if (!inResult.ok) return inResult.error + "\n";
    SequenceReport const& seq = inResult.sequence;
    char line[512];
    std::string text;
    std::snprintf(line, sizeof line, "%s: channel %d of %d, %d Hz, %.3f s\n", inResult.path.c_str(), inResult.channel,
                  inResult.channels, inResult.sampleRate,
                  static_cast<double>(inResult.samples) / std::max(1, inResult.sampleRate));
    text += line;
    if (inResult.framesFromDecoder == 0) {
        text += "  no LTC found\n";
        return text;
    }
    double speed = seq.measuredFps / FramesPerSecondOf(seq.rate);
    char const* rateName = GetLtcRateDisplayName(seq.rate);
    if (seq.measuredFps > 0.0 && std::fabs(speed - 1.0) > 0.005)
        std::snprintf(line, sizeof line, "  frame rate: %s (%s; %.3f frames/s measured: played at %.3fx)\n",
                      rateName, seq.rateDetected ? "detected" : "as given", seq.measuredFps, speed);
    else if (seq.measuredFps > 0.0)
        std::snprintf(line, sizeof line, "  frame rate: %s (%s; %.3f frames/s measured)\n", rateName,
                      seq.rateDetected ? "detected" : "as given", seq.measuredFps);
    else
        std::snprintf(line, sizeof line, "  frame rate: %s (%s)\n", rateName,
                      seq.rateDetected ? "detected" : "as given");
    text += line;
    std::snprintf(line, sizeof line,
                  "  frames: %zu decoded, %zu valid, %zu invalid, %zu dropped; %zu with a parity error\n",
                  inResult.framesFromDecoder, seq.good, seq.invalid, seq.dropped, seq.parityErrors);
    text += line;
    if (inResult.nonFinite > 0) {
        std::snprintf(line, sizeof line, "  %" PRId64 " non-finite samples read as 0\n", inResult.nonFinite);
        text += line;
    }
    ReportedFrame const* firstFrame = nullptr;
    ReportedFrame const* lastFrame = nullptr;
    for (ReportedFrame const& frame : seq.frames) {
        if (frame.status != FrameStatus::kGood) continue;
        if (firstFrame == nullptr) firstFrame = &frame;
        lastFrame = &frame;
    }
    if (firstFrame != nullptr) {
        std::snprintf(line, sizeof line, "  first %s at sample %" PRId64 ", last %s at sample %" PRId64 "\n",
                      LabelText(*firstFrame).c_str(), firstFrame->sampleIndex, LabelText(*lastFrame).c_str(),
                      lastFrame->sampleIndex);
        text += line;
    }
    if (seq.jumps.empty()) {
        text += "  jumps: none\n";
    } else {
        std::snprintf(line, sizeof line, "  jumps: %zu\n", seq.jumps.size());
        text += line;
        for (Jump const& jump : seq.jumps) {
            std::snprintf(line, sizeof line, "    %-8s at sample %" PRId64 " (%s s): %s -> %s\n",
                          JumpKindName(jump.kind), jump.sampleIndex,
                          Seconds(jump.sampleIndex, inResult.sampleRate).c_str(),
                          FormatLabel(jump.from, IsDropFrame(seq.rate)).c_str(),
                          FormatLabel(jump.to, IsDropFrame(seq.rate)).c_str());
            text += line;
        }
    }
    return text;
}

std::string OutputHeader(OutputFormat inFormat) {
    if (inFormat == OutputFormat::kCsv)
        return std::string(
                   "sample_index,timecode,seconds,hh,mm,ss,ff,drop_frame,color_frame,user_bits,user_bits_hex,"
                   "binary_group_flags,valid,parity_ok,status") +
               ",file\n";
    if (inFormat == OutputFormat::kText)
        return "# sample_index      seconds  timecode     flags  user_bits  bgf  parity  status\n";
    return std::string();
}

std::string FormatFileOutput(OutputFormat inFormat, FileResult const& inResult, bool inAll) {
    std::string out;
    int const rate = inResult.sampleRate;
    if (inFormat == OutputFormat::kText && inResult.ok) out += "# " + inResult.path + "\n";
    if (inResult.ok) {
        out.reserve(inResult.sequence.frames.size() * (inFormat == OutputFormat::kJson ? 320 : 96));
        char line[512];
        for (ReportedFrame const& frame : inResult.sequence.frames) {
            if (frame.status != FrameStatus::kGood && !inAll) continue;
            switch (inFormat) {
                case OutputFormat::kJson: {
                    nlohmann::ordered_json j = FrameToJson(frame, rate);
                    j["file"] = inResult.path;
                    out += j.dump();
                    out += '\n';
                    break;
                }
                case OutputFormat::kCsv: {
                    std::uint32_t ub = frame.frame.GetUserBits();
                    std::snprintf(line, sizeof line, "%" PRId64 ",%s,%s,%d,%d,%d,%d,%d,%d,%u,%s,%u,%s,%s,%s",
                                  frame.sampleIndex, LabelText(frame).c_str(), Seconds(frame.sampleIndex, rate).c_str(),
                                  frame.label.hours, frame.label.minutes, frame.label.seconds, frame.label.frames,
                                  frame.frame.IsDropFrame() ? 1 : 0, frame.frame.GetColorFrameFlag() ? 1 : 0, ub,
                                  Hex8(ub).c_str(), static_cast<unsigned>(frame.frame.GetBinaryGroupMode()),
                                  frame.status == FrameStatus::kGood ? "true" : "false",
                                  frame.parityOk ? "true" : "false", StatusName(frame.status));
                    out += line;
                    out += "," + CsvQuote(inResult.path) + "\n";
                    break;
                }
                case OutputFormat::kText: {
                    std::string flags;
                    if (frame.frame.IsDropFrame()) flags += "DF";
                    if (frame.frame.GetColorFrameFlag()) flags += flags.empty() ? "CF" : ",CF";
                    if (flags.empty()) flags = "-";
                    std::snprintf(line, sizeof line, "%14" PRId64 " %12s  %-11s  %-5s  %s   %u    %-6s  %s\n",
                                  frame.sampleIndex, Seconds(frame.sampleIndex, rate).c_str(), LabelText(frame).c_str(),
                                  flags.c_str(), Hex8(frame.frame.GetUserBits()).c_str(),
                                  static_cast<unsigned>(frame.frame.GetBinaryGroupMode()),
                                  frame.parityOk ? "ok" : "error", StatusName(frame.status));
                    out += line;
                    break;
                }
            }
        }
    }
    if (inFormat == OutputFormat::kJson) {
        nlohmann::ordered_json summary;
        summary["summary"] = SummaryToJson(inResult);
        out += summary.dump();
        out += '\n';
    }
    return out;
}

}  // namespace tessera::tool
