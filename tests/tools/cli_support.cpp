/*
 * Parses program output, renders reference LTC with a fixed start label and user bits, and adds
 * repeatable noise; the three functions share no state.
 */
#include "cli_support.h"

#include <cmath>
#include <sstream>

namespace tessera::tool {

std::vector<nlohmann::json> JsonLines(std::string const& inText) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(inText);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

test::LtcSignal LibltcSignal(double inRate, test::LtcFps inFps, std::size_t inFrames, bool inFilter,
                             std::size_t inSilence) {
    test::LtcSignalRequest request;
    request.sampleRate = inRate;
    request.fps = inFps;
    request.frameCount = inFrames;
    request.filter = inFilter;
    request.leadingSilence = inSilence;
    request.start = test::LtcLabel{10, 0, 59, 0};
    request.userBits = 0x12345678u;
    return test::GenerateLtcSignal(request);
}

void AddNoise(std::vector<float>& ioSamples, double inRms, std::uint32_t inSeed) {
    std::uint32_t state = inSeed;
    // Uniform noise between -h and h has an RMS of h / sqrt(3), so an RMS of 0.1 needs h = 0.173.
    double const halfWidth = inRms * std::sqrt(3.0);
    for (float& x : ioSamples) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give 0 up to just below 1, stretched here to -1 up to
        // just below 1.
        x += static_cast<float>(halfWidth * (2.0 * (state >> 8) / 16777216.0 - 1.0));
    }
}

}  // namespace tessera::tool
