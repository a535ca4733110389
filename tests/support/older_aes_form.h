// Our library once wrote every AES entry AE-2 with CRC 0, which libzip fails
// for 20 bytes or more. Such archives are made here from what the library
// writes today: every AES field back to vendor version 2, every AES entry's
// CRC 0, in both headers.
#pragma once

#include <QByteArray>

inline quint32 u16At(const QByteArray& bytes, qsizetype at) {
    return uchar(bytes[at]) | uchar(bytes[at + 1]) << 8;
}
inline quint32 u32At(const QByteArray& bytes, qsizetype at) {
    return u16At(bytes, at) | u16At(bytes, at + 2) << 16;
}

// The header at `header` (method at `methodAt`, CRC at `crcAt`) with its
// extra fields at `extraAt`, `extraSize` bytes long.
inline void makeOlderAesHeader(QByteArray& archive, qsizetype header, int methodAt, int crcAt,
                               qsizetype extraAt, qsizetype extraSize) {
    if (u16At(archive, header + methodAt) != 99) return;
    archive.replace(header + crcAt, 4, QByteArray(4, '\0'));
    for (qsizetype field = extraAt; field + 4 <= extraAt + extraSize;
         field += 4 + u16At(archive, field + 2)) {
        if (u16At(archive, field) == 0x9901) archive[field + 4] = 2, archive[field + 5] = 0;
    }
}

inline void makeOlderAesForm(QByteArray& archive) {
    for (qsizetype local = 0; u32At(archive, local) == 0x04034b50;) {
        const qsizetype extraAt = local + 30 + u16At(archive, local + 26);
        makeOlderAesHeader(archive, local, 8, 14, extraAt, u16At(archive, local + 28));
        local = extraAt + u16At(archive, local + 28) + u32At(archive, local + 18);
    }
    const qsizetype end = archive.size() - 22;
    for (qsizetype central = u32At(archive, end + 16); u32At(archive, central) == 0x02014b50;) {
        const qsizetype extraAt = central + 46 + u16At(archive, central + 28);
        const qsizetype extraSize = u16At(archive, central + 30);
        makeOlderAesHeader(archive, central, 10, 16, extraAt, extraSize);
        central = extraAt + extraSize + u16At(archive, central + 32);
    }
}
