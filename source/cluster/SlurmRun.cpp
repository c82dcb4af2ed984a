#include "SlurmRun.h"

#include "ClusterCommand.h"
#include "JobBook.h"
#include "RunText.h"
#include "SlurmQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

qint64 parseSlurmDuration(const QByteArray &text)
{
    QByteArray rest = text;
    qint64 days = 0;
    const qsizetype dash = rest.indexOf('-');
    bool ok = true;
    if (dash >= 0) {
        days = rest.left(dash).toLongLong(&ok);
        if (!ok || days < 0)
            return -1;
        rest = rest.mid(dash + 1);
    }
    const QList<QByteArray> parts = rest.split(':');
    if (parts.size() > 3 || rest.isEmpty())
        return -1;
    std::vector<qint64> numbers;
    for (const QByteArray &part : parts) {
        const qint64 number = part.toLongLong(&ok);
        if (!ok || number < 0)
            return -1;
        numbers.push_back(number);
    }
    qint64 hours = 0, minutes = 0, seconds = 0;
    if (dash >= 0) { // days-hours[:minutes[:seconds]]
        hours = numbers[0];
        minutes = numbers.size() > 1 ? numbers[1] : 0;
        seconds = numbers.size() > 2 ? numbers[2] : 0;
    } else if (numbers.size() == 3) {
        hours = numbers[0];
        minutes = numbers[1];
        seconds = numbers[2];
    } else { // minutes[:seconds]
        minutes = numbers[0];
        seconds = numbers.size() > 1 ? numbers[1] : 0;
    }
    return ((days * 24 + hours) * 60 + minutes) * 60 + seconds;
}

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
        } else if (key == "RawExitCode") { // a wait status, as squeue gives it
            const int status = value.toInt();
            record.exitCode = (status >> 8) & 0xff;
            record.signal = status & 0x7f;
        } else if (key == "ExitCode") {
            const QList<QByteArray> parts = value.split(':'); // code:signal
            record.exitCode = parts.value(0).toInt();
            record.signal = parts.value(1).toInt();
        } else if (key == "SubmitTime" || key == "StartTime" || key == "EndTime") {
            // "Unknown" or "None" until there is such a time.
            const QDateTime time = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
            (key == "SubmitTime" ? record.submitTime : key == "StartTime" ? record.startTime : record.endTime) = time;
        } else if (key == "TimeLimit") {
            record.timeLimitSeconds = parseSlurmDuration(value);
        } else if (key == "RunTime") {
            record.runTimeSeconds = parseSlurmDuration(value);
        } else if (key == "UserId") {
            const qsizetype open = value.indexOf('(');
            record.userId = value.mid(open + 1, value.indexOf(')') - open - 1).toUInt();
        }
    }
    // The job's shell tells of a step that a signal ended as 128 and its
    // number (srun's and sh's way): the signal, as Slurm's own field says it.
    if (record.signal == 0 && record.exitCode > 128 && record.exitCode <= 128 + 64)
        record.signal = record.exitCode - 128;
    return record;
}

namespace {

// TotalCPU's form: [days-][hours:]minutes:seconds[.fraction].
double parseCpuTime(const QByteArray &text)
{
    const qsizetype dot = text.indexOf('.');
    const qint64 whole = parseSlurmDuration(dot < 0 ? text : text.left(dot));
    if (whole < 0)
        return -1;
    return double(whole) + (dot < 0 ? 0.0 : ("0" + text.mid(dot)).toDouble());
}

// "16G", "4000M", "512K" (and, from older Slurm, "4000Mc" per CPU, "4000Mn" per node).
qint64 parseMemory(QByteArray text, int cpus, int nodes)
{
    qint64 times = 1;
    if (text.endsWith('c') || text.endsWith('n')) {
        times = text.endsWith('c') ? std::max(1, cpus) : std::max(1, nodes);
        text.chop(1);
    }
    static const std::pair<char, qint64> units[] = {{'K', 1024LL}, {'M', 1024LL * 1024}, {'G', 1024LL * 1024 * 1024},
                                                    {'T', 1024LL * 1024 * 1024 * 1024}};
    qint64 unit = 1;
    for (const auto &[letter, size] : units)
        if (text.endsWith(letter)) {
            unit = size;
            text.chop(1);
        }
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? qint64(number * double(unit)) * times : -1;
}

// A size in the unit a person reads it in: "3.1 GB", "16 GB", "120 MB".
QString sizeInWords(qint64 bytes, bool gigabytes)
{
    if (!gigabytes)
        return QString::number((bytes + 512 * 1024) / (1024 * 1024));
    const double size = double(bytes) / (1024.0 * 1024 * 1024);
    return size >= 10 || size == std::floor(size) ? QString::number(qRound64(size)) : QString::number(size, 'f', 1);
}

} // namespace

