// Appends records to the history named by its argument until it is killed:
// the history tests kill it in the middle of a write.
#include <QCoreApplication>

#include "history/history.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    RunHistory history(QString::fromLocal8Bit(argv[1]));
    RunRecord run;
    run.start = QDateTime::currentDateTime();
    for (qint64 i = 0;; ++i) {
        run.end = QDateTime::currentDateTime();
        run.reasons = {QStringLiteral("append %1").arg(i)};
        history.append(run);
    }
}
