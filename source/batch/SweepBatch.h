#pragma once

#include "BatchFile.h"
#include "SweepReport.h"

#include <QObject>
#include <QTimer>

#include <functional>

class Run;
class RunList;
class SlurmArray;

// One sweep's cases and how each stands, kept in its file (BatchFile) so
// that a new window lists it again. It starts the cases' runs (through the
// window's own way of making a run, so they go where a single run would), on
// this computer a chosen number at a time, the rest waiting in order; on a
// cluster all at once, for the scheduler to queue. The runs are the list's,
// as any other: the batch only follows them, and keeps each case's result
// when its run ends.
class SweepBatch : public QObject
{
    Q_OBJECT

public:
    using State = CaseState;
    using Case = BatchCase;
    using Counts = SweepCounts;
    // How the window runs a case, so it goes where a single run would. Runs
    // made are added to the list and not yet started.
    struct Runner
    {
        // A run of a case's script; none, with why in problem, when it cannot be made.
        std::function<Run *(const QString &script, QString *problem)> makeRun;
        // The scripts as one job array, not yet submitted; none when runs
        // go elsewhere (problem empty) or cannot be placed (why in problem).
        // templateSources: what of the template's folder each case is given.
        std::function<SlurmArray *(const QStringList &scripts, const QStringList &templateSources, int atOnce,
                                   QString *problem)>
            makeArray;
        // An array submitted before, watched again; none when it cannot be.
        std::function<SlurmArray *(const QString &jobId, const QString &host, int count)> watchArray;
        // The run of a task of an array (from 1) that left the queue.
        std::function<Run *(const SlurmArray &array, int task, const QString &script)> followTask;
        // A case's job under way, remembered from an earlier session; none when there is none.
        std::function<Run *(const QString &script)> followJob;
    };

    // A new batch of a plan whose folders are made.
    SweepBatch(const QString &templateScript, const SweepPlan &plan, RunList *runs, QObject *parent);
    // Read again from its file; check loaded().
    SweepBatch(const QString &file, RunList *runs, QObject *parent);
    ~SweepBatch() override;

    bool loaded() const { return loaded_; }
    // Another window runs this sweep (its file is locked by a process still
    // alive): shown as its file says, never started, stopped or written here.
    bool isRunElsewhere() const { return file_.isTakenElsewhere(); }
    QString file() const { return file_.path(); }
    QString templateScript() const { return record_.templateScript; }
    const QStringList &parameters() const { return record_.parameters; }
    const std::vector<Case> &cases() const { return record_.cases; }
    QString scriptOf(int index) const;
    QDateTime created() const { return record_.created; }

    // Runs the waiting cases: on this computer at most atOnce at a time; on
    // a cluster as one job array (at most atOnce tasks at a time) where the
    // runner makes one, else as a job each.
    void start(const Runner &runner, int atOnce);
    int atOnce() const { return record_.atOnce; }
    // Follows again the cases going when an earlier window closed: a
    // cluster job still under way is followed, a run of this computer (which
    // ended with that window) is stopped, and waiting cases wait.
    void resume(const Runner &runner);
    void stopCase(int index);
    // Every case: the waiting ones never start, the going ones are stopped.
    void stopAll();
    // The cases that failed, did not converge or were stopped, run again in their folders.
    void rerun(const Runner &runner);
    bool isGoing() const;

    // The cases in words, as they stand now.
    SweepReport report() const { return SweepReport(record_, isRunElsewhere()); }
    Counts counts() const { return report().counts(); }
    QString stateText(const Case &one) const { return report().stateText(one); }
    QString progressText() const { return report().progressText(); }
    QString resultsCsv() const { return report().resultsCsv(); }
    QStringList monitors() const { return report().monitors(); }
    // The files of a template's batches, newest first.
    static QStringList batchFiles(const QString &templateScript) { return BatchFile::filesOf(templateScript); }

signals:
    void caseChanged(int index);
    void casesAdded();
    // Once every case is over (after a start or a rerun).
    void ended();

private:
    void wire();
    void launch();
    bool launchArray(const std::vector<int> &waiting);
    void adoptArray(SlurmArray *array, const std::vector<int> &cases);
    void caseEnded(int index);
    void cancelledInQueue(int index);
    void tellIfEnded();
    int indexOf(const Run *run) const;
    void follow(int index, Run *run);
    void save();

    RunList *runs_;
    SweepRecord record_;
    BatchFile file_; // this window runs the sweep while it holds the file's lock
    Runner runner_;
    struct ArrayPart
    {
        QPointer<SlurmArray> array;
        std::vector<int> cases; // task k runs cases[k - 1]
    };
    std::vector<ArrayPart> arrays_;
    bool loaded_ = false;
    bool endTold_ = true;
    QTimer saving_; // the file written at most once a second
    mutable QStringList scripts_; // each case's, by index
};
