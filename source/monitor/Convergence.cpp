#include "Convergence.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// A least-squares line through samples [from, to): slope per iteration, its
// value at the last sample, and the root-mean-square scatter about it.
struct Line
{
    double slope = 0;
    double atEnd = 0;
    double scatter = 0;
    // How many standard errors the slope is from flat: how sure it is.
    double sureness = 0;
};

template <class Iterator>
Line fit(Iterator from, Iterator to)
{
    const double n = double(std::distance(from, to));
    if (n < 2)
        return {};
    // About the first sample, so that large iteration numbers lose no precision.
    const double x0 = from->iteration;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (Iterator it = from; it != to; ++it) {
        const double x = it->iteration - x0;
        sx += x;
        sy += it->decades;
        sxx += x * x;
        sxy += x * it->decades;
    }
    const double denominator = n * sxx - sx * sx;
    Line line;
    line.slope = denominator > 0 ? (n * sxy - sx * sy) / denominator : 0;
    const double intercept = (sy - line.slope * sx) / n;
    double squares = 0;
    for (Iterator it = from; it != to; ++it) {
        const double off = it->decades - (intercept + line.slope * (it->iteration - x0));
        squares += off * off;
    }
    line.scatter = std::sqrt(squares / n);
    line.atEnd = intercept + line.slope * (std::prev(to)->iteration - x0);
    const double spreadOfX = sxx - sx * sx / n;
    if (n > 2 && spreadOfX > 0) {
        const double error = std::sqrt(squares / (n - 2) / spreadOfX);
        line.sureness = error > 0 ? line.slope / error : line.slope == 0 ? 0 : std::copysign(1e9, line.slope);
    }
    return line;
}

} // namespace

void ConvergenceWatch::clear()
{
    quantities_.clear();
    lastCounted_ = 0;
    any_ = false;
    timed_ = false;
}

std::size_t ConvergenceWatch::kept() const
{
    return std::size_t(std::max(rules_.window, rules_.stallAlarmPoints));
}

void ConvergenceWatch::ignore(int quantity)
{
    if (quantity < 0)
        return;
    Quantity &q = slot(quantity);
    q = Quantity();
    q.ignored = true;
}

ConvergenceWatch::Quantity &ConvergenceWatch::slot(int quantity)
{
    if (quantities_.size() <= std::size_t(quantity)) {
        const std::size_t before = quantities_.size();
        quantities_.resize(std::size_t(quantity) + 1);
        for (std::size_t i = before; i < quantities_.size(); ++i)
            quantities_[i].ignoreLeft = rules_.ignoredAtStart;
    }
    return quantities_[std::size_t(quantity)];
}

void ConvergenceWatch::add(int quantity, double iteration, double value)
{
    if (quantity < 0 || (std::size_t(quantity) < quantities_.size() && quantities_[std::size_t(quantity)].ignored))
        return;
    // The counter went back: a restart, or a time step's inner iterations.
    // What came before says nothing of what comes now.
    if (any_ && iteration < lastCounted_) {
        for (Quantity &each : quantities_) {
            each.recent.clear();
            each.last.clear();
            each.ignoreLeft = rules_.ignoredAtStart;
            each.judged = 0;
            each.periodFoundAt = -1;
            each.lowestAt = -1;
        }
    }
    any_ = true;
    lastCounted_ = iteration;
    if (iteration != std::floor(iteration))
        timed_ = true;
    Quantity &q = slot(quantity);
    q.iteration = iteration;
    // Broken while its last value is not a number: a solver that has broken
    // down goes on printing NaN; one that printed a NaN once and then numbers
    // again has not.
    q.broken = !std::isfinite(value);
    if (q.broken)
        return;
    if (!(value > 0))
        return; // a residual of zero has nowhere further to go
    q.latest = value;
    q.last.push_back(std::log10(value));
    if (q.last.size() > LastKept)
        q.last.pop_front();
    if (q.ignoreLeft > 0) {
        --q.ignoreLeft;
        return;
    }
    q.recent.push_back({iteration, std::log10(value), q.judged++});
    if (q.recent.size() > kept())
        q.recent.pop_front();
    if (q.lowestAt < 0 || q.recent.back().decades <= q.lowest - rules_.stalledDecades) {
        q.lowest = q.recent.back().decades;
        q.lowestAt = iteration;
    }
}

ConvergenceWatch::Verdict ConvergenceWatch::verdict(int quantity) const
{
    if (quantity < 0 || std::size_t(quantity) >= quantities_.size())
        return {};
    return judge(quantities_[std::size_t(quantity)]);
}

