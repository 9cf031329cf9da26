// The frame rates the tool knows: how each is named on the command line,
// counted, labelled and read by the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <corbel/corbel.h>

namespace tessera::tool {

/// One frame rate as the tool handles it.
struct RateSpec {
    int nominal = 30;             ///< frame labels per second (24, 25 or 30)
    bool dropFrame = false;       ///< drop-frame label counting (and the drop-frame flag)
    bool pulledDown = false;      ///< frames run at nominal * 1000/1001 per second
    corbel::TimeDisplay display = corbel::kTimeDisplay_Video30;  ///< display format that reads the frames
    char const* name = "30";      ///< name as reported ("29.97 DF", "30 DF", ...)
    char const* option = "30";    ///< name on the command line

    /// Frames per second as a double (29.97002997... for 30 pulled down).
    double FramesPerSecond() const { return pulledDown ? nominal * 1000.0 / 1001.0 : nominal; }
    /// Ticks per frame.
    corbel::FrameRate FrameRate() const;
};

/// The rates in the order the tool lists them: 24, 23.976, 25, 29.97, 29.97df, 30, 30df.
RateSpec const* AllRates(std::size_t& outCount);

/// The rate named on the command line ("24", "25", "29.97", "29.97df", "30", "30df", "23.976");
/// nothing for an unknown name. Case and a space or dash before "df" do not matter.
std::optional<RateSpec> FindRate(std::string const& inName);

/// The rate for a decoder display format (100, 101, 102, 104), used to count frames.
RateSpec RateForDecoderDisplay(corbel::TimeDisplay inDisplay);

}  // namespace tessera::tool
