// The kinds a restore's history line records ({"tipo":"restauracao"}): where
// the archive was, what was done with existing files and how the restore
// ended. The restore (restore/, above this layer) works in them and the
// history writes and reads them, so each word of the file is spelt once
// (history_record.cpp) and a record cannot hold one the file does not know.
#pragma once

#include <QString>

// principal, secundario, remoto
enum class ArchivePlace { Primary, Secondary, Remote };

// ignorar, substituir, manter_ambos
enum class ExistingFiles { Skip, Overwrite, KeepBoth };

enum class RestoreOutcome {
    Done,           // sucesso: every entry asked for restored or, by the rule, left
    Partial,        // parcial: some refused or failed; the others restored
    WrongPassword,  // senha_incorreta: nothing written
    Failed,         // falhou: the archive could not be read, or no entry matched: nothing written
    Cancelled,      // cancelado: entries done before the cancel stay; none is half written
};

// The file's words: "principal", "substituir", "sucesso" ...
QString placeName(ArchivePlace place);
QString ruleName(ExistingFiles rule);
QString restoreOutcomeName(RestoreOutcome ending);
