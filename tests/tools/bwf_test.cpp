// Broadcast Wave metadata: stamping WAV, RF64 and hand-laid files with a time
// reference, read back by libsndfile, ffprobe and mediainfo, the audio bytes
// compared, and every refusal.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bwf/bext.h"
#include "bwf/ixml.h"
#include "bwf/stamp.h"
#include "bwf/wave_file.h"
#include "support/run_tool.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "tool_common.h"

namespace tessera::tool::bwf {
namespace {

using test::ListDirectory;
using test::ReadBytes;
using test::SndfileTimeReference;
using test::WriteBytes;

// The data chunk's bytes, found by a scan of its own (not the code under test).
std::vector<std::uint8_t> DataChunkBytes(std::string const& inPath) {
    // Walks the chunk list as a RIFF reader does: an id, a little-endian 32-bit size, the payload,
    // and a pad byte after an odd size. It shares no code with ReadWaveLayout, so an error in that
    // reader cannot hide itself when the audio is compared before and after.
    std::vector<std::uint8_t> const file = ReadBytes(inPath);
    std::size_t at = 12;
    bool const wide = file.size() >= 4 &&
                      (std::memcmp(file.data(), "RF64", 4) == 0 || std::memcmp(file.data(), "BW64", 4) == 0);
    std::uint64_t wideDataSize = 0;
    while (at + 8 <= file.size()) {
        // The top byte is widened before the shift, since shifted as an int it could reach the
        // sign bit.
        std::uint64_t size =
            file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | std::uint64_t{file[at + 7]} << 24;
        // The payload of ds64 begins with the 64-bit form size, so the data size lies 8 bytes
        // further in, at offset at + 16. The scan relies on ds64 coming before data.
        if (std::memcmp(&file[at], "ds64", 4) == 0)
            for (int i = 7; i >= 0; --i) wideDataSize = wideDataSize << 8 | file[at + 16 + i];
        if (std::memcmp(&file[at], "data", 4) == 0) {
            // In the wide forms all ones in the 32-bit field means that the size is in ds64. A
            // plain RIFF file keeps its 32-bit value.
            if (wide && size == 0xFFFFFFFFu) size = wideDataSize;
            return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                             file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// A file of 16-bit noise-like audio written by libsndfile, with broadcast info when inBroadcast.
void WriteAudio(std::string const& inPath, int inFormat, int inChannels, int inFrames,
                SF_BROADCAST_INFO const* inBroadcast = nullptr) {
    // The ASSERT macros return from this helper alone, so after a fatal failure here the calling
    // test still goes on.
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = inChannels;
    info.format = inFormat;
    SNDFILE* file = sf_open(inPath.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Set before the first samples are written, as the chunk goes into the header ahead of the
    // audio.
    if (inBroadcast != nullptr) {
        ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, const_cast<SF_BROADCAST_INFO*>(inBroadcast),
                             sizeof *inBroadcast),
                  SF_TRUE);
    }
    std::vector<short> samples(static_cast<std::size_t>(inFrames * inChannels));
    std::uint32_t state = 12345;
    // A fixed seed gives the same samples in each run. The unsigned arithmetic wraps modulo 2^32,
    // and the upper 16 bits are taken because the low bits of such a generator repeat after short
    // periods.
    for (short& s : samples) s = static_cast<short>((state = state * 1664525u + 1013904223u) >> 16);
    ASSERT_EQ(sf_writef_short(file, samples.data(), inFrames), inFrames);
    // Closing completes the header, so the file must not be read before this.
    sf_close(file);
}

// What a program prints on standard output, without the line break at its end.
std::string Output(std::string const& inProgram, std::vector<std::string> const& inArguments) {
    std::string out = test::RunProgram(inProgram, inArguments).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// force, dryRun and ixml keep the defaults of StampRequest; a test that needs another value sets
// it on the result.
StampRequest Request(std::uint64_t inTimeReference, LtcRate inRate = LtcRate::k25) {
    StampRequest request;
    request.timeReference = inTimeReference;
    request.rate = inRate;
    return request;
}

// Every test writes its files in a fresh working directory of its own.
class Stamp : public testing::Test {
    // gtest builds a new fixture object for each test, so the relative file names below resolve in
    // a directory that only that test uses.
    test::ScopedWorkingDir directory;
};

struct FormCase {
    // Part of the file name and of the test name, so it must be unique here and made of letters,
    // digits and underscores.
    char const* name;
    int format;
};

class StampForms : public testing::TestWithParam<FormCase> {
    test::ScopedWorkingDir directory;
};

TEST_P(StampForms, WritesTheTimeReferenceAndKeepsTheAudio) {
    std::string const path = std::string("take.") + GetParam().name + ".wav";
    WriteAudio(path, GetParam().format, 2, 48001);
    std::vector<std::uint8_t> const audio = DataChunkBytes(path);
    // Two channels of 16 bits make 4 bytes per frame. The check also keeps the comparison below
    // from passing on two empty vectors, which is what a file without a data chunk would give.
    ASSERT_EQ(audio.size(), 48001u * 4);
    // Here -1 means that the file has no time reference yet.
    EXPECT_EQ(SndfileTimeReference(path), -1);
    // 10:00:00:00 at 25 fps, 48 kHz, plus a little: more than 32 bits.
    std::uint64_t const reference = 36000ull * 48000 * 3 + 17;
    StampOutcome const outcome = StampFile(path, Request(reference));
    EXPECT_EQ(outcome.action, StampAction::kWritten);
    EXPECT_TRUE(outcome.addsBext);
    EXPECT_TRUE(outcome.addsIxml);
    EXPECT_EQ(outcome.sampleRate, 48000u);
    // The reference is 5184000017. As bext stores it in two 32-bit words, high 1 and low
    // 889032721, a writer that dropped the high word would fail here.
    EXPECT_EQ(SndfileTimeReference(path), static_cast<std::int64_t>(reference));
    EXPECT_EQ(DataChunkBytes(path), audio);
    WaveLayout const layout = ReadWaveLayout(path);
    ASSERT_NE(layout.Find(MakeChunkId("iXML")), nullptr);
    std::vector<std::uint8_t> const ixml = ReadChunkData(layout, *layout.Find(MakeChunkId("iXML")));
    EXPECT_EQ(ReadIxmlTimestamp(std::string(ixml.begin(), ixml.end())), reference);
    // The new chunks lie before the audio, after fmt.
    std::vector<std::string> order;
    for (Chunk const& chunk : layout.chunks) order.emplace_back(chunk.id.begin(), chunk.id.end());
    auto const at = [&](char const* id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(at("fmt "), at("bext"));
    EXPECT_LT(at("bext"), at("iXML"));
    EXPECT_LT(at("iXML"), at("data"));
    // libsndfile still reads every sample.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.frames, 48001);
    sf_close(file);
    // Nothing left beside it.
    EXPECT_EQ(ListDirectory("."), path + "\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, StampForms,
                         testing::Values(FormCase{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                         FormCase{"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
                                         FormCase{"wavex", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16}),
                         [](testing::TestParamInfo<FormCase> const& info) {
                             // The name becomes the suffix of the test name, as in
                             // Forms/StampForms.WritesTheTimeReferenceAndKeepsTheAudio/rf64.
                             return std::string(info.param.name);
                         });

// BW64 is RF64 under another name: a file libsndfile wrote as RF64, renamed in its header.
TEST_F(Stamp, Bw64KeepsItsFormAndItsSizesInDs64) {
    WriteAudio("take.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, 9999);
    std::vector<std::uint8_t> bytes = ReadBytes("take.rf64");
    // Confirms that the library kept the RF64 form for so small a file; had it fallen back to
    // RIFF, the renamed header would not make a valid BW64 file.
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RF64");
    std::memcpy(bytes.data(), "BW64", 4);
    WriteBytes("take.bw64", bytes);
    std::vector<std::uint8_t> const audio = DataChunkBytes("take.bw64");
    ASSERT_EQ(audio.size(), 9999u * 6);
    StampOutcome const outcome = StampFile("take.bw64", Request(123456789012ull));
    EXPECT_EQ(outcome.form, "BW64");
    std::vector<std::uint8_t> const after = ReadBytes("take.bw64");
    EXPECT_EQ(std::string(after.begin(), after.begin() + 4), "BW64");
    EXPECT_EQ(DataChunkBytes("take.bw64"), audio);
    // ds64 holds the new form size: the whole file less the 8 bytes of the form header.
    WaveLayout const layout = ReadWaveLayout("take.bw64");
    std::vector<std::uint8_t> const ds64 = ReadChunkData(layout, *layout.Find(MakeChunkId("ds64")));
    std::uint64_t formSize = 0;
    // The first 8 bytes of ds64 are the form size, least significant first, so the loop runs from
    // the last byte down.
    for (int i = 7; i >= 0; --i) formSize = formSize << 8 | ds64[static_cast<std::size_t>(i)];
    EXPECT_EQ(formSize, after.size() - 8);
    EXPECT_EQ(ReadTimeReference(ReadChunkData(layout, *layout.Find(MakeChunkId("bext")))), 123456789012ull);
}

TEST_F(Stamp, ReadBackByFfprobeAndMediainfo) {
    WriteAudio("probe.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 4800);
    // 01:00:00;00 at 29.97 drop-frame: frame 107892 at 1601.6 samples, and 0.25 of a frame into it.
    std::uint64_t const reference = 172799827 + 400;
    StampFile("probe.wav", Request(reference, LtcRate::k2997Drop));
    // Set by whichever program is installed, so one of the two is enough for the test to count.
    bool checked = false;
    if (test::HasProgram("ffprobe")) {
        EXPECT_EQ(Output("ffprobe", {"-v", "error", "-show_entries", "format_tags=time_reference", "-of",
                                     "default=nw=1:nk=1", "probe.wav"}),
                  std::to_string(reference));
        checked = true;
    }
    if (test::HasProgram("mediainfo")) {
        // mediainfo gives the reference as a delay in milliseconds.
        std::string const delay = Output("mediainfo", {"--Inform=Audio;%Delay%", "probe.wav"});
        // std::stod throws on an empty string, so this check has to end the test first.
        ASSERT_FALSE(delay.empty());
        // 48 samples make a millisecond: 172800227 samples are 3600004.729 ms. Rounding takes up
        // the decimals cut from the printed delay.
        EXPECT_EQ(std::llround(std::stod(delay) * 48.0), static_cast<long long>(reference)) << delay;
        checked = true;
    }
    // A skip, not a pass, so the report shows that nothing was read back.
    if (!checked) GTEST_SKIP() << "neither ffprobe nor mediainfo is installed";
}

TEST_F(Stamp, ADifferentTimeReferenceIsReplacedOnlyWithForce) {
    SF_BROADCAST_INFO broadcast{};
    std::strcpy(broadcast.description, "scene 12 take 3");
    std::strcpy(broadcast.originator, "recorder");
    broadcast.time_reference_low = 1000;
    broadcast.version = 1;
    WriteAudio("old.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000, &broadcast);
    std::vector<std::uint8_t> const before = ReadBytes("old.wav");
    try {
        StampFile("old.wav", Request(5000));
        ADD_FAILURE() << "a different TimeReference was replaced without --force";
    } catch (ToolError const& error) {
        // The message has to name the file, the option that permits the change and the reference
        // that would be lost.
        EXPECT_NE(std::string(error.what()).find("old.wav"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("--force"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("1000"), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadBytes("old.wav"), before);
    StampRequest force = Request(5000);
    force.force = true;
    StampOutcome const outcome = StampFile("old.wav", force);
    EXPECT_EQ(outcome.previousTimeReference, 1000u);
    // False because the existing chunk is edited; the description and originator checked below
    // live in that chunk.
    EXPECT_FALSE(outcome.addsBext);
    SF_BROADCAST_INFO after{};
    EXPECT_EQ(SndfileTimeReference("old.wav", &after), 5000);
    // Everything else in bext stays.
    EXPECT_STREQ(after.description, "scene 12 take 3");
    EXPECT_STREQ(after.originator, "recorder");
}

TEST_F(Stamp, ZeroCountsAsNoTimeReference) {
    SF_BROADCAST_INFO broadcast{};
    broadcast.version = 1;
    WriteAudio("zero.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000, &broadcast);
    // Request does not set force, so this write goes through only because a stored 0 needs no
    // protection.
    EXPECT_EQ(StampFile("zero.wav", Request(777)).action, StampAction::kWritten);
    EXPECT_EQ(SndfileTimeReference("zero.wav"), 777);
}

TEST_F(Stamp, TheSameStampTwiceWritesNothing) {
    WriteAudio("same.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000);
    StampFile("same.wav", Request(123456));
    struct stat first {};
    ASSERT_EQ(::stat("same.wav", &first), 0);
    EXPECT_EQ(StampFile("same.wav", Request(123456)).action, StampAction::kUnchanged);
    struct stat second {};
    ASSERT_EQ(::stat("same.wav", &second), 0);
    // An unchanged inode shows that no new file was put in the place of the old one.
    EXPECT_EQ(first.st_ino, second.st_ino);
}

TEST_F(Stamp, DryRunWritesNothing) {
    WriteAudio("dry.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000);
    std::vector<std::uint8_t> const before = ReadBytes("dry.wav");
    StampRequest request = Request(99);
    request.dryRun = true;
    StampOutcome const outcome = StampFile("dry.wav", request);
    EXPECT_EQ(outcome.action, StampAction::kWouldWrite);
    EXPECT_TRUE(outcome.addsBext);
    EXPECT_EQ(ReadBytes("dry.wav"), before);
    EXPECT_EQ(ListDirectory("."), "dry.wav\n");
}

TEST_F(Stamp, KeepsThePermissionsAndFollowsASymbolicLink) {
    WriteAudio("real.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000);
    // An unusual mode, so that a new file with default permissions would be told apart.
    ASSERT_EQ(::chmod("real.wav", 0640), 0);
    ASSERT_EQ(::symlink("real.wav", "link.wav"), 0);
    StampFile("link.wav", Request(42));
    struct stat link {};
    // lstat looks at the link itself, stat at its target. A new file renamed over the path as
    // given would have turned the link into a regular file.
    ASSERT_EQ(::lstat("link.wav", &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    struct stat real {};
    ASSERT_EQ(::stat("real.wav", &real), 0);
    // The mask drops the file type bits and keeps the permission bits along with setuid, setgid
    // and sticky.
    EXPECT_EQ(real.st_mode & 07777, 0640u);
    EXPECT_EQ(SndfileTimeReference("real.wav"), 42);
}

// A file laid out by hand: 8-bit audio of odd length (a pad byte), a LIST chunk of odd size after the
// data, an iXML document of the recorder's own, and a few stray bytes at the end.
std::vector<std::uint8_t> HandLaidWave(std::string const& inIxml) {
    std::vector<std::uint8_t> bytes;
    auto const put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto const put16 = [&](std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto const id = [&](char const* text) { bytes.insert(bytes.end(), text, text + 4); };
    id("RIFF");
    put32(0);  // set below
    id("WAVE");
    id("fmt ");
    // The 16 bytes of fmt, in order: PCM, one channel, 8000 samples and 8000 bytes per second, 1
    // byte per frame, 8 bits. With the headers around them they put the data payload at offset 44,
    // which other tests rely on.
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(8000);
    put16(1);
    put16(8);
    id("data");
    put32(1001);
    for (int i = 0; i < 1001; ++i) bytes.push_back(static_cast<std::uint8_t>(128 + (i * 37) % 64));
    bytes.push_back(0xAA);  // the pad byte, not zero: it must be kept as it is
    id("LIST");
    // 4 bytes of INFO plus the 13 of the entry below: its id, the 32-bit length 5 and the text
    // hello.
    put32(17);
    id("INFO");
    // The length is given because the string contains null characters and would otherwise end at
    // the first.
    for (char c : std::string("ICMT\x05\0\0\0hello", 13)) bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
    id("iXML");
    put32(static_cast<std::uint32_t>(inIxml.size()));
    bytes.insert(bytes.end(), inIxml.begin(), inIxml.end());
    if (inIxml.size() & 1) bytes.push_back(0);
    // Taken before the stray bytes are added, so they lie outside the form. The 8 bytes left out
    // are the id and the size itself.
    std::uint32_t const riff = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    for (char c : std::string("xyz")) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

TEST_F(Stamp, KeepsOddChunksPadsOrderAndTheRecordersIxml) {
    std::string const ixml =
        "<?xml version=\"1.0\"?>\n<BWFXML>\n  <PROJECT>Night shoot</PROJECT>\n  <SPEED>\n"
        "    <MASTER_SPEED>25/1</MASTER_SPEED>\n  </SPEED>\n  <!-- recorder notes -->\n</BWFXML>\n";
    WriteBytes("hand.wav", HandLaidWave(ixml));
    std::vector<std::uint8_t> const before = ReadBytes("hand.wav");
    StampFile("hand.wav", Request(8000 * 3600));
    std::vector<std::uint8_t> const after = ReadBytes("hand.wav");
    WaveLayout const layout = ReadWaveLayout("hand.wav");
    std::vector<std::string> order;
    for (Chunk const& chunk : layout.chunks) order.emplace_back(chunk.id.begin(), chunk.id.end());
    // The existing iXML chunk is changed where it stands, after the audio, while the new bext goes
    // in before data.
    EXPECT_EQ(order, (std::vector<std::string>{"fmt ", "bext", "data", "LIST", "iXML"}));
    // Data with its own pad byte, and the LIST chunk, byte for byte.
    Chunk const& data = layout.Data();
    ASSERT_EQ(data.size, 1001u);
    // From offset 44 these 1028 bytes cover the 1001 of audio, its pad of 0xAA, the LIST header of
    // 8, its 17 bytes and their pad. They may move in the file but not change.
    EXPECT_TRUE(std::equal(before.begin() + 44, before.begin() + 44 + 1001 + 1 + 8 + 17 + 1,
                           after.begin() + static_cast<std::ptrdiff_t>(data.DataOffset())));
    // The stray bytes stay at the end, outside the form, whose size is right.
    EXPECT_EQ(std::string(after.end() - 3, after.end()), "xyz");
    std::uint32_t const riff =
        after[4] | after[5] << 8 | after[6] << 16 | static_cast<std::uint32_t>(after[7]) << 24;
    EXPECT_EQ(riff, after.size() - 3 - 8);
    // The recorder's iXML keeps its own fields, comments and layout, and gains the timestamp.
    std::vector<std::uint8_t> const newIxml = ReadChunkData(layout, *layout.Find(MakeChunkId("iXML")));
    std::string const text(newIxml.begin(), newIxml.end());
    EXPECT_NE(text.find("<PROJECT>Night shoot</PROJECT>"), std::string::npos) << text;
    EXPECT_NE(text.find("<!-- recorder notes -->"), std::string::npos) << text;
    EXPECT_NE(text.find("<MASTER_SPEED>25/1</MASTER_SPEED>"), std::string::npos) << text;
    // The rate and the flag come from the request, whose default is k25, and the sample rate below
    // from the fmt chunk.
    EXPECT_NE(text.find("<TIMECODE_RATE>25/1</TIMECODE_RATE>"), std::string::npos) << text;
    EXPECT_NE(text.find("<TIMECODE_FLAG>NDF</TIMECODE_FLAG>"), std::string::npos) << text;
    EXPECT_NE(text.find("<TIMESTAMP_SAMPLE_RATE>8000</TIMESTAMP_SAMPLE_RATE>"), std::string::npos) << text;
    EXPECT_EQ(ReadIxmlTimestamp(text), 8000u * 3600);
    EXPECT_EQ(SndfileTimeReference("hand.wav"), 8000 * 3600);
}

TEST_F(Stamp, NoIxmlLeavesTheFileWithoutOne) {
    WriteAudio("plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000);
    StampRequest request = Request(1);
    request.ixml = false;
    StampFile("plain.wav", request);
    WaveLayout const layout = ReadWaveLayout("plain.wav");
    EXPECT_EQ(layout.Find(MakeChunkId("iXML")), nullptr);
    EXPECT_NE(layout.Find(MakeChunkId("bext")), nullptr);
}

TEST_F(Stamp, AnIxmlDocumentThatIsNotXmlIsRefused) {
    // Two elements are opened and not closed, so the document cannot be parsed and the timestamp
    // cannot be added to it.
    WriteBytes("badxml.wav", HandLaidWave("<BWFXML><SPEED>"));
    std::vector<std::uint8_t> const before = ReadBytes("badxml.wav");
    EXPECT_THROW(StampFile("badxml.wav", Request(1)), ToolError);
    EXPECT_EQ(ReadBytes("badxml.wav"), before);
    StampRequest request = Request(1);
    request.ixml = false;
    // With ixml off the document need not be edited, so the same file is accepted.
    EXPECT_EQ(StampFile("badxml.wav", request).action, StampAction::kWritten);
}

struct RefusalCase {
    char const* name;
    std::function<void(std::string const&)> make;
    // Text that the message must contain. Rows may share it, as the truncated ones do.
    char const* reason;
};

class StampRefusals : public testing::TestWithParam<RefusalCase> {
    test::ScopedWorkingDir directory;
};

TEST_P(StampRefusals, SayWhyAndLeaveTheFileAlone) {
    // The neutral extension gives no hint of the format, so it has to be recognised from the
    // content.
    std::string const path = std::string(GetParam().name) + ".in";
    GetParam().make(path);
    std::vector<std::uint8_t> const before = ReadBytes(path);
    try {
        StampFile(path, Request(1));
        ADD_FAILURE() << "stamped";
    } catch (ToolError const& error) {
        std::string const message = error.what();
        // rfind with position 0 matches only at the start, so this tests for a prefix.
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ListDirectory("."), path + "\n");
}

std::vector<std::uint8_t> SmallWave() {
    return HandLaidWave("<BWFXML/>");
}

// A small RF64 file: ds64 (its chunk header claiming inDs64Size bytes, its data size inDataSize), fmt, and a
// data chunk of 16 bytes whose size is in ds64.
std::vector<std::uint8_t> SmallRf64(std::uint32_t inDs64Size, std::uint64_t inDataSize) {
    // The payload of ds64 is 28 bytes whatever inDs64Size says; another value makes the header
    // claim more or less than is there. The whole file is 96 bytes, with the audio at offset 80.
    std::vector<std::uint8_t> bytes;
    auto const put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto const id = [&](char const* text) { bytes.insert(bytes.end(), text, text + 4); };
    id("RF64");
    put(0xFFFFFFFFu, 4);
    id("WAVE");
    id("ds64");
    put(inDs64Size, 4);
    // WAVE takes 4 bytes, ds64 8 + 28, fmt 8 + 16 and data 8 + 16: 88 in all, the file less its
    // first 8 bytes.
    put(4 + 36 + 24 + 24, 8);  // form size
    put(inDataSize, 8);
    put(16, 8);  // sample count
    put(0, 4);   // no table
    id("fmt ");
    put(16, 4);
    for (std::uint64_t v : {1, 1}) put(v, 2);
    put(8000, 4);
    put(16000, 4);
    for (std::uint64_t v : {2, 16}) put(v, 2);
    id("data");
    put(0xFFFFFFFFu, 4);
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

// Only the ds64 chunk that opens the form holds its sizes: a second chunk of that name is copied as it is,
// and the first gets the new form size (were it given to the second, the form would end before the audio).
TEST_F(Stamp, ASecondDs64ChunkIsCopiedAndTheFirstHoldsTheFormSize) {
    std::vector<std::uint8_t> bytes = SmallRf64(28, 16);
    std::vector<std::uint8_t> const second = {'d', 's', '6', '4', 28, 0, 0, 0};
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.insert(bytes.end(), 28, 0x5A);
    // The added chunk enlarges the form, so the size in the first ds64 is set again: 96 + 36 - 8 =
    // 124. Offset 20 is past the 12-byte form header and the 8-byte chunk header.
    for (int i = 0; i < 8; ++i) bytes[20 + i] = static_cast<std::uint8_t>((bytes.size() - 8) >> (8 * i));
    WriteBytes("twice.rf64", bytes);
    std::vector<std::uint8_t> const audio = DataChunkBytes("twice.rf64");
    ASSERT_EQ(StampFile("twice.rf64", Request(4321)).action, StampAction::kWritten);
    std::vector<std::uint8_t> const after = ReadBytes("twice.rf64");
    std::uint64_t formSize = 0;
    for (int i = 7; i >= 0; --i) formSize = formSize << 8 | after[20 + static_cast<std::size_t>(i)];
    EXPECT_EQ(formSize, after.size() - 8);
    WaveLayout const layout = ReadWaveLayout("twice.rf64");
    std::vector<std::string> order;
    for (Chunk const& chunk : layout.chunks) order.emplace_back(chunk.id.begin(), chunk.id.end());
    EXPECT_EQ(order, (std::vector<std::string>{"ds64", "fmt ", "bext", "iXML", "data", "ds64"}));
    // The second ds64 is inside the form, so nothing is left over after the form's end.
    EXPECT_EQ(layout.trailingOffset, after.size());
    EXPECT_EQ(DataChunkBytes("twice.rf64"), audio);
    EXPECT_EQ(std::vector<std::uint8_t>(after.end() - 28, after.end()), std::vector<std::uint8_t>(28, 0x5A));
}

// The row data_size_wraps claims 2^64 - 4 bytes of audio at offset 80. Added in 64 bits that wraps
// to 76, which is inside the 96-byte file, so a check of the end alone would accept it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, StampRefusals,

    testing::Values(
        RefusalCase{"aiff",
                    [](std::string const& p) { WriteAudio(p, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 100); },
                    "AIFF"},
        RefusalCase{"flac",
                    [](std::string const& p) { WriteAudio(p, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 100); },
                    "FLAC"},
        RefusalCase{"w64",
                    [](std::string const& p) { WriteAudio(p, SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1, 100); },
                    "Wave64"},
        RefusalCase{"text",
                    [](std::string const& p) {
                        WriteBytes(p, {'h', 'e', 'l', 'l', 'o'});
                    },
                    "not a WAV"},
        RefusalCase{"empty", [](std::string const& p) { WriteBytes(p, {}); }, "empty"},
        RefusalCase{"truncated",
                    [](std::string const& p) {
                        std::vector<std::uint8_t> bytes = SmallWave();
                        // Cuts the file 500 bytes into the 1001 that the data header claims.
                        bytes.resize(44 + 500);
                        WriteBytes(p, bytes);
                    },
                    "truncated"},
        // Sizes an untrusted file may claim: a ds64 chunk of 4 GiB is not read into memory, and a 64-bit data
        // size that wraps the end of the chunk past 2^64 is no size.
        RefusalCase{"ds64_4gib", [](std::string const& p) { WriteBytes(p, SmallRf64(0xFFFFFFF0u, 16)); },
                    "truncated"},
        RefusalCase{"data_size_wraps",
                    [](std::string const& p) { WriteBytes(p, SmallRf64(28, ~std::uint64_t{0} - 3)); },
                    "truncated"},
        RefusalCase{"streamed",
                    [](std::string const& p) {
                        std::vector<std::uint8_t> bytes = SmallWave();
                        // The form size at offset 4 and the data size at offset 40 become
                        // 0xFFFFFFFF, and a plain RIFF file has no ds64 to give the real ones.
                        for (int i = 0; i < 4; ++i) bytes[4 + i] = bytes[40 + i] = 0xFF;
                        WriteBytes(p, bytes);
                    },
                    "never written"},
        RefusalCase{"nofmt",
                    [](std::string const& p) {
                        std::vector<std::uint8_t> bytes = SmallWave();
                        // Offset 12 holds the id of the first chunk. The chunk keeps its size, so
                        // the chunks after it are still found where they were.
                        std::memcpy(&bytes[12], "junk", 4);
                        WriteBytes(p, bytes);
                    },
                    "no fmt"}),
    [](testing::TestParamInfo<RefusalCase> const& info) { return std::string(info.param.name); });

TEST_F(Stamp, AMissingFileIsNamed) {
    try {
        StampFile("nowhere.wav", Request(1));
        ADD_FAILURE();
    } catch (ToolError const& error) {
        EXPECT_EQ(std::string(error.what()).rfind("nowhere.wav: cannot open", 0), 0u) << error.what();
    }
}

// ---- The value written ------------------------------------------------------------------------------

struct MidnightCase {
    LtcRate rate;
    std::uint32_t sampleRate;
    TimecodeLabel label;
    // Fraction of a frame past the start of the label: 0.5 of a 1920-sample frame adds 960.
    double offsetFrames;
    std::uint64_t expected;
};

class SamplesSinceMidnightTable : public testing::TestWithParam<MidnightCase> {};

TEST_P(SamplesSinceMidnightTable, CountsFramesExactlyAndRoundsTheRest) {
    MidnightCase const& c = GetParam();
    TimecodePlace place;
    place.valid = true;
    place.rate = c.rate;
    place.label = c.label;
    // Derived from the label so that the two agree; in drop-frame 1:00:00:00 is index 107892, not
    // 108000.
    place.frameIndex = LabelToFrameIndex(c.label, GetLabelsPerSecond(c.rate), IsDropFrame(c.rate));
    place.offsetFrames = c.offsetFrames;
    EXPECT_EQ(SamplesSinceMidnight(place, c.sampleRate), c.expected);
}

// The sum is rounded to the nearest sample, unlike ConvertTimecodeToSamplePosition, which rounds
// up and gives 172799828 for the same drop-frame hour. At k23976 and 44100 Hz one second of labels
// is 24 frames of 1839.3375 samples, 44144.1, which gives 44144. k30Drop skips labels but runs at
// a true 30 frames per second, so its frames at 96 kHz are 3200 samples and not 3203.2.
INSTANTIATE_TEST_SUITE_P(
    Rates, SamplesSinceMidnightTable,
    testing::Values(
        MidnightCase{LtcRate::k25, 48000, {10, 0, 0, 0}, 0.0, 1728000000},
        MidnightCase{LtcRate::k25, 48000, {10, 0, 0, 0}, 0.5, 1728000960},
        // 107892 frames of 1601.6 samples: 172799827.2, the 0.2 rounds down.
        MidnightCase{LtcRate::k2997Drop, 48000, {1, 0, 0, 0}, 0.0, 172799827},
        // ... and 400.4 samples more: 172800227.6.
        MidnightCase{LtcRate::k2997Drop, 48000, {1, 0, 0, 0}, 0.25, 172800228},
        // 108000 frames of 1601.6 samples at 29.97 non-drop: 3603.6 s of real time.
        MidnightCase{LtcRate::k2997, 48000, {1, 0, 0, 0}, 0.0, 172972800},
        MidnightCase{LtcRate::k23976, 44100, {0, 0, 1, 0}, 0.0, 44144},
        // The last label of the day at 30 drop-frame: 2589407 frames of 3200 samples and 3196.8 more.
        MidnightCase{LtcRate::k30Drop, 96000, {23, 59, 59, 29}, 0.999, 8286105597ull}));

}  // namespace
}  // namespace tessera::tool::bwf
