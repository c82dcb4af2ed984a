#pragma once

#include "SweepPlan.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QLockFile>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class Run;
class RunJudge;
class RunList;
class SlurmArray;

// A case's figures once its run ended: how it ended, the residuals' verdict,
// and each monitor's value at the end (see RunJudge::endValue).
struct CaseResult
{
    QString ending;  // the status line's words for how the run ended
    QString verdict; // the list's word or two for the residuals
    double iterations = std::numeric_limits<double>::quiet_NaN();
    double slowest = std::numeric_limits<double>::quiet_NaN();
    struct Monitor
    {
        QString name;
        double mean = 0;
        double spread = 0;
    };
    std::vector<Monitor> monitors;
};

// One sweep's cases and how each stands, kept in a file beside its folders
// (the template's "<name>.cases" folder, "sweep-<time>.json") so that a new
// window lists it again. It starts the cases' runs (through the window's own
// way of making a run, so they go where a single run would), on this
// computer a chosen number at a time, the rest waiting in order; on a cluster
// all at once, for the scheduler to queue. The runs are the list's, as any
// other: the batch only follows them, and keeps each case's result when its
// run ends.
class SweepBatch : public QObject
{
    Q_OBJECT

public:
    enum class State { Waiting, Going, Converged, NotConverged, Failed, Stopped };
    struct Case
    {
        SweepCase values;
        State state = State::Waiting;
        QPointer<Run> run;
        QString jobId; // a cluster job's, or "<array>_<task>" for a task of an array
        QString host;  // the login host a job went through; empty: here
        QString runFolder; // where a copied task runs on the cluster
        CaseResult result;
    };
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
    bool isRunElsewhere() const { return elsewhere_; }
    QString file() const { return file_; }
    QString templateScript() const { return template_; }
    const QStringList &parameters() const { return parameters_; }
    const std::vector<Case> &cases() const { return cases_; }
    QString scriptOf(int index) const;
    QDateTime created() const { return created_; }
    // The monitors of every case ended, in the order first met.
    QStringList monitors() const;

    // Runs the waiting cases: on this computer at most atOnce at a time; on
    // a cluster as one job array (at most atOnce tasks at a time) where the
    // runner makes one, else as a job each.
    void start(const Runner &runner, int atOnce);
    int atOnce() const { return atOnce_; }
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

    struct Counts
    {
        int waiting = 0, going = 0, converged = 0, notConverged = 0, failed = 0, stopped = 0;
        int queued = 0, starting = 0, running = 0, elsewhere = 0; // the going, as their rows say
    };
    Counts counts() const;
    // A case's state in a word, as its row says it: a case going is queued,
    // starting or running as its run stands, or going in another window.
    QString stateText(const Case &one) const;
    QString progressText() const;
    // The results as CSV: case, values, how it ended, iterations, slowest residual, each monitor's mean and spread.
    QString resultsCsv() const;
    // The files of a template's batches, newest first.
    static QStringList batchFiles(const QString &templateScript);

signals:
    void caseChanged(int index);
    void casesAdded();
    // Once every case is over (after a start or a rerun).
    void ended();

private:
    enum class Going { Queued, Starting, Running, Elsewhere };
    Going goingAs(const Case &one) const;
    void wire();
    void launch();
    bool launchArray(const std::vector<int> &waiting);
    void adoptArray(SlurmArray *array, const std::vector<int> &cases);
    void caseEnded(int index);
    void cancelledInQueue(int index);
    int indexOf(const Run *run) const;
    void follow(int index, Run *run);
    void save();
    bool load();

    RunList *runs_;
    QString file_;
    QString template_;
    QStringList parameters_;
    std::vector<Case> cases_;
    QDateTime created_;
    Runner runner_;
    struct ArrayPart
    {
        QPointer<SlurmArray> array;
        std::vector<int> cases; // task k runs cases[k - 1]
    };
    std::vector<ArrayPart> arrays_;
    int atOnce_ = 1;
    bool loaded_ = false;
    bool elsewhere_ = false;
    std::unique_ptr<QLockFile> lock_; // this window runs the sweep while it holds it
    bool takeLock();
    bool endTold_ = true;
    QTimer saving_; // the file written at most once a second
};

// Whether a run's end counts as converged: it ended cleanly, its residuals
// were read and judged (a run too short for a verdict, or one without
// residuals, does not count), and none stalls, swings or rises (nor, with a
// target, stays above it).
bool endedConverged(const Run &run, const RunJudge *judge);
