// A 1 GiB archive to every destination: the copy the server keeps on its disk
// matches the local file byte for byte. (Reading back is tested on smaller
// archives, which go through the same code.)
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/destination_servers.h"
#include "upload/any_destination.h"
#include "upload_fixture.h"

namespace {

constexpr qint64 kBlock = 1 << 20;
constexpr qint64 kSize = qint64(1) << 30;

// Random blocks, each made different from the others by its number.
void writeLargeFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block = randomBytes(kBlock, 7);
    for (qint64 i = 0; i < kSize / kBlock; ++i) {
        std::memcpy(block.data(), &i, sizeof i);
        ASSERT_EQ(file.write(block), kBlock);
    }
}

bool sameBytes(const QString& a, const QString& b) {
    QFile first(a), second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) return false;
    if (first.size() != second.size()) return false;
    while (!first.atEnd())
        if (first.read(kBlock) != second.read(kBlock)) return false;
    return true;
}

class DestinationLargeTest : public testing::TestWithParam<DestinationKind> {};

TEST_P(DestinationLargeTest, AGibibyteArchiveArrivesWhole) {
    const std::unique_ptr<DestinationServer> server = startDestinationServer(GetParam());
    if (!server->skipReason().isEmpty()) GTEST_SKIP() << server->skipReason().toStdString();
    QTemporaryDir local;
    const QString archive = local.filePath("Backup_14122026.zip");
    writeLargeFile(archive);
    AnyDestination destination;
    destination.Host = server->hostField("pc1");
    destination.Username = server->user();
    destination.Password = server->password();
    destination.connect();

    destination.put(archive, "Backup_14122026.zip");
    EXPECT_TRUE(sameBytes(archive, server->storedFile("pc1", "Backup_14122026.zip")));
}

INSTANTIATE_TEST_SUITE_P(Servers, DestinationLargeTest, testing::ValuesIn(allDestinationKinds()),
                         [](const testing::TestParamInfo<DestinationKind>& info) {
                             return destinationKindName(info.param);
                         });

}  // namespace
