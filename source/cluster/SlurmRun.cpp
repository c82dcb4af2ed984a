#include "SlurmRun.h"

#include "JobBook.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {
// What a Slurm command said first; the rest is detail.
QByteArray firstLine(const QByteArray &text)
{
    const qsizetype end = text.indexOf('\n');
    return (end < 0 ? text : text.left(end)).trimmed();
}
} // namespace

JobRecord parseJobRecord(const QByteArray &oneLine)
{
    JobRecord record;
    // Fields are Key=Value separated by blanks; a value may hold blanks only in
    // fields we do not read (Command, WorkDir come last and are skipped).
    for (const QByteArray &field : oneLine.simplified().split(' ')) {
        const qsizetype equals = field.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = field.left(equals);
        const QByteArray value = field.mid(equals + 1);
        if (key == "JobState") {
            record.stateName = QString::fromLatin1(value);
            static const std::pair<const char *, JobRecord::State> states[] = {
                {"PENDING", JobRecord::Pending},     {"CONFIGURING", JobRecord::Pending},
                {"REQUEUED", JobRecord::Pending},    {"RESIZING", JobRecord::Pending},
                {"RUNNING", JobRecord::Running},     {"COMPLETING", JobRecord::Running},
                {"SUSPENDED", JobRecord::Running},   {"STOPPED", JobRecord::Running},
                {"COMPLETED", JobRecord::Completed}, {"FAILED", JobRecord::Failed},
                {"CANCELLED", JobRecord::Cancelled}, {"TIMEOUT", JobRecord::TimedOut},
                {"NODE_FAIL", JobRecord::NodeFailed}, {"OUT_OF_MEMORY", JobRecord::OutOfMemory}};
            record.state = JobRecord::Other;
            for (const auto &[name, state] : states)
                if (value == name)
                    record.state = state;
        } else if (key == "Reason") {
            record.reason = value == "None" ? QString() : QString::fromLatin1(value);
        } else if (key == "ExitCode") {
            const QList<QByteArray> parts = value.split(':'); // code:signal
            record.exitCode = parts.value(0).toInt();
            record.signal = parts.value(1).toInt();
        } else if (key == "SubmitTime" || key == "StartTime" || key == "EndTime") {
            // "Unknown" or "None" until there is such a time.
            const QDateTime time = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
            (key == "SubmitTime" ? record.submitTime : key == "StartTime" ? record.startTime : record.endTime) = time;
        } else if (key == "UserId") {
            const qsizetype open = value.indexOf('(');
            record.userId = value.mid(open + 1, value.indexOf(')') - open - 1).toUInt();
        }
    }
    return record;
}

QStringList sbatchArguments(const SlurmOptions &options, const QString &jobScript, const QString &solver,
                            const QString &script, QString *error)
{
    const QFileInfo scriptFile(script);
    const QString absoluteScript = scriptFile.absoluteFilePath();
    const QString absoluteSolver = QFileInfo(solver).absoluteFilePath();
    QStringList arguments{QStringLiteral("--parsable"), QStringLiteral("--job-name=") + scriptFile.fileName(),
                          QStringLiteral("--chdir=") + scriptFile.absolutePath(),
                          // The job's own output goes nowhere, as a local solver's does.
                          QStringLiteral("--output=/dev/null"), QStringLiteral("--error=/dev/null")};
    if (!options.partition.trimmed().isEmpty())
        arguments << QStringLiteral("--partition=") + options.partition.trimmed();
    arguments << QStringLiteral("--nodes=%1").arg(std::max(1, options.nodes))
              << QStringLiteral("--ntasks-per-node=%1").arg(std::max(1, options.tasksPerNode));
    if (!options.timeLimit.trimmed().isEmpty())
        arguments << QStringLiteral("--time=") + options.timeLimit.trimmed();
    // Before the job script, anything that is not an option would be taken for it.
    for (const QString &option : QProcess::splitCommand(options.extraOptions)) {
        if (!option.startsWith(QLatin1Char('-'))) {
            if (error)
                *error = QObject::tr("The extra sbatch options must each start with -: %1").arg(option);
            return {};
        }
        arguments << option;
    }
    arguments << jobScript << absoluteSolver << absoluteScript;
    return arguments;
}

QByteArray jobScriptText()
{
    return "#!/bin/sh\n"
           "# The CFD Script Manager's job: one step that runs the solver ($1) on the\n"
           "# script ($2). The paths are arguments only; no shell reads them as a command.\n"
           "exec srun \"$1\" -script \"$2\" -nolog\n";
}

