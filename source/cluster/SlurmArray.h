#pragma once

#include "ClusterShell.h"
#include "SlurmRun.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <vector>

class QProcess;

// The job script of an array: task i (from 1) runs the solver on the i-th
// script in its folder. The paths are quoted words, never shell syntax.
QByteArray arrayScriptText(const QString &solver, const std::vector<JobPlace> &tasks);
// sbatch's arguments for an array of count tasks, at most atOnce running at
// a time (0: as many as the cluster gives); empty, with why in error, when
// the extra options are not options.
QStringList arrayArguments(const SlurmOptions &options, const QString &name, int count, int atOnce, QString *error);

// Many runs of the solver as one Slurm job array: submitted with one sbatch,
// then watched with one question a poll for all its tasks (squeue, every
// task's state), so that tasks still waiting in the queue cost nothing here.
// A task that starts (or is found over) is told once; whoever follows it
// from then on asks about that task alone. The array outlives this object.
class SlurmArray : public QObject
{
    Q_OBJECT

public:
    // A new array of tasks, submitted by submit().
    SlurmArray(const SlurmOptions &options, const ClusterShell &shell, const QString &solver,
               const std::vector<JobPlace> &tasks, int atOnce, QObject *parent);
    // An array submitted before, of count tasks, watched by watch().
    SlurmArray(const ClusterShell &shell, const QString &jobId, int count, QObject *parent);
    ~SlurmArray() override;

    void submit();
    void watch();
    QString jobId() const { return jobId_; }
    // A task's own id, "<array>_<task>", the task counted from 1.
    QString taskId(int task) const;
    const ClusterShell &shell() const { return shell_; }
    int count() const { return count_; }

    // Cancels one task (from 1), waiting or running, or every one; by a
    // process of its own, so the cancel reaches Slurm whatever becomes of this.
    void cancel(int task);
    void cancelAll();

signals:
    void submitted();
    // sbatch would not take it, or could not be reached.
    void failed(const QString &why);
    // Tasks (from 1) no longer waiting in the queue: running, or over.
    void tasksStarted(const QList<int> &tasks);

private:
    void submissionFinished();
    void poll();
    void pollFinished();

    SlurmOptions options_;
    ClusterShell shell_;
    QString solver_;
    std::vector<JobPlace> tasks_;
    int atOnce_ = 0;
    int count_ = 0;
    QString jobId_;
    QSet<int> started_;
    QProcess *submission_ = nullptr;
    QProcess *query_ = nullptr;
    QTimer pollTimer_;
};
