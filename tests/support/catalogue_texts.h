// Catalogue entries for tests: the lines a run writes, through the program's
// own writer (a tree's delta against its base's tree worked out here), and
// the first format's whole JSON, written here as the program once wrote it.
#pragma once

#include <QBuffer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "backup/catalogue.h"
#include "backup/catalogue_lines.h"

// The lines of `tree`: every item, or with `base` only those that differ
// from it, and the names of its items absent now.
inline QByteArray catalogueLines(const PointTree& tree, const PointTree* base = nullptr) {
    QHash<QString, CatalogueItem> before;
    if (base)
        for (const CatalogueItem& item : base->items) before.insert(item.name, item);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    CatalogueWriter writer(out, tree.catalogue);
    for (const CatalogueItem& item : tree.items)
        if (!before.contains(item.name) || before.take(item.name) != item) writer.item(item);
    if (base)
        for (const CatalogueItem& item : base->items)
            if (before.contains(item.name)) writer.removed(item.name);
    writer.finish();
    return out.data();
}

// The first format: one object, its header and every item under "itens".
inline QByteArray wholeCatalogueJson(const PointTree& tree) {
    const Catalogue& header = tree.catalogue;
    QJsonObject root{
        {"formato", 1},
        {"id", header.id},
        {"tipo", runKindName(header.kind)},
        {"arquivo", header.archive},
        {"base", header.base ? QJsonValue(QJsonObject{{"arquivo", header.base->archive},
                                                      {"id", header.base->id}})
                             : QJsonValue()}};
    QJsonObject sums;
    for (auto it = header.sums.cbegin(); it != header.sums.cend(); ++it)
        sums.insert(it.key(), it.value());
    if (!sums.isEmpty()) root.insert("somas", sums);
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    json.chop(1);  // the items go in by hand, their names escaped as the program escapes them
    json += ",\"itens\":[";
    for (qsizetype i = 0; i < tree.items.size(); ++i) {
        if (i > 0) json += ',';
        QByteArray line;
        appendItemLine(line, tree.items[i]);
        line.chop(1);
        json += line;
    }
    return json + "]}";
}

// Every field of the header and of each item (names unit for unit).
inline void expectSameTree(const PointTree& got, const PointTree& want) {
    EXPECT_EQ(got.catalogue.id, want.catalogue.id);
    EXPECT_EQ(got.catalogue.kind, want.catalogue.kind);
    EXPECT_EQ(got.catalogue.archive, want.catalogue.archive);
    EXPECT_EQ(got.catalogue.base.has_value(), want.catalogue.base.has_value());
    if (got.catalogue.base && want.catalogue.base) {
        EXPECT_EQ(got.catalogue.base->archive, want.catalogue.base->archive);
        EXPECT_EQ(got.catalogue.base->id, want.catalogue.base->id);
    }
    EXPECT_EQ(got.catalogue.needs, want.catalogue.needs);
    EXPECT_EQ(got.catalogue.sums, want.catalogue.sums);
    ASSERT_EQ(got.items.size(), want.items.size());
    for (qsizetype i = 0; i < got.items.size(); ++i)
        EXPECT_TRUE(got.items[i] == want.items[i]) << got.items[i].name.toStdString();
}
