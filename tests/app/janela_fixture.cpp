/*
 * Gives each test a private program folder, runtime folder and set of dialogs, then undoes the
 * process-wide overrides. SetUp must run before criaJanela, because the window takes its paths and
 * tray setting from them. espera keeps the event loop turning while a test waits for background
 * work.
 */
#include "janela_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include "platform/app_paths.h"
#include "platform/clock.h"

void JanelaTeste::SetUp() {
    ASSERT_TRUE(pastaPrograma.isValid() && pastaDeExecucao.isValid());
    // A runtime folder of its own, so that no other program or test running
    // beside this one holds the single-instance guard.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(pastaDeExecucao.path()));
    ASSERT_TRUE(
        QFile::link(QStringLiteral(QUORVEL_BIN_DIR "/libzip32.so"), programa("libzip32.so")));
    AppPaths::setProgramDirForTests(pastaPrograma.path());
    TForm1::DefineBandejaParaTestes(true);
    dialogos().reset();
}

void JanelaTeste::TearDown() {
    // The window goes first, while the program folder and the clock it was working with are still
    // overridden.
    janela.reset();
    AppPaths::setProgramDirForTests(QString());
    TForm1::DefineBandejaParaTestes(std::nullopt);
    Clock::resetForTests();
}

TForm1& JanelaTeste::criaJanela() {
    // The new window is complete before the old one is destroyed; a test that imitates a restart
    // resets janela first.
    janela = std::make_unique<TForm1>();
    return *janela;
}

bool JanelaTeste::espera(const std::function<bool()>& condicao, int limiteMs) {
    QDeadlineTimer prazo(limiteMs);
    while (!condicao()) {
        // The condition is tested before the deadline, so one that already holds succeeds even
        // with a limit of zero.
        if (prazo.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QStringList JanelaTeste::arquivosDoPrograma() const {
    QStringList nomes = QDir(pastaPrograma.path())
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    nomes.removeAll(QStringLiteral("libzip32.so"));
    return nomes;
}

QByteArray JanelaTeste::le(const QString& caminho) const {
    QFile arquivo(caminho);
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
}

void JanelaTeste::escreve(const QString& caminho, const QByteArray& bytes) const {
    QFile arquivo(caminho);
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(arquivo.write(bytes), bytes.size());
}
