#pragma once

#include "LogPane.h"
#include "ResidualParser.h"

#include <QObject>
#include <QTimer>

class ResidualPlot;

// Reads residuals out of the log as the pane receives it and hands them to
// the plot: a few times a second at most, so that a burst of log is not
// drawn over and over while it goes in.
class ResidualFeed : public QObject, public LogObserver
{
    Q_OBJECT

public:
    explicit ResidualFeed(ResidualPlot *plot, QObject *parent = nullptr);

    void logRestarted() override;
    void logText(const char *text, qint64 size) override;

    // Hands what was read so far to the plot now.
    void deliver();

signals:
    // The first residuals since the log was read from its start.
    void residualsFound();

private:
    ResidualParser parser_;
    ResidualPlot *plot_;
    QTimer nextDelivery_;
    bool found_ = false;
};