QString usageFields()
{
    return QStringLiteral("JobID,State,Elapsed,Timelimit,TotalCPU,AllocCPUS,NNodes,ReqMem,MaxRSS");
}

JobUsage parseUsage(const QByteArray &lines, const QString &jobId)
{
    JobUsage usage;
    const QByteArray id = jobId.toLatin1();
    for (const QByteArray &line : lines.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('|');
        if (fields.size() < 9)
            continue;
        if (fields[0] == id) {
            const QByteArray state = fields[1].split(' ').first();
            // Accounting has not heard of its end yet, or not all of its record.
            if (state == "RUNNING" || state == "PENDING" || state == "REQUEUED" || fields[3].isEmpty()
                || fields[7].isEmpty())
                return JobUsage();
            usage.elapsedSeconds = parseSlurmDuration(fields[2]);
            usage.timeLimitSeconds = parseSlurmDuration(fields[3]);
            usage.cpuSeconds = parseCpuTime(fields[4]);
            usage.cpus = fields[5].toInt();
            usage.memoryAsked = std::max<qint64>(0, parseMemory(fields[7], usage.cpus, fields[6].toInt()));
        }
        // The steps' peaks (the allocation's own line has none).
        if (fields[0].startsWith(id + '.') && !fields[8].isEmpty())
            usage.peakMemory = std::max(usage.peakMemory, parseMemory(fields[8], 1, 1));
    }
    return usage;
}

QString describeUsage(const JobUsage &usage)
{
    if (!usage.isKnown())
        return QString();
    QStringList parts;
    if (usage.cpus > 0 && usage.elapsedSeconds > 0 && usage.cpuSeconds >= 0) {
        const double share = usage.cpuSeconds / (double(usage.elapsedSeconds) * usage.cpus);
        parts << QCoreApplication::translate("SlurmRun", "used %1 % of the CPU time asked for")
                     .arg(qRound(100 * std::min(1.0, share)));
    }
    if (usage.peakMemory >= 0) {
        // In the unit of what was asked for; a peak under a gigabyte in megabytes.
        constexpr qint64 GB = 1024LL * 1024 * 1024;
        const bool asked = usage.memoryAsked > 0;
        const bool inGb = asked ? usage.memoryAsked >= GB : usage.peakMemory >= GB;
        const bool peakInGb = inGb && usage.peakMemory >= GB;
        const QString unit = inGb ? QStringLiteral("GB") : QStringLiteral("MB");
        const QString peak = sizeInWords(usage.peakMemory, peakInGb) + (peakInGb == inGb ? QString() : QStringLiteral(" MB"));
        if (asked)
            parts << QCoreApplication::translate("SlurmRun", "peak memory %1 of %2 %3")
                         .arg(peak, sizeInWords(usage.memoryAsked, inGb), unit);
        else
            parts << QCoreApplication::translate("SlurmRun", "peak memory %1 %2").arg(peak, unit);
    }
    // A year and more is what clusters without a limit give: nothing was asked for.
    constexpr qint64 Year = 365LL * 24 * 3600;
    if (usage.timeLimitSeconds > 0 && usage.timeLimitSeconds < Year && usage.elapsedSeconds >= 0)
        parts << QCoreApplication::translate("SlurmRun", "ran %1 of the %2 asked for")
                     .arg(describeDuration(usage.elapsedSeconds), describeDuration(usage.timeLimitSeconds));
    return parts.join(QStringLiteral("; "));
}

