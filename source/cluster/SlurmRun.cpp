#include "SlurmRun.h"

#include "ClusterCommand.h"
#include "JobBook.h"
#include "SlurmQueue.h"
#include "SlurmRecords.h"

#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <utility>

SlurmRun::SlurmRun(const SlurmOptions &options, const QString &solver, const QString &script, const JobBook &book,
                   QObject *parent)
    : SlurmRun(options, ClusterShell(), localPlace(solver, script), script, book, parent)
{
}

// The local constructor and the one for a remembered job both end up here, so each run starts with
// the host in its status.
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
    // Makes start() follow the job instead of submitting, which is why the options and the place
    // can stay empty.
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
    // Set first, because submissionFinished() may still run during the wait below; it then records
    // or cancels the job but stops before follow() and deleteLater().
    closing_ = true;
    stopTelling();
    // The queue's listener holds a bare this, so it has to go before the object does.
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

// Read from status(), so it names the job only once the id has been set there.
RememberedJob SlurmRun::remembered() const
{
    return {status().jobId, shell_.hostName(), status().runFolder};
}

// Does not write to the book or follow the job. That is left to start(), which sees an id on a run
// that is not followed again.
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
    // Tested first, because a job followed again has an id as well; it comes from the book and is
    // not written there a second time.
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
    // Only a local sbatch can be looked up beforehand. On another host its absence shows as exit
    // code 127 in submissionFinished().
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
    // Taken out of the member at once: a second call finds nothing and returns, and letGo() no
    // longer sees a submission to wait for.
    ClusterCommand *command = std::exchange(submission_, nullptr);
    if (!command)
        return;
    command->deleteLater();

    const QByteArray answer = command->output().trimmed();
    const QByteArray err = command->errorOutput().trimmed();
    const QString id = QString::fromLatin1(answer.split(';').first()); // "id" or "id;cluster"
    bool number = false;
    id.toULongLong(&number);
    // From the outside in: the host, the program, the shell, then sbatch itself. The id counts
    // only if sbatch succeeded and printed a number, so a success without one is still refused.
    if (const std::optional<ClusterCommand::Failure> failure = command->failure()) {
        endWith(RunStatus::CouldNotStart, failure->text);
    } else if (command->end() == ClusterCommand::End::NotStarted) {
        endWith(RunStatus::CouldNotStart, tr("sbatch could not be started."));
    } else if (shell_.isRemote() && command->end() == ClusterCommand::End::Ran && command->exitCode() == 127) {
        // 127 is what a shell returns for a command it cannot find.
        endWith(RunStatus::CouldNotStart, tr("sbatch was not found on %1.").arg(shell_.hostName()));
    } else if (!command->succeeded() || !number) {
        const QString said = firstSaid(err);
        endWith(RunStatus::Refused, said.isEmpty() ? tr("sbatch did not submit the job.") : said);
    } else {
        RunStatus queued = status();
        queued.jobId = id;
        queued.phase = RunStatus::Queued;
        // Put together by hand, since remembered() reads status(), which gets the id only with the
        // next line.
        book_.remember(script(), {id, shell_.hostName(), queued.runFolder});
        setStatus(queued);
        // A Stop that came before the id is carried out now. It must follow setStatus(), as
        // sendCancel() takes the id from status().
        if (cancelAsked_)
            sendCancel();
    }
    // Neither following nor deletion may be started from inside the destructor.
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

// Only marks the run as stopping; the end itself comes with a later answer of the queue. Further
// calls change nothing.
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
    // stop() and submissionFinished() can both lead here; the flag keeps scancel to one call.
    if (cancelSent_)
        return;
    cancelSent_ = true;
    shell_.send({QStringLiteral("scancel"), status().jobId});
    // A short wait gives Slurm time to act, so the question is more likely to find the job
    // cancelled. A run that is let go or closing no longer follows the queue and has no use for
    // it.
    if (!letGo_ && !closing_)
        SlurmQueue::of(shell_)->askSoon(300);
}

void SlurmRun::letGo()
{
    letGo_ = true;
    stopTelling();
    SlurmQueue::of(shell_)->unfollow(this);
    // With a submission under way the object has to stay until the id is in the book;
    // submissionFinished() then deletes it.
    if (!submission_)
        deleteLater();
}

// The phase stays the last one known. The status is set only if the silence or its words differ,
// so a cluster that is silent for many polls is reported once.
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
    // While accounting is asked for the usage, the status does not say ended yet. finishing_
    // covers that time, or another answer could begin the end again.
    if (isOver() || finishing_)
        return;
    switch (answer.kind) {
    case SlurmQueue::Answer::Unanswered:
        tellUnanswered(answer.silence, answer.detail);
        // Silence does not count as the first answer, so a job followed again goes on waiting for
        // a real one.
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

// Only for a job followed again, and only once. It comes after takeRecord(), which needs
// answeredOnce_ still false to see that the job ended while nobody watched.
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
    // The finished status is passed along as over and is not set yet, so the run still counts as
    // going on while accounting is asked.
    ClusterCommand *command =
        startCommand({QStringLiteral("sacct"), QStringLiteral("-n"), QStringLiteral("-P"), QStringLiteral("-j"),
                      status().jobId, QStringLiteral("-o"), usageFields()},
                     QByteArray(), shell_.isRemote() ? SlurmQueue::RemoteQueryTimeoutMs : SlurmQueue::QueryTimeoutMs);
    connect(command, &ClusterCommand::finished, this, [this, command, over, tries] {
        command->deleteLater();
        // A failed sacct gives an empty usage and is not repeated; only a successful answer
        // without the record is. With tries at 0, 1 and 2 that makes three questions at most.
        const JobUsage usage = command->succeeded() ? parseUsage(command->output(), status().jobId) : JobUsage();
        if (!usage.isKnown() && command->succeeded() && tries < 2) {
            // Tied to this, so the repeat is dropped if the run is deleted within the second.
            QTimer::singleShot(1000, this, [this, over, tries] { askUsage(over, tries + 1); });
            return;
        }
        RunStatus told = over;
        told.usage = describeUsage(usage);
        book_.forget(remembered());
        finish(told);
    });
}

// Ends from Slurm's record and those from endWith() both pass through here; finishing_ is set by
// then.
void SlurmRun::finish(const RunStatus &over)
{
    setStatus(over);
}

// For an end without a record of Slurm's: not started, refused or forgotten. Accounting is not
// asked, and the end time is the present moment.
void SlurmRun::endWith(RunStatus::Outcome outcome, const QString &message)
{
    SlurmQueue::of(shell_)->unfollow(this);
    // A submission that failed has no id and was not put in the book.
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
