/*
 * Writes float samples to sound files through libsndfile and reads the broadcast time reference
 * back. WriteChannels only interleaves its channels and hands them to WriteSoundFile.
 */
#include "support/sound_file.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessera::test {

void WriteSoundFile(std::string const& inPath, std::vector<float> const& inInterleaved, int inRate,
                    int inChannels, int inFormat) {
    SF_INFO info{};
    info.samplerate = inRate;
    info.channels = inChannels;
    info.format = inFormat;
    SNDFILE* file = sf_open(inPath.c_str(), SFM_WRITE, &info);
    // A failed assertion returns from this function only, so the calling test carries on unless it
    // checks for the failure.
    ASSERT_NE(file, nullptr) << inPath << ": " << sf_strerror(nullptr);
    sf_write_float(file, inInterleaved.data(), static_cast<sf_count_t>(inInterleaved.size()));
    sf_close(file);
}

void WriteChannels(std::string const& inPath, std::vector<std::vector<float>> const& inChannels, int inRate,
                   int inFormat) {
    std::size_t frames = 0;
    for (std::vector<float> const& channel : inChannels) frames = std::max(frames, channel.size());
    // Starting from zeros is what pads the shorter channels. With two channels, sample 3 of
    // channel 1 lands at index 3 * 2 + 1 = 7.
    std::vector<float> interleaved(frames * inChannels.size(), 0.0f);
    for (std::size_t c = 0; c < inChannels.size(); ++c)
        for (std::size_t i = 0; i < inChannels[c].size(); ++i)
            interleaved[i * inChannels.size() + c] = inChannels[c][i];
    WriteSoundFile(inPath, interleaved, inRate, static_cast<int>(inChannels.size()), inFormat);
}

std::int64_t SndfileTimeReference(std::string const& inPath, SF_BROADCAST_INFO* outInfo) {
    SF_INFO info{};
    SNDFILE* file = sf_open(inPath.c_str(), SFM_READ, &info);
    if (file == nullptr) return -2;
    SF_BROADCAST_INFO broadcast{};
    bool const has = sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE;
    sf_close(file);
    // A file without broadcast info still fills outInfo, with zeros; one that cannot be opened
    // leaves it untouched.
    if (outInfo != nullptr) *outInfo = broadcast;
    if (!has) return -1;
    // The high half is widened before the shift, which would not fit in 32 bits: high 1 and low 0
    // give 4294967296.
    return static_cast<std::int64_t>(broadcast.time_reference_low) |
           static_cast<std::int64_t>(broadcast.time_reference_high) << 32;
}

}  // namespace tessera::test
