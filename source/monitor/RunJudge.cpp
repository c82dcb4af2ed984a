/*
 * Judges a solver run from the points read out of its log, sorting columns into residuals,
 * monitors and run quantities and wording the result as coloured lines and estimates. Points come
 * in through addRead() or addPoints() and meet in add(), which feeds residuals to watch_ and the
 * usable values of all three kinds to keep(). Two iteration scales run side by side: watch_ gets
 * the count as logged, or a step number, while drawn points, marks and the pace use axis_, which
 * carries on over a restart. verdictLines() serves a cached answer, so whatever changes its inputs
 * must call verdicts_.forget().
 */
#include "RunJudge.h"

#include "RunText.h"

#include <algorithm>
#include <cmath>

namespace {
// How far back from the end a run that ended badly is looked at for a rise.
constexpr int RiseAtEndPoints = 20;
// A column hovering at a level is judged over this many values, every hundred.
constexpr qint64 LevelWindow = 200;
const QColor PeriodicColour(0, 120, 140);
} // namespace

// Turns a count from the log into a place on an axis that carries on when the count falls back.
// With 500 as the last place, a restart at 1 sets the shift to 500, so 1 lands on 501 and 2 on
// 502. An equal count is no restart: the columns of one iteration share it.
double IterationAxis::place(double counted)
{
    // The shift is replaced, not added to, because last_ is already a shifted place. Until reach()
    // has been called there is nothing to continue from, and the shift stays as it is.
    if (any_ && counted < lastCounted_)
        shift_ = last_ + 1 - counted;
    lastCounted_ = counted;
    return counted + shift_;
}

// Separate from place() so that a value can be placed without stretching the axis, as add() does
// for run quantities.
void IterationAxis::reach(double iteration)
{
    if (!any_) {
        first_ = last_ = iteration;
        any_ = true;
    }
    first_ = std::min(first_, iteration);
    last_ = std::max(last_, iteration);
}

RunJudge::RunJudge()
{
    // Started once and left running by clear(): arrivals are only ever compared with each other,
    // so its zero does not matter.
    clock_.start();
}

// Drops all that was learnt from a log. The target and the ending are settings from outside and
// stay.
void RunJudge::clear()
{
    verdicts_.forget();
    quantities_.clear();
    watch_.clear();
    arrivals_.clear();
    axis_.clear();
    stepping_ = false;
    steps_ = lastStep_ = 0;
    latestCounted_ = std::numeric_limits<double>::quiet_NaN();
    countsWhole_ = true;
    setCounting(LogCounting::Unknown);
    knownResiduals_.clear();
}

void RunJudge::setCounting(LogCounting counting)
{
    verdicts_.forget();
    counting_ = counting;
    watch_.setCounting(counting);
}

// Being a residual is only ever added here, never taken back. Entries beyond the quantities known
// so far are not lost: add() looks them up in knownResiduals_ when it creates the quantity.
void RunJudge::setKnownResiduals(const std::vector<bool> &residuals)
{
    verdicts_.forget();
    knownResiduals_ = residuals;
    for (std::size_t index = 0; index < residuals.size() && index < quantities_.size(); ++index)
        quantities_[index].residual = quantities_[index].residual || residuals[index];
}

// Moves what the parser has gathered into the judge and hands its marks back to the caller.
std::vector<LogMark> RunJudge::addRead(ResidualParser &parser)
{
    std::vector<bool> monitors, run, residuals;
    for (int i = 0; i < parser.quantities().size(); ++i) {
        monitors.push_back(parser.isMonitor(i));
        run.push_back(parser.isRunQuantity(i));
        residuals.push_back(parser.isResidual(i));
    }
    std::vector<LogMark> marks = parser.takeMarks();
    // Counting and known residuals must be set before the points go in: add() chooses by the
    // counting what watch_ is fed, and a known residual must be marked before the check for
    // hovering columns, which could make it a monitor for good.
    setCounting(parser.counting());
    setKnownResiduals(residuals);
    addPoints(parser.quantities(), parser.takePoints(), monitors, run);
    return marks;
}

