/*
 * Keeps one run per script going at a time and guards the window's closing. mayRun() looks first
 * for a run in the list, then for a job remembered in the book, and asks the user through
 * askAboutGoingRun() when it finds either. Its answer is carried out through signals: the run is
 * shown, or it is stopped and runAgainAsked goes out once it is over. lookUp() follows a
 * remembered job but adds it to the list only after stillGoing. Close events of the window pass
 * through mayQuit().
 */
#include "GoingRun.h"

#include "Questions.h"
#include "Run.h"
#include "RunList.h"
#include "RunTargets.h"
#include "SlurmRun.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <memory>

GoingRunAnswer askAboutGoingRun(QWidget *parent, const QString &script, const QString &where, bool mayStillBeGoing)
{
    // A free function has no tr() of its own, so the texts are looked up in the "GoingRun"
    // context, apart from those of the GoingRuns class.
    const auto tr = [](const char *text) { return QCoreApplication::translate("GoingRun", text); };
    const QString name = QFileInfo(script).fileName();
    QMessageBox ask(QMessageBox::Question, parent ? parent->windowTitle() : QString(),
                    mayStillBeGoing ? tr("A run of %1 may still be queued or running (%2).").arg(name, where)
                                    : tr("%1 is running already (%2).").arg(name, where),
                    QMessageBox::NoButton, parent);
    ask.setObjectName(QStringLiteral("goingRunQuestion"));
    ask.setInformativeText(tr("A second run would write into the same log."));
    QPushButton *again = ask.addButton(tr("&Stop it and run again"), QMessageBox::DestructiveRole);
    answerOnlyDeliberately(again);
    QPushButton *show = ask.addButton(tr("Show it"), QMessageBox::AcceptRole);
    ask.addButton(QMessageBox::Cancel);
    // Enter picks the choice that leaves the run as it is.
    ask.setDefaultButton(show);
    ask.exec();
    if (ask.clickedButton() == again)
        return GoingRunAnswer::StopAndRunAgain;
    if (ask.clickedButton() == show)
        return GoingRunAnswer::Show;
    // Escape and closing the box end here too, so only a click on one of the other two buttons has
    // an effect.
    return GoingRunAnswer::Cancel;
}

GoingRuns::GoingRuns(QMainWindow *window, RunList *runs, JobBook &book, QToolButton *runButton)
    : QObject(window)
    , window_(window)
    , runs_(runs)
    , book_(book)
    , runButton_(runButton)
{
    window->installEventFilter(this); // closing the window asks first
}

bool GoingRuns::eventFilter(QObject *watched, QEvent *event)
{
    // Ignoring the event keeps the window open, and returning true keeps it from the window's own
    // close handling.
    if (watched == window_ && event->type() == QEvent::Close && !mayQuit()) {
        event->ignore();
        return true;
    }
    return false;
}

bool GoingRuns::mayRun(const QString &script)
{
    if (!runAgainPending_.isEmpty() && sameScript(runAgainPending_, script)) {
        // Said where Run is, leaving the status line to the run being stopped.
        QToolTip::showText(runButton_->mapToGlobal(runButton_->rect().bottomLeft()),
                           tr("%1 runs again once its run going is over.").arg(QFileInfo(script).fileName()), runButton_);
        return false;
    }
    Run *going = runs_->goingFor(script);
    // The book is asked only when the list has no run, so at most one of going and remembered is
    // set below.
    const RememberedJob remembered = going ? RememberedJob() : book_.jobFor(script);
    if (!going && !remembered.isValid())
        return true;
    // A run that ends with its object is local; another has no job id until it is submitted, so an
    // empty id reads "being submitted" and id 123 reads "job 123".
    const QString where = going ? (going->endsWithItsObject() ? tr("on this computer")
                                   : going->status().jobId.isEmpty() ? tr("being submitted")
                                                                     : tr("job %1").arg(going->status().jobId))
                                : tr("job %1").arg(remembered.id);
    switch (askAboutGoingRun(window_, script, where, !going)) {
    case GoingRunAnswer::Cancel: break;
    case GoingRunAnswer::Show:
        if (going)
            emit showAsked(going);
        else
            lookUp(script);
        break;
    case GoingRunAnswer::StopAndRunAgain:
        if (!going) {
            // Asked about first: stopped if still going; one found over goes by itself.
            SlurmRun *job = followJob(remembered, script, book_, this);
            // With no job to follow, nothing stands in the way and the script may run at once.
            if (!job)
                return true;
            connect(job, &SlurmRun::stillGoing, job, &Run::stop);
            job->start();
            going = job;
        } else {
            going->stop();
        }
        // Comes after the stop: a run that ended within stop() is caught by the isOver() check
        // there.
        runAgainOnceOver(going, script);
        break;
    }
    return false;
}

