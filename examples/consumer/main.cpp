// Uses an installed tessera as a host would: builds a frame for a time, prints
// its label and reads the time back, then renders a few frames as a square-wave
// biphase-mark signal and decodes them with tessera::Decoder.
//
// Run it from a scratch directory: the decoder writes its trace file
// biphase_dump.au into the working directory.
#include <tessera/tessera.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void PrintLabel(tessera::SmpteLtcFrame const& inFrame) {
    char const separator = inFrame.IsDropFrame() ? ';' : ':';
    std::printf("%02u:%02u:%02u%c%02u", inFrame.GetNumHours(), inFrame.GetNumMinutes(), inFrame.GetNumSeconds(),
                separator, inFrame.GetNumFrames());
}

// Biphase mark: the level flips at the start of every bit, and once more in the
// middle of a 1.
void AppendBiphaseMark(std::bitset<80> const& inBits, int inSamplesPerBit, float& ioLevel, std::vector<float>& out) {
    for (std::size_t bit = 0; bit < 80; ++bit) {
        ioLevel = -ioLevel;
        for (int s = 0; s < inSamplesPerBit; ++s) {
            if (inBits[bit] && s == inSamplesPerBit / 2) ioLevel = -ioLevel;
            out.push_back(ioLevel);
        }
    }
}

}  // namespace

int main() {
    std::printf("tessera %s\n", TESSERA_VERSION_STRING);
    constexpr auto kDisplay = corbel::kTimeDisplay_NTSC30Drop;
    constexpr auto kRate = corbel::kFrameRate_VideoNTSC;

    // 00:01:00;02 is the frame after 00:00:59;29 in drop-frame counting.
    corbel::TickTime const time(1800 * kRate.GetTicks());
    tessera::SmpteLtcFrame const frame(kDisplay, time, true);
    std::printf("frame at %lld ticks: ", static_cast<long long>(time.GetTicks()));
    PrintLabel(frame);
    std::printf(" valid=%d\n", frame.IsValid() ? 1 : 0);
    if (!frame.IsValid() || frame.GetTime() != time) {
        std::printf("time round trip failed: %lld\n", static_cast<long long>(frame.GetTime().GetTicks()));
        return 1;
    }

    // The library's exceptions reach the host with their standard types.
    try {
        tessera::SmpteLtcFrame const bad(kDisplay, std::string("0120"), true);
        std::printf("a frame text with '2' was accepted\n");
        return 1;
    } catch (std::invalid_argument const& e) {
        if (std::strcmp(e.what(), "invalid bitset<N> char") != 0) {
            std::printf("unexpected message: %s\n", e.what());
            return 1;
        }
    }

    // Ten consecutive frames at 48 kHz, 20 samples per bit at 30 frames per second
    // (the 29.97 frames of 102 are stretched by a thousandth; the decoder follows).
    constexpr int kSampleRate = 48000;
    constexpr int kSamplesPerBit = 20;
    std::vector<float> samples;
    float level = 0.5f;
    for (std::int64_t n = 0; n < 10; ++n) {
        tessera::SmpteLtcFrame const f(kDisplay, corbel::TickTime((1795 + n) * kRate.GetTicks()), true);
        AppendBiphaseMark(f.GetRawBits(), kSamplesPerBit, level, samples);
    }

    corbel::FrameRate const samplePeriod(corbel::kTicksPerSecond / kSampleRate);
    tessera::Decoder decoder(samplePeriod, kDisplay);
    // Feeding only buffers: it reports whether decoded frames wait, not an error.
    if (decoder.FeedDecoder(samples.data(), samples.size(), corbel::kTime_Zero) == tessera::kDecoderState_InvalidArgument) {
        std::printf("the decoder refused the samples\n");
        return 1;
    }
    int decoded = 0;
    int invalid = 0;
    tessera::SmpteLtcFrame out;
    corbel::TickTime at;
    for (;;) {
        tessera::DecoderState const state = decoder.GetNextFrame(&out, &at);
        if (state != tessera::kDecoderState_Success && state != tessera::kDecoderState_FramesPending) break;
        ++decoded;
        if (!out.IsValid()) ++invalid;
        std::printf("decoded ");
        PrintLabel(out);
        std::printf(" at %lld ticks valid=%d\n", static_cast<long long>(at.GetTicks()), out.IsValid() ? 1 : 0);
        if (state == tessera::kDecoderState_Success) break;
    }
    std::printf("%d frames decoded, %d invalid\n", decoded, invalid);
    return decoded > 0 && invalid == 0 ? 0 : 1;
}
