// The archive component: turns a list of names and a set of options into one
// call of libzip32.so.
//
// Design. The library is loaded once per process and shared: every TtsqZip
// holds one counted load from its construction to its destruction
// (zip32_binding.h). The library reports through four callbacks, plain C
// function pointers that carry no object, so the handlers they forward to are
// process-wide too: ExecuteZip registers its component's handlers right before
// the archive call, and the component that ran ExecuteZip last gets the reports.
//
// Threads. Components are created and destroyed on the UI thread; ExecuteZip
// runs on a worker thread of the backup run, and the callbacks come on that
// thread while ZpArchive runs. Nothing is locked: one run goes at a time, and the
// UI thread leaves the component and the load alone while it runs. The thread
// start and the hand-back of the run's result order the accesses.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "archive/Archiver.h"
#include "archive/Zip32.h"
#include "archive/zip32_binding.h"
#include "archive/zip_options.h"

// Holds one load of the library for the lifetime of its owner.
class Zip32Load {
public:
    explicit Zip32Load(const QString& dllName) { LoadZip32Dll(dllName); }
    ~Zip32Load() { UnloadZip32Dll(false); }
    Zip32Load(const Zip32Load&) = delete;
    Zip32Load& operator=(const Zip32Load&) = delete;
};

class TtsqZip : public Archiver {
public:
    // Loads libzip32.so; a failed load raises Error with its message and holds nothing.
    TtsqZip();
    ~TtsqZip() override = default;
    TtsqZip(const TtsqZip&) = delete;
    TtsqZip& operator=(const TtsqZip&) = delete;

    TZipOptions& ZipOptions() { return zipOptions_; }

    QStringList& FilesToZip() { return filesToZip_; }
    // Copies the lines of `files`; the component's own list is left as it is.
    void setFilesToZip(const QStringList& files);

    const QString& ZipFileName() const { return zipFileName_; }
    void setZipFileName(const QString& value) { zipFileName_ = value; }

    // "v" and the library's detailed version text.
    QString Zip32DLLVersion() const;
    QString Version() const { return QStringLiteral("1.0"); }

    TZipPrint OnPrint;
    TZipPassword OnPassword;
    TZipComment OnComment;
    TZipService OnService;

    // Hands the options to the library; raises Error when it refuses them.
    virtual void ApplyZipOptions();
    // Registers this component's handlers as the library's callbacks; gives ZpInit's result.
    virtual int32_t InitUserFunctions(ZIPUSERFUNCTIONS& functions);
    bool EncryptionSupported();
    // Writes ZipFileName from FilesToZip. Raises Error when ZipFileName is empty
    // (checked first) or the options are refused; gives 0 without calling the
    // library when the list is empty, else ZpArchive's result, uninterpreted.
    virtual int32_t ExecuteZip();

    // The run's view of ExecuteZip: the handlers are set for the call only,
    // and the library's result code becomes the archiver's result.
    Result writeArchive(const QString& archivePath, const QStringList& names,
                        const QByteArray& password, const PrintHandler& print,
                        const ProgressHandler& progress, const QString& namingRoot = {}) override;

private:
    Zip32Load load_;  // first: the load comes before anything else and goes last
    QStringList filesToZip_;
    TZipOptions zipOptions_;
    QString zipFileName_;
    // The texts the last option record pointed at (date, root folder, temporary
    // folder): the library may read them until the archive call has returned.
    std::array<QByteArray, 3> optionTexts_;
};
