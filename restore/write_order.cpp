/*
 * The constructor reorders the caller's list and cuts it into index ranges, and take() hands out
 * positions in that list, so it must not change while threads draw from it.
 */
#include "restore/write_order.h"

#include <algorithm>

namespace {

constexpr qint64 kLargeFileBytes = 1024 * 1024;

}  // namespace

WriteOrder::WriteOrder(QList<PlannedEntry>& files, qsizetype threads)
    : threads_(std::max<qsizetype>(threads, 1)), stretches_(new Stretch[size_t(threads_) + 1]) {
    const auto large = [](const PlannedEntry& file) { return file.entry.bytes >= kLargeFileBytes; };
    const auto small = std::stable_partition(files.begin(), files.end(), large);
    std::stable_sort(files.begin(), small,
                     [](const auto& a, const auto& b) { return a.entry.bytes > b.entry.bytes; });
    const qsizetype first = qsizetype(small - files.begin());
    stretches_[0].end = first;
    for (qsizetype at = 0; at < threads_; ++at) {
        Stretch& stretch = stretches_[size_t(at) + 1];
        // Multiplying before dividing spreads the remainder without gaps: 2 large and 10 small
        // files on 3 threads give 2-5, 5-8 and 8-12, ends excluded.
        stretch.next = first + (files.size() - first) * at / threads_;
        stretch.end = first + (files.size() - first) * (at + 1) / threads_;
    }
}

std::optional<qsizetype> WriteOrder::take(qsizetype thread) {
    const auto from = [](Stretch& stretch) -> std::optional<qsizetype> {
        // Keeps a spent counter from growing at every call; threads passing together may still
        // overrun the end, so the fetched index is checked again.
        if (stretch.next.load(std::memory_order_relaxed) >= stretch.end) return std::nullopt;
        const qsizetype at = stretch.next++;
        return at < stretch.end ? std::optional(at) : std::nullopt;
    };
    if (const std::optional<qsizetype> at = from(stretches_[0])) return at;
    for (qsizetype step = 0; step < threads_; ++step)
        if (const std::optional<qsizetype> at =
                from(stretches_[size_t((thread + step) % threads_) + 1]))
            return at;
    return std::nullopt;
}
