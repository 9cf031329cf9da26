/*
 * Turns a file name and two optional words into a pair of libsndfile constants, without opening
 * the file. The container is settled first, because it limits the sample formats: Ogg returns
 * early with Vorbis, and FLAC is checked once the subtype is known. Names are matched in lower
 * case, and input that fits no case ends in a usage error.
 */
#include "audio_file.h"

#include <filesystem>

#include "tool_common.h"

namespace tessera::tool {

AudioFormat ChooseAudioFormat(std::string const& inPath, std::string const& inContainer,
                              std::string const& inBits) {
    std::string container = ToLower(inContainer);
    if (container.empty()) {
        std::string extension = ToLower(std::filesystem::path(inPath).extension().string());
        // extension() keeps its dot, so take.AIF gives .aif, then aif, then aiff. A name that ends
        // in a bare dot leaves an empty string and is refused below. The short forms aif and oga
        // are accepted only here, not in inContainer.
        if (!extension.empty()) extension.erase(0, 1);
        container = extension;
        if (container == "aif") container = "aiff";
        if (container == "oga") container = "ogg";
        if (container.empty())
            throw UsageError(inPath + ": cannot tell the audio format from the name; give --format");
    }
    AudioFormat format;
    if (container == "wav" || container == "wave")
        format.major = SF_FORMAT_WAV;
    else if (container == "aiff")
        format.major = SF_FORMAT_AIFF;
    else if (container == "flac")
        format.major = SF_FORMAT_FLAC;
    else if (container == "caf")
        format.major = SF_FORMAT_CAF;
    else if (container == "ogg")
        format.major = SF_FORMAT_OGG;
    else if (container == "rf64")
        format.major = SF_FORMAT_RF64;
    else if (container == "au" || container == "snd")
        format.major = SF_FORMAT_AU;
    else if (container == "w64")
        format.major = SF_FORMAT_W64;
    else
        throw UsageError(inPath + ": unknown audio format \"" + container +
                         "\" (known: wav, aiff, flac, caf, ogg, rf64, au, w64)");

    std::string bits = ToLower(inBits);
    if (format.major == SF_FORMAT_OGG) {
        if (!bits.empty() && bits != "float")
            throw UsageError("--bits " + inBits + " does not apply to Ogg Vorbis (a lossy format)");
        format.subtype = SF_FORMAT_VORBIS;
        return format;
    }
    if (bits.empty() || bits == "16")
        format.subtype = SF_FORMAT_PCM_16;
    else if (bits == "24")
        format.subtype = SF_FORMAT_PCM_24;
    else if (bits == "32")
        format.subtype = SF_FORMAT_PCM_32;
    else if (bits == "float" || bits == "32f" || bits == "f32")
        format.subtype = SF_FORMAT_FLOAT;
    else
        throw UsageError("--bits " + inBits + ": expected 16, 24, 32 or float");
    // The check comes after the subtype is chosen, so an empty inBits passes as 16 bits, while 32
    // and float are refused under each accepted spelling.
    if (format.major == SF_FORMAT_FLAC &&
        (format.subtype == SF_FORMAT_PCM_32 || format.subtype == SF_FORMAT_FLOAT))
        throw UsageError("FLAC holds 16- or 24-bit samples only");
    return format;
}

}  // namespace tessera::tool
