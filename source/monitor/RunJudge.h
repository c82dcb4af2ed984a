#pragma once

#include "Convergence.h"
#include "LogCounting.h"
#include "ResidualParser.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <array>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

// Where a log's counter puts its points on an axis of iterations that only
// grows: a counter that starts again (each time step's inner iterations, say)
// continues the axis, one after the last point placed, and so on from there.
// One shift for every quantity, so the values of one log line stay at one
// iteration, a quantity first seen after the restart included.
class IterationAxis
{
public:
    // Where a value counted so goes; the axis moves on if the counter went back.
    double place(double counted);
    // A point was put at iteration: the axis reaches it.
    void reach(double iteration);
    void clear() { *this = IterationAxis(); }

    bool any() const { return any_; } // a point was put on it
    double first() const { return first_; }
    double last() const { return last_; }

private:
    bool any_ = false;
    double first_ = 0, last_ = 0;
    double lastCounted_ = 0; // the counter as the log gave it, last time
    double shift_ = 0;       // added to it since the counter last started again
};

// A point as the judge placed it on its axis (see IterationAxis): what a plot
// draws of it. A run quantity's is kept with the data, drawn nowhere.
struct PlacedPoint
{
    int quantity;
    bool run;
    double iteration;
    double value;
    qint64 line; // where its log line starts; -1 if unknown
};
// A warning, an error or a NaN in the log, at the iteration it came after.
struct PlacedMark
{
    LogMark::Kind kind;
    double iteration;
    qint64 line;
};
struct Placed
{
    std::vector<PlacedPoint> points;
    std::vector<PlacedMark> marks;
};

// What a run's residuals say, without drawing them: which quantities are
// residuals, monitors or the run's own, what each residual is doing (see
// ConvergenceWatch), where each monitor's mean stands and settled (see
// MovingMean), the alarm, the way to a target, and the words for all of it.
// The plot draws what one judge says; a list of runs asks one judge a run.
//
// It keeps no points, only the windows its rules look at: per quantity the
// verdicts' window, a moving mean's, and the last 200 values and first 10
// for the rule that a column hovering at one level is no residual.
class RunJudge
{
    Q_DECLARE_TR_FUNCTIONS(RunJudge)

public:
    RunJudge();

    void clear();
    // What the log's counter counts, as its reader found (see LogCounting). A
    // steady run that steps a pseudo-time is judged by its steps; a time
    // counted in whole numbers is still a time.
    void setCounting(LogCounting counting);
    // The quantities read as residuals by their form (by index): they never
    // become monitors for hovering at a level.
    void setKnownResiduals(const std::vector<bool> &residuals);
    // All a reader has read since it was last asked, with what it knows of
    // each quantity and of its counter; the marks read, for whoever draws them.
    std::vector<LogMark> addRead(ResidualParser &parser);
    // Points; quantities names them by index (a parser's list), monitors
    // says which are known to be monitors, runQuantities which are the run's
    // own (a Courant number, a time step): kept out of the verdicts.
    void addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points,
                   const std::vector<bool> &monitors = {}, const std::vector<bool> &runQuantities = {});
    // The same, and where each point kept and each mark goes on the axis, for a plot.
    void addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points, const std::vector<bool> &monitors,
                   const std::vector<bool> &runQuantities, const std::vector<LogMark> &marks, Placed &placed);

    QStringList quantities() const;
    int quantityCount() const { return int(quantities_.size()); }
    bool isMonitor(int quantity) const;
    bool isRunQuantity(int quantity) const;
    // A monitor's moving mean as it stands; nullptr for anything else.
    const MovingMean *movingMean(int quantity) const;
    // A quantity's value as a run ends: the mean and the spread about it of
    // its last quarter of values (at most the last 200), so that a start far
    // from it weighs nothing. NaN before any value.
    struct EndValue
    {
        double mean = std::numeric_limits<double>::quiet_NaN();
        double spread = std::numeric_limits<double>::quiet_NaN();
        int points = 0;
    };
    EndValue endValue(int quantity) const;
    // The iteration (on the axis, see IterationAxis) where a monitor's mean
    // settled; NaN while it is not settled.
    double settledAt(int quantity) const;
    // Where the points judged lie on the axis of iterations.
    const IterationAxis &axis() const { return axis_; }
    // Whether every point judged was counted in whole numbers (iterations, not a time).
    bool countsWhole() const { return countsWhole_; }

    const ConvergenceWatch &convergence() const { return watch_; }
    // As the rules find it now (broken, diverging, all stalled, or none).
    ConvergenceWatch::Alarm alarm() const { return watch_.alarm(); }
    // The counter of the last point read, as the log counts it; NaN before any.
    double latestIteration() const { return latestCounted_; }
    // The largest latest value among the residuals judged; NaN before any.
    double slowestResidual() const;

    // The residual every quantity should reach; 0 for none.
    void setTarget(double target);
    double target() const { return target_; }
    // How the run ended, when not cleanly ("The solver stopped abnormally."
    // and why): said first, with the quantities that rose just before.
    void setRunEnding(const QString &how) { ending_ = how; }
    const QString &runEnding() const { return ending_; }

    // One line per state, the names in it, and of the converging ones the
    // slowest rate; the monitors' means after them (rich text).
    QString verdictText() const { return verdictText(ending_); }
    // As one who shows it says the run ended (see setRunEnding).
    QString verdictText(const QString &ending) const;
    // A word or two for a list of runs, from what the verdicts say first, and
    // its colour there; empty before any verdict.
    QString shortVerdict() const;
    QColor shortVerdictColour() const;
    // The way to the target, in iterations and (at the pace of the last
    // minute) wall time, or in the log's own time.
    QString estimateText() const { return estimateText(target_); }
    QString estimateText(double target) const;
    // The wall time until the target, at the rate and the pace of the last
    // minute; -1 when there is no such estimate.
    double secondsToTarget() const { return secondsToTarget(target_); }
    double secondsToTarget(double target) const;

    // A rate as a person says it: "2.1 decades per 1000 iterations", or of a
    // run counted in time, per unit of its time.
    static QString describeRate(double decadesPer1000, bool timed);
    // A span of time as the estimate writes it: "4 s", "2 min 05 s", "1 h 40 min".
    static QString duration(double seconds);
    static QColor stateColour(ConvergenceWatch::State state);