double ConvergenceWatch::riseAtEnd(int quantity, int points) const
{
    if (quantity < 0 || std::size_t(quantity) >= quantities_.size() || points < 2)
        return 0;
    const Quantity &q = quantities_[std::size_t(quantity)];
    if (q.ignored || q.last.size() < 2)
        return 0;
    const auto from = q.last.end() - std::ptrdiff_t(std::min(q.last.size(), std::size_t(points)));
    return std::max(0.0, q.last.back() - *std::min_element(from, q.last.end()));
}

double ConvergenceWatch::period(int quantity) const
{
    if (quantity < 0 || std::size_t(quantity) >= quantities_.size())
        return 0;
    const Quantity &q = quantities_[std::size_t(quantity)];
    const std::size_t lag = timed() ? periodIn(q) : 0;
    if (lag == 0)
        return 0;
    const double step = (q.recent.back().iteration - q.recent.front().iteration) / double(q.recent.size() - 1);
    return double(lag) * step;
}

// The period in points, or 0.
std::size_t ConvergenceWatch::periodIn(const Quantity &q) const
{
    if (q.periodFoundAt != q.judged) {
        q.periodLag = findPeriod(q);
        q.periodFoundAt = q.judged;
    }
    return q.periodLag;
}

std::size_t ConvergenceWatch::findPeriod(const Quantity &q) const
{
    const std::size_t n = q.recent.size();
    constexpr std::size_t Fewest = 60; // three periods of twenty points, at least
    if (q.ignored || n < Fewest)
        return 0;
    const Line line = fit(q.recent.begin(), q.recent.end());
    const double x0 = q.recent.front().iteration;
    const double atStart = line.atEnd - line.slope * (q.recent.back().iteration - x0);
    std::vector<double> off(n);
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        off[i] = q.recent[i].decades - (atStart + line.slope * (q.recent[i].iteration - x0));
        squares += off[i] * off[i];
    }
    if (!(squares > 0))
        return 0;
    const auto correlation = [&](std::size_t lag) {
        double sum = 0;
        for (std::size_t i = 0; i + lag < n; ++i)
            sum += off[i] * off[i + lag];
        return sum / squares * double(n) / double(n - lag);
    };
    // The first peak after the correlation has gone below zero, within a
    // third of the points (three periods seen, at least).
    std::size_t lag = 1;
    while (lag <= n / 3 && correlation(lag) > 0)
        ++lag;
    double best = 0;
    std::size_t bestLag = 0;
    for (; lag <= n / 3; ++lag) {
        const double c = correlation(lag);
        if (c > best) {
            best = c;
            bestLag = lag;
        } else if (bestLag > 0 && c < best - 0.2) {
            break; // past the peak
        }
    }
    return best >= 0.5 ? bestLag : 0;
}

