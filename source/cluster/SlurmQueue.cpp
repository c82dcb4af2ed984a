/*
 * Watches jobs for many followers with one shared queue per host name. A timer asks squeue about
 * all followed ids in one command; ids it does not know go on to sacct, and each result reaches
 * the listeners through tell(). One command runs at a time, held in asking_, and a question that
 * comes meanwhile is kept in askAgain_ until the answer. The queues belong to the application
 * object, which must exist before the first one is made.
 */
#include "SlurmQueue.h"

#include "ClusterCommand.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

QHash<QString, SlurmQueue *> &queues()
{
    static QHash<QString, SlurmQueue *> all;
    return all;
}

} // namespace

// The first shell seen for a host name is the one kept; later shells with that name share its
// queue. The reference into the hash stays valid because the constructor does not touch the hash.
SlurmQueue *SlurmQueue::of(const ClusterShell &shell)
{
    SlurmQueue *&queue = queues()[shell.hostName()];
    if (!queue)
        queue = new SlurmQueue(shell, QCoreApplication::instance());
    return queue;
}

SlurmQueue::SlurmQueue(const ClusterShell &shell, QObject *parent)
    : QObject(parent)
    , shell_(shell)
{
    poll_.setInterval(shell_.pollIntervalMs());
    connect(&poll_, &QTimer::timeout, this, &SlurmQueue::ask);
    soon_.setSingleShot(true);
    connect(&soon_, &QTimer::timeout, this, &SlurmQueue::ask);
}

SlurmQueue::~SlurmQueue()
{
    // Without this, of() would hand out a dangling pointer for this host.
    queues().remove(shell_.hostName());
}

int SlurmQueue::timeoutMs() const
{
    return shell_.isRemote() ? RemoteQueryTimeoutMs : QueryTimeoutMs;
}

void SlurmQueue::follow(const QString &jobId, QObject *follower, Listener told)
{
    // A follower follows one job at a time: a new follow replaces its earlier one.
    unfollow(follower);
    followers_.push_back({jobId, follower, std::move(told)});
    if (!poll_.isActive())
        poll_.start();
    // The zero timer fires back in the event loop, so several follows made in one go share a
    // single question.
    askSoon(0);
}

void SlurmQueue::unfollow(const QObject *follower)
{
    // Followers whose object has been destroyed are dropped here too, whoever is named; with
    // nullptr they are the only ones dropped.
    followers_.erase(std::remove_if(followers_.begin(), followers_.end(),
                                    [follower](const Follower &f) { return !f.who || f.who == follower; }),
                     followers_.end());
    if (followers_.empty())
        poll_.stop();
}

void SlurmQueue::askSoon(int ms)
{
    // The earlier time wins: with 300 ms left, askSoon(1000) changes nothing, while askSoon(0)
    // brings the question forward.
    if (!soon_.isActive() || soon_.remainingTime() > ms)
        soon_.start(ms);
}

// One question at a time; a poll that comes while one is under way is the
// one under way.
void SlurmQueue::ask()
{
    unfollow(nullptr); // those gone
    if (asking_) {
        askAgain_ = true; // once this one is answered
        return;
    }
    if (followers_.empty())
        return;
    // Two followers of one job put its id in the question once; tell() finds them both again.
    QStringList ids;
    for (const Follower &follower : followers_)
        if (!ids.contains(follower.jobId))
            ids << follower.jobId;
    ++asked_;
    // Without -t all, squeue would leave out jobs that have ended but that the controller still
    // remembers; -r gives each array task a line of its own.
    asking_ = shell_.run({QStringLiteral("squeue"), QStringLiteral("-h"), QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("all"),
                          QStringLiteral("-j"), ids.join(QLatin1Char(',')), QStringLiteral("-O"), queueFormat()},
                         this, QByteArray(), timeoutMs());
    ClusterCommand *command = asking_;
    connect(command, &ClusterCommand::finished, this, [this, command, ids] { queueAnswered(command, ids); });
}

// The host, not Slurm, did not answer.
std::optional<SlurmQueue::Answer> SlurmQueue::unreached(const ClusterCommand *command) const
{
    const std::optional<ClusterCommand::Failure> failure = command->failure();
    if (!failure)
        return std::nullopt;
    static const std::pair<SshReach, RunStatus::Silence> silences[] = {
        {SshReach::Unreachable, RunStatus::ClusterUnreachable}, {SshReach::NoClient, RunStatus::ClusterUnreachable},
        {SshReach::HostKeyUnknown, RunStatus::HostKeyUnknown}, {SshReach::LoginRefused, RunStatus::LoginRefused}};
    Answer answer;
    answer.kind = Answer::Unanswered;
    // Stands for any failure the table does not list.
    answer.silence = RunStatus::ClusterUnreachable;
    for (const auto &[reach, silence] : silences)
        if (failure->reach == reach)
            answer.silence = silence;
    answer.detail = failure->text;
    return answer;
}

