// The generator: consecutive codewords from a start label, rendered by the
// library's biphase-mark encoder and handed out in caller blocks.
//
// Codewords are assembled from tables made once with the frame model. Every
// field of a codeword occupies its own bits and the parity bit is the XOR of
// all the others, so a codeword is linear in its fields: the codeword of a
// label is the codeword of 00:00:00:00 (with the flags) XOR one table entry per
// field (each entry: what setting that field to that value changes, parity
// included). That gives the frame model's codeword for a few XORs, where the
// frame model's setters take microseconds per frame, more than rendering it.
#include <tessera/generator.h>
#include <tessera/sample_count.h>
#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <limits>
#include <optional>

#include "encoder/biphase_mark_encoder.h"
#include "timing/wide_int.h"

namespace tessera {

namespace {

constexpr int kHoursPerDay = 24;
constexpr int kMinutesPerHour = 60;
constexpr int kSecondsPerMinute = 60;
constexpr int kMaxLabelsPerSecond = 30;
constexpr int kUserBitGroups = 8;

using Codeword = std::bitset<80>;

// Rendering takes no lock: the encoder's ring and the user bits are lock-free atomics here.
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the ring's positions must be lock-free");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the user bits must be lock-free");

// Whole sample rates that single precision holds exactly: the library's sample counts take a float
// rate and truncate it, so only those give the lengths the generator promises. Up to the highest rate
// only: the bit shapes and the ring grow with the rate, without a bound otherwise (2^35 Hz asked for more
// than 4 GB).
bool IsUsableSampleRate(double inRate) noexcept {
    return inRate > 0.0 && inRate <= Generator::kHighestSampleRate && std::floor(inRate) == inRate &&
           static_cast<double>(static_cast<float>(inRate)) == inRate;
}

// The ceiling of inNumerator / inDenominator for a positive denominator.
Int128 CeilDivide(Int128 inNumerator, Int128 inDenominator) noexcept {
    Int128 const quotient = inNumerator / inDenominator;
    return quotient * inDenominator < inNumerator ? quotient + 1 : quotient;
}

std::int64_t Saturate(Int128 inValue) noexcept {
    if (inValue > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (inValue < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(inValue);
}

}  // namespace

struct stream_detail::GeneratorState {
    GeneratorSettings settings;
    bool valid = false;
    int labelsPerSecond = 0;
    bool dropFrame = false;
    std::int64_t startIndex = 0;
    std::int64_t labelsPerDay = 0;
    boost::rational<std::int64_t> samplesPerFrame{0};
    std::optional<BiPhaseMarkEncoder> encoder;

    // The codeword of 00:00:00:00 with the flags and no user bits, and what each field value changes.
    Codeword base;
    Codeword frameBits[kMaxLabelsPerSecond];
    Codeword secondBits[kSecondsPerMinute];
    Codeword minuteBits[kMinutesPerHour];
    Codeword hourBits[kHoursPerDay];
    Codeword userBitNibbles[kUserBitGroups][16];

    // The user bits asked for (any thread), those the codewords carry now, and what they change.
    std::atomic<std::uint32_t> requestedUserBits{0};
    std::uint32_t appliedUserBits = 0;
    Codeword userBitChange;

    TimecodeLabel nextLabel;  // the label of the next frame to encode
    std::int64_t samplesRendered = 0;

    explicit GeneratorState(GeneratorSettings const& inSettings) : settings(inSettings) {}

    bool Accepts() const noexcept {
        if (settings.rate == LtcRate::kUnknown || GetLabelsPerSecond(settings.rate) == 0) return false;
        if (!IsUsableSampleRate(settings.sampleRate)) return false;
        if (!std::isfinite(settings.peakLevel) || settings.peakLevel < 0.0f) return false;
        if (settings.binaryGroupFlags > 7) return false;
        return LabelToFrameIndex(settings.start, GetLabelsPerSecond(settings.rate),
                                 IsDropFrame(settings.rate)) >= 0;
    }

    void BuildTables() {
        corbel::TimeDisplay const display = GetTimeDisplay(settings.rate);
        SmpteLtcFrame frame(display, true);
        frame.SetDropFrame(dropFrame);
        frame.SetColorFrameFlag(settings.colorFrame);
        frame.SetBinaryGroupMode(static_cast<BingaryGroupFlagAssignment>(settings.binaryGroupFlags));
        base = frame.GetRawBits();
        auto change = [&](auto inSet, int inValue) {
            SmpteLtcFrame copy = frame;
            (copy.*inSet)(static_cast<unsigned char>(inValue));
            return copy.GetRawBits() ^ base;
        };
        for (int v = 0; v < kMaxLabelsPerSecond; ++v) frameBits[v] = change(&SmpteLtcFrame::SetNumFrames, v);
        for (int v = 0; v < kSecondsPerMinute; ++v) secondBits[v] = change(&SmpteLtcFrame::SetNumSeconds, v);
        for (int v = 0; v < kMinutesPerHour; ++v) minuteBits[v] = change(&SmpteLtcFrame::SetNumMinutes, v);
        for (int v = 0; v < kHoursPerDay; ++v) hourBits[v] = change(&SmpteLtcFrame::SetNumHours, v);
        for (int g = 0; g < kUserBitGroups; ++g) {
            for (std::uint32_t v = 0; v < 16; ++v) {
                SmpteLtcFrame copy = frame;
                copy.SetUserBits(v << (4 * g));
                userBitNibbles[g][v] = copy.GetRawBits() ^ base;
            }
        }
    }

    Codeword UserBitChange(std::uint32_t inUserBits) const noexcept {
        Codeword bits;
        for (int g = 0; g < kUserBitGroups; ++g) bits ^= userBitNibbles[g][(inUserBits >> (4 * g)) & 0xFu];
        return bits;
    }

    // Encodes the next frame into the encoder's ring (empty: the caller has taken every sample).
    void EncodeNextFrame() noexcept {
        std::uint32_t const userBits = requestedUserBits.load(std::memory_order_relaxed);
        if (userBits != appliedUserBits) {
            appliedUserBits = userBits;
            userBitChange = UserBitChange(userBits);
        }
        TimecodeLabel const& label = nextLabel;
        Codeword const bits = base ^ userBitChange ^ frameBits[label.frames] ^ secondBits[label.seconds] ^
                              minuteBits[label.minutes] ^ hourBits[label.hours];
        encoder->EncodeFrame(bits);
        nextLabel = NextLabel(label, labelsPerSecond, dropFrame);
    }
};

Generator::Generator(GeneratorSettings const& inSettings) : state(std::make_unique<State>(inSettings)) {
    State& s = *state;
    s.requestedUserBits.store(inSettings.userBits, std::memory_order_relaxed);
    if (!s.Accepts()) return;
    s.labelsPerSecond = GetLabelsPerSecond(inSettings.rate);
    s.dropFrame = IsDropFrame(inSettings.rate);
    s.startIndex = LabelToFrameIndex(inSettings.start, s.labelsPerSecond, s.dropFrame);
    s.labelsPerDay = LabelsPerDay(s.labelsPerSecond, s.dropFrame);
    float const sampleRate = static_cast<float>(inSettings.sampleRate);
    corbel::FrameRate const frameRate = GetFrameRate(inSettings.rate);
    s.samplesPerFrame = ComputeSampleCountPerBlock(sampleRate, frameRate);
    s.encoder.emplace(sampleRate, inSettings.peakLevel, ComputeSampleCountPerBit(sampleRate, frameRate));
    // The encoder refuses bits shorter than a sample (and absurdly long ones): it then renders nothing.
    if (!s.encoder->EncodeFrame(Codeword())) {
        s.encoder.reset();
        return;
    }
    // That trial frame proved the rates; a fresh encoder starts the stream at +A with no sample lead.
    s.encoder.reset();
    s.encoder.emplace(sampleRate, inSettings.peakLevel, ComputeSampleCountPerBit(sampleRate, frameRate));
    s.BuildTables();
    s.appliedUserBits = inSettings.userBits;
    s.userBitChange = s.UserBitChange(inSettings.userBits);
    s.nextLabel = inSettings.start;
    s.valid = true;
}

Generator::~Generator() = default;
Generator::Generator(Generator&& inOther) noexcept = default;
Generator& Generator::operator=(Generator&& inOther) noexcept = default;

bool Generator::IsValid() const noexcept {
    return state != nullptr && state->valid;
}

void Generator::Render(float* outSamples, std::size_t inCount) noexcept {
    if (outSamples == nullptr || inCount == 0) return;
    if (!IsValid()) {
        std::fill(outSamples, outSamples + inCount, 0.0f);
        if (state != nullptr) state->samplesRendered += static_cast<std::int64_t>(inCount);
        return;
    }
    State& s = *state;
    BiPhaseMarkEncoder& encoder = *s.encoder;
    std::size_t left = inCount;
    while (left > 0) {
        std::uint32_t waiting = encoder.GetDataLength();
        if (waiting == 0) {
            s.EncodeNextFrame();
            waiting = encoder.GetDataLength();
        }
        auto const take = static_cast<std::uint32_t>(std::min<std::size_t>(waiting, left));
        encoder.GetData(outSamples, take);
        outSamples += take;
        left -= take;
    }
    s.samplesRendered += static_cast<std::int64_t>(inCount);
}

std::int64_t Generator::GetSamplesRendered() const noexcept {
    return state != nullptr ? state->samplesRendered : 0;
}

std::int64_t Generator::GetFrameStart(std::int64_t inFrame) const noexcept {
    if (!IsValid()) return 0;
    boost::rational<std::int64_t> const& perFrame = state->samplesPerFrame;
    return Saturate(CeilDivide(Int128{inFrame} * perFrame.numerator(), Int128{perFrame.denominator()}));
}

TimecodeLabel Generator::GetFrameLabel(std::int64_t inFrame) const noexcept {
    if (!IsValid()) return {};
    State const& s = *state;
    return FrameIndexToLabel(inFrame % s.labelsPerDay + s.startIndex, s.labelsPerSecond, s.dropFrame);
}

void Generator::SetUserBits(std::uint32_t inUserBits) noexcept {
    if (state != nullptr) state->requestedUserBits.store(inUserBits, std::memory_order_relaxed);
}

GeneratorSettings const& Generator::GetSettings() const noexcept {
    static GeneratorSettings const kNone{};
    return state != nullptr ? state->settings : kNone;
}

}  // namespace tessera