SlurmRun::SlurmRun(const SlurmOptions &options, const QString &solver, const QString &script, const JobBook &book,
                   QObject *parent)
    : Run(script, parent)
    , options_(options)
    , solver_(solver)
    , book_(book)
{
    pollTimer_.setInterval(PollIntervalMs);
    connect(&pollTimer_, &QTimer::timeout, this, &SlurmRun::poll);
    queryTimeout_.setSingleShot(true);
    queryTimeout_.setInterval(QueryTimeoutMs);
    connect(&queryTimeout_, &QTimer::timeout, this, [this] {
        if (query_)
            query_->kill(); // told as not answering when it ends
    });
}

SlurmRun::SlurmRun(const QString &jobId, const QString &script, const JobBook &book, QObject *parent)
    : SlurmRun(SlurmOptions(), QString(), script, book, parent)
{
    followedAgain_ = true;
    RunStatus known;
    known.jobId = jobId;
    setStatus(known);
}

// The queries die with this; the job does not. A submission under way is
// given a moment to be answered, so that its job is remembered, or cancelled
// when Stop asked for that.
SlurmRun::~SlurmRun()
{
    closing_ = true;
    stopTelling();
    if (submission_)
        submission_->waitForFinished(SubmissionGraceMs);
    for (QProcess *process : findChildren<QProcess *>()) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
    }
}

QString SlurmRun::sbatchPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("sbatch"));
}

QProcess *SlurmRun::startCommand(const QString &name, const QStringList &arguments)
{
    auto *process = new QProcess(this);
    process->setProgram(name);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    return process;
}

void SlurmRun::start()
{
    if (followedAgain_)
        follow();
    else
        submit();
}

void SlurmRun::submit()
{
    const QString sbatch = sbatchPath();
    if (sbatch.isEmpty()) {
        endWith(RunStatus::CouldNotStart, tr("sbatch was not found."));
        return;
    }
    // sbatch reads the job script when it submits; the file is gone after.
    auto *jobScript = new QTemporaryFile(this);
    jobScript->setObjectName(QStringLiteral("jobScript"));
    jobScript->setFileTemplate(QDir::tempPath() + QStringLiteral("/cfd-job-XXXXXX.sh"));
    if (!jobScript->open() || jobScript->write(jobScriptText()) < 0 || !jobScript->flush()) {
        endWith(RunStatus::CouldNotStart, tr("The job script could not be written."));
        return;
    }
    QString error;
    const QStringList arguments = sbatchArguments(options_, jobScript->fileName(), solver_, script(), &error);
    if (arguments.isEmpty()) {
        endWith(RunStatus::CouldNotStart, error);
        return;
    }
    submission_ = startCommand(sbatch, arguments);
    connect(submission_, &QProcess::finished, this, &SlurmRun::submissionFinished);
    connect(submission_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            submissionFinished();
    });
    setStatus(RunStatus()); // Starting: being submitted
}

void SlurmRun::submissionFinished()
{
    QProcess *process = submission_;
    if (!process)
        return;
    submission_ = nullptr;
    process->deleteLater();
    if (QObject *jobScript = findChild<QTemporaryFile *>(QStringLiteral("jobScript")))
        jobScript->deleteLater();

    const QByteArray answer = process->readAllStandardOutput().trimmed();
    const QString id = QString::fromLatin1(answer.split(';').first()); // "id" or "id;cluster"
    bool number = false;
    id.toULongLong(&number);
    if (process->error() == QProcess::FailedToStart) {
        endWith(RunStatus::CouldNotStart, tr("sbatch could not be started."));
    } else if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0 || !number) {
        const QByteArray said = firstLine(process->readAllStandardError().trimmed());
        endWith(RunStatus::Refused, said.isEmpty() ? tr("sbatch did not submit the job.")
                                                   : QString::fromLocal8Bit(said));
    } else {
        book_.remember(script(), id);
        RunStatus queued = status();
        queued.jobId = id;
        queued.phase = RunStatus::Queued;
        setStatus(queued);
        if (cancelAsked_)
            sendCancel();
    }
    if (closing_)
        return;
    if (letGo_)
        deleteLater(); // nobody follows it here; a new session can
    else if (!isOver())
        follow();
}

void SlurmRun::follow()
{
    poll();
    pollTimer_.start();
}

void SlurmRun::stop()
{
    if (isOver() || cancelAsked_)
        return;
    cancelAsked_ = true;
    RunStatus stopping = status();
    stopping.stopping = true;
    setStatus(stopping);
    if (!status().jobId.isEmpty())
        sendCancel();
    // else: sent as soon as sbatch answers with the job's id
}

