/*
 * Turns a run's end or alarm into a window alert and, if notices are wanted, a desktop notice.
 * tell() files the run under the notice's id, and a click takes that entry out again to bring the
 * window forward and emit showAsked(). Nothing is told while the window is active.
 */
#include "RunNotices.h"

#include "ManagerSettings.h"
#include "Run.h"
#include "RunList.h"
#include "RunText.h"
#include "platform/notify.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

RunNotices::RunNotices(QWidget *window, RunList *runs)
    : QObject(window)
    , window_(window)
    , notices_(new DesktopNotices(this))
{
    connect(runs, &RunList::runEnded, this, [this](Run *run) {
        tell(run, describeRun(run->status(), QDateTime::currentDateTime()).summary);
    });
    connect(runs, &RunList::alarmRaised, this, [this, runs](Run *run) {
        tell(run, tr("The residuals say: %1.").arg(runs->verdictOf(run).word));
    });
    connect(notices_, &DesktopNotices::clicked, this, [this](quint32 id) {
        // Null for a notice from tellOther(), whose id is not kept, and for a run deleted since.
        const QPointer<Run> run = told_.take(id);
        if (!run)
            return;
        window_->showNormal();
        window_->raise();
        window_->activateWindow();
        emit showAsked(run);
    });
}

bool RunNotices::wanted()
{
    return managerSetting(QStringLiteral("notices")) != QLatin1String("off");
}

void RunNotices::setWanted(bool wanted)
{
    storeManagerSettings({{QStringLiteral("notices"), wanted ? QString() : QStringLiteral("off")}});
}

void RunNotices::leaveOut(const Run *run)
{
    leftOut_.insert(run, run);
    // The key is a bare address that a later run could be given, so the entry goes with its run.
    connect(run, &QObject::destroyed, this, [this, run] { leftOut_.remove(run); });
}

void RunNotices::tellOther(const QString &title, const QString &what)
{
    if (window_->isActiveWindow())
        return;
    QApplication::alert(window_);
    if (wanted())
        notices_->show(title, what);
}

void RunNotices::tell(Run *run, const QString &what)
{
    if (!run || window_->isActiveWindow() || leftOut_.contains(run))
        return;
    QApplication::alert(window_); // someone waiting for a long run is likely in another window
    if (what.isEmpty() || !wanted())
        return;
    // An id of 0 is not filed.
    if (const quint32 id = notices_->show(QFileInfo(run->script()).fileName(), what))
        told_.insert(id, run);
}
