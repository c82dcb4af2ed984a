#pragma once

#include "SweepPlan.h"

#include <QPointer>
#include <QString>

#include <limits>
#include <vector>

class Run;
class RunJudge;

// A case's figures once its run ended: how it ended, the residuals' verdict,
// and each monitor's value at the end (see RunJudge::endValue).
struct CaseResult
{
    QString ending;  // the status line's words for how the run ended
    QString verdict; // the list's word or two for the residuals
    double iterations = std::numeric_limits<double>::quiet_NaN();
    double slowest = std::numeric_limits<double>::quiet_NaN();
    struct Monitor
    {
        QString name;
        double mean = 0;
        double spread = 0;
    };
    std::vector<Monitor> monitors;
};

enum class CaseState { Waiting, Going, Converged, NotConverged, Failed, Stopped };
// A state as the sweep's file and its CSV write it ("not converged"); an
// unknown word is waiting.
QString caseStateWord(CaseState state);
CaseState caseStateFromWord(const QString &word);

// A case of a sweep's batch: its values, how it stands, the run that runs it
// (the list's, followed) and where that run went.
struct BatchCase
{
    SweepCase values;
    CaseState state = CaseState::Waiting;
    QPointer<Run> run;
    QString jobId;     // a cluster job's, or "<array>_<task>" for a task of an array
    QString host;      // the login host a job went through; empty: here
    QString runFolder; // where a copied task runs on the cluster
    CaseResult result;
};

// Whether a run's end counts as converged: it ended cleanly, its residuals
// were read and judged (a run too short for a verdict, or one without
// residuals, does not count), and none stalls, swings or rises (nor, with a
// target, stays above it).
bool endedConverged(const Run &run, const RunJudge *judge);

// A case's state and figures from its run, once that ended.
struct CaseEnd
{
    CaseState state = CaseState::Waiting;
    CaseResult result;
};
CaseEnd endOf(const Run &run, const RunJudge *judge);
