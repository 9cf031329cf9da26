#include "reader/plain_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessera::reader {
namespace {

// Words the line holds after its look-back (moved to the front when full): room for a reserve and a word.
constexpr std::size_t kLineWords = PlainPath::kMaxReserve / kWordSize + 2;
// LTC flips at least once per bit: after this many bit periods without a flip the signal has stopped.
constexpr double kSilenceBits = 2.5;
// At the end of the stream, a signal that left its level within this many bits of the end is taken to
// have begun its closing edge there.
constexpr double kNearEndBits = 0.5;
// A flip's middle crossing is looked for up to half a bit back.
constexpr double kLookBackBits = 0.5;
// The slowest play the reader covers: a tenth of 24 frames per second.
constexpr double kSlowestBitsPerSecond = 24.0 * 80.0 * 0.1;
// A step out of digital silence is placed where the signal left the silence (see WordComparator). Out of a
// quiet level that is not digital silence (noise or dither on it), where the raw signal passed this fraction
// of its height: encoders shape an edge out of silence as a rise that starts at the edge (an exponential
// approach to the level), and 15 % of the height lies within a sample after it at 384 kHz, where half the
// height lies eight samples after it. A square step places within half a sample either way.
constexpr float kStepFraction = 0.15f;

}  // namespace

PlainPath::PlainPath(double inSampleRate)
    : slowestBitPeriod(inSampleRate / kSlowestBitsPerSecond), line(kLineWords) {
    Reset();
}

void PlainPath::Reset() {
    levels.Clear();
    line.Clear();
    wordStart = 0;
    comparator.Reset(0);
    comparator.SetStepFraction(kStepFraction);
    hint = -1.0;
    SetBitPeriodHint(0.0);
}

void PlainPath::SetBitPeriodHint(double inSamples) {
    if (inSamples == hint) return;
    hint = inSamples;
    double const period = inSamples > 0.0 && std::isfinite(inSamples) ? inSamples : slowestBitPeriod;
    comparator.SetTimeout(kSilenceBits * period);
    levels.SetBitPeriod(period);
    comparator.SetLookBack(static_cast<std::size_t>(std::ceil(kLookBackBits * period)));
}

void PlainPath::ReadWord(std::size_t inCount, EdgeBuffer& ioEdges) {
    float const* word = line.Word();
    Extremes const extremes = WordExtremes(word, inCount);
    levels.Update(extremes.max, extremes.min);
    // Read where the levels keep them (a copy just after they were written stalls the loads that make it).
    WordLevels const& wordLevels = levels.Levels();
    std::size_t at = 0;
    while (at < inCount) {
        WordComparator::Start start;
        at = comparator.Scan(word, word, word, wordStart, at, inCount, wordLevels, ioEdges, start);
        if (start.started && !start.present) {
            // (A signal present from the start has its levels from the whole word already.)
            levels.Seed(word + start.index, inCount - start.index, start.sign, comparator.QuietLevel());
        }
    }
    // A signal that stopped starts its levels afresh when it comes back.
    if (comparator.IsSilent()) levels.Clear();
}

void PlainPath::Process(float const* inSamples, std::size_t inCount, EdgeBuffer& ioEdges) {
    while (inCount > 0) {
        std::size_t const take = std::min(inCount, kMaxReserve);
        std::memcpy(Reserve(take), inSamples, take * sizeof(float));
        Read(take, ioEdges);
        inSamples += take;
        inCount -= take;
    }
}

void PlainPath::Read(std::size_t inCount, EdgeBuffer& ioEdges) {
    line.Added(inCount);
    while (line.HasWord()) {
        ReadWord(kWordSize, ioEdges);
        line.NextWord();
        wordStart += static_cast<std::int64_t>(kWordSize);
    }
}

void PlainPath::Finish(EdgeBuffer& ioEdges) {
    std::int64_t const end = SamplesFed();
    if (line.Fill() > 0) ReadWord(line.Fill(), ioEdges);
    comparator.Finish(static_cast<double>(end), kNearEndBits * (hint > 0.0 ? hint : slowestBitPeriod),
                      ioEdges);
}

}  // namespace tessera::reader
