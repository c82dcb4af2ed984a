/*
 * Turns an ended run into a case's state and figures, and a state into its written word and back.
 * endOf takes the words and figures from the run's status and its judge, sorts out stopped and
 * failed runs first, and leaves the rest to endedConverged.
 */
#include "BatchCase.h"

#include "Run.h"
#include "RunJudge.h"
#include "RunText.h"

#include <QDateTime>

namespace {
// Indexed by CaseState's value, so the order must stay the enum's; a new state needs its word here
// and a higher bound in caseStateFromWord's loop.
const char *const StateWords[] = {"waiting", "going", "converged", "not converged", "failed", "stopped"};
} // namespace

QString caseStateWord(CaseState state)
{
    return QLatin1String(StateWords[int(state)]);
}

CaseState caseStateFromWord(const QString &word)
{
    for (int i = 0; i < 6; ++i) {
        if (word == QLatin1String(StateWords[i]))
            return CaseState(i);
    }
    return CaseState::Waiting;
}

bool endedConverged(const Run &run, const RunJudge *judge)
{
    const RunStatus &status = run.status();
    if (status.outcome != RunStatus::Done || status.exitCode != 0 || !judge)
        return false;
    if (judge->alarm().kind != ConvergenceWatch::Alarm::None)
        return false;
    int judged = 0;
    for (int i = 0; i < judge->quantityCount(); ++i) {
        if (judge->isMonitor(i) || judge->isRunQuantity(i))
            continue;
        if (judge->convergence().verdict(i).state != ConvergenceWatch::State::Converging)
            return false; // settling (too few points to tell), stalled, swinging, rising or broken
        ++judged;
    }
    // With no residual judged the answer is false. A slowest residual of NaN passes the target
    // test, as NaN > target is false.
    return judged > 0 && (judge->target() <= 0 || !(judge->slowestResidual() > judge->target()));
}

CaseEnd endOf(const Run &run, const RunJudge *judge)
{
    const RunStatus &status = run.status();
    CaseEnd end;
    CaseResult &result = end.result;
    const RunText said = describeRun(status, QDateTime::currentDateTime());
    result.ending = said.aside.isEmpty() ? said.summary : said.summary + QLatin1String(" (") + said.aside + QLatin1Char(')');
    if (judge) {
        result.verdict = judge->shortVerdict();
        result.iterations = judge->latestIteration();
        result.slowest = judge->slowestResidual();
        for (int q = 0; q < judge->quantityCount(); ++q) {
            if (!judge->isMonitor(q))
                continue;
            const RunJudge::EndValue value = judge->endValue(q);
            // A monitor without points gets no entry, so the list can be shorter than the judge's.
            if (value.points > 0)
                result.monitors.push_back({judge->quantities().value(q), value.mean, value.spread});
        }
    }
    // Tested before the failures: a stopped run is not Done either and would count as failed.
    if (status.outcome == RunStatus::Stopped || status.outcome == RunStatus::Cancelled)
        end.state = CaseState::Stopped;
    else if (status.outcome != RunStatus::Done || status.exitCode != 0)
        end.state = CaseState::Failed;
    else
        end.state = endedConverged(run, judge) ? CaseState::Converged : CaseState::NotConverged;
    return end;
}
