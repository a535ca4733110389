/*
 * Keeps two passwords, each in the desktop keyring or scrambled in the settings file, where a
 * marker of "S" sends reads to the keyring. Storing takes two steps: storeInKeyring() tries the
 * keyring and returns the place, and recordPasswordPlace() updates the file from that result.
 * Moving is split as well: copyPasswordsToKeyring() fills the keyring and only reads the file,
 * then finishKeyringMove() sets the markers and empties the copied values. The second step of each
 * pair needs the first one's result.
 */
#include "settings/password_store.h"

#include <QFileInfo>

#include "settings/Criptografar.h"
#include "settings/IniFile.h"

namespace {

struct PasswordKey {
    QString section;
    QString key;
};

PasswordKey keyOf(StoredPassword which) {
    if (which == StoredPassword::Server) return {QStringLiteral("FTP"), QStringLiteral("SENHA")};
    return {QStringLiteral("BASICO"), QStringLiteral("SENHA_ARQUIVO")};
}

// The marker sits in the password's own section: "SENHA" gives "SENHA_NO_CHAVEIRO".
QString markerOf(StoredPassword which) {
    return keyOf(which).key + QStringLiteral("_NO_CHAVEIRO");
}

// The settings folder and the setting: two portable copies keep their own.
// The folder by its real path, so that however it is spelled (a link, a
// trailing "/", "a/../a") one folder has one entry.
QString keyringKey(const QString& iniPath, StoredPassword which) {
    const QFileInfo folder(QFileInfo(iniPath).absolutePath());
    // Empty when the folder does not exist; the absolute path then serves as the name.
    const QString real = folder.canonicalFilePath();
    return (real.isEmpty() ? folder.absoluteFilePath() : real) + QLatin1Char('/') +
           keyOf(which).key;
}

// The key as earlier versions spelled it, when it differs: read as a
// fallback, removed on a store, so a password stored before is not lost.
std::optional<QString> spelledKey(const QString& iniPath, StoredPassword which) {
    const QString spelled = QFileInfo(iniPath).absolutePath() + QLatin1Char('/') + keyOf(which).key;
    if (spelled == keyringKey(iniPath, which)) return std::nullopt;
    return spelled;
}

// The entry by real path comes first because stores write there; the older spelling is asked only
// when that one is missing. KeyringUnavailable passes through to the caller.
std::optional<QString> readFromKeyring(const QString& iniPath, StoredPassword which) {
    if (std::optional<QString> held = keyring::read(keyringKey(iniPath, which))) return held;
    if (const std::optional<QString> spelled = spelledKey(iniPath, which))
        return keyring::read(*spelled);
    return std::nullopt;
}

// Ignores the marker, so a value left behind by an interrupted move can still be seen here.
QString filePassword(const QString& iniPath, StoredPassword which) {
    const PasswordKey key = keyOf(which);
    return passwordFromStored(IniFile(iniPath).ReadString(key.section, key.key, QString()));
}

// The marker first: a crash before the value is emptied leaves a password
// the keyring holds in the file too, which the next start empties.
void markInKeyring(const QString& iniPath, StoredPassword which, bool inKeyring) {
    // Each WriteString replaces the file on its own, so the two writes below are separate steps
    // and their order counts.
    IniFile file(iniPath);
    const PasswordKey key = keyOf(which);
    if (inKeyring) {
        file.WriteString(key.section, markerOf(which), QStringLiteral("S"));
        file.WriteString(key.section, key.key, QString());
    } else {
        file.WriteString(key.section, markerOf(which), QStringLiteral("N"));
    }
}

constexpr StoredPassword kBoth[] = {StoredPassword::Server, StoredPassword::Archive};

}  // namespace

// Anything but exactly "S" means the file: a missing file, a missing marker, "N" or a lowercase
// "s".
bool keyringHolds(const QString& iniPath, StoredPassword which) {
    return IniFile(iniPath).ReadString(keyOf(which).section, markerOf(which), QString()) ==
           QStringLiteral("S");
}

