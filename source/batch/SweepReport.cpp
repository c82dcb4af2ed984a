/*
 * Words, counts and CSV are all worked out afresh from the record on each call, with nothing kept
 * between calls, so a report always tells how the cases stand now. One reading of a going case
 * serves both its row's text and the totals, which keeps the two in step. The progress line is
 * built from those totals, and the CSV takes its last columns from the monitor names gathered over
 * the cases. The record is held by reference and must outlive the report.
 */
#include "SweepReport.h"

#include "Run.h"
#include "SweepTable.h"

#include <cmath>

namespace {
// Six significant digits, so 0.000123456789 gives 0.000123457. A value that is not finite gives an
// empty field rather than "nan" or "inf" in the CSV.
QString figure(double value)
{
    return std::isfinite(value) ? QString::number(value, 'g', 6) : QString();
}
} // namespace

SweepReport::Going SweepReport::goingAs(const BatchCase &one) const
{
    // Must come before the next test, which would take a case without a run here for a queued one.
    if (elsewhere_ && !one.run) // its file says only that it goes
        return Going::Elsewhere;
    // The null test comes first because the status is read through the pointer.
    if (!one.run || one.run->status().phase == RunStatus::Queued) // a task of an array still in the queue
        return Going::Queued;
    // Any phase other than Queued and Starting counts as running.
    return one.run->status().phase == RunStatus::Starting ? Going::Starting : Going::Running;
}

QString SweepReport::stateText(const BatchCase &one) const
{
    switch (one.state) {
    case CaseState::Waiting: return tr("waiting");
    case CaseState::Going:
        switch (goingAs(one)) {
        case Going::Queued: return tr("queued");
        case Going::Starting: return tr("starting");
        case Going::Running: return tr("running");
        case Going::Elsewhere: return tr("going");
        }
        break;
    case CaseState::Converged: return tr("converged");
    case CaseState::NotConverged: return tr("not converged");
    case CaseState::Failed: return tr("failed");
    case CaseState::Stopped: return tr("stopped");
    }
    // Reached only by a value outside the enums. Neither switch has a default, so a compiler that
    // checks switches can point out a state added later.
    return QString();
}

SweepCounts SweepReport::counts() const
{
    SweepCounts counts;
    for (const BatchCase &one : record_.cases) {
        switch (one.state) {
        case CaseState::Waiting: ++counts.waiting; break;
        case CaseState::Going:
            // Counted once here and once more in just one of the four below, so going is the sum
            // of queued, starting, running and elsewhere. Adding both levels up would count these
            // cases twice.
            ++counts.going;
            switch (goingAs(one)) {
            case Going::Queued: ++counts.queued; break;
            case Going::Starting: ++counts.starting; break;
            case Going::Running: ++counts.running; break;
            case Going::Elsewhere: ++counts.elsewhere; break;
            }
            break;
        case CaseState::Converged: ++counts.converged; break;
        case CaseState::NotConverged: ++counts.notConverged; break;
        case CaseState::Failed: ++counts.failed; break;
        case CaseState::Stopped: ++counts.stopped; break;
        }
    }
    return counts;
}

QString SweepReport::progressText() const
{
    const SweepCounts c = counts();
    // Done means over, however it ended. With 10 cases, 4 converged, 1 failed, 2 running and 3
    // waiting, the text is "5 of 10 done, 2 running, 3 waiting, 4 converged, 1 failed"; counts of
    // zero are left out.
    const int done = c.converged + c.notConverged + c.failed + c.stopped;
    QStringList parts{tr("%1 of %2 done").arg(done).arg(record_.cases.size())};
    if (c.elsewhere)
        parts << tr("%1 going").arg(c.elsewhere);
    if (c.running)
        parts << tr("%1 running").arg(c.running);
    if (c.starting)
        parts << tr("%1 starting").arg(c.starting);
    if (c.queued)
        parts << tr("%1 queued").arg(c.queued);
    if (c.waiting)
        parts << tr("%1 waiting").arg(c.waiting);
    if (c.converged)
        parts << tr("%1 converged").arg(c.converged);
    if (c.notConverged)
        parts << tr("%1 not converged").arg(c.notConverged);
    if (c.failed)
        parts << tr("%1 failed").arg(c.failed);
    if (c.stopped)
        parts << tr("%1 stopped").arg(c.stopped);
    return parts.join(QLatin1String(", "));
}

QStringList SweepReport::monitors() const
{
    QStringList names;
    for (const BatchCase &one : record_.cases) {
        for (const CaseResult::Monitor &monitor : one.result.monitors) {
            // A list searched by name, not a set, because the order first met becomes the order of
            // the columns.
            if (!names.contains(monitor.name))
                names << monitor.name;
        }
    }
    return names;
}

QString SweepReport::resultsCsv() const
{
    // Taken once for both header and rows, so that a monitor's two fields stand under its own
    // heads.
    const QStringList monitorNames = monitors();
    QStringList header{QStringLiteral("case")};
    header << record_.parameters << QStringLiteral("state") << QStringLiteral("ended") << QStringLiteral("verdict")
           << QStringLiteral("iterations") << QStringLiteral("slowest residual");
    for (const QString &name : monitorNames)
        header << name + QLatin1String(" mean") << name + QLatin1String(" spread");
    std::vector<QStringList> rows;
    for (const BatchCase &one : record_.cases) {
        // The fields must follow the header's order. With 2 parameters and 1 monitor a row has 1 +
        // 2 + 5 + 2 = 10 fields.
        QStringList row{one.values.name};
        row << one.values.values << caseStateWord(one.state) << one.result.ending << one.result.verdict
            << figure(one.result.iterations) << figure(one.result.slowest);
        for (const QString &name : monitorNames) {
            const auto it = std::find_if(one.result.monitors.begin(), one.result.monitors.end(),
                                         [&name](const CaseResult::Monitor &m) { return m.name == name; });
            // A case without this monitor still gets two empty fields, or the later monitors would
            // slide to the left.
            row << (it == one.result.monitors.end() ? QString() : figure(it->mean))
                << (it == one.result.monitors.end() ? QString() : figure(it->spread));
        }
        rows.push_back(row);
    }
    return Sweep::writeCsv(header, rows);
}
