#include "settings/keyring.h"

#include <QCoreApplication>
#include <QThread>
#include <future>
#include <memory>
#include <mutex>

#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("Quorvel Backup");
// A key no one stores: reading it tells whether the keyring answers.
const QString kProbeKey = QStringLiteral("quorvel-probe");

struct Answer {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString secret;
};

// The thread the requests run on, with its event loop; ended when the
// application ends, or with the process when there is none.
class KeyringThread {
public:
    KeyringThread() {
        thread_.setObjectName(QStringLiteral("keyring"));
        thread_.start();
        context_.moveToThread(&thread_);
        if (QCoreApplication::instance())
            QObject::connect(
                QCoreApplication::instance(), &QObject::destroyed, &context_, [this] { stop(); },
                Qt::DirectConnection);
    }
    ~KeyringThread() { stop(); }

    QObject* context() { return &context_; }

private:
    void stop() {
        thread_.quit();
        thread_.wait(1000);
    }

    QThread thread_;
    QObject context_;
};

// One request at a time, and none once the keyring has been silent.
std::mutex requestMutex;
QString silence;              // why the keyring is taken for none; under requestMutex
std::optional<bool> answers;  // what available() found; under requestMutex

KeyringThread& keyringThread() {
    static KeyringThread thread;
    return thread;
}

Answer ask(QKeychain::Job* (*make)(), const QString& key, const QString& secret) {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    QMetaObject::invokeMethod(
        keyringThread().context(),
        [make, key, secret, promise] {
            QKeychain::Job* job = make();
            job->setKey(key);
            job->setInsecureFallback(false);  // never a plain file of QtKeychain's own
            if (auto* write = qobject_cast<QKeychain::WritePasswordJob*>(job))
                write->setTextData(secret);
            QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* done) {
                Answer result{done->error(), done->errorString(), {}};
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                    result.secret = read->textData();
                promise->set_value(result);
            });
            job->start();  // deletes itself once finished
        },
        Qt::QueuedConnection);
    if (answer.wait_for(kKeyringWait) != std::future_status::ready) {
        silence = QStringLiteral("o chaveiro não respondeu em %1 s").arg(kKeyringWait.count());
        answers = false;
        throw KeyringUnavailable(silence);
    }
    return answer.get();
}

template <typename Job>
QKeychain::Job* makeJob() {
    return new Job(kService);
}

QString failureText(const Answer& answer) {
    switch (answer.error) {
        case QKeychain::NoBackendAvailable:
            return QStringLiteral("nenhum chaveiro disponível");
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            return QStringLiteral("o chaveiro recusou o acesso (%1)").arg(answer.errorText);
        default:
            return QStringLiteral("o chaveiro falhou (%1)").arg(answer.errorText);
    }
}

// Runs one request under the lock; a keyring already found silent or absent
// is not asked again.
template <typename Job>
Answer request(const QString& key, const QString& secret = {}) {
    if (!silence.isEmpty()) throw KeyringUnavailable(silence);
    const Answer answer = ask(&makeJob<Job>, key, secret);
    if (answer.error == QKeychain::NoError || answer.error == QKeychain::EntryNotFound)
        return answer;
    throw KeyringUnavailable(failureText(answer));
}

}  // namespace

namespace keyring {

bool available() {
    std::lock_guard lock(requestMutex);
    if (answers) return *answers;
    try {
        request<QKeychain::ReadPasswordJob>(kProbeKey);
        answers = true;
    } catch (const KeyringUnavailable& unavailable) {
        silence = unavailable.message();
        answers = false;
    }
    return *answers;
}

QString unavailableReason() {
    std::lock_guard lock(requestMutex);
    return silence;
}

void store(const QString& key, const QString& secret) {
    std::lock_guard lock(requestMutex);
    request<QKeychain::WritePasswordJob>(key, secret);
}

std::optional<QString> read(const QString& key) {
    std::lock_guard lock(requestMutex);
    const Answer answer = request<QKeychain::ReadPasswordJob>(key);
    if (answer.error == QKeychain::EntryNotFound) return std::nullopt;
    return answer.secret;
}

void remove(const QString& key) {
    std::lock_guard lock(requestMutex);
    request<QKeychain::DeletePasswordJob>(key);
}

}  // namespace keyring
