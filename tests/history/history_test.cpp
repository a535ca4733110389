#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <thread>

#include "history/history.h"
#include "platform/app_paths.h"
#include "platform/error.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/qt_print.h"
#include "support/read_only_folder.h"
#include "support/test_files.h"
#include "support/time_zone.h"

namespace {

QDateTime at(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toLocalTime();
}

RunRecord runAt(const char* start, BackupOutcome outcome = BackupOutcome::Success) {
    RunRecord run;
    run.start = at(start);
    run.end = run.start.addSecs(12);
    run.archivePath = QStringLiteral("/backups/Backup_Seg.zip");
    run.outcome = outcome;
    return run;
}

QList<QJsonObject> linesIn(const QString& path) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : readBytes(path).split('\n')) {
        if (line.isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.left(80).toStdString();
        objects << document.object();
    }
    return objects;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QTemporaryDir temp;
    QString path = temp.filePath("historico.jsonl");
    RunHistory history{path};
    TimeZoneForTest zone{"Europe/Berlin"};
};

TEST_F(HistoryTest, ARunIsOneLineWithEveryField) {
    RunRecord run = runAt("2026-12-14T10:30:00+01:00", BackupOutcome::Partial);
    run.end = at("2026-12-14T10:31:05+01:00");
    run.trigger = RunTrigger::Scheduled;
    run.slot = 2;
    run.bytes = 5'000'000'000;
    run.entries = 1234;
    run.seconds = 65.5;
    run.reasons = {QStringLiteral("zip warning: name not matched: /lost"), QStringLiteral("Sáb")};
    run.secondaryCopy = SecondaryCopy::Kept;
    run.verification = Verification::Ok;
    run.preBackup = Process::Ending{true, std::nullopt, 15, false};
    run.removedArchives = {QStringLiteral("/backups/Backup_01122026.zip")};
    history.append(run);

    const QList<QJsonObject> lines = linesIn(path);
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "tipo": "backup", "inicio": "2026-12-14T10:30:00+01:00",
        "fim": "2026-12-14T10:31:05+01:00", "gatilho": "agendado", "horario": 2,
        "arquivo": "/backups/Backup_Seg.zip", "bytes": 5000000000, "entradas": 1234,
        "segundos": 65.5, "resultado": "parcial",
        "motivos": ["zip warning: name not matched: /lost", "Sáb"],
        "copia_secundaria": "mantida", "verificacao": "ok",
        "pre_backup": {"iniciado": true, "sinal": 15},
        "removidos": ["/backups/Backup_01122026.zip"]})")
                                     .object();
    EXPECT_EQ(lines[0], expected);

    const HistoryView view = history.read();
    ASSERT_EQ(view.runs.size(), 1);
    EXPECT_EQ(view.runs[0].toJson(), expected);
    EXPECT_EQ(view.runs[0].start, run.start);
}

TEST_F(HistoryTest, OutcomesAndOptionalFieldsHaveTheirNames) {
    const std::pair<BackupOutcome, const char*> outcomes[] = {
        {BackupOutcome::Success, "sucesso"},       {BackupOutcome::Partial, "parcial"},
        {BackupOutcome::NoArchive, "sem_arquivo"}, {BackupOutcome::CopyFailed, "copia_falhou"},
        {BackupOutcome::EmptyList, "lista_vazia"}, {BackupOutcome::Cancelled, "cancelado"},
    };
    for (const auto& [outcome, name] : outcomes) {
        const QJsonObject json = runAt("2026-06-01T08:00:00+02:00", outcome).toJson();
        EXPECT_EQ(json["resultado"].toString(), QLatin1String(name));
        EXPECT_EQ(RunRecord::fromJson(json)->outcome, outcome) << name;
    }
    // A manual run without verification or pre-backup program has none of their keys.
    const QJsonObject manual = runAt("2026-06-01T08:00:00+02:00").toJson();
    EXPECT_EQ(manual["gatilho"].toString(), u"manual");
    EXPECT_EQ(manual["copia_secundaria"].toString(), u"nenhuma");
    EXPECT_FALSE(manual.contains("horario") || manual.contains("verificacao") ||
                 manual.contains("pre_backup"));
    EXPECT_EQ(manual["inicio"].toString(), u"2026-06-01T08:00:00+02:00");
}

