#include "EditorSettings.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QSaveFile>

QString settingsDirectory()
{
    return QDir::toNativeSeparators(QDir::homePath() + QLatin1String("/AppData/Local/") + QLatin1String("Kelvarin")
                                    + QLatin1Char('/') + QLatin1String("Aerovanta 2014"));
}

QString settingsFilePath()
{
    return settingsDirectory() + QDir::separator() + QLatin1String(".scripteditor");
}

namespace {
// The file holds one short command; anything this big is not ours, and
// parsing it would hold up the start.
constexpr qint64 MaxSettingsBytes = 1024 * 1024;
}

LoadedSettings loadSettings()
{
    LoadedSettings loaded;
    const QString path = settingsFilePath();
    if (!QFile::exists(path))
        return loaded;

    loaded.outcome = LoadedSettings::Unusable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxSettingsBytes)
        return loaded;
    QDomDocument document;
    if (!document.setContent(&file))
        return loaded;

    loaded.outcome = LoadedSettings::Read;
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.nodeName() == QLatin1String("editor"))
            loaded.editors << node.toElement().attribute(QStringLiteral("exe"));
    }
    return loaded;
}

bool saveSettings(const QString &command)
{
    QDomDocument document;
    QDomElement options = document.createElement(QStringLiteral("options"));
    document.appendChild(options);
    QDomElement editor = document.createElement(QStringLiteral("editor"));
    editor.setAttribute(QStringLiteral("exe"), command);
    options.appendChild(editor);

    QSaveFile file(settingsFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write (disk full, size limit) is not an error to QSaveFile; catch it
    // here so the old file stays in place.
    const QByteArray bytes = document.toString(1).toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