void RunJudge::addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points,
                         const std::vector<bool> &monitors, const std::vector<bool> &runQuantities)
{
    add(quantities, points, monitors, runQuantities, nullptr, nullptr);
}

void RunJudge::addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points, const std::vector<bool> &monitors,
                         const std::vector<bool> &runQuantities, const std::vector<LogMark> &marks, Placed &placed)
{
    add(quantities, points, monitors, runQuantities, &marks, &placed);
}

// Placed only for one who draws them: a judge alone keeps no points.
void RunJudge::add(const QStringList &quantities, const std::vector<ResidualPoint> &points, const std::vector<bool> &monitors,
                   const std::vector<bool> &runQuantities, const std::vector<LogMark> *marks, Placed *placed)
{
    verdicts_.forget();
    // A point refers to its quantity by index in this list, so new names are appended at the end
    // and those already held keep their index, name and history.
    while (quantities_.size() < std::size_t(quantities.size())) {
        const std::size_t index = quantities_.size();
        Quantity &quantity = quantities_.emplace_back();
        quantity.name = quantities.at(qsizetype(index));
        quantity.residual = index < knownResiduals_.size() && knownResiduals_[index];
    }
    // Both flags are only ever set here, so a shorter or cleared list later changes nothing.
    // Monitors come first, and a quantity that is already a monitor is not made a run quantity.
    for (std::size_t index = 0; index < monitors.size() && index < quantities_.size(); ++index)
        if (monitors[index] && !quantities_[index].monitor)
            makeMonitor(int(index));
    for (std::size_t index = 0; index < runQuantities.size() && index < quantities_.size(); ++index)
        if (runQuantities[index] && !quantities_[index].run && !quantities_[index].monitor)
            makeRunQuantity(int(index));

    std::size_t nextMark = 0;
    // A mark belongs after the first afterPoints points: one with 3 goes in just before points[3],
    // at the last place the axis had reached by then, or at 0 when it had reached none. The marks
    // must be in ascending order of afterPoints, as nextMark only moves forward.
    const auto placeMarks = [&](std::size_t before) {
        for (; marks && nextMark < marks->size() && (*marks)[nextMark].afterPoints <= before; ++nextMark)
            placed->marks.push_back({(*marks)[nextMark].kind, axis_.any() ? axis_.last() : 0, (*marks)[nextMark].line});
    };
    for (std::size_t index = 0; index < points.size(); ++index) {
        placeMarks(index);
        const ResidualPoint &point = points[index];
        // A negative index turns into a huge unsigned one, so this test drops it as well.
        if (std::size_t(point.quantity) >= quantities_.size())
            continue;
        latestCounted_ = point.iteration;
        Quantity &quantity = quantities_[std::size_t(point.quantity)];
        if (quantity.run) {
            if (std::isfinite(point.value)) {
                // Placed but not passed to reach(): a run quantity follows the axis and does not
                // extend it, so it alone gives marks and pace nothing to go by.
                const double iteration = axis_.place(point.iteration);
                keep(quantity, iteration, point.value);
                if (placed)
                    placed->points.push_back({point.quantity, true, iteration, point.value, point.line});
            }
            continue;
        }
        if (!quantity.monitor) {
            double counted = point.iteration;
            // From the first fractional count on, distinct counts are numbered instead: residuals
            // at 0.5, 0.5 and 1.0 reach watch_ as steps 1, 1 and 2. A count that falls back starts
            // again at 1. stepping_ stays set, so that a whole count such as 1.0 is numbered too.
            if (counting_ == LogCounting::Iterations && (stepping_ || counted != std::floor(counted))) {
                // A steady run stepping a pseudo-time: its iterations are its steps.
                if (!stepping_ || counted != lastStep_) {
                    steps_ = stepping_ && counted > lastStep_ ? steps_ + 1 : 1;
                    lastStep_ = counted;
                }
                stepping_ = true;
                counted = steps_;
            }
            // Ahead of the filter below, so watch_ is also handed the NaN, infinite and zero
            // values that the curves and means leave out.
            watch_.add(point.quantity, counted, point.value);
        }
        // A residual of zero, which a logarithmic axis cannot show, is left out.
        if (!std::isfinite(point.value) || (!quantity.monitor && !(point.value > 0)))
            continue;
        if (countsWhole_ && point.iteration != std::floor(point.iteration))
            countsWhole_ = false; // a time, not a count
        // Place first, then reach: place() compares with where the axis ended before this point.
        const double iteration = axis_.place(point.iteration);
        keep(quantity, iteration, point.value);
        axis_.reach(iteration);
        if (placed)
            placed->points.push_back({point.quantity, false, iteration, point.value, point.line});
    }
    // Marks that follow the last point of this batch.
    placeMarks(points.size());
    // A column that has hovered at one level for a window is no residual,
    // unless the log said it is one.
    for (std::size_t index = 0; index < quantities_.size(); ++index) {
        // Looked at once per batch, after all its points, so a long log read in one go is judged
        // by its last window alone.
        Quantity &quantity = quantities_[index];
        if (!quantity.monitor && !quantity.run && !quantity.residual && hoversAtALevel(quantity))
            makeMonitor(int(index));
    }
    if (axis_.any()) {
        // One entry per call, in milliseconds and in places on the axis, which do not drop when
        // the log's count restarts. Two entries are always left, so after a long pause the pace is
        // taken across the pause.
        arrivals_.emplace_back(clock_.elapsed(), axis_.last());
        // A minute of arrivals is enough to know the pace.
        while (arrivals_.size() > 2 && arrivals_.front().first < arrivals_.back().first - 60000)
            arrivals_.pop_front();
    }
}

