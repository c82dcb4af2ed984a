#pragma once

#include "Run.h"

#include <QDateTime>
#include <QString>

// What the window says of a run.
struct RunText
{
    QString status;  // the status line: what the run is doing, or how it ended
    QString detail;  // beside it: how it ended where the status does not say, the time, the job id
    QString toolTip; // on the status line: the whole of it, and the scheduler's own words
    // The status and how it ended in one line ("Done. Exit code 2."), for
    // where only one text is shown: the list's State, a notice, a sweep's case.
    QString summary;
    QString time;  // the time so far or taken; empty while none is known
    QString aside; // the detail without how it ended: the time, the job, what it used
};

// The one place that turns how a run stands into words, at time now: one
// table of texts for every kind of run, so the status line keeps the same
// texts wherever the run goes and whatever asks for them again.
RunText describeRun(const RunStatus &run, const QDateTime &now);

// A span of time as the window writes it: "4 s", "1 min 05 s", "2 h 03 min".
QString describeDuration(qint64 seconds);
