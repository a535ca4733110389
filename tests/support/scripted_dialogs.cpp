/*
 * Stands in for the real dialogs: each call appends a record to shown and returns at once, with an
 * answer taken from the front of the matching queue if it has one. A test queues its answers
 * before running the code that asks, then reads shown or the filters over it.
 */
#include "support/scripted_dialogs.h"

ScriptedDialogs& ScriptedDialogs::instance() {
    // The cast is unchecked, so a ScriptedDialogs must already be the installed instance.
    return static_cast<ScriptedDialogs&>(dialogs());
}

// Drops unused answers as well as records, so that one test's leftovers cannot answer the next
// test's questions.
void ScriptedDialogs::reset() {
    shown.clear();
    confirmAnswers.clear();
    fileAnswers.clear();
    folderAnswers.clear();
}

void ScriptedDialogs::message(const QString& title, const QString& text, DialogIcon icon,
                              const QString& details) {
    shown.append({ShownDialog::Message, title, text, icon, {}, details});
}

bool ScriptedDialogs::confirm(const QString& title, const QString& text) {
    shown.append({ShownDialog::Confirm, title, text, DialogIcon::Question, {}, {}});
    return confirmAnswers.isEmpty() ? false : confirmAnswers.takeFirst();
}

// Nobody answers an unattended question unless the test queued an answer:
// the time runs out and Yes answers itself.
bool ScriptedDialogs::confirmUnattended(const QString& title, const QString& text, int seconds,
                                        bool& answeredItself) {
    shown.append({ShownDialog::Confirm, title, text, DialogIcon::Question, {}, {}, seconds});
    // Noted before takeFirst(), which may empty the queue. With one No queued, answeredItself is
    // false and the result No; with none, both are true. The queue is the one confirm() uses, so
    // answers must be queued in the order the questions come.
    answeredItself = confirmAnswers.isEmpty();
    return answeredItself || confirmAnswers.takeFirst();
}

void ScriptedDialogs::showResult(const QString& title, const QString& text, DialogIcon icon,
                                 const QString& details) {
    // Recorded as a Message, so messageTexts() includes it, but with waits false, so waiting()
    // leaves it out.
    shown.append({ShownDialog::Message, title, text, icon, {}, details, 0, false});
}

QString ScriptedDialogs::openFile(const OpenFileRequest& request) {
    shown.append({ShownDialog::OpenFile, request.title, {}, DialogIcon::None, request, {}});
    // A null string is the cancel answer.
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString ScriptedDialogs::pickFolder(const QString& title) {
    shown.append({ShownDialog::PickFolder, title, {}, DialogIcon::None, {}, {}});
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
}

QList<ShownDialog> ScriptedDialogs::waiting() const {
    QList<ShownDialog> dialogs;
    for (const ShownDialog& d : shown)
        if (d.waits) dialogs.append(d);
    return dialogs;
}

QStringList ScriptedDialogs::messageTexts() const {
    QStringList texts;
    for (const ShownDialog& d : shown)
        if (d.kind == ShownDialog::Message) texts.append(d.text);
    return texts;
}
