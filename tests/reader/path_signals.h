// Signals for the tests of the reader's signal paths: LTC from either test
// encoder, played at a speed through the time-warp toolkit, with the exact
// position of every edge in the played stream.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/libltc_signal.h"
#include "support/warp.h"

namespace tessera::test {

/// Which encoder renders the source.
enum class Encoder { kTessera, kLibltc };

/// What to play.
struct PathSignalRequest {
    Encoder encoder = Encoder::kTessera;
    double sampleRate = 48000.0;
    LtcFps fps = LtcFps::k25;
    std::size_t frames = 40;         ///< frames rendered (at nominal speed)
    double speed = 1.0;              ///< play speed (negative: backwards); 1 plays the samples as rendered
    std::size_t leadingSilence = 0;  ///< samples of 0 before the first frame (in the source)
    float amplitude = 0.5f;
    bool shaped = false;  ///< libltc only: its default 40 us rise time (otherwise square edges)
};

/// A played signal and its truth.
struct PathSignal {
    std::vector<float> samples;          ///< as played
    std::vector<double> edges;           ///< every level change, in order of stream position
    std::vector<double> stops;           ///< where the signal enters silence or ends, in order
    double bitPeriod = 0.0;              ///< samples per bit as played
    std::vector<std::bitset<80>> words;  ///< the codeword of every source frame, as transmitted
    std::vector<WarpedFrame> frames;     ///< every complete playing of a frame, in order of its end
};

/// Renders and plays a signal.
PathSignal MakePathSignal(PathSignalRequest const& inRequest);

}  // namespace tessera::test
