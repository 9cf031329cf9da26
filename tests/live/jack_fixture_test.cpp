// The test servers' names: each is claimed machine-wide for as long as a
// test's server lives, so that tests of other runs (other build trees on the
// same machine) neither share a server nor start one under the name of a
// server that is still stopping, whose end would take the new one's socket.
#include "jack_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace tessera::test {
namespace {

TEST(JackServerTest, TakesOnlyANameNoOtherTestClaims) {
    if (FindJackd().empty()) GTEST_SKIP() << "jackd is not installed (Debian: jackd2)";
    // The name a server of this process tries first, claimed as another test's server would claim it (only
    // that one: the others stay free for the tests of other runs).
    std::string const first = PoolServerName(static_cast<std::size_t>(::getpid()));
    ServerNameClaim other(first);
    if (!other.Held()) GTEST_SKIP() << first << " is in use by another test";
    JackServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server for the live tests: " << server.Failure();
    EXPECT_NE(server.Name(), first);
    EXPECT_FALSE(ServerNameClaim(server.Name()).Held()) << "the name of a running server claimed again";
}

}  // namespace
}  // namespace tessera::test
