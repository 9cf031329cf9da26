// The display formats by their numbers, as the frame and host tests' tables
// name them (100: 24 fps film ... 104: 30 fps video, 110: the other 24).
#pragma once

#include <corbel/corbel.h>

namespace tessera::test::displays {

inline constexpr corbel::TimeDisplay D100 = corbel::kTimeDisplay_Film24;      ///< 24 fps
inline constexpr corbel::TimeDisplay D101 = corbel::kTimeDisplay_PAL25;       ///< 25 fps
inline constexpr corbel::TimeDisplay D102 = corbel::kTimeDisplay_NTSC30Drop;  ///< 29.97 fps drop-frame
inline constexpr corbel::TimeDisplay D103 = corbel::kTimeDisplay_NTSC30;      ///< 29.97 fps
inline constexpr corbel::TimeDisplay D104 = corbel::kTimeDisplay_Video30;     ///< 30 fps
inline constexpr corbel::TimeDisplay D110 = corbel::kTimeDisplay_Film24Alt;   ///< 24 fps, the other code

}  // namespace tessera::test::displays
