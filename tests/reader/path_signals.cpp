/*
 * Turns a request into a played LTC stream together with the truth that tests check it against.
 * One encoder renders the frames at nominal speed, and the edges and stops are measured on those
 * clean samples. A time warp of constant speed then carries samples, edges, stops and frame spans
 * into the played stream, so that all of them share one time base. At a speed of exactly 1 the
 * samples, edges and stops bypass the warp.
 */
#include "path_signals.h"

#include <algorithm>
#include <cmath>

#include "edge_truth.h"
#include "support/tessera_signal.h"
#include "support/warp.h"

namespace tessera::test {
namespace {

struct Source {
    std::vector<float> samples;
    std::vector<std::bitset<80>> words;
    std::vector<double> frameEdges;  // first-bit edge of every frame, then the end of the last
};

// Both branches start at label 01:02:03:04 and leave one more entry in frameEdges than in words,
// so frame k spans entries k and k + 1.
Source RenderSource(PathSignalRequest const& inRequest) {
    Source source;
    if (inRequest.encoder == Encoder::kLibltc) {
        LtcSignalRequest request;
        request.sampleRate = inRequest.sampleRate;
        request.fps = inRequest.fps;
        request.start = LtcLabel{1, 2, 3, 4};
        request.userBits = 0x5A3C96E1u;
        request.frameCount = inRequest.frames;
        request.leadingSilence = inRequest.leadingSilence;
        request.amplitude = inRequest.amplitude;
        request.filter = inRequest.shaped;
        LtcSignal signal = GenerateLtcSignal(request);
        for (LtcSentFrame const& frame : signal.frames) source.words.push_back(frame.bits);
        source.frameEdges = FrameEdgePositions(signal.frames);
        source.samples = std::move(signal.samples);
        return source;
    }
    TesseraSignalRequest request;
    request.sampleRate = static_cast<float>(inRequest.sampleRate);
    request.display = TimeDisplayFor(inRequest.fps);
    request.startTime = LabelTime(request.display, 1, 2, 3, 4);
    request.frameCount = inRequest.frames;
    request.leadingSilence = inRequest.leadingSilence;
    request.amplitude = inRequest.amplitude;
    // The product is cut to 32 bits. Its multiplier is odd, so the frames of a stream all differ
    // in their user bits.
    request.userBits = [](std::size_t inFrame) {
        return static_cast<std::uint32_t>(0x9E3779B9u * (inFrame + 1));
    };
    TesseraSignal signal = RenderTesseraSignal(request);
    for (TesseraSentFrame const& frame : signal.frames) source.words.push_back(frame.bits);
    source.frameEdges = FrameEdgePositions(signal.frames);
    source.samples = std::move(signal.samples);
    return source;
}

}  // namespace

PathSignal MakePathSignal(PathSignalRequest const& inRequest) {
    Source source = RenderSource(inRequest);
    // Edges and stops have to be measured here, while source still owns its samples: the branch
    // for speed 1 moves them away.
    std::vector<double> const edges = CleanSignalEdges(source.samples);
    std::vector<double> const stops = CleanSignalStops(source.samples);
    PathSignal signal;
    signal.words = std::move(source.words);
    double const speed = std::fabs(inRequest.speed);
    // Samples per bit as played, 80 bits to a frame: 48000 Hz at 25 fps gives 24, and half speed
    // gives 48. The speed must not be 0.
    signal.bitPeriod = inRequest.sampleRate / (FramesPerSecondOf(inRequest.fps) * 80.0) / speed;
    double const length = static_cast<double>(source.samples.size());
    double const duration = length / speed;
    TimeWarp warp(inRequest.sampleRate, inRequest.speed, inRequest.speed > 0.0 ? 0.0 : length - 1.0);
    warp.Hold(duration / inRequest.sampleRate);
    signal.frames = MapFrames(warp, source.frameEdges);
    // A frame that begins or ends within a sample of the stream's start or end is read too: the stream is
    // taken to rise out of silence before its first sample and to fall into it after its last.
    double const start = inRequest.speed > 0.0 ? 0.0 : length - 1.0;
    for (std::size_t k = 0; k + 1 < source.frameEdges.size(); ++k) {
        // Dividing by the signed speed keeps positions rising in reverse: of 1000 samples played
        // at -1, source edge 960 falls at 39 and edge 0 at 999.
        double const a = (source.frameEdges[k] - start) / inRequest.speed;
        double const b = (source.frameEdges[k + 1] - start) / inRequest.speed;
        double const first = std::min(a, b), last = std::max(a, b);
        bool const whole = first >= -1.0 && last <= std::floor(duration) + 1.0;
        bool const mapped = std::any_of(signal.frames.begin(), signal.frames.end(),
                                        [&](WarpedFrame const& inFrame) { return inFrame.frame == k; });
        // A frame that MapFrames already returned is skipped, so that none is listed twice.
        if (!whole || mapped) continue;
        WarpedFrame frame;
        frame.frame = k;
        frame.direction = inRequest.speed > 0.0 ? PlayDirection::kForward : PlayDirection::kReverse;
        // The edge of the frame's first bit, which is where its span begins when played forwards
        // but where it ends in reverse.
        frame.position = a;
        frame.firstSample = static_cast<std::int64_t>(std::ceil(a));
        frame.spanBegin = first;
        frame.spanEnd = last;
        frame.minSpeed = frame.maxSpeed = speed;
        signal.frames.push_back(frame);
    }
    // Frames added above follow the mapped ones, and in reverse a higher k ends earlier, so the
    // order of ends has to be restored.
    std::sort(signal.frames.begin(), signal.frames.end(),
              [](WarpedFrame const& inA, WarpedFrame const& inB) { return inA.spanEnd < inB.spanEnd; });
    if (inRequest.speed == 1.0) {
        signal.samples = std::move(source.samples);
        signal.edges = edges;
        signal.stops = stops;
        return signal;
    }
    // A fraction of a sample at the end is dropped: 1000 samples at speed 2.3 last 434.78 and give
    // 434.
    signal.samples = RenderWarped(source.samples, warp, static_cast<std::size_t>(std::floor(duration)));
    for (WarpedPosition const& p : WarpPositions(warp, edges)) signal.edges.push_back(p.time);
    for (WarpedPosition const& p : WarpPositions(warp, stops)) signal.stops.push_back(p.time);
    return signal;
}

}  // namespace tessera::test
