#pragma once

#include "RunBook.h"
#include "RunBookKeeper.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class Run;
class RunJudge;
class RunReader;
class RunWatch;

// Whether two paths name one script.
bool sameScript(const QString &a, const QString &b);

// Every run of this window, going or over, and the past runs of earlier
// sessions, newest first: a row each. The list owns them: a run going is
// followed here whether or not a window shows it (its log read once, off the
// window's thread, its residuals judged by one judge, its text let go; see
// RunWatch), and a run that ends is kept in the book of past runs. It knows no widget: a table (RunTable) presents
// it, from its signals.
class RunList : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxCompared = 8;

    explicit RunList(const QString &bookPath, QObject *parent = nullptr);
    ~RunList() override;

    // Reads the book, off the window's thread: the past runs it holds that
    // are not listed yet come below the rest; bookTrouble when it is there but
    // cannot be read (no run is kept then).
    void loadPast();
    QString bookPath() const;
    // The runs that end with the window, kept in the book as it goes: a run
    // of this computer still going, as stopped.
    void keepRunsEndingNow();
    // Waits at most ms for every run kept so far to be in the book; whether all are.
    bool waitForBook(int ms);
    // What became of the run's log since it ended (see logFate); a run going's is intact.
    LogFate fateOf(const Run *run) const;
    // Takes a run (started or about to be) into the list, at its top.
    void add(Run *run);
    // Takes a past run out of the list and the book; a run going stays.
    bool forget(Run *run);

    // The runs in their order, newest first, past runs last.
    int count() const;
    Run *runAt(int row) const;
    int rowOf(const Run *run) const;
    QList<Run *> runs() const;
    // The run of script going, if any; the newest run of script, going or not.
    Run *goingFor(const QString &script) const;
    Run *newestFor(const QString &script) const;
    // The judge of a run of this window, as its log was last read: the one
    // the plot shows of it too. Null for a past run of an earlier session.
    const RunJudge *judgeOf(const Run *run) const;
    std::shared_ptr<const RunJudge> sharedJudgeOf(const Run *run) const;
    // The reading of the run drawn on the plot, read again from its start
    // for it; the run drawn before is no longer placed for a plot. Null for
    // none, or a run whose log is no longer its own (see fateOf).
    RunWatch *plot(const Run *run);
    // Of a run going, what has been read of its log; -1 for a past run.
    qint64 readOf(const Run *run) const;
    // Its residuals' outline: read so far, or as kept when it ended.
    QByteArray outlineOf(const Run *run) const;
    // For a past run, its record; an invalid one otherwise.
    RunRecord recordOf(const Run *run) const;

    // What a run's residuals say, in a word or two and its colour, and where
    // they stand: its judge's while it is followed, as kept once past.
    struct Verdict
    {
        QString word;
        QColor colour;
        double iteration = -1;
        double slowest = -1;
    };
    Verdict verdictOf(const Run *run) const;
    // Whether the run is (or was) on this computer.
    bool isLocal(const Run *run) const;

    // A run that asks for attention: one not shown ended or raised an alarm.
    void setAttention(const Run *run, bool attention);
    bool needsAttention(const Run *run) const;
    bool isCompared(const Run *run) const;
    QList<Run *> compared() const;
    void setCompared(const Run *run, bool compared);

    // A run going stopped once every residual is at or below its script's
    // target (see targetFor); a choice per run, off by default.
    void setStopAtTarget(const Run *run, bool stop);
    bool stopsAtTarget(const Run *run) const;

    // Reads what every run's log gained now, rather than at the next tick,
    // and waits until it is read (for the tests of a list without a window).
    void pollNow();

signals:
    // A run ended, or its residuals raised an alarm (see ConvergenceWatch::Alarm).
    void runEnded(Run *run);
    void alarmRaised(Run *run);
    void comparedChanged();
    // The book cannot be read, or cannot be written now (the runs ended wait
    // and are written once it can be): what to tell the user, once a trouble.
    void bookTrouble(const QString &text);
    // The past runs read from the book are listed.
    void pastLoaded();
    // Rows first to last come in (at the top for a run added, at the end for
    // past runs), then are in; a row goes, then is gone; what a run shows changed.
    void aboutToAdd(int first, int last);
    void added();
    void aboutToRemove(int row);
    void removed();
    void runChanged(const Run *run);

private:
    struct Entry;

    Entry *entryOf(const Run *run) const;
    void poll();
    void follow(Entry &entry, std::shared_ptr<const RunJudge> shown = {}, qint64 showFrom = 0);
    void judged(const Run *run);
    void record(Entry &entry, const RunStatus &status);
    void finish(Entry &entry);
    void letGo(Entry &entry);
    void removeRun(Run *run);
    void addPast(const QList<RunRecord> &records);

    RunBookKeeper book_;
    std::unique_ptr<RunReader> reader_; // before the entries: their readings read on it
    std::vector<std::unique_ptr<Entry>> entries_;
    QTimer ticker_; // reads the logs, and counts the time of the runs going
    QTimer nudge_;  // reads a log soon after its run says it grew
};
