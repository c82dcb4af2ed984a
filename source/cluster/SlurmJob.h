#pragma once

#include <QByteArray>
#include <QObject>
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

    bool hasEnded() const { return state != Unknown && state != Pending && state != Running; }
};

JobRecord parseJobRecord(const QByteArray &oneLine);

// sbatch's arguments for a run of solver on script: the job runs a fixed job
// script, and the two paths are its arguments, never part of a command line.
// Empty, with why in error, when the extra options are not options.
QStringList sbatchArguments(const SlurmOptions &options, const QString &jobScript, const QString &solver,
                            const QString &script, QString *error);

// The fixed job script: its one step runs the solver on the script, with the
// three arguments of a local run.
QByteArray jobScriptText();

// A job on a Slurm cluster: submitted (or taken up again by its id), then
// followed by asking Slurm every few seconds, with a process that never holds
// up the window; cancelled on request. It lives on when this object goes:
// jobs on a cluster are meant to outlive the session that started them.
class SlurmJob : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 2000;
    static constexpr int QueryTimeoutMs = 10000;

    explicit SlurmJob(QObject *parent = nullptr);
    ~SlurmJob() override;

    // Where the Slurm commands are; empty when sbatch is not on the PATH.
    static QString sbatchPath();

    void submit(const SlurmOptions &options, const QString &solver, const QString &script);
    void follow(const QString &jobId);
    // Cancels the job; asked while it is being submitted, as soon as it has an id.
    void cancel();
    // Waits (up to ms) for a submission under way to be answered, so that a
    // job submitted just before the window closes is known by its id.
    void finishSubmission(int ms);

    QString jobId() const { return jobId_; }
    bool isSubmitting() const { return submitting_; }
    const JobRecord &record() const { return record_; }
    // Submitted or being submitted, and not known to have ended.
    bool isActive() const { return submitting_ || (!jobId_.isEmpty() && !record_.hasEnded() && !gone_); }

signals:
    void submitted(const QString &jobId);
    void submitFailed(const QString &message);
    // Slurm's answer changed (also the first answer).
    void recordChanged(const JobRecord &record);
    // Slurm does not answer (or no longer knows the job); asking goes on.
    void notAnswering(const QString &message);
    void jobUnknown();

private:
    void poll();
    void pollFinished();
    QProcess *startCommand(const QString &name, const QStringList &arguments);

    QString jobId_;
    JobRecord record_;
    bool submitting_ = false;
    bool cancelWhenSubmitted_ = false;
    QProcess *submission_ = nullptr;
    bool gone_ = false;
    bool answered_ = false;
    QTimer pollTimer_;
    QProcess *query_ = nullptr;
    QTimer queryTimeout_;
};
