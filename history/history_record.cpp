/*
 * Converts the three kinds of history record to JSON objects and back. Enum values pass through
 * name tables that serve both directions, so a word written is the word recognised. Each
 * fromJson() first checks "tipo", the words its kind can't do without and both times, and gives
 * nothing if one fails; other missing keys fall back to empty, zero or false. Keys that toJson()
 * leaves out for an unset value therefore read back as unset.
 */
#include "history/history_record.h"

#include <QJsonArray>
#include <QUrl>

#include <array>
#include <cstdlib>
#include <utility>

namespace {

// The size must equal the number of rows: a larger one would add entries with a null name, which a
// missing key would match in valueIn().
template <typename Enum, std::size_t N>
using NameTable = std::array<std::pair<Enum, const char*>, N>;

// These words are stored in existing files. Changing one makes the older lines that hold it
// unreadable, and a value without a row would be written as an empty word that fromJson() then
// refuses.
constexpr NameTable<BackupOutcome, 6> kOutcomes{{
    {BackupOutcome::Success, "sucesso"},
    {BackupOutcome::Partial, "parcial"},
    {BackupOutcome::NoArchive, "sem_arquivo"},
    {BackupOutcome::CopyFailed, "copia_falhou"},
    {BackupOutcome::EmptyList, "lista_vazia"},
    {BackupOutcome::Cancelled, "cancelado"},
}};
constexpr NameTable<RunTrigger, 4> kTriggers{{
    {RunTrigger::Manual, "manual"},
    {RunTrigger::Scheduled, "agendado"},
    {RunTrigger::CatchUp, "recuperado"},
    {RunTrigger::Command, "comando"},
}};
constexpr NameTable<SecondaryCopy, 4> kCopies{{
    {SecondaryCopy::None, "nenhuma"},
    {SecondaryCopy::Done, "feita"},
    {SecondaryCopy::Kept, "mantida"},
    {SecondaryCopy::Failed, "falhou"},
}};
// Verification::Absent has no row on purpose: RunRecord::toJson() leaves the key out for it.
constexpr NameTable<Verification, 3> kVerifications{{
    {Verification::Ok, "ok"},
    {Verification::Failed, "falhou"},
    {Verification::Off, "desligada"},
}};
constexpr NameTable<UploadOutcome, 4> kUploadOutcomes{{
    {UploadOutcome::Success, "sucesso"},
    {UploadOutcome::Failed, "falhou"},
    {UploadOutcome::IdentityChanged, "identidade_mudou"},
    {UploadOutcome::Cancelled, "cancelado"},
}};
constexpr NameTable<ArchivePlace, 3> kPlaces{{
    {ArchivePlace::Primary, "principal"},
    {ArchivePlace::Secondary, "secundario"},
    {ArchivePlace::Remote, "remoto"},
}};
constexpr NameTable<ExistingFiles, 3> kRules{{
    {ExistingFiles::Skip, "ignorar"},
    {ExistingFiles::Overwrite, "substituir"},
    {ExistingFiles::KeepBoth, "manter_ambos"},
}};
constexpr NameTable<RestoreOutcome, 5> kRestoreOutcomes{{
    {RestoreOutcome::Done, "sucesso"},
    {RestoreOutcome::Partial, "parcial"},
    {RestoreOutcome::Failed, "falhou"},
    {RestoreOutcome::WrongPassword, "senha_incorreta"},
    {RestoreOutcome::Cancelled, "cancelado"},
}};

// Gives an empty string for a value that has no row.
template <typename Enum, std::size_t N>
QString nameIn(const NameTable<Enum, N>& table, Enum value) {
    for (const auto& [candidate, name] : table)
        if (candidate == value) return QString::fromLatin1(name);
    return {};
}

// The match is exact, case included. A missing key or a value that is not a string reads as empty
// text and matches no row.
template <typename Enum, std::size_t N>
std::optional<Enum> valueIn(const NameTable<Enum, N>& table, const QJsonValue& name) {
    for (const auto& [value, candidate] : table)
        if (name.toString() == QLatin1String(candidate)) return value;
    return std::nullopt;
}

// "2026-12-14T10:30:00+01:00": local time and its offset, "+00:00" for UTC.
QString localTimeText(const QDateTime& moment) {
    // The offset is the one in force at that moment, not today's, so times on either side of a
    // clock change each keep their own.
    const QDateTime local = moment.toLocalTime();
    const int offsetMinutes = local.offsetFromUtc() / 60;
    // The sign is written apart from the digits. An offset of -12600 seconds is -210 minutes; its
    // absolute value 210 splits into 3 and 30, giving "-03:30". For -30 minutes the hours are 0,
    // which could not carry the sign.
    const int minutes = std::abs(offsetMinutes);
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           (offsetMinutes < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QChar('0'))
               .arg(minutes % 60, 2, 10, QChar('0'));
}

// The offset in the text is honoured: 10:30 at +01:00 becomes 09:30 on a machine set to UTC.
// Missing or malformed text gives an invalid time, which readTimes() refuses.
QDateTime timeFrom(const QJsonValue& text) {
    return QDateTime::fromString(text.toString(), Qt::ISODate).toLocalTime();
}

QJsonArray arrayOf(const QStringList& lines) {
    return QJsonArray::fromStringList(lines);
}

// A missing key or a value that is not an array gives an empty list, so optional lists need no
// check by the caller.
QStringList linesOf(const QJsonValue& array) {
    QStringList lines;
    for (const QJsonValue& line : array.toArray()) lines << line.toString();
    return lines;
}

// The code and the signal are written only when set, which keeps an exit code of 0 distinct from
// no exit code.
QJsonObject endingToJson(const Process::Ending& ending) {
    QJsonObject object{{"iniciado", ending.started}};
    if (ending.exitCode) object["codigo"] = *ending.exitCode;
    if (ending.signal) object["sinal"] = *ending.signal;
    if (ending.cancelled) object["cancelado"] = true;
    return object;
}

Process::Ending endingFrom(const QJsonObject& object) {
    Process::Ending ending;
    ending.started = object["iniciado"].toBool();
    // contains() is needed because toInt() gives 0 for a missing key, which would pass for a
    // successful exit.
    if (object.contains("codigo")) ending.exitCode = object["codigo"].toInt();
    if (object.contains("sinal")) ending.signal = object["sinal"].toInt();
    ending.cancelled = object["cancelado"].toBool();
    return ending;
}

// Start and end: both must be valid times for the line to be a record.
bool readTimes(const QJsonObject& object, QDateTime& start, QDateTime& end) {
    // Both times are stored even when one is invalid, so a caller must drop its record on false.
    // Their order is not checked.
    start = timeFrom(object["inicio"]);
    end = timeFrom(object["fim"]);
    return start.isValid() && end.isValid();
}

}  // namespace

