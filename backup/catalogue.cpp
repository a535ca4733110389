/*
 * Gives run kinds their catalogue text and back, collects the archives a tree draws on, and
 * streams a catalogue to a device through one buffer. The constructor only fills that buffer, so
 * the header precedes whatever item() and removed() add. finish() has to come last, since lines
 * short of the flush limit wait until then.
 */
#include "backup/catalogue.h"

#include <QIODevice>

#include "backup/catalogue_lines.h"
#include "platform/error.h"

namespace {

// The buffer goes out once it holds this much.
constexpr qsizetype kFlushBytes = 1 << 20;

}  // namespace

QString runKindName(RunKind kind) {
    switch (kind) {
        case RunKind::Full:
            return QStringLiteral("completo");
        case RunKind::Differential:
            return QStringLiteral("diferencial");
        case RunKind::Incremental:
            return QStringLiteral("incremental");
    }
    return {};
}

std::optional<RunKind> runKindFrom(const QString& name) {
    for (RunKind kind : {RunKind::Full, RunKind::Differential, RunKind::Incremental})
        if (runKindName(kind) == name) return kind;
    return std::nullopt;
}

QStringList PointTree::holders() const {
    QStringList names{catalogue.archive};
    QString last = catalogue.archive;  // items come in runs of one holder
    for (const CatalogueItem& item : items) {
        // With A the catalogue's own archive and items held by B, B, A, B, only the first B is
        // appended: the second stops here, the last two at contains().
        if (item.holder == last || item.holder.isEmpty()) continue;
        last = item.holder;
        if (!names.contains(last)) names.append(last);
    }
    return names;
}

CatalogueWriter::CatalogueWriter(QIODevice& out, const Catalogue& header) : out_(out) {
    appendHeaderLine(buffer_, header);
}

void CatalogueWriter::item(const CatalogueItem& item) {
    appendItemLine(buffer_, item);
    flushAbove(kFlushBytes);
}

void CatalogueWriter::removed(const QString& name) {
    appendRemovedLine(buffer_, name);
    flushAbove(kFlushBytes);
}

void CatalogueWriter::finish() {
    flushAbove(0);
}

void CatalogueWriter::flushAbove(qsizetype bytes) {
    // finish() passes 0, which the size test lets through, so the empty test is what stops a write
    // of nothing.
    if (buffer_.size() < bytes || buffer_.isEmpty()) return;
    if (out_.write(buffer_) != buffer_.size())
        throw Error(QStringLiteral("cannot write the catalogue: %1").arg(out_.errorString()));
    buffer_.resize(0);  // keeps its room for the next lines
}
