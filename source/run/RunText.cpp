#include "RunText.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace {

// 0:07, 12:34, 1:02:03
QString duration(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const QString minutesAndSeconds = QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return minutesAndSeconds;
    return QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, QLatin1Char('0')));
}

// The texts are the main window's, and are translated as its own.
QString tr(const char *text)
{
    return QCoreApplication::translate("OrvExternalScriptEditor", text);
}

} // namespace

RunText describeRun(const RunStatus &run, const QDateTime &now)
{
    RunText shown;
    QStringList details;
    switch (run.phase) {
    case RunStatus::Starting:
        shown.status = tr("Submitting to Slurm ...");
        break;
    case RunStatus::Queued:
        shown.status = run.reason.isEmpty() ? tr("Queued as job %1.").arg(run.jobId)
                                            : tr("Queued as job %1 (%2).").arg(run.jobId, run.reason);
        break;
    case RunStatus::Running:
        shown.status = tr("Executing ...");
        details << duration(run.started.msecsTo(now));
        break;
    case RunStatus::Ended:
        switch (run.outcome) {
        case RunStatus::NoOutcome:
        case RunStatus::Done:
            shown.status = tr("Done.");
            break;
        case RunStatus::Crashed:
            shown.status = tr("The solver stopped abnormally.");
            break;
        case RunStatus::Stopped:
            shown.status = tr("Stopped.");
            break;
        case RunStatus::CouldNotStart:
            shown.status = run.message.isEmpty() ? tr("The solver could not be started.") : run.message;
            break;
        case RunStatus::Cancelled:
            shown.status = tr("The job was cancelled.");
            break;
        case RunStatus::Failed:
            shown.status = tr("The job failed.");
            break;
        case RunStatus::TimedOut:
            shown.status = tr("The job reached its time limit.");
            break;
        case RunStatus::NodeFailed:
            shown.status = tr("The job's node failed.");
            break;
        case RunStatus::OutOfMemory:
            shown.status = tr("The job ran out of memory.");
            break;
        case RunStatus::EndedOtherwise:
            shown.status = tr("The job ended: %1.").arg(run.message);
            break;
        case RunStatus::Refused:
            shown.status = tr("Slurm refused the job: %1").arg(run.message);
            break;
        case RunStatus::Forgotten:
            shown.status = tr("Slurm no longer knows job %1.").arg(run.jobId);
            break;
        }
        if (run.signal != 0)
            details << tr("signal %1").arg(run.signal);
        else if (run.exitCode != 0)
            details << tr("exit code %1").arg(run.exitCode);
        if (run.started.isValid() && run.ended.isValid())
            details << tr("took %1").arg(duration(run.started.msecsTo(run.ended)));
        break;
    }
    if (!run.hasEnded() && run.stopping)
        shown.status = run.jobId.isEmpty() ? tr("Cancelling ...") : tr("Cancelling job %1 ...").arg(run.jobId);
    if (!run.hasEnded() && run.unreachable) {
        // Nothing is known of the job now: no clock that claims it runs.
        shown.status = tr("Slurm is not answering; trying again ...");
        details.clear();
        shown.toolTip = run.unreachableDetail;
    }
    if (!run.jobId.isEmpty() && run.phase != RunStatus::Queued)
        details << tr("job %1").arg(run.jobId);
    shown.detail = details.join(QStringLiteral(" \u00b7 "));
    if (!shown.detail.isEmpty())
        shown.detail[0] = shown.detail[0].toUpper();
    if (shown.toolTip.isEmpty())
        shown.toolTip = shown.status;
    return shown;
}

