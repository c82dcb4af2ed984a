#pragma once

#include "JobBook.h"
#include "Run.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>

class QProcess;

// What the user sets for a job on the cluster.
struct SlurmOptions
{
    QString partition;    // empty: the cluster's default
    int nodes = 1;
    int tasksPerNode = 1;
    QString timeLimit;    // in sbatch's form (minutes, h:mm:ss, d-hh); empty: the partition's
    QString extraOptions; // further sbatch options, split as a command line is, each starting with '-'
};

// One job as Slurm describes it (scontrol show job -o).
struct JobRecord
{
    enum State { Unknown, Pending, Running, Completed, Failed, Cancelled, TimedOut, NodeFailed, OutOfMemory, Other };
    State state = Unknown;
    QString stateName; // Slurm's own word, for the states without a text of ours
    QString reason;    // why a pending job waits; "None" is left out
    int exitCode = 0;
    int signal = 0;
    uint userId = 0;
    QDateTime submitTime; // Slurm's times, in the controller's local time;
    QDateTime startTime;  // invalid where Slurm says "Unknown" or "None"
    QDateTime endTime;

    bool hasEnded() const { return state != Unknown && state != Pending && state != Running; }
};

JobRecord parseJobRecord(const QByteArray &oneLine);

// sbatch's arguments for a run of solver on script: the job runs a fixed job
// script, and the two paths are its arguments, never part of a command line.
// Both are made absolute, since the job starts in the script's folder.
// Empty, with why in error, when the extra options are not options.
QStringList sbatchArguments(const SlurmOptions &options, const QString &jobScript, const QString &solver,
                            const QString &script, QString *error);

// The fixed job script: its one step runs the solver on the script, with the
// three arguments of a local run.
QByteArray jobScriptText();

// A run as a job on a Slurm cluster: submitted (or taken up again by its id),
// then followed by asking Slurm every few seconds with a process that never
// holds up the window. The job is remembered in the job book from the moment
// it has an id until it is seen to be over, so that a new session can follow
// it. The job outlives this object; a cancel, once asked for, does not depend
// on it: it is sent as soon as the job has an id, by a process of its own.
class SlurmRun : public Run
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 2000;
    static constexpr int QueryTimeoutMs = 10000;
    // How long going away waits for a submission under way, so that its job is
    // known (and remembered, or cancelled).
    static constexpr int SubmissionGraceMs = 5000;

    // A new job of solver on script, submitted by start().
    SlurmRun(const SlurmOptions &options, const QString &solver, const QString &script, const JobBook &book,
             QObject *parent);
    // A job submitted earlier, followed by start().
    SlurmRun(const QString &jobId, const QString &script, const JobBook &book, QObject *parent);
    ~SlurmRun() override;

    // Where the Slurm commands are; empty when sbatch is not on the PATH.
    static QString sbatchPath();

    void start() override;
    void stop() override;
    void letGo() override;

signals:
    // A job submitted before is still queued or running: worth following
    // again. One found over lets itself go instead, quietly: it ended while
    // nobody watched.
    void stillGoing();

private:
    void tellFirstAnswer();
    void submit();
    void submissionFinished();
    void follow();
    void poll();
    void pollFinished();
    void sendCancel();
    void takeRecord(const JobRecord &record);
    void endWith(RunStatus::Outcome outcome, const QString &message = QString());
    QProcess *startCommand(const QString &name, const QStringList &arguments);

    SlurmOptions options_;
    QString solver_;
    JobBook book_;
    bool followedAgain_ = false;
    bool cancelAsked_ = false;
    bool cancelSent_ = false;
    bool letGo_ = false;
    bool closing_ = false; // being destroyed: a submission's answer is only recorded
    bool answeredOnce_ = false; // a job followed again: Slurm has said whether it still goes
    QProcess *submission_ = nullptr;
    QTimer pollTimer_;
    QProcess *query_ = nullptr;
    QTimer queryTimeout_;
};
