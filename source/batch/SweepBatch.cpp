#include "SweepBatch.h"

#include "CaseFolders.h"
#include "Run.h"
#include "RunJudge.h"
#include "RunList.h"
#include "RunText.h"
#include "SlurmArray.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <map>

namespace {
const char *const StateWords[] = {"waiting", "going", "converged", "not converged", "failed", "stopped"};

QString stateWord(SweepBatch::State state)
{
    return QLatin1String(StateWords[int(state)]);
}

SweepBatch::State stateFromWord(const QString &word)
{
    for (int i = 0; i < 6; ++i) {
        if (word == QLatin1String(StateWords[i]))
            return SweepBatch::State(i);
    }
    return SweepBatch::State::Waiting;
}

QJsonValue number(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

double numberFrom(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : std::numeric_limits<double>::quiet_NaN();
}

QString figure(double value)
{
    return std::isfinite(value) ? QString::number(value, 'g', 6) : QString();
}
} // namespace

bool endedConverged(const Run &run, const RunJudge *judge)
{
    const RunStatus &status = run.status();
    if (status.outcome != RunStatus::Done || status.exitCode != 0 || !judge)
        return false;
    if (judge->alarm().kind != ConvergenceWatch::Alarm::None)
        return false;
    int judged = 0;
    for (int i = 0; i < judge->quantityCount(); ++i) {
        if (judge->isMonitor(i) || judge->isRunQuantity(i))
            continue;
        if (judge->convergence().verdict(i).state != ConvergenceWatch::State::Converging)
            return false; // settling (too few points to tell), stalled, swinging, rising or broken
        ++judged;
    }
    return judged > 0 && (judge->target() <= 0 || !(judge->slowestResidual() > judge->target()));
}

SweepBatch::SweepBatch(const QString &templateScript, const SweepPlan &plan, RunList *runs, QObject *parent)
    : QObject(parent), runs_(runs), template_(QFileInfo(templateScript).absoluteFilePath()),
      parameters_(plan.parameters), created_(QDateTime::currentDateTime())
{
    for (const SweepCase &one : plan.cases)
        cases_.push_back(Case{one, State::Waiting, nullptr, QString(), QString(), QString(), CaseResult()});
    const QString folder = CaseFolder::sweepFolderOf(template_);
    QDir().mkpath(folder);
    const QString stem = folder + created_.toString(QStringLiteral("/'sweep'-yyyyMMdd-HHmmss"));
    file_ = stem + QLatin1String(".json");
    for (int i = 2; QFileInfo::exists(file_); ++i)
        file_ = stem + QLatin1Char('-') + QString::number(i) + QLatin1String(".json");
    loaded_ = true;
    takeLock();
    wire();
    save();
}

// One window runs a sweep: the one holding its lock. A lock whose process
// has gone (a manager killed) is taken over.
bool SweepBatch::takeLock()
{
    if (lock_)
        return true;
    auto lock = std::make_unique<QLockFile>(file_ + QLatin1String(".lock"));
    lock->setStaleLockTime(0); // stale only when its process is gone
    if (!lock->tryLock(0)) {
        elsewhere_ = lock->error() == QLockFile::LockFailedError;
        return false;
    }
    lock_ = std::move(lock);
    elsewhere_ = false;
    return true;
}

SweepBatch::SweepBatch(const QString &file, RunList *runs, QObject *parent)
    : QObject(parent), runs_(runs), file_(file)
{
    loaded_ = load();
    wire();
}

void SweepBatch::wire()
{
    saving_.setSingleShot(true);
    saving_.setInterval(1000);
    connect(&saving_, &QTimer::timeout, this, &SweepBatch::save);
    connect(runs_, &RunList::runEnded, this, [this](Run *run) {
        if (const int index = indexOf(run); index >= 0)
            caseEnded(index);
    });
}

SweepBatch::~SweepBatch()
{
    if (saving_.isActive())
        save();
}

QString SweepBatch::scriptOf(int index) const
{
    return CaseFolder::scriptOf(template_, cases_[std::size_t(index)].values.name);
}

QStringList SweepBatch::monitors() const
{
    QStringList names;
    for (const Case &one : cases_) {
        for (const CaseResult::Monitor &monitor : one.result.monitors) {
            if (!names.contains(monitor.name))
                names << monitor.name;
        }
    }
    return names;
}

void SweepBatch::start(const Runner &runner, int atOnce)
{
    if (!takeLock())
        return;
    runner_ = runner;
    atOnce_ = std::max(1, atOnce);
    endTold_ = false;
    launch();
    saving_.start();
}

// Starts waiting cases in order while this computer runs fewer than atOnce;
// a case that goes to a cluster takes no place here.
void SweepBatch::launch()
{
    if (!runner_.makeRun)
        return;
    std::vector<int> waiting;
    for (std::size_t i = 0; i < cases_.size(); ++i)
        if (cases_[i].state == State::Waiting)
            waiting.push_back(int(i));
    if (!waiting.empty() && launchArray(waiting))
        return;
    int here = 0;
    for (const Case &one : cases_) {
        if (one.state == State::Going && one.run && one.run->endsWithItsObject())
            ++here;
    }
    for (std::size_t i = 0; i < cases_.size() && here < atOnce_; ++i) {
        Case &one = cases_[i];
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
        follow(int(i), run);
        run->start();
        if (run->endsWithItsObject())
            ++here;
    }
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
    SlurmArray *array = runner_.makeArray(scripts, CaseFolder::templateSources(template_), atOnce_, &problem);
    if (!array && problem.isEmpty())
        return false;
    for (int index : waiting) {
        Case &one = cases_[std::size_t(index)];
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
    array->setParent(this);
    adoptArray(array, waiting);
    connect(array, &SlurmArray::submitted, this, [this, array, waiting] {
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            Case &one = cases_[std::size_t(waiting[k])];
            one.jobId = array->taskId(int(k + 1));
            one.host = array->shell().hostName();
            one.runFolder = array->taskFolder(int(k + 1));
            emit caseChanged(waiting[k]);
        }
        save();
    });
    connect(array, &SlurmArray::failed, this, [this, waiting](const QString &why) {
        for (int index : waiting) {
            Case &one = cases_[std::size_t(index)];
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
    arrays_.push_back({array, cases});
    connect(array, &SlurmArray::tasksStarted, this, [this, array, cases](const QList<int> &tasks) {
        for (int task : tasks) {
            const int index = task >= 1 && task <= int(cases.size()) ? cases[std::size_t(task - 1)] : -1;
            if (index < 0 || index >= int(cases_.size()))
                continue;
            Case &one = cases_[std::size_t(index)];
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
    Case &one = cases_[std::size_t(index)];
    one.state = State::Going;
    one.run = run;
    one.result = CaseResult();
    connect(run, &Run::changed, this, [this, run] {
        const int at = indexOf(run);
        if (at < 0)
            return;
        Case &going = cases_[std::size_t(at)];
        if (going.jobId != run->status().jobId) {
            going.jobId = run->status().jobId;
            saving_.start();
        }
        emit caseChanged(at);
    });
    // A job found over when followed again goes without ending here.
    connect(run, &QObject::destroyed, this, [this, index] {
        Case &gone = cases_[std::size_t(index)];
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
    Case &one = cases_[std::size_t(index)];
    Run *run = one.run;
    if (!run)
        return;
    const RunStatus &status = run->status();
    const RunJudge *judge = runs_->judgeOf(run);
    CaseResult result;
    const RunText said = describeRun(status, QDateTime::currentDateTime());
    result.ending = said.aside.isEmpty() ? said.summary : said.summary + QLatin1String(" (") + said.aside + QLatin1Char(')');
    if (judge) {
        result.verdict = judge->shortVerdict();
        result.iterations = judge->latestIteration();
        result.slowest = judge->slowestResidual();
        for (int q = 0; q < judge->quantityCount(); ++q) {
            if (!judge->isMonitor(q))
                continue;
            const RunJudge::EndValue value = judge->endValue(q);
            if (value.points > 0)
                result.monitors.push_back({judge->quantities().value(q), value.mean, value.spread});
        }
    }
    one.result = result;
    if (status.outcome == RunStatus::Stopped || status.outcome == RunStatus::Cancelled)
        one.state = State::Stopped;
    else if (status.outcome != RunStatus::Done || status.exitCode != 0)
        one.state = State::Failed;
    else
        one.state = endedConverged(*run, judge) ? State::Converged : State::NotConverged;
    one.run = nullptr;
    emit caseChanged(index);
    saving_.start(); // a second at most: many cases may end at once
    launch();
}

int SweepBatch::indexOf(const Run *run) const
{
    if (!run)
        return -1;
    for (std::size_t i = 0; i < cases_.size(); ++i) {
        if (cases_[i].run == run)
            return int(i);
    }
    return -1;
}

void SweepBatch::resume(const Runner &runner)
{
    if (!takeLock())
        return; // another window runs it: its cases are that window's
    runner_ = runner;
    // Tasks of an array, by array: watched again as one.
    std::map<QString, std::vector<int>> tasksOf; // array id: case by task - 1 (-1: none)
    for (std::size_t i = 0; i < cases_.size(); ++i) {
        Case &one = cases_[i];
        if (one.state != State::Going || one.run)
            continue;
        const qsizetype underscore = one.jobId.lastIndexOf(QLatin1Char('_'));
        if (underscore > 0 && runner_.watchArray) {
            std::vector<int> &tasks = tasksOf[one.jobId.left(underscore) + QLatin1Char('@') + one.host];
            const int task = one.jobId.mid(underscore + 1).toInt();
            if (task > 0 && task <= int(cases_.size())) {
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
        const QString id = key.section(QLatin1Char('@'), 0, 0);
        const QString host = key.section(QLatin1Char('@'), 1);
        SlurmArray *array = runner_.watchArray(id, host, int(tasks.size()));
        if (!array) {
            for (int index : tasks) {
                if (index < 0)
                    continue;
                cases_[std::size_t(index)].state = State::Stopped;
                cases_[std::size_t(index)].result.ending = tr("Its job array cannot be asked about from here.");
                emit caseChanged(index);
            }
            continue;
        }
        array->setParent(this);
        endTold_ = false;
        QStringList folders;
        for (int index : tasks)
            folders << (index < 0 ? QString() : cases_[std::size_t(index)].runFolder);
        array->setTaskFolders(folders);
        // Tasks of the array that are no case of this sweep's are never followed.
        std::vector<int> cases = tasks;
        std::replace(cases.begin(), cases.end(), -1, int(cases_.size()));
        adoptArray(array, cases);
        array->watch();
    }
    saving_.start();
}

void SweepBatch::stopCase(int index)
{
    if (index < 0 || index >= int(cases_.size()) || elsewhere_)
        return;
    Case &one = cases_[std::size_t(index)];
    if (one.state == State::Waiting) {
        one.state = State::Stopped;
        one.result.ending = tr("Not run: stopped before it started.");
        emit caseChanged(index);
        saving_.start();
        launch(); // the batch may be over now
    } else if (one.state == State::Going && one.run) {
        one.run->stop();
    } else if (one.state == State::Going) {
        // A task still in the queue: cancelled there, where it leaves no record.
        for (const ArrayPart &part : arrays_) {
            const auto at = std::find(part.cases.begin(), part.cases.end(), index);
            if (part.array && at != part.cases.end() && !part.array->jobId().isEmpty()) {
                part.array->cancel(int(at - part.cases.begin()) + 1);
                cancelledInQueue(index);
            }
        }
    }
}

void SweepBatch::cancelledInQueue(int index)
{
    Case &one = cases_[std::size_t(index)];
    one.state = State::Stopped;
    one.result = CaseResult();
    one.result.ending = tr("Cancelled before it left the queue.");
    emit caseChanged(index);
    saving_.start();
    launch(); // the sweep may be over
}

void SweepBatch::stopAll()
{
    if (elsewhere_)
        return;
    for (std::size_t i = 0; i < cases_.size(); ++i) {
        if (cases_[i].state == State::Waiting) {
            cases_[i].state = State::Stopped;
            cases_[i].result.ending = tr("Not run: stopped before it started.");
            emit caseChanged(int(i));
        }
    }
    for (const ArrayPart &part : arrays_) {
        if (!part.array || part.array->jobId().isEmpty())
            continue;
        part.array->cancelAll(); // one cancel for every task, waiting or running
        for (int index : part.cases) {
            if (index >= 0 && index < int(cases_.size()) && cases_[std::size_t(index)].state == State::Going
                && !cases_[std::size_t(index)].run)
                cancelledInQueue(index);
        }
    }
    for (std::size_t i = 0; i < cases_.size(); ++i) {
        if (cases_[i].state == State::Going && cases_[i].run)
            cases_[i].run->stop();
    }
    saving_.start();
    launch();
}

void SweepBatch::rerun(const Runner &runner)
{
    if (!takeLock())
        return;
    bool any = false;
    for (std::size_t i = 0; i < cases_.size(); ++i) {
        Case &one = cases_[i];
        if (one.state == State::Failed || one.state == State::NotConverged || one.state == State::Stopped) {
            one.state = State::Waiting;
            one.result = CaseResult();
            emit caseChanged(int(i));
            any = true;
        }
    }
    if (any || counts().waiting > 0)
        start(runner, atOnce_);
}

bool SweepBatch::isGoing() const
{
    return std::any_of(cases_.begin(), cases_.end(), [](const Case &one) { return one.state == State::Going; });
}

SweepBatch::Going SweepBatch::goingAs(const Case &one) const
{
    if (elsewhere_ && !one.run) // its file says only that it goes
        return Going::Elsewhere;
    if (!one.run || one.run->status().phase == RunStatus::Queued) // a task of an array still in the queue
        return Going::Queued;
    return one.run->status().phase == RunStatus::Starting ? Going::Starting : Going::Running;
}

QString SweepBatch::stateText(const Case &one) const
{
    switch (one.state) {
    case State::Waiting: return tr("waiting");
    case State::Going:
        switch (goingAs(one)) {
        case Going::Queued: return tr("queued");
        case Going::Starting: return tr("starting");
        case Going::Running: return tr("running");
        case Going::Elsewhere: return tr("going");
        }
        break;
    case State::Converged: return tr("converged");
    case State::NotConverged: return tr("not converged");
    case State::Failed: return tr("failed");
    case State::Stopped: return tr("stopped");
    }
    return QString();
}

SweepBatch::Counts SweepBatch::counts() const
{
    Counts counts;
    for (const Case &one : cases_) {
        switch (one.state) {
        case State::Waiting: ++counts.waiting; break;
        case State::Going:
            ++counts.going;
            switch (goingAs(one)) {
            case Going::Queued: ++counts.queued; break;
            case Going::Starting: ++counts.starting; break;
            case Going::Running: ++counts.running; break;
            case Going::Elsewhere: ++counts.elsewhere; break;
            }
            break;
        case State::Converged: ++counts.converged; break;
        case State::NotConverged: ++counts.notConverged; break;
        case State::Failed: ++counts.failed; break;
        case State::Stopped: ++counts.stopped; break;
        }
    }
    return counts;
}

QString SweepBatch::progressText() const
{
    const Counts c = counts();
    const int done = c.converged + c.notConverged + c.failed + c.stopped;
    QStringList parts{tr("%1 of %2 done").arg(done).arg(cases_.size())};
    if (c.elsewhere)
        parts << tr("%1 going").arg(c.elsewhere);
    if (c.running)
        parts << tr("%1 running").arg(c.running);
    if (c.starting)
        parts << tr("%1 starting").arg(c.starting);
    if (c.queued)
        parts << tr("%1 queued").arg(c.queued);
    if (c.waiting)
        parts << tr("%1 waiting").arg(c.waiting);
    if (c.converged)
        parts << tr("%1 converged").arg(c.converged);
    if (c.notConverged)
        parts << tr("%1 not converged").arg(c.notConverged);
    if (c.failed)
        parts << tr("%1 failed").arg(c.failed);
    if (c.stopped)
        parts << tr("%1 stopped").arg(c.stopped);
    return parts.join(QLatin1String(", "));
}

QString SweepBatch::resultsCsv() const
{
    const QStringList monitorNames = monitors();
    QStringList header{QStringLiteral("case")};
    header << parameters_ << QStringLiteral("state") << QStringLiteral("ended") << QStringLiteral("verdict")
           << QStringLiteral("iterations") << QStringLiteral("slowest residual");
    for (const QString &name : monitorNames)
        header << name + QLatin1String(" mean") << name + QLatin1String(" spread");
    std::vector<QStringList> rows;
    for (const Case &one : cases_) {
        QStringList row{one.values.name};
        row << one.values.values << stateWord(one.state) << one.result.ending << one.result.verdict
            << figure(one.result.iterations) << figure(one.result.slowest);
        for (const QString &name : monitorNames) {
            const auto it = std::find_if(one.result.monitors.begin(), one.result.monitors.end(),
                                         [&name](const CaseResult::Monitor &m) { return m.name == name; });
            row << (it == one.result.monitors.end() ? QString() : figure(it->mean))
                << (it == one.result.monitors.end() ? QString() : figure(it->spread));
        }
        rows.push_back(row);
    }
    return Sweep::writeCsv(header, rows);
}

QStringList SweepBatch::batchFiles(const QString &templateScript)
{
    const QDir folder(CaseFolder::sweepFolderOf(templateScript));
    QStringList files;
    const QStringList names = folder.entryList({QStringLiteral("sweep-*.json")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString &name : names)
        files << folder.filePath(name);
    return files;
}

void SweepBatch::save()
{
    saving_.stop();
    if (!lock_)
        return; // the window that runs it writes it
    QJsonArray cases;
    for (const Case &one : cases_) {
        QJsonArray monitors;
        for (const CaseResult::Monitor &m : one.result.monitors)
            monitors.append(QJsonObject{{QStringLiteral("name"), m.name},
                                        {QStringLiteral("mean"), number(m.mean)},
                                        {QStringLiteral("spread"), number(m.spread)}});
        cases.append(QJsonObject{
            {QStringLiteral("name"), one.values.name},
            {QStringLiteral("values"), QJsonArray::fromStringList(one.values.values)},
            {QStringLiteral("state"), stateWord(one.state)},
            {QStringLiteral("job"), one.jobId},
            {QStringLiteral("host"), one.host},
            {QStringLiteral("runFolder"), one.runFolder},
            {QStringLiteral("ending"), one.result.ending},
            {QStringLiteral("verdict"), one.result.verdict},
            {QStringLiteral("iterations"), number(one.result.iterations)},
            {QStringLiteral("slowest"), number(one.result.slowest)},
            {QStringLiteral("monitors"), monitors},
        });
    }
    const QJsonObject batch{{QStringLiteral("template"), template_},
                            {QStringLiteral("parameters"), QJsonArray::fromStringList(parameters_)},
                            {QStringLiteral("created"), created_.toString(Qt::ISODate)},
                            {QStringLiteral("atOnce"), atOnce_},
                            {QStringLiteral("cases"), cases}};
    QSaveFile out(file_);
    const QByteArray text = QJsonDocument(batch).toJson(QJsonDocument::Compact);
    if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size())
        out.commit();
}

bool SweepBatch::load()
{
    QFile in(file_);
    if (!in.open(QIODevice::ReadOnly) || in.size() > 64 * 1024 * 1024)
        return false;
    const QJsonObject batch = QJsonDocument::fromJson(in.readAll()).object();
    // The cases are the ones beside this file, wherever it was made: a study
    // folder copied elsewhere runs its own copies, and a file naming another
    // folder's template runs nothing there.
    const QString named = QFileInfo(batch.value(QStringLiteral("template")).toString()).fileName();
    const QDir sweepFolder = QFileInfo(file_).absoluteDir();
    template_ = QFileInfo(sweepFolder.absolutePath()).absolutePath() + QLatin1Char('/') + named;
    if (named.isEmpty() || CaseFolder::sweepFolderOf(template_) != sweepFolder.absolutePath())
        return false;
    for (const QJsonValue &name : batch.value(QStringLiteral("parameters")).toArray())
        parameters_ << name.toString();
    created_ = QDateTime::fromString(batch.value(QStringLiteral("created")).toString(), Qt::ISODate);
    atOnce_ = std::max(1, batch.value(QStringLiteral("atOnce")).toInt(1));
    for (const QJsonValue &value : batch.value(QStringLiteral("cases")).toArray()) {
        const QJsonObject c = value.toObject();
        Case one;
        one.values.name = c.value(QStringLiteral("name")).toString();
        for (const QJsonValue &v : c.value(QStringLiteral("values")).toArray())
            one.values.values << v.toString();
        one.state = stateFromWord(c.value(QStringLiteral("state")).toString());
        one.jobId = c.value(QStringLiteral("job")).toString();
        one.host = c.value(QStringLiteral("host")).toString();
        one.runFolder = c.value(QStringLiteral("runFolder")).toString();
        one.result.ending = c.value(QStringLiteral("ending")).toString();
        one.result.verdict = c.value(QStringLiteral("verdict")).toString();
        one.result.iterations = numberFrom(c.value(QStringLiteral("iterations")));
        one.result.slowest = numberFrom(c.value(QStringLiteral("slowest")));
        for (const QJsonValue &m : c.value(QStringLiteral("monitors")).toArray()) {
            const QJsonObject monitor = m.toObject();
            one.result.monitors.push_back({monitor.value(QStringLiteral("name")).toString(),
                                           numberFrom(monitor.value(QStringLiteral("mean"))),
                                           numberFrom(monitor.value(QStringLiteral("spread")))});
        }
        if (one.values.name.isEmpty() || one.values.name.contains(QLatin1Char('/'))
            || one.values.name.contains(QLatin1Char('\\')) || one.values.name.startsWith(QLatin1Char('.')))
            continue; // never a folder outside the sweep's
        cases_.push_back(one);
    }
    return true;
}
