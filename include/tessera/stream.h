// Umbrella header of the stream library (tessera::stream): what a host needs
// around the LTC library to read and render LTC as it streams.
#pragma once

#include <tessera/generator.h>
#include <tessera/ltc_rate.h>
#include <tessera/reader.h>
#include <tessera/stream_export.h>
#include <tessera/timecode_label.h>
#include <tessera/timeline.h>
