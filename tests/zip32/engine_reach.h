// How far the engine reads ahead of the writer on this machine, for tests
// that change a file while the archive is written.
#pragma once

#include <sched.h>

#include <QtGlobal>
#include <algorithm>

#include "engine_limits.h"

// A file in more blocks than the engine's memory budget lets it read ahead of
// the writer on this machine: a block reserves its input and about as much
// again for its output.
inline qint64 beyondReadAhead() {
    cpu_set_t cpus;
    size_t cores = 1;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) cores = std::max(1, CPU_COUNT(&cpus));
    const size_t budget = zip32::kBudgetBase + zip32::kBudgetPerWorker * cores;
    const size_t blocksInFlight = budget / (2 * zip32::kBlockSize);
    return static_cast<qint64>((blocksInFlight + 8) * zip32::kBlockSize);
}
