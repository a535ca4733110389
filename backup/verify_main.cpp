// quorvel-verify ARCHIVE: reads ARCHIVE back in full with libzip (see
// archive_readback.h) and reports on its standard output: the number of
// entries on the first line, and for a failure the reason after it. Exit
// status 0 when it read back whole, 1 when it did not, 2 on a wrong call. The
// password of encrypted entries, if any, is the whole standard input, which
// no other user can read, unlike the arguments.
//
// A program of its own, run by the backup (archive_verifier.h): a crash of the
// reader on a damaged archive ends this process, not the window's, and its
// environment can differ from the window's (see main).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include <QFile>

#include "backup/archive_readback.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel-verify ARCHIVE < PASSWORD\n");
        return 2;
    }
    // libzip converts every entry's DOS time with mktime, which with TZ unset
    // looks at /etc/localtime again under glibc's lock at each call: 80,000
    // stats and the reading threads waiting on each other for 20,000 entries.
    // Naming the file reads it once. The times are never looked at here, and
    // the window's own clock is untouched by this process's environment.
    setenv("TZ", ":/etc/localtime", 0);

    const std::string password{std::istreambuf_iterator<char>(std::cin), {}};
    const ReadBackReport readBack =
        readBackArchive(QFile::decodeName(argv[1]), QByteArray::fromStdString(password));
    std::printf("%lld\n", static_cast<long long>(readBack.entries));
    if (!readBack.ok) std::printf("%s", readBack.reason.toUtf8().constData());
    return readBack.ok ? 0 : 1;
}
