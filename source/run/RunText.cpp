/*
 * Turns a run's status into the words the window shows for it: a status sentence, a time, details
 * and a tooltip. describeRun first picks texts by phase and outcome, then lets a pending stop and
 * after it an unanswered question replace them, and only then joins the pieces into the final
 * strings. The helpers word Slurm's reasons, signals and durations for it. Nothing is kept between
 * calls but constant tables, and the present moment is passed in, so equal input in the same
 * language gives equal text.
 */
#include "RunText.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace {

// The texts are the main window's, and are translated as its own.
QString tr(const char *text)
{
    // The context must stay the same string as in the QT_TRANSLATE_NOOP entries below: those only
    // mark the words for translation, and the lookup happens here, at each call, by context and
    // text.
    return QCoreApplication::translate("OrvExternalScriptEditor", text);
}

// Slurm's pending reasons, in the words of someone waiting for the job.
QString waitingFor(const QString &reason)
{
    // Codes are compared whole and with case, so a new entry must be spelled exactly as the reason
    // arrives.
    static const std::pair<const char *, const char *> reasons[] = {
        {"Priority", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "waiting behind jobs of higher priority")},
        {"Resources", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "waiting for free nodes")},
        {"BeginTime", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "waiting for its start time")},
        {"Dependency", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "waiting for the jobs it depends on")},
        {"DependencyNeverSatisfied",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "will never start: a job it depends on failed")},
        {"QOSMaxJobsPerUserLimit",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "you have as many jobs running as your QOS allows")},
        {"QOSMaxSubmitJobPerUserLimit",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "you have as many jobs queued as your QOS allows")},
        {"AssocMaxJobsLimit",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "you have as many jobs running as your account allows")},
        {"AssocGrpCpuLimit",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "your group uses all the cores it is allowed")},
        {"AssocGrpNodeLimit",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "your group uses all the nodes it is allowed")},
        {"QOSGrpCpuLimit",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "your QOS's jobs use all the cores it allows")},
        {"QOSMaxWallDurationPerJobLimit",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "its time limit is longer than your QOS allows")},
        {"PartitionTimeLimit",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "its time limit is longer than the partition allows")},
        {"PartitionNodeLimit",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "it asks for more nodes than the partition allows")},
        {"PartitionDown", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "the partition is down")},
        {"PartitionInactive", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "the partition is inactive")},
        {"ReqNodeNotAvail", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "the nodes it needs are not available")},
        {"NodeDown", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "a node it needs is down")},
        {"Reservation", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "waiting for its reservation")},
        {"Licenses", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "waiting for licences")},
        {"JobHeldUser", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "held by you (scontrol release)")},
        {"JobHeldAdmin", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "held by an administrator")},
        {"BadConstraints", QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "no node has the features it asks for")},
        {"launch failed requeued held",
         QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "its launch failed; it is held")},
    };
    for (const auto &[code, words] : reasons)
        if (reason == QLatin1String(code))
            return tr(words);
    // A reason not in the table is shown as it came, so a new one still tells the user something.
    return reason;
}

// What a signal that ended a process is called, as the solver's own system
// (Linux, here or on the cluster) numbers them; empty for one not listed.
QString signalName(int signal)
{
    // The numbers are written out so that they keep Linux's meaning on whatever system this is
    // built: macOS, for one, numbers a bus error 10, not 7.
    static const std::pair<int, const char *> names[] = {
        {1, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "hangup")},
        {2, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "interrupted")},
        {3, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "quit")},
        {4, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "illegal instruction")},
        {5, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "trace trap")},
        {6, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "aborted")},
        {7, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "bus error")},
        {8, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "floating-point exception")},
        {9, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "killed")},
        {11, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "segmentation fault")},
        {13, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "broken pipe")},
        {14, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "alarm clock")},
        {15, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "terminated")},
        {24, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "CPU time limit exceeded")},
        {25, QT_TRANSLATE_NOOP("OrvExternalScriptEditor", "file size limit exceeded")},
    };
    for (const auto &[number, name] : names)
        if (number == signal)
            return tr(name);
    return QString();
}

// "segmentation fault (signal 11)"; the number alone for one without a name.
QString describeSignal(int signal)
{
    const QString name = signalName(signal);
    return name.isEmpty() ? tr("signal %1").arg(signal) : tr("%1 (signal %2)").arg(name).arg(signal);
}

} // namespace

