#pragma once

#include "BatchFile.h"

#include <QCoreApplication>

// How many cases stand each way; the going, as their rows say.
struct SweepCounts
{
    int waiting = 0, going = 0, converged = 0, notConverged = 0, failed = 0, stopped = 0;
    int queued = 0, starting = 0, running = 0, elsewhere = 0;
};

// What a sweep's cases say in words: each case's state as its row says it,
// the count above the table, and the results as CSV.
class SweepReport
{
    Q_DECLARE_TR_FUNCTIONS(SweepBatch)

public:
    // runElsewhere: another window runs the sweep, its file all that is known here.
    SweepReport(const SweepRecord &record, bool runElsewhere) : record_(record), elsewhere_(runElsewhere) {}

    // A case going is queued, starting or running as its run stands, or going in another window.
    QString stateText(const BatchCase &one) const;
    SweepCounts counts() const;
    QString progressText() const;
    // Case, values, how it ended, iterations, slowest residual, each monitor's mean and spread.
    QString resultsCsv() const;
    // The monitors of every case ended, in the order first met.
    QStringList monitors() const;

private:
    enum class Going { Queued, Starting, Running, Elsewhere };
    Going goingAs(const BatchCase &one) const;

    const SweepRecord &record_;
    bool elsewhere_;
};
