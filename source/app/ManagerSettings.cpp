#include "ManagerSettings.h"

#include "EditorSettings.h"
#include "KeyValueFile.h"
#include "platform/plainfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QWidget>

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
// Of a window's top edge, this much must show on a screen for it to go back there.
constexpr int GripWidth = 80;
constexpr int GripHeight = 24;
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

WindowPlace placeToRestore(const QRect &stored, const QList<QRect> &screens)
{
    if (!stored.isValid() || screens.isEmpty())
        return {};
    int widest = 0, tallest = 0;
    for (const QRect &screen : screens) {
        widest = std::max(widest, screen.width());
        tallest = std::max(tallest, screen.height());
    }
    WindowPlace place{QSize(std::min(stored.width(), widest), std::min(stored.height(), tallest)), std::nullopt};
    const QRect top(stored.topLeft(), QSize(place.size.width(), GripHeight));
    for (const QRect &screen : screens) {
        const QRect shown = screen.intersected(top);
        if (shown.width() >= std::min(GripWidth, place.size.width()) && shown.height() >= GripHeight / 2)
            place.topLeft = stored.topLeft();
    }
    return place;
}

namespace {

const QString PlaceKey = QStringLiteral("window");
const QString MaximizedKey = QStringLiteral("window-maximized");
const QString PanelKey = QStringLiteral("window-side-panel");

class WindowPlaceKeeper : public QObject
{
public:
    WindowPlaceKeeper(QWidget *window, const QWidget *sidePanel) : QObject(window), window_(window), sidePanel_(sidePanel) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Close)
            storeWindowPlace(window_, sidePanel_);
        return false;
    }

private:
    QWidget *window_;
    const QWidget *sidePanel_;
};

} // namespace

// The frame's corner (where the title bar starts) and the inner size, as
// move() and resize() take them; of a maximized window, its normal place.
void storeWindowPlace(const QWidget *window, const QWidget *sidePanel)
{
    if (window->isMinimized())
        return;
    const bool maximized = window->isMaximized();
    const QRect inner = maximized ? window->normalGeometry() : window->geometry();
    const QPoint frameOffset = window->geometry().topLeft() - window->pos();
    const QRect kept(inner.topLeft() - frameOffset, inner.size());
    storeManagerSettings({{PlaceKey, QStringLiteral("%1,%2,%3,%4").arg(kept.x()).arg(kept.y()).arg(kept.width()).arg(kept.height())},
                          {MaximizedKey, maximized ? QStringLiteral("yes") : QString()},
                          {PanelKey, sidePanel->isVisible() ? QStringLiteral("shown") : QString()}});
}

bool keepWindowPlace(QWidget *window, const QWidget *sidePanel)
{
    bool roomForPanel = false;
    const QMap<QString, QString> settings = managerSettings();
    const QStringList numbers = settings.value(PlaceKey).split(QLatin1Char(','));
    if (numbers.size() == 4) {
        QList<QRect> screens;
        for (const QScreen *screen : QGuiApplication::screens())
            screens << screen->availableGeometry();
        const WindowPlace place = placeToRestore(
            QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt()), screens);
        if (place.size.isValid())
            window->resize(place.size.expandedTo(window->minimumSizeHint()));
        if (place.topLeft)
            window->move(*place.topLeft);
        if (settings.value(MaximizedKey) == QLatin1String("yes"))
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
        roomForPanel = place.size.isValid() && settings.value(PanelKey) == QLatin1String("shown");
    }
    window->installEventFilter(new WindowPlaceKeeper(window, sidePanel));
    return roomForPanel;
}
