/*
 * Queues keyring work on a pool of one thread and brings each result back to the object's thread,
 * which then updates the settings file and emits the signals. Typing only restarts a timer; its
 * timeout calls store(), which queues the write. readRequest() cuts that pause short, and a read
 * that may need the keyring joins the same queue behind the stores.
 */
#include "job/password_keeper.h"

#include "platform/error.h"
#include "platform/hand_over.h"

#include <variant>

PasswordKeeper::PasswordKeeper(QString iniPath, QObject* parent)
    : QObject(parent), iniPath_(std::move(iniPath)) {
    keyring_.setMaxThreadCount(1);
    for (const StoredPassword which : {StoredPassword::Server, StoredPassword::Archive}) {
        // The enumerator's value is the index, so both values must fit the arrays of two.
        QTimer& pause = pauses_[int(which)];
        pause.setSingleShot(true);
        pause.setInterval(kTypingPauseMs);
        connect(&pause, &QTimer::timeout, this, [this, which] { store(which); });
    }
}

PasswordKeeper::~PasswordKeeper() {
    // Queued work still uses this object to post its result, so it has to end before the members
    // go.
    keyring_.waitForDone();
}

// `work` on the keyring's thread, then `then` with its result here; a write
// of the settings file that fails is said, never raised into the event loop.
template <typename Work, typename Then>
void PasswordKeeper::inOrder(Work work, Then then) {
    keyring_.start([this, work, then] {
        // work() runs here, on the worker, while the capture is being built; only its finished
        // result travels to the other thread.
        postHandedOver(this, [this, then, result = work()] {
            try {
                then(result);
            } catch (const Error& error) {
                emit failed(error.message());
            }
        });
    });
}

void PasswordKeeper::start() {
    inOrder(
        [path = iniPath_] {
            const bool answers = keyring::available();
            return std::pair(answers, answers ? copyPasswordsToKeyring(path) : KeyringCopies{});
        },
        [this](const std::pair<bool, KeyringCopies>& answer) {
            keyringAnswers_ = answer.first;
            if (answer.first) finishKeyringMove(iniPath_, answer.second);
            emit keyringAnswered(answer.first);
        });
}

void PasswordKeeper::typed(StoredPassword which, const QString& password) {
    typed_[int(which)] = password;
    // Starting a running timer begins its pause again: keystrokes at 0, 200 and 400 ms lead to one
    // store, at about 1000 ms.
    pauses_[int(which)].start();
}

void PasswordKeeper::store(StoredPassword which) {
    // A copy, so that the keyring and the recorded place speak of the same text even if typing
    // goes on meanwhile.
    const QString text = typed_[int(which)];
    inOrder([path = iniPath_, which, text] { return storeInKeyring(path, which, text); },
            [this, which, text](PasswordPlace place) {
                recordPasswordPlace(iniPath_, which, text, place);
                emit stored(which);
            });
}

void PasswordKeeper::readRequest(RunTrigger trigger, int slot,
                                 std::function<void(const JobRequest&)> then,
                                 std::function<void(const QString&)> failed) {
    // A text typed a moment ago goes first, or the job would run with the one before.
    for (const StoredPassword which : {StoredPassword::Server, StoredPassword::Archive}) {
        if (!pauses_[int(which)].isActive()) continue;
        // Stopped first, or the timeout would store the same text a second time.
        pauses_[int(which)].stop();
        store(which);
    }
    const bool asksKeyring = keyringAnswers_ || keyringHolds(iniPath_, StoredPassword::Server) ||
                             keyringHolds(iniPath_, StoredPassword::Archive);
    // The error becomes a value because this may run on the worker, where an exception could not
    // reach the caller.
    const auto read = [trigger, slot]() -> std::variant<JobRequest, QString> {
        try {
            return readJobRequest(trigger, slot);
        } catch (const Error& error) {
            return error.message();
        }
    };
    const auto hand = [then, failed](const std::variant<JobRequest, QString>& result) {
        if (const auto* request = std::get_if<JobRequest>(&result)) return then(*request);
        failed(std::get<QString>(result));
    };
    // On this path the callback runs before readRequest() returns, on the other one later; callers
    // must cope with both.
    if (!asksKeyring) return hand(read());
    inOrder(read, hand);
}