// Books one finite value. The mean is fed for residuals too, so that a column turned into a
// monitor later already has its history.
void RunJudge::keep(Quantity &quantity, double iteration, double value)
{
    const bool wasSettled = quantity.mean.settled();
    quantity.mean.add(value);
    // Only a change of state moves settledAt: it holds the place where the present settled stretch
    // began, and NaN once the mean stops being settled.
    if (quantity.mean.settled() != wasSettled)
        quantity.settledAt = quantity.mean.settled() ? iteration : std::numeric_limits<double>::quiet_NaN();
    if (quantity.count < qint64(quantity.first.size()))
        quantity.first[std::size_t(quantity.count)] = value;
    ++quantity.count;
    if (!quantity.run) {
        // Run quantities keep no recent values, which leaves endValue() without points for them.
        quantity.last.push_back(value);
        if (qint64(quantity.last.size()) > LevelWindow)
            quantity.last.pop_front();
    }
}

// Over its last window, every value within 5 % of the others (but not all
// one number: a residual the solver does not touch yet prints the same one),
// and less than a decade below where it began: a value watched, such as a
// mass flow. A residual, even a stalled one, scatters more, and one that has
// converged has fallen.
bool RunJudge::hoversAtALevel(Quantity &quantity) const
{
    // The first judgement waits for a full window, which also means the ten values in first are
    // all filled in.
    if (quantity.count < LevelWindow || quantity.count < quantity.levelJudgedAt + 100)
        return false; // judged every hundred values
    quantity.levelJudgedAt = quantity.count;
    const auto [low, high] = std::minmax_element(quantity.last.begin(), quantity.last.end());
    // Values here are above zero, as add() drops the others for a column that is not a monitor, so
    // the ratio makes sense. A low of 2.00 allows a high of up to 2.10.
    if (!(*high <= 1.05 * *low) || *high == *low)
        return false;
    // Works on a copy, since nth_element reorders. The sixth smallest of the first ten stands for
    // the start, so a few wild first values do not decide. With a high of 2, a start of 5 counts
    // as hovering, while one of 300 has fallen more than a decade and does not.
    std::array<double, 10> first = quantity.first;
    std::nth_element(first.begin(), first.begin() + 5, first.end());
    return first[5] < 10 * *high;
}

