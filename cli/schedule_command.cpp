// quorvel-cli schedule [--systemd]: the schedule's times; with --systemd they
// go into a drop-in of the user's quorvel-backup.timer, one OnCalendar line a
// slot, so that systemd runs the job at those times (and, the timer being
// persistent, at the next boot after a missed one). The window's own schedule
// should then be off.
#include <QDir>
#include <QFile>

#include <cstdio>
#include <optional>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "job/JobRequest.h"
#include "job/job_endings.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "util/slot_time.h"

namespace {

// Texts that slotTime() cannot turn into a time are dropped without a message. The rest keep the
// order of the settings, duplicates included, with seconds written out as systemd's calendar form
// takes them.
QStringList usedSlots(const SettingsSnapshot& settings) {
    QStringList times;
    for (const QString& text : settings.slotTexts)
        if (const std::optional<QTime> time = slotTime(text))
            times << time->toString(QStringLiteral("HH:mm:ss"));
    return times;
}

QString dropInPath() {
    return AppPaths::configHome() +
           QStringLiteral("/systemd/user/quorvel-backup.timer.d/horarios.conf");
}

// The empty OnCalendar= clears the times set earlier in the timer unit; without it the slots would
// add to those. Each slot then becomes a daily line: 08:30:00 gives "OnCalendar=*-*-* 08:30:00".
QByteArray dropIn(const QStringList& times) {
    QByteArray text =
        "# Escrito por quorvel-cli schedule --systemd a partir de Quorvel.ini.\n"
        "[Timer]\n"
        "OnCalendar=\n";
    for (const QString& slot : times) text += "OnCalendar=*-*-* " + slot.toLatin1() + '\n';
    return text;
}

int writeDropIn(const QStringList& times) {
    const QString path = dropInPath();
    try {
        // mkpath() reports failure by its result, so it is turned into an Error to share the
        // message and exit code of a failed write.
        if (!QDir().mkpath(QFileInfo(path).path()))
            throw Error(QStringLiteral("cannot make the folder %1").arg(QFileInfo(path).path()));
        AtomicFile::replace(path, dropIn(times), 0644, AtomicFile::ModeRule::Always);
    } catch (const Error& error) {
        say(QStringLiteral("Não foi possível gravar %1: %2").arg(path, error.message()));
        return ExitCode::kFailure;
    }
    // Only the file is written here; systemd takes it up after a daemon-reload, hence the commands
    // shown to the user.
    say(QStringLiteral(
            "Horários gravados em %1. Ative com: systemctl --user daemon-reload && "
            "systemctl --user enable --now quorvel-backup.timer (ou restart, se já ativo)")
            .arg(path));
    return ExitCode::kSuccess;
}

}  // namespace

int scheduleCommand(const QStringList& words) {
    const Words split = splitWords(words, {QStringLiteral("--systemd")}, false);
    if (split.error || !split.positional.isEmpty())
        return usageError(usageOf(QStringLiteral("schedule")));
    SettingsSnapshot settings;
    try {
        settings = readJobRequest(RunTrigger::Command).settings;
    } catch (const Error& error) {
        // Settings that cannot be read end as a usage error, before any output or write.
        return usageError(error.message());
    }
    const QStringList times = usedSlots(settings);
    if (!split.flags.contains(QStringLiteral("--systemd"))) {
        // The times are listed even when the schedule is off; --systemd does not look at that
        // switch either.
        std::printf("Agendar: %s\n", settings.scheduleOn ? "Sim" : "Não");
        for (const QString& slot : times) std::printf("%s\n", qPrintable(slot));
        return ExitCode::kSuccess;
    }
    // With no slot the drop-in would hold only the clearing line and leave the timer without
    // calendar times, so it is refused here and a drop-in already in place stays as it was.
    if (times.isEmpty()) return usageError(QStringLiteral("Nenhum horário definido."));
    return writeDropIn(times);
}
