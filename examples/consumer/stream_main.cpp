// Uses an installed tessera stream library as a host would: a Generator renders
// two seconds of 29.97 drop-frame LTC across a minute boundary, and a Reader
// takes it back block by block, as an audio callback would hand it over,
// printing every frame and event as it is released. Neither writes a file.
#include <tessera/stream.h>

#include <cstdio>
#include <vector>

namespace {

char const* EventName(tessera::ReaderEventKind inKind) {
    switch (inKind) {
        case tessera::ReaderEventKind::kLocked:
            return "locked";
        case tessera::ReaderEventKind::kLost:
            return "lost";
        case tessera::ReaderEventKind::kJump:
            return "jump";
        case tessera::ReaderEventKind::kDirectionChanged:
            return "direction changed";
        case tessera::ReaderEventKind::kRateDetected:
            return "rate detected";
    }
    return "event";
}

}  // namespace

int main() {
    constexpr double kSampleRate = 48000.0;
    tessera::GeneratorSettings generatorSettings;
    generatorSettings.sampleRate = kSampleRate;
    generatorSettings.rate = tessera::LtcRate::k2997Drop;
    generatorSettings.start = tessera::TimecodeLabel{0, 0, 59, 0};
    generatorSettings.userBits = 0x12345678;
    tessera::Generator generator(generatorSettings);
    if (!generator.IsValid()) {
        std::printf("the generator refused its settings\n");
        return 1;
    }

    tessera::ReaderSettings readerSettings;
    readerSettings.sampleRate = kSampleRate;  // the rate is detected from the signal
    tessera::Reader reader(readerSettings);

    int good = 0;
    int other = 0;
    auto drain = [&]() {
        tessera::ReaderEvent event;
        while (reader.NextEvent(event))
            std::printf("event %s at sample %lld (%s)\n", EventName(event.kind),
                        static_cast<long long>(event.sampleIndex),
                        tessera::GetLtcRateDisplayName(event.rate));
        tessera::ReaderFrame frame;
        while (reader.NextFrame(frame)) {
            bool const isGood = frame.status == tessera::ReadStatus::kGood;
            (isGood ? good : other) += 1;
            std::printf("%s at sample %lld, %s, speed %.3f%s\n",
                        tessera::FormatLabel(frame.label, frame.dropFrame).c_str(),
                        static_cast<long long>(frame.sampleIndex), tessera::GetLtcRateDisplayName(frame.rate),
                        frame.speed, isGood ? "" : " (not good)");
        }
    };

    // Two seconds in blocks of 256 samples.
    std::vector<float> block(256);
    for (int i = 0; i < static_cast<int>(2 * kSampleRate) / 256; ++i) {
        generator.Render(block.data(), block.size());
        reader.Feed(block.data(), block.size());
        drain();
    }
    reader.Finish();
    drain();

    std::printf("%d good frames, %d others, rate %s\n", good, other,
                tessera::GetLtcRateDisplayName(reader.GetRate()));
    return good >= 55 && other == 0 && reader.GetRate() == tessera::LtcRate::k2997Drop ? 0 : 1;
}