QString outcomeName(BackupOutcome outcome) {
    return nameIn(kOutcomes, outcome);
}

QString placeName(ArchivePlace place) {
    return nameIn(kPlaces, place);
}

QString ruleName(ExistingFiles rule) {
    return nameIn(kRules, rule);
}

QString restoreOutcomeName(RestoreOutcome ending) {
    return nameIn(kRestoreOutcomes, ending);
}

// The keys in the initialiser are written for every run, and the ones below only when they say
// something. A run that was not scheduled has no "horario", so its slot reads back as 0.
QJsonObject RunRecord::toJson() const {
    QJsonObject object{
        {"tipo", "backup"},
        {"inicio", localTimeText(start)},
        {"fim", localTimeText(end)},
        {"gatilho", nameIn(kTriggers, trigger)},
        {"arquivo", archivePath},
        {"bytes", bytes},
        {"entradas", entries},
        {"segundos", seconds},
        {"resultado", outcomeName(outcome)},
        {"motivos", arrayOf(reasons)},
        {"copia_secundaria", nameIn(kCopies, secondaryCopy)},
        {"removidos", arrayOf(removedArchives)},
    };
    if (trigger == RunTrigger::Scheduled) object["horario"] = slot;
    if (verification != Verification::Absent)
        object["verificacao"] = nameIn(kVerifications, verification);
    if (preBackup) object["pre_backup"] = endingToJson(*preBackup);
    // Written only when true; fromJson() takes a missing key as false.
    if (uploadRequested) object["envio"] = true;
    if (kind) object["tipo_backup"] = runKindName(*kind);
    if (!base.isEmpty()) object["base"] = base;
    if (!sha256.isEmpty()) object["sha256"] = sha256;
    return object;
}