// The residual verdicts forget it; its mean stands from its first value.
void RunJudge::makeMonitor(int quantity)
{
    Quantity &q = quantities_[std::size_t(quantity)];
    q.monitor = true;
    watch_.ignore(quantity);
}

void RunJudge::makeRunQuantity(int quantity)
{
    Quantity &q = quantities_[std::size_t(quantity)];
    q.run = true;
    q.last = std::deque<double>();
    watch_.ignore(quantity);
}

// Mean and standard deviation over the last quarter of the values, at least one and at most the
// window kept: 3 values give 1 point, 40 give 10, 2000 give 200. An unknown index or a quantity
// without recent values returns the default EndValue.
RunJudge::EndValue RunJudge::endValue(int quantity) const
{
    EndValue value;
    if (quantity < 0 || quantity >= quantityCount())
        return value;
    const std::deque<double> &last = quantities_[std::size_t(quantity)].last;
    const qint64 count = quantities_[std::size_t(quantity)].count;
    const int points = int(std::min<qint64>(qint64(last.size()), std::max<qint64>(1, count / 4)));
    if (points == 0)
        return value;
    double sum = 0;
    for (auto it = last.end() - points; it != last.end(); ++it)
        sum += *it;
    value.mean = sum / points;
    double squares = 0;
    for (auto it = last.end() - points; it != last.end(); ++it)
        squares += (*it - value.mean) * (*it - value.mean);
    value.spread = std::sqrt(squares / points);
    value.points = points;
    return value;
}

QStringList RunJudge::quantities() const
{
    QStringList names;
    for (const Quantity &quantity : quantities_)
        names << quantity.name;
    return names;
}

bool RunJudge::isMonitor(int quantity) const
{
    return quantity >= 0 && std::size_t(quantity) < quantities_.size() && quantities_[std::size_t(quantity)].monitor;
}

bool RunJudge::isRunQuantity(int quantity) const
{
    return quantity >= 0 && std::size_t(quantity) < quantities_.size() && quantities_[std::size_t(quantity)].run;
}

// Null for whatever is not a monitor. The pointer leads into quantities_, so do not hold it across
// calls that add or clear quantities.
const MovingMean *RunJudge::movingMean(int quantity) const
{
    return isMonitor(quantity) ? &quantities_[std::size_t(quantity)].mean : nullptr;
}

double RunJudge::settledAt(int quantity) const
{
    return isMonitor(quantity) ? quantities_[std::size_t(quantity)].settledAt : std::numeric_limits<double>::quiet_NaN();
}

// The residual that is highest now, not the one with the lowest rate; NaN while none has a latest
// value above zero.
double RunJudge::slowestResidual() const
{
    double slowest = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < quantities_.size(); ++i) {
        if (quantities_[i].monitor || quantities_[i].run || int(i) >= watch_.quantityCount())
            continue;
        const ConvergenceWatch::Verdict verdict = watch_.verdict(int(i));
        if (verdict.latest > 0 && (std::isnan(slowest) || verdict.latest > slowest))
            slowest = verdict.latest;
    }
    return slowest;
}

// Zero stands for no target; negative, NaN and infinite values all end up there.
void RunJudge::setTarget(double target)
{
    target_ = target > 0 && std::isfinite(target) ? target : 0;
}

QColor RunJudge::stateColour(ConvergenceWatch::State state)
{
    switch (state) {
    case ConvergenceWatch::State::Converging: return QColor(30, 130, 60);
    case ConvergenceWatch::State::Stalled: return QColor(170, 120, 0);
    case ConvergenceWatch::State::Oscillating: return QColor(150, 100, 170);
    case ConvergenceWatch::State::Diverging:
    case ConvergenceWatch::State::Broken: return QColor(200, 40, 30);
    case ConvergenceWatch::State::Settling: break;
    }
    return QColor(110, 110, 110);
}

