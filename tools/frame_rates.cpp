/*
 * Keeps one table of frame rates and answers lookups by option name, by decoder display or as a
 * whole list from the same rows.
 */
#include "frame_rates.h"

#include "tool_common.h"

namespace tessera::tool {

namespace {

// RateForDecoderDisplay picks rows by index, so inserting or moving a row here means changing its
// indices too.
constexpr RateSpec kRates[] = {
    {24, false, false, corbel::kTimeDisplay_Film24, "24", "24"},
    {24, false, true, corbel::kTimeDisplay_Film24, "23.976", "23.976"},
    {25, false, false, corbel::kTimeDisplay_PAL25, "25", "25"},
    {30, false, true, corbel::kTimeDisplay_NTSC30, "29.97", "29.97"},
    {30, true, true, corbel::kTimeDisplay_NTSC30Drop, "29.97 DF", "29.97df"},
    {30, false, false, corbel::kTimeDisplay_Video30, "30", "30"},
    {30, true, false, corbel::kTimeDisplay_NTSC30Drop, "30 DF", "30df"},
};

}  // namespace

corbel::FrameRate RateSpec::FrameRate() const {
    std::int64_t ticks = corbel::kTicksPerSecond / nominal;
    // Multiplies before dividing: in integers 1001 / 1000 alone would be 1 and leave the ticks
    // unchanged.
    if (pulledDown) ticks = ticks * 1001 / 1000;
    return corbel::FrameRate(ticks);
}

RateSpec const* AllRates(std::size_t& outCount) {
    outCount = sizeof(kRates) / sizeof(kRates[0]);
    return kRates;
}

std::optional<RateSpec> FindRate(std::string const& inName) {
    std::string name;
    for (char c : ToLower(inName))
        if (c != ' ' && c != '-' && c != '_') name += c;
    // Case and separators are gone by now, so "29.97 NDF" arrives as "29.97ndf" and ends as
    // "29.97".
    if (name == "23.98") name = "23.976";
    if (name == "29.97ndf") name = "29.97";
    if (name == "30ndf") name = "30";
    for (RateSpec const& rate : kRates)
        if (name == rate.option) return rate;
    return std::nullopt;
}

// Two rows share Film24 and two share NTSC30Drop; the answers are 24 and 29.97 DF.
RateSpec RateForDecoderDisplay(corbel::TimeDisplay inDisplay) {
    switch (inDisplay) {
        case corbel::kTimeDisplay_Film24: return kRates[0];
        case corbel::kTimeDisplay_PAL25: return kRates[2];
        case corbel::kTimeDisplay_NTSC30Drop: return kRates[4];
        case corbel::kTimeDisplay_NTSC30: return kRates[3];
        default: return kRates[5];
    }
}

}  // namespace tessera::tool
