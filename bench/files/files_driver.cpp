// Times the load of the program's two files and one change after it: the file
// layer alone (the list read and write, the thirteen reads of the settings
// load and one key's write) and the real window offscreen (creation with both
// loads, then a change that writes the file). Prints the best of RUNS runs of
// each, in milliseconds. Any message box the window would show is printed and
// fails the run.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "app/uFrmBackup.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "settings/IniFile.h"
#include "settings/setting_keys.h"
#include "util/source_list.h"

namespace {

// Stands in for the user, so that no run waits for an answer. Only message, which showResult also
// goes through, sets `shown`; main turns that into the exit code. Questions and file pickers get a
// fixed answer and leave no trace.
class PrintedDialogs : public Dialogs {
public:
    void message(const QString& title, const QString& text, DialogIcon, const QString&) override {
        std::fprintf(stderr, "message %s: %s\n", qPrintable(title), qPrintable(text));
        shown = true;
    }
    void showResult(const QString& title, const QString& text, DialogIcon icon,
                    const QString& details) override {
        message(title, text, icon, details);
    }
    bool confirm(const QString&, const QString&) override { return false; }
    bool confirmUnattended(const QString&, const QString&, int, bool& answeredItself) override {
        // Reports the answer as the dialog's own, as if nobody had been there to give it.
        answeredItself = true;
        return true;
    }
    QString openFile(const OpenFileRequest&) override { return {}; }
    QString pickFolder(const QString&) override { return {}; }
    bool shown = false;
};

PrintedDialogs printed;

// A list of `count` folder entries with accents, about 60 bytes each.
QByteArray listOf(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "/home/usu\xc3\xa1rio/Documentos/Relat\xc3\xb3rios " + QByteArray::number(i) +
                 "/*.*\r\n";
    return bytes;
}

// About `size` bytes of sections the program does not use, then its own keys.
QByteArray settingsOf(qsizetype size) {
    QByteArray bytes;
    // The size is tested only between sections, so the result overshoots by up to one section.
    // Section 0 takes 730 bytes (a 10-byte header, ten lines of 35 and ten of 37), so a `size` of
    // 1000 gives two sections, 1460 bytes.
    for (int section = 0; bytes.size() < size; ++section) {
        bytes += "[OUTRA" + QByteArray::number(section) + "]\r\n";
        for (int key = 0; key < 20; ++key)
            bytes += "CHAVE" + QByteArray::number(key) + "=valor de exemplo n\xc3\xbamero " +
                     QByteArray::number(key) + "\r\n";
    }
    // The program's own sections come last, so a scan from the top has to pass all the filler
    // before it meets them.
    return bytes +
           "[BASICO]\r\nDESTINO_PRINCIPAL=/srv/c\xc3\xb3pia\r\n[FTP]\r\nHOST=h\r\n"
           "[AGENDAMENTO]\r\nHORA1=08:30:00\r\n[GERAL]\r\nNOME_DO_ARQUIVO=1\r\n";
}

// Runs `prepare` before each run with the clock not yet started, so laying out files costs nothing
// in the result. The minimum is kept because other load on the machine can only add time. `runs`
// must be at least 1, or the starting maximum is returned.
double bestOf(int runs, const std::function<void()>& prepare, const std::function<void()>& timed) {
    double best = std::numeric_limits<double>::max();
    for (int run = 0; run < runs; ++run) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        timed();
        // Nanoseconds to milliseconds: 2,500,000 becomes 2.5.
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

// The QFile closes on return, which flushes it, so the bytes are handed over before a timed step
// reads them. A failure aborts the program, as timings without the fixture would mean nothing.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// An empty member skips its file layer timings and leaves that file absent when the window starts.
// With both empty, only the window is timed, as a baseline for the others.
struct Fixture {
    const char* name;
    QByteArray list;      // arquivos.ini, empty for none
    QByteArray settings;  // Quorvel.ini, empty for none
};

void report(const char* what, const char* name, double ms) {
    std::printf("%-34s %-26s %9.1f ms\n", what, name, ms);
}

// The order of the steps matters: each write step prepares nothing and works on what the read step
// before it left, the file on disk and, for the list, `entries` from the last run.
void fileLayer(const Fixture& f, const QString& folder, int runs) {
    const QString list = folder + "/arquivos.ini";
    const QString ini = folder + "/Quorvel.ini";
    if (!f.list.isEmpty()) {
        QStringList entries;
        report(
            "file: read the list", f.name,
            bestOf(
                runs, [&] { writeFile(list, f.list); }, [&] { entries = readSourceList(list); }));
        report("file: write the list", f.name,
               bestOf(
                   runs, [] {}, [&] { writeSourceList(list, entries); }));
    }
    if (!f.settings.isEmpty()) {
        report("file: the 13 reads of the load", f.name,
               bestOf(
                   runs, [&] { writeFile(ini, f.settings); },
                   [&] {
                       // A new IniFile for each key, so the figure includes whatever constructing
                       // one costs, once per key.
                       for (const SettingKey& k : kSettingKeys)
                           IniFile(ini).ReadString(k.section, k.key, QString());
                   }));
        report("file: write one key", f.name,
               bestOf(
                   runs, [] {}, [&] { IniFile(ini).WriteString("FTP", "HOST", "novo"); }));
    }
}

// Times the start first, since the window left by its last run is the one the change step then
// works on.
void window(const Fixture& f, const QString& folder, int runs) {
    std::unique_ptr<TForm1> form;
    const auto prepare = [&] {
        // The old window goes before its files are replaced, so nothing it does while being
        // destroyed can touch the new ones. Both files are then removed, so that none from an
        // earlier fixture remains.
        form.reset();
        QFile::remove(folder + "/arquivos.ini");
        QFile::remove(folder + "/Quorvel.ini");
        if (!f.list.isEmpty()) writeFile(folder + "/arquivos.ini", f.list);
        if (!f.settings.isEmpty()) writeFile(folder + "/Quorvel.ini", f.settings);
    };
    report("window: start, shown", f.name, bestOf(runs, prepare, [&] {
               form = std::make_unique<TForm1>();
               form->show();
               // show() only queues much of the work; handling the events here brings the first
               // layout and paint into the time.
               QApplication::processEvents();
           }));
    const auto change = [&] {
        if (!f.list.isEmpty()) {
            form->caminho->setCurrentRow(-1);  // nothing to remove: the list is rewritten
            form->cxButton2->click();
        } else {
            // Appending makes the text differ in each run ("h", "hx", "hxx"), because setting an
            // equal text would signal no change.
            form->HOST->setText(form->HOST->text() + "x");
        }
        QApplication::processEvents();
    };
    report("window: one change, shown", f.name,
           bestOf(
               runs, [] {}, change));
    form.reset();
}

}  // namespace

// The environment is set before QApplication, which reads it when constructed, and the dialogs and
// program folder before the first window. Both temporary folders are removed on return.
int main(int argc, char** argv) {
    // A platform already chosen in the environment is kept, so the same run can be watched on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    setDialogs(&printed);
    // An unset, non-numeric or negative RUNS falls back to 5, which also keeps bestOf from getting
    // zero runs.
    const int runs =
        qEnvironmentVariableIntValue("RUNS") > 0 ? qEnvironmentVariableIntValue("RUNS") : 5;
    QTemporaryDir folder;
    if (!folder.isValid() || !QFile::link(QStringLiteral(QUORVEL_BIN_DIR "/libzip32.so"),
                                          folder.filePath("libzip32.so")))
        qFatal("no program folder");
    // The same folder that fileLayer and window write the fixtures to, so the window loads these
    // files and not a real installation's.
    AppPaths::setProgramDirForTests(folder.path());

    // Each fixture after the first makes one thing large: the number of entries, the settings file
    // or the length of a single line. A slow figure therefore points at its cause.
    const Fixture fixtures[] = {
        {"no files (for comparison)", {}, {}},
        {"list of 10,000 entries", listOf(10000), {}},
        {"settings of 1 MiB", {}, settingsOf(1024 * 1024)},
        {"list of one 10 MB line", QByteArray(10 * 1000 * 1000, 'a') + "\r\n", {}},
    };
    for (const Fixture& f : fixtures) {
        fileLayer(f, folder.path(), runs);
        window(f, folder.path(), runs);
    }
    return printed.shown ? 1 : 0;
}
