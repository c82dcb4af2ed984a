/*
 * Passes points, a parser's take or raw text into one ResidualReading, and after each call hands
 * the plot what that reading has placed.
 */
#include "PlotReading.h"

#include "ResidualPlot.h"

#include <memory>

PlotReading::PlotReading(ResidualPlot &plot)
    : plot_(plot)
{
    // hand() collects through takePlaced(), so placing is switched on before any input can arrive.
    reading_.setPlacing(true);
}

void PlotReading::addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points,
                            const std::vector<LogMark> &marks, const std::vector<bool> &monitors,
                            const std::vector<bool> &runQuantities)
{
    reading_.addPoints(quantities, points, marks, monitors, runQuantities);
    hand();
}

void PlotReading::addRead(ResidualParser &parser)
{
    reading_.addRead(parser);
    hand();
}

void PlotReading::feed(const QByteArray &text, qint64 at)
{
    reading_.feed(text.constData(), text.size(), at);
    hand();
}

void PlotReading::hand()
{
    // The judge is copied into an object of its own, so later input to the reading does not alter
    // the one given here.
    plot_.addPlaced(reading_.takePlaced(), std::make_shared<const RunJudge>(reading_.judge()));
}
