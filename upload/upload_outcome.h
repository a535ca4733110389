// How an upload ended, as the upload worker reports it (UploadReport): one
// word for the report, the history (history/history_record.cpp names each in
// the file) and the faces.
#pragma once

enum class UploadOutcome {
    Success,          // sucesso: the server holds the archive under its name
    Failed,           // falhou
    IdentityChanged,  // identidade_mudou: the server's key no longer matches its pin
    Cancelled,        // cancelado
};
