// `tessera generate`: LTC played live on a JACK output port.
#pragma once

#include <string>
#include <vector>

#include "encode_command.h"
#include "tool_common.h"

namespace tessera::tool {

/// Options of `tessera generate`.
struct GenerateOptions {
    std::string start = "00:00:00:00";  ///< a label, or "now" for the time of day
    std::string fps = GetLtcRateName(kDefaultRate);
    RenderOptions render;              ///< level, user bits, flags
    std::string duration;              ///< "": until stopped
    std::vector<std::string> connect;  ///< input ports to connect the output to
    std::string clientName = "tessera-generate";
    std::string server;  ///< "": the default server
    bool quiet = false;
};

/// Runs the command until Ctrl-C, the end of --duration or the server going away; returns the exit status.
int RunGenerate(GenerateOptions const& inOptions);

}  // namespace tessera::tool