private:
    struct Quantity
    {
        QString name;
        bool monitor = false;
        bool residual = false; // read as one by its form: never a monitor
        bool run = false;      // the run's own: not judged
        // Its mean over every value kept, monitor or not yet: a quantity
        // found to be a monitor late has it as if it had been one all along.
        MovingMean mean;
        double settledAt = std::numeric_limits<double>::quiet_NaN();
        // For the rule of hovering at a level (and a monitor's value at the
        // end): how many values, the first ten, the last two hundred, and at
        // which count it was last judged.
        qint64 count = 0;
        std::array<double, 10> first{};
        std::deque<double> last;
        qint64 levelJudgedAt = 0;
    };
    struct VerdictLine
    {
        QString word;
        QColor colour;
        QString text;
    };

    void add(const QStringList &quantities, const std::vector<ResidualPoint> &points, const std::vector<bool> &monitors,
             const std::vector<bool> &runQuantities, const std::vector<LogMark> *marks, Placed *placed);
    void keep(Quantity &quantity, double iteration, double value);
    bool hoversAtALevel(Quantity &quantity) const;
    void makeMonitor(int quantity);
    void makeRunQuantity(int quantity);
    double iterationsPerSecond() const;
    std::vector<VerdictLine> verdictLines(const QString &ending) const;
    std::vector<VerdictLine> workOutVerdictLines(const QString &ending) const;

    // The verdicts as last worked out, for the state the judge is in: a list
    // of runs asks for them at each paint. A copy works them out again.
    struct Remembered
    {
        Remembered() = default;
        Remembered(const Remembered &) {}
        Remembered &operator=(const Remembered &)
        {
            forget();
            return *this;
        }
        void forget()
        {
            std::lock_guard<std::mutex> lock(mutex);
            known = false;
        }
        std::mutex mutex;
        bool known = false;
        QString ending;
        std::vector<VerdictLine> lines;
    };
    mutable Remembered verdicts_;

    std::vector<Quantity> quantities_;
    std::vector<bool> knownResiduals_;
    ConvergenceWatch watch_;
    IterationAxis axis_;
    LogCounting counting_ = LogCounting::Unknown;
    double latestCounted_ = std::numeric_limits<double>::quiet_NaN();
    bool countsWhole_ = true;
    // A steady run's pseudo-time, counted in steps for the verdicts.
    bool stepping_ = false;
    double steps_ = 0;
    double lastStep_ = 0;
    double target_ = 0;
    QString ending_;
    // When iterations arrived, to turn iterations into wall time.
    std::deque<std::pair<qint64, double>> arrivals_; // (ms since clock start, iteration on the axis)
    QElapsedTimer clock_;
};