// Gives the two largest units that matter and cuts off the rest: 59 gives "59 s", 125 gives "2 min
// 05 s", 3725 gives "1 h 02 min". Hours do not turn into days, so 90000 gives "25 h 00 min".
QString describeDuration(qint64 seconds)
{
    // An end before its start, as after a clock was set back, reads as "0 s" rather than as a
    // negative time.
    seconds = std::max<qint64>(0, seconds);
    if (seconds < 60)
        return tr("%1 s").arg(seconds);
    if (seconds < 3600)
        return tr("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // Whole minutes first, then those beyond the full hours: 3725 / 60 is 62, and 62 % 60 leaves
    // 2, padded to "02".
    return tr("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

// The order of the steps matters: phase and outcome fill the texts, stopping overrides the status,
// unreachable overrides both, and the joining at the end reads what is left. The argument now
// serves to time a running run and to tell whether an expected start falls today or this year; it
// should be in the same time zone as expectedStart.
RunText describeRun(const RunStatus &run, const QDateTime &now)
{
    RunText shown;
    QString how; // how it ended, beside a status that does not say it
    bool jobNamed = run.phase == RunStatus::Queued; // by the status: the detail does not name it again
    QStringList details;
    switch (run.phase) {
    case RunStatus::Starting:
        shown.status = tr("Submitting to Slurm ...");
        break;
    case RunStatus::Queued:
        // Giving arg() both strings at once fills the markers in one pass, so a percent sign in
        // the reason is not taken for a marker.
        shown.status = run.reason.isEmpty() ? tr("Queued as job %1.").arg(run.jobId)
                                            : tr("Queued as job %1 (%2).").arg(run.jobId, waitingFor(run.reason));
        // The status may hold a reworded reason; the tooltip keeps Slurm's own word, which a user
        // can look up.
        if (!run.reason.isEmpty())
            shown.toolTip = tr("%1\nSlurm's reason: %2").arg(shown.status, run.reason);
        if (run.expectedStart.isValid()) {
            // Backfill moves its estimate as jobs end early or arrive: said as an estimate.
            // A job behind others without a time limit is given a start a year
            // away: without its year it reads as today's.
            const QDate day = run.expectedStart.date();
            const QString when = day == now.date()            ? run.expectedStart.toString(QStringLiteral("HH:mm"))
                                 : day.year() == now.date().year() ? run.expectedStart.toString(QStringLiteral("d MMM HH:mm"))
                                                                 : run.expectedStart.toString(QStringLiteral("d MMM yyyy HH:mm"));
            details << tr("Slurm expects it to start around %1; this estimate often moves").arg(when);
            // Without a reason the tooltip is still empty here, so it starts from the status; once
            // set, it also keeps the summary from being used as the tooltip below.
            shown.toolTip = (shown.toolTip.isEmpty() ? shown.status : shown.toolTip) + QLatin1Char('\n') + details.last();
        }
        break;
    case RunStatus::Running:
        shown.status = tr("Executing ...");
        // With an invalid start msecsTo() returns 0, which would show as a run of "0 s"; no time
        // is shown instead.
        if (run.started.isValid()) {
            shown.time = describeDuration(run.started.msecsTo(now) / 1000);
            details << shown.time;
        }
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
            // The message takes the place of the whole sentence. LocalRun sets none, so a solver
            // that fails to start here gets the general one.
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
            shown.status = run.message.isEmpty() ? tr("The job ended.") : tr("The job ended: %1.").arg(run.message);
            break;
        case RunStatus::Refused:
            shown.status = run.message.isEmpty() ? tr("Slurm refused the job.") : tr("Slurm refused the job: %1").arg(run.message);
            break;
        case RunStatus::Forgotten:
            shown.status = run.jobId.isEmpty() ? tr("Slurm no longer knows the job.")
                                               : tr("Slurm no longer knows job %1.").arg(run.jobId);
            jobNamed = true;
            break;
        }
        // Stop ends a solver with a signal, and a job with what its shell
        // makes of one (143): how it was ended, said by the status alone.
        if (run.outcome != RunStatus::Stopped && run.outcome != RunStatus::Cancelled) {
            // A signal goes before an exit code, and only one of them is told. With both at 0, how
            // stays empty and the status stands alone.
            if (run.signal != 0 && run.outcome == RunStatus::Crashed)
                how = tr("crashed: %1").arg(describeSignal(run.signal));
            else if (run.signal != 0)
                how = describeSignal(run.signal);
            else if (run.exitCode != 0)
                how = tr("exit code %1").arg(run.exitCode);
        }
        // Both ends are needed. LocalRun clears started when the solver never ran, so such a run
        // does not claim that it took "0 s".
        if (run.started.isValid() && run.ended.isValid())
            shown.time = describeDuration(run.started.msecsTo(run.ended) / 1000);
        if (!shown.time.isEmpty())
            details << tr("took %1").arg(shown.time);
        break;
    }
    // Only the status is replaced: a running job being cancelled keeps its time and details.
    if (!run.hasEnded() && run.stopping) {
        shown.status = run.jobId.isEmpty() ? tr("Cancelling ...") : tr("Cancelling job %1 ...").arg(run.jobId);
        jobNamed = true;
    }
    if (!run.hasEnded() && run.unreachable) {
        // Nothing is known of the job now: no clock that claims it runs.
        switch (run.silence) {
        case RunStatus::SlurmSilent:
            shown.status = tr("Slurm is not answering; trying again ...");
            break;
        case RunStatus::ClusterUnreachable:
            shown.status = tr("The cluster cannot be reached; trying again ...");
            break;
        // The detail is the whole status for these two, with no word of trying again.
        case RunStatus::HostKeyUnknown:
        case RunStatus::LoginRefused:
            shown.status = run.unreachableDetail;
            break;
        }
        details.clear();
        shown.time.clear();
        // The new status does not name the job, even if the one it replaced did, so the job's
        // number goes back into the details.
        jobNamed = false;
        // This drops the queue's reason and estimate too; if the detail is empty, the summary
        // fills the tooltip below.
        shown.toolTip = run.unreachableDetail;
    }
    if (!run.jobId.isEmpty() && !jobNamed)
        details << tr("job %1").arg(run.jobId);
    if (run.hasEnded() && !run.usage.isEmpty())
        details << run.usage;
    auto firstUpper = [](QString text) {
        // Indexing the first character of an empty string is not allowed, and both how and the
        // joined details can be empty.
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        return text;
    };
    how = firstUpper(how);
    // Taken before how is prepended, so aside lacks how the run ended and detail has it. Job 42
    // crashing with signal 11 after 125 s gives the aside "Took 2 min 05 s · job 42", and the
    // detail "Crashed: segmentation fault (signal 11) · took 2 min 05 s · job 42".
    shown.aside = firstUpper(details.join(QStringLiteral(" \u00b7 ")));
    if (!how.isEmpty())
        details.prepend(how);
    shown.detail = firstUpper(details.join(QStringLiteral(" \u00b7 ")));
    // A finished run with exit code 2 reads "Done. Exit code 2."
    shown.summary = how.isEmpty() ? shown.status : shown.status + QLatin1Char(' ') + how + QLatin1Char('.');
    if (shown.toolTip.isEmpty())
        shown.toolTip = shown.summary; // the whole of what a narrow State column cuts short
    // The usage must be worded to follow "It" here and to stand by itself among the details.
    if (run.hasEnded() && !run.usage.isEmpty())
        shown.toolTip += QLatin1Char('\n') + tr("It %1.").arg(run.usage);
    // The first match wins, so the order carries meaning: a run folder, then a job number, then a
    // run not yet over, then a refusal. What reaches the last branch has ended without a job
    // number and was not refused. With neither folder nor host, nothing is added.
    if (!run.runFolder.isEmpty())
        shown.toolTip += tr("\nRun folder on %1: %2").arg(run.host, run.runFolder);
    else if (!run.host.isEmpty() && !run.jobId.isEmpty())
        shown.toolTip += tr("\nSubmitted through %1").arg(run.host);
    else if (!run.host.isEmpty() && !run.hasEnded())
        shown.toolTip += tr("\nSubmitting through %1").arg(run.host);
    else if (!run.host.isEmpty() && run.outcome == RunStatus::Refused)
        shown.toolTip += tr("\nNot submitted: Slurm on %1 refused it").arg(run.host);
    else if (!run.host.isEmpty())
        shown.toolTip += tr("\nNot submitted: the job never reached Slurm on %1").arg(run.host);
    return shown;
}

