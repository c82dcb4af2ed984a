#pragma once

#include "ClusterShell.h"
#include "SlurmRun.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

#include <vector>

class ClusterCommand;

// The job script of an array: task i (from 1) runs the solver on the i-th
// script in its folder; given a template folder, the task first gives its
// folder the template's files (linked where the cluster's file system can).
// The paths are quoted words, never shell syntax.
QByteArray arrayScriptText(const QString &solver, const std::vector<JobPlace> &tasks,
                           const QString &templateFolder = QString());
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
    // A new array over SSH whose files are copied to a new folder under base
    // first: the template's files (templateSources, local paths) once, and
    // of each case (the scripts' folders) its script and record only; each
    // task puts the template's files beside its own on the cluster.
    SlurmArray(const SlurmOptions &options, const SshHost &host, const QString &base, const QString &solver,
               const QStringList &templateSources, const QStringList &scripts, int atOnce, QObject *parent);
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
    // Of an array whose files were copied, the folder task (from 1) runs in
    // on the cluster; empty otherwise.
    QString taskFolder(int task) const { return taskFolders_.value(task - 1); }
    void setTaskFolders(const QStringList &folders) { taskFolders_ = folders; }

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
    void submitTasks();
    void copyFolderMade(ClusterCommand *command);
    void copyTemplate();
    void copyCases();
    void copied(const QString &failure);
    void startCopy(const QStringList &sources, const QString &remoteFolder, void (SlurmArray::*then)(const QString &));
    void templateCopied(const QString &failure);
    void submissionFinished();
    void poll();
    void pollFinished();

    SlurmOptions options_;
    ClusterShell shell_;
    QString solver_;
    std::vector<JobPlace> tasks_;
    // Copied to the cluster first: over SSH, the run folder made under base.
    std::optional<SshHost> copyHost_;
    QString base_;
    QStringList templateSources_;
    QStringList scripts_;
    QString remoteFolder_;
    QStringList taskFolders_;
    std::unique_ptr<QTemporaryDir> staged_;
    int atOnce_ = 0;
    int count_ = 0;
    QString jobId_;
    QSet<int> started_;
    ClusterCommand *submission_ = nullptr;
    ClusterCommand *query_ = nullptr;
    QTimer pollTimer_;
};
