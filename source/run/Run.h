#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// How a run stands, as the run itself knows it. The window shows this and
// nothing else; every time in it comes from the run, never from a clock the
// window keeps.
struct RunStatus
{
    enum Phase { Starting, Queued, Running, Ended };
    enum Outcome {
        NoOutcome,
        Done,           // the solver finished; exitCode says how
        Crashed,        // the solver died from a signal or a crash
        Stopped,        // ended by Stop
        CouldNotStart,  // the solver, or the command that submits it, never ran
        Cancelled,      // a cluster job cancelled, by Stop or elsewhere
        Failed,         // a cluster job that failed; exitCode or signal says how
        TimedOut,
        NodeFailed,
        OutOfMemory,
        EndedOtherwise, // a state of the scheduler's own; its word is in message
        Refused,        // the scheduler would not take the job; its words are in message
        Forgotten,      // the scheduler no longer knows the job
    };

    Phase phase = Starting;
    Outcome outcome = NoOutcome;
    int exitCode = 0;
    int signal = 0;
    QString jobId;      // on a cluster, once submitted
    QString reason;     // why a queued job waits, in the scheduler's word
    QString message;    // see Outcome
    bool stopping = false;    // Stop was asked and the run is not over yet
    bool unreachable = false; // the scheduler did not answer the last question
    enum Silence { SlurmSilent, ClusterUnreachable, HostKeyUnknown, LoginRefused };
    Silence silence = SlurmSilent; // when unreachable: what did not answer
    QString unreachableDetail;
    QString host;       // the login node a job went through, if any
    QString runFolder;  // the job's folder on the cluster, where the script was copied to
    QDateTime started;  // when it began to run (invalid while queued)
    QDateTime ended;
    qint64 timeLeftSeconds = -1; // before a cluster job's time limit ends it, as of timeLeftAt; -1: no limit known
    QDateTime timeLeftAt;
    QDateTime expectedStart; // when the scheduler expects a queued job to start; invalid: no estimate
    QString usage;           // of an ended cluster job: what it used of what it asked for, in words

    bool hasEnded() const { return phase == Ended; }
};

// One run of the solver on a script, wherever it runs. It is started once,
// can be asked to stop, tells how it stands through changed(), and decides
// itself how long it lives: a local run ends its solver when it goes, a
// cluster job outlives the window, and a cancel once asked for reaches the
// scheduler whatever the window does next.
class Run : public QObject
{
    Q_OBJECT

public:
    Run(const QString &script, QObject *parent);

    const RunStatus &status() const { return status_; }
    QString script() const { return script_; }
    // The log the solver writes for this run: the script's path and ".log".
    QString logPath() const { return script_ + QLatin1String(".log"); }
    bool isOver() const { return status_.hasEnded(); }

    virtual void start() = 0;
    virtual void stop() = 0;
    // The window no longer shows this run (a newer one took its place). A
    // local solver goes on and still reports its end; a cluster job goes on
    // unwatched, and the object goes once nothing it promised is pending.
    virtual void letGo() {}
    // Whether the run ends with this object (a solver on this computer),
    // rather than going on without it (a cluster job).
    virtual bool endsWithItsObject() const { return false; }

signals:
    void changed();
    // The run itself wrote more of its log (one streamed from elsewhere):
    // worth reading now rather than at the next poll.
    void logGrew();
    // Once, when the run is over.
    void ended();

protected:
    // Takes the new status, and tells of it.
    void setStatus(const RunStatus &status);
    // Tells nobody anything more: whoever watched this run is cut loose.
    void stopTelling();

private:
    QString script_;
    RunStatus status_;
};
