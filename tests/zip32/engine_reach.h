// For tests that change files while the archive is written: how far the
// engine reads ahead of the writer on this machine, and a hook that makes the
// change at one moment of the run.
#pragma once

#include <sched.h>

#include <QtGlobal>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "engine_limits.h"
#include "zip32_harness.h"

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

// Runs `change` once, at the first progress call for the entry `name`; `ran`
// says afterwards whether it came.
inline ServiceHook changeAtFirstCallFor(std::string name, std::function<void()> change, bool& ran) {
    return
        [name = std::move(name), change = std::move(change), &ran](const Announcement& call, int) {
            if (ran || call.name != name) return;
            ran = true;
            change();
        };
}
