#pragma once

#include "ResidualParser.h"
#include "RunJudge.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Follows a run's log without showing it: what the log gains is read, its
// residuals judged and a thin outline of them kept, and the text itself let
// go. Like `tail -F`, a log that shrank below what was read is read again
// from its start. Only plain files are read, never in a way that could block.
class RunWatch
{
public:
    explicit RunWatch(const QString &log);

    // Reads what the log gained since, at most maxBytes of it; whether more is
    // waiting. A slice is read on the window's thread: a megabyte takes a
    // few milliseconds.
    bool poll(qint64 maxBytes = DefaultSliceBytes);
    static constexpr qint64 DefaultSliceBytes = 1024 * 1024;

    const RunJudge &judge() const { return judge_; }
    // How the run ended, when it broke down: the judge's short verdict says so.
    void setRunEnding(const QString &how) { judge_.setRunEnding(how); }
    // What has been read of the log, in bytes.
    qint64 position() const { return position_; }
    // The residuals and monitors read so far, at most OutlinePoints a quantity,
    // as ResidualPlot::outline writes them.
    QByteArray outline() const;
    static constexpr std::size_t OutlinePoints = 1024;

private:
    struct Thin
    {
        std::vector<std::pair<double, double>> points;
        std::size_t stride = 1;
        std::size_t skipped = 0;
    };
    void startOver();
    void take();

    QString log_;
    qint64 position_ = 0;
    ResidualParser parser_;
    RunJudge judge_;
    std::vector<Thin> thin_;
    IterationAxis axis_; // the outline's, as the plot's goes on across a counter that starts again
};
