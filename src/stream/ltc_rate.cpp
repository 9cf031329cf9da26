// The rate table: one row per rate, every fact about a rate in one place.
#include <tessera/ltc_rate.h>

#include <cctype>
#include <string>

namespace tessera {
namespace {

// Answers questions about an LTC rate from its row in a constant table, and turns text into a rate
// by searching the same table. The getters reach their row through Row, which picks it by
// position, while ParseLtcRate compares names and hands back the rate stored in the matching row.
// A label count of 0 marks the unknown row: both frame rate calculations return zero for it before
// dividing, and the parser passes over it.
struct RateRow {
    LtcRate rate;
    int labels;
    bool dropFrame;
    bool pulledDown;
    corbel::TimeDisplay display;
    char const* name;
    char const* displayName;
};

// Rows must stand in the order of the enumerators' values, because Row indexes by value and does
// not look at the rate field. Names must be lower-case without spaces, hyphens or underscores, or
// ParseLtcRate could not match them.
constexpr RateRow kRows[] = {
    {LtcRate::kUnknown, 0, false, false, corbel::kTimeDisplay_None, "auto", "unknown"},
    {LtcRate::k24, 24, false, false, corbel::kTimeDisplay_Film24, "24", "24"},
    {LtcRate::k23976, 24, false, true, corbel::kTimeDisplay_Film24, "23.976", "23.976"},
    {LtcRate::k25, 25, false, false, corbel::kTimeDisplay_PAL25, "25", "25"},
    {LtcRate::k2997, 30, false, true, corbel::kTimeDisplay_NTSC30, "29.97", "29.97"},
    {LtcRate::k2997Drop, 30, true, true, corbel::kTimeDisplay_NTSC30Drop, "29.97df", "29.97 DF"},
    {LtcRate::k30, 30, false, false, corbel::kTimeDisplay_Video30, "30", "30"},
    {LtcRate::k30Drop, 30, true, false, corbel::kTimeDisplay_NTSC30Drop, "30df", "30 DF"},
};

RateRow const& Row(LtcRate inRate) noexcept {
    auto const index = static_cast<std::size_t>(inRate);
    // A value past the end of the table falls back to the unknown row.
    return index < sizeof kRows / sizeof kRows[0] ? kRows[index] : kRows[0];
}

}  // namespace

int GetLabelsPerSecond(LtcRate inRate) noexcept {
    return Row(inRate).labels;
}

bool IsDropFrame(LtcRate inRate) noexcept {
    return Row(inRate).dropFrame;
}

bool IsPulledDown(LtcRate inRate) noexcept {
    return Row(inRate).pulledDown;
}

boost::rational<std::int64_t> GetFramesPerSecond(LtcRate inRate) noexcept {
    RateRow const& row = Row(inRate);
    if (row.labels == 0) return boost::rational<std::int64_t>(0);
    return row.pulledDown ? boost::rational<std::int64_t>(row.labels * 1000, 1001)
                          : boost::rational<std::int64_t>(row.labels);
}

corbel::FrameRate GetFrameRate(LtcRate inRate) noexcept {
    RateRow const& row = Row(inRate);
    if (row.labels == 0) return corbel::kFrameRate_Zero;
    // 254016000000 is divisible by 24, 25 and 30, and by 1000 after that.
    std::int64_t ticks = corbel::kTicksPerSecond / row.labels;
    // Dividing first loses nothing: at 30 labels, 8467200000 / 1000 * 1001 gives 8475667200 ticks
    // a frame.
    if (row.pulledDown) ticks = ticks / 1000 * 1001;
    return corbel::FrameRate(ticks);
}

corbel::TimeDisplay GetTimeDisplay(LtcRate inRate) noexcept {
    return Row(inRate).display;
}

char const* GetLtcRateName(LtcRate inRate) noexcept {
    return Row(inRate).name;
}

char const* GetLtcRateDisplayName(LtcRate inRate) noexcept {
    return Row(inRate).displayName;
}

// Display names parse too, since "29.97 DF" is reduced to "29.97df". On failure, which includes an
// empty name and "auto", outRate keeps its value.
bool ParseLtcRate(std::string_view inName, LtcRate& outRate) noexcept {
    char name[16];
    std::size_t length = 0;
    for (char c : inName) {
        if (c == ' ' || c == '-' || c == '_') continue;
        if (length + 1 >= sizeof name) return false;
        // The cast to unsigned char matters because std::tolower is undefined for negative values
        // other than EOF.
        name[length++] = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string_view const key(name, length);
    if (key == "23.98") return outRate = LtcRate::k23976, true;
    if (key == "29.97ndf") return outRate = LtcRate::k2997, true;
    if (key == "30ndf") return outRate = LtcRate::k30, true;
    for (RateRow const& row : kRows) {
        if (row.labels != 0 && key == row.name) {
            outRate = row.rate;
            return true;
        }
    }
    return false;
}

}  // namespace tessera
