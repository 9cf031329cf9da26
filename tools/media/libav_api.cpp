/*
 * Opens four of FFmpeg's libraries and fills a table of function pointers from them, once per
 * process. The handles come first, since each symbol lookup needs one; the first step that fails
 * leaves a message and ends the work. The accessor then returns the complete table or throws that
 * message.
 */
#include "media/libav_api.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
}

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "tool_common.h"

namespace tessera::tool::media {

namespace {

// The libraries of the major versions the headers describe (the ABI the calls were compiled for).
struct Libraries {
    void* avutil = nullptr;
    void* swresample = nullptr;
    void* avcodec = nullptr;
    void* avformat = nullptr;
};

// The major version is part of the name: "avutil" with 59 gives libavutil.so.59, so a library of
// another major is not opened in its place.
std::string SharedName(char const* inName, int inMajor) {
    return std::string("lib") + inName + ".so." + std::to_string(inMajor);
}

}  // namespace

LibavApi const& Libav() {
    static LibavApi api;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        Libraries libraries;
        struct Wanted {
            void** handle;
            char const* name;
            int major;
        } const wanted[] = {{&libraries.avutil, "avutil", LIBAVUTIL_VERSION_MAJOR},
                            {&libraries.swresample, "swresample", LIBSWRESAMPLE_VERSION_MAJOR},
                            {&libraries.avcodec, "avcodec", LIBAVCODEC_VERSION_MAJOR},
                            {&libraries.avformat, "avformat", LIBAVFORMAT_VERSION_MAJOR}};
        for (Wanted const& w : wanted) {
            // Loaded once for the life of the process, never closed.
            *w.handle = ::dlopen(SharedName(w.name, w.major).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (*w.handle == nullptr) {
                failure = std::string("FFmpeg's libraries cannot be loaded: ") + ::dlerror();
                return;
            }
        }
// Expanded once per entry of the function list, which also declares the members of LibavApi, so a
// new entry needs no code here. The return leaves the lambda, not Libav().
#define TESSERA_LIBAV_FIND(library, name)                                                            \
    api.name = reinterpret_cast<decltype(&::name)>(::dlsym(libraries.library, #name));               \
    if (api.name == nullptr) {                                                                       \
        failure = "FFmpeg's libraries lack " #name " (another version than the tool was built for)"; \
        return;                                                                                      \
    }
        TESSERA_LIBAV_FUNCTIONS(TESSERA_LIBAV_FIND)
#undef TESSERA_LIBAV_FIND
    });
    // Tested outside call_once: a throw inside would leave the flag unset and repeat the loading
    // on the next call. This way every later call throws the same message, and a partly filled
    // table is never returned.
    if (!failure.empty()) throw ToolError(failure);
    return api;
}

}  // namespace tessera::tool::media
