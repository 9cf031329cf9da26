// The test registry: paths, order, outcomes, and a case that throws.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <assayer/assayer.h>

namespace {

// Builds a nested suite of cases with scripted outcomes, registers it, then runs and lists the
// registry. Results and listing must both follow the order of adding, with suite names joined by
// slashes into each path, and a throwing case must become a failed result.
class FixedCase : public assayer::TestCase {
public:
    FixedCase(std::string inName, int inKind) : assayer::TestCase(std::move(inName)), kind(inKind) {}
    assayer::TestOutcome Run() override {
        if (kind == 0) return assayer::Pass();
        if (kind == 1) return assayer::Fail("it failed");
        // Any kind other than 0 or 1 ends here, so the runner has to catch the exception for the
        // run to go on.
        throw std::runtime_error("it threw");
    }

private:
    int kind;
};

TEST(Assayer, RunsNestedSuitesAndReportsEachCase) {
    auto outer = std::make_unique<assayer::TestSuite>("assayer_probe");
    outer->AddTest(std::make_unique<FixedCase>("Passes", 0));
    auto inner = std::make_unique<assayer::TestSuite>("Inner");
    inner->AddTest(std::make_unique<FixedCase>("Fails", 1));
    inner->AddTest(std::make_unique<FixedCase>("Throws", 2));
    inner->AddTest(std::unique_ptr<assayer::TestCase>());  // ignored
    // Ownership moves to outer, so inner has to receive its cases before this line.
    outer->AddTest(std::move(inner));
    assayer::RegisterTest(std::move(outer));
    assayer::RegisterTest(nullptr);  // ignored

    std::vector<assayer::TestResult> probe;
    // The registry may hold other tests too; rfind from position 0 matches only paths that start
    // with the prefix.
    for (auto& r : assayer::RunRegisteredTests()) {
        if (r.path.rfind("assayer_probe/", 0) == 0) probe.push_back(r);
    }
    // Three, so the null case added no result.
    ASSERT_EQ(probe.size(), 3u);
    EXPECT_EQ(probe[0].path, "assayer_probe/Passes");
    EXPECT_TRUE(probe[0].passed);
    EXPECT_EQ(probe[0].message, "");
    EXPECT_EQ(probe[1].path, "assayer_probe/Inner/Fails");
    EXPECT_FALSE(probe[1].passed);
    EXPECT_EQ(probe[1].message, "it failed");
    EXPECT_EQ(probe[2].path, "assayer_probe/Inner/Throws");
    EXPECT_FALSE(probe[2].passed);
    // Searches for the text, leaving the runner free to put words around it.
    EXPECT_NE(probe[2].message.find("it threw"), std::string::npos);

    std::vector<std::string> listed;
    for (auto& p : assayer::ListRegisteredTests()) {
        if (p.rfind("assayer_probe/", 0) == 0) listed.push_back(p);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"assayer_probe/Passes", "assayer_probe/Inner/Fails",
                                                "assayer_probe/Inner/Throws"}));
}

}  // namespace
