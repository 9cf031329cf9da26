// Timecode labels as a day-long sequence.
//
// The label <-> index arithmetic counts labels directly (minutes and the labels
// each one skips) instead of using the hour and ten-minute constants of the
// sample-position conversions, so that the two can check each other.
#include <tessera/timecode_label.h>

#include <cstdio>

namespace tessera {
namespace {

// Converts timecode labels to frame indexes within a day and back, steps from one label to the
// next, and formats and parses label text. The arithmetic and stepping functions first refuse
// unsupported rates, and those that take a label also refuse one that does not exist at that rate.
// Both directions use the same count of skipped labels, so an existing label survives the round
// trip. Formatting and parsing deal with text alone and leave it to the other functions to judge
// whether a label exists.
constexpr int kHoursPerDay = 24;
constexpr int kMinutesPerHour = 60;
constexpr int kSecondsPerMinute = 60;

// Labels skipped at the start of every minute not a multiple of ten: two at 30, four at 60.
constexpr std::int64_t SkippedPerMinute(int inFramesPerSecond, bool inDropFrame) noexcept {
    // Being 0 without drop-frame, this lets the same formulas serve both ways of counting.
    return inDropFrame ? inFramesPerSecond / 15 : 0;
}

bool Exists(TimecodeLabel const& inLabel, int inFramesPerSecond, bool inDropFrame) noexcept {
    if (inLabel.hours < 0 || inLabel.hours >= kHoursPerDay || inLabel.minutes < 0 ||
        inLabel.minutes >= kMinutesPerHour || inLabel.seconds < 0 || inLabel.seconds >= kSecondsPerMinute ||
        inLabel.frames < 0 || inLabel.frames >= inFramesPerSecond) {
        return false;
    }
    // At 30 drop-frame, 00:01:00;00 and 00:01:00;01 do not exist, while 00:10:00;00 does.
    return !(inLabel.minutes % 10 != 0 && inLabel.seconds == 0 &&
             inLabel.frames < SkippedPerMinute(inFramesPerSecond, inDropFrame));
}

bool IsDigit(char inChar) noexcept { return inChar >= '0' && inChar <= '9'; }

}  // namespace

bool IsSupportedLabelRate(int inFramesPerSecond, bool inDropFrame) noexcept {
    switch (inFramesPerSecond) {
        case 24:
        case 25:
            return !inDropFrame;
        case 30:
        case 60:
            return true;
        default:
            return false;
    }
}

std::int64_t LabelsPerDay(int inFramesPerSecond, bool inDropFrame) noexcept {
    if (!IsSupportedLabelRate(inFramesPerSecond, inDropFrame)) {
        return 0;
    }
    // A 64-bit count keeps the products below in 64 bits. At 30 drop-frame, 1296 of the 1440
    // minutes skip two labels, leaving 2592000 - 2592 = 2589408.
    std::int64_t const minutes = kHoursPerDay * kMinutesPerHour;
    std::int64_t const skippingMinutes = minutes - minutes / 10;
    return minutes * kSecondsPerMinute * inFramesPerSecond -
           skippingMinutes * SkippedPerMinute(inFramesPerSecond, inDropFrame);
}

std::int64_t LabelToFrameIndex(TimecodeLabel const& inLabel, int inFramesPerSecond, bool inDropFrame) noexcept {
    if (!IsSupportedLabelRate(inFramesPerSecond, inDropFrame) || !Exists(inLabel, inFramesPerSecond, inDropFrame)) {
        // Valid indexes start at 0, so -1 cannot be mistaken for one.
        return -1;
    }
    std::int64_t const minute = std::int64_t{inLabel.hours} * kMinutesPerHour + inLabel.minutes;
    std::int64_t const nominal = (minute * kSecondsPerMinute + inLabel.seconds) * inFramesPerSecond + inLabel.frames;
    // Minutes 0..minute that skip labels; the label exists, so its own minute's skip lies before it.
    std::int64_t const skippingMinutes = minute - minute / 10;
    // At 30 drop-frame, 00:01:00;02 has nominal number 1802 and one skipping minute, giving 1800,
    // right after 1799 for 00:00:59;29.
    return nominal - skippingMinutes * SkippedPerMinute(inFramesPerSecond, inDropFrame);
}

TimecodeLabel FrameIndexToLabel(std::int64_t inIndex, int inFramesPerSecond, bool inDropFrame) noexcept {
    std::int64_t const perDay = LabelsPerDay(inFramesPerSecond, inDropFrame);
    if (perDay == 0) {
        return {};
    }
    // Any index wraps into the day. The remainder of a negative one is negative or zero in C++, so
    // a day is added where needed: -1 becomes the day's last label.
    std::int64_t index = inIndex % perDay;
    if (index < 0) {
        index += perDay;
    }
    std::int64_t const fps = inFramesPerSecond;
    std::int64_t const skipped = SkippedPerMinute(inFramesPerSecond, inDropFrame);
    std::int64_t const fullMinute = kSecondsPerMinute * fps;
    std::int64_t const shortMinute = fullMinute - skipped;
    // Each run of ten minutes opens with its one full minute, followed by nine short ones; at 30
    // drop-frame that is 1800 + 9 * 1798 = 17982 labels.
    std::int64_t const perTenMinutes = fullMinute + 9 * shortMinute;

    std::int64_t const tenMinuteRun = index / perTenMinutes;
    std::int64_t const inRun = index % perTenMinutes;
    std::int64_t minuteInRun = 0;
    std::int64_t labelInMinute = inRun;
    if (inRun >= fullMinute) {
        minuteInRun = 1 + (inRun - fullMinute) / shortMinute;
        // The skip is added after the remainder is taken, to turn a count of existing labels into
        // a label number. Index 1800 at 30 drop-frame gives minute 1 and label 0 + 2, so
        // 00:01:00;02.
        labelInMinute = (inRun - fullMinute) % shortMinute + skipped;
    }
    TimecodeLabel label;
    label.hours = static_cast<int>(tenMinuteRun / 6);
    label.minutes = static_cast<int>(tenMinuteRun % 6 * 10 + minuteInRun);
    label.seconds = static_cast<int>(labelInMinute / fps);
    label.frames = static_cast<int>(labelInMinute % fps);
    return label;
}

TimecodeLabel NextLabel(TimecodeLabel const& inLabel, int inFramesPerSecond, bool inDropFrame) noexcept {
    if (!IsSupportedLabelRate(inFramesPerSecond, inDropFrame) || !Exists(inLabel, inFramesPerSecond, inDropFrame)) {
        return {};
    }
    TimecodeLabel next = inLabel;
    if (++next.frames < inFramesPerSecond) {
        return next;
    }
    next.frames = 0;
    if (++next.seconds < kSecondsPerMinute) {
        return next;
    }
    next.seconds = 0;
    if (++next.minutes == kMinutesPerHour) {
        next.minutes = 0;
        if (++next.hours == kHoursPerDay) {
            next.hours = 0;
        }
    }
    // Reached only when a new minute begins, the one place where labels are skipped: 00:00:59;29
    // is followed by 00:01:00;02, but 00:09:59;29 by 00:10:00;00.
    if (next.minutes % 10 != 0) {
        next.frames = static_cast<int>(SkippedPerMinute(inFramesPerSecond, inDropFrame));
    }
    return next;
}

bool IsSuccessor(TimecodeLabel const& inPrevious, TimecodeLabel const& inNext, int inFramesPerSecond,
                 bool inDropFrame) noexcept {
    // The checks come first because NextLabel answers bad input with a default label, which inNext
    // might happen to equal.
    return IsSupportedLabelRate(inFramesPerSecond, inDropFrame) &&
           Exists(inPrevious, inFramesPerSecond, inDropFrame) && Exists(inNext, inFramesPerSecond, inDropFrame) &&
           NextLabel(inPrevious, inFramesPerSecond, inDropFrame) == inNext;
}

std::string FormatLabel(TimecodeLabel const& inLabel, bool inDropFrame) {
    // Four fields of at most 11 characters each, three separators and the terminator.
    char text[4 * 11 + 3 + 1];
    int const length = std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", inLabel.hours, inLabel.minutes,
                                     inLabel.seconds, inDropFrame ? ';' : ':', inLabel.frames);
    // A negative length means that formatting failed, and gives an empty string.
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Checks the shape but not the ranges: "99:99:99:99" parses, and LabelToFrameIndex then returns -1
// for it. Both outputs are written only after every check has passed, so a failure leaves them as
// they were.
bool ParseLabel(std::string_view inText, TimecodeLabel& outLabel, bool* outDropFrame) noexcept {
    // "HH:MM:SS?FF": digits at 0,1 3,4 6,7 9,10; separators at 2, 5 and 8.
    if (inText.size() != 11) {
        return false;
    }
    int fields[4] = {};
    for (int field = 0; field < 4; ++field) {
        char const high = inText[static_cast<std::size_t>(field) * 3];
        char const low = inText[static_cast<std::size_t>(field) * 3 + 1];
        if (!IsDigit(high) || !IsDigit(low)) {
            return false;
        }
        fields[field] = (high - '0') * 10 + (low - '0');
    }
    char const frameSeparator = inText[8];
    if (inText[2] != ':' || inText[5] != ':' ||
        (frameSeparator != ':' && frameSeparator != ';' && frameSeparator != '.')) {
        return false;
    }
    outLabel = TimecodeLabel{fields[0], fields[1], fields[2], fields[3]};
    // The caller may pass null when the separator does not matter. Both ';' and '.' count as
    // drop-frame.
    if (outDropFrame != nullptr) {
        *outDropFrame = frameSeparator != ':';
    }
    return true;
}

}  // namespace tessera
