#pragma once

#include "RunJudge.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

// The threads every run's log is read on, for all the runs of a window: one
// reads and parses, a slice of a run at a turn; the other judges what was
// parsed and places it for the plot, while the first parses the next slice.
class RunReader
{
public:
    RunReader();
    ~RunReader();
    RunReader(const RunReader &) = delete;
    RunReader &operator=(const RunReader &) = delete;

    QObject *parsing() const { return parsing_; }
    QObject *judging() const { return judging_; }

private:
    QThread parsingThread_, judgingThread_;
    QObject *parsing_, *judging_;
};

// One run's log, read once, on the reader's thread: what it gains is parsed,
// judged by one judge and a thin outline of it kept; while a plot draws the
// run, where each point goes on the plot's axis too. Like `tail -F`, a log
// that shrank below what was read is read again from its start. Only plain
// files are read, never in a way that could block. What is read comes back
// to this object's thread as the judge's state then (a copy no one changes:
// the list and the plot show that same object) and the points placed.
class RunWatch : public QObject
{
    Q_OBJECT

public:
    RunWatch(const QString &log, RunReader &reader, QObject *parent = nullptr);
    ~RunWatch() override;

    // Reads what the log gained since, on the reader's thread; never waits.
    void poll();
    // Reads what the log holds now and waits at most ms for it; whether all
    // was read (for the tests of a list without a window).
    bool readNow(int ms);
    // Whether every poll asked for has been read and nothing is left waiting.
    bool isCaughtUp() const;

    // A reading again of a log read before: judge shown until the reading is back at position.
    void showFirst(std::shared_ptr<const RunJudge> judge, qint64 position);
    // The judge as the last piece read left it; never null.
    std::shared_ptr<const RunJudge> judge() const { return judge_; }
    // What has been read of the log, in bytes.
    qint64 position() const { return position_; }
    // See ResidualReading::outline.
    QByteArray outline() const;
    // How the run ended, when it broke down: the judge's short verdict says so.
    void setRunEnding(const QString &how);

    // While plotted, what is read is placed for a plot too; made plotted,
    // the log is read again from its start for it (the judge as it stood is
    // shown until the reading is back where it was).
    void setPlotted(bool plotted);
    bool isPlotted() const { return plotted_; }

    // A piece of the log read: the same for the judge (see judge()).
    static constexpr qint64 SliceBytes = 4 * 1024 * 1024;

signals:
    // The judge changed (see judge()).
    void judged();
    // A turn of reading ended with all that was asked read (see isCaughtUp).
    void rested();
    // For the plot: the log is read again from its start, what it drew goes.
    void restarted();
    // For the plot: the points and marks of a piece, placed.
    void placed(const Placed &placed);

private:
    struct Shared;
    void takeRead(); // on this object's thread

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<const RunJudge> judge_;
    qint64 position_ = 0;
    bool plotted_ = false;
};
