// One ZpArchive call from start to end: check the command, select the
// entries, write them to a temporary file beside the target and put it in
// place. Runs on the calling thread; never throws.
#pragma once

#include <cstdint>

#include "archive_options.h"
#include "zip32.h"

namespace zip32 {

int32_t runArchive(const ZCL& command, const ArchiveOptions& options,
                   const ZIPUSERFUNCTIONS& callbacks);

}  // namespace zip32
