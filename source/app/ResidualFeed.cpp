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
    plot_->addPoints(parser_.quantities(), taken_, parser_.takeMarks());
    if (!found_ && !plot_->isEmpty()) {
        found_ = true;
        emit residualsFound();
    }
}
