/*
 * Turns decoded timecode frames into JSON lines, CSV rows or text columns, and the totals of a
 * file into a closing JSON object or a readable report. A printer gathers lines in one buffer and
 * hands it to the sink when it is large enough or when a file ends. BeginFile must come before the
 * frames of a file, because it sets the sample rate and the escaped file names that PrintFrame
 * uses; EndFile closes the file and flushes. Meanwhile DecodeSummary::Note collects the first and
 * last good label, the mean speed and the jumps, which EndFile and FormatSummaryText then report.
 */
#include "frame_printer.h"

#include "labels.h"

#include <fmt/compile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace tessera::tool {

namespace {

// The buffer is handed to the sink once it holds this much: a few hundred frames.
constexpr std::size_t kPassThreshold = 64 * 1024;

// Nothing for kNone: a dropped frame whose reason the decoding path does not know.
char const* DropReasonName(DropReason inReason) {
    switch (inReason) {
        case DropReason::kNone:
            return nullptr;
        case DropReason::kBadDigit:
            return "bad_digit";
        case DropReason::kSkippedLabel:
            return "skipped_label";
        case DropReason::kOverlap:
            return "overlap";
        case DropReason::kOffGrid:
            return "off_grid";
        case DropReason::kWrongLabel:
            return "wrong_label";
        case DropReason::kBitError:
            return "bit_error";
        case DropReason::kIsolated:
            return "isolated";
    }
    // Reached only by a value outside the enumerators, which is then treated like kNone: null in
    // JSON, an empty field in CSV. PutText cannot take the null, so callers test for it first.
    return nullptr;
}

using Out = std::back_insert_iterator<fmt::memory_buffer>;

// A frame's line is written through a cursor into room reserved at the end of the buffer, then the
// buffer is cut to what was written: one reservation per line instead of one per piece, and no
// format string to interpret.
class Cursor {
public:
    // The cursor does not know where its room ends and no method checks, so the caller must have
    // reserved enough for everything it is going to put.
    explicit Cursor(char* inAt) : at(inAt) {}
    // One past the last character written: used to cut the buffer to length, and to remember where
    // a column begins for Pad.
    char* End() const { return at; }

