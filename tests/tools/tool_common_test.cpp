// The tool's shared pieces: the --fps vocabulary, checked output sinks,
// output files that appear whole and keep what the target was, links
// followed, outputs that would replace an input, private directories.
#include "tool_common.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace tessera::tool {
namespace {

using test::ListDirectory;
using test::ReadWholeFile;

// ---------------------------------------------------------------- the --fps vocabulary

TEST(RateOptionTest, AcceptsExactlyTheListedNames) {
    EXPECT_EQ(RateChoices(false), "24, 23.976, 25, 29.97, 29.97df, 30 or 30df");
    EXPECT_EQ(RateChoices(true), "auto, 24, 23.976, 25, 29.97, 29.97df, 30 or 30df");
    for (LtcRate rate : kLtcRates) {
        EXPECT_EQ(ParseRateOption(GetLtcRateName(rate), false), rate);
        EXPECT_EQ(ParseRateOption(GetLtcRateName(rate), true), rate);
    }
    // auto comes back as kUnknown, which is a valid result here and not a failure; failures throw.
    EXPECT_EQ(ParseRateOption("auto", true), LtcRate::kUnknown);
}

TEST(RateOptionTest, RefusesEverythingElseAsAUsageError) {
    struct Refused {
        char const* value;
        bool withAuto;
    };
    // Near misses show that the text is matched exactly, not read as a number: 30.0 and 30DF fail
    // although 30 and 30df pass, and 25df fails because only 29.97 and 30 have a drop-frame form.
    for (Refused const& c :
         {Refused{"auto", false}, Refused{"", true}, Refused{"31", true}, Refused{"60", true},
          Refused{"59.94df", true}, Refused{"29.97 DF", true}, Refused{"30DF", true}, Refused{"23.98", true},
          Refused{"25df", true}, Refused{"30.0", true}}) {
        try {
            ParseRateOption(c.value, c.withAuto);
            ADD_FAILURE() << "accepted " << c.value;
        } catch (ToolError const& error) {
            EXPECT_EQ(error.ExitStatus(), kExitUsage) << c.value;
            EXPECT_NE(std::string(error.what()).find("--fps " + std::string(c.value) + ": expected"),
                      std::string::npos)
                << error.what();
        }
    }
}

// ---------------------------------------------------------------- errors and sinks

TEST(FileErrorTest, NamesTheFileThenTheReason) {
    ToolError const error(FileError{"take 1.wav", "cannot open: No such file or directory"});
    EXPECT_STREQ(error.what(), "take 1.wav: cannot open: No such file or directory");
    EXPECT_EQ(error.File().path, "take 1.wav");
    EXPECT_EQ(error.File().reason, "cannot open: No such file or directory");
    EXPECT_EQ(error.ExitStatus(), kExitFailure);
    ToolError const plain("something else");
    EXPECT_TRUE(plain.File().path.empty());
    EXPECT_EQ(plain.File().reason, "something else");
}

TEST(StreamSinkTest, AFullDeviceIsAnErrorNamingTheOutput) {
    test::ScopedWorkingDir directory;
    // Writes to this character device fail with ENOSPC, so no disk has to be filled. Making a
    // device usually takes privileges, hence the skip.
    if (::mknod("full", S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    std::FILE* stream = std::fopen("full", "wb");
    ASSERT_NE(stream, nullptr);
    // The sink gets a name other than the one opened, which shows that the error takes its path
    // from this argument.
    StreamSink sink(stream, "frames.txt");
    try {
        // Small writes are buffered; the flush finds the device full.
        sink.Write("a line\n");
        sink.Flush();
        ADD_FAILURE() << "no error";
    } catch (ToolError const& error) {
        EXPECT_EQ(error.File().path, "frames.txt");
        EXPECT_EQ(error.File().reason, "cannot write the output: No space left on device");
    }
    std::fclose(stream);
}

// ---------------------------------------------------------------- output files

mode_t ModeOf(std::string const& inPath) {
    struct stat info {};
    // The mask drops the file type bits. A failed stat gives 0, which equals none of the modes
    // tested, so a missing file fails the comparison.
    return ::stat(inPath.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// ASSERT_EQ returns from the function it stands in, so this helper must return void, and a failed
// write does not stop the calling test.
void WriteThrough(AtomicOutputFile& ioFile, std::string const& inText) {
    ASSERT_EQ(std::fwrite(inText.data(), 1, inText.size(), ioFile.Stream()), inText.size());
}

TEST(AtomicOutputFileTest, AppearsWholeOnCommitAndNotAtAllWithout) {
    test::ScopedWorkingDir directory;
    std::string const target = directory.Path() + "/out.txt";
    {
        // The block ends without Commit, so the destructor has to remove the temporary file; the
        // empty listing below would show one left behind.
        AtomicOutputFile file(target);
        WriteThrough(file, "half");
        EXPECT_FALSE(test::PathExists(target));
    }
    EXPECT_EQ(ListDirectory("."), "");
    AtomicOutputFile file(target);
    EXPECT_EQ(file.TemporaryPath().front(), '/');
    WriteThrough(file, "whole");
    file.Commit();
    EXPECT_EQ(ReadWholeFile(target), "whole");
    EXPECT_EQ(ListDirectory("."), "out.txt\n");
}

TEST(AtomicOutputFileTest, ReplacedFileKeepsItsPermissionBits) {
    test::ScopedWorkingDir directory;
    std::string const target = directory.Path() + "/out.txt";
    // 0444 has to stay last: the ofstream of a following round could not open a read-only file
    // unless run as root.
    for (mode_t mode : {0600, 0640, 0755, 0444}) {
        std::ofstream(target) << "old";
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        AtomicOutputFile file(target);
        WriteThrough(file, "new");
        file.Commit();
        EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
        EXPECT_EQ(ReadWholeFile(target), "new");
    }
    // A new file gets the usual permissions.
    mode_t const mask = ::umask(022);
    AtomicOutputFile fresh(directory.Path() + "/fresh.txt");
    fresh.Commit();
    ::umask(mask);
    EXPECT_EQ(ModeOf(directory.Path() + "/fresh.txt"), 0644u);
}

TEST(AtomicOutputFileTest, ALinkDanglingOrNotStaysAndTheFileItNamesIsWritten) {
    test::ScopedWorkingDir directory;
    std::string const base = directory.Path();
    ASSERT_EQ(::mkdir("sub", 0700), 0);
    ASSERT_EQ(::symlink("sub/real.txt", "dangling.txt"), 0);  // relative to the link's directory
    // This target counts from sub, where the link lies, so first.txt reaches sub/real.txt in two
    // steps.
    ASSERT_EQ(::symlink("../sub/real.txt", "sub/chained.txt"), 0);
    ASSERT_EQ(::symlink("sub/chained.txt", "first.txt"), 0);
    // In the first round sub/real.txt does not exist yet; in the second it holds the first round's
    // text and is replaced.
    for (char const* link : {"dangling.txt", "first.txt"}) {
        AtomicOutputFile file(base + "/" + link);
        EXPECT_EQ(file.TargetPath(), base + "/sub/real.txt") << link;
        WriteThrough(file, link);
        file.Commit();
        struct stat info {};
        // lstat looks at the link itself; a rename over the link's name would leave a regular file
        // here.
        ASSERT_EQ(::lstat(link, &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
        EXPECT_EQ(ReadWholeFile("sub/real.txt"), link);
    }
    ASSERT_EQ(::symlink("loop.txt", "loop.txt"), 0);
    EXPECT_THROW(AtomicOutputFile(base + "/loop.txt"), ToolError);
}

TEST(AtomicOutputFileTest, WhatIsNotARegularFileIsWrittenInPlace) {
    test::ScopedWorkingDir directory;
    // A temporary file renamed into place would turn the device into a regular file, so the stream
    // writes straight to it. A directory can be neither written nor replaced this way and is
    // refused in the constructor.
    AtomicOutputFile file("/dev/null");
    EXPECT_TRUE(file.IsDirect());
    WriteThrough(file, "gone");
    file.Commit();
    EXPECT_THROW(AtomicOutputFile(directory.Path()), ToolError);
}

// ---------------------------------------------------------------- outputs that would replace an input

void ExpectRefused(std::vector<NamedPath> const& inInputs, std::vector<NamedPath> const& inOutputs,
                   std::string const& inMessage) {
    try {
        RefuseSameFiles(inInputs, inOutputs);
        ADD_FAILURE() << "not refused: " << inMessage;
    } catch (ToolError const& error) {
        EXPECT_EQ(error.ExitStatus(), kExitUsage);
        EXPECT_NE(std::string(error.what()).find(inMessage), std::string::npos) << error.what();
    }
}

TEST(RefuseSameFilesTest, ComparesFilesNotNames) {
    test::ScopedWorkingDir directory;
    std::ofstream("a.wav") << "audio";
    std::ofstream("b.wav") << "audio";
    ASSERT_EQ(::symlink("a.wav", "soft.wav"), 0);
    ASSERT_EQ(::link("a.wav", "hard.wav"), 0);
    ASSERT_EQ(::mkdir("sub", 0700), 0);
    std::vector<NamedPath> const inputs = {{"input", "a.wav"}, {"input", "b.wav"}};
    ExpectRefused(inputs, {{"-o", "a.wav"}}, "-o a.wav: the same file as the input a.wav");
    // sub has to exist for this spelling to resolve; both names then lead to b.wav.
    ExpectRefused(inputs, {{"-o", "./sub/../b.wav"}}, "the same file as the input b.wav");
    ExpectRefused(inputs, {{"-o", "soft.wav"}}, "the same file as the input a.wav");
    // A hard link is a second name for the same inode, which no comparison of paths could show.
    ExpectRefused(inputs, {{"--trace", "hard.wav"}}, "--trace hard.wav: the same file as the input a.wav");
    // Two outputs that do not exist yet, one through a link.
    ASSERT_EQ(::symlink("sub/x.au", "to-x.au"), 0);
    // Neither output exists, so there is no inode to compare and the match has to come from the
    // path the link leads to.
    ExpectRefused(inputs, {{"-o", "sub/x.au"}, {"--trace", "to-x.au"}},
                  "--trace to-x.au: the same file as -o sub/x.au");
    EXPECT_NO_THROW(RefuseSameFiles(inputs, {{"-o", "out.txt"}, {"--trace", "t.au"}}));
    EXPECT_NO_THROW(RefuseSameFiles(inputs, {}));
}

// ---------------------------------------------------------------- temporary places

TEST(TemporaryPathTest, ARelativeTmpdirBecomesAbsolute) {
    test::ScopedWorkingDir directory;
    ASSERT_EQ(::mkdir("tmp", 0700), 0);
    char const* saved = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    std::string const previous = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", "tmp", 1);
    // The root is read here and checked only after TMPDIR is restored, so later tests see the old
    // environment.
    std::string const root = TemporaryRoot();
    if (saved != nullptr)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(root, directory.Path() + "/tmp");
    PrivateDirectory privateDirectory("tmp", "tessera-test");
    // Only the prefix is compared, as the constructor adds a suffix of its own after the dash.
    EXPECT_EQ(privateDirectory.Path().rfind(directory.Path() + "/tmp/tessera-test-", 0), 0u)
        << privateDirectory.Path();
}

TEST(FollowLinksTest, GivesTheAbsolutePathOfWhatALinkNames) {
    test::ScopedWorkingDir directory;
    EXPECT_EQ(FollowLinks("plain.txt"), directory.Path() + "/plain.txt");
    // The target need not exist: an absolute one is returned as it stands, while a plain name gets
    // the working directory in front.
    ASSERT_EQ(::symlink("/nowhere/at/all", "abs.txt"), 0);
    EXPECT_EQ(FollowLinks("abs.txt"), "/nowhere/at/all");
}

}  // namespace
}  // namespace tessera::tool
