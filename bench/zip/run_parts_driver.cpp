// Times the two parts of a backup run around the archive writer, as the run
// does them: the walk that sizes the sources for the progress bar, and the
// read-back of the committed archive by libzip, through quorvel-verify.
//
//   run_parts_driver ARCHIVE SOURCE...
//
// Prints "walk SECONDS BYTES" and "verify SECONDS ENTRIES". Exit status 1
// when the archive fails verification (the reason on standard error).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

#include "backup/archive_verifier.h"
#include "backup/source_bytes.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: run_parts_driver ARCHIVE SOURCE...\n");
        return 2;
    }
    const QCoreApplication app(argc, argv);  // the archive reader is found beside this program
    QStringList sources;
    for (int i = 2; i < argc; ++i) sources << QString::fromLocal8Bit(argv[i]);

    QElapsedTimer clock;
    clock.start();
    const qint64 bytes = sourceBytes(sources);
    std::printf("walk %.3f %lld\n", clock.nsecsElapsed() / 1e9, static_cast<long long>(bytes));

    clock.restart();
    const std::atomic<bool> never{false};
    const ReadBackReport verification = verifyArchive(QString::fromLocal8Bit(argv[1]), {}, never);
    std::printf("verify %.3f %lld\n", clock.nsecsElapsed() / 1e9,
                static_cast<long long>(verification.entries));
    if (!verification.ok) std::fprintf(stderr, "%s\n", qPrintable(verification.reason));
    return verification.ok ? 0 : 1;
}
