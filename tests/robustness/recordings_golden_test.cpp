// The real hardware recordings decoded by the `tessera` program, compared
// with small golden digests under golden/: the summary (channel, frame rate,
// counts, first and last label, jumps) and every 25th frame. Sample positions
// may differ from the digest by up to two samples; everything else must match.
// Every recording decodes completely with consecutive labels.
//
// TESSERA_UPDATE_GOLDEN=1 rewrites the digests from the current output;
// TESSERA_RECORDINGS_DIR names another folder holding the recordings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/recordings.h"
#include "support/run_tool.h"

namespace tessera::test {
namespace {

struct Digest {
    std::vector<std::string> lines;  // summary lines, then "frame <index> <label> <user bits>" lines
};

Digest MakeDigest(std::string const& inJsonLines) {
    Digest digest;
    std::vector<nlohmann::json> frames;
    nlohmann::json summary;
    std::istringstream in(inJsonLines);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        nlohmann::json object = nlohmann::json::parse(line);
        if (object.contains("summary")) {
            summary = object["summary"];
        } else {
            frames.push_back(object);
        }
    }
    auto text = [](nlohmann::json const& inValue) {
        return inValue.is_string() ? inValue.get<std::string>() : inValue.dump();
    };
    digest.lines.push_back("channel " + text(summary["channel"]));
    digest.lines.push_back("frame_rate " + text(summary["frame_rate"]));
    digest.lines.push_back("frames_decoded " + text(summary["frames_decoded"]) + " valid " +
                           text(summary["frames_valid"]) + " invalid " + text(summary["frames_invalid"]) +
                           " dropped " + text(summary["frames_dropped"]) + " parity_errors " +
                           text(summary["parity_errors"]));
    digest.lines.push_back("first " + text(summary["first"]) + " last " + text(summary["last"]));
    digest.lines.push_back("jumps " + text(summary["jumps"]));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i % 25 == 0 || i + 1 == frames.size()) {
            digest.lines.push_back("frame " + text(frames[i]["sample_index"]) + " " +
                                   text(frames[i]["timecode"]) + " " + text(frames[i]["user_bits_hex"]) +
                                   (frames[i]["valid"].get<bool>() ? "" : " invalid"));
        }
    }
    return digest;
}

// Compares two digest lines: frame lines may differ by two samples in position.
bool LinesMatch(std::string const& inExpected, std::string const& inActual) {
    if (inExpected == inActual) return true;
    std::istringstream e(inExpected), a(inActual);
    std::string ek, ak, erest, arest;
    long long ei = 0, ai = 0;
    if (!(e >> ek >> ei) || !(a >> ak >> ai) || ek != "frame" || ak != "frame") return false;
    std::getline(e, erest);
    std::getline(a, arest);
    return erest == arest && std::llabs(ei - ai) <= 2;
}

class RecordingGolden : public ::testing::TestWithParam<char const*> {};

TEST_P(RecordingGolden, MatchesDigest) {
    std::string const name = GetParam();
    std::string const recording = RecordingPath(name);
    if (!PathExists(recording)) {
        GTEST_SKIP() << "recording " << recording
                     << " is not there (the recordings folder lives beside the project)";
    }
    ProgramRun const run = RunTool({"decode", "--quiet", "--format", "json", recording});
    ASSERT_EQ(run.status, 0) << "tessera decode failed on " << recording << ": " << run.err;
    Digest const digest = MakeDigest(run.out);

    std::string const goldenPath = std::string(TESSERA_GOLDEN_DIR) + "/" + name + ".txt";
    if (std::getenv("TESSERA_UPDATE_GOLDEN") != nullptr) {
        std::ofstream out(goldenPath);
        for (auto const& line : digest.lines) out << line << "\n";
        GTEST_SKIP() << "rewrote " << goldenPath;
    }
    std::ifstream in(goldenPath);
    ASSERT_TRUE(in.good()) << "no golden digest " << goldenPath << " (TESSERA_UPDATE_GOLDEN=1 writes it)";
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    ASSERT_EQ(expected.size(), digest.lines.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(LinesMatch(expected[i], digest.lines[i]))
            << "expected: " << expected[i] << "\n     got: " << digest.lines[i];
    }
    // Complete and consecutive: no jump, nothing invalid or dropped.
    EXPECT_EQ(digest.lines[4], "jumps []");
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordingGolden, ::testing::ValuesIn(kRecordingFiles),
                         [](::testing::TestParamInfo<char const*> const& inInfo) {
                             std::string name = inInfo.param;
                             for (auto& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace tessera::test