// Called first by both answer handlers. They can still read the command afterwards, since
// deleteLater() waits for the event loop. If queueAnswered() then starts sacct, asking_ is set
// again before the timer set here fires, so that question is put off once more.
void SlurmQueue::answered(ClusterCommand *command)
{
    command->deleteLater();
    if (asking_ != command)
        return;
    asking_ = nullptr;
    // Asked for while this was under way (a job newly followed, a cancel sent).
    if (std::exchange(askAgain_, false))
        askSoon(0);
}

void SlurmQueue::queueAnswered(ClusterCommand *command, const QStringList &ids)
{
    answered(command);
    if (const std::optional<Answer> answer = unreached(command))
        return tellAll(ids, *answer);
    const QByteArray err = command->errorOutput().trimmed();
    // A single id Slurm does not know is an error of squeue's, not silence.
    const bool noneKnown = err.contains("Invalid job id");
    if (!command->succeeded() && !noneKnown) {
        Answer silent;
        silent.kind = Answer::Unanswered;
        silent.detail = firstSaid(err);
        return tellAll(ids, silent);
    }
    // When no id was known, the ids missing from these records all go on to accounting.
    const QHash<QString, JobRecord> records = parseQueueLines(command->output());
    QStringList gone;
    for (const QString &id : ids) {
        const auto record = records.find(id);
        if (record == records.end() || record->state == JobRecord::Unknown) {
            // Ended longer ago than the controller keeps jobs, or never ours.
            gone << id;
            continue;
        }
        Answer told;
        told.record = *record;
        tell(id, told);
    }
    if (!gone.isEmpty())
        askAccounting(gone);
}

void SlurmQueue::askAccounting(const QStringList &ids)
{
    // Held in asking_ like the squeue question, so no poll starts a second command while sacct
    // works. -X leaves out the job's steps and gives the job's own line.
    ++asked_;
    ClusterCommand *command =
        shell_.run({QStringLiteral("sacct"), QStringLiteral("-n"), QStringLiteral("-P"), QStringLiteral("-X"),
                    QStringLiteral("-j"), ids.join(QLatin1Char(',')), QStringLiteral("-o"),
                    QStringLiteral("JobID,State,ExitCode,Start,End")},
                   this, QByteArray(), timeoutMs());
    asking_ = command;
    connect(command, &ClusterCommand::finished, this, [this, command, ids] { accountingAnswered(command, ids); });
}

void SlurmQueue::accountingAnswered(ClusterCommand *command, const QStringList &ids)
{
    answered(command);
    if (const std::optional<Answer> answer = unreached(command))
        return tellAll(ids, *answer);
    if (!command->succeeded() && !command->errorOutput().contains("accounting storage is disabled")) {
        // Accounting did not answer (its database away, too slow): asked
        // again, never taken for a job it does not know.
        Answer silent;
        silent.kind = Answer::Unanswered;
        silent.detail = firstSaid(command->errorOutput());
        return tellAll(ids, silent);
    }
    const QHash<QString, JobRecord> records = parseAccountingLines(command->output());
    for (const QString &id : ids) {
        Answer answer;
        // An id without a line gives a default record, whose Unknown state does not count as
        // ended, so it is told as Forgotten.
        const JobRecord record = records.value(id);
        if (record.hasEnded())
            answer.record = record;
        else
            answer.kind = Answer::Forgotten; // no accounting, or it does not know the job either
        tell(id, answer);
    }
}

// Listeners may stop following, or go, while they are told.
void SlurmQueue::tell(const QString &jobId, const Answer &answer)
{
    // A copy, because a listener that calls follow() or unfollow() changes followers_ under the
    // loop. Each one is checked again just before its turn, so a follower removed by an earlier
    // listener is not told.
    std::vector<std::pair<QPointer<QObject>, Listener>> told;
    for (const Follower &follower : followers_)
        if (follower.jobId == jobId && follower.who)
            told.emplace_back(follower.who, follower.told);
    for (const auto &[who, listener] : told) {
        const bool stillFollows = std::any_of(followers_.begin(), followers_.end(), [&](const Follower &f) {
            return f.who == who && f.jobId == jobId;
        });
        if (who && stillFollows)
            listener(answer);
    }
}

void SlurmQueue::tellAll(const QStringList &ids, const Answer &answer)
{
    for (const QString &id : ids)
        tell(id, answer);
}