ConvergenceWatch::Verdict ConvergenceWatch::judge(const Quantity &q) const
{
    Verdict verdict;
    verdict.latest = q.latest;
    verdict.iteration = q.iteration;
    if (q.broken) {
        verdict.state = State::Broken;
        return verdict;
    }
    const std::size_t count = std::min(q.recent.size(), std::size_t(rules_.window));
    if (count < std::size_t(std::max(2, rules_.minimumPoints)))
        return verdict;
    // Values that repeat (an unsteady run's shedding) are judged by the
    // means of whole periods, two at least: a line through the values
    // themselves would rise or fall with the phase of the swing.
    if (const std::size_t lag = timed() ? periodIn(q) : 0) {
        const std::size_t periods = std::min(q.recent.size() / lag, std::max<std::size_t>(count / lag, 2));
        std::vector<Sample> means;
        for (std::size_t p = periods; p > 0; --p) {
            const auto from = q.recent.end() - std::ptrdiff_t(p * lag);
            double sum = 0;
            for (auto it = from; it != from + std::ptrdiff_t(lag); ++it)
                sum += it->decades;
            means.push_back({(from->iteration + (from + std::ptrdiff_t(lag - 1))->iteration) / 2, sum / double(lag)});
        }
        const Line trend = fit(means.begin(), means.end());
        const double change = trend.slope * (means.back().iteration - means.front().iteration) * double(periods) / double(periods - 1);
        verdict.decadesPer1000 = trend.slope * 1000;
        if (change >= rules_.divergingDecades)
            verdict.state = State::Diverging;
        else if (change <= -rules_.stalledDecades)
            verdict.state = State::Converging;
        else
            verdict.state = fit(q.recent.end() - std::ptrdiff_t(periods * lag), q.recent.end()).scatter > rules_.scatterDecades
                                ? State::Oscillating : State::Stalled;
        return verdict;
    }
    const auto from = q.recent.end() - std::ptrdiff_t(count);
    const Line line = fit(from, q.recent.end());
    verdict.decadesPer1000 = line.slope * 1000;
    const double span = q.recent.back().iteration - from->iteration;
    const double change = line.slope * span; // decades over the window

    // Still rising: the last quarter and the one before it each rise, beyond
    // doubt. A jump (a scheme switched, a model switched on) lies in one of
    // them at most, and what falls after it is no divergence however noisy.
    const std::ptrdiff_t quarter = std::ptrdiff_t(std::max<std::size_t>(count / 4, 3));
    const Line lastQuarter = fit(q.recent.end() - quarter, q.recent.end());
    const Line quarterBefore = fit(q.recent.end() - 2 * quarter, q.recent.end() - quarter);
    const bool stillRising = lastQuarter.sureness >= rules_.risingSureness && quarterBefore.sureness >= rules_.risingSureness;
    // A rise is divergence once it is fast, or steady and sure at any rate.
    const bool rising = change >= rules_.divergingDecades
                        || (change >= rules_.stalledDecades && line.sureness >= rules_.steadySureness);
    // A fall is progress once it is large enough to see, or steady and sure.
    bool falling = change <= -rules_.stalledDecades || (change < 0 && line.sureness <= -rules_.steadySureness);
    if (!falling && q.recent.size() > count) {
        // Too slow, or too scattered, to be sure of over the window: over all
        // the points kept, a fall as sure and still going on at a third of
        // its rate over the window is progress (a fall that has since
        // stopped is not).
        const Line longer = fit(q.recent.begin(), q.recent.end());
        falling = longer.slope * (q.recent.back().iteration - q.recent.front().iteration) <= -rules_.stalledDecades
                  && longer.sureness <= -rules_.steadySureness && line.slope <= longer.slope / 3;
    }
    // A rise back to where the values already were, after the run's first
    // stretch (a steady run in a limit cycle, whose swing is longer than the
    // window), is no divergence: it has been there and come down before.
    const auto beenThere = [&] {
        constexpr qint64 FirstStretch = 100; // a run's first values may stand high
        const double now = q.recent.back().decades - rules_.stalledDecades;
        return std::any_of(q.recent.begin(), from, [now](const Sample &s) { return s.index >= FirstStretch && s.decades >= now; });
    };
    if (rising && stillRising && !beenThere())
        verdict.state = State::Diverging;
    else if (falling)
        verdict.state = State::Converging;
    else if (line.scatter > rules_.scatterDecades)
        verdict.state = State::Oscillating;
    else
        verdict.state = State::Stalled;
    return verdict;
}

ConvergenceWatch::Estimate ConvergenceWatch::estimate(double target) const
{
    Estimate estimate;
    if (!(target > 0) || !std::isfinite(target) || quantities_.empty())
        return estimate;
    const double goal = std::log10(target);
    bool allReached = true;
    bool notYet = false;
    double longest = 0;
    bool any = false;
    for (const Quantity &q : quantities_) {
        if (q.ignored)
            continue;
        any = true;
        const Verdict verdict = judge(q);
        if (verdict.state == State::Broken)
            return {Estimate::WillNot, 0};
        if (q.latest > 0 && q.latest <= target)
            continue;
        allReached = false;
        if (verdict.state == State::Settling) {
            notYet = true;
            continue;
        }
        if (verdict.state != State::Converging)
            return {Estimate::WillNot, 0};
        const std::size_t count = std::min(q.recent.size(), std::size_t(rules_.window));
        const Line line = fit(q.recent.end() - std::ptrdiff_t(count), q.recent.end());
        longest = std::max(longest, (goal - line.atEnd) / line.slope);
    }
    if (!any)
        return estimate;
    if (allReached)
        return {Estimate::Reached, 0};
    if (notYet)
        return {Estimate::NotYet, 0};
    return {Estimate::Reaches, std::max(0.0, longest)};
}

