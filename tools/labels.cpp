/*
 * Treats a timecode label as a running count of labels since 00:00:00:00, so that stepping and
 * wrapping at midnight become integer arithmetic. Labels turn into an index and back, and stepping
 * goes through both conversions. Nothing here keeps state, and the conversion to an index does not
 * check its label: a label from text can be out of range until IsLabelValid has accepted it.
 */
#include "labels.h"

#include <cctype>
#include <cstdio>

namespace tessera::tool {

namespace {

// Drop-frame counting skips the first labels of second 00 in every minute not divisible by
// ten: two at 30 labels per second (00 and 01), four at 60.
int DroppedPerMinute(int inNominal) { return inNominal / 15; }

// The % operator keeps the sign of the dividend, so a negative remainder is lifted into 0 to
// inModulus - 1: -1 modulo 10 gives 9. The modulus must be positive.
std::int64_t FloorMod(std::int64_t inValue, std::int64_t inModulus) {
    std::int64_t r = inValue % inModulus;
    return r < 0 ? r + inModulus : r;
}

}  // namespace

bool IsLabelValid(Label const& inLabel, int inNominal, bool inDropFrame) {
    if (inLabel.hours < 0 || inLabel.hours > 23 || inLabel.minutes < 0 || inLabel.minutes > 59 ||
        inLabel.seconds < 0 || inLabel.seconds > 59 || inLabel.frames < 0 || inLabel.frames >= inNominal)
        return false;
    if (inDropFrame && inLabel.seconds == 0 && inLabel.minutes % 10 != 0 && inLabel.frames < DroppedPerMinute(inNominal))
        return false;
    return true;
}

std::int64_t LabelsPerDay(int inNominal, bool inDropFrame) {
    std::int64_t labels = std::int64_t{24} * 3600 * inNominal;
    // Six minutes of each hour are divisible by ten, so 54 skip labels. At 30 labels per second a
    // day has 2592000 - 24 * 54 * 2 = 2589408.
    if (inDropFrame) labels -= std::int64_t{24} * 54 * DroppedPerMinute(inNominal);
    return labels;
}

std::int64_t LabelToIndex(Label const& inLabel, int inNominal, bool inDropFrame) {
    std::int64_t totalMinutes = std::int64_t{inLabel.hours} * 60 + inLabel.minutes;
    std::int64_t index = (totalMinutes * 60 + inLabel.seconds) * inNominal + inLabel.frames;
    // Takes off the labels skipped so far, once per minute begun after minute 0 except every
    // tenth. At nominal 30, 00:01:00;02 gives 1802 - 2 = 1800, directly after 1799 for
    // 00:00:59;29.
    if (inDropFrame) index -= DroppedPerMinute(inNominal) * (totalMinutes - totalMinutes / 10);
    return index;
}

Label IndexToLabel(std::int64_t inIndex, int inNominal, bool inDropFrame) {
    std::int64_t n = FloorMod(inIndex, LabelsPerDay(inNominal, inDropFrame));
    Label label;
    if (inDropFrame) {
        int const dropped = DroppedPerMinute(inNominal);
        std::int64_t perMinute = std::int64_t{60} * inNominal - dropped;
        std::int64_t perTenMinutes = std::int64_t{600} * inNominal - 9 * dropped;
        std::int64_t tens = n / perTenMinutes;
        std::int64_t rest = n % perTenMinutes;
        std::int64_t minuteInTen = 0;
        // The first minute of each ten keeps all its labels; the nine after it are shorter by the
        // dropped ones. At nominal 30, index 1800 gives minuteInTen 1 and rest 0, and adding the 2
        // dropped labels back yields 00:01:00;02.
        if (rest >= std::int64_t{60} * inNominal) {
            minuteInTen = (rest - std::int64_t{60} * inNominal) / perMinute + 1;
            rest -= std::int64_t{60} * inNominal + (minuteInTen - 1) * perMinute;
            rest += dropped;
        }
        std::int64_t totalMinutes = tens * 10 + minuteInTen;
        label.hours = static_cast<int>(totalMinutes / 60);
        label.minutes = static_cast<int>(totalMinutes % 60);
        label.seconds = static_cast<int>(rest / inNominal);
        label.frames = static_cast<int>(rest % inNominal);
    } else {
        label.frames = static_cast<int>(n % inNominal);
        n /= inNominal;
        label.seconds = static_cast<int>(n % 60);
        n /= 60;
        label.minutes = static_cast<int>(n % 60);
        label.hours = static_cast<int>(n / 60);
    }
    return label;
}

// The last label of the day steps to 00:00:00:00, because IndexToLabel wraps the index.
Label NextLabel(Label const& inLabel, int inNominal, bool inDropFrame) {
    return IndexToLabel(LabelToIndex(inLabel, inNominal, inDropFrame) + 1, inNominal, inDropFrame);
}

std::string FormatLabel(Label const& inLabel, bool inDropFrame) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", inLabel.hours, inLabel.minutes, inLabel.seconds,
                  inDropFrame ? ';' : ':', inLabel.frames);
    return text;
}

// Each field takes one or two digits, and a third digit fails as a bad separator. A ';' anywhere,
// or '.' or ',' before the frames, means drop-frame. Ranges are not checked, and outDropFrame is
// written only on success.
std::optional<Label> ParseLabel(std::string const& inText, bool* outDropFrame) {
    int fields[4] = {0, 0, 0, 0};
    std::size_t pos = 0;
    bool drop = false;
    for (int f = 0; f < 4; ++f) {
        if (f > 0) {
            if (pos >= inText.size()) return std::nullopt;
            char sep = inText[pos];
            if (f == 3 && (sep == ';' || sep == '.' || sep == ','))
                drop = true;
            else if (sep != ':' && !(f < 3 && sep == ';'))
                return std::nullopt;
            if (sep == ';' && f < 3) drop = true;
            ++pos;
        }
        std::size_t start = pos;
        while (pos < inText.size() && std::isdigit(static_cast<unsigned char>(inText[pos])) && pos - start < 2) {
            fields[f] = fields[f] * 10 + (inText[pos] - '0');
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    if (pos != inText.size()) return std::nullopt;
    if (outDropFrame != nullptr) *outDropFrame = drop;
    return Label{fields[0], fields[1], fields[2], fields[3]};
}

}  // namespace tessera::tool