JobRecord parseAccountingRecord(const QByteArray &lines)
{
    // State|ExitCode|Start|End, one line per job; "CANCELLED by 0" names who.
    JobRecord record;
    for (const QByteArray &line : lines.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('|');
        if (fields.size() < 4 || fields[0].isEmpty())
            continue;
        const QByteArray state = fields[0].split(' ').first();
        record = parseJobRecord("JobState=" + state + " ExitCode=" + fields[1] + " StartTime=" + fields[2]
                                + " EndTime=" + fields[3]);
        break;
    }
    return record;
}

JobPlace localPlace(const QString &solver, const QString &script)
{
    const QFileInfo scriptFile(script);
    return {QFileInfo(solver).absoluteFilePath(), scriptFile.absoluteFilePath(), scriptFile.absolutePath()};
}

QStringList sbatchArguments(const SlurmOptions &options, const JobPlace &place, QString *error)
{
    const QString name = place.script.section(QLatin1Char('/'), -1);
    QStringList arguments{QStringLiteral("--parsable"), QStringLiteral("--job-name=") + name,
                          QStringLiteral("--chdir=") + place.folder,
                          // The job's own output goes nowhere, as a local solver's does.
                          QStringLiteral("--output=/dev/null"), QStringLiteral("--error=/dev/null")};
    if (!options.partition.trimmed().isEmpty())
        arguments << QStringLiteral("--partition=") + options.partition.trimmed();
    arguments << QStringLiteral("--nodes=%1").arg(std::max(1, options.nodes))
              << QStringLiteral("--ntasks-per-node=%1").arg(std::max(1, options.tasksPerNode));
    if (!options.timeLimit.trimmed().isEmpty())
        arguments << QStringLiteral("--time=") + options.timeLimit.trimmed();
    // Anything that is not an option would be taken for a job script.
    for (const QString &option : QProcess::splitCommand(options.extraOptions)) {
        if (!option.startsWith(QLatin1Char('-'))) {
            if (error)
                *error = QObject::tr("The extra sbatch options must each start with -: %1").arg(option);
            return {};
        }
        arguments << option;
    }
    return arguments;
}

QByteArray jobScriptText(const JobPlace &place)
{
    return "#!/bin/sh\n"
           "# The CFD Script Manager's job: one step that runs the solver on the script.\n"
           "exec srun " + shellQuote(place.solver).toUtf8() + " -script " + shellQuote(place.script).toUtf8()
           + " -nolog\n";
}

SlurmRun::SlurmRun(const SlurmOptions &options, const QString &solver, const QString &script, const JobBook &book,
                   QObject *parent)
    : SlurmRun(options, ClusterShell(), localPlace(solver, script), script, book, parent)
{
}

SlurmRun::SlurmRun(const SlurmOptions &options, const ClusterShell &shell, const JobPlace &place,
                   const QString &script, const JobBook &book, QObject *parent)
    : Run(script, parent)
    , options_(options)
    , shell_(shell)
    , place_(place)
    , book_(book)
{
    RunStatus known;
    known.host = shell_.hostName();
    setStatus(known);
}

SlurmRun::SlurmRun(const RememberedJob &job, const ClusterShell &shell, const QString &script, const JobBook &book,
                   QObject *parent)
    : SlurmRun(SlurmOptions(), shell, JobPlace(), script, book, parent)
{
    followedAgain_ = true;
    RunStatus known = status();
    known.jobId = job.id;
    known.runFolder = job.runFolder;
    setStatus(known);
}

// The queries die with this; the job does not. A submission under way is
// given a moment to be answered, so that its job is remembered, or cancelled
// when Stop asked for that.
SlurmRun::~SlurmRun()
{
    closing_ = true;
    stopTelling();
    SlurmQueue::of(shell_)->unfollow(this);
    if (submission_)
        submission_->waitForFinished(SubmissionGraceMs);
    // Every command of the run's (a log stream's too) is silenced first: none
    // may call back into a run half destroyed.
    for (ClusterCommand *command : findChildren<ClusterCommand *>())
        command->disconnect();
}

