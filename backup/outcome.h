// How a backup run ended, and what the user reads of it: one table of texts
// (outcome.cpp) for the result box, the history's column and the tray. The
// history file's own names are in history/history_record.cpp.
#pragma once

#include <QString>
#include <optional>

enum class BackupOutcome {
    Success,     // archive written with every source, copy (if any) done
    Partial,     // archive written, some sources missing or unreadable
    NoArchive,   // no archive written
    CopyFailed,  // archive written, the secondary copy failed
    EmptyList,   // nothing to archive: the source list is empty
    Cancelled,   // ended by stop(), when the program ends
};

// What became of the secondary copy: nenhuma, feita, mantida, falhou.
enum class SecondaryCopy { None, Done, Kept, Failed };

// The result box's text and title; its icon is the warning icon.
struct OutcomeMessage {
    QString text;
    QString title;
};

// The box for an outcome; none for a cancelled run (the program is ending).
std::optional<OutcomeMessage> messageFor(BackupOutcome outcome);

// The outcome in a word or two, as the history's list shows it ("Sucesso").
QString outcomeLabel(BackupOutcome outcome);