TEST_F(HistoryTest, AnUploadIsOneLineAndNeverHoldsThePassword) {
    UploadRecord upload;
    upload.start = at("2026-12-14T10:32:00+01:00");
    upload.end = at("2026-12-14T10:33:00+01:00");
    upload.archivePath = QStringLiteral("/backups/Backup_Seg.zip");
    upload.destination = QStringLiteral("ftp://maria:s3cret@127.0.0.1:2121/backups");
    upload.bytes = 4096;
    upload.seconds = 60;
    upload.outcome = UploadOutcome::Failed;
    upload.serverReply = QStringLiteral("552 Disk full");
    upload.attempts = 3;
    history.append(upload);

    EXPECT_FALSE(readBytes(path).contains("s3cret"));
    const HistoryView view = history.read();
    ASSERT_EQ(view.uploads.size(), 1);
    EXPECT_TRUE(view.runs.isEmpty());
    EXPECT_EQ(view.uploads[0].destination, u"ftp://maria@127.0.0.1:2121/backups");
    EXPECT_EQ(view.uploads[0].outcome, UploadOutcome::Failed);
    EXPECT_EQ(view.uploads[0].serverReply, u"552 Disk full");
    EXPECT_EQ(view.uploads[0].attempts, 3);
    EXPECT_EQ(linesIn(path)[0]["tipo"].toString(), u"envio");
}

// A restore's line as the file has always held it (a fixture written before
// its kinds were enums): keys sorted, the kinds in the file's words.
constexpr char kRestoreLine[] =
    R"({"arquivo":"/backups/Backup_Seg.zip","bytes":5000000000,"destino":"/",)"
    R"("fim":"2026-12-14T11:00:05+01:00","ignorados":2,"inicio":"2026-12-14T11:00:00+01:00",)"
    R"("local":"remoto","mantidos_ambos":1,"motivos":["../x: contém .."],"regra":"manter_ambos",)"
    R"("restaurados":3,"resultado":"senha_incorreta","tipo":"restauracao"})";

// A restore's line is written byte for byte as before, reads back whole, and
// counts as a record beside the runs, not as an unreadable line.
TEST_F(HistoryTest, ARestoreIsTheSameLineBesideTheRuns) {
    history.append(runAt("2026-12-14T10:30:00+01:00"));
    RestoreRecord restore;
    restore.start = at("2026-12-14T11:00:00+01:00");
    restore.end = at("2026-12-14T11:00:05+01:00");
    restore.archive = QStringLiteral("/backups/Backup_Seg.zip");
    restore.place = ArchivePlace::Remote;
    restore.target = QStringLiteral("/");
    restore.rule = ExistingFiles::KeepBoth;
    restore.outcome = RestoreOutcome::WrongPassword;
    restore.restored = 3;
    restore.skipped = 2;
    restore.keptBoth = 1;
    restore.bytes = 5'000'000'000;
    restore.reasons = QStringList{QStringLiteral("../x: contém ..")};
    history.append(restore);
    EXPECT_TRUE(readBytes(path).endsWith(QByteArray(kRestoreLine) + '\n'))
        << readBytes(path).toStdString();

    const HistoryView view = history.read();
    EXPECT_EQ(view.unreadableLines, 0);
    EXPECT_EQ(view.runs.size(), 1);
    ASSERT_EQ(view.restores.size(), 1);
    const RestoreRecord& back = view.restores[0];
    EXPECT_EQ(back.place, ArchivePlace::Remote);
    EXPECT_EQ(back.rule, ExistingFiles::KeepBoth);
    EXPECT_EQ(back.outcome, RestoreOutcome::WrongPassword);
    EXPECT_EQ(back.reasons, restore.reasons);
    EXPECT_EQ(QJsonDocument(back.toJson()).toJson(QJsonDocument::Compact), kRestoreLine);
    EXPECT_EQ(history.newestLines(1).value(0)["tipo"].toString(), u"restauracao");
}