QString SlurmRun::sbatchPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("sbatch"));
}

ClusterCommand *SlurmRun::startCommand(const QStringList &words, const QByteArray &input, int timeoutMs)
{
    return shell_.run(words, this, input, timeoutMs);
}

RememberedJob SlurmRun::remembered() const
{
    return {status().jobId, shell_.hostName(), status().runFolder};
}

void SlurmRun::takeSubmitted(const QString &jobId)
{
    followedAgain_ = false; // new: its end is told, however soon it comes
    RunStatus queued = status();
    queued.jobId = jobId;
    queued.phase = RunStatus::Queued;
    setStatus(queued);
}

void SlurmRun::start()
{
    if (followedAgain_) {
        follow();
    } else if (!status().jobId.isEmpty()) {
        book_.remember(script(), remembered());
        follow();
    } else {
        setStatus(status()); // Starting: being submitted
        shell_.wake();
        prepare();
    }
}

void SlurmRun::prepare()
{
    submitTo(place_);
}

void SlurmRun::submitTo(const JobPlace &place)
{
    if (!shell_.isRemote() && sbatchPath().isEmpty()) {
        endWith(RunStatus::CouldNotStart, tr("sbatch was not found."));
        return;
    }
    QString error;
    const QStringList arguments = sbatchArguments(options_, place, &error);
    if (arguments.isEmpty()) {
        endWith(RunStatus::CouldNotStart, error);
        return;
    }
    // sbatch reads the job script from its input and keeps a copy.
    submission_ = startCommand(QStringList{shell_.isRemote() ? QStringLiteral("sbatch") : sbatchPath()} + arguments,
                               jobScriptText(place));
    connect(submission_, &ClusterCommand::finished, this, &SlurmRun::submissionFinished);
}

void SlurmRun::submissionFinished()
{
    ClusterCommand *command = std::exchange(submission_, nullptr);
    if (!command)
        return;
    command->deleteLater();

    const QByteArray answer = command->output().trimmed();
    const QByteArray err = command->errorOutput().trimmed();
    const QString id = QString::fromLatin1(answer.split(';').first()); // "id" or "id;cluster"
    bool number = false;
    id.toULongLong(&number);
    if (const std::optional<ClusterCommand::Failure> failure = command->failure()) {
        endWith(RunStatus::CouldNotStart, failure->text);
    } else if (command->end() == ClusterCommand::End::NotStarted) {
        endWith(RunStatus::CouldNotStart, tr("sbatch could not be started."));
    } else if (shell_.isRemote() && command->end() == ClusterCommand::End::Ran && command->exitCode() == 127) {
        endWith(RunStatus::CouldNotStart, tr("sbatch was not found on %1.").arg(shell_.hostName()));
    } else if (!command->succeeded() || !number) {
        const QString said = firstSaid(err);
        endWith(RunStatus::Refused, said.isEmpty() ? tr("sbatch did not submit the job.") : said);
    } else {
        RunStatus queued = status();
        queued.jobId = id;
        queued.phase = RunStatus::Queued;
        book_.remember(script(), {id, shell_.hostName(), queued.runFolder});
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
    jobKnown();
    SlurmQueue::of(shell_)->follow(status().jobId, this, [this](const QueueAnswer &answer) { told(answer); });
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
    shell_.send({QStringLiteral("scancel"), status().jobId});
    if (!letGo_ && !closing_)
        SlurmQueue::of(shell_)->askSoon(300);
}

void SlurmRun::letGo()
{
    letGo_ = true;
    stopTelling();
    SlurmQueue::of(shell_)->unfollow(this);
    if (!submission_)
        deleteLater();
}

void SlurmRun::tellUnanswered(RunStatus::Silence silence, const QString &detail)
{
    RunStatus unanswered = status();
    unanswered.unreachable = true;
    unanswered.silence = silence;
    unanswered.unreachableDetail = detail;
    if (!status().unreachable || status().silence != silence || status().unreachableDetail != detail)
        setStatus(unanswered);
}

// What the cluster's queue said of the job at its last question.
void SlurmRun::told(const QueueAnswer &answer)
{
    if (isOver() || finishing_)
        return;
    switch (answer.kind) {
    case SlurmQueue::Answer::Unanswered:
        tellUnanswered(answer.silence, answer.detail);
        return;
    case SlurmQueue::Answer::Forgotten:
        endWith(RunStatus::Forgotten);
        break;
    case SlurmQueue::Answer::Told:
        takeRecord(answer.record);
        break;
    }
    tellFirstAnswer();
}

void SlurmRun::tellFirstAnswer()
{
    if (answeredOnce_ || !followedAgain_)
        return;
    answeredOnce_ = true;
    if (isOver() || finishing_)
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
    // Slurm's end time of a job going is when its limit would end it (a year
    // on, without one): an end only once the job is over.
    next.ended = QDateTime();
    next.timeLeftSeconds = record.timeLimitSeconds >= 0 && record.runTimeSeconds >= 0
                               ? std::max<qint64>(0, record.timeLimitSeconds - record.runTimeSeconds)
                               : -1;
    next.timeLeftAt = QDateTime::currentDateTime();
    switch (record.state) {
    case JobRecord::Unknown:
        return;
    case JobRecord::Pending:
        next.phase = RunStatus::Queued;
        next.started = QDateTime();
        // Slurm's start time of a waiting job is its estimate, once it has one.
        next.expectedStart = record.startTime.isValid() && record.startTime > QDateTime::currentDateTime()
                                 ? record.startTime
                                 : QDateTime();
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
        next.ended = record.endTime.isValid() ? record.endTime : QDateTime::currentDateTime();
        SlurmQueue::of(shell_)->unfollow(this);
        finishing_ = true;
        // Forgotten by the book once its end is told: a window closed
        // meanwhile leaves it for the next to find over. One that ended
        // while nobody watched is let go at once, quietly.
        if (followedAgain_ && !answeredOnce_) {
            book_.forget(remembered());
            finish(next);
            return;
        }
        askUsage(next, 0);
        return;
    }
    }
    if (record.state != JobRecord::Pending)
        next.expectedStart = QDateTime();
    const bool news = next.phase != status().phase || next.reason != status().reason || status().unreachable
                      || next.started != status().started || next.expectedStart != status().expectedStart;
    if (news)
        setStatus(next);
}

