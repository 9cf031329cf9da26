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
    // At most one bit per interval; the loop writes a record every time and keeps it
    // only when a bit is complete, so that the data-dependent choice costs no branch.
    std::size_t const old = bits.size();
    bits.resize(old + total - 1);
    BitRecord* const out = bits.data() + old;
    std::size_t made = 0;
    int count = shortIntervalCount;
    corbel::TickTime start = shortIntervalStart;
    corbel::TickTime earlier = joinPending ? pendingTransition : transitions.front();
    for (std::size_t k = joinPending ? 0 : 1; k < transitions.size(); ++k) {
        corbel::TickTime const later = transitions[k];
        // A whole-bit interval is a zero bit (and drops a half bit waiting for its pair);
        // a half-bit interval either opens a one bit or completes it.
        bool const isLong = decoder_detail::IntervalExceeds(later.GetTicks(), earlier.GetTicks(), limit);
        bool const opens = !isLong && count == 0;
        out[made] = BitRecord{isLong ? earlier : start, !isLong};
        made += (isLong || count != 0) ? 1 : 0;
        start = opens ? earlier : start;
        count = opens ? 1 : 0;
        earlier = later;
    }
    bits.resize(old + made);
    shortIntervalCount = count;
    shortIntervalStart = start;
    pendingTransition = transitions.back();
    transitions.clear();
    return kDecoderState_Success;
}

}  // namespace tessera
