#pragma once

#include <QString>

class QWidget;

// One run per log: a script whose run is still going (here, or a cluster
// job) is not run a second time into the same log without asking.
enum class GoingRunAnswer { Cancel, Show, StopAndRunAgain };

// Asks what to do about the run of script that is going; where says where
// ("on this computer", "job 123"), mayStillBeGoing that it is a job of an
// earlier window not asked about yet.
GoingRunAnswer askAboutGoingRun(QWidget *parent, const QString &script, const QString &where, bool mayStillBeGoing);

#include "JobBook.h"

#include <QObject>
#include <QPointer>

class QMainWindow;
class QToolButton;
class Run;
class RunList;
class SlurmRun;

// The runs going, as the window asks about them: before a script runs again
// into its log, before the window goes, and for a script's job of an earlier
// session that may still be going.
class GoingRuns : public QObject
{
    Q_OBJECT

public:
    GoingRuns(QMainWindow *window, RunList *runs, JobBook &book, QToolButton *runButton);

    // Whether script may run now; if a run of it is going (or may be), the
    // user is asked, and what they chose is under way.
    bool mayRun(const QString &script);
    // A job started for script in an earlier session: taken into the list
    // and shown if Slurm says it still goes.
    void lookUp(const QString &script);
    // Whether the window may go: asks first while a run on this computer
    // would end with it, naming the cluster jobs that go on.
    bool mayQuit();

signals:
    void showAsked(Run *run);
    void followed(Run *job);
    // The run going was stopped and is over: script may run again.
    void runAgainAsked(const QString &script);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runAgainOnceOver(QObject *going, const QString &script);

    QMainWindow *window_;
    RunList *runs_;
    JobBook &book_;
    QToolButton *runButton_;
    QString runAgainPending_;       // a script to run again once its run going is over
    QPointer<SlurmRun> lookingUp_;  // a job of an earlier session, until Slurm says whether it still goes
};
