// Conversion between a frame's hours, minutes, seconds and frame number and a host time.
#include <tessera/smpte_ltc_frame.h>

#include <cstdint>
#include <limits>
#include <string>

#include <plinth/plinth.h>

namespace tessera {

namespace {

struct Label {
    std::uint64_t hours = 0;
    std::uint64_t minutes = 0;
    std::uint64_t seconds = 0;
    std::uint64_t frames = 0;
};

// Frames of 30000/1001 drop-frame counting: one hour, ten minutes, the first minute of
// a ten-minute block (all 1800 labels), and each later minute (labels 0 and 1 skipped).
constexpr std::uint64_t kDropFramesPerHour = 107892;
constexpr std::uint64_t kDropFramesPerTenMinutes = 17982;
constexpr std::uint64_t kDropFramesFirstMinute = 1800;
constexpr std::uint64_t kDropFramesLaterMinute = 1798;

std::uint64_t Magnitude(std::int64_t inValue) {
    return inValue < 0 ? 0 - static_cast<std::uint64_t>(inValue) : static_cast<std::uint64_t>(inValue);
}

Label SplitDropFrame(std::uint64_t n) {
    Label label;
    if (n >= kDropFramesPerHour) {
        label.hours = n / kDropFramesPerHour;
        n -= kDropFramesPerHour * label.hours;
    }
    if (n >= kDropFramesPerTenMinutes) {
        std::uint64_t const t = n / kDropFramesPerTenMinutes;
        label.minutes = 10 * t;
        n -= kDropFramesPerTenMinutes * t;
    }
    if (n >= kDropFramesFirstMinute) {
        std::uint64_t const k = (n - kDropFramesFirstMinute) / kDropFramesLaterMinute + 1;
        label.minutes += k;
        n -= kDropFramesLaterMinute * k;
    }
    label.seconds = n / 30;
    label.frames = n % 30;
    return label;
}

Label SplitNonDrop(std::uint64_t n, std::uint64_t inNominal) {
    Label label;
    label.hours = n / (inNominal * 3600);
    std::uint64_t rest = n % (inNominal * 3600);
    label.minutes = rest / (inNominal * 60);
    rest %= inNominal * 60;
    label.seconds = rest / inNominal;
    label.frames = rest % inNominal;
    return label;
}

// Labels per second for the constructor's split: 30 for 103 whatever its rate, else the
// whole part of the rate; 0 when the format has no rate (or less than one frame a second).
std::uint64_t NominalCount(corbel::TimeDisplay inDisplay, corbel::FrameRate const& inRate) {
    if (inDisplay == corbel::kTimeDisplay_NTSC30) return 30;
    std::int64_t const ticks = inRate.GetTicks();
    if (ticks <= 0 || ticks == std::numeric_limits<std::int64_t>::max()) return 0;
    return static_cast<std::uint64_t>(static_cast<double>(corbel::kTicksPerSecond) / static_cast<double>(ticks));
}

}  // namespace

SmpteLtcFrame::SmpteLtcFrame(corbel::TimeDisplay inTimeDisplay, corbel::TickTime const& inTime, bool inComputeParity)
    : timeDisplay(inTimeDisplay), rawBits(), computeParity(inComputeParity) {
    SetSyncWord();
    Label label;
    if (inTimeDisplay == corbel::kTimeDisplay_NTSC30Drop) {
        label = SplitDropFrame(Magnitude(inTime.ToFrame64(corbel::kFrameRate_VideoNTSC)));
    } else {
        corbel::FrameRate const rate = corbel::GetFrameRateForTimeDisplay(inTimeDisplay, corbel::kFrameRate_Zero);
        std::uint64_t const nominal = NominalCount(inTimeDisplay, rate);
        // Without a whole label per second there is nothing to count: the frame shows
        // 00:00:00:00, exactly as SmpteLtcFrame(display, parity) builds it.
        if (nominal != 0) label = SplitNonDrop(Magnitude(inTime.ToFrame64(rate)), nominal);
    }
    // Each field keeps the low 8 bits of its number, as the setters take it.
    WriteDigits(kFrameTens, kFrameUnits, static_cast<unsigned char>(label.frames));
    WriteDigits(kSecondTens, kSecondUnits, static_cast<unsigned char>(label.seconds));
    WriteDigits(kMinuteTens, kMinuteUnits, static_cast<unsigned char>(label.minutes));
    WriteDigits(kHourTens, kHourUnits, static_cast<unsigned char>(label.hours));
    SetRange(kDropFrameFlag, inTimeDisplay == corbel::kTimeDisplay_NTSC30Drop ? 1 : 0);
    SetParityBit();
    SetParityBit();
}

bool SmpteLtcFrame::SetTime(corbel::TickTime const& inTime) {
    corbel::FrameRate const rate = corbel::GetFrameRateForTimeDisplay(timeDisplay, corbel::kFrameRate_Zero);
    std::uint32_t hours = 0;
    std::uint32_t minutes = 0;
    std::uint32_t seconds = 0;
    std::uint64_t frames = 0;
    bool negative = false;
    corbel::TimeToHMSF(hours, minutes, seconds, frames, negative, inTime, rate, timeDisplay);
    WriteDigits(kHourTens, kHourUnits, static_cast<unsigned char>(hours));
    WriteDigits(kMinuteTens, kMinuteUnits, static_cast<unsigned char>(minutes));
    WriteDigits(kSecondTens, kSecondUnits, static_cast<unsigned char>(seconds));
    WriteDigits(kFrameTens, kFrameUnits, static_cast<unsigned char>(frames));
    return IsValid();
}

corbel::TickTime SmpteLtcFrame::GetTime() const {
    char const separator = IsDropFrame() ? ';' : ':';
    // At most 4 numbers of 2 digits and 3 separators: fits the short-string buffer.
    char text[16];
    std::size_t length = 0;
    auto append = [&](unsigned value) {
        if (value >= 10) text[length++] = static_cast<char>('0' + value / 10);
        text[length++] = static_cast<char>('0' + value % 10);
    };
    append(GetNumHours());
    text[length++] = separator;
    append(GetNumMinutes());
    text[length++] = separator;
    append(GetNumSeconds());
    text[length++] = separator;
    append(GetNumFrames());
    plinth::ByteString const bytes(text, length);
    corbel::FrameRate const rate = corbel::GetFrameRateForTimeDisplay(timeDisplay, corbel::kFrameRate_Zero);
    return corbel::TimecodeToTime(plinth::UTF8to16(bytes), rate, timeDisplay, 0);
}

}  // namespace tessera
