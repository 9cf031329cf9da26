// The decoder fed arbitrary float bit patterns (NaN, infinities, denormals,
// huge values) in arbitrary block sizes, with host times that mostly continue
// the stream but sometimes jump anywhere, at arbitrary sample rates and
// display formats, with resets, copies and moves in between. Every frame it
// delivers is read through every getter.
#include <corbel/corbel.h>
#include <tessera/decoder.h>
#include <tessera/smpte_ltc_frame.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fuzz_input.h"

using tessera::fuzz::FuzzInput;
using tessera::fuzz::ReadFrame;

namespace {

void Drain(tessera::Decoder& ioDecoder) {
    tessera::SmpteLtcFrame frame;
    corbel::TickTime time;
    for (int guard = 0; guard < 100000; ++guard) {
        tessera::DecoderState const state = ioDecoder.GetNextFrame(&frame, &time);
        if (state != tessera::kDecoderState_Success && state != tessera::kDecoderState_FramesPending) {
            return;
        }
        ReadFrame(frame);
        if (state == tessera::kDecoderState_Success) {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tessera::fuzz::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* inData, std::size_t inSize) {
    FuzzInput in(inData, inSize);
    // Sample rate: mostly one of the usual ones, else an arbitrary period in ticks.
    static constexpr std::int64_t kPeriods[] = {5292000, 5760000, 2646000, 1323000, 50803200, 31752000};
    auto const rateChoice = in.Take<std::uint8_t>();
    std::int64_t period = kPeriods[rateChoice % 6];
    if (rateChoice >= 224) {
        period = in.Take<std::int64_t>();
    }
    // Display: mostly an accepted one, else any 32-bit value.
    static constexpr corbel::TimeDisplay kDisplays[] = {
        corbel::kTimeDisplay_Film24, corbel::kTimeDisplay_PAL25, corbel::kTimeDisplay_NTSC30Drop,
        corbel::kTimeDisplay_Video30};
    auto const displayChoice = in.Take<std::uint8_t>();
    corbel::TimeDisplay display = kDisplays[displayChoice % 4];
    if (displayChoice >= 240) {
        display = static_cast<corbel::TimeDisplay>(in.Take<std::int32_t>());
    }
    tessera::Decoder decoder(corbel::FrameRate(period), display);

    corbel::TickTime time = corbel::kTime_Zero;
    std::vector<float> block;
    while (in.Remaining() > 0) {
        auto const op = in.Take<std::uint8_t>();
        auto const count = static_cast<std::size_t>(in.Take<std::uint16_t>() % 4097);
        block.resize(count);
        // Samples: raw float bit patterns, or (op bit 0) small integers scaled, which make LTC-like levels.
        for (auto& sample : block) {
            if (op & 1u) {
                sample = static_cast<float>(in.Take<std::int8_t>()) / 64.0f;
            } else {
                sample = in.Take<float>();
            }
        }
        switch ((op >> 1) % 8) {
            case 0:  // a jump to an arbitrary host time
                time = corbel::TickTime(in.Take<std::int64_t>());
                break;
            case 1:
                decoder.Reset();
                break;
            case 2: {  // copy, move and self-assignment keep a working decoder
                tessera::Decoder copy(decoder);
                tessera::Decoder moved(std::move(copy));
                moved = decoder;
                decoder = std::move(moved);
                tessera::Decoder& self = decoder;
                decoder = self;
                break;
            }
            case 3:  // a null pointer
                decoder.FeedDecoder(nullptr, count, time);
                break;
            default:
                break;
        }
        decoder.FeedDecoder(block.empty() ? nullptr : block.data(), block.size(), time);
        time = time + corbel::TickTime(static_cast<std::int64_t>(static_cast<std::uint64_t>(period) * count));
        if (op & 0x80u) {
            Drain(decoder);
        }
    }
    Drain(decoder);
    return 0;
}