// Each kind of a restore in its file word and back; a word the file does not
// know makes the line no record.
template <typename Kind, std::size_t N>
void expectWords(const std::pair<Kind, const char*> (&words)[N], Kind RestoreRecord::*field,
                 const char* key) {
    RestoreRecord restore;
    restore.start = at("2026-06-01T08:00:00+02:00");
    restore.end = restore.start.addSecs(3);
    for (const auto& [kind, word] : words) {
        restore.*field = kind;
        QJsonObject json = restore.toJson();
        EXPECT_EQ(json[key].toString(), QLatin1String(word));
        const std::optional<RestoreRecord> back = RestoreRecord::fromJson(json);
        ASSERT_TRUE(back) << word;
        EXPECT_EQ((*back).*field, kind) << word;
        json[key] = QStringLiteral("desconhecido");
        EXPECT_FALSE(RestoreRecord::fromJson(json)) << key;
    }
}

TEST_F(HistoryTest, RestoreKindsHaveTheirWords) {
    const std::pair<ArchivePlace, const char*> places[] = {
        {ArchivePlace::Primary, "principal"},
        {ArchivePlace::Secondary, "secundario"},
        {ArchivePlace::Remote, "remoto"},
    };
    const std::pair<ExistingFiles, const char*> rules[] = {
        {ExistingFiles::Skip, "ignorar"},
        {ExistingFiles::Overwrite, "substituir"},
        {ExistingFiles::KeepBoth, "manter_ambos"},
    };
    const std::pair<RestoreOutcome, const char*> outcomes[] = {
        {RestoreOutcome::Done, "sucesso"},
        {RestoreOutcome::Partial, "parcial"},
        {RestoreOutcome::Failed, "falhou"},
        {RestoreOutcome::WrongPassword, "senha_incorreta"},
        {RestoreOutcome::Cancelled, "cancelado"},
    };
    expectWords(places, &RestoreRecord::place, "local");
    expectWords(rules, &RestoreRecord::rule, "regra");
    expectWords(outcomes, &RestoreRecord::outcome, "resultado");
}

// A restore's worker thread and the window append at once: no line is lost.
TEST_F(HistoryTest, AppendsFromTwoThreadsKeepEveryLine) {
    constexpr int kEach = 40;
    const auto appendMany = [this](const char* start) {
        RunHistory own(path);
        for (int i = 0; i < kEach; ++i) own.append(runAt(start));
    };
    std::thread other(appendMany, "2026-12-14T10:30:00+01:00");
    appendMany("2026-12-14T11:30:00+01:00");
    other.join();
    EXPECT_EQ(history.read(1000).runs.size(), 2 * kEach);
}

TEST_F(HistoryTest, UploadEndingsAndThePinHaveTheirNames) {
    const std::pair<UploadOutcome, const char*> outcomes[] = {
        {UploadOutcome::Success, "sucesso"},
        {UploadOutcome::Failed, "falhou"},
        {UploadOutcome::IdentityChanged, "identidade_mudou"},
        {UploadOutcome::Cancelled, "cancelado"},
    };
    for (const auto& [outcome, name] : outcomes) {
        UploadRecord upload;
        upload.start = at("2026-06-01T08:00:00+02:00");
        upload.end = upload.start.addSecs(3);
        upload.outcome = outcome;
        upload.pinnedKey = QStringLiteral("sha256//cGlu");
        const QJsonObject json = upload.toJson();
        EXPECT_EQ(json["resultado"].toString(), QLatin1String(name));
        const std::optional<UploadRecord> back = UploadRecord::fromJson(json);
        ASSERT_TRUE(back) << name;
        EXPECT_EQ(back->outcome, outcome) << name;
        EXPECT_EQ(back->pinnedKey, QStringLiteral("sha256//cGlu"));
    }
}

TEST_F(HistoryTest, ReadingAMissingHistoryCreatesNothing) {
    const HistoryView view = history.read();
    EXPECT_TRUE(view.runs.isEmpty());
    EXPECT_FALSE(view.lastSuccess || view.oldestStart);
    EXPECT_TRUE(namesIn(temp.path()).isEmpty());
}

