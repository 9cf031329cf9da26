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

std::vector<float> RenderSource(PathSignalSpec const& inSpec) {
    if (inSpec.encoder == Encoder::kLibltc) {
        LtcSignalSpec spec;
        spec.sampleRate = inSpec.sampleRate;
        spec.fps = inSpec.fps;
        spec.start = LtcLabel{1, 2, 3, 4};
        spec.userBits = 0x5A3C96E1u;
        spec.frameCount = inSpec.frames;
        spec.leadingSilence = inSpec.leadingSilence;
        spec.amplitude = inSpec.amplitude;
        return GenerateLtcSignal(spec).samples;
    }
    TesseraSignalSpec spec;
    spec.sampleRate = static_cast<float>(inSpec.sampleRate);
    spec.display = TimeDisplayFor(inSpec.fps);
    spec.frameCount = inSpec.frames;
    spec.leadingSilence = inSpec.leadingSilence;
    spec.amplitude = inSpec.amplitude;
    spec.userBits = [](std::size_t inFrame) {
        return static_cast<std::uint32_t>(0x9E3779B9u * (inFrame + 1));
    };
    return RenderTesseraSignal(spec).samples;
}

}  // namespace

PathSignal MakePathSignal(PathSignalSpec const& inSpec) {
    std::vector<float> const source = RenderSource(inSpec);
    std::vector<double> const edges = CleanSignalEdges(source);
    std::vector<double> const stops = CleanSignalStops(source);
    PathSignal signal;
    double const speed = std::fabs(inSpec.speed);
    signal.bitPeriod = inSpec.sampleRate / (FramesPerSecond(inSpec.fps) * 80.0) / speed;
    if (inSpec.speed == 1.0) {
        signal.samples = source;
        signal.edges = edges;
        signal.stops = stops;
        return signal;
    }
    double const length = static_cast<double>(source.size());
    double const duration = length / speed;
    TimeWarp warp(inSpec.sampleRate, inSpec.speed, inSpec.speed > 0.0 ? 0.0 : length - 1.0);
    warp.Hold(duration / inSpec.sampleRate);
    signal.samples = RenderWarped(source, warp, static_cast<std::size_t>(std::floor(duration)));
    for (WarpedPosition const& p : WarpPositions(warp, edges)) signal.edges.push_back(p.time);
    for (WarpedPosition const& p : WarpPositions(warp, stops)) signal.stops.push_back(p.time);
    return signal;
}

}  // namespace tessera::test
