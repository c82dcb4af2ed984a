/*
 * Parses log text as it arrives and hands the new points to the plot in batches, paced by a
 * single-shot timer.
 */
#include "ResidualFeed.h"

#include "ResidualPlot.h"

namespace {
constexpr int DeliveryIntervalMs = 100;
}

ResidualFeed::ResidualFeed(ResidualPlot *plot, QObject *parent)
    : QObject(parent)
    , plot_(plot)
{
    nextDelivery_.setSingleShot(true);
    nextDelivery_.setInterval(DeliveryIntervalMs);
    connect(&nextDelivery_, &QTimer::timeout, this, &ResidualFeed::deliver);
}

void ResidualFeed::logRestarted()
{
    nextDelivery_.stop();
    parser_.clear();
    plot_->clear();
    found_ = false;
}

void ResidualFeed::logText(const char *text, qint64 size)
{
    parser_.feed(text, size);
    // A running timer is not restarted, so steady text cannot postpone delivery: points found at
    // 0, 40 and 80 ms go out together at about 100.
    if (parser_.hasNewPoints() && !nextDelivery_.isActive())
        nextDelivery_.start();
}

void ResidualFeed::deliver()
{
    nextDelivery_.stop();
    plot_->addPoints(parser_.quantities(), parser_.takePoints());
    // Signalled at most once until logRestarted resets found_.
    if (!found_ && !plot_->isEmpty()) {
        found_ = true;
        emit residualsFound();
    }
}