// An installed copy (read-only program folder): the history lives in the
// configuration folder, which its first record makes.
TEST_F(HistoryTest, AnInstalledCopyKeepsItInTheConfigurationFolderMadeByTheFirstRecord) {
    QTemporaryDir program;
    AppPaths::setProgramDirForTests(program.path());
    const auto restore = qScopeGuard([] { AppPaths::setProgramDirForTests({}); });
    const EnvironmentVariableForTest configHome("XDG_CONFIG_HOME", temp.path().toUtf8());
    const ReadOnlyFolderForTest readOnly(program.path());
    if (!readOnly.skipReason().isEmpty()) GTEST_SKIP() << readOnly.skipReason().toStdString();

    RunHistory installed;
    EXPECT_TRUE(installed.read().runs.isEmpty());
    EXPECT_TRUE(namesIn(temp.path()).isEmpty());
    installed.append(runAt("2026-12-14T10:30:00+01:00"));
    EXPECT_EQ(linesIn(temp.filePath("Quorvel/historico.jsonl")).size(), 1);
    EXPECT_TRUE(namesIn(program.path()).isEmpty());
}

// It names the user's files and folders: for the user alone, also when an
// older one was readable by all.
TEST_F(HistoryTest, IsReadableByTheUserAlone) {
    history.append(runAt("2026-12-14T10:30:00+01:00"));
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    history.append(runAt("2026-12-14T11:30:00+01:00"));
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(HistoryTest, NewestRunsFirstAndTheLastSuccessBeyondThem) {
    history.append(runAt("2026-12-10T08:30:00+01:00", BackupOutcome::Success));
    history.append(runAt("2026-12-11T08:30:00+01:00", BackupOutcome::Success));
    for (int day = 12; day <= 14; ++day) {
        const QByteArray start = QStringLiteral("2026-12-%1T08:30:00+01:00").arg(day).toLatin1();
        history.append(runAt(start.constData(), BackupOutcome::NoArchive));
    }
    writeBytes(path, readBytes(path) + "not json\n{\"tipo\":\"backup\"}\n");

    const HistoryView view = history.read(2);
    ASSERT_EQ(view.runs.size(), 2);
    EXPECT_EQ(view.runs[0].start, at("2026-12-14T08:30:00+01:00"));
    EXPECT_EQ(view.runs[1].start, at("2026-12-13T08:30:00+01:00"));
    ASSERT_TRUE(view.lastSuccess);
    EXPECT_EQ(view.lastSuccess->start, at("2026-12-11T08:30:00+01:00"));
    EXPECT_EQ(view.oldestStart, at("2026-12-10T08:30:00+01:00"));
    EXPECT_EQ(view.unreadableLines, 2);
}

// A run whose upload never ended (the program was ended or killed first) is
// found at the next start; one whose upload ended, or that asked none, is not.
struct UnfinishedCase {
    const char* name;
    bool requested;
    std::optional<int> uploadSecondsAfterRun;  // none: no upload line
    bool unfinished;
};

class UnfinishedUploadTest : public HistoryTest,
                             public ::testing::WithParamInterface<UnfinishedCase> {};

TEST_P(UnfinishedUploadTest, IsTheNewestRequestWithoutAnUploadLine) {
    RunRecord run = runAt("2026-12-14T08:30:00+01:00");
    run.uploadRequested = GetParam().requested;
    history.append(run);
    if (GetParam().uploadSecondsAfterRun) {
        UploadRecord upload;
        upload.start = run.end;
        upload.end = run.end.addSecs(*GetParam().uploadSecondsAfterRun);
        upload.archivePath = run.archivePath;
        history.append(upload);
    }
    const std::optional<RunRecord> found = unfinishedUpload(history.read());
    EXPECT_EQ(found.has_value(), GetParam().unfinished);
    if (found) {
        EXPECT_EQ(found->archivePath, run.archivePath);
    }
}

INSTANTIATE_TEST_SUITE_P(
    History, UnfinishedUploadTest,
    ::testing::Values(UnfinishedCase{"never_ended", true, std::nullopt, true},
                      UnfinishedCase{"ended", true, 40, false},
                      UnfinishedCase{"an_earlier_upload_only", true, -3600, true},
                      UnfinishedCase{"none_asked", false, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryTest, StaysUnderOneMebibyteByDroppingTheOldestLines) {
    QByteArray old;
    for (int i = 0; old.size() < RunHistory::kMaxFileBytes - 100; ++i) {
        RunRecord run = runAt("2026-01-01T00:00:00+01:00");
        run.reasons = {QString::number(i), QString(400, 'r')};
        old += QJsonDocument(run.toJson()).toJson(QJsonDocument::Compact) + '\n';
    }
    writeBytes(path, old);
    history.append(runAt("2026-12-14T10:30:00+01:00", BackupOutcome::Cancelled));

    // Whole lines of the old file were dropped from its front, only as many as needed.
    const QByteArray now = readBytes(path);
    EXPECT_LT(now.size(), RunHistory::kMaxFileBytes);
    const QByteArray keptOld = now.left(now.lastIndexOf('\n', now.size() - 2) + 1);
    ASSERT_TRUE(old.endsWith(keptOld));
    const qsizetype dropped = old.size() - keptOld.size();
    ASSERT_GT(dropped, 0);
    const qsizetype lastDroppedLine = dropped - (old.lastIndexOf('\n', dropped - 2) + 1);
    EXPECT_GE(now.size() + lastDroppedLine, RunHistory::kMaxFileBytes);
    EXPECT_EQ(linesIn(path).last()["resultado"].toString(), u"cancelado");
}

TEST_F(HistoryTest, AHugeListOfReasonsIsCutAndKeepsTheOtherRuns) {
    history.append(runAt("2026-12-13T08:30:00+01:00"));
    RunRecord run = runAt("2026-12-14T08:30:00+01:00", BackupOutcome::Partial);
    for (int i = 0; i < 200'000; ++i) run.reasons << QStringLiteral("missing /data/file%1").arg(i);
    history.append(run);

    const HistoryView view = history.read();
    ASSERT_EQ(view.runs.size(), 2);
    const QStringList reasons = view.runs[0].reasons;
    EXPECT_LT(reasons.size(), 10'000);
    EXPECT_EQ(reasons.first(), u"missing /data/file0");
    EXPECT_EQ(reasons.last(),
              QStringLiteral("(mais %1 linhas não registradas)").arg(200'000 - reasons.size() + 1));
}

TEST_F(HistoryTest, NeverWritesThroughALinkNorReadsASpecialFile) {
    const QString elsewhere = temp.filePath("elsewhere");
    writeBytes(elsewhere, "precious\n");
    ASSERT_TRUE(QFile::link(elsewhere, path));
    EXPECT_THROW(history.append(runAt("2026-12-14T08:30:00+01:00")), Error);
    EXPECT_THROW(history.read(), Error);
    EXPECT_EQ(readBytes(elsewhere), "precious\n");

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_THROW(history.read(), Error);
    EXPECT_THROW(history.append(runAt("2026-12-14T08:30:00+01:00")), Error);
}

// A writer appending in a loop is killed at moments spread over its writes:
// each time the file holds whole lines only, all of them records.
TEST_F(HistoryTest, AKillDuringAnAppendLeavesWholeLines) {
    QByteArray prefill;
    RunRecord filler = runAt("2026-01-01T00:00:00+01:00");
    filler.reasons = {QString(2000, 'f')};
    while (prefill.size() < 800 * 1024)
        prefill += QJsonDocument(filler.toJson()).toJson(QJsonDocument::Compact) + '\n';
    writeBytes(path, prefill);
    for (int delayMs : {0, 3, 7, 15, 40}) {
        ChildProcess writer;
        ASSERT_TRUE(
            writer.start(QStringLiteral(HISTORY_WRITER), {path}, QStringLiteral("/dev/null")))
            << writer.error().toStdString();
        const QByteArray before = readBytes(path);
        for (int waited = 0; readBytes(path) == before && waited < 10000; waited += 5)
            QThread::msleep(5);
        QThread::msleep(delayMs);
        writer.kill();  // and reaps it
        const QByteArray content = readBytes(path);
        ASSERT_TRUE(content.endsWith('\n')) << "after " << delayMs << " ms";
        const QList<QJsonObject> lines = linesIn(path);
        EXPECT_EQ(history.read().unreadableLines, 0);
        EXPECT_GT(lines.size(), 300);
    }
    EXPECT_TRUE(readBytes(path).contains("append ")) << "no append finished";
}

}  // namespace
