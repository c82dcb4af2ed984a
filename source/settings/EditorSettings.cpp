#include "EditorSettings.h"

#include "KeyValueFile.h"
#include "platform/plainfile.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QXmlStreamReader>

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
// Ours is two elements deep. The DOM parser takes time far worse than linear
// in the depth, so a deeply nested file is turned away before it gets there.
constexpr int MaxSettingsDepth = 16;

bool shallowEnough(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > MaxSettingsDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return true; // malformed files are the DOM parser's to refuse
}

// The editor commands in the settings document, or false if it is not one.
bool parse(const QByteArray &bytes, QStringList *editorCommands)
{
    QDomDocument document;
    if (!shallowEnough(bytes) || !document.setContent(bytes))
        return false;
    // Every editor element counts, in order; the dialog takes each in turn, so
    // the last one is the command in force.
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.nodeName() == QLatin1String("editor"))
            *editorCommands << node.toElement().attribute(QStringLiteral("exe"));
    }
    return true;
}

} // namespace

LoadedSettings loadSettings()
{
    LoadedSettings loaded;
    const QString path = settingsFilePath();
    if (!QFile::exists(path))
        return loaded;

    loaded.outcome = LoadedSettings::Unusable;
    QFile file;
    if (!openPlainFile(file, path, QIODevice::ReadOnly) || file.size() > MaxSettingsBytes)
        return loaded;
    const QByteArray bytes = file.read(MaxSettingsBytes + 1);
    if (bytes.size() > MaxSettingsBytes || !parse(bytes, &loaded.editorCommands))
        return loaded;
    loaded.outcome = LoadedSettings::Read;
    return loaded;
}

bool saveSettings(const QString &editorCommand)
{
    QDomDocument document;
    QDomElement options = document.createElement(QStringLiteral("options"));
    document.appendChild(options);
    QDomElement editor = document.createElement(QStringLiteral("editor"));
    editor.setAttribute(QStringLiteral("exe"), editorCommand);
    options.appendChild(editor);
    const QByteArray bytes = document.toString(1).toUtf8();

    // The serializer writes characters XML cannot hold as they are; such a
    // file would not parse at the next start.
    QStringList readBack;
    if (!parse(bytes, &readBack) || readBack != QStringList{editorCommand})
        return false;

    return writeWholeFile(settingsFilePath(), bytes);
}
