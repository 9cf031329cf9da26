// The conditioned reading: level flips of the signal cleaned up, for noisy,
// humming, low-level or band-limited LTC that the plain reading cannot read.
//
//   samples (sanitised: finite, clamped)
//     -> GaussianLowPass   noise above LTC's band removed
//     -> MiddleLevel       DC and hum removed (midpoint of sliding extremes, averaged)
//     -> WordEnvelope      the level of what remains, a word at a time
//     -> WordComparator    hysteresis at a fraction of the envelope; flips placed at the
//                          middle-level crossing; silence where the signal stopped
//
// Every stage is tuned to one bit period (the design period: the bit tracker's,
// or nominal speed until it has one) and has a constant delay, which the path
// takes off: positions are the input's own. Re-tuning (the play speed moved
// away from the design period) and engaging (the reader runs this path only
// while the plain reading does not read cleanly) re-read the input from a
// history of the last second, warming the stages up on what came before the
// place where their records start, so that nothing is lost and records stay in
// order; records before that place are left to what the path emitted before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reader/edge.h"
#include "reader/envelope.h"
#include "reader/low_pass.h"
#include "reader/middle_level.h"
#include "reader/word_comparator.h"
#include "reader/word_line.h"

namespace tessera::reader {

/// Edges of the conditioned signal.
class ConditionedPath {
public:
    /// Samples the stages take at once.
    static constexpr std::size_t kMaxBlock = 1024;

    /// A path for a stream of inSampleRate samples per second, keeping inHistorySeconds of input for
    /// re-reading.
    explicit ConditionedPath(double inSampleRate, double inHistorySeconds = 1.0);

    /// Forgets the stream, as after construction (engaged, tuned to nominal speed).
    void Reset();
    /// The bit period the bit tracker follows now (samples, 0 when it holds none): sets the silence timeout
    /// (2.5 bit periods; the design period when 0).
    void SetBitPeriodHint(double inSamples);
    /// The bit period the stages are tuned to.
    double DesignPeriod() const noexcept { return designPeriod; }
    /// Nominal bit period at this sample rate (25 frames per second at 1x), the design period to start with.
    double NominalPeriod() const noexcept { return nominalPeriod; }
    /// The design periods the path can be tuned to.
    double ShortestPeriod() const noexcept { return 2.0; }
    double LongestPeriod() const noexcept { return longestPeriod; }

    /// Whether the path reads (otherwise it only keeps its history).
    bool IsEngaged() const noexcept { return engaged; }
    /// Starts reading, tuned to inDesignPeriod, from the history: no record before inResumeFrom, nor before
    /// the last record emitted unless inAfresh (the records go to a bit tracker that starts afresh too);
    /// CatchUp does the re-reading.
    void Engage(double inDesignPeriod, double inResumeFrom, bool inAfresh = false);
    /// Re-tunes an engaged path to inDesignPeriod: the history from where its records had got is read again
    /// with the new stages (CatchUp).
    void Retune(double inDesignPeriod);
    /// Stops reading: a kSilence record at the horizon tells the bit tracker that this reading stops there.
    void Disengage(EdgeBuffer& ioEdges);
    /// Re-reads up to inMaxSamples (at most kMaxBlock) of the history that Engage or Retune asked for,
    /// appending records; returns true while more remains. Call until false before the next Process.
    bool CatchUp(EdgeBuffer& ioEdges, std::size_t inMaxSamples);

    /// Takes inCount sanitised samples: keeps them, and reads them when engaged, appending records (at most
    /// two per sample plus four per word).
    void Process(float const* inSamples, std::size_t inCount, EdgeBuffer& ioEdges);
    /// Where the history keeps the next samples fed: inCount of them from first (firstCount) and second (the
    /// rest, where the ring wraps).
    struct HistoryRoom {
        float* first;
        std::size_t firstCount;
        float* second;
    };
    /// The history's room for the next inCount (at most kMaxBlock) samples.
    HistoryRoom Room(std::size_t inCount) noexcept;
    /// The same as Process for inCount samples the caller has already written into Room(inCount) (inSamples
    /// holds them too, contiguous): saves a copy.
    void ProcessKept(float const* inSamples, std::size_t inCount, EdgeBuffer& ioEdges);
    /// Ends the stream (after any re-reading is done): reads what the stages still hold and closes the last
    /// level; at most two records per sample of MaxDelayFor plus four per word.
    void Finish(EdgeBuffer& ioEdges);

    /// Engaged: every record before this position has been emitted.
    double Horizon() const noexcept { return comparator.Horizon(); }
    /// Position of the latest record (-infinity before the first).
    double LastRecord() const noexcept { return lastRecord; }
    /// Samples fed so far.
    std::int64_t SamplesFed() const noexcept { return fed; }
    /// The first sample the history still holds.
    std::int64_t HistoryBegin() const noexcept;
    /// Samples between an input sample and the comparator's reading of it, at the current tuning.
    std::size_t Delay() const noexcept { return lowPass.Delay() + middle.Delay(); }
    /// The largest Delay() of a path for inSampleRate samples per second, at any tuning.
    static std::size_t MaxDelayFor(double inSampleRate);

private:
    void Restart(std::int64_t inFrom, double inEmitFrom);
    void Run(float const* inSamples, std::size_t inCount, EdgeBuffer& ioEdges);
    // The stages over inCount samples; the comparator reads what they give for input samples before inBefore.
    void RunStages(float const* inSamples, std::size_t inCount, std::int64_t inBefore, EdgeBuffer& ioEdges);
    void ReadWord(std::size_t inCount, EdgeBuffer& ioEdges);
    // The input itself at the places of the current word and its look-back, for a comparator out of silence.
    float const* RawWord();
    void Collect(EdgeBuffer& ioEdges, std::size_t inFrom);
    void ApplyTimeout();

    double nominalPeriod;
    double longestPeriod;
    double designPeriod;
    double hint = 0.0;
    bool engaged = true;
    GaussianLowPass lowPass;
    MiddleLevel middle;
    WordEnvelope envelope;
    WordComparator comparator;
    WordLine aligned;            // the filtered signal, delayed to match the middle level
    WordLine centred;            // its distance from the middle level
    std::int64_t wordStart = 0;  // input-clock index of the current word's first sample
    std::vector<float> filtered;
    std::vector<float> alignedBlock;  // the middle level's outputs for one block
    std::vector<float> centredBlock;
    std::vector<float> rawWord;  // see RawWord
    // History: the last samples fed, in a ring.
    std::vector<float> history;
    std::int64_t fed = 0;
    std::size_t historyAt = 0;  // where the next sample goes: fed modulo the history's size
    // Re-reading: the next sample to read again, up to the samples fed.
    std::int64_t rereadFrom = 0;
    bool rereading = false;
    double lastRecord = -1.0e300;
};

}  // namespace tessera::reader
