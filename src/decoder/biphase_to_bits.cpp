// Second decoding stage: intervals between transitions to timed bits. One long
// interval (more than three quarters of a bit) is a zero bit; two short ones in
// a row are a one bit. Every bit carries the time of the transition that starts it.
#include <tessera/decoder.h>

#include "decoder/tick_math.h"

namespace tessera {

DecoderState Decoder::BiphaseToBits() {
    // The last transition of the previous pass opens the first interval of this one,
    // provided it lies before the new transitions (the host time may have gone back).
    bool const joinPending = !transitions.empty() && pendingTransition != corbel::kTime_Invalid &&
                             pendingTransition < transitions.front();
    if (!transitions.empty() && !joinPending) {
        // The chain of intervals is broken: a half bit counted before cannot pair
        // with anything that follows.
        shortIntervalCount = 0;
        shortIntervalStart = corbel::TickTime(0);
    }
    std::size_t const total = transitions.size() + (joinPending ? 1 : 0);
    if (total < 2) return kDecoderState_Success;  // a lone transition waits for the next pass

    std::int64_t const limit = shortIntervalLimit.GetTicks();
    corbel::TickTime earlier = joinPending ? pendingTransition : transitions.front();
    for (std::size_t k = joinPending ? 0 : 1; k < transitions.size(); ++k) {
        corbel::TickTime const later = transitions[k];
        if (decoder_detail::IntervalExceeds(later.GetTicks(), earlier.GetTicks(), limit)) {
            // A whole-bit interval is a zero bit, and drops a half bit waiting for its pair.
            bits.push_back(BitRecord{earlier, false});
            shortIntervalCount = 0;
        } else if (shortIntervalCount == 0) {
            shortIntervalCount = 1;
            shortIntervalStart = earlier;
        } else {
            bits.push_back(BitRecord{shortIntervalStart, true});
            shortIntervalCount = 0;
        }
        earlier = later;
    }
    pendingTransition = transitions.back();
    transitions.clear();
    return kDecoderState_Success;
}

}  // namespace tessera
