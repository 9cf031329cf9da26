// Reading a 10-minute 48 kHz 16-bit WAV of LTC to the end through the tool's
// media input, with libsndfile and with FFmpeg's libraries, against the floor
// of a bare libsndfile read in blocks of 8192 frames; channels 1 and 2.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/media_source.h"
#include "support/ltc_audio.h"
#include "support/work_dir.h"

namespace {

using tessera::tool::media::AudioBlock;
using tessera::tool::media::MediaLibrary;
using tessera::tool::media::MediaSource;
using tessera::tool::media::OpenMedia;
using tessera::tool::media::OpenOptions;

constexpr double kSeconds = 600.0;

// One file per channel count, written once in a private directory that lives as long as the program.
std::string const& TestFile(int inChannels) {
    static tessera::bench::ScopedWorkDir directory(tessera::bench::Trace::kSuppressed);
    static std::map<int, std::string> files;
    auto found = files.find(inChannels);
    if (found != files.end()) return found->second;
    tessera::bench::LtcAudio ltc =
        tessera::bench::GenerateLtcAudio(48000, tessera::bench::LtcRate::k25, kSeconds);
    std::string path = directory.Path() + "/ltc" + std::to_string(inChannels) + ".wav";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = inChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> interleaved(ltc.samples.size() * static_cast<std::size_t>(inChannels));
    for (std::size_t i = 0; i < ltc.samples.size(); ++i)
        for (int c = 0; c < inChannels; ++c) interleaved[i * inChannels + c] = 0.5f * ltc.samples[i];
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(ltc.samples.size()));
    sf_close(file);
    return files.emplace(inChannels, path).first->second;
}

// The floor: libsndfile alone, float blocks of 8192 frames, nothing done with them.
void BM_BareLibsndfile(benchmark::State& ioState) {
    int const channels = static_cast<int>(ioState.range(0));
    std::string const& path = TestFile(channels);
    std::vector<float> buffer(8192 * static_cast<std::size_t>(channels));
    std::int64_t frames = 0;
    for (auto _ : ioState) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        sf_count_t got;
        while ((got = sf_readf_float(file, buffer.data(), 8192)) > 0) {
            benchmark::DoNotOptimize(buffer.data());
            frames += got;
        }
        sf_close(file);
    }
    ioState.SetItemsProcessed(frames);
}

// The tool's media input to the end, each block's channels handed on (as to a reader) and not read here, so
// that the figure compares with the bare read.
void ReadThrough(benchmark::State& ioState, MediaLibrary inLibrary) {
    int const channels = static_cast<int>(ioState.range(0));
    std::string const& path = TestFile(channels);
    OpenOptions options;
    options.library = inLibrary;
    std::int64_t frames = 0;
    for (auto _ : ioState) {
        std::unique_ptr<MediaSource> source = OpenMedia(path, options);
        AudioBlock block;
        while (source->Next(block)) {
            for (int c = 0; c < channels; ++c)
                benchmark::DoNotOptimize(block.Channel(static_cast<std::size_t>(c)));
            frames += static_cast<std::int64_t>(block.frames);
        }
    }
    ioState.SetItemsProcessed(frames);
}

void BM_MediaLibsndfile(benchmark::State& ioState) {
    ReadThrough(ioState, MediaLibrary::kSndfile);
}
void BM_MediaLibav(benchmark::State& ioState) {
    ReadThrough(ioState, MediaLibrary::kLibav);
}

BENCHMARK(BM_BareLibsndfile)
    ->ArgName("channels")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MediaLibsndfile)
    ->ArgName("channels")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MediaLibav)->ArgName("channels")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