// A process of its own, not a child of this: the cancel reaches Slurm even if
// this object goes at once. Its effect is seen by the next poll.
void SlurmRun::sendCancel()
{
    if (cancelSent_)
        return;
    cancelSent_ = true;
    QProcess::startDetached(QStringLiteral("scancel"), {status().jobId});
    if (!letGo_ && !closing_)
        QTimer::singleShot(300, this, &SlurmRun::poll);
}

void SlurmRun::letGo()
{
    letGo_ = true;
    stopTelling();
    pollTimer_.stop();
    if (!submission_)
        deleteLater();
}

void SlurmRun::poll()
{
    if (query_ || status().jobId.isEmpty() || isOver())
        return; // one question at a time
    query_ = startCommand(QStringLiteral("scontrol"),
                          {QStringLiteral("show"), QStringLiteral("job"), QStringLiteral("-o"), status().jobId});
    connect(query_, &QProcess::finished, this, &SlurmRun::pollFinished);
    connect(query_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            pollFinished();
    });
    queryTimeout_.start();
}

void SlurmRun::pollFinished()
{
    queryTimeout_.stop();
    QProcess *query = query_;
    if (!query)
        return;
    query_ = nullptr;
    query->deleteLater();
    const QByteArray out = query->readAllStandardOutput();
    const QByteArray err = query->readAllStandardError().trimmed();
    if (query->exitStatus() != QProcess::NormalExit || query->exitCode() != 0 || !out.contains("JobState=")) {
        if (err.contains("Invalid job id")) {
            // Ended long ago (Slurm forgets ended jobs after a while), or never ours.
            endWith(RunStatus::Forgotten);
            tellFirstAnswer();
            return;
        }
        RunStatus unanswered = status();
        unanswered.unreachable = true;
        unanswered.unreachableDetail = QString::fromLocal8Bit(firstLine(err));
        if (!status().unreachable || status().unreachableDetail != unanswered.unreachableDetail)
            setStatus(unanswered);
        return;
    }
    takeRecord(parseJobRecord(out));
    tellFirstAnswer();
}

void SlurmRun::tellFirstAnswer()
{
    if (answeredOnce_ || !followedAgain_)
        return;
    answeredOnce_ = true;
    if (isOver())
        letGo();
    else
        emit stillGoing();
}

void SlurmRun::takeRecord(const JobRecord &record)
{
    RunStatus next = status();
    next.unreachable = false;
    next.unreachableDetail.clear();
    next.reason = record.reason;
    next.exitCode = record.exitCode;
    next.signal = record.signal;
    next.started = record.startTime;
    next.ended = record.endTime;
    switch (record.state) {
    case JobRecord::Unknown:
        return;
    case JobRecord::Pending:
        next.phase = RunStatus::Queued;
        next.started = QDateTime();
        break;
    case JobRecord::Running:
        next.phase = RunStatus::Running;
        if (!next.started.isValid())
            next.started = QDateTime::currentDateTime();
        break;
    default: {
        static const std::pair<JobRecord::State, RunStatus::Outcome> outcomes[] = {
            {JobRecord::Completed, RunStatus::Done},          {JobRecord::Failed, RunStatus::Failed},
            {JobRecord::Cancelled, RunStatus::Cancelled},     {JobRecord::TimedOut, RunStatus::TimedOut},
            {JobRecord::NodeFailed, RunStatus::NodeFailed},   {JobRecord::OutOfMemory, RunStatus::OutOfMemory},
            {JobRecord::Other, RunStatus::EndedOtherwise}};
        next.phase = RunStatus::Ended;
        next.stopping = false;
        for (const auto &[state, outcome] : outcomes)
            if (record.state == state)
                next.outcome = outcome;
        next.message = record.stateName;
        if (!next.ended.isValid())
            next.ended = QDateTime::currentDateTime();
        pollTimer_.stop();
        book_.forget(next.jobId);
    }
    }
    const bool news = next.phase != status().phase || next.reason != status().reason || status().unreachable
                      || next.started != status().started;
    if (news)
        setStatus(next);
}

void SlurmRun::endWith(RunStatus::Outcome outcome, const QString &message)
{
    pollTimer_.stop();
    if (!status().jobId.isEmpty())
        book_.forget(status().jobId);
    RunStatus over = status();
    over.phase = RunStatus::Ended;
    over.outcome = outcome;
    over.message = message;
    over.stopping = false;
    over.unreachable = false;
    over.ended = QDateTime::currentDateTime();
    setStatus(over);
}
