// encode_peer: the peer pipeline that `tessera encode` is measured against:
// libltc renders consecutive 25 fps frames from 01:00:00:00 at 48 kHz, and
// libsndfile writes them as a 16-bit mono WAV in blocks, synced to disk
// before the file is closed. About what a small program built on the two
// libraries does; run it side by side with the tool, for example
//
//   encode_peer OUT.wav 600
//   tessera encode -q -o OUT.wav --fps 25 --start 01:00:00:00 --duration 600
//
// Exit status 0 on success, 1 when the file cannot be written, 2 for usage.
#include <ltc.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: encode_peer OUT.wav SECONDS\n");
        return 2;
    }
    double const seconds = std::atof(argv[2]);
    int const sampleRate = 48000;
    double const fps = 25.0;
    long const frames = static_cast<long>(seconds * fps);
    if (frames <= 0) return 2;

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }

    LTCEncoder* encoder = ltc_encoder_create(sampleRate, fps, LTC_TV_625_50, LTC_USE_DATE);
    ltc_encoder_set_volume(encoder, -18.0);
    SMPTETimecode start{};
    start.hours = 1;
    ltc_encoder_set_timecode(encoder, &start);

    std::vector<ltcsnd_sample_t> rendered(ltc_encoder_get_buffersize(encoder));
    std::vector<short> block;
    for (long i = 0; i < frames; ++i) {
        ltc_encoder_encode_frame(encoder);
        int const count = ltc_encoder_copy_buffer(encoder, rendered.data());
        block.resize(static_cast<std::size_t>(count));
        // libltc's samples are unsigned 8-bit around 128.
        for (int k = 0; k < count; ++k) block[k] = static_cast<short>((rendered[k] - 128) * 256);
        if (sf_write_short(file, block.data(), count) != count) {
            std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(file));
            return 1;
        }
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    sf_write_sync(file);
    return sf_close(file) == 0 ? 0 : 1;
}
