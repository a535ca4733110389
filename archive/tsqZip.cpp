#include "archive/tsqZip.h"

#include <QFile>

#include "archive/zip_command.h"
#include "util/error.h"

namespace {

const char* textOrNull(const QByteArray& text) {
    return text.isEmpty() ? nullptr : text.constData();
}

}  // namespace

TtsqZip::TtsqZip() : FLoad(Zip32DllName), FZipOptions(*this) {}

void TtsqZip::setFilesToZip(const QStringList& files) {
    if (&files == &FFilesToZip) return;
    FFilesToZip = files;
}

QString TtsqZip::Zip32DLLVersion() const {
    return "v" + GetZip32Version(true);
}

void TtsqZip::ApplyZipOptions() {
    const TZipOptions& options = FZipOptions;
    FOptionTexts = {options.DateAfter().toUtf8(), QFile::encodeName(options.RootDir()),
                    QFile::encodeName(options.TempDir())};
    ZPOPT record{};
    record.date = textOrNull(FOptionTexts[0]);
    record.rootDir = textOrNull(FOptionTexts[1]);
    record.tempDir = textOrNull(FOptionTexts[2]);
    for (int n = 0; n < TZipFlagOptionCount; ++n)
        record.flags[n] = options.ZipFlagOptions().contains(TZipFlagOption(n)) ? -1 : 0;
    record.encryption = 0;
    record.recurse = options.RecurseSubDirs();
    record.repair = options.Repair();
    record.level = static_cast<char>('0' + options.CompressLevel());
    if (!ZpSetOptions(record)) throw Erro(QStringLiteral("Failed to set Zip Options."));
}

int32_t TtsqZip::InitUserFunctions(ZIPUSERFUNCTIONS& functions) {
    FillUserFunctions(functions, OnPrint, OnPassword, OnComment, OnService);
    return ZpInit(functions);
}

bool TtsqZip::EncryptionSupported() {
    return ZpGetOptions().encryption != 0;
}

int32_t TtsqZip::ExecuteZip() {
    if (FZipFileName.isEmpty()) throw Erro(QStringLiteral("ZipFileName not provided."));
    if (FFilesToZip.isEmpty()) return 0;
    ApplyZipOptions();
    ZIPUSERFUNCTIONS functions{};
    InitUserFunctions(functions);
    ZipCommand command(FZipFileName, FFilesToZip);
    return ZpArchive(command.record());
}
