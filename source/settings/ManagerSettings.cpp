#include "ManagerSettings.h"

#include "EditorSettings.h"
#include "KeyValueFile.h"
#include "platform/plainfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {
const QString RecentKey = QStringLiteral("recent.%1");
const QString TargetPrefix = QStringLiteral("target.");
// A target is kept for each script that had one; past this many, the
// targets of scripts no longer there go first, then those listed first.
constexpr int MostTargets = 500;
// Well above what MostTargets and the rest come to (about 60 KB); a file
// larger than this is not one the manager wrote, and is left alone.
constexpr qint64 MostSettingsBytes = 4 * 1024 * 1024;
}

QString managerSettingsPath()
{
    return settingsDirectory() + QDir::separator() + QLatin1String(".scriptmonitor");
}

namespace {
// Nothing when the file is there but cannot be read whole: it is then
// neither shown as empty nor written over.
std::optional<QMap<QString, QString>> readManagerSettings()
{
    return tryReadKeyValueFile(managerSettingsPath(), MostSettingsBytes);
}

QMap<QString, QString> managerSettings()
{
    return readManagerSettings().value_or(QMap<QString, QString>());
}

QString scriptOfTarget(const QString &key)
{
    return QUrl::fromPercentEncoding(key.mid(TargetPrefix.size()).toLatin1());
}

// Drops targets beyond MostTargets: first those whose script is gone, then
// those listed first, never one just set.
void pruneTargets(QMap<QString, QString> &settings, const QMap<QString, QString> &changes)
{
    qsizetype excess = -MostTargets;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        excess += it.key().startsWith(TargetPrefix);
    if (excess <= 0)
        return; // no script is looked for: one on a share gone away would hold the window
    QStringList gone, there; // targets that may go, by whether their script is still there
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        if (it.key().startsWith(TargetPrefix) && !changes.contains(it.key()))
            (QFileInfo::exists(scriptOfTarget(it.key())) ? there : gone) << it.key();
    }
    for (const QStringList *kind : {&gone, &there}) {
        for (qsizetype i = 0; i < kind->size() && excess > 0; ++i, --excess)
            settings.remove(kind->at(i));
    }
}
} // namespace

QString managerSetting(const QString &key)
{
    return managerSettings().value(key);
}

void storeManagerSettings(const QMap<QString, QString> &changes)
{
    if (!QFileInfo(settingsDirectory()).isDir())
        return;
    std::optional<QMap<QString, QString>> read = readManagerSettings();
    if (!read)
        return;
    QMap<QString, QString> &settings = *read;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isEmpty())
            settings.remove(it.key());
        else
            settings.insert(it.key(), it.value());
    }
    pruneTargets(settings, changes);
    writeKeyValueFile(managerSettingsPath(), settings);
}

// Each path as a file URL: any character a name can hold (a line break, a
// space at its end) survives the one-line, trimmed form of the file.
QStringList recentScripts()
{
    const QMap<QString, QString> settings = managerSettings();
    QStringList scripts;
    for (int i = 1; i <= RecentScriptCount; ++i) {
        const QUrl url = QUrl::fromEncoded(settings.value(RecentKey.arg(i)).toLatin1());
        if (url.isLocalFile() && !scripts.contains(url.toLocalFile()))
            scripts << url.toLocalFile();
    }
    return scripts;
}

void rememberScript(const QString &path)
{
    const QString script = QFileInfo(path).absoluteFilePath();
    QStringList scripts = recentScripts();
    scripts.removeAll(script);
    scripts.prepend(script);
    QMap<QString, QString> changes;
    for (int i = 1; i <= RecentScriptCount; ++i) {
        changes.insert(RecentKey.arg(i), i <= scripts.size()
                                             ? QString::fromLatin1(QUrl::fromLocalFile(scripts[i - 1]).toEncoded())
                                             : QString());
    }
    storeManagerSettings(changes);
}

namespace {
// A key that names a script whatever characters its path holds.
QString targetKey(const QString &script)
{
    return TargetPrefix + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(script).absoluteFilePath()));
}
} // namespace

double targetFor(const QString &script)
{
    bool ok = false;
    const double target = managerSetting(targetKey(script)).toDouble(&ok);
    return ok && target > 0 ? target : 0;
}

void rememberTarget(const QString &script, double target)
{
    storeManagerSettings({{targetKey(script), target > 0 ? QString::number(target, 'g', 6) : QString()}});
}

namespace {
QString outlinePath(const QString &script)
{
    const QByteArray name = QCryptographicHash::hash(QFile::encodeName(QFileInfo(script).absoluteFilePath()),
                                                     QCryptographicHash::Sha1).toHex();
    return settingsDirectory() + QDir::separator() + QLatin1String(".scriptmonitor-runs") + QDir::separator()
           + QString::fromLatin1(name) + QLatin1String(".csv");
}
constexpr qint64 MaxOutlineBytes = 16 * 1024 * 1024;
} // namespace

QByteArray lastRunOutline(const QString &script)
{
    QFile file;
    if (!QFileInfo(outlinePath(script)).isFile() || !openPlainFile(file, outlinePath(script), QIODevice::ReadOnly))
        return {};
    return file.read(MaxOutlineBytes);
}

void keepRunOutline(const QString &script, const QByteArray &outline)
{
    if (!QFileInfo(settingsDirectory()).isDir() || outline.size() > MaxOutlineBytes)
        return;
    QDir().mkpath(QFileInfo(outlinePath(script)).absolutePath());
    writeWholeFile(outlinePath(script), outline);
}

QString scriptFromArguments(const QStringList &arguments)
{
    for (qsizetype at = arguments.size() - 1; at >= 1; --at) {
        if (!arguments[at].isEmpty() && !arguments[at].startsWith(QLatin1Char('-')))
            return QDir::toNativeSeparators(QFileInfo(arguments[at]).absoluteFilePath());
    }
    return QString();
}

QString scriptToOpen(const QStringList &arguments)
{
    const QString named = scriptFromArguments(arguments);
    if (!named.isEmpty())
        return named;
    const QStringList recent = recentScripts();
    return recent.isEmpty() ? QString() : QDir::toNativeSeparators(recent.first());
}
