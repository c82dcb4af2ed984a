/*
 * Runs each slice of log text through the parser and hands the points to the plot in the same
 * call; a restart empties both and lets residualsFound() be emitted once more.
 */
#include "ResidualFeed.h"

#include "ResidualPlot.h"

ResidualFeed::ResidualFeed(ResidualPlot *plot, QObject *parent)
    : QObject(parent)
    , plot_(plot)
{
}

void ResidualFeed::logRestarted()
{
    parser_.clear();
    plot_->clear();
    found_ = false;
}

void ResidualFeed::logText(const char *text, qint64 size, qint64 at)
{
    parser_.feed(text, size, at);
    if (!parser_.hasNewPoints())
        return;
    parser_.takePoints(taken_);
    // Sized anew per batch, so entry i matches quantity i.
    monitors_.resize(std::size_t(parser_.quantities().size()));
    for (std::size_t i = 0; i < monitors_.size(); ++i)
        monitors_[i] = parser_.isMonitor(int(i));
    plot_->addPoints(parser_.quantities(), taken_, parser_.takeMarks(), monitors_);
    if (!found_ && !plot_->isEmpty()) {
        found_ = true;
        emit residualsFound();
    }
}
