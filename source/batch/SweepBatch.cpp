/*
 * Runs a sweep's cases and keeps record_ in step with them. launch hands the waiting cases to one
 * job array where the runner makes one, and otherwise starts single runs up to atOnce. A run's end
 * comes back from the RunList to caseEnded, which settles the case and calls launch again, until
 * nothing is going and ended is told. start, resume and rerun first need the file's lock.
 * Callbacks know a case by its index in record_.cases, so nothing here adds, removes or reorders
 * cases after construction. Most changes are saved through the saving_ timer, so that a burst of
 * them makes one write.
 */
#include "SweepBatch.h"

#include "CaseFolders.h"
#include "Run.h"
#include "RunList.h"
#include "SlurmArray.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {
// The path is made absolute so that it still holds if the working folder changes.
SweepRecord recordOf(const QString &templateScript, const SweepPlan &plan)
{
    SweepRecord record;
    record.templateScript = QFileInfo(templateScript).absoluteFilePath();
    record.parameters = plan.parameters;
    record.created = QDateTime::currentDateTime();
    for (const SweepCase &one : plan.cases)
        record.cases.push_back(BatchCase{one, CaseState::Waiting, nullptr, QString(), QString(), QString(), CaseResult()});
    return record;
}
} // namespace

// newPath reads record_, so the class must declare record_ before file_: members are built in that
// order, whatever the order written here. The lock is taken before save, which would write nothing
// without it.
SweepBatch::SweepBatch(const QString &templateScript, const SweepPlan &plan, RunList *runs, QObject *parent)
    : QObject(parent), runs_(runs), record_(recordOf(templateScript, plan)),
      file_(BatchFile::newPath(record_.templateScript, record_.created))
{
    loaded_ = true;
    file_.take();
    wire();
    save();
}

// Reads without taking the lock, so a sweep run by another window can still be shown; resume,
// start or rerun takes it later.
SweepBatch::SweepBatch(const QString &file, RunList *runs, QObject *parent)
    : QObject(parent), runs_(runs), file_(file)
{
    loaded_ = file_.read(&record_);
    wire();
}

void SweepBatch::wire()
{
    saving_.setSingleShot(true);
    saving_.setInterval(1000);
    connect(&saving_, &QTimer::timeout, this, &SweepBatch::save);
    // The list tells of each run that ends, other sweeps' and single ones included; indexOf leaves
    // those out.
    connect(runs_, &RunList::runEnded, this, [this](Run *run) {
        if (const int index = indexOf(run); index >= 0)
            caseEnded(index);
    });
}

SweepBatch::~SweepBatch()
{
    // A save still waiting for the timer would be lost with it.
    if (saving_.isActive())
        save();
}

// Gives the sweep folder, the case's name and the template's file name as one path. The paths are
// kept after the first call, which holds as long as names and template do not change; index must
// be a valid case.
QString SweepBatch::scriptOf(int index) const
{
    // Asked for every waiting case each time one ends: made once, for all.
    if (scripts_.isEmpty()) {
        const QString folder = CaseFolder::sweepFolderOf(record_.templateScript) + QLatin1Char('/');
        const QString name = QLatin1Char('/') + QFileInfo(record_.templateScript).fileName();
        scripts_.reserve(qsizetype(record_.cases.size()));
        for (const Case &one : record_.cases)
            scripts_ << folder + one.values.name + name;
    }
    return scripts_[index];
}

void SweepBatch::start(const Runner &runner, int atOnce)
{
    // Without the lock nothing is started or changed.
    if (!file_.take())
        return;
    runner_ = runner;
    record_.atOnce = std::max(1, atOnce);
    // Lets ended be told once more, for this start.
    endTold_ = false;
    launch();
    saving_.start();
}

// Starts waiting cases in order while this computer runs fewer than atOnce;
// a case that goes to a cluster takes no place here.
void SweepBatch::launch()
{
    // Until start or resume has given a runner there is nothing to launch with, and ended is not
    // told either.
    if (!runner_.makeRun)
        return;
    std::vector<int> waiting;
    for (std::size_t i = 0; i < record_.cases.size(); ++i)
        if (record_.cases[i].state == State::Waiting)
            waiting.push_back(int(i));
    // True means the array took all the waiting cases, or they all failed with it; either way none
    // is left to start singly.
    if (!waiting.empty() && launchArray(waiting))
        return;
    int here = 0;
    for (const Case &one : record_.cases) {
        if (one.state == State::Going && one.run && one.run->endsWithItsObject())
            ++here;
    }
    // With atOnce at 3 and one run going here, two more are started. A case whose run cannot be
    // made fails and takes no place, so the next one is tried at once.
    for (std::size_t i = 0; i < record_.cases.size() && here < record_.atOnce; ++i) {
        Case &one = record_.cases[i];
        if (one.state != State::Waiting)
            continue;
        QString problem;
        Run *run = runner_.makeRun(scriptOf(int(i)), &problem);
        if (!run) {
            one.state = State::Failed;
            one.result = CaseResult();
            one.result.ending = problem;
            emit caseChanged(int(i));
            continue;
        }
        // Followed before it starts, so that no change or end it tells of is missed.
        follow(int(i), run);
        run->start();
        if (run->endsWithItsObject())
            ++here;
    }
    // launch is called after each end, so endTold_ keeps ended to one telling. It is set before
    // the signal, as a slot may call back into the batch.
    if (!isGoing() && !endTold_) {
        endTold_ = true;
        emit ended();
    }
}

