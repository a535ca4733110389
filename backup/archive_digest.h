// The SHA-256 of an archive file, recorded when the archive is made (the
// history line, the catalogues that build on it) so that every copy read
// later, a download above all, is checked against it before anything in it
// is believed: a changed bit in a central directory can turn a file into a
// link without any CRC noticing.
//
// OpenSSL's digest, which uses the processor's SHA instructions (well over
// 1 GB/s here, about ten times Qt's own); 1 MiB blocks.
//
// Any thread. Raises Error naming the file when it cannot be read.
#pragma once

#include <QString>

#include <atomic>

class QFile;

// Lowercase hex; empty when `cancel` was set meanwhile.
QString sha256OfFile(const QString& path, const std::atomic<bool>& cancel);
// The same of a file open for reading, read from where it stands: its name
// may change meanwhile (a run's archive takes its final name while its sum
// is taken).
QString sha256OfFile(QFile& file, const std::atomic<bool>& cancel);
