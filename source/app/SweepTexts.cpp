/*
 * Reads scripts within a size limit and words counts for the sweep's widgets.
 */
#include "SweepTexts.h"

#include "platform/plainfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {
constexpr qint64 MaxScriptBytes = 16 * 1024 * 1024;
} // namespace

QByteArray SweepTexts::readPlain(const QString &path, QString *problem)
{
    QFile file;
    if (!openPlainFile(file, path, QIODevice::ReadOnly)) {
        *problem = QObject::tr("%1 cannot be read.").arg(QDir::toNativeSeparators(path));
        return QByteArray();
    }
    // Checked before reading, so an oversized file is never loaded; exactly the limit still
    // passes.
    if (file.size() > MaxScriptBytes) {
        *problem = QObject::tr("%1 is too large to be a script.").arg(QDir::toNativeSeparators(path));
        return QByteArray();
    }
    return file.readAll();
}

QString SweepTexts::counted(qsizetype count, const char *one, const char *many)
{
    // Zero takes the plural. Both texts need a %1 for the count.
    return QCoreApplication::translate("SweepPanel", count == 1 ? one : many).arg(count);
}