// The waiting cases as one job array, where runs go to a cluster that takes
// one; false when they go elsewhere.
bool SweepBatch::launchArray(const std::vector<int> &waiting)
{
    if (!runner_.makeArray)
        return false;
    QStringList scripts;
    for (int index : waiting)
        scripts << scriptOf(index);
    QString problem;
    SlurmArray *array = runner_.makeArray(scripts, CaseFolder::templateSources(record_.templateScript), record_.atOnce, &problem);
    // No array and no problem means arrays are not for this runner, and launch goes on with single
    // runs; a problem fails all these cases instead.
    if (!array && problem.isEmpty())
        return false;
    // Marked as going before the array is submitted, so that another launch does not pick them
    // again. The old job id is cleared, or resume could follow the job of an earlier try.
    for (int index : waiting) {
        Case &one = record_.cases[std::size_t(index)];
        one.state = array ? State::Going : State::Failed;
        one.result = CaseResult();
        one.result.ending = problem;
        one.jobId.clear();
        emit caseChanged(index);
    }
    if (!array) {
        saving_.start();
        if (!isGoing() && !endTold_) {
            endTold_ = true;
            emit ended();
        }
        return true;
    }
    // The batch owns the array from here on.
    array->setParent(this);
    adoptArray(array, waiting);
    // Tasks count from 1 in the order of waiting: with cases 4 and 7 waiting, case 4 is task 1 and
    // case 7 is task 2.
    connect(array, &SlurmArray::submitted, this, [this, array, waiting] {
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            Case &one = record_.cases[std::size_t(waiting[k])];
            one.jobId = array->taskId(int(k + 1));
            one.host = array->shell().hostName();
            one.runFolder = array->taskFolder(int(k + 1));
            emit caseChanged(waiting[k]);
        }
        // Written at once, not by the timer: resume can find the tasks again only by these ids.
        save();
    });
    connect(array, &SlurmArray::failed, this, [this, waiting](const QString &why) {
        for (int index : waiting) {
            Case &one = record_.cases[std::size_t(index)];
            // A case that has a run, or is settled already, keeps its state.
            if (one.state != State::Going || one.run)
                continue;
            one.state = State::Failed;
            one.result.ending = why;
            emit caseChanged(index);
        }
        save();
        launch(); // the sweep may be over
    });
    array->submit();
    return true;
}

// Each task that leaves the queue is followed as a run of its own.
void SweepBatch::adoptArray(SlurmArray *array, const std::vector<int> &cases)
{
    // cases[k] is the case of task k + 1; stopCase and stopAll use the same list to find what to
    // cancel.
    arrays_.push_back({array, cases});
    connect(array, &SlurmArray::tasksStarted, this, [this, array, cases](const QList<int> &tasks) {
        for (int task : tasks) {
            // A task outside the list gives -1, and one that resume marked as no case gives
            // cases.size(); the next test drops both.
            const int index = task >= 1 && task <= int(cases.size()) ? cases[std::size_t(task - 1)] : -1;
            if (index < 0 || index >= int(record_.cases.size()))
                continue;
            Case &one = record_.cases[std::size_t(index)];
            // A task told of twice gets no second run, and one cancelled in the meantime is not
            // taken up again.
            if (one.state != State::Going || one.run || !runner_.followTask)
                continue;
            Run *run = runner_.followTask(*array, task, scriptOf(index));
            if (!run)
                continue;
            follow(index, run);
            run->start();
        }
    });
}

