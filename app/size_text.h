// A size as the window shows it, in Brazilian Portuguese: "12,3 MB", "512 bytes".
#pragma once

#include <QLocale>
#include <QString>

inline QString sizeText(qint64 bytes) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil)
        .formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
