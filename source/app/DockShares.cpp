#include "DockShares.h"

#include "ManagerSettings.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {
// Less than this, or more than one minus it, and a dock or the log is gone from sight.
constexpr double LeastShare = 0.05;
constexpr double NoShare = -1;
double bounded(double share)
{
    return std::clamp(share, LeastShare, 1 - LeastShare);
}
} // namespace

DockShares::DockShares(QMainWindow *window)
    : QObject(window)
    , window_(window)
{
    window->installEventFilter(this);
}

void DockShares::add(QDockWidget *dock, const QString &key, double share)
{
    bool ok = false;
    const double kept = managerSetting(key).toDouble(&ok);
    const bool valid = ok && kept >= LeastShare && kept <= 1 - LeastShare;
    parts_.push_back({dock, key, valid ? kept : share > 0 ? bounded(share) : NoShare, valid, -1});
    // Docked elsewhere (the user moved it): its part along its new side.
    connect(dock, &QDockWidget::dockLocationChanged, this, [this, dock] {
        if (Part *part = partOf(dock); part && !part->setByUser && part->share != NoShare)
            takeAsIs(dock);
    });
}

void DockShares::addShownOnRequest(QDockWidget *dock, const QString &key)
{
    add(dock, key, 0);
    connect(dock->toggleViewAction(), &QAction::toggled, this, [this, dock](bool shown) {
        if (shown && !setByUser(dock))
            takeAsIs(dock, window_->height() / 3);
        if (shown)
            apply(dock);
    });
}

DockShares::Part *DockShares::partOf(const QDockWidget *dock)
{
    const auto found = std::find_if(parts_.begin(), parts_.end(), [dock](const Part &part) { return part.dock == dock; });
    return found == parts_.end() ? nullptr : &*found;
}

bool DockShares::setByUser(const QDockWidget *dock) const
{
    return std::any_of(parts_.begin(), parts_.end(), [dock](const Part &part) { return part.dock == dock && part.setByUser; });
}

bool DockShares::docked(const QDockWidget *dock) const
{
    // Shown, or to be when the window is.
    return !dock->isHidden() && !dock->isFloating() && window_->dockWidgetArea(const_cast<QDockWidget *>(dock)) != Qt::NoDockWidgetArea;
}

Qt::Orientation DockShares::along(const QDockWidget *dock) const
{
    const Qt::DockWidgetArea area = window_->dockWidgetArea(const_cast<QDockWidget *>(dock));
    return area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea ? Qt::Vertical : Qt::Horizontal;
}

int DockShares::sizeOf(const Part &part) const
{
    return along(part.dock) == Qt::Vertical ? part.dock->height() : part.dock->width();
}

int DockShares::extent(Qt::Orientation orientation) const
{
    return orientation == Qt::Vertical ? window_->height() : window_->width();
}

void DockShares::apply(QDockWidget *dock)
{
    if (Part *part = partOf(dock); part && part->share != NoShare && docked(dock)) {
        const Qt::Orientation orientation = along(dock);
        window_->resizeDocks({dock}, {int(std::lround(part->share * extent(orientation)))}, orientation);
        window_->layout()->activate(); // now, not after the window was drawn with the old split
    }
}

void DockShares::applyAll()
{
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        QList<QDockWidget *> docks;
        QList<int> sizes;
        for (const Part &part : parts_) {
            if (part.share != NoShare && docked(part.dock) && along(part.dock) == orientation) {
                docks << part.dock;
                sizes << int(std::lround(part.share * extent(orientation)));
            }
        }
        if (!docks.isEmpty())
            window_->resizeDocks(docks, sizes, orientation);
    }
    window_->layout()->activate();
}

void DockShares::takeAsIs(QDockWidget *dock, int size)
{
    Part *part = partOf(dock);
    if (!part || !docked(dock))
        return;
    const int whole = extent(along(dock));
    if (whole > 0)
        part->share = bounded(double(size >= 0 ? size : sizeOf(*part)) / whole);
}

// A drag of the separators ended: each dock it changed has its part set, and kept.
void DockShares::takeDragged()
{
    QMap<QString, QString> kept;
    for (Part &part : parts_) {
        const int before = part.pressedSize;
        part.pressedSize = -1;
        if (before < 0 || !docked(part.dock) || sizeOf(part) == before)
            continue;
        const int whole = extent(along(part.dock));
        if (whole <= 0)
            continue;
        part.share = bounded(double(sizeOf(part)) / whole);
        part.setByUser = true;
        kept.insert(part.key, QString::number(part.share, 'f', 4));
    }
    if (!kept.isEmpty())
        storeManagerSettings(kept);
}

// The window's own events, before its layout sees them: its new size shared
// out, and a drag of the separators between the log and the docks (which the
// window itself handles) taken as the user's.
bool DockShares::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::Show: // parts given while it was hidden are laid out only now
        window_->layout()->activate();
        applyAll();
        break;
    case QEvent::Resize:
        if (static_cast<QResizeEvent *>(event)->oldSize() != window_->size())
            applyAll();
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            for (Part &part : parts_)
                part.pressedSize = docked(part.dock) ? sizeOf(part) : -1;
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            takeDragged();
        break;
    default:
        break;
    }
    return false;
}
