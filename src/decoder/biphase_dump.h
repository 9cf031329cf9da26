// The decoder's trace file "biphase_dump.au": an 8-channel 32-bit float Sun
// audio file in little-endian byte order, one record per consumed sample.
//
// The file has a fixed name in the working directory, which anyone who can
// write there may have replaced, so it is opened without following links and
// without blocking, and used only when it is a regular file. Records are
// gathered in a bounded buffer and appended with one write(2) per buffer, so
// that decoders on different threads never split each other's records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera::decoder_detail {

/// Name of the trace file, in the working directory.
inline constexpr char kBiphaseDumpFileName[] = "biphase_dump.au";
/// Bytes of the header.
inline constexpr std::size_t kBiphaseDumpHeaderSize = 24;
/// Floats per record: sample, transition flag, sign against the middle, then the five levels.
inline constexpr std::size_t kBiphaseDumpChannels = 8;
/// Bytes per record.
inline constexpr std::size_t kBiphaseDumpRecordSize = kBiphaseDumpChannels * sizeof(float);

/// The 24 header bytes for a sample period in ticks.
void FillBiphaseDumpHeader(std::int64_t inSamplePeriod, unsigned char (&outHeader)[kBiphaseDumpHeaderSize]) noexcept;

/// Creates or truncates the trace file and writes its header; does nothing when it cannot be opened safely.
void CreateBiphaseDump(std::int64_t inSamplePeriod) noexcept;

/// Records of one pass, appended to the trace file a buffer at a time.
class BiphaseDumpWriter {
public:
    /// Records per buffer: 1024 records of 32 bytes, 32 KiB per write(2).
    static constexpr std::size_t kCapacity = 1024;

    /// Opens the trace file for appending; IsOpen() tells whether it succeeded.
    BiphaseDumpWriter() noexcept;
    /// Writes what is buffered and closes the file.
    ~BiphaseDumpWriter();
    BiphaseDumpWriter(BiphaseDumpWriter const&) = delete;
    BiphaseDumpWriter& operator=(BiphaseDumpWriter const&) = delete;

    /// Whether records go anywhere.
    bool IsOpen() const noexcept { return descriptor >= 0; }

    /// Appends one record; writes the buffer when it is full.
    void Append(float inSample, bool inTransition, float inSign, float inPeak, float inUpper, float inMid,
                float inLower, float inTrough) noexcept {
        float* record = buffer + used * kBiphaseDumpChannels;
        record[0] = inSample;
        record[1] = inTransition ? 1.0f : 0.0f;
        record[2] = inSign;
        record[3] = inPeak;
        record[4] = inUpper;
        record[5] = inMid;
        record[6] = inLower;
        record[7] = inTrough;
        if (++used == kCapacity) Flush();
    }

    /// Writes the buffered records with one write(2) (every record whole).
    void Flush() noexcept;

private:
    int descriptor;
    std::size_t used = 0;
    float buffer[kCapacity * kBiphaseDumpChannels];
};

}  // namespace tessera::decoder_detail
