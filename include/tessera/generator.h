// The LTC generator of the stream library (tessera::stream).
//
// A Generator renders consecutive LTC frames from a start label as a
// biphase-mark waveform, into caller blocks of any size: the caller pulls n
// samples and the generator keeps its place between calls. Lengths are exact:
// after N frames it has rendered the ceiling of N times the exact samples per
// frame. Construction allocates what the generator needs; rendering allocates
// nothing and takes no lock, so a real-time audio callback may call it.
//
// A generator is used by one thread at a time; only SetUserBits may be called
// from another thread while it renders.
#pragma once

#include <tessera/ltc_rate.h>
#include <tessera/stream_export.h>
#include <tessera/timecode_label.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessera {

/// How a generator is set up.
struct GeneratorSettings {
    /// Samples per second: a whole number a float holds exactly, with at least one sample per bit, up to
    /// Generator::kHighestSampleRate.
    double sampleRate = 48000.0;
    /// The frame rate; kUnknown is refused.
    LtcRate rate = LtcRate::k25;
    /// The label of the first frame (it must exist at the rate: no skipped drop-frame label).
    TimecodeLabel start;
    /// Peak level of the waveform, linear, finite and not negative (full scale 1.0; 0.125893 is -18 dBFS).
    float peakLevel = 0.125893f;
    /// User bits of every frame, group 1 in the low nibble.
    std::uint32_t userBits = 0;
    /// The colour-frame flag of every frame.
    bool colorFrame = false;
    /// The three binary group flags (bits 0 to 2, higher bits refused), at the positions of the rate.
    std::uint8_t binaryGroupFlags = 0;
};

namespace stream_detail {
/// The private state of a Generator (defined where the class is implemented, never exported).
struct GeneratorState;
}  // namespace stream_detail

/// Renders LTC into caller blocks.
class TESSERA_STREAM_API Generator {
public:
    /// The highest sample rate a generator takes. Its memory grows with the sample rate (the shapes of a
    /// short and a long bit, and a frame's samples waiting to be pulled): about a third of a megabyte at
    /// this rate, 180 MB at 1 GHz. Above it a generator is not valid.
    static constexpr double kHighestSampleRate = 1536000.0;

    /// A generator; settings it cannot render (a sample rate above kHighestSampleRate among them) give one
    /// that is not valid and renders silence, without allocating for the rate.
    explicit Generator(GeneratorSettings const& inSettings);
    ~Generator();
    Generator(Generator&& inOther) noexcept;
    Generator& operator=(Generator&& inOther) noexcept;
    Generator(Generator const&) = delete;
    Generator& operator=(Generator const&) = delete;

    /// Whether the settings were accepted.
    bool IsValid() const noexcept;
    /// Writes the next inCount samples of the stream to outSamples.
    void Render(float* outSamples, std::size_t inCount) noexcept;
    /// Samples rendered so far.
    std::int64_t GetSamplesRendered() const noexcept;
    /// The sample at which frame inFrame (0: the first) begins: the ceiling of inFrame times the exact
    /// samples per frame.
    std::int64_t GetFrameStart(std::int64_t inFrame) const noexcept;
    /// The label of frame inFrame (0: the first), drop-frame counting included, wrapping at midnight.
    TimecodeLabel GetFrameLabel(std::int64_t inFrame) const noexcept;
    /// Sets the user bits of the frames that have not begun yet (safe from any thread: an atomic store).
    void SetUserBits(std::uint32_t inUserBits) noexcept;
    /// The settings the generator was made with.
    GeneratorSettings const& GetSettings() const noexcept;

private:
    using State = stream_detail::GeneratorState;
    std::unique_ptr<State> state;
};

}  // namespace tessera
