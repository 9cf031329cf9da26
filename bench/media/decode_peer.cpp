// The minimal peer pipeline that `tessera decode` is measured against, as a
// whole process: a file read with libsndfile in blocks of 8192 sample frames,
// its first channel decoded by libltc, one JSON line per frame on standard
// output. With --read-only it only reads the file (the floor of reading it).
//
//   decode_peer [--read-only] FILE
#include <ltc.h>
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    bool const readOnly = argc == 3 && std::strcmp(argv[1], "--read-only") == 0;
    if (argc != 2 && !readOnly) {
        std::fprintf(stderr, "usage: decode_peer [--read-only] FILE\n");
        return 2;
    }
    char const* path = argv[argc - 1];
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    constexpr sf_count_t kBlock = 8192;
    std::size_t const channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(kBlock) * channels), mono(kBlock);
    // libltc's starting estimate of the samples per frame: 25 fps; it follows the signal from there.
    LTCDecoder* decoder = ltc_decoder_create(info.samplerate / 25, 32);
    ltc_off_t position = 0;
    sf_count_t got;
    while ((got = sf_readf_float(file, interleaved.data(), kBlock)) > 0) {
        if (readOnly) continue;
        for (sf_count_t i = 0; i < got; ++i) mono[i] = interleaved[i * channels];
        ltc_decoder_write_float(decoder, mono.data(), static_cast<std::size_t>(got), position);
        position += got;
        LTCFrameExt frame;
        while (ltc_decoder_read(decoder, &frame) > 0) {
            SMPTETimecode time;
            ltc_frame_to_time(&time, &frame.ltc, 1);
            std::printf(
                "{\"sample_index\":%lld,\"timecode\":\"%02u:%02u:%02u%c%02u\",\"user_bits\":%u}\n",
                static_cast<long long>(frame.off_start), time.hours, time.mins, time.secs,
                frame.ltc.dfbit ? ';' : ':', time.frame,
                static_cast<unsigned>(frame.ltc.user1 | frame.ltc.user2 << 4 | frame.ltc.user3 << 8 |
                                      frame.ltc.user4 << 12 | frame.ltc.user5 << 16 | frame.ltc.user6 << 20 |
                                      frame.ltc.user7 << 24 | static_cast<unsigned>(frame.ltc.user8) << 28));
        }
    }
    ltc_decoder_free(decoder);
    sf_close(file);
    return 0;
}
