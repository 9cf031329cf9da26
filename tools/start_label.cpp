/*
 * Turns the --start text into a label that exists at the chosen rate. ParseStartLabel either
 * parses and checks a written label or, for "now", takes the clock through
 * SecondsSinceLocalMidnight to LabelOfTimeOfDay.
 */
#include "start_label.h"

#include <cmath>

#include "tool_common.h"

namespace tessera::tool {

TimecodeLabel LabelOfTimeOfDay(double inSeconds, LtcRate inRate) {
    int const perSecond = GetLabelsPerSecond(inRate);
    if (perSecond == 0 || !std::isfinite(inSeconds)) return {};
    // Negative times count as midnight and whole days drop out, so 86400.0 becomes 0 and the hour
    // stays below 24.
    double const seconds = std::fmod(std::max(inSeconds, 0.0), 86400.0);
    if (IsDropFrame(inRate)) {
        // One hour gives 3600 * 30000 / 1001 = 107892.1, so index 107892, which is 01:00:00;00 in
        // drop-frame counting.
        auto const index = static_cast<std::int64_t>(std::floor(seconds * 30000.0 / 1001.0));
        return FrameIndexToLabel(index, perSecond, true);
    }
    auto const whole = static_cast<int>(std::floor(seconds));
    // Half a second at 25 gives frame 12. The cap keeps a product that rounds up to the full count
    // inside the second.
    int const frame = std::min(perSecond - 1, static_cast<int>(std::floor((seconds - whole) * perSecond)));
    return TimecodeLabel{whole / 3600, whole / 60 % 60, whole % 60, frame};
}

double SecondsSinceLocalMidnight(std::timespec const& inTime) {
    std::tm local{};
    std::time_t const seconds = inTime.tv_sec;
    ::localtime_r(&seconds, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + inTime.tv_nsec * 1e-9;
}

TimecodeLabel ParseStartLabel(std::string const& inText, LtcRate inRate, bool inAllowNow) {
    if (inAllowNow && ToLower(inText) == "now") {
        std::timespec now{};
        std::timespec_get(&now, TIME_UTC);
        return LabelOfTimeOfDay(SecondsSinceLocalMidnight(now), inRate);
    }
    char const* const expected = inAllowNow ? ": expected \"now\" or a label like 01:00:00:00 or 00:59:59;28"
                                            : ": expected a label like 01:00:00:00 or 00:59:59;28";
    TimecodeLabel label;
    bool markedDrop = false;
    if (!ParseLabel(inText, label, &markedDrop)) throw UsageError("--start " + inText + expected);
    if (markedDrop && !IsDropFrame(inRate))
        throw UsageError("--start " + inText + ": a drop-frame label, but --fps " + GetLtcRateName(inRate) +
                         " does not count drop-frame");
    // A negative index means the rate has no such label, as with 00:01:00;00 in drop-frame
    // counting.
    if (LabelToFrameIndex(label, GetLabelsPerSecond(inRate), IsDropFrame(inRate)) < 0)
        throw UsageError("--start " + inText + ": no such label at " + GetLtcRateDisplayName(inRate));
    return label;
}

}  // namespace tessera::tool
