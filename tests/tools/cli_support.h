// Helpers of the tests that run the `tessera` program: its JSON Lines read
// back, audio files written with libsndfile, LTC rendered by libltc.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/libltc_signal.h"
#include "support/run_tool.h"
#include "support/sound_file.h"

namespace tessera::tool {

using test::ListDirectory;
using test::PathExists;
using test::ProgramRun;
using test::ReadWholeFile;
using test::RunOptions;
using test::RunTool;
using test::ShellQuote;
using test::ToolProgram;
using test::WriteChannels;
using test::WriteSoundFile;

#ifdef TESSERA_CLI_PATH
/// The `tessera` program under test.
inline std::string ToolPath() {
    return ToolProgram(TESSERA_CLI_PATH);
}
#endif

/// Every non-empty line of JSON Lines, parsed (a line that is not JSON fails the test by throwing).
std::vector<nlohmann::json> JsonLines(std::string const& inText);

/// LTC from 10:00:59:00 with user bits 12345678, rendered by libltc after inSilence samples of silence.
test::LtcSignal LibltcSignal(double inRate, test::LtcFps inFps, std::size_t inFrames, bool inFilter = false,
                             std::size_t inSilence = 480);

/// Adds uniform noise of a given RMS level, the same for the same seed.
void AddNoise(std::vector<float>& ioSamples, double inRms, std::uint32_t inSeed);

}  // namespace tessera::tool
