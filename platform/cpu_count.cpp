#include "platform/cpu_count.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sched.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace {

int affinityCount() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return CPU_COUNT(&cpus);
    return int(std::thread::hardware_concurrency());
}

QByteArray firstLineOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readLine(256).trimmed();
}

// The process's cgroup v2 path ("0::/user.slice/..."), empty without one.
QByteArray cgroupPath() {
    QFile file(QStringLiteral("/proc/self/cgroup"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("0::")) return line.mid(3);
    }
    return {};
}

// "QUOTA PERIOD" as CPUs, rounded up; nothing for "max" or a file that is not there.
std::optional<int> quotaOf(const QByteArray& cpuMax) {
    const QList<QByteArray> fields = cpuMax.split(' ');
    if (fields.size() != 2) return std::nullopt;
    bool quotaRead = false;
    bool periodRead = false;
    const qint64 quota = fields[0].toLongLong(&quotaRead);
    const qint64 period = fields[1].toLongLong(&periodRead);
    if (!quotaRead || !periodRead || quota <= 0 || period <= 0) return std::nullopt;
    return int((quota + period - 1) / period);
}

// The smallest quota of the cgroup and those above it: each one limits all below it.
std::optional<int> cgroupQuota() {
    QByteArray path = cgroupPath();
    if (!path.startsWith('/')) return std::nullopt;
    std::optional<int> least;
    while (true) {
        const QString cpuMax =
            QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(path) + QStringLiteral("/cpu.max");
        if (const std::optional<int> quota = quotaOf(firstLineOf(cpuMax)))
            least = std::min(least.value_or(*quota), *quota);
        if (path.isEmpty() || path == "/") break;
        path.truncate(path.lastIndexOf('/'));
    }
    return least;
}

}  // namespace

int usableCpuCount() {
    int count = affinityCount();
    if (const std::optional<int> quota = cgroupQuota()) count = std::min(count, *quota);
    return std::max(count, 1);
}
