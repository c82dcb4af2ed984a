#pragma once

#include "ClusterShell.h"
#include "JobBook.h"
#include "Run.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>

class ClusterCommand;
struct QueueAnswer;

// What the user sets for a job on the cluster.
struct SlurmOptions
{
    QString partition;    // empty: the cluster's default
    int nodes = 1;
    int tasksPerNode = 1;
    QString timeLimit;    // in sbatch's form (minutes, h:mm:ss, d-hh); empty: the partition's
    QString extraOptions; // further sbatch options, split as a command line is, each starting with '-'
};

// One job as Slurm describes it (scontrol show job -o, or sacct).
struct JobRecord
{
    enum State { Unknown, Pending, Running, Completed, Failed, Cancelled, TimedOut, NodeFailed, OutOfMemory, Other };
    State state = Unknown;
    QString stateName; // Slurm's own word, for the states without a text of ours
    QString reason;    // why a pending job waits; "None" is left out
    int exitCode = 0; // the job's shell's, as it said it
    int signal = 0;   // that ended the job or, from an exit code of 128 + n, its step
    uint userId = 0;
    QDateTime submitTime; // Slurm's times, in the controller's local time;
    QDateTime startTime;  // invalid where Slurm says "Unknown" or "None"
    QDateTime endTime;    // of a job going: when its limit would end it
    qint64 timeLimitSeconds = -1; // -1: none known, or UNLIMITED
    qint64 runTimeSeconds = -1;

    bool hasEnded() const { return state != Unknown && state != Pending && state != Running; }
};

JobRecord parseJobRecord(const QByteArray &oneLine);
// A duration as Slurm writes one ([days-]hours:minutes:seconds, minutes:seconds,
// minutes, days-hours): its seconds, or -1 (UNLIMITED, or not a duration).
qint64 parseSlurmDuration(const QByteArray &text);
// sacct -n -P -X -o State,ExitCode,Start,End: the job's line, once it is
// over; Unknown when accounting has no such job.
JobRecord parseAccountingRecord(const QByteArray &lines);

// Where a job's files are, as the cluster sees them.
struct JobPlace
{
    QString solver;
    QString script;
    QString folder; // where the job starts: the script's folder
};

// The place of a script on this computer's own cluster: the paths as they are
// here, made absolute, since the job starts in the script's folder.
JobPlace localPlace(const QString &solver, const QString &script);

// sbatch's arguments for a job named after the script that starts in folder;
// the job script itself comes on sbatch's standard input. Empty, with why in
// error, when the extra options are not options.
QStringList sbatchArguments(const SlurmOptions &options, const JobPlace &place, QString *error);

// The job script: its one step runs the solver on the script, with the three
// arguments of a local run. The paths are quoted words, never shell syntax.
QByteArray jobScriptText(const JobPlace &place);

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

// What an ended job used of what it asked for, as accounting (sacct) has it.
struct JobUsage
{
    qint64 elapsedSeconds = -1;
    qint64 timeLimitSeconds = -1; // -1: none
    double cpuSeconds = -1;       // user and system time of all its steps
    int cpus = 0;                 // allocated
    qint64 memoryAsked = 0;       // bytes; 0: none asked
    qint64 peakMemory = -1;       // bytes: the largest resident size of its steps; -1: not known

    bool isKnown() const { return elapsedSeconds >= 0; }
};

// The fields sacct is asked for (-n -P, steps included) to fill a JobUsage.
QString usageFields();
// sacct's lines of job jobId: the allocation's line and its steps'; unknown
// where accounting has no ended record of it (yet).
JobUsage parseUsage(const QByteArray &lines, const QString &jobId);
// "used 23 % of the CPU time asked for; peak memory 3.1 of 16 GB; ran 12 min
// of the 4 h 00 min asked for", as far as it is known.
QString describeUsage(const JobUsage &usage);
