#pragma once

#include "LogPane.h"
#include "ResidualParser.h"

#include <QObject>

#include <vector>

class ResidualPlot;

// Reads residuals out of the log as the pane receives it and hands them to
// the plot at once. It runs inside the pane's slices, whose size adapts to
// what a slice costs, so a burst of residuals never holds up the window.
class ResidualFeed : public QObject, public LogObserver
{
    Q_OBJECT

public:
    explicit ResidualFeed(ResidualPlot *plot, QObject *parent = nullptr);

    void logRestarted() override;
    void logText(const char *text, qint64 size, qint64 at) override;

signals:
    // The first residuals since the log was read from its start.
    void residualsFound();

private:
    ResidualParser parser_;
    std::vector<ResidualPoint> taken_; // kept, so that its room serves every slice
    std::vector<bool> monitors_;
    ResidualPlot *plot_;
    bool found_ = false;
};