std::optional<RunRecord> RunRecord::fromJson(const QJsonObject& object) {
    RunRecord record;
    const auto trigger = valueIn(kTriggers, object["gatilho"]);
    const auto outcome = valueIn(kOutcomes, object["resultado"]);
    const auto copy = valueIn(kCopies, object["copia_secundaria"]);
    // readTimes() comes last in the condition and fills the record's start and end as it checks
    // them. The optionals may be dereferenced only after this return.
    if (object["tipo"].toString() != u"backup" || !trigger || !outcome || !copy ||
        !readTimes(object, record.start, record.end))
        return std::nullopt;
    record.trigger = *trigger;
    record.slot = object["horario"].toInt();
    record.archivePath = object["arquivo"].toString();
    // Sizes and counts need toInteger(): toInt() gives 0 for a number beyond the int range, such
    // as 3221225472 bytes.
    record.bytes = object["bytes"].toInteger();
    record.entries = object["entradas"].toInteger();
    record.seconds = object["segundos"].toDouble();
    record.outcome = *outcome;
    record.reasons = linesOf(object["motivos"]);
    record.secondaryCopy = *copy;
    // Unlike the words checked above, an unknown or missing one here doesn't refuse the line; it
    // reads as Absent.
    record.verification =
        valueIn(kVerifications, object["verificacao"]).value_or(Verification::Absent);
    // Without an object here preBackup stays empty, which means no program was set and not that
    // one failed to start.
    if (object["pre_backup"].isObject())
        record.preBackup = endingFrom(object["pre_backup"].toObject());
    record.removedArchives = linesOf(object["removidos"]);
    record.uploadRequested = object["envio"].toBool();
    record.kind = runKindFrom(object["tipo_backup"].toString());
    record.base = object["base"].toString();
    record.sha256 = object["sha256"].toString();
    return record;
}

QJsonObject UploadRecord::toJson() const {
    QJsonObject object{
        {"tipo", "envio"},
        {"inicio", localTimeText(start)},
        {"fim", localTimeText(end)},
        {"arquivo", archivePath},
        {"destino", QUrl(destination).toString(QUrl::RemovePassword)},
        {"bytes", bytes},
        {"segundos", seconds},
        {"resultado", nameIn(kUploadOutcomes, outcome)},
        {"resposta", serverReply},
        {"tentativas", attempts},
    };
    // Left out when empty, and fromJson() turns the missing keys back into empty values.
    if (!pinnedKey.isEmpty()) object["chave_fixada"] = pinnedKey;
    if (!chainSent.isEmpty()) object["cadeia_enviada"] = arrayOf(chainSent);
    if (!notes.isEmpty()) object["notas"] = arrayOf(notes);
    return object;
}

std::optional<UploadRecord> UploadRecord::fromJson(const QJsonObject& object) {
    UploadRecord record;
    const auto outcome = valueIn(kUploadOutcomes, object["resultado"]);
    // An upload needs only its outcome among the words, so a line without the optional keys is
    // still a record.
    if (object["tipo"].toString() != u"envio" || !outcome ||
        !readTimes(object, record.start, record.end))
        return std::nullopt;
    record.archivePath = object["arquivo"].toString();
    record.destination = object["destino"].toString();
    record.bytes = object["bytes"].toInteger();
    record.seconds = object["segundos"].toDouble();
    record.outcome = *outcome;
    record.serverReply = object["resposta"].toString();
    record.attempts = object["tentativas"].toInt();
    record.pinnedKey = object["chave_fixada"].toString();
    record.chainSent = linesOf(object["cadeia_enviada"]);
    record.notes = linesOf(object["notas"]);
    return record;
}

// Every key is written, zeros and empty lists included, so a restore that did nothing still shows
// its counts.
QJsonObject RestoreRecord::toJson() const {
    return {
        {"tipo", "restauracao"},       {"inicio", localTimeText(start)},
        {"fim", localTimeText(end)},   {"arquivo", archive},
        {"local", placeName(place)},   {"destino", target},
        {"regra", ruleName(rule)},     {"resultado", restoreOutcomeName(outcome)},
        {"restaurados", restored},     {"ignorados", skipped},
        {"mantidos_ambos", keptBoth},  {"bytes", bytes},
        {"motivos", arrayOf(reasons)},
    };
}

std::optional<RestoreRecord> RestoreRecord::fromJson(const QJsonObject& object) {
    RestoreRecord record;
    const auto place = valueIn(kPlaces, object["local"]);
    const auto rule = valueIn(kRules, object["regra"]);
    const auto outcome = valueIn(kRestoreOutcomes, object["resultado"]);
    // Place, rule and outcome must all be known words. One unknown word drops the whole line,
    // which RunHistory::read() then counts as unreadable, rather than showing a restore with a
    // guessed default.
    if (object["tipo"].toString() != u"restauracao" || !place || !rule || !outcome ||
        !readTimes(object, record.start, record.end))
        return std::nullopt;
    record.archive = object["arquivo"].toString();
    record.place = *place;
    record.target = object["destino"].toString();
    record.rule = *rule;
    record.outcome = *outcome;
    record.restored = object["restaurados"].toInteger();
    record.skipped = object["ignorados"].toInteger();
    record.keptBoth = object["mantidos_ambos"].toInteger();
    record.bytes = object["bytes"].toInteger();
    record.reasons = linesOf(object["motivos"]);
    return record;
}
