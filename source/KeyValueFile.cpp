#include "KeyValueFile.h"

#include "platform/plainfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr qint64 MaxBytes = 64 * 1024; // a few short settings; anything bigger is not ours
}

QMap<QString, QString> readKeyValueFile(const QString &path)
{
    QMap<QString, QString> values;
    QFile file;
    if (!QFile::exists(path) || !openPlainFile(file, path, QIODevice::ReadOnly))
        return values;
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (bytes.size() > MaxBytes)
        return values;
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        values.insert(QString::fromUtf8(line.left(equals)).trimmed(),
                      QString::fromUtf8(line.mid(equals + 1)).trimmed());
    }
    return values;
}

bool writeKeyValueFile(const QString &path, const QMap<QString, QString> &values)
{
    QByteArray bytes;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // One line per setting: a line break would make a second one.
        if (it.key().contains(QLatin1Char('=')) || it.key().contains(QLatin1Char('\n'))
            || it.value().contains(QLatin1Char('\n')) || it.value().contains(QLatin1Char('\r')))
            return false;
        bytes += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    }
    return writeWholeFile(path, bytes);
}

bool writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(QFileInfo(path).isFile());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write (disk full, size limit) is not an error to QSaveFile.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
