/*
 * Turns the component's names and options into one archive call. ExecuteZip hands over the
 * options, then the callbacks, then the command, in that order. writeArchive wraps it for a backup
 * run: it sets handlers, encryption flag and root folder for the one call, puts them back
 * afterwards and translates the result code.
 */
#include "archive/tsqZip.h"

#include <QFile>

#include <cstring>

#include "archive/zip_command.h"
#include "platform/error.h"

namespace {

// The pointer is good only while `text` stays alive and unchanged.
const char* textOrNull(const QByteArray& text) {
    return text.isEmpty() ? nullptr : text.constData();
}

}  // namespace

TtsqZip::TtsqZip() : load_(Zip32DllName), zipOptions_(*this) {}

void TtsqZip::setFilesToZip(const QStringList& files) {
    if (&files == &filesToZip_) return;
    filesToZip_ = files;
}

QString TtsqZip::Zip32DLLVersion() const {
    return "v" + GetZip32Version(true);
}

void TtsqZip::ApplyZipOptions() {
    const TZipOptions& options = zipOptions_;
    // Stored in the member before the pointers below are taken, since the record holds pointers
    // and not copies. The next call replaces the texts and so ends the earlier pointers.
    optionTexts_ = {options.DateAfter().toUtf8(), QFile::encodeName(options.RootDir()),
                    QFile::encodeName(options.TempDir())};
    ZPOPT record{};
    record.date = textOrNull(optionTexts_[0]);
    record.rootDir = textOrNull(optionTexts_[1]);
    record.tempDir = textOrNull(optionTexts_[2]);
    for (int n = 0; n < TZipFlagOptionCount; ++n)
        record.flags[n] = options.ZipFlagOptions().contains(TZipFlagOption(n)) ? -1 : 0;
    record.encryption = 0;
    record.recurse = options.RecurseSubDirs();
    record.repair = options.Repair();
    // The level goes over as a digit character: 6 becomes '6'.
    record.level = static_cast<char>('0' + options.CompressLevel());
    if (!ZpSetOptions(record)) throw Error(QStringLiteral("Failed to set Zip Options."));
}

int32_t TtsqZip::InitUserFunctions(ZIPUSERFUNCTIONS& functions) {
    // Hands on the handlers as they are now, so they must be set before ExecuteZip is called.
    FillUserFunctions(functions, OnPrint, OnPassword, OnComment, OnService);
    return ZpInit(functions);
}

bool TtsqZip::EncryptionSupported() {
    return ZpGetOptions().encryption != 0;
}

int32_t TtsqZip::ExecuteZip() {
    if (zipFileName_.isEmpty()) throw Error(QStringLiteral("ZipFileName not provided."));
    if (filesToZip_.isEmpty()) return 0;
    ApplyZipOptions();
    ZIPUSERFUNCTIONS functions{};
    InitUserFunctions(functions);
    ZipCommand command(zipFileName_, filesToZip_);
    return ZpArchive(command.record());
}

Archiver::Result TtsqZip::writeArchive(const QString& archivePath, const QStringList& names,
                                       const QByteArray& password, const PrintHandler& print,
                                       const ProgressHandler& progress, const QString& namingRoot) {
    OnPrint = [&print](const char* buffer, uint32_t size, int32_t&) {
        // The text ends at its NUL or after `size` bytes, whichever comes first; trimming drops
        // the line ending.
        if (print) print(QString::fromUtf8(buffer, qstrnlen(buffer, size)).trimmed());
    };
    OnService = [&progress](const char* buffer, uint32_t size, int32_t& result) {
        // Here `size` is the count of source bytes, not the length of the text, so the name is
        // read up to its NUL. A result left alone stays 0 and the call goes on.
        if (progress && progress(QString::fromUtf8(buffer), size)) result = 1;
    };
    // The library's buffer takes the password and its NUL; a longer one is
    // left out and the library refuses the call.
    OnPassword = [&password](char* p, int32_t n, const char*, const char*, int32_t&) {
        // A QByteArray keeps a NUL behind its data, hence the + 1. With n = 8, a password of 7
        // bytes fits and one of 8 does not.
        if (password.size() < n) std::memcpy(p, password.constData(), password.size() + 1);
    };
    const TZipFlagOptions flags = zipOptions_.ZipFlagOptions();
    const uint32_t encrypt = TZipFlagOptions{zfoEncryptFiles}.bits();
    // Only the encryption bit follows the password; the other flags keep the user's choice.
    zipOptions_.setZipFlagOptions(TZipFlagOptions::fromBits(
        password.isEmpty() ? flags.bits() & ~encrypt : flags.bits() | encrypt));
    const QString rootDir = zipOptions_.RootDir();
    zipOptions_.setRootDir(namingRoot);
    struct HandlersReset {
        TtsqZip& zip;
        TZipFlagOptions flags;
        QString rootDir;
        // Runs on every way out, also when ExecuteZip raises Error, so the options of this call do
        // not leak into the next.
        ~HandlersReset() {
            zip.OnPrint = nullptr, zip.OnService = nullptr, zip.OnPassword = nullptr;
            zip.zipOptions_.setZipFlagOptions(flags);
            zip.zipOptions_.setRootDir(rootDir);
        }
    } reset{*this, flags, rootDir};
    setZipFileName(archivePath);
    setFilesToZip(names);
    // Any code but the two named ones counts as no archive.
    switch (ExecuteZip()) {
        case ZP_RESULT_OK:
            return Result::Complete;
        case ZP_RESULT_SOURCES_MISSING:
            return Result::SourcesMissing;
        default:
            return Result::NoArchive;
    }
}