// In the words the status line uses for a run's time.
QString RunJudge::duration(double seconds)
{
    // The clamp keeps llround within the range of its result, and a NaN or infinite time becomes
    // 0.
    return describeDuration(std::isfinite(seconds) ? qint64(std::llround(std::clamp(seconds, 0.0, 1e15))) : 0);
}

// The rate comes per 1000 units of the count, so a timed run divides it back to one unit. From 100
// up the fixed format is used, as two significant digits would print 150 as 1.5e+02.
QString RunJudge::describeRate(double decadesPer1000, bool timed)
{
    const double rate = timed ? decadesPer1000 / 1000 : decadesPer1000;
    const QString number = std::abs(rate) >= 100 ? QString::number(rate, 'f', 0) : QString::number(rate, 'g', 2);
    return timed ? tr("%1 decades per unit of time").arg(number) : tr("%1 decades per 1000 iterations").arg(number);
}

// One line per state, the names in it, and of the converging ones the
// slowest rate: where the eye already is, under the curves.
std::vector<RunJudge::VerdictLine> RunJudge::verdictLines(const QString &ending) const
{
    // Held while the lines are worked out, so simultaneous callers do not fill the cache twice. It
    // covers the cache only, not the quantities, and the caller gets a copy. One ending is
    // remembered at a time: asking with another replaces it.
    std::lock_guard<std::mutex> lock(verdicts_.mutex);
    if (!verdicts_.known || verdicts_.ending != ending) {
        verdicts_.lines = workOutVerdictLines(ending);
        verdicts_.ending = ending;
        verdicts_.known = true;
    }
    return verdicts_.lines;
}

