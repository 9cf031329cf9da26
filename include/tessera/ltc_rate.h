// The LTC frame rates the stream library reads and renders: how each is
// named, counted, timed and read by the frame model.
#pragma once

#include <corbel/corbel.h>
#include <tessera/stream_export.h>

#include <boost/rational.hpp>
#include <cstdint>
#include <string_view>

namespace tessera {

/// An LTC frame rate: frames per second and the label counting that goes with it.
enum class LtcRate : std::uint8_t {
    kUnknown = 0,  ///< not known (yet): no LTC read, or a rate to be detected
    k24,           ///< 24 frames per second, 24 labels
    k23976,        ///< 24000/1001 frames per second, 24 labels
    k25,           ///< 25 frames per second, 25 labels
    k2997,         ///< 30000/1001 frames per second, 30 labels, no drop-frame
    k2997Drop,     ///< 30000/1001 frames per second, drop-frame labels
    k30,           ///< 30 frames per second, 30 labels
    k30Drop        ///< 30 frames per second with drop-frame labels (and the drop-frame flag)
};

/// Every known rate, in the order they are listed to users.
inline constexpr LtcRate kLtcRates[] = {LtcRate::k24,       LtcRate::k23976, LtcRate::k25,    LtcRate::k2997,
                                        LtcRate::k2997Drop, LtcRate::k30,    LtcRate::k30Drop};

/// Frame labels per second: 24, 25 or 30; 0 for kUnknown.
TESSERA_STREAM_API int GetLabelsPerSecond(LtcRate inRate) noexcept;
/// Whether labels are counted drop-frame (and frames carry the drop-frame flag).
TESSERA_STREAM_API bool IsDropFrame(LtcRate inRate) noexcept;
/// Whether frames run at 1000/1001 of the label count per second (23.976, 29.97).
TESSERA_STREAM_API bool IsPulledDown(LtcRate inRate) noexcept;
/// Frames per second as an exact fraction (30000/1001 ...); 0 for kUnknown.
TESSERA_STREAM_API boost::rational<std::int64_t> GetFramesPerSecond(LtcRate inRate) noexcept;
/// Host ticks per frame (254016000000 / frames per second, exact for every rate); kFrameRate_Zero for
/// kUnknown.
TESSERA_STREAM_API corbel::FrameRate GetFrameRate(LtcRate inRate) noexcept;
/// The display format under which a frame of this rate is read and judged (100, 101, 102, 103 or 104);
/// kTimeDisplay_None for kUnknown.
TESSERA_STREAM_API corbel::TimeDisplay GetTimeDisplay(LtcRate inRate) noexcept;
/// The name on the command line: "24", "23.976", "25", "29.97", "29.97df", "30", "30df"; "auto" for kUnknown.
TESSERA_STREAM_API char const* GetLtcRateName(LtcRate inRate) noexcept;
/// The name in reports: "24", "23.976", "25", "29.97", "29.97 DF", "30", "30 DF"; "unknown" for kUnknown.
TESSERA_STREAM_API char const* GetLtcRateDisplayName(LtcRate inRate) noexcept;
/// Reads a rate name: every command-line name, with case, spaces, '-' and '_' ignored, and the aliases
/// "23.98", "29.97ndf" and "30ndf". False, outRate untouched, for anything else ("auto" included).
TESSERA_STREAM_API bool ParseLtcRate(std::string_view inName, LtcRate& outRate) noexcept;

}  // namespace tessera
