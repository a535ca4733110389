// The catalogue's text, line by line (backup/catalogue_format.md): the
// header, an item, a name gone; and the whole-tree JSON of the first format,
// still read. Written by hand: building a QJsonObject per item takes several
// times as long for a large selection. Read one line at a time, each parsed
// alone, so no whole text stands beside its parse.
//
// Any thread; a StringPool belongs to one thread at a time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

#include "backup/catalogue.h"

// One QString per distinct value, shared by every item that has it: the
// holder, owner and group names repeat across a whole tree.
class StringPool {
public:
    QString intern(const QString& text);

private:
    QSet<QString> known_;
};

void appendHeaderLine(QByteArray& out, const Catalogue& header);
void appendItemLine(QByteArray& out, const CatalogueItem& item);
void appendRemovedLine(QByteArray& out, const QString& name);

// The lines' format; a header of another is not ours.
inline constexpr int kLinesFormat = 2;

// Nothing when the line is not a header of the line format.
std::optional<Catalogue> headerFrom(QByteArrayView line);

// A line after the header: an item, or the name of one gone since the base.
struct RemovedName {
    QString name;
};
using CatalogueLine = std::variant<CatalogueItem, RemovedName>;
std::optional<CatalogueLine> lineFrom(QByteArrayView line, StringPool& pool);

// The first format: one JSON object, header and every item. Its needs are
// its holders and its base.
std::optional<PointTree> wholeTreeFrom(const QByteArray& json, StringPool& pool);
