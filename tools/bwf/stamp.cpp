/*
 * Puts a start time into a WAV file's bext and iXML chunks by writing a complete copy and swapping
 * it in. StampFile first reads the layout and the times already there, and refuses a conflict or
 * stops early when nothing is to be done. It then builds the new chunks in memory, writes them
 * with the copied ones to a temporary file, and reads that file back. Commit comes last, so every
 * check that throws does so before the original is replaced.
 */
#include "bwf/stamp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "bwf/bext.h"
#include "bwf/ixml.h"
#include "bwf/wave_file.h"
#include "tool_common.h"

namespace tessera::tool::bwf {

namespace {

std::string TextOf(std::vector<std::uint8_t> const& inBytes) {
    return std::string(inBytes.begin(), inBytes.end());
}

std::vector<std::uint8_t> BytesOf(std::string const& inText) {
    return std::vector<std::uint8_t>(inText.begin(), inText.end());
}

}  // namespace

// Whole samples come from integer division; only the remainder and the offset go through floating
// point. At 30000/1001 fps and 48000 Hz a frame is 1601.6 samples: frame 1 with offset 0.5 gives
// whole 1601 and rest 0.6, the offset adds 800.8, and 801.4 rounds to 801, so the result is 2402.
std::uint64_t SamplesSinceMidnight(TimecodePlace const& inPlace, std::uint32_t inSampleRate) {
    boost::rational<std::int64_t> const fps = GetFramesPerSecond(inPlace.rate);
    // frameIndex * rate * den / num, split so that nothing overflows and the rounding happens once.
    std::int64_t const scaled = static_cast<std::int64_t>(inSampleRate) * fps.denominator();
    std::int64_t const product = inPlace.frameIndex * scaled;  // below 2^63 for any day of frames
    std::int64_t const whole = product / fps.numerator();
    double const rest = static_cast<double>(product % fps.numerator()) / static_cast<double>(fps.numerator());
    double const intoFrame =
        inPlace.offsetFrames * static_cast<double>(scaled) / static_cast<double>(fps.numerator());
    return static_cast<std::uint64_t>(whole + static_cast<std::int64_t>(std::llround(rest + intoFrame)));
}

StampOutcome StampFile(std::string const& inPath, StampRequest const& inRequest) {
    WaveLayout const layout = ReadWaveLayout(inPath);
    StampOutcome outcome;
    outcome.form = layout.FormName();
    outcome.sampleRate = layout.sampleRate;
    Chunk const* bextChunk = layout.Find(MakeChunkId("bext"));
    Chunk const* ixmlChunk = layout.Find(MakeChunkId("iXML"));
    std::vector<std::uint8_t> bext;
    std::string ixml;
    if (bextChunk != nullptr) {
        bext = ReadChunkData(layout, *bextChunk);
        outcome.previousTimeReference = ReadTimeReference(bext);
    }
    if (ixmlChunk != nullptr) {
        ixml = TextOf(ReadChunkData(layout, *ixmlChunk));
        outcome.previousIxml = ReadIxmlTimestamp(ixml);
    }
    outcome.addsBext = bextChunk == nullptr;
    outcome.addsIxml = inRequest.ixml && ixmlChunk == nullptr;

    // 0 is what recorders write when they have no timecode: it counts as none.
    auto const differs = [&](std::optional<std::uint64_t> const& inPrevious) {
        // An empty optional never differs, so a file without the field can be stamped without
        // force.
        return inPrevious && *inPrevious != 0 && *inPrevious != inRequest.timeReference;
    };
    if (!inRequest.force && differs(outcome.previousTimeReference)) {
        throw ToolError(FileError{
            inPath, std::string("it already carries another bext TimeReference (") +
                        std::to_string(*outcome.previousTimeReference) + " samples, this would write " +
                        std::to_string(inRequest.timeReference) + "); --force replaces it"});
    }
    if (!inRequest.force && inRequest.ixml && differs(outcome.previousIxml)) {
        throw ToolError(
            FileError{inPath, std::string("its iXML already carries another timestamp (") +
                                  std::to_string(*outcome.previousIxml) + " samples, this would write " +
                                  std::to_string(inRequest.timeReference) + "); --force replaces it"});
    }
    // An empty optional equals no value, so a missing chunk, or one too short to hold the time,
    // counts as not done. If either chunk is not done, both are built again.
    bool const bextDone = outcome.previousTimeReference == inRequest.timeReference;
    bool const ixmlDone = !inRequest.ixml || outcome.previousIxml == inRequest.timeReference;
    if (bextDone && ixmlDone) {
        outcome.action = StampAction::kUnchanged;
        return outcome;
    }

    std::vector<ReplacementChunk> chunks;
    // bext goes into the list before iXML because missing chunks are inserted in list order: iXML
    // can then find a freshly added bext and land behind it.
    chunks.push_back({MakeChunkId("bext"),
                      StampBext(bextChunk ? &bext : nullptr, inRequest.timeReference),
                      {MakeChunkId("fmt ")}});
    if (inRequest.ixml) {
        IxmlStamp stamp;
        stamp.rate = inRequest.rate;
        stamp.samplesSinceMidnight = inRequest.timeReference;
        stamp.sampleRate = layout.sampleRate;
        try {
            chunks.push_back({MakeChunkId("iXML"),
                              BytesOf(StampIxml(ixmlChunk ? &ixml : nullptr, stamp)),
                              {MakeChunkId("fmt "), MakeChunkId("bext")}});
        } catch (std::runtime_error const& error) {
            // StampIxml knows nothing of the file, so its reason is wrapped here with the path and
            // the option that avoids the problem.
            throw ToolError(FileError{inPath, std::string(error.what()) + " (--no-ixml leaves it alone)"});
        }
    }
    // The dry run ends only after the chunks are built, so a conflict or an unreadable iXML
    // document is reported by it just as by a real run.
    if (inRequest.dryRun) {
        outcome.action = StampAction::kWouldWrite;
        return outcome;
    }

    struct stat original {};
    if (::stat(inPath.c_str(), &original) != 0)
        throw ToolError(FileError{inPath, std::string("cannot open: ") + ErrnoText(errno)});
    AtomicOutputFile out(AbsolutePath(inPath));
    if (out.IsDirect()) throw ToolError(FileError{inPath, "not a regular file"});
    int const fd = ::fileno(out.Stream());
    // The stamped file keeps the original's permissions (and owner, where allowed).
    ::fchmod(fd, original.st_mode & 07777);
    if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
        // Not permitted for another user's file: the copy then belongs to us, as any rewrite would.
    }
    // The messages get inPath as the output's name, so a failed write names the file the user
    // gave, not the temporary one. The stream is flushed in there, which the fsync below depends
    // on: it sees only what has left the stdio buffer.
    WriteWithChunks(layout, chunks, out.Stream(), inPath);
    if (::fsync(fd) != 0)
        throw ToolError(FileError{inPath, std::string("cannot write the stamped copy: ") + ErrnoText(errno)});

    // Read the copy back before it replaces the original: the same audio bytes, the new time reference.
    WaveLayout const copy = ReadWaveLayout(out.TemporaryPath());
    if (!SameAudioData(layout, copy))
        throw ToolError(
            FileError{inPath, "the stamped copy's audio data differs from the original's; nothing changed"});
    Chunk const* newBext = copy.Find(MakeChunkId("bext"));
    // An empty result also compares unequal, so a bext chunk too short to hold the time fails here
    // too.
    if (newBext == nullptr || ReadTimeReference(ReadChunkData(copy, *newBext)) != inRequest.timeReference)
        throw ToolError(
            FileError{inPath, "the stamped copy does not read back its TimeReference; nothing changed"});
    out.Commit();
    outcome.action = StampAction::kWritten;
    return outcome;
}

}  // namespace tessera::tool::bwf
