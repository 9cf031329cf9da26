// Runs every case registered with the host's test registry at load (the
// library's self-check suite among them) and fails on any failed case.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <assayer/assayer.h>

namespace {

TEST(SelfCheck, EveryRegisteredCasePasses) {
    std::vector<assayer::TestResult> const results = assayer::RunRegisteredTests();
    for (auto const& r : results) {
        EXPECT_TRUE(r.passed) << r.path << ": " << r.message;
    }
    // The suite is registered exactly once, with its four cases.
    for (char const* name : {"TestEncodingOnes", "TestEncodingZeroes", "TestAmplitude", "TestAmortizedBlockLength"}) {
        std::string const path = std::string("tessera/BiPhaseMarkEncoderTest/") + name;
        EXPECT_EQ(std::count_if(results.begin(), results.end(),
                                [&](assayer::TestResult const& r) { return r.path == path; }),
                  1)
            << path;
    }
}

}  // namespace
