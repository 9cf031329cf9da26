// `tessera listen`: LTC read live from a JACK input port.
#pragma once

#include <string>
#include <vector>

namespace tessera::tool {

/// Options of `tessera listen`.
struct ListenOptions {
    std::vector<std::string> connect;  ///< output ports to connect the input to
    std::string fps = "auto";          ///< the rate to read under, or auto
    std::string format = "text";       ///< text, csv or json (JSON Lines)
    bool all = false;                  ///< print invalid and dropped frames too
    std::string clientName = "tessera-listen";
    std::string server;        ///< "": the default server
    bool quiet = false;        ///< no notes or summary on stderr
    double stallReader = 0.0;  ///< for tests: the reading thread sleeps this long after 1 s of audio
};

/// Runs the command until Ctrl-C or the server going away; returns the exit status.
int RunListen(ListenOptions const& inOptions);

}  // namespace tessera::tool
