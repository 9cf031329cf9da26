// Merging the readings of one frame.
#include "reader/reading_merge.h"

#include <algorithm>
#include <cmath>

namespace tessera::reader {
namespace {

// Another reading of the same frame ends within half a bit of this one (the readings place edges alike to a
// sample or two); two bits leave room for a reading whose last edge came out late.
constexpr double kCloseBits = 2.0;

void Refresh(Candidate& ioCandidate) noexcept {
    ioCandidate.spanEnd = ioCandidate.readings[0].raw.spanEnd;
    double latest = ioCandidate.spanEnd;
    for (std::size_t r = 1; r < ioCandidate.count; ++r) {
        ioCandidate.spanEnd = std::min(ioCandidate.spanEnd, ioCandidate.readings[r].raw.spanEnd);
        latest = std::max(latest, ioCandidate.readings[r].raw.spanEnd);
    }
    ioCandidate.closeAt = latest + kCloseBits * ioCandidate.readings[0].raw.bitPeriod;
}

// Stream order: by end, then by beginning, then by reading, so that equal ends never depend on arrival.
bool Earlier(Candidate const& inA, Candidate const& inB) noexcept {
    if (inA.spanEnd != inB.spanEnd) return inA.spanEnd < inB.spanEnd;
    if (inA.First().raw.start != inB.First().raw.start) return inA.First().raw.start < inB.First().raw.start;
    return inA.First().raw.path < inB.First().raw.path;
}

}  // namespace

bool SamePlace(RawFrame const& inA, RawFrame const& inB) noexcept {
    return inA.direction == inB.direction &&
           std::fabs(inA.start - inB.start) < 0.5 * std::min(inA.bitPeriod, inB.bitPeriod);
}

bool Candidate::Agree() const noexcept {
    for (std::size_t r = 1; r < count; ++r)
        if (readings[r].raw.bits != readings[0].raw.bits) return false;
    return true;
}

bool PendingFrames::Add(RawFrame const& inFrame) {
    // The same frame from another reading: it lies near the end, where the latest frames are.
    for (std::size_t i = size; i-- > 0;) {
        Candidate& candidate = (*this)[i];
        if (candidate.spanEnd < inFrame.spanEnd - FrameLength(inFrame)) break;
        // A candidate that closed before this frame ended may have been judged on what it held: it stays as
        // it was, so that the judgement never depends on when the frames came.
        if (candidate.count >= kMaxReadings || inFrame.spanEnd >= candidate.closeAt ||
            !SamePlace(candidate.First().raw, inFrame))
            continue;
        bool taken = false;
        for (std::size_t r = 0; r < candidate.count; ++r)
            taken = taken || candidate.readings[r].raw.path == inFrame.path;
        if (taken) continue;
        // Readings in path order, so that the judgement never depends on which reading came first.
        std::size_t at = candidate.count;
        while (at > 0 && candidate.readings[at - 1].raw.path > inFrame.path) {
            candidate.readings[at] = candidate.readings[at - 1];
            --at;
        }
        candidate.readings[at] = Reading{inFrame, ReadCodeword(inFrame.bits)};
        ++candidate.count;
        Refresh(candidate);
        // Its place in stream order may have moved a little earlier.
        while (i > 0 && Earlier((*this)[i], (*this)[i - 1])) {
            std::swap((*this)[i - 1], (*this)[i]);
            --i;
        }
        return true;
    }
    if (Full()) return false;
    Candidate added;
    added.readings[0] = Reading{inFrame, ReadCodeword(inFrame.bits)};
    added.count = 1;
    Refresh(added);
    std::size_t at = size;
    ++size;
    while (at > 0 && Earlier(added, (*this)[at - 1])) {
        (*this)[at] = (*this)[at - 1];
        --at;
    }
    (*this)[at] = added;
    return true;
}

void PendingFrames::PopFront(std::size_t inCount) noexcept {
    inCount = std::min(inCount, size);
    head = (head + inCount) % kCapacity;
    size -= inCount;
}

}  // namespace tessera::reader