ConvergenceWatch::Alarm ConvergenceWatch::alarm() const
{
    Alarm broken{Alarm::Broken, {}, 0};
    Alarm diverging{Alarm::Diverging, {}, 0};
    Alarm stalled{Alarm::Stalled, {}, 0};
    bool allStalled = false;
    bool notStalled = false;
    for (std::size_t i = 0; i < quantities_.size(); ++i) {
        const Quantity &q = quantities_[i];
        if (q.ignored)
            continue;
        const Verdict verdict = judge(q);
        if (verdict.state == State::Broken)
            broken.quantities.push_back(int(i));
        else if (verdict.state == State::Diverging)
            diverging.quantities.push_back(int(i));
        // No progress over the long stretch: its line moves less than the
        // window's threshold over all of it, oscillating or not.
        if (q.recent.size() < std::size_t(rules_.stallAlarmPoints)) {
            notStalled = true;
            continue;
        }
        const auto from = q.recent.end() - rules_.stallAlarmPoints;
        // Progress is a fall: a rise is none, at whatever rate.
        const Line line = fit(from, q.recent.end());
        if (-line.slope * (q.recent.back().iteration - from->iteration) >= rules_.stalledDecades) {
            notStalled = true;
            continue;
        }
        allStalled = true;
        // Since its last fall, which may be before the values kept.
        stalled.sinceIteration = std::max(stalled.sinceIteration, q.lowestAt >= 0 ? std::min(q.lowestAt, from->iteration) : from->iteration);
        stalled.quantities.push_back(int(i));
    }
    if (!broken.quantities.empty())
        return broken;
    if (!diverging.quantities.empty())
        return diverging;
    if (allStalled && !notStalled && !timed())
        return stalled;
    return {};
}

QString describeState(ConvergenceWatch::State state)
{
    switch (state) {
    case ConvergenceWatch::State::Settling: return QCoreApplication::translate("ResidualPlot", "settling");
    case ConvergenceWatch::State::Converging: return QCoreApplication::translate("ResidualPlot", "converging");
    case ConvergenceWatch::State::Stalled: return QCoreApplication::translate("ResidualPlot", "stalled");
    case ConvergenceWatch::State::Oscillating: return QCoreApplication::translate("ResidualPlot", "oscillating");
    case ConvergenceWatch::State::Diverging: return QCoreApplication::translate("ResidualPlot", "diverging");
    case ConvergenceWatch::State::Broken: return QCoreApplication::translate("ResidualPlot", "broken (NaN or infinity)");
    }
    return QString();
}

void MovingMean::add(double value)
{
    if (!std::isfinite(value))
        return;
    if (count_ == 0)
        reference_ = value;
    ++count_;
    const double off = value - reference_;
    recent_.push_back(value);
    sum_ += off;
    squares_ += off * off;
    if (int(recent_.size()) > Window) {
        const double gone = recent_.front() - reference_;
        recent_.pop_front();
        sum_ -= gone;
        squares_ -= gone * gone;
    }
    // Sums that only grow and shrink drift; now and then they are made again.
    if (++sinceResum_ >= 16 * Window)
        resum();

    if (!full())
        return;
    // The means of the last window's full windows, their extremes kept as
    // they slide (each mean goes in and out of a queue once).
    const double now = mean();
    const qint64 at = count_;
    while (!lowest_.empty() && lowest_.back().second >= now)
        lowest_.pop_back();
    lowest_.emplace_back(at, now);
    while (!highest_.empty() && highest_.back().second <= now)
        highest_.pop_back();
    highest_.emplace_back(at, now);
    while (lowest_.front().first <= at - Window)
        lowest_.pop_front();
    while (highest_.front().first <= at - Window)
        highest_.pop_front();
    if (means_ < Window && ++means_ < Window)
        return;
    const double moved = highest_.front().second - lowest_.front().second;
    // Nor more than the spread: a mean that drifts by more than the values
    // scatter about it is moving (a slow ramp with little scatter).
    const double tolerance = std::min(0.005 * std::abs(now) + 0.12 * spread(), std::max(spread(), 1e-9 * std::abs(now)));
    if (!settled_ && moved <= tolerance)
        settled_ = true;
    else if (settled_ && moved > 1.5 * tolerance)
        settled_ = false;
}

void MovingMean::resum()
{
    sinceResum_ = 0;
    reference_ = mean();
    sum_ = squares_ = 0;
    for (double value : recent_) {
        sum_ += value - reference_;
        squares_ += (value - reference_) * (value - reference_);
    }
}

double MovingMean::mean() const
{
    return recent_.empty() ? 0 : reference_ + sum_ / double(recent_.size());
}

double MovingMean::spread() const
{
    if (recent_.size() < 2)
        return 0;
    const double n = double(recent_.size());
    const double average = sum_ / n;
    return std::sqrt(std::max(0.0, squares_ / n - average * average));
}
