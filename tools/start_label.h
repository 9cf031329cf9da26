// The first label of rendered LTC as the commands take it: a label text, or
// "now", the time of day.
#pragma once

#include <tessera/ltc_rate.h>
#include <tessera/timecode_label.h>

#include <ctime>
#include <string>

namespace tessera::tool {

/// The label of a time of day (seconds since local midnight, fraction included) at a rate: for drop-frame
/// counting the label at that many seconds of 30000/1001 labels each (which is what drop-frame labels
/// follow); otherwise the clock's hours, minutes and seconds with the frame of the elapsed fraction.
TimecodeLabel LabelOfTimeOfDay(double inSeconds, LtcRate inRate);

/// Seconds since local midnight of a wall-clock time.
double SecondsSinceLocalMidnight(std::timespec const& inTime);

/// Reads --start: "HH:MM:SS:FF" (";" or "." before the frames for drop-frame) that exists at the rate, or,
/// where inAllowNow, "now" (the time of day when called). Throws a usage ToolError naming the option.
TimecodeLabel ParseStartLabel(std::string const& inText, LtcRate inRate, bool inAllowNow);

}  // namespace tessera::tool
