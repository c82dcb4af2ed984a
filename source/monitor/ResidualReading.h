#pragma once

#include "ResidualParser.h"
#include "RunJudge.h"

#include <QByteArray>

#include <utility>
#include <vector>

// A log's residuals read once: parsed, judged by one judge, a thin outline of
// them kept, and, while a plot draws the run, where each point and mark goes
// on the plot's axis. It knows no file and no thread: its reader feeds it.
class ResidualReading
{
public:
    // The log's text from where it was read to (at: its offset in the log).
    void feed(const char *text, qint64 size, qint64 at);
    // Points read elsewhere, with what is known of their quantities.
    void addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points,
                   const std::vector<LogMark> &marks = {}, const std::vector<bool> &monitors = {},
                   const std::vector<bool> &runQuantities = {});
    // All a reader of its own has read since it was last asked.
    void addRead(ResidualParser &parser);
    // The log read again from its start.
    void clear();

    const RunJudge &judge() const { return judge_; }
    RunJudge &judge() { return judge_; }

    // While placing, what is read is also placed for a plot, until taken.
    void setPlacing(bool placing);
    bool isPlacing() const { return placing_; }
    Placed takePlaced() { return std::exchange(placed_, Placed()); }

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
    void take(const QStringList &quantities, const std::vector<ResidualPoint> &points, const std::vector<LogMark> &marks,
              const std::vector<bool> &monitors, const std::vector<bool> &runQuantities);
    void thin(const std::vector<ResidualPoint> &points);

    ResidualParser parser_;
    RunJudge judge_;
    bool placing_ = false;
    Placed placed_;
    std::vector<Thin> thin_;
    IterationAxis axis_; // the outline's, as the plot's goes on across a counter that starts again
    std::vector<ResidualPoint> points_; // the parser's, kept for their room
};