void SweepBatch::follow(int index, Run *run)
{
    Case &one = record_.cases[std::size_t(index)];
    one.state = State::Going;
    one.run = run;
    one.result = CaseResult();
    connect(run, &Run::changed, this, [this, run] {
        const int at = indexOf(run);
        if (at < 0)
            return;
        Case &going = record_.cases[std::size_t(at)];
        // The id may come only after the start, and is saved so that resume can follow the job in
        // a later window.
        if (going.jobId != run->status().jobId) {
            going.jobId = run->status().jobId;
            saving_.start();
        }
        emit caseChanged(at);
    });
    // A job found over when followed again goes without ending here.
    connect(run, &QObject::destroyed, this, [this, index] {
        Case &gone = record_.cases[std::size_t(index)];
        // The QPointer is already null when destroyed is told, which is why the index is captured
        // and not looked up by run. A run still set here is a newer one, and a case that ended
        // normally is no longer going.
        if (gone.state != State::Going || gone.run)
            return;
        gone.state = State::Stopped;
        gone.result = CaseResult();
        gone.result.ending = tr("Ended while no window followed it; its log is in its folder.");
        emit caseChanged(index);
        saving_.start();
        launch();
    });
    emit caseChanged(index);
    saving_.start();
}

void SweepBatch::caseEnded(int index)
{
    Case &one = record_.cases[std::size_t(index)];
    Run *run = one.run;
    if (!run)
        return;
    // Read first, while the run is still at hand; clearing one.run below keeps indexOf from
    // finding the case by this run again.
    const CaseEnd end = endOf(*run, runs_->judgeOf(run));
    one.result = end.result;
    one.state = end.state;
    one.run = nullptr;
    emit caseChanged(index);
    saving_.start(); // a second at most: many cases may end at once
    launch();
}

int SweepBatch::indexOf(const Run *run) const
{
    // A null run would otherwise match the first case that has none.
    if (!run)
        return -1;
    for (std::size_t i = 0; i < record_.cases.size(); ++i) {
        if (record_.cases[i].run == run)
            return int(i);
    }
    return -1;
}

// Takes up the cases that were going when the file was last written: array tasks are gathered and
// watched by array, a single job is followed as a run, and whatever has neither is marked stopped.
void SweepBatch::resume(const Runner &runner)
{
    if (!file_.take())
        return; // another window runs it: its cases are that window's
    runner_ = runner;
    // Tasks of an array, by array: watched again as one.
    std::map<QString, std::vector<int>> tasksOf; // array id: case by task - 1 (-1: none)
    for (std::size_t i = 0; i < record_.cases.size(); ++i) {
        Case &one = record_.cases[i];
        if (one.state != State::Going || one.run)
            continue;
        // A job id of 812_3 on host h goes under the key 812@h as task 3, so the case lands at
        // place 2. The host in the key keeps equal ids of two clusters apart.
        const qsizetype underscore = one.jobId.lastIndexOf(QLatin1Char('_'));
        if (underscore > 0 && runner_.watchArray) {
            std::vector<int> &tasks = tasksOf[one.jobId.left(underscore) + QLatin1Char('@') + one.host];
            const int task = one.jobId.mid(underscore + 1).toInt();
            // No array made from this sweep has more tasks than it has cases, so a larger number
            // is not taken; the limit also bounds the resize. Text that is no number gives 0 and
            // is left out too.
            if (task > 0 && task <= int(record_.cases.size())) {
                // Tasks not seen stay -1: with only tasks 1 and 3 in the file, the list is case,
                // -1, case.
                if (int(tasks.size()) < task)
                    tasks.resize(std::size_t(task), -1);
                tasks[std::size_t(task - 1)] = int(i);
                continue;
            }
        }
        Run *run = one.jobId.isEmpty() || !runner_.followJob ? nullptr : runner_.followJob(scriptOf(int(i)));
        if (run) {
            follow(int(i), run);
            endTold_ = false;
            continue;
        }
        one.state = State::Stopped;
        one.result = CaseResult();
        one.result.ending = one.jobId.isEmpty() ? tr("Ended with the window that ran it.")
                                                : tr("Ended while no window followed it; its log is in its folder.");
        emit caseChanged(int(i));
    }
    for (const auto &[key, tasks] : tasksOf) {
        // Split at the first @ only, so a host written as user@h keeps its own.
        const QString id = key.section(QLatin1Char('@'), 0, 0);
        const QString host = key.section(QLatin1Char('@'), 1);
        SlurmArray *array = runner_.watchArray(id, host, int(tasks.size()));
        if (!array) {
            for (int index : tasks) {
                if (index < 0)
                    continue;
                record_.cases[std::size_t(index)].state = State::Stopped;
                record_.cases[std::size_t(index)].result.ending = tr("Its job array cannot be asked about from here.");
                emit caseChanged(index);
            }
            continue;
        }
        array->setParent(this);
        endTold_ = false;
        QStringList folders;
        // Kept in task order, with an empty folder for a task that is no case here.
        for (int index : tasks)
            folders << (index < 0 ? QString() : record_.cases[std::size_t(index)].runFolder);
        array->setTaskFolders(folders);
        // Tasks of the array that are no case of this sweep's are never followed.
        std::vector<int> cases = tasks;
        // Just past the last case, so the range tests in adoptArray and stopAll both pass over it.
        std::replace(cases.begin(), cases.end(), -1, int(record_.cases.size()));
        // Connected before watch, so that no started task is missed.
        adoptArray(array, cases);
        array->watch();
    }
    // Waiting cases are not launched here: they wait for start or rerun, or for a later launch,
    // such as the one when a followed case ends.
    saving_.start();
}

