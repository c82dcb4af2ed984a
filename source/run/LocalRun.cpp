#include "LocalRun.h"

#include "platform/processtree.h"

#include <QProcess>

LocalRun::LocalRun(const QString &solver, const QString &script, QObject *parent)
    : Run(script, parent)
    , solverPath_(solver)
    , solver_(new QProcess(this))
{
    // Nobody reads the solver's own output; pipes would only fill up.
    solver_->setStandardOutputFile(QProcess::nullDevice());
    solver_->setStandardErrorFile(QProcess::nullDevice());
    connect(solver_, &QProcess::finished, this, &LocalRun::solverFinished);
    connect(solver_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        RunStatus failed = status();
        failed.phase = RunStatus::Ended;
        failed.outcome = RunStatus::CouldNotStart;
        failed.started = QDateTime(); // it never ran
        failed.ended = QDateTime::currentDateTime();
        setStatus(failed);
    });
}

// A solver still running ends with its run, and so does anything it started.
LocalRun::~LocalRun()
{
    solver_->disconnect(this);
    if (solver_->state() != QProcess::NotRunning)
        endProcessTree(*solver_);
}

void LocalRun::start()
{
    RunStatus running;
    running.phase = RunStatus::Running;
    running.started = QDateTime::currentDateTime();
    setStatus(running);
    startProcessTree(*solver_, solverPath_,
                     {QStringLiteral("-script"), script(), QStringLiteral("-nolog")});
}

void LocalRun::stop()
{
    if (isOver() || solver_->state() == QProcess::NotRunning)
        return;
    RunStatus stopping = status();
    stopping.stopping = true;
    setStatus(stopping);
    endProcessTree(*solver_); // finished() follows, and tells how it ended
}

void LocalRun::solverFinished()
{
    // What the solver left behind ends now, while its group's id is still
    // held by them; after this the tree is forgotten.
    endProcessTree(*solver_);

    RunStatus over = status();
    over.phase = RunStatus::Ended;
    over.ended = QDateTime::currentDateTime();
    over.exitCode = solver_->exitStatus() == QProcess::NormalExit ? solver_->exitCode() : 0;
    if (over.stopping)
        over.outcome = RunStatus::Stopped;
    else if (solver_->exitStatus() == QProcess::CrashExit) {
        over.outcome = RunStatus::Crashed;
        over.signal = crashSignal(*solver_);
    }
    else
        over.outcome = RunStatus::Done;
    over.stopping = false;
    setStatus(over);
}