std::vector<RunJudge::VerdictLine> RunJudge::workOutVerdictLines(const QString &ending) const
{
    using State = ConvergenceWatch::State;
    std::vector<ConvergenceWatch::Verdict> verdicts;
    for (std::size_t i = 0; i < quantities_.size(); ++i)
        verdicts.push_back(watch_.verdict(int(i)));
    std::vector<VerdictLine> lines;
    std::vector<bool> roseAtEnd(quantities_.size(), false);
    if (!ending.isEmpty()) {
        // First how the run ended: no verdict of health stands before it.
        QStringList rose;
        for (std::size_t i = 0; i < quantities_.size(); ++i) {
            if (quantities_[i].monitor || quantities_[i].run)
                continue;
            const double rise = watch_.riseAtEnd(int(i), RiseAtEndPoints);
            // Half a decade is a factor of about 3.2.
            roseAtEnd[i] = rise >= 0.5;
            if (roseAtEnd[i])
                rose << tr("%1 up %2 decades").arg(quantities_[i].name.toHtmlEscaped(), QString::number(rise, 'f', 1));
        }
        const QColor colour = stateColour(State::Broken);
        QString line = QStringLiteral("<span style=\"color:%1\"><b>%2</b></span>").arg(colour.name(), ending.toHtmlEscaped());
        if (!rose.isEmpty())
            line += tr(" Over its last %1 values: %2.").arg(RiseAtEndPoints).arg(rose.join(QLatin1String(", ")));
        lines.push_back({tr("failed"), colour, line});
    }
    // A run counted in time levels off at each step by nature: what is flat
    // or swings there is said as such, periodic where it repeats clearly.
    const bool timed = watch_.timed();
    // Worst first, and after the line on the ending: shortVerdict() shows the word of the first
    // line alone, so this order decides what a run is called.
    for (State state : {State::Broken, State::Diverging, State::Oscillating, State::Stalled, State::Converging, State::Settling}) {
        QStringList names, periodic;
        double slowest = -1e300;
        for (std::size_t i = 0; i < quantities_.size(); ++i) {
            const ConvergenceWatch::Verdict &verdict = verdicts[i];
            if (verdict.state != state || quantities_[i].monitor || quantities_[i].run)
                continue;
            if (roseAtEnd[i] && (state == State::Converging || state == State::Settling))
                continue; // named above as rising at the end: never "converging" too
            const QString name = quantities_[i].name.toHtmlEscaped();
            const double period = timed && (state == State::Stalled || state == State::Oscillating) ? watch_.period(int(i)) : 0;
            if (period > 0)
                periodic << tr("%1 (period %2)").arg(name, QString::number(period, 'g', 2));
            else
                names << name;
            // Falling rates are negative, so the largest is the slowest: of -2 and -0.5 it keeps
            // -0.5, which is negated below and reads as 0.5.
            slowest = std::max(slowest, verdict.decadesPer1000);
        }
        if (!periodic.isEmpty())
            lines.push_back({tr("periodic"), PeriodicColour,
                             QStringLiteral("<span style=\"color:%1\"><b>%2</b></span>: %3")
                                 .arg(PeriodicColour.name(), tr("periodic"), periodic.join(QLatin1String(", ")))});
        if (names.isEmpty())
            continue;
        // A flat residual in a timed run gets the neutral grey instead of the stalled colour.
        const bool level = timed && state == State::Stalled;
        const QColor colour = stateColour(level ? State::Settling : state);
        QString line = QStringLiteral("<span style=\"color:%1\"><b>%2</b></span>: %3")
                           .arg(colour.name(), level ? tr("no trend from step to step") : describeState(state),
                                names.join(QLatin1String(", ")));
        if (state == State::Converging)
            line += tr(" (the slowest falling %1)").arg(describeRate(-slowest, timed));
        const QString word = level ? tr("no trend") : state == State::Broken ? tr("broken") : describeState(state);
        lines.push_back({word, colour, line});
    }
    // The monitors: the mean and spread of each, and whether the mean has settled.
    QStringList means;
    bool allSettled = true;
    for (const Quantity &quantity : quantities_) {
        if (!quantity.monitor)
            continue;
        const MovingMean &stats = quantity.mean;
        allSettled = allSettled && stats.settled();
        QString text = quantity.name.toHtmlEscaped();
        if (!stats.full()) {
            means << tr("%1 settling").arg(text);
            continue;
        }
        // The mean to the spread's second digit: no digits of noise.
        const double spread = stats.spread();
        // A spread of 0.034 has a floored log10 of -2 and gives 3 decimals, one of 25 gives 0, and
        // larger ones are clamped to 0. A zero or non-finite spread gives -1, which makes number()
        // fall back to six significant digits.
        const int decimals = spread > 0 && std::isfinite(spread) && std::isfinite(stats.mean()) ? std::clamp(1 - int(std::floor(std::log10(spread))), 0, 12) : -1;
        const auto number = [decimals](double value) {
            if (decimals < 0)
                return QString::number(value, 'g', 6);
            return QString::number(std::abs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value, 'f', decimals); // no "-0.00"
        };
        text += QStringLiteral(" %1 ± %2").arg(number(stats.mean()), number(spread));
        if (stats.settled())
            text += tr(", <span style=\"color:%1\">settled</span> since %2")
                        .arg(stateColour(State::Converging).name(), QString::number(quantity.settledAt, 'g', 10));
        means << text;
    }
    // Added last, so the monitors give the short verdict only when no residual and no ending has a
    // line. Without monitors means is empty, and the initial true of allSettled is not shown.
    if (!means.isEmpty()) {
        // Of a run that has only monitors, whether they all settled.
        const State state = allSettled ? State::Converging : State::Settling;
        lines.push_back({allSettled ? tr("settled") : describeState(State::Settling), stateColour(state),
                         tr("<b>Monitors</b> (mean ± spread of the last %1): %2").arg(MovingMean::Window).arg(means.join(QLatin1String("; ")))});
    }
    return lines;
}

