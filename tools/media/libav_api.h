// FFmpeg's libraries, loaded when an input first needs them.
//
// Linked into the program, libavformat and libavcodec bring some 140 shared
// libraries with them (every codec library they were built with), whose
// loading costs about 35 ms and 20 MB before main() runs: more than reading a
// 10-minute WAV with libsndfile takes. So they are opened with dlopen() the
// first time a file is not one libsndfile reads, and the functions the media
// input calls are found by name; an audio file read by libsndfile never loads
// them.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
}

namespace tessera::tool::media {

// Every function of FFmpeg's libraries that the media input calls, with the library it lives in.
#define TESSERA_LIBAV_FUNCTIONS(X)            \
    X(avutil, av_dict_free)                   \
    X(avutil, av_dict_set)                    \
    X(avutil, av_dict_set_int)                \
    X(avutil, av_fourcc_make_string)          \
    X(avutil, av_frame_alloc)                 \
    X(avutil, av_frame_free)                  \
    X(avutil, av_frame_unref)                 \
    X(avutil, av_free)                        \
    X(avutil, av_freep)                       \
    X(avutil, av_log_set_level)               \
    X(avutil, av_malloc)                      \
    X(avutil, av_rescale_q)                   \
    X(avutil, av_strerror)                    \
    X(avcodec, av_get_exact_bits_per_sample)  \
    X(avcodec, av_packet_alloc)               \
    X(avcodec, av_packet_free)                \
    X(avcodec, av_packet_unref)               \
    X(avcodec, avcodec_alloc_context3)        \
    X(avcodec, avcodec_find_decoder)          \
    X(avcodec, avcodec_free_context)          \
    X(avcodec, avcodec_get_name)              \
    X(avcodec, avcodec_open2)                 \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_receive_frame)         \
    X(avcodec, avcodec_send_packet)           \
    X(avformat, av_find_input_format)         \
    X(avformat, av_read_frame)                \
    X(avformat, avformat_alloc_context)       \
    X(avformat, avformat_close_input)         \
    X(avformat, avformat_find_stream_info)    \
    X(avformat, avformat_open_input)          \
    X(avformat, avio_alloc_context)           \
    X(avformat, avio_context_free)            \
    X(swresample, swr_alloc_set_opts2)        \
    X(swresample, swr_convert)                \
    X(swresample, swr_free)                   \
    X(swresample, swr_init)

/// The functions, as found in the loaded libraries.
struct LibavApi {
#define TESSERA_LIBAV_MEMBER(library, name) decltype(&::name) name = nullptr;
    TESSERA_LIBAV_FUNCTIONS(TESSERA_LIBAV_MEMBER)
#undef TESSERA_LIBAV_MEMBER
};

/// The libraries' functions, loading them on the first call (thread-safe). Throws ToolError (without a
/// file name) when the libraries cannot be loaded.
LibavApi const& Libav();

}  // namespace tessera::tool::media
