// Umbrella header: everything a host needs from tessera.
#pragma once

#include <corbel/corbel.h>
#include <tessera/decoder.h>
#include <tessera/export.h>
#include <tessera/sample_count.h>
#include <tessera/smpte_ltc_frame.h>
#include <tessera/utility.h>
#include <tessera/version.h>
