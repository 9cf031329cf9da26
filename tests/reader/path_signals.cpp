#include "path_signals.h"

#include <algorithm>
#include <cmath>

#include "edge_truth.h"
#include "support/tessera_signal.h"
#include "support/warp.h"

namespace tessera::test {
namespace {

double FramesPerSecond(LtcFps inFps) {
    switch (inFps) {
        case LtcFps::k24:
            return 24.0;
        case LtcFps::k25:
            return 25.0;
        case LtcFps::k2997Drop:
            return 30000.0 / 1001.0;
        case LtcFps::k30:
            return 30.0;
    }
    return 25.0;
}

struct Source {
    std::vector<float> samples;
    std::vector<std::bitset<80>> words;
    std::vector<double> frameEdges;  // first-bit edge of every frame, then the end of the last
};

Source RenderSource(PathSignalSpec const& inSpec) {
    Source source;
    if (inSpec.encoder == Encoder::kLibltc) {
        LtcSignalSpec request;
        request.sampleRate = inSpec.sampleRate;
        request.fps = inSpec.fps;
        request.start = LtcLabel{1, 2, 3, 4};
        request.userBits = 0x5A3C96E1u;
        request.frameCount = inSpec.frames;
        request.leadingSilence = inSpec.leadingSilence;
        request.amplitude = inSpec.amplitude;
        request.filter = inSpec.shaped;
        LtcSignal signal = GenerateLtcSignal(request);
        for (LtcSentFrame const& frame : signal.frames) source.words.push_back(frame.bits);
        source.frameEdges = FrameEdgePositions(signal.frames);
        source.samples = std::move(signal.samples);
        return source;
    }
    TesseraSignalSpec request;
    request.sampleRate = static_cast<float>(inSpec.sampleRate);
    request.display = TimeDisplayFor(inSpec.fps);
    request.startTime = LabelTime(request.display, 1, 2, 3, 4);
    request.frameCount = inSpec.frames;
    request.leadingSilence = inSpec.leadingSilence;
    request.amplitude = inSpec.amplitude;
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

PathSignal MakePathSignal(PathSignalSpec const& inSpec) {
    Source source = RenderSource(inSpec);
    std::vector<double> const edges = CleanSignalEdges(source.samples);
    std::vector<double> const stops = CleanSignalStops(source.samples);
    PathSignal signal;
    signal.words = std::move(source.words);
    double const speed = std::fabs(inSpec.speed);
    signal.bitPeriod = inSpec.sampleRate / (FramesPerSecond(inSpec.fps) * 80.0) / speed;
    double const length = static_cast<double>(source.samples.size());
    double const duration = length / speed;
    TimeWarp warp(inSpec.sampleRate, inSpec.speed, inSpec.speed > 0.0 ? 0.0 : length - 1.0);
    warp.Hold(duration / inSpec.sampleRate);
    signal.frames = MapFrames(warp, source.frameEdges);
    // A frame that begins or ends within a sample of the stream's start or end is read too: the stream is
    // taken to rise out of silence before its first sample and to fall into it after its last.
    double const start = inSpec.speed > 0.0 ? 0.0 : length - 1.0;
    for (std::size_t k = 0; k + 1 < source.frameEdges.size(); ++k) {
        double const a = (source.frameEdges[k] - start) / inSpec.speed;
        double const b = (source.frameEdges[k + 1] - start) / inSpec.speed;
        double const first = std::min(a, b), last = std::max(a, b);
        bool const whole = first >= -1.0 && last <= std::floor(duration) + 1.0;
        bool const mapped = std::any_of(signal.frames.begin(), signal.frames.end(),
                                        [&](WarpedFrame const& inFrame) { return inFrame.frame == k; });
        if (!whole || mapped) continue;
        WarpedFrame frame;
        frame.frame = k;
        frame.direction = inSpec.speed > 0.0 ? PlayDirection::kForward : PlayDirection::kReverse;
        frame.position = a;
        frame.firstSample = static_cast<std::int64_t>(std::ceil(a));
        frame.spanBegin = first;
        frame.spanEnd = last;
        frame.minSpeed = frame.maxSpeed = speed;
        signal.frames.push_back(frame);
    }
    std::sort(signal.frames.begin(), signal.frames.end(),
              [](WarpedFrame const& inA, WarpedFrame const& inB) { return inA.spanEnd < inB.spanEnd; });
    if (inSpec.speed == 1.0) {
        signal.samples = std::move(source.samples);
        signal.edges = edges;
        signal.stops = stops;
        return signal;
    }
    signal.samples = RenderWarped(source.samples, warp, static_cast<std::size_t>(std::floor(duration)));
    for (WarpedPosition const& p : WarpPositions(warp, edges)) signal.edges.push_back(p.time);
    for (WarpedPosition const& p : WarpPositions(warp, stops)) signal.stops.push_back(p.time);
    return signal;
}

}  // namespace tessera::test
