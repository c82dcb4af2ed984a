/*
 * Keeps a window's place between sessions. keepWindowPlace() reads the stored settings, has
 * placeToRestore() fit them to the screens there are now, and applies the result; it also installs
 * a filter that calls storeWindowPlace() when the window is closed. The side panel is not shown
 * here: the caller learns from the return value whether to do so.
 */
#include "WindowPlace.h"

#include "ManagerSettings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {
// Of a window's top edge, this much must show on a screen for it to go back there.
constexpr int GripWidth = 80;
constexpr int GripHeight = 24;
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
    // Width and height are limited separately, each by the largest of any screen: 3000 by 900 on a
    // single screen of 1920 by 1040 becomes 1920 by 900.
    WindowPlace place{QSize(std::min(stored.width(), widest), std::min(stored.height(), tallest)), std::nullopt};
    const QRect top(stored.topLeft(), QSize(place.size.width(), GripHeight));
    for (const QRect &screen : screens) {
        // One screen must show enough of the top strip by itself. On a screen 1920 wide, a window
        // stored at x 1860 shows 60 of the 80 pixels needed, so only its size is restored. A
        // window narrower than 80 must show its whole width.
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
        // False lets the window handle its own close as usual.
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
    // With pos() at 100,100 and the inner area at 108,131 the offset is 8,31. Storing the inner
    // corner instead would shift the window by that much at each restart.
    const QPoint frameOffset = window->geometry().topLeft() - window->pos();
    const QRect kept(inner.topLeft() - frameOffset, inner.size());
    storeManagerSettings({{PlaceKey, QStringLiteral("%1,%2,%3,%4").arg(kept.x()).arg(kept.y()).arg(kept.width()).arg(kept.height())},
                          {MaximizedKey, maximized ? QStringLiteral("yes") : QString()},
                          {PanelKey, sidePanel->isVisible() ? QStringLiteral("shown") : QString()}});
}

bool keepWindowPlace(QWidget *window, const QWidget *sidePanel)
{
    bool roomForPanel = false;
    const QStringList numbers = managerSetting(PlaceKey).split(QLatin1Char(','));
    // Anything but four parts is ignored. Parts that are no numbers read as 0, and a size of 0 is
    // not valid, so nothing is applied then either.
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
        // Comes after the normal size and position, so that the window has them to return to when
        // it is no longer maximized.
        if (managerSetting(MaximizedKey) == QLatin1String("yes"))
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
        roomForPanel = place.size.isValid() && managerSetting(PanelKey) == QLatin1String("shown");
    }
    window->installEventFilter(new WindowPlaceKeeper(window, sidePanel));
    return roomForPanel;
}
