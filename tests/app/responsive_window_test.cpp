// The window over a chain of 100,000 files: one full run and incremental
// runs after it, each kept by retention (MANTER) and sent to a real FTP
// server on 127.0.0.1. Retention and the server's list of needed archives
// read every kept catalogue, seconds each at this size: the event loop must
// still turn at least every 100 ms during each run, its upload and after.
#include <QElapsedTimer>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>

#include "app/widgets/ButtonEdit.h"
#include "app/widgets/PageControl.h"
#include "app/widgets/RadioGroup.h"
#include "platform/clock.h"
#include "support/ftp_server.h"
#include "support/test_files.h"
#include "window_fixture.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kIncrementalRuns = 3;
constexpr qint64 kLongestGapMs = 100;
constexpr int kRunLimitMs = 300000;
constexpr int kAfterRunMs = 1000;  // what the window does once the upload has ended

// The longest wait between two turns of the event loop, at a 10 ms tick.
class LoopWatch {
public:
    LoopWatch() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longestMs_ = qMax(longestMs_, sinceTick_.restart()); });
        sinceTick_.start();
        timer_.start();
    }
    qint64 longestGapMs() const { return longestMs_; }

private:
    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 longestMs_ = 0;
};

class ResponsiveWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
        for (int folder = 0; folder < kFolders; ++folder) {
            const QString path = sources.filePath(QString::number(folder));
            ASSERT_TRUE(QDir().mkpath(path));
            for (int file = 0; file < kFilesPerFolder; ++file)
                writeBytes(path + QStringLiteral("/f%1.txt").arg(file),
                           QByteArray::number(folder * kFilesPerFolder + file));
        }
    }

    TForm1& incrementalWindowThatSends() {
        TForm1& j = createWindowWith({sources.path()}, primary.path());
        j.TIPO_BACKUP->setItemIndex(2);
        j.MANTER->setValue(2);
        j.HOST->setText(server.hostField());
        j.USUARIO->setText(FtpServer::kWriter);
        j.SENHA->setText(FtpServer::kWriterPassword);
        j.cxRadioGroup2->button(0)->click();
        return j;
    }

    // One run at `when` through the button, until its upload's line is
    // written, the tabs are back and a second has passed; the longest gap of
    // the event loop meanwhile.
    qint64 runAndWatch(TForm1& j, const QDateTime& when, int runsBefore) {
        Clock::setNowForTests(when);
        LoopWatch watch;
        j.BtnConfirmar->click();
        const bool ended = waits(
            [&] { return uploadLines() > runsBefore && j.paginas->isEnabled(); }, kRunLimitMs);
        EXPECT_TRUE(ended) << "run " << runsBefore << " did not end";
        QElapsedTimer after;
        after.start();
        waits([&] { return after.elapsed() >= kAfterRunMs; });
        return watch.longestGapMs();
    }

    int uploadLines() const {
        return int(readBytes(program("historico.jsonl")).count("\"tipo\":\"envio\""));
    }

    // A few files of each folder grow, for the next incremental run.
    void changeSomeFiles(int run) {
        for (int folder = 0; folder < kFolders; folder += 10)
            writeBytes(sources.filePath(QStringLiteral("%1/f%2.txt").arg(folder).arg(run)),
                       QByteArray(100 + run, 'c'));
    }

    QTemporaryDir sources, primary;
    FtpServer server;
};

}  // namespace

TEST_F(ResponsiveWindowTest, TheEventLoopNeverStopsForLongOverAChainOfRunsAndUploads) {
    TForm1& j = incrementalWindowThatSends();
    const QDateTime first(QDate(2024, 3, 4), QTime(9, 0));
    for (int run = 0; run <= kIncrementalRuns; ++run) {
        SCOPED_TRACE(run);
        if (run > 0) changeSomeFiles(run);
        const qint64 gap = runAndWatch(j, first.addSecs(3600 * run), run);
        EXPECT_LT(gap, kLongestGapMs);
        EXPECT_EQ(j.mensagem->text(), QStringLiteral("Transferencia Realizada Com Sucesso!"));
    }
    EXPECT_EQ(uploadLines(), kIncrementalRuns + 1);
    const QByteArray history = readBytes(program("historico.jsonl"));
    EXPECT_EQ(history.count("\"resultado\":\"sucesso\""), 2 * (kIncrementalRuns + 1))
        << history.toStdString();
    EXPECT_EQ(namesIn(server.root()).size(), kIncrementalRuns + 1);
}
