#pragma once

#include "ClusterShell.h"
#include "JobBook.h"
#include "Run.h"
#include "SlurmJobScript.h"

#include <QString>

class ClusterCommand;
struct JobRecord;
struct QueueAnswer;

// A run as a job on a Slurm cluster, here or over SSH: submitted (or taken up
// again by its id), then followed through its cluster's queue (SlurmQueue),
// which asks Slurm about all followed jobs at once every few seconds with a
// command that never holds up the window. The job is remembered in the job
// book from the moment it has an id until it is seen to be over, so that a
// new session can follow it. The job outlives this object; a cancel, once
// asked for, does not depend on it: it is sent as soon as the job has an id,
// by a process of its own here, or through the host's session, which
// outlives the run and sends it again should the link drop first.
class SlurmRun : public Run
{
    Q_OBJECT

public:
    // How long going away waits for a submission under way, so that its job is
    // known (and remembered, or cancelled).
    static constexpr int SubmissionGraceMs = 5000;

    // A new job of solver on script, on this computer's cluster, submitted by start().
    SlurmRun(const SlurmOptions &options, const QString &solver, const QString &script, const JobBook &book,
             QObject *parent);
    // A new job through shell, its files at place.
    SlurmRun(const SlurmOptions &options, const ClusterShell &shell, const JobPlace &place, const QString &script,
             const JobBook &book, QObject *parent);
    // A job submitted earlier, followed by start().
    SlurmRun(const RememberedJob &job, const ClusterShell &shell, const QString &script, const JobBook &book,
             QObject *parent);
    ~SlurmRun() override;

    // Where the Slurm commands are; empty when sbatch is not on the PATH.
    static QString sbatchPath();

    // A job submitted by someone else for this run (a task of an array),
    // taken as if this had submitted it: start() follows it from there.
    void takeSubmitted(const QString &jobId);

    void start() override;
    void stop() override;
    void letGo() override;

signals:
    // A job submitted before is still queued or running: worth following
    // again. One found over lets itself go instead, quietly: it ended while
    // nobody watched.
    void stillGoing();

protected:
    const ClusterShell &shell() const { return shell_; }
    bool isLetGo() const { return letGo_; }
    bool isClosing() const { return closing_; }
    // Makes the job's files ready and calls submitTo; by default they are
    // where the cluster sees them already.
    virtual void prepare();
    void submitTo(const JobPlace &place);
    // The job has an id and is followed: new, or taken up again.
    virtual void jobKnown() {}
    // The job is over as Slurm says; the run ends with over. By default at once.
    virtual void finish(const RunStatus &over);
    void endWith(RunStatus::Outcome outcome, const QString &message = QString());
    // A command of this run's on the cluster, started.
    ClusterCommand *startCommand(const QStringList &words, const QByteArray &input = QByteArray(), int timeoutMs = 0);
    // The job as the book keeps it.
    RememberedJob remembered() const;

private:
    void tellFirstAnswer();
    void submissionFinished();
    void follow();
    void told(const QueueAnswer &answer);
    void tellUnanswered(RunStatus::Silence silence, const QString &detail);
    void sendCancel();
    void askUsage(const RunStatus &over, int tries);
    void takeRecord(const JobRecord &record);

    SlurmOptions options_;
    ClusterShell shell_;
    JobPlace place_;
    JobBook book_;
    bool followedAgain_ = false;
    bool cancelAsked_ = false;
    bool cancelSent_ = false;
    bool letGo_ = false;
    bool closing_ = false; // being destroyed: a submission's answer is only recorded
    bool answeredOnce_ = false; // a job followed again: Slurm has said whether it still goes
    bool finishing_ = false; // Slurm said it is over; finish() is under way
    ClusterCommand *submission_ = nullptr;
};