// Asks for script to run again once the run going is over (or has gone, as a
// job found over does).
void GoingRuns::runAgainOnceOver(QObject *going, const QString &script)
{
    // Shared by both connections below, since a run can emit ended and later be destroyed; the
    // script must be asked for once only.
    auto once = std::make_shared<bool>(false);
    runAgainPending_ = script;
    const auto again = [this, script, once] {
        if (*once)
            return;
        *once = true;
        // Cleared before the signal goes out, or a mayRun() call answering it would refuse the
        // script as still pending. The zero timer emits from the event loop, not from inside the
        // ending run's signal or destructor.
        runAgainPending_.clear();
        QTimer::singleShot(0, this, [this, script] { emit runAgainAsked(script); });
    };
    if (auto *run = qobject_cast<Run *>(going)) {
        if (run->isOver())
            return again();
        connect(run, &Run::ended, this, again);
    }
    connect(going, &QObject::destroyed, this, again);
}

// Taken up only if Slurm says the job is still queued or running (see
// SlurmRun::stillGoing); its log is then read from its start.
void GoingRuns::lookUp(const QString &script)
{
    // One lookup at a time; the QPointer turns null by itself when the followed job is destroyed,
    // which lets the next lookup through.
    if (lookingUp_ || runs_->goingFor(script))
        return;
    const RememberedJob remembered = book_.jobFor(script);
    SlurmRun *job = remembered.isValid() ? followJob(remembered, script, book_, this) : nullptr;
    if (!job)
        return;
    lookingUp_ = job;
    connect(job, &SlurmRun::stillGoing, this, [this, job] {
        lookingUp_ = nullptr;
        runs_->add(job);
        emit followed(job);
    });
    job->start();
}

bool GoingRuns::mayQuit()
{
    int local = 0;
    QStringList going;
    for (Run *run : runs_->runs()) {
        if (run->isOver())
            continue;
        if (run->endsWithItsObject())
            ++local;
        else
            going << (run->status().jobId.isEmpty() ? tr("%1 (being submitted)").arg(QFileInfo(run->script()).fileName())
                                                    : tr("%1 (job %2)").arg(QFileInfo(run->script()).fileName(),
                                                                            run->status().jobId));
    }
    // Cluster jobs alone never hold the window: with two jobs and no local run it closes unasked.
    // With one local run and job 123, the question is about the local run and the job is only
    // named below it.
    if (local == 0)
        return true;
    QMessageBox ask(QMessageBox::Question, window_->windowTitle(),
                    local == 1 ? tr("A run is going on this computer: stop it and quit?")
                               : tr("%1 runs are going on this computer: stop them and quit?").arg(local),
                    QMessageBox::NoButton, window_);
    ask.setObjectName(QStringLiteral("quitQuestion"));
    if (!going.isEmpty())
        ask.setInformativeText(tr("These cluster jobs go on, and the next window follows them again: %1.")
                                   .arg(going.join(QLatin1String(", "))));
    QPushButton *quit = ask.addButton(local == 1 ? tr("&Stop it and quit") : tr("&Stop them and quit"),
                                      QMessageBox::DestructiveRole);
    answerOnlyDeliberately(quit);
    ask.addButton(QMessageBox::Cancel);
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.exec();
    return ask.clickedButton() == quit;
}
