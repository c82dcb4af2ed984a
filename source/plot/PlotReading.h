#pragma once

#include "ResidualReading.h"

class ResidualPlot;

// A plot fed directly, not from a run's reading: points, a parser's take or
// a log's text, judged and placed at once and handed to the plot with the
// judge as it then stands (for the tests and the benchmarks of the plot).
class PlotReading
{
public:
    explicit PlotReading(ResidualPlot &plot);

    void addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points,
                   const std::vector<LogMark> &marks = {}, const std::vector<bool> &monitors = {},
                   const std::vector<bool> &runQuantities = {});
    void addRead(ResidualParser &parser);
    void feed(const QByteArray &text, qint64 at);
    const RunJudge &judge() const { return reading_.judge(); }

private:
    void hand();

    ResidualPlot &plot_;
    ResidualReading reading_;
};
