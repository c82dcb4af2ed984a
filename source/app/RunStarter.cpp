/*
 * Makes runs for single scripts and for a sweep's cases, empties their logs and enters them in the
 * run list. make() reports failure through refused(), makeCase() through its problem argument.
 * caseRunner() wraps these steps as callbacks, in which new cases and followed cluster jobs alike
 * pass through takeCase(), so each is listed and announced in the same way.
 */
#include "RunStarter.h"

#include "ClusterSettings.h"
#include "ManagerSettings.h"
#include "OrvScriptEditorOptions.h"
#include "RunList.h"
#include "RunTargets.h"
#include "SlurmArray.h"
#include "SlurmRun.h"
#include "SolverLocation.h"
#include "platform/plainfile.h"

#include <QFile>
#include <QWidget>

namespace {
// The solver appends to its log; each run starts from an empty one. Only a
// plain file, and never created here: opening a FIFO for writing would wait
// for a reader.
void emptyLog(const Run &run)
{
    QFile log;
    openPlainFile(log, run.logPath(), QIODevice::WriteOnly | QIODevice::Truncate);
}
} // namespace

RunStarter::RunStarter(QWidget *window, RunList *runs, const OrvScriptEditorOptions *options)
    : QObject(window)
    , window_(window)
    , runs_(runs)
    , options_(options)
    , jobBook_(jobBookPath())
{
    // Located once; ready(), make() and the sweep's callbacks all use this result.
    solverPath_ = locateSolver(&solverSearch_);
}

bool RunStarter::ready()
{
    if (needsLocalSolver(options_->clusterSettings()) && solverPath_.isEmpty()) {
        emit refused(tr("The solver was not found."), solverSearch_);
        return false;
    }
    return true;
}

Run *RunStarter::make(const QString &script)
{
    QString problem;
    Run *next = makeRun(options_->clusterSettings(), solverPath_, script, jobBook_, window_, &problem);
    if (!next) {
        emit refused(problem, QString());
        return nullptr;
    }
    rememberScript(script);
    // Emptied before the run is listed, so nothing that reacts to the new entry reads the previous
    // run's lines.
    emptyLog(*next);
    runs_->add(next);
    return next;
}

Run *RunStarter::makeCase(const QString &script, QString *problem)
{
    const ClusterSettings &cluster = options_->clusterSettings();
    if (needsLocalSolver(cluster) && solverPath_.isEmpty()) {
        *problem = tr("The solver was not found.");
        return nullptr;
    }
    Run *next = makeRun(cluster, solverPath_, script, jobBook_, window_, problem);
    // Done here and not in takeCase(), which also gets followed jobs: their logs may already hold
    // output to keep.
    if (next)
        emptyLog(*next);
    return takeCase(next);
}

Run *RunStarter::takeCase(Run *run)
{
    // Null passes through, so callers can hand over a failed attempt unchecked.
    if (!run)
        return nullptr;
    runs_->add(run);
    emit caseTaken(run);
    return run;
}

SweepBatch::Runner RunStarter::caseRunner()
{
    SweepBatch::Runner runner;
    // The callbacks hold this object by pointer, so they must not be called once it is gone.
    // Settings are read at each call, not when the runner is made.
    runner.makeRun = [this](const QString &script, QString *problem) { return makeCase(script, problem); };
    runner.makeArray = [this](const QStringList &scripts, const QStringList &sources, int atOnce, QString *problem) {
        return makeArray(options_->clusterSettings(), solverPath_, scripts, sources, atOnce, window_, problem);
    };
    runner.watchArray = [this](const QString &id, const QString &host, int count) {
        return watchArray(id, host, count, window_);
    };
    runner.followTask = [this](const SlurmArray &array, int task, const QString &script) {
        return takeCase(followTask(array, task, script, jobBook_, window_));
    };
    runner.followJob = [this](const QString &script) -> Run * {
        const RememberedJob job = jobBook_.jobFor(script);
        Run *run = job.isValid() ? takeCase(followJob(job, script, jobBook_, window_)) : nullptr;
        // Started only after takeCase(), so listeners know the run before it begins.
        if (run)
            run->start();
        return run;
    };
    return runner;
}
