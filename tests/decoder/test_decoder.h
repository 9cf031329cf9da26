// A decoder whose stages and members the tests may reach.
#pragma once

#include <tessera/decoder.h>

namespace tessera::test {

// Republishes members of Decoder as public, so a test can run one stage alone and inspect the
// state it leaves. The using-declarations add no data or behaviour, and they compile only for
// names a derived class may access, so not for private ones. kPeriod48k fits a clock of 5292000 x
// 48000 = 254016000000 ticks per second.
class TestDecoder : public Decoder {
public:
    using Decoder::Decoder;
    using Decoder::AudioToBiphase;
    using Decoder::BiphaseToBits;
    using Decoder::BitsToLtc;
    using Decoder::BitRecord;
    using Decoder::FrameRecord;

    using Decoder::timeDisplay;
    using Decoder::sampleRate;
    using Decoder::bitRate;
    using Decoder::frameRate;
    using Decoder::samples;
    using Decoder::samplesStartTime;
    using Decoder::peakLevel;
    using Decoder::upperThreshold;
    using Decoder::midLevel;
    using Decoder::lowerThreshold;
    using Decoder::troughLevel;
    using Decoder::shortIntervalLimit;
    using Decoder::transitions;
    using Decoder::pendingTransition;
    using Decoder::bits;
    using Decoder::frames;
    using Decoder::boundarySample;
    using Decoder::boundarySampleKept;
    using Decoder::boundaryTransition;
    using Decoder::shortIntervalCount;
    using Decoder::shortIntervalStart;
};

/// Sample period of 48 kHz in ticks.
inline constexpr std::int64_t kPeriod48k = 5292000;

}  // namespace tessera::test
