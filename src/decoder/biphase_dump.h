// The decoder's trace file "biphase_dump.au": an 8-channel 32-bit float Sun
// audio file in little-endian byte order, one record per consumed sample.
//
// The file has a fixed name in the working directory, which anyone who can
// write there may have replaced, so it is opened without following links and
// without blocking, and used only when it is a regular file.
//
// Decoders on other threads (or in other processes) may construct and decode at
// any time, and the file stays a header at offset 0 followed by whole records:
// a decoder's constructor truncates it and writes its header holding an
// exclusive advisory lock (flock), and every append takes the same lock, checks
// that the file is a header and whole records, and writes whole records with
// one write(2) per bounded buffer (taking back any part of a record a failed
// write left). Records appended before a newer decoder's truncation are gone,
// as that truncation intends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera::decoder_detail {

/// Name of the trace file, in the working directory.
inline constexpr char kBiphaseDumpFileName[] = "biphase_dump.au";
/// Bytes of the header.
inline constexpr std::size_t kBiphaseDumpHeaderSize = 24;
/// Floats per record: sample, transition flag, sign against the middle, then the five levels.
/// The sample is the value the level tracker took: a sample that is not finite is recorded
/// as 0, one beyond the tracker's largest magnitude (about 1.7e38) as that magnitude, so
/// that every record shows what the levels and the transition flag were computed from.
inline constexpr std::size_t kBiphaseDumpChannels = 8;
/// Bytes per record.
inline constexpr std::size_t kBiphaseDumpRecordSize = kBiphaseDumpChannels * sizeof(float);

/// The 24 header bytes for a sample period in ticks.
void FillBiphaseDumpHeader(std::int64_t inSamplePeriod,
                           unsigned char (&outHeader)[kBiphaseDumpHeaderSize]) noexcept;

/// Creates or truncates the trace file and writes its header; does nothing when it cannot be opened safely.
void CreateBiphaseDump(std::int64_t inSamplePeriod) noexcept;

/// Records per write of the trace: 2048 records of 32 bytes, 64 KiB.
inline constexpr std::size_t kBiphaseDumpRecordsPerWrite = 2048;

/// The trace file opened for one pass, closed when the pass ends.
class BiphaseDumpWriter {
public:
    /// Opens the trace file for appending (not tried when its name holds a directory, where it
    /// would fail); IsOpen() tells whether it succeeded.
    BiphaseDumpWriter() noexcept;
    /// Closes the file.
    ~BiphaseDumpWriter();
    BiphaseDumpWriter(BiphaseDumpWriter const&) = delete;
    BiphaseDumpWriter& operator=(BiphaseDumpWriter const&) = delete;

    /// Whether records go anywhere.
    bool IsOpen() const noexcept { return descriptor >= 0; }

    /// Appends inCount whole records with one write(2) under the file's lock, so that no other
    /// writer's records or truncation can land inside them. The floats are put in little-endian
    /// order in place.
    void Write(float* ioRecords, std::size_t inCount) noexcept;

private:
    int descriptor;
};

}  // namespace tessera::decoder_detail
