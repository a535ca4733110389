// Sends one file to a server with the destination its host names (connect with login, store,
// disconnect, as an upload does) and prints the seconds it took.
// Usage: upload_driver [SCHEME://]HOST[:PORT] USER FILE REMOTE_NAME, the
// password in the environment variable QUORVEL_FTP_PASSWORD (kept off the
// command line), and the server's key pin, when one is known, in
// QUORVEL_SERVER_KEY (as an upload after the first one has it).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <cstdio>

#include "platform/error.h"
#include "upload/any_destination.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s [SCHEME://]HOST[:PORT] USER FILE REMOTE_NAME\n", argv[0]);
        return 2;
    }
    // The SMB module is found beside the executable, which Qt names only
    // once an application object exists.
    const QCoreApplication app(argc, argv);
    AnyDestination client;
    client.Host = QString::fromLocal8Bit(argv[1]);
    client.Username = QString::fromLocal8Bit(argv[2]);
    client.Password = qEnvironmentVariable("QUORVEL_FTP_PASSWORD");
    client.ServerKey = qEnvironmentVariable("QUORVEL_SERVER_KEY");
    QElapsedTimer timer;
    timer.start();
    try {
        client.connect();
        client.put(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
        client.disconnect();
    } catch (const Error& failure) {
        std::fprintf(stderr, "upload failed: %s\n", failure.what());
        return 1;
    }
    std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e9);
    return 0;
}
