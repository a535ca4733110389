#include "window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "app/widgets/ButtonEdit.h"
#include "platform/clock.h"
#include "support/test_files.h"

void WindowTest::SetUp() {
    ASSERT_TRUE(programFolder.isValid() && runFolder.isValid());
    // A runtime folder of its own, so that no other program or test running
    // beside this one holds the single-instance guard.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runFolder.path()));
    TForm1::setTrayAvailableForTests(true);
    scriptedDialogs().reset();
}

void WindowTest::TearDown() {
    window.reset();
    TForm1::setTrayAvailableForTests(std::nullopt);
    Clock::resetForTests();
}

// Once the history it read at start is shown, as a person would see it.
TForm1& WindowTest::createWindow() {
    window = std::make_unique<TForm1>();
    EXPECT_TRUE(waits([this] { return !window->historyPending(); }, 10000));
    return *window;
}

TForm1& WindowTest::createWindowWith(const QStringList& entries, const QString& primaryFolder) {
    QByteArray list;
    for (const QString& entry : entries) list += entry.toUtf8() + "\r\n";
    writeBytes(program("arquivos.ini"), list);
    TForm1& j = createWindow();
    j.DESTINO_PRINCIPAL->setText(primaryFolder);
    return j;
}

QStringList WindowTest::programFiles() const {
    QStringList names = namesIn(programFolder.path());
    for (const QString& link : ProgramFolderForTest::privateFiles()) names.removeAll(link);
    return names;
}