void SweepBatch::stopCase(int index)
{
    if (index < 0 || index >= int(record_.cases.size()) || isRunElsewhere())
        return;
    Case &one = record_.cases[std::size_t(index)];
    if (one.state == State::Waiting) {
        one.state = State::Stopped;
        one.result.ending = tr("Not run: stopped before it started.");
        emit caseChanged(index);
        saving_.start();
        launch(); // the batch may be over now
    } else if (one.state == State::Going && one.run) {
        // The state is left alone here; caseEnded settles it once the run's end is told.
        one.run->stop();
    } else if (one.state == State::Going) {
        // A task still in the queue: cancelled there, where it leaves no record.
        for (const ArrayPart &part : arrays_) {
            // The place in the list plus 1 is the task: a case found at place 2 is cancelled as
            // task 3.
            const auto at = std::find(part.cases.begin(), part.cases.end(), index);
            if (part.array && at != part.cases.end() && !part.array->jobId().isEmpty()) {
                part.array->cancel(int(at - part.cases.begin()) + 1);
                cancelledInQueue(index);
            }
        }
    }
}

// The task never had a run, so no end will be told for it and the case is settled here. As it is
// no longer going, adoptArray's handler ignores it should the task still start.
void SweepBatch::cancelledInQueue(int index)
{
    Case &one = record_.cases[std::size_t(index)];
    one.state = State::Stopped;
    one.result = CaseResult();
    one.result.ending = tr("Cancelled before it left the queue.");
    emit caseChanged(index);
    saving_.start();
    launch(); // the sweep may be over
}

void SweepBatch::stopAll()
{
    if (isRunElsewhere())
        return;
    // Waiting cases go first: cancelledInQueue below calls launch, which would otherwise start
    // them in the middle of stopping.
    for (std::size_t i = 0; i < record_.cases.size(); ++i) {
        if (record_.cases[i].state == State::Waiting) {
            record_.cases[i].state = State::Stopped;
            record_.cases[i].result.ending = tr("Not run: stopped before it started.");
            emit caseChanged(int(i));
        }
    }
    for (const ArrayPart &part : arrays_) {
        if (!part.array || part.array->jobId().isEmpty())
            continue;
        part.array->cancelAll(); // one cancel for every task, waiting or running
        for (int index : part.cases) {
            // Cases that already have a run are left to the loop below, whose stop lets them end
            // with their own record.
            if (index >= 0 && index < int(record_.cases.size()) && record_.cases[std::size_t(index)].state == State::Going
                && !record_.cases[std::size_t(index)].run)
                cancelledInQueue(index);
        }
    }
    for (std::size_t i = 0; i < record_.cases.size(); ++i) {
        if (record_.cases[i].state == State::Going && record_.cases[i].run)
            record_.cases[i].run->stop();
    }
    saving_.start();
    // Nothing is waiting any more, so this only tells ended if no run is still going; otherwise
    // the last one to end does.
    launch();
}

void SweepBatch::rerun(const Runner &runner)
{
    // Taken before any state is reset, so that a sweep held by another window stays as it is.
    if (!file_.take())
        return;
    bool any = false;
    for (std::size_t i = 0; i < record_.cases.size(); ++i) {
        Case &one = record_.cases[i];
        // Converged cases keep their state and figures; the others lose their old result before
        // they wait again.
        if (one.state == State::Failed || one.state == State::NotConverged || one.state == State::Stopped) {
            one.state = State::Waiting;
            one.result = CaseResult();
            emit caseChanged(int(i));
            any = true;
        }
    }
    // Cases left waiting are reason enough to start, even when none was reset. With all cases
    // converged nothing starts and ended is not told again.
    if (any || counts().waiting > 0)
        start(runner, record_.atOnce);
}

bool SweepBatch::isGoing() const
{
    return std::any_of(record_.cases.begin(), record_.cases.end(), [](const Case &one) { return one.state == State::Going; });
}


void SweepBatch::save()
{
    // A save made directly also does the work of one still waiting, so the timer is stopped and
    // the file is not written twice.
    saving_.stop();
    file_.write(record_);
}