    void Put(char inChar) { *at++ = inChar; }
    void Put(std::string_view inText) {
        std::memcpy(at, inText.data(), inText.size());
        at += inText.size();
    }
    // For string literals, whose length is known at compile time; N counts the terminating zero,
    // which is not copied.
    template <std::size_t N>
    void Put(char const (&inLiteral)[N]) {
        std::memcpy(at, inLiteral, N - 1);
        at += N - 1;
    }
    void PutText(char const* inText) { Put(std::string_view(inText)); }
    // The longest value, -9223372036854775808, takes 20 characters, so 24 are always enough and
    // the error code needs no look.
    void PutInt(std::int64_t inValue) { at = std::to_chars(at, at + 24, inValue).ptr; }
    void PutBool(bool inValue) {
        if (inValue)
            Put("true");
        else
            Put("false");
    }
    void PutHex8(std::uint32_t inValue) {
        // Fills the eight places from the last to the first, taking the lowest four bits each
        // time, so leading zeros appear by themselves: 0x1A2B becomes 00001A2B.
        for (int i = 7; i >= 0; --i, inValue >>= 4) at[i] = "0123456789ABCDEF"[inValue & 0xF];
        at += 8;
    }
    // Two decimal digits (the label's fields are below 100 whatever the bits say).
    void PutTwoDigits(int inValue) {
        // The remainder keeps the output at two characters for any input, so a label never
        // outgrows its place: 7 gives 07 and 123 gives 23.
        unsigned const value = static_cast<unsigned>(inValue) % 100;
        at[0] = static_cast<char>('0' + value / 10);
        at[1] = static_cast<char>('0' + value % 10);
        at += 2;
    }
    void PutLabel(TimecodeLabel const& inLabel, bool inDropFrame) {
        PutTwoDigits(inLabel.hours);
        Put(':');
        PutTwoDigits(inLabel.minutes);
        Put(':');
        PutTwoDigits(inLabel.seconds);
        // A semicolon before the frames marks drop-frame counting, as in 01:02:03;04. Either way
        // the label takes exactly 11 characters.
        Put(inDropFrame ? ';' : ':');
        PutTwoDigits(inLabel.frames);
    }
    // A double with inPrecision decimals, rounded as printf's "%.*f" rounds it; at most 40 characters
    // (larger magnitudes, which no position or speed reaches, are written in exponent form).
    void PutFixed(double inValue, int inPrecision) {
        std::to_chars_result result =
            std::to_chars(at, at + 40, inValue, std::chars_format::fixed, inPrecision);
        // A failed conversion leaves nothing usable, so the second one starts again at the same
        // place without a precision. For example, 1e50 with six decimals would need 58 characters
        // and comes out as 1e+50 instead.
        if (result.ec != std::errc()) result = std::to_chars(at, at + 40, inValue);
        at = result.ptr;
    }
    // A JSON number that reads back as the same double and always as a number with a fraction or an
    // exponent (1.0, not 1), as JSON libraries print doubles; null for what JSON cannot hold. At most
    // 26 characters.
    void PutJsonDouble(double inValue) {
        // NaN and both infinities have no JSON notation.
        if (!std::isfinite(inValue)) {
            Put("null");
            return;
        }
        char* const from = at;
        at = std::to_chars(at, at + 24, inValue).ptr;
        // The shortest form of a whole double may have neither mark: 0.5 and 1e+30 return here
        // unchanged, while 3 goes on to become 3.0.
        for (char const* c = from; c != at; ++c)
            if (*c == '.' || *c == 'e') return;
        Put(".0");
    }
    // Spaces up to inWidth characters after inFrom; with inRight, the text moves right instead.
    void Pad(char* inFrom, std::size_t inWidth, bool inRight) {
        std::size_t const width = static_cast<std::size_t>(at - inFrom);
        // Text that already fills its column is never cut; the line just grows wider.
        if (width >= inWidth) return;
        if (inRight) {
            // The text moves before the gap is filled, since the spaces would otherwise overwrite
            // it, and memmove is needed because the two places can overlap. With 480 in a width of
            // 14, the digits move 11 places and 11 spaces go in front.
            std::memmove(inFrom + inWidth - width, inFrom, width);
            std::memset(inFrom, ' ', inWidth - width);
        } else {
            std::memset(at, ' ', inWidth - width);
        }
        at = inFrom + inWidth;
    }

private:
    // Where the next character goes.
    char* at;
};

// Room for one frame's line: its fixed part and the file name once.
constexpr std::size_t kLineRoom = 640;

// For the summary, where the buffer grows by itself and no room is reserved. Unlike
// Cursor::PutLabel, two digits are only the minimum here: a field of 100 would print all three.
void AppendLabel(fmt::memory_buffer& ioBuffer, TimecodeLabel const& inLabel, bool inDropFrame) {
    fmt::format_to(Out(ioBuffer), "{:02}:{:02}:{:02}{}{:02}", inLabel.hours, inLabel.minutes, inLabel.seconds,
                   inDropFrame ? ';' : ':', inLabel.frames);
}

void AppendJsonDouble(fmt::memory_buffer& ioBuffer, double inValue) {
    // Holds the 26 characters that PutJsonDouble may need.
    char text[32];
    Cursor cursor(text);
    cursor.PutJsonDouble(inValue);
    ioBuffer.append(text, cursor.End());
}

// A sample rate as JSON: a whole number when it is one (48000), else a double.
void AppendJsonRate(fmt::memory_buffer& ioBuffer, double inRate) {
    // The magnitude limit keeps the conversion to an integer within range and exact. 44100.0
    // prints as 44100 and 47952.5 stays a double; a rate that is not finite ends up as null.
    if (std::isfinite(inRate) && inRate == std::floor(inRate) && std::fabs(inRate) < 1e15)
        fmt::format_to(Out(ioBuffer), FMT_COMPILE("{}"), static_cast<std::int64_t>(inRate));
    else
        AppendJsonDouble(ioBuffer, inRate);
}

// Position in seconds, for example 96000 samples at 48000 Hz give 2.0. A rate of zero, below zero
// or NaN gives 0.0 rather than a division that yields infinity or NaN.
double Seconds(std::int64_t inSample, double inSampleRate) {
    return inSampleRate > 0.0 ? static_cast<double>(inSample) / inSampleRate : 0.0;
}

// Length of the UTF-8 sequence that starts at inText[inAt], 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view inText, std::size_t inAt) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(inText[i]); };
    unsigned char const lead = byte(inAt);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms; 0x80 to 0xBF are
    // continuation bytes and never begin a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // ASCII bytes land here too, so the caller has to handle them before asking.
        return 0;
    }
    // Must come before the continuation bytes are read: a text that ends in the middle of a
    // sequence, such as E2 82, gives 0 instead of a read past its end.
    if (inAt + length > inText.size()) return 0;
    if (byte(inAt + 1) < low || byte(inAt + 1) > high) return 0;
    // The second byte had its own range; later ones need only be continuation bytes. E2 82 AC
    // passes and gives 3.
    for (std::size_t i = 2; i < length; ++i)
        if (byte(inAt + i) < 0x80 || byte(inAt + i) > 0xBF) return 0;
    return length;
}

}  // namespace

