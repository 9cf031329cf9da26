// The real LTC recordings the tests and the robustness report read as
// fixtures: where they are and which files they are. They live beside the
// project (never inside it); tests skip visibly when the folder is absent.
#pragma once

#include <cstdlib>
#include <string>

namespace tessera::test {

/// The recordings, by file name (each has a reference dump beside it, NAME.ltcdump).
inline constexpr char const* kRecordingFiles[] = {"24fps.wav",       "25fps.wav",    "2997fps_df.wav",
                                                  "2997fps_ndf.wav", "30fps_df.wav", "30fps_ndf.wav",
                                                  "syncio_25fps.wav"};

#ifdef TESSERA_RECORDINGS_DIR
/// The folder of the recordings: $TESSERA_RECORDINGS_DIR when it is set and not empty, else the one the
/// build was configured with.
inline std::string RecordingsFolder() {
    char const* const chosen = std::getenv("TESSERA_RECORDINGS_DIR");
    return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : std::string(TESSERA_RECORDINGS_DIR);
}

/// The path of one recording (which may not exist).
inline std::string RecordingPath(std::string const& inFile) {
    return RecordingsFolder() + "/" + inFile;
}
#endif

}  // namespace tessera::test
