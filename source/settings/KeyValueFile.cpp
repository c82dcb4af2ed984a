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
    return tryReadKeyValueFile(path, MaxBytes).value_or(QMap<QString, QString>());
}

std::optional<QMap<QString, QString>> tryReadKeyValueFile(const QString &path, qint64 maxBytes)
{
    QMap<QString, QString> values;
    QFile file;
    // exists() follows links, so a link whose target is gone looks absent; the second test sends
    // it on to the open instead of reporting an empty map.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return values;
    if (!openPlainFile(file, path, QIODevice::ReadOnly))
        return std::nullopt;
    // The extra byte tells a file over the limit from one exactly at it.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return std::nullopt;
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Skips lines with no '=' or with nothing before it; a=b=c gives key a and value b=c.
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
    const bool inPlace = QFileInfo(path).isFile();
    file.setDirectWriteFallback(inPlace);
    // Written in place, a failed write has emptied the file: what it held is put back.
    QByteArray before;
    if (inPlace) {
        QFile old;
        if (openPlainFile(old, path, QIODevice::ReadOnly))
            before = old.readAll();
    }
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Neither a short write (disk full, size limit) nor one that fails only
    // when the last of it is flushed is an error to QSaveFile: commit would
    // then put a short or empty file in the old one's place.
    if (file.write(bytes) == bytes.size() && file.flush())
        return file.commit();
    file.cancelWriting();
    if (inPlace) {
        QFile now;
        if (openPlainFile(now, path, QIODevice::ReadWrite) && now.readAll() != before && now.resize(0))
            now.write(before);
    }
    return false;
}