// What the job used of what it asked for, from accounting, before its end
// is told. The controller hands a job's end to accounting a moment after it,
// so an answer without it is asked again, twice, a second apart; where
// accounting is off, the end is told at once.
void SlurmRun::askUsage(const RunStatus &over, int tries)
{
    ClusterCommand *command =
        startCommand({QStringLiteral("sacct"), QStringLiteral("-n"), QStringLiteral("-P"), QStringLiteral("-j"),
                      status().jobId, QStringLiteral("-o"), usageFields()},
                     QByteArray(), shell_.isRemote() ? SlurmQueue::RemoteQueryTimeoutMs : SlurmQueue::QueryTimeoutMs);
    connect(command, &ClusterCommand::finished, this, [this, command, over, tries] {
        command->deleteLater();
        const JobUsage usage = command->succeeded() ? parseUsage(command->output(), status().jobId) : JobUsage();
        if (!usage.isKnown() && command->succeeded() && tries < 2) {
            QTimer::singleShot(1000, this, [this, over, tries] { askUsage(over, tries + 1); });
            return;
        }
        RunStatus told = over;
        told.usage = describeUsage(usage);
        book_.forget(remembered());
        finish(told);
    });
}

void SlurmRun::finish(const RunStatus &over)
{
    setStatus(over);
}

void SlurmRun::endWith(RunStatus::Outcome outcome, const QString &message)
{
    SlurmQueue::of(shell_)->unfollow(this);
    if (!status().jobId.isEmpty())
        book_.forget(remembered());
    RunStatus over = status();
    over.phase = RunStatus::Ended;
    over.outcome = outcome;
    over.message = message;
    over.stopping = false;
    over.unreachable = false;
    over.ended = QDateTime::currentDateTime();
    finishing_ = true;
    finish(over);
}
