#pragma once

#include "LogCounting.h"

#include <QString>

#include <deque>
#include <utility>
#include <vector>

// Judges, from the residuals alone, what each quantity is doing over its
// recent iterations, and what that means for the run: how far it is from a
// target, and whether it is worth the user's attention now.
//
// Each quantity keeps its last values as log10(residual), counted in points
// (a log's "iteration" may be a time). Over the last Window points, a
// least-squares line through them gives the rate (decades per 1000
// iterations); the scatter about that line, and how often the values turn
// from falling to rising, tell an oscillation from a steady fall. The first
// iterations of a run, and of a restart (the counter going back), are left
// out: their jump says nothing about convergence.
//
// The rules are conservative, because a false alarm is worse than none: a
// quantity is diverging only when its line rises by a decade over the window,
// or rises steadily beyond doubt at any rate, and each of the window's last
// two quarters still rises beyond doubt (so a jump followed by a fall is
// none); an oscillation that falls on average is converging, and so is a slow
// fall beyond doubt, over the window or over all the points kept while it
// still falls over the window. A rise is never progress: a run whose residuals only
// climb is stalled, if not diverging. A run counted in time rather than iterations is an
// unsteady one, whose residuals level off at each time step by nature: it
// raises no stall alarm, and a quantity of it whose values repeat with a
// clear period is judged by the means of whole periods.
class ConvergenceWatch
{
public:
    enum class State { Settling, Converging, Stalled, Oscillating, Diverging, Broken };


    struct Verdict
    {
        State state = State::Settling;
        double decadesPer1000 = 0; // the line's slope; negative while falling
        double latest = 0;         // the last finite value
        double iteration = 0;      // of the last value
    };

    struct Rules
    {
        int window = 200;             // points judged
        int ignoredAtStart = 10;      // points of a run or a restart
        int minimumPoints = 20;       // before any verdict but Broken
        double stalledDecades = 0.1;  // less change over the window: stalled
        double divergingDecades = 1;  // a rise over the window at least this: diverging
        double scatterDecades = 0.15; // scatter about the line above this: oscillating
        // Standard errors of the slope from flat: a steady rise or fall this
        // sure counts whatever its rate, and each of the last two quarters
        // must rise this surely for a rise to go on.
        double steadySureness = 5;
        double risingSureness = 2;
        int stallAlarmPoints = 500;   // every quantity this long without progress: worth an alarm
    };

    struct Estimate
    {
        enum Kind { NoTarget, NotYet, Reached, Reaches, WillNot };
        Kind kind = NoTarget;
        double iterations = 0; // to go, for Reaches
    };

    struct Alarm
    {
        enum Kind { None, Broken, Diverging, Stalled };
        Kind kind = None;
        std::vector<int> quantities; // the ones it is about
        double sinceIteration = 0;
    };

    ConvergenceWatch() = default;
    explicit ConvergenceWatch(const Rules &rules) : rules_(rules) {}

    void clear();
    // A value of a quantity at an iteration, in the log's order; NaN or an
    // infinity breaks the quantity until it has a number again. iteration is
    // the counter as the log has it.
    void add(int quantity, double iteration, double value);

    // Leaves a quantity out from now on, of verdicts, estimates and alarms:
    // it is no residual (a monitored coefficient, say).
    void ignore(int quantity);

    int quantityCount() const { return int(quantities_.size()); }
    Verdict verdict(int quantity) const;
    // How far a quantity rose, in decades, over its last points values (at
    // most LastKept; the first iterations of a run count here): its last value
    // above the lowest of them; 0 when it did not rise.
    static constexpr std::size_t LastKept = 32;
    double riseAtEnd(int quantity, int points) const;
    void setCounting(LogCounting counting) { counting_ = counting; }
    // Whether the counter is a time: an unsteady run.
    bool timed() const { return counting_ == LogCounting::Time || (counting_ == LogCounting::Unknown && timed_); }
    // Of a run counted in time, the period with which a quantity's values
    // repeat over its last points, in the counter's units, when it is clear
    // (the values' correlation with themselves a period later at least one
    // half, after a line through them is taken away); 0 when it is not.
    double period(int quantity) const;
    // The iterations until every quantity is at or below target, at the rates now.
    Estimate estimate(double target) const;
    Alarm alarm() const;

private:
    struct Sample
    {
        double iteration;
        double decades; // log10 of the value
        qint64 index = 0; // of the values judged since the run (or a restart) began
    };
    struct Quantity
    {
        std::deque<Sample> recent;
        // Its last few values (log10), those of a run's first iterations too:
        // how a run that ended went at its very end.
        std::deque<double> last;
        qint64 judged = 0; // values kept since the run (or a restart) began
        // Its period in points as last found, and at which value: found again
        // only when values came since (each verdict, estimate and alarm asks).
        mutable std::size_t periodLag = 0;
        mutable qint64 periodFoundAt = -1;
        int ignoreLeft = 0;
        bool broken = false;
        bool ignored = false;
        double latest = 0;
        double iteration = 0;
        // Its lowest value so far (log10), lowered only by a fall the rules
        // count, and where that was: the last progress it made.
        double lowest = 0;
        double lowestAt = -1;
    };

    Quantity &slot(int quantity);
    Verdict judge(const Quantity &quantity) const;
    std::size_t periodIn(const Quantity &quantity) const;
    std::size_t findPeriod(const Quantity &quantity) const;
    std::size_t kept() const;

    Rules rules_;
    std::vector<Quantity> quantities_;
    double lastCounted_ = 0;
    bool any_ = false;
    // The counter is a time (not whole numbers): an unsteady run, whose
    // residuals level off at each time step by nature; no stall alarm.
    bool timed_ = false;
    LogCounting counting_ = LogCounting::Unknown;
};

QString describeState(ConvergenceWatch::State state);

// A watched value that is no residual (a force coefficient, a flow): its mean
// over the last Window points, the spread about it, and whether the mean has
// settled. Settled: over the last window, the mean stayed within half a
// percent of itself plus an eighth of the spread (about twice what a swing of
// a fifth of the window moves a mean), so an unsteady run's mean can settle
// while the value itself still swings, but not while the mean drifts; and
// never while it moves by more than the spread. It stops being settled when
// the mean moves over one and a half times that. A value that swings with a period longer than about
// a fifth of the window (a hundred points) has a mean that swings too: it
// never settles.
class MovingMean
{
public:
    static constexpr int Window = 500;

    // A finite value; anything else is left out.
    void add(double value);
    void clear() { *this = MovingMean(); }

    qint64 count() const { return count_; }
    bool full() const { return int(recent_.size()) == Window; }
    double mean() const;
    // The standard deviation about the mean.
    double spread() const;
    bool settled() const { return settled_; }

private:
    void resum();

    std::deque<double> recent_;
    // The lowest and highest mean of the last Window full windows, as
    // (count, mean): each entry below (above) those after it.
    std::deque<std::pair<qint64, double>> lowest_, highest_;
    int means_ = 0; // full windows seen, up to Window
    double reference_ = 0;     // the first value: the sums are kept about it
    double sum_ = 0, squares_ = 0;
    qint64 count_ = 0;
    int sinceResum_ = 0;
    bool settled_ = false;
};
