// The plain reading: level flips of the raw signal, found as cheaply as the
// signal allows. Clean LTC (any level, any DC offset, any play speed the
// reader covers) needs nothing more, and most of the time the reader runs
// this path alone.
//
// The samples are read a word (kWordSize) at a time: the word's extremes update
// the plateau levels (ExtremeLevels), and a comparator with hysteresis
// (WordComparator) takes the flips from the word against them, each placed at
// the middle-level crossing between two samples. Partial words wait for the
// rest of their samples, so the edges do not depend on how the stream is cut
// into blocks. No delay: positions are the input's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/edge.h"
#include "reader/extreme_levels.h"
#include "reader/word_comparator.h"
#include "reader/word_line.h"

namespace tessera::reader {

/// Edges of the raw signal.
class PlainPath {
public:
    /// A path for a stream of inSampleRate samples per second.
    explicit PlainPath(double inSampleRate);

    /// Forgets the stream, as after construction.
    void Reset();
    /// The bit period the bit tracker follows now (samples; 0 when it holds none): it sets the silence
    /// timeout (2.5 bit periods) and how far back a flip's middle crossing is looked for.
    void SetBitPeriodHint(double inSamples);
    /// Reads inCount sanitised samples (finite, clamped: see SanitiseSamples) and appends the records they
    /// complete; at most two records per sample plus two per word, counting the samples of a partial word
    /// that an earlier call left waiting.
    void Process(float const* inSamples, std::size_t inCount, EdgeBuffer& ioEdges);
    /// Most samples one Reserve takes.
    static constexpr std::size_t kMaxReserve = 2048;
    /// The same as Process without a copy: room for inCount (at most kMaxReserve) samples, which the caller
    /// writes sanitised and then hands over with Read(inCount). They stay readable there until the next
    /// Reserve or Process.
    float* Reserve(std::size_t inCount) noexcept { return line.Reserve(inCount); }
    /// Reads the inCount samples written at Reserve's place.
    void Read(std::size_t inCount, EdgeBuffer& ioEdges);
    /// Ends the stream: reads the partial word and closes the last level (see WordComparator::Finish).
    void Finish(EdgeBuffer& ioEdges);
    /// Every record before this stream position has been emitted.
    double Horizon() const noexcept { return comparator.Horizon(); }
    /// Samples fed so far.
    std::int64_t SamplesFed() const noexcept { return wordStart + static_cast<std::int64_t>(line.Fill()); }

private:
    void ReadWord(std::size_t inCount, EdgeBuffer& ioEdges);

    double slowestBitPeriod;
    double hint = -1.0;
    ExtremeLevels levels;
    WordComparator comparator;
    WordLine line;
    std::int64_t wordStart = 0;  // stream index of the current word's first sample
};

}  // namespace tessera::reader
