// The frame's constructors (from text, bits and host times) and every setter
// with arbitrary arguments, under arbitrary display formats. A bad character
// in the text throws std::invalid_argument, as the standard bit set does;
// nothing else may escape.
#include <corbel/corbel.h>
#include <tessera/smpte_ltc_frame.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz_input.h"

using tessera::fuzz::FuzzInput;
using tessera::fuzz::ReadFrame;

namespace {

// Draws one byte to choose. Values 0 to 223 pick from the table, and since 224 is 32 times 7 each
// entry is equally likely. Values 224 to 255, one in eight, take four more bytes as a raw display
// value that need not be in the table. On empty input the byte reads as 0, which gives the first
// entry.
corbel::TimeDisplay TakeDisplay(FuzzInput& ioIn) {
    static constexpr corbel::TimeDisplay kDisplays[] = {
        corbel::kTimeDisplay_Film24, corbel::kTimeDisplay_PAL25,   corbel::kTimeDisplay_NTSC30Drop,
        corbel::kTimeDisplay_NTSC30, corbel::kTimeDisplay_Video30, corbel::kTimeDisplay_Film24Alt,
        corbel::kTimeDisplay_None};
    auto const choice = ioIn.Take<std::uint8_t>();
    return choice < 224 ? kDisplays[choice % 7] : static_cast<corbel::TimeDisplay>(ioIn.Take<std::int32_t>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* inData, std::size_t inSize) {
    FuzzInput in(inData, inSize);
    corbel::TimeDisplay const display = TakeDisplay(in);
    // One byte steers the construction: the low two bits pick the constructor, bit 6 leaves the
    // text raw, bit 7 is the parity argument. So 0xC0 means raw text with parity on.
    auto const mode = in.Take<std::uint8_t>();
    bool const parity = (mode & 0x80u) != 0;
    tessera::SmpteLtcFrame frame;
    switch (mode % 4) {
        case 0: {  // text of any length and content; mostly '0'/'1' with a few other characters
            std::string text = in.TakeString(in.Take<std::uint8_t>());
            if ((mode & 0x40u) == 0) {
                for (auto& c : text) {
                    // Bytes below 250 become '0' or '1' by their low bit, so 'a' (0x61) turns into
                    // '1'. The six values from 250 up stay as they are and can trigger the throw.
                    c = (static_cast<unsigned char>(c) < 250) ? static_cast<char>('0' + (c & 1)) : c;
                }
            }
            try {
                frame = tessera::SmpteLtcFrame(display, text, parity);
            } catch (std::invalid_argument const&) {
                // No frame was built from the text, so the setters are skipped.
                return 0;
            }
            break;
        }
        case 1:
            frame = tessera::SmpteLtcFrame(
                display,
                std::bitset<80>(in.Take<std::uint64_t>()) << 16 | std::bitset<80>(in.Take<std::uint16_t>()),
                parity);
            break;
        case 2:
            frame = tessera::SmpteLtcFrame(display, corbel::TickTime(in.Take<std::int64_t>()), parity);
            break;
        default:
            frame = tessera::SmpteLtcFrame(display, parity);
            break;
    }
    // Reads the frame as constructed, before a setter can overwrite its fields.
    ReadFrame(frame);
    // Ends because every pass consumes at least the op byte; an argument cut off by the end of
    // input is filled with zeros.
    while (in.Remaining() > 0) {
        auto const op = in.Take<std::uint8_t>();
        switch (op % 9) {
            case 0:
                frame.SetNumFrames(in.Take<std::uint8_t>());
                break;
            case 1:
                frame.SetNumSeconds(in.Take<std::uint8_t>());
                break;
            case 2:
                frame.SetNumMinutes(in.Take<std::uint8_t>());
                break;
            case 3:
                frame.SetNumHours(in.Take<std::uint8_t>());
                break;
            case 4:
                frame.SetDropFrame(in.Take<std::uint8_t>() & 1u);
                break;
            case 5:
                frame.SetColorFrameFlag(in.Take<std::uint8_t>() & 1u);
                break;
            case 6:
                frame.SetUserBits(in.Take<std::uint32_t>());
                break;
            case 7:
                frame.SetBinaryGroupMode(
                    static_cast<tessera::BingaryGroupFlagAssignment>(in.Take<std::uint32_t>()));
                break;
            default:
                frame.SetTime(corbel::TickTime(in.Take<std::int64_t>()));
                break;
        }
        // Reading after each setter also covers states that the next one would replace.
        ReadFrame(frame);
    }
    return 0;
}
