/*
 * Keeps a process-wide list of top-level suites and walks it depth first, either running each case
 * or only collecting its path. Registration moves ownership into the list, and both walks start
 * from an empty prefix and recurse through nested suites. Nothing here locks, so registration must
 * not overlap a walk: growing the vector would invalidate the iteration, even from within a
 * running case.
 */
#include <assayer/assayer.h>

#include <exception>
#include <utility>

namespace assayer {

namespace {

// Built on first use, so that a suite registered from another unit's static
// initialiser finds the registry ready whatever the order of initialisation.
std::vector<std::unique_ptr<TestSuite>>& Registry() {
    static std::vector<std::unique_ptr<TestSuite>> suites;
    return suites;
}

void RunSuite(TestSuite const& inSuite, std::string const& inPrefix, std::vector<TestResult>& outResults) {
    // The trailing slash lets children append directly: prefix "a/" and suite "b" give "a/b/", so
    // case "c" becomes "a/b/c".
    std::string const prefix = inPrefix + inSuite.GetName() + "/";
    for (auto const& test : inSuite.GetTests()) {
        TestResult result;
        result.path = prefix + test->GetName();
        // Catching per case turns a throw into one failed result, and the remaining cases still
        // run.
        try {
            TestOutcome outcome = test->Run();
            result.passed = outcome.passed;
            result.message = std::move(outcome.message);
        } catch (std::exception const& e) {
            result.passed = false;
            result.message = std::string("exception: ") + e.what();
        } catch (...) {
            result.passed = false;
            result.message = "unknown exception";
        }
        outResults.push_back(std::move(result));
    }
    for (auto const& suite : inSuite.GetSuites()) RunSuite(*suite, prefix, outResults);
}

// Must visit cases before nested suites, as RunSuite does, so that path i matches result i.
void ListSuite(TestSuite const& inSuite, std::string const& inPrefix, std::vector<std::string>& outPaths) {
    std::string const prefix = inPrefix + inSuite.GetName() + "/";
    for (auto const& test : inSuite.GetTests()) outPaths.push_back(prefix + test->GetName());
    for (auto const& suite : inSuite.GetSuites()) ListSuite(*suite, prefix, outPaths);
}

}  // namespace

TestOutcome Pass() { return TestOutcome{}; }

TestOutcome Fail(std::string inMessage) { return TestOutcome{false, std::move(inMessage)}; }

TestCase::TestCase(std::string inName) : name(std::move(inName)) {}

TestCase::~TestCase() = default;

TestSuite::TestSuite(std::string inName) : name(std::move(inName)) {}

TestSuite::~TestSuite() = default;

void TestSuite::AddTest(std::unique_ptr<TestCase> inTest) {
    // Dropping null here lets the walks dereference every entry unchecked.
    if (inTest) tests.push_back(std::move(inTest));
}

void TestSuite::AddTest(std::unique_ptr<TestSuite> inSuite) {
    if (inSuite) suites.push_back(std::move(inSuite));
}

void RegisterTest(std::unique_ptr<TestSuite> inSuite) {
    if (inSuite) Registry().push_back(std::move(inSuite));
}

std::vector<TestResult> RunRegisteredTests() {
    std::vector<TestResult> results;
    for (auto const& suite : Registry()) RunSuite(*suite, std::string(), results);
    return results;
}

std::vector<std::string> ListRegisteredTests() {
    std::vector<std::string> paths;
    for (auto const& suite : Registry()) ListSuite(*suite, std::string(), paths);
    return paths;
}

}  // namespace assayer