QString RunJudge::verdictText(const QString &ending) const
{
    // Shown while its log has given nothing to judge.
    if (quantities_.empty() && ending.isEmpty())
        return tr("No residuals found in this log yet: the plot reads a table of numbers under a header of names "
                  "(apart by blanks, commas or bars; <i>rms[Rho]</i> read as a log10), "
                  "name = value pairs after a marker (<i>Iter 12</i>, <i>Time = 0.5 s</i>), and solver lines such as "
                  "<i>Solving for p, Initial residual = 1e-3</i>.");
    QStringList lines;
    for (const VerdictLine &line : verdictLines(ending))
        lines << line.text;
    return lines.join(QLatin1String("<br>"));
}

// Uses the stored ending_, where verdictText() takes the ending from its caller. Empty when there
// is nothing to report, and shortVerdictColour() then returns an invalid colour.
QString RunJudge::shortVerdict() const
{
    const std::vector<VerdictLine> lines = verdictLines(ending_);
    return lines.empty() ? QString() : lines.front().word;
}

QColor RunJudge::shortVerdictColour() const
{
    const std::vector<VerdictLine> lines = verdictLines(ending_);
    return lines.empty() ? QColor() : lines.front().colour;
}

// Works from the target passed in, not from target_, with the same rule that an unusable one
// becomes 0.
QString RunJudge::estimateText(double targetResidual) const
{
    const double to = targetResidual > 0 && std::isfinite(targetResidual) ? targetResidual : 0;
    const ConvergenceWatch::Estimate estimate = watch_.estimate(to);
    const QString target = QString::number(to, 'g', 3);
    switch (estimate.kind) {
    case ConvergenceWatch::Estimate::NoTarget: return QString();
    case ConvergenceWatch::Estimate::NotYet: return tr("Too early to tell when %1 is reached.").arg(target);
    case ConvergenceWatch::Estimate::Reached: return tr("Every residual is at or below %1.").arg(target);
    case ConvergenceWatch::Estimate::WillNot: return tr("At this rate %1 will not be reached.").arg(target);
    case ConvergenceWatch::Estimate::Reaches: break;
    }
    if (watch_.timed()) {
        // A time to go, counted in the log's own time: when it is reached.
        double now = 0;
        // The latest time in any verdict is taken as now: with 2.5 reached and 1.5 to go, the text
        // says about time 4.
        for (std::size_t i = 0; i < quantities_.size(); ++i)
            now = std::max(now, watch_.verdict(int(i)).iteration);
        return tr("%1 at about time %2.").arg(target, QString::number(now + estimate.iterations, 'g', 3));
    }
    QString text = tr("%1 in about %2 iterations").arg(target, QString::number(std::ceil(estimate.iterations), 'f', 0));
    const double pace = iterationsPerSecond();
    // A pace of -1 means unknown, and the part in brackets is left out.
    if (pace > 0)
        text += tr(" (%1 at the pace of the last minute)").arg(duration(estimate.iterations / pace));
    return text + QLatin1Char('.');
}

// Of the last minute of arrivals, when they came over at least five seconds:
// a log read all at once has no pace.
double RunJudge::iterationsPerSecond() const
{
    if (arrivals_.size() < 2)
        return -1;
    // Oldest to newest arrival kept: 120 iterations over 60 seconds make 2 per second. An axis
    // that has not advanced gives -1 as well, so callers never divide by zero.
    const double seconds = (arrivals_.back().first - arrivals_.front().first) / 1000.0;
    const double iterations = arrivals_.back().second - arrivals_.front().second;
    return seconds >= 5 && iterations > 0 ? iterations / seconds : -1;
}

// With 300 iterations to go at 2 per second this is 150. It returns -1 when the estimate is
// anything but Reaches, so also for a target already reached, or when the pace is unknown.
double RunJudge::secondsToTarget(double target) const
{
    const ConvergenceWatch::Estimate estimate = watch_.estimate(target > 0 && std::isfinite(target) ? target : 0);
    const double pace = iterationsPerSecond();
    return estimate.kind == ConvergenceWatch::Estimate::Reaches && pace > 0 ? estimate.iterations / pace : -1;
}
