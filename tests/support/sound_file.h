// Sound files for the tests, written and read with libsndfile: the audio a
// test feeds the tool, and what libsndfile makes of a file the tool wrote.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessera::test {

/// Writes interleaved samples, inChannels to a sample frame, to a file of a libsndfile format; a file that
/// cannot be made fails the test.
void WriteSoundFile(std::string const& inPath, std::vector<float> const& inInterleaved, int inRate,
                    int inChannels = 1, int inFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT);

/// Writes one vector per channel, interleaved (a shorter channel is padded with silence), to a file of a
/// libsndfile format.
void WriteChannels(std::string const& inPath, std::vector<std::vector<float>> const& inChannels, int inRate,
                   int inFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT);

/// The Broadcast Wave TimeReference as libsndfile reads it: -1 for a file without broadcast info, -2 for
/// one libsndfile cannot open. With outInfo, the whole broadcast info too.
std::int64_t SndfileTimeReference(std::string const& inPath, SF_BROADCAST_INFO* outInfo = nullptr);

}  // namespace tessera::test
