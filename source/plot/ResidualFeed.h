#pragma once

#include "LogPane.h"
#include "ResidualParser.h"

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class ResidualPlot;

// Reads residuals out of the log as the pane receives it and hands them to
// the plot. The reading runs on a thread of its own, beside the pane's
// slices on the window's thread: each slice's text is copied to it, and what
// it finds comes back to the plot in the window's thread, in the log's
// order. A log read again from its start makes what is still on its way
// from the old text count for nothing.
class ResidualFeed : public QObject, public LogObserver
{
    Q_OBJECT

public:
    explicit ResidualFeed(ResidualPlot *plot, QObject *parent = nullptr);
    ~ResidualFeed() override;

    void logRestarted() override;
    void logText(const char *text, qint64 size, qint64 at) override;

    // Whether every text handed over has been read and its residuals given to the plot.
    bool isIdle() const;

signals:
    // The first residuals since the log was read from its start.
    void residualsFound();

private:
    struct Batch;
    struct Shared;

    void read(QByteArray text, qint64 at, int generation); // on the reading thread
    void takeSome();                                       // on the window's thread
    void take(const std::shared_ptr<Batch> &batch);

    ResidualPlot *plot_;
    bool found_ = false;
    int generation_ = 0; // of the log's text, counted up when it starts again
    std::shared_ptr<Shared> shared_;
    QThread thread_;
    QObject *inThread_; // the reading thread's context
    // The reading thread's own: the window's thread never touches them.
    ResidualParser parser_;
    int parsed_ = -1; // the generation the parser has read
};
