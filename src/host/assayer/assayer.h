// assayer: the host's test registry as the library needs it. Suites hold test
// cases and further suites; a library registers its top-level suites once when
// it is loaded, and the host runs every registered case on demand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <tessera/export.h>

namespace assayer {

/// What one run of a test case found: passed, or failed with a message saying why.
struct TestOutcome {
    bool passed = true;     ///< whether every check held
    std::string message;    ///< why it failed (empty when it passed)
};

/// A passing outcome.
TESSERA_API TestOutcome Pass();
/// A failing outcome with its reason.
TESSERA_API TestOutcome Fail(std::string inMessage);

/// Base of a test case: a name and a run method.
class TESSERA_API TestCase {
public:
    /// A case of the given name.
    explicit TestCase(std::string inName);
    virtual ~TestCase();
    TestCase(TestCase const&) = delete;
    TestCase& operator=(TestCase const&) = delete;

    /// The case's name within its suite.
    std::string const& GetName() const { return name; }
    /// Runs the case once and reports whether it passed.
    virtual TestOutcome Run() = 0;

private:
    std::string name;
};

/// A named group of test cases and nested suites, run in the order they were added.
class TESSERA_API TestSuite {
public:
    /// An empty suite of the given name.
    explicit TestSuite(std::string inName);
    ~TestSuite();
    TestSuite(TestSuite const&) = delete;
    TestSuite& operator=(TestSuite const&) = delete;

    /// The suite's name.
    std::string const& GetName() const { return name; }
    /// Adds a test case; the suite owns it. A null case is ignored.
    void AddTest(std::unique_ptr<TestCase> inTest);
    /// Adds a nested suite; the suite owns it. A null suite is ignored.
    void AddTest(std::unique_ptr<TestSuite> inSuite);

    /// The cases directly in this suite.
    std::vector<std::unique_ptr<TestCase>> const& GetTests() const { return tests; }
    /// The suites directly in this suite.
    std::vector<std::unique_ptr<TestSuite>> const& GetSuites() const { return suites; }

private:
    std::string name;
    std::vector<std::unique_ptr<TestCase>> tests;
    std::vector<std::unique_ptr<TestSuite>> suites;
};

/// Hands a top-level suite to the registry, which keeps it until the process ends. A null suite is ignored.
TESSERA_API void RegisterTest(std::unique_ptr<TestSuite> inSuite);

/// The result of one registered case.
struct TestResult {
    std::string path;       ///< suite names and the case name joined by '/', e.g. "tessera/BiPhaseMarkEncoderTest/TestEncodingOnes"
    bool passed = false;    ///< whether the case passed
    std::string message;    ///< why it failed (empty when it passed)
};

/// Runs every registered case, suites in registration order, and returns one result per case.
/// A case that throws counts as failed, with the exception's text as its message.
TESSERA_API std::vector<TestResult> RunRegisteredTests();

/// The paths of every registered case, in the order RunRegisteredTests runs them.
TESSERA_API std::vector<std::string> ListRegisteredTests();

}  // namespace assayer