// Once the marker says keyring, the file's value is not used as a fallback: it has normally been
// emptied, and an empty password would hide the failure. Both ways of getting nothing from the
// keyring therefore raise KeyringUnavailable, with a text for the user.
QString readPassword(const QString& iniPath, StoredPassword which) {
    if (!keyringHolds(iniPath, which)) return filePassword(iniPath, which);
    const QString name = which == StoredPassword::Server ? QStringLiteral("do servidor")
                                                         : QStringLiteral("do arquivo");
    std::optional<QString> held;
    try {
        held = readFromKeyring(iniPath, which);
    } catch (const KeyringUnavailable& gone) {
        throw KeyringUnavailable(
            QStringLiteral("A senha %1 está no chaveiro, que não está disponível: %2.")
                .arg(name, gone.message()));
    }
    // A locked keyring answers as if it held nothing.
    if (!held)
        throw KeyringUnavailable(
            QStringLiteral("A senha %1 está no chaveiro, que não a entregou: nenhuma senha "
                           "guardada para esta pasta (%2), ou o chaveiro está bloqueado; "
                           "desbloqueie-o ou guarde-a de novo com quorvel-cli password %3.")
                .arg(name, QFileInfo(iniPath).absolutePath(),
                     which == StoredPassword::Server ? QStringLiteral("ftp")
                                                     : QStringLiteral("archive")));
    return *held;
}

PasswordPlace storeInKeyring(const QString& iniPath, StoredPassword which,
                             const QString& password) {
    // A keyring already found absent or silent is not asked again, so this returns at once.
    if (!keyring::available()) return PasswordPlace::File;
    try {
        // An empty password is not stored as an entry; its entry is removed instead.
        const QString entry = keyringKey(iniPath, which);
        if (password.isEmpty())
            keyring::remove(entry);
        else
            keyring::store(entry, password);
        // Otherwise the old secret would linger, and readFromKeyring() would return it if the new
        // entry ever went missing.
        if (const std::optional<QString> spelled = spelledKey(iniPath, which))
            keyring::remove(*spelled);
        return PasswordPlace::Keyring;
    } catch (const KeyringUnavailable& failed) {
        qWarning("Keyring: %s; the password goes to the settings file.", failed.what());
        return PasswordPlace::File;
    }
}

void recordPasswordPlace(const QString& iniPath, StoredPassword which, const QString& password,
                         PasswordPlace place) {
    if (place == PasswordPlace::Keyring) return markInKeyring(iniPath, which, !password.isEmpty());
    const PasswordKey key = keyOf(which);
    // The value is written before the marker leaves "S". In the other order, a crash between the
    // two would send reads to a value that had been emptied. A marker that is not "S" needs no
    // change, which spares a write.
    IniFile(iniPath).WriteString(key.section, key.key, storedPassword(password));
    if (keyringHolds(iniPath, which)) markInKeyring(iniPath, which, false);
}

PasswordPlace storePassword(const QString& iniPath, StoredPassword which, const QString& password) {
    const PasswordPlace place = storeInKeyring(iniPath, which, password);
    recordPasswordPlace(iniPath, which, password, place);
    return place;
}

// Each password ends in one of three ways: empty in the file, it is skipped and reported nowhere;
// copied, it is listed with the value that was read; failed, it only sets leftInFile.
KeyringCopies copyPasswordsToKeyring(const QString& iniPath) {
    KeyringCopies copies;
    for (const StoredPassword which : kBoth) {
        const QString inFile = filePassword(iniPath, which);
        if (inFile.isEmpty()) continue;
        // Held by the keyring too: a move cut short after its marker.
        if (keyringHolds(iniPath, which)) {
            // Listed without another store, so that the finishing step empties the file's value
            // and the keyring's entry is not overwritten.
            copies.copied.append({which, inFile});
            continue;
        }
        try {
            if (!keyring::available()) {
                copies.leftInFile = true;
                // available() repeats its answer, so going on to the next password would gain
                // nothing; one already copied stays in the result.
                return copies;
            }
            keyring::store(keyringKey(iniPath, which), inFile);
        } catch (const KeyringUnavailable& failed) {
            qWarning("Keyring: %s; the password stays in the settings file.", failed.what());
            copies.leftInFile = true;
            // One failed store does not keep the other password from being tried.
            continue;
        }
        copies.copied.append({which, inFile});
    }
    return copies;
}

// The value is compared again because the file may have changed since the copy. If "abc" was
// copied and the file now holds "xyz", the keyring's copy is outdated: the marker is not set,
// "xyz" stays, and the result is true. True thus tells the caller that the move was not complete.
bool finishKeyringMove(const QString& iniPath, const KeyringCopies& copies) {
    bool leftInFile = copies.leftInFile;
    for (const auto& [which, value] : copies.copied) {
        if (filePassword(iniPath, which) == value)
            markInKeyring(iniPath, which, true);
        else
            leftInFile = true;
    }
    return leftInFile;
}

// Both steps back to back, for a caller with no need to separate them.
bool movePasswordsToKeyring(const QString& iniPath) {
    return finishKeyringMove(iniPath, copyPasswordsToKeyring(iniPath));
}