// Names must match exactly, in lower case. json and jsonl mean the same output, one object per
// line; any other name gives an empty result for the caller to deal with.
std::optional<OutputFormat> ParseOutputFormat(std::string const& inName) {
    if (inName == "text") return OutputFormat::kText;
    if (inName == "csv") return OutputFormat::kCsv;
    if (inName == "json" || inName == "jsonl") return OutputFormat::kJson;
    return std::nullopt;
}

char const* StatusName(ReadStatus inStatus) {
    switch (inStatus) {
        case ReadStatus::kGood:
            return "good";
        case ReadStatus::kInvalid:
            return "invalid";
        case ReadStatus::kDropped:
            return "dropped";
    }
    // Only a value outside the enumerators gets this far.
    return "good";
}

// The word for a forward jump is "jump", which keeps it distinct from the play direction "forward"
// that DirectionName returns.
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

char const* DirectionName(PlayDirection inDirection) {
    return inDirection == PlayDirection::kReverse ? "reverse" : "forward";
}

// Returns the text with its surrounding quotes, so callers add none. The result is valid UTF-8
// whatever bytes come in, which matters for file names, since these can hold arbitrary bytes.
std::string JsonString(std::string_view inText) {
    std::string out;
    out.reserve(inText.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < inText.size();) {
        unsigned char const c = static_cast<unsigned char>(inText[i]);
        if (c >= 0x80) {
            std::size_t const length = Utf8SequenceLength(inText, i);
            if (length == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(inText.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20)
                    out += fmt::format(FMT_COMPILE("\\u{:04x}"), static_cast<unsigned>(c));
                else
                    out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

// Text without a comma, quote or line break is returned as it is, and so is empty text. Otherwise
// it is enclosed in quotes and the inner quotes are doubled: a"b,c becomes "a""b,c".
std::string CsvField(std::string_view inText) {
    if (inText.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(inText);
    std::string quoted = "\"";
    for (char c : inText) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Only good frames count towards the first and last marks and the speed. A good frame whose rate
// is still unknown moves the marks but adds nothing to the mean.
void DecodeSummary::Note(ReaderFrame const& inFrame) {
    if (inFrame.status != ReadStatus::kGood) return;
    FrameMark const mark{inFrame.label, inFrame.dropFrame, inFrame.sampleIndex};
    if (!first) first = mark;
    last = mark;
    // Frames read before the rate was known carry a speed against another rate's nominal (a 25 fps
    // signal played slowly reads as 24 fps until a label 24 comes): the mean is taken of the frames per
    // second measured, and set against the rate of the latest frame.
    if (inFrame.rate == LtcRate::kUnknown) return;
    double const fps = FramesPerSecondOf(inFrame.rate);
    speedSum += inFrame.speed * fps;
    ++speedFrames;
    // Say one frame was read as 24 fps at speed 1.0 and the next as 25 fps at 0.96. Both measure
    // 24 frames per second, so the sum is 48, the mean 24 and the speed 24 / 25 = 0.96; averaging
    // the speeds themselves would give 0.98.
    speed = speedSum / static_cast<double>(speedFrames) / fps;
}

// Keeps the first kMaxListedJumps jumps and ignores other events, which bounds the memory a badly
// damaged recording takes. The full number comes from the reader's statistics.
void DecodeSummary::Note(ReaderEvent const& inEvent) {
    if (inEvent.kind == ReaderEventKind::kJump && jumps.size() < kMaxListedJumps) jumps.push_back(inEvent);
}

FramePrinter::FramePrinter(TextSink& ioSink, OutputFormat inFormat, bool inAll)
    : sink(ioSink), format(inFormat), all(inAll) {}

// JSON output has no header. The CSV names must stay in the order in which PrintFrame writes its
// fields. Each call appends the header again, so it belongs once at the start of the output.
void FramePrinter::PrintHeader() {
    if (format == OutputFormat::kCsv)
        buffer.append(std::string_view(
            "sample_index,timecode,seconds,hh,mm,ss,ff,drop_frame,color_frame,user_bits,user_bits_hex,"
            "binary_group_flags,valid,parity_ok,status,rate,direction,speed,drop_reason,file\n"));
    else if (format == OutputFormat::kText)
        buffer.append(std::string_view(
            "# sample_index      seconds  timecode     flags  user_bits  bgf  parity  status\n"));
}

void FramePrinter::BeginFile(std::string_view inFile, double inSampleRate) {
    sampleRate = inSampleRate;
    // The file name is repeated on every JSON and CSV line, so it is escaped once here instead of
    // once per frame.
    jsonFile = JsonString(inFile);
    csvFile = CsvField(inFile);
    if (format == OutputFormat::kText) fmt::format_to(Out(buffer), FMT_COMPILE("# {}\n"), inFile);
}

void FramePrinter::PrintFrame(ReaderFrame const& inFrame) {
    // Invalid and dropped frames are shown only when all frames were asked for.
    if (inFrame.status != ReadStatus::kGood && !all) return;
    double const seconds = Seconds(inFrame.sampleIndex, sampleRate);
    bool const good = inFrame.status == ReadStatus::kGood;
    char const* const status = StatusName(inFrame.status);
    std::size_t const start = buffer.size();
    // Room is measured with the escaped names, which can be several times longer than the plain
    // one. The resize may move the storage, so the cursor is made after it and the start is kept
    // as an offset, not a pointer.
    buffer.resize(start + kLineRoom + std::max(jsonFile.size(), csvFile.size()));
    Cursor c(buffer.data() + start);
    switch (format) {
        case OutputFormat::kJson: {
            c.Put("{\"sample_index\":");
            c.PutInt(inFrame.sampleIndex);
            c.Put(",\"seconds\":");
            c.PutJsonDouble(seconds);
            c.Put(",\"timecode\":\"");
            c.PutLabel(inFrame.label, inFrame.dropFrame);
            c.Put("\",\"hh\":");
            c.PutInt(inFrame.label.hours);
            c.Put(",\"mm\":");
            c.PutInt(inFrame.label.minutes);
            c.Put(",\"ss\":");
            c.PutInt(inFrame.label.seconds);
            c.Put(",\"ff\":");
            c.PutInt(inFrame.label.frames);
            c.Put(",\"drop_frame\":");
            c.PutBool(inFrame.dropFrame);
            c.Put(",\"color_frame\":");
            c.PutBool(inFrame.colorFrame);
            c.Put(",\"user_bits\":");
            c.PutInt(inFrame.userBits);
            c.Put(",\"user_bits_hex\":\"");
            c.PutHex8(inFrame.userBits);
            c.Put("\",\"binary_group_flags\":");
            c.PutInt(inFrame.binaryGroupFlags);
            c.Put(",\"valid\":");
            // The same fact as the status being "good", given as a boolean for simple filters.
            c.PutBool(good);
            c.Put(",\"parity_ok\":");
            c.PutBool(inFrame.parityOk);
            c.Put(",\"status\":\"");
            c.PutText(status);
            c.Put('"');
            // The key appears for dropped frames only; null there means that the reason is not
            // known.
            if (inFrame.status == ReadStatus::kDropped) {
                char const* reason = DropReasonName(inFrame.reason);
                if (reason != nullptr) {
                    c.Put(",\"drop_reason\":\"");
                    c.PutText(reason);
                    c.Put('"');
                } else {
                    c.Put(",\"drop_reason\":null");
                }
            }
            c.Put(",\"rate\":\"");
            c.PutText(GetLtcRateDisplayName(inFrame.rate));
            c.Put("\",\"direction\":\"");
            c.PutText(DirectionName(inFrame.direction));
            c.Put("\",\"speed\":");
            c.PutJsonDouble(inFrame.speed);
            c.Put(",\"file\":");
            // Already quoted and escaped by BeginFile.
            c.Put(jsonFile);
            c.Put("}\n");
            break;
        }
        case OutputFormat::kCsv: {
            char const* reason =
                inFrame.status == ReadStatus::kDropped ? DropReasonName(inFrame.reason) : nullptr;
            c.PutInt(inFrame.sampleIndex);
            c.Put(',');
            c.PutLabel(inFrame.label, inFrame.dropFrame);
            c.Put(',');
            // Six decimals tell neighbouring samples apart: at 48000 Hz they lie about 0.000021 s
            // from each other.
            c.PutFixed(seconds, 6);
            // The drop-frame and color-frame flags go out as 1 or 0 like the numbers beside them,
            // while valid and parity_ok below are written as true or false.
            for (int field : {inFrame.label.hours, inFrame.label.minutes, inFrame.label.seconds,
                              inFrame.label.frames, inFrame.dropFrame ? 1 : 0, inFrame.colorFrame ? 1 : 0}) {
                c.Put(',');
                c.PutInt(field);
            }
            c.Put(',');
            c.PutInt(inFrame.userBits);
            c.Put(',');
            c.PutHex8(inFrame.userBits);
            c.Put(',');
            c.PutInt(inFrame.binaryGroupFlags);
            c.Put(',');
            c.PutBool(good);
            c.Put(',');
            c.PutBool(inFrame.parityOk);
            c.Put(',');
            c.PutText(status);
            c.Put(',');
            c.PutText(GetLtcRateDisplayName(inFrame.rate));
            c.Put(',');
            c.PutText(DirectionName(inFrame.direction));
            c.Put(',');
            c.PutFixed(inFrame.speed, 4);
            c.Put(',');
            // With no reason the field stays empty, but both commas are written, so a row always
            // has the header's 20 columns.
            if (reason != nullptr) c.PutText(reason);
            c.Put(',');
            c.Put(csvFile);
            c.Put('\n');
            break;
        }
        case OutputFormat::kText: {
            // Columns: sample (14 wide), seconds (12), label (11), flags (5), user bits, binary group
            // flags, parity (6), status.
            char* at = c.End();
            // Each padded column works the same way: remember where it starts, write the value,
            // then let Pad fill it from that point.
            c.PutInt(inFrame.sampleIndex);
            c.Pad(at, 14, true);
            c.Put(' ');
            at = c.End();
            c.PutFixed(seconds, 6);
            c.Pad(at, 12, true);
            c.Put("  ");
            at = c.End();
            c.PutLabel(inFrame.label, inFrame.dropFrame);
            c.Pad(at, 11, false);
            c.Put("  ");
            // All four choices are five characters wide, so this column needs no Pad.
            c.PutText(inFrame.dropFrame && inFrame.colorFrame ? "DF,CF"
                      : inFrame.dropFrame                     ? "DF   "
                      : inFrame.colorFrame                    ? "CF   "
                                                              : "-    ");
            c.Put("  ");
            c.PutHex8(inFrame.userBits);
            c.Put("   ");
            c.PutInt(inFrame.binaryGroupFlags);
            c.Put("    ");
            // Both texts are eight characters: the parity column of six and the gap of two before
            // the status.
            c.PutText(inFrame.parityOk ? "ok      " : "error   ");
            c.PutText(status);
            c.Put('\n');
            break;
        }
    }
    // Gives back the unused room; without this the leftover bytes would go out with the line.
    buffer.resize(static_cast<std::size_t>(c.End() - buffer.data()));
    // Tested only after a complete line, so a frame's line is never split between two writes. The
    // buffer can therefore exceed the threshold by up to one line.
    if (buffer.size() >= kPassThreshold) Pass();
}

// Only JSON adds a closing line here; for CSV and text the call just flushes, and the readable
// report comes from FormatSummaryText. A file that failed gets its name and the error and no other
// keys.
void FramePrinter::EndFile(DecodeSummary const& inSummary) {
    if (format == OutputFormat::kJson) {
        // The iterator refers to the buffer and not to a position in it, so formatted pieces and
        // direct appends can be mixed freely and stay in order even when the storage grows.
        auto out = Out(buffer);
        buffer.append(std::string_view("{\"summary\":{\"file\":"));
        buffer.append(std::string_view(JsonString(inSummary.file)));
        if (inSummary.error) {
            buffer.append(std::string_view(",\"error\":"));
            buffer.append(std::string_view(JsonString(*inSummary.error)));
        } else {
            double const fps = FramesPerSecondOf(inSummary.rate);
            ReaderStatistics const& counts = inSummary.statistics;
            buffer.append(std::string_view(",\"format\":"));
            buffer.append(std::string_view(JsonString(inSummary.format)));
            fmt::format_to(out,
                           FMT_COMPILE(",\"stream\":{},\"audio_streams\":{},\"channels\":{},\"channel\":{},"
                                       "\"sample_rate\":"),
                           inSummary.stream, inSummary.streams, inSummary.channels, inSummary.channel);
            AppendJsonRate(buffer, inSummary.sampleRate);
            fmt::format_to(out, FMT_COMPILE(",\"samples\":{},\"duration_seconds\":"), inSummary.samples);
            AppendJsonDouble(buffer, Seconds(inSummary.samples, inSummary.sampleRate));
            buffer.append(std::string_view(",\"start_time_seconds\":"));
            AppendJsonDouble(buffer, inSummary.startTime);
            fmt::format_to(out, FMT_COMPILE(",\"start_pts\":{},\"start_time_base\":"), inSummary.startPts);
            buffer.append(std::string_view(JsonString(inSummary.startTimeBase)));
            fmt::format_to(out,
                           FMT_COMPILE(",\"frame_rate\":\"{}\",\"frame_rate_detected\":{},\"measured_fps\":"),
                           GetLtcRateDisplayName(inSummary.rate), inSummary.rateDetected);
            // The speed is relative to the nominal rate, so 0.96 at 25 fps is reported as 24
            // frames per second.
            AppendJsonDouble(buffer, inSummary.speed * fps);
            buffer.append(std::string_view(",\"speed\":"));
            AppendJsonDouble(buffer, inSummary.speed);
            fmt::format_to(out,
                           FMT_COMPILE(",\"frames_decoded\":{},\"frames_valid\":{},\"frames_invalid\":{},"
                                       "\"frames_dropped\":{},\"parity_errors\":{},\"non_finite_samples\":{},"
                                       "\"frames_overflowed\":{}"),
                           counts.framesRead, counts.framesGood, counts.framesInvalid, counts.framesDropped,
                           counts.parityErrors, counts.nonFiniteSamples, counts.framesOverflowed);
            for (auto const& [name, mark] :
                 {std::pair<char const*, std::optional<FrameMark> const*>{"first", &inSummary.first},
                  std::pair<char const*, std::optional<FrameMark> const*>{"last", &inSummary.last}}) {
                // Here mark points to an optional: the test asks whether a good frame was noted at
                // all. Without one, both keys are still written, as null, so the set of keys stays
                // the same.
                if (*mark) {
                    fmt::format_to(out, FMT_COMPILE(",\"{}\":\""), name);
                    AppendLabel(buffer, (*mark)->label, (*mark)->dropFrame);
                    fmt::format_to(out, FMT_COMPILE("\",\"{}_sample_index\":{}"), name, (*mark)->sampleIndex);
                } else {
                    fmt::format_to(out, FMT_COMPILE(",\"{}\":null,\"{}_sample_index\":null"), name, name);
                }
            }
            buffer.append(std::string_view(",\"jumps\":["));
            bool firstJump = true;
            for (ReaderEvent const& jump : inSummary.jumps) {
                // The labels use the separator of the rate in force at the jump; if that was not
                // yet known, the rate of the whole file decides.
                bool const drop = IsDropFrame(jump.rate != LtcRate::kUnknown ? jump.rate : inSummary.rate);
                fmt::format_to(out, FMT_COMPILE("{}{{\"sample_index\":{},\"seconds\":"), firstJump ? "" : ",",
                               jump.sampleIndex);
                AppendJsonDouble(buffer, Seconds(jump.sampleIndex, inSummary.sampleRate));
                fmt::format_to(out, FMT_COMPILE(",\"kind\":\"{}\",\"from\":\""), JumpKindName(jump.jump));
                AppendLabel(buffer, jump.from, drop);
                buffer.append(std::string_view("\",\"to\":\""));
                AppendLabel(buffer, jump.to, drop);
                buffer.append(std::string_view("\"}"));
                firstJump = false;
            }
            // The list stops at its limit while the counter goes on, so the larger of the two is
            // the total.
            fmt::format_to(
                out, FMT_COMPILE("],\"jumps_total\":{},\"no_ltc\":{}"),
                std::max<std::int64_t>(counts.jumps, static_cast<std::int64_t>(inSummary.jumps.size())),
                inSummary.NoLtc());
        }
        // Appended as it stands rather than formatted, so both braces are printed: one closes the
        // summary, the other the line's object. The error form ends here as well.
        buffer.append(std::string_view("}}\n"));
    }
    Flush();
}

// The sink receives a view into the buffer, which is emptied right afterwards, so the view must
// not be used once Write has returned. An empty buffer causes no write.
void FramePrinter::Pass() {
    if (buffer.size() == 0) return;
    sink.Write(std::string_view(buffer.data(), buffer.size()));
    buffer.clear();
}

void FramePrinter::Flush() {
    // The buffered lines must reach the sink first, or its flush would miss them.
    Pass();
    sink.Flush();
}

// Builds the report for people, ending early where there is nothing more to tell: after the
// message of a failed file, or after the line saying that no LTC was found.
std::string FormatSummaryText(DecodeSummary const& inSummary) {
    if (inSummary.error) return FileError{inSummary.file, *inSummary.error}.Message() + "\n";
    ReaderStatistics const& counts = inSummary.statistics;
    fmt::memory_buffer text;
    auto out = Out(text);
    fmt::format_to(out, "{}: ", inSummary.file);
    // The stream number is of use only when there are several to choose from.
    if (inSummary.streams > 1)
        fmt::format_to(out, "stream {} ({} audio streams), ", inSummary.stream, inSummary.streams);
    fmt::format_to(out, "channel {} of {}, {} Hz, {:.3f} s\n", inSummary.channel, inSummary.channels,
                   inSummary.sampleRate, Seconds(inSummary.samples, inSummary.sampleRate));
    if (inSummary.startPts != 0)
        fmt::format_to(out, "  the stream starts at {:.6f} s in its container ({} x {} s)\n",
                       inSummary.startTime, inSummary.startPts, inSummary.startTimeBase);
    if (counts.framesRead == 0) {
        text.append(std::string_view("  no LTC found\n"));
        return fmt::to_string(text);
    }
    double const fps = FramesPerSecondOf(inSummary.rate);
    char const* given = inSummary.rateDetected ? "detected" : "as given";
    char const* rateName = GetLtcRateDisplayName(inSummary.rate);
    double const measured = inSummary.speed * fps;
    // The speed is pointed out only when it is more than half a percent off nominal: 25 fps at
    // 0.96 reads "24.000 frames/s measured: played at 0.960x", while 1.003 shows just the measured
    // rate. If nothing was measured, the last form names the rate alone.
    if (measured > 0.0 && std::fabs(inSummary.speed - 1.0) > 0.005)
        fmt::format_to(out, "  frame rate: {} ({}; {:.3f} frames/s measured: played at {:.3f}x)\n", rateName,
                       given, measured, inSummary.speed);
    else if (measured > 0.0)
        fmt::format_to(out, "  frame rate: {} ({}; {:.3f} frames/s measured)\n", rateName, given, measured);
    else
        fmt::format_to(out, "  frame rate: {} ({})\n", rateName, given);
    fmt::format_to(out, "  frames: {} decoded, {} valid, {} invalid, {} dropped; {} with a parity error\n",
                   counts.framesRead, counts.framesGood, counts.framesInvalid, counts.framesDropped,
                   counts.parityErrors);
    if (counts.framesGood == 0) text.append(std::string_view("  no good LTC frame\n"));
    if (counts.nonFiniteSamples > 0)
        fmt::format_to(out, "  {} non-finite samples read as 0\n", counts.nonFiniteSamples);
    if (counts.framesOverflowed > 0)
        fmt::format_to(out, "  {} frames and events lost: the output did not keep up\n",
                       counts.framesOverflowed);
    // Note sets both marks with the same frame at first, so a single good frame appears as first
    // and last alike.
    if (inSummary.first && inSummary.last)
        fmt::format_to(
            out, "  first {} at sample {}, last {} at sample {}\n",
            FormatLabel(inSummary.first->label, inSummary.first->dropFrame), inSummary.first->sampleIndex,
            FormatLabel(inSummary.last->label, inSummary.last->dropFrame), inSummary.last->sampleIndex);
    std::int64_t const total =
        std::max<std::int64_t>(counts.jumps, static_cast<std::int64_t>(inSummary.jumps.size()));
    if (total == 0) {
        text.append(std::string_view("  jumps: none\n"));
    } else {
        // Says that the list below is shortened, which happens once more jumps were counted than
        // Note kept.
        if (total > static_cast<std::int64_t>(inSummary.jumps.size()))
            fmt::format_to(out, "  jumps: {} (the first {} listed)\n", total, inSummary.jumps.size());
        else
            fmt::format_to(out, "  jumps: {}\n", total);
        for (ReaderEvent const& jump : inSummary.jumps) {
            bool const drop = IsDropFrame(jump.rate != LtcRate::kUnknown ? jump.rate : inSummary.rate);
            // Eight characters fit "backward", the longest kind name, so the sample numbers line
            // up.
            fmt::format_to(out, "    {:<8} at sample {} ({:.6f} s): {} -> {}\n", JumpKindName(jump.jump),
                           jump.sampleIndex, Seconds(jump.sampleIndex, inSummary.sampleRate),
                           FormatLabel(jump.from, drop), FormatLabel(jump.to, drop));
        }
    }
    return fmt::to_string(text);
}

}  // namespace tessera::tool
