// What the residuals are doing, judged from runs shaped as solvers make them:
// noisy, with a first jump, restarts, oscillations, spikes, and breakdowns.
// The shapes are drawn from seeded random families rather than tuned fixtures.
#include "Convergence.h"
#include "ResidualParser.h"
#include "PlotReading.h"
#include "ResidualPlot.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtMath>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using State = ConvergenceWatch::State;
using Alarm = ConvergenceWatch::Alarm;

// log10 of a residual at an iteration, for one quantity.
using Shape = std::function<double(int iteration, QRandomGenerator &random)>;

double noise(QRandomGenerator &random, double decades)
{
    return (random.generateDouble() * 2 - 1) * decades;
}

// A steady fall at rate decades per 1000 iterations from 10^start, with
// scatter, after a first jump up over the first iterations.
Shape converging(double start, double rate, double scatter)
{
    return [=](int i, QRandomGenerator &random) {
        const double jump = i < 8 ? -2.0 + 2.0 * i / 8 : 0; // the usual first iterations' climb
        return start + jump - rate * i / 1000 + noise(random, scatter);
    };
}

struct Run
{
    ConvergenceWatch watch;
    std::vector<Alarm::Kind> alarms; // the alarm after each iteration
    std::vector<State> states;       // quantity 0's state after each iteration
};

// Feeds iterations [0, count) of each quantity's shape, with the iteration
// counter as given (a restart makes it go back).
void feed(Run &run, int count, const std::vector<Shape> &shapes, QRandomGenerator &random,
          const std::function<double(int)> &counter = [](int i) { return double(i); })
{
    for (int i = 0; i < count; ++i) {
        for (std::size_t q = 0; q < shapes.size(); ++q)
            run.watch.add(int(q), counter(i), std::pow(10.0, shapes[q](i, random)));
        run.alarms.push_back(run.watch.alarm().kind);
        run.states.push_back(run.watch.verdict(0).state);
    }
}

bool anyAlarmOf(const Run &run, Alarm::Kind kind)
{
    return std::find(run.alarms.begin(), run.alarms.end(), kind) != run.alarms.end();
}

} // namespace

class TestConvergence : public QObject
{
    Q_OBJECT

private slots:
    void convergingRunsRaiseNoAlarm_data();
    void convergingRunsRaiseNoAlarm();
    void stalledRunIsToldOnceItHasStalledLong();
    void oscillationThenConvergenceIsNoDivergence();
    void divergenceThenNaN();
    void restartIsNoDivergence();
    void slowRiseIsDivergence_data();
    void slowRiseIsDivergence();
    void jumpThenFallIsNoDivergence();
    void limitCycleIsNoDivergence();
    void slowSureFallIsProgress_data();
    void slowSureFallIsProgress();
    void estimateFollowsTheRate();
    void logShapesBreakDown_data();
    void logShapesBreakDown();
    void meanSettles_data();
    void meanSettles();
    void whatTheCounterCounts_data();
    void whatTheCounterCounts();
    void realLogs_data();
    void realLogs();
    void ratesAndRunsInTime_data();
    void ratesAndRunsInTime();
    void monitorsBesideResiduals_data();
    void monitorsBesideResiduals();
};

void TestConvergence::convergingRunsRaiseNoAlarm_data()
{
    QTest::addColumn<double>("rate");    // decades per 1000 iterations
    QTest::addColumn<double>("scatter"); // decades
    QTest::addColumn<int>("spikeEvery"); // a one-iteration spike of 1.5 decades; 0 for none
    QTest::addColumn<quint32>("seed");

    for (quint32 seed : {1u, 2u, 3u}) {
        QTest::addRow("slow, quiet, seed %u", seed) << 0.8 << 0.02 << 0 << seed;
        QTest::addRow("fast, noisy, seed %u", seed) << 6.0 << 0.15 << 0 << seed;
        QTest::addRow("spikes, seed %u", seed) << 2.0 << 0.05 << 37 << seed;
    }
}

// Many quantities falling at their own rates, with scatter and spikes: at no
// iteration is there an alarm, and at the end each is converging.
void TestConvergence::convergingRunsRaiseNoAlarm()
{
    QFETCH(double, rate);
    QFETCH(double, scatter);
    QFETCH(int, spikeEvery);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    std::vector<Shape> shapes;
    for (int q = 0; q < 6; ++q) {
        const Shape base = converging(-q * 0.7, rate * (1 + 0.3 * q), scatter);
        shapes.push_back([=](int i, QRandomGenerator &r) { return base(i, r) + (spikeEvery && i % spikeEvery == 0 ? 1.5 : 0); });
    }
    Run run;
    feed(run, 1200, shapes, random);
    QVERIFY(!anyAlarmOf(run, Alarm::Diverging));
    QVERIFY(!anyAlarmOf(run, Alarm::Broken));
    QVERIFY(!anyAlarmOf(run, Alarm::Stalled));
    for (int q = 0; q < 6; ++q) {
        const ConvergenceWatch::Verdict verdict = run.watch.verdict(q);
        QCOMPARE(verdict.state, State::Converging);
        QVERIFY2(std::abs(verdict.decadesPer1000 + rate * (1 + 0.3 * q)) < 0.35 * rate * (1 + 0.3 * q),
                 qPrintable(QString::number(verdict.decadesPer1000)));
    }
    QCOMPARE(run.states.front(), State::Settling); // nothing said before there is something to say
}

// Falls for 300 iterations, then stays: stalled at once, and the alarm only
// once no quantity has made progress for the long window.
void TestConvergence::stalledRunIsToldOnceItHasStalledLong()
{
    QRandomGenerator random(7);
    const Shape fallThenFlat = [](int i, QRandomGenerator &r) { return -3.0 * std::min(i, 300) / 1000 + noise(r, 0.04); };
    Run run;
    feed(run, 1100, {fallThenFlat, fallThenFlat}, random);
    QCOMPARE(run.watch.verdict(0).state, State::Stalled);
    QCOMPARE(run.watch.alarm().kind, Alarm::Stalled);
    // Where the flat part began, long before the values the alarm looked at.
    QVERIFY2(std::abs(run.watch.alarm().sinceIteration - 300) <= 40, qPrintable(QString::number(run.watch.alarm().sinceIteration)));
    const auto firstAlarm = std::find(run.alarms.begin(), run.alarms.end(), Alarm::Stalled) - run.alarms.begin();
    QVERIFY2(firstAlarm >= 700, qPrintable(QString::number(firstAlarm))); // 300 falling, then the long window
    QVERIFY(!anyAlarmOf(run, Alarm::Diverging));

    // One quantity still falling: the run is making progress.
    Run mixed;
    feed(mixed, 1100, {fallThenFlat, converging(0, 2, 0.04)}, random);
    QVERIFY(!anyAlarmOf(mixed, Alarm::Stalled));

    // Counted in time steps of 0.005: an unsteady run's residuals level off.
    Run unsteady;
    feed(unsteady, 1100, {fallThenFlat, fallThenFlat}, random, [](int i) { return i * 0.005; });
    QCOMPARE(unsteady.watch.verdict(0).state, State::Stalled);
    QVERIFY(!anyAlarmOf(unsteady, Alarm::Stalled));
}

// Swings of a decade and more for 400 iterations about a slowly falling mean,
// then a clean fall: never diverging; oscillating or converging, then converging.
void TestConvergence::oscillationThenConvergenceIsNoDivergence()
{
    for (quint32 seed : {11u, 12u, 13u}) {
        QRandomGenerator random(seed);
        const double period = 15 + seed;
        const Shape swings = [=](int i, QRandomGenerator &r) {
            const double amplitude = i < 400 ? 0.7 : 0.7 * std::exp(-(i - 400) / 60.0);
            return -0.5 * i / 1000 - 4.0 * std::max(0, i - 400) / 1000 + amplitude * std::sin(2 * M_PI * i / period) + noise(r, 0.05);
        };
        Run run;
        feed(run, 900, {swings}, random);
        QVERIFY(!anyAlarmOf(run, Alarm::Diverging));
        QVERIFY(std::find(run.states.begin(), run.states.end(), State::Oscillating) != run.states.end());
        QCOMPARE(run.states.back(), State::Converging);
    }
}

// Falls, then climbs by two decades per hundred iterations, then NaN: the
// divergence is told while it climbs, before the NaN; then broken.
void TestConvergence::divergenceThenNaN()
{
    QRandomGenerator random(5);
    Run run;
    const Shape blowUp = [](int i, QRandomGenerator &r) {
        return (i < 300 ? -2.0 * i / 1000 : -0.6 + 20.0 * (i - 300) / 1000) + noise(r, 0.05);
    };
    feed(run, 420, {blowUp, converging(-1, 1, 0.03)}, random);
    QCOMPARE(run.watch.alarm().kind, Alarm::Diverging);
    QCOMPARE(run.watch.alarm().quantities, std::vector<int>{0});
    const auto firstAlarm = std::find(run.alarms.begin(), run.alarms.end(), Alarm::Diverging) - run.alarms.begin();
    QVERIFY2(firstAlarm > 300 && firstAlarm < 400, qPrintable(QString::number(firstAlarm)));

    run.watch.add(0, 420, std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(run.watch.verdict(0).state, State::Broken);
    QCOMPARE(run.watch.alarm().kind, Alarm::Broken);
    run.watch.add(1, 420, std::numeric_limits<double>::infinity());
    QCOMPARE(run.watch.alarm().quantities, std::vector<int>({0, 1}));
    QCOMPARE(run.watch.estimate(1e-6).kind, ConvergenceWatch::Estimate::WillNot);

    // A NaN once, then numbers again: not broken any more.
    run.watch.add(1, 421, 0.01);
    QVERIFY(run.watch.verdict(1).state != State::Broken);
    QCOMPARE(run.watch.alarm().quantities, std::vector<int>{0});
}

// Down to 1e-4, then the counter goes back 150 iterations and the residuals
// jump up two decades, and fall again: a restart, not a divergence.
void TestConvergence::restartIsNoDivergence()
{
    QRandomGenerator random(9);
    Run run;
    const Shape restarted = [](int i, QRandomGenerator &r) {
        return (i < 400 ? -10.0 * i / 1000 : -2.0 - 6.0 * (i - 400) / 1000) + noise(r, 0.05);
    };
    feed(run, 700, {restarted}, random, [](int i) { return i < 400 ? i : i - 150; });
    QVERIFY(!anyAlarmOf(run, Alarm::Diverging));
    QCOMPARE(run.states.back(), State::Converging);
    QCOMPARE(run.states[405], State::Settling); // the jump after the restart is not judged
}

void TestConvergence::slowRiseIsDivergence_data()
{
    QTest::addColumn<double>("rate");    // decades per 200 iterations
    QTest::addColumn<double>("scatter"); // decades
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u}) {
        QTest::addRow("0.5 a window, quiet, seed %u", seed) << 0.5 << 0.05 << seed;
        QTest::addRow("0.8 a window, noisy, seed %u", seed) << 0.8 << 0.15 << seed;
    }
}

// Residuals that climb slowly and steadily for 3000 iterations (7 to 12
// decades in all) are diverging, and the alarm says so: a rise is not
// progress, and is never called stalled.
void TestConvergence::slowRiseIsDivergence()
{
    QFETCH(double, rate);
    QFETCH(double, scatter);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    const Shape climb = [=](int i, QRandomGenerator &r) { return -6 + rate * i / 200 + noise(r, scatter); };
    Run run;
    feed(run, 3000, {climb, climb}, random);
    QCOMPARE(run.states.back(), State::Diverging);
    QCOMPARE(run.watch.alarm().kind, Alarm::Diverging);
    QVERIFY(!anyAlarmOf(run, Alarm::Stalled));
    const auto firstAlarm = std::find(run.alarms.begin(), run.alarms.end(), Alarm::Diverging) - run.alarms.begin();
    QVERIFY2(firstAlarm < 600, qPrintable(QString::number(firstAlarm)));
}

// A jump of two decades at iteration 500 (a scheme switched, a model switched
// on), then the fall goes on at 2 decades per 1000 with ordinary scatter: no
// alarm in any of ten seeded runs, and converging at the end.
void TestConvergence::jumpThenFallIsNoDivergence()
{
    for (quint32 seed = 21; seed <= 30; ++seed) {
        QRandomGenerator random(seed);
        const Shape jumped = [](int i, QRandomGenerator &r) {
            return -1 - 2.0 * i / 1000 + (i >= 500 ? 2 : 0) + noise(r, 0.15);
        };
        Run run;
        feed(run, 1500, {jumped, converging(-1, 2, 0.1)}, random);
        QVERIFY2(!anyAlarmOf(run, Alarm::Diverging), qPrintable(QString::number(seed)));
        QCOMPARE(run.states.back(), State::Converging);
    }
}

// A steady run in a limit cycle longer than the window (its residual swings
// half a decade either way every 300 or 400 iterations) rises back where it
// has been: no divergence, wherever the log ends.
void TestConvergence::limitCycleIsNoDivergence()
{
    for (int period : {300, 400}) {
        QRandomGenerator random{quint32(period)};
        const Shape cycle = [period](int i, QRandomGenerator &r) { return -3 + 0.5 * std::sin(2 * M_PI * i / period) + noise(r, 0.02); };
        Run run;
        feed(run, 2500, {cycle}, random);
        QVERIFY2(std::find(run.states.begin() + 2 * period, run.states.end(), State::Diverging) == run.states.end(),
                 qPrintable(QString::number(period)));
    }
}

void TestConvergence::slowSureFallIsProgress_data()
{
    QTest::addColumn<double>("scatter");
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 4; seed <= 8; ++seed) {
        QTest::addRow("quiet, seed %u", seed) << 0.02 << seed;
        QTest::addRow("ordinary scatter, seed %u", seed) << 0.15 << seed;
    }
}

// A quantity still falling steadily, if slowly (0.35 decades per 1000), is
// converging, not stalled, beside one that is flat; one that fell and has
// stopped falling is stalled.
void TestConvergence::slowSureFallIsProgress()
{
    QFETCH(double, scatter);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const Shape slowFall = [scatter](int i, QRandomGenerator &r) { return -2 - 0.35 * i / 1000 + noise(r, scatter); };
    const Shape flat = [scatter](int, QRandomGenerator &r) { return -3 + noise(r, scatter); };
    const Shape fellThenFlat = [scatter](int i, QRandomGenerator &r) { return -2 - 2.0 * std::min(i, 800) / 1000 + noise(r, scatter); };
    Run run;
    feed(run, 1200, {slowFall, flat, fellThenFlat}, random);
    QCOMPARE(run.watch.verdict(0).state, State::Converging);
    QVERIFY(run.watch.verdict(1).state != State::Converging);
    QVERIFY(run.watch.verdict(2).state != State::Converging);
    QVERIFY(!anyAlarmOf(run, Alarm::Stalled)); // one quantity makes progress
}

void TestConvergence::estimateFollowsTheRate()
{
    QRandomGenerator random(3);
    Run run;
    feed(run, 400, {converging(0, 2, 0.02), converging(-1, 4, 0.02)}, random);
    // Quantity 0 is at 10^-0.8 and falls 2 decades per 1000: 1e-3 in 1100 more.
    const ConvergenceWatch::Estimate estimate = run.watch.estimate(1e-3);
    QCOMPARE(estimate.kind, ConvergenceWatch::Estimate::Reaches);
    QVERIFY2(std::abs(estimate.iterations - 1100) < 110, qPrintable(QString::number(estimate.iterations)));
    QCOMPARE(run.watch.estimate(1).kind, ConvergenceWatch::Estimate::Reached);
    QCOMPARE(run.watch.estimate(0).kind, ConvergenceWatch::Estimate::NoTarget);

    Run early;
    feed(early, 15, {converging(0, 2, 0.02)}, random);
    QCOMPARE(early.watch.estimate(1e-3).kind, ConvergenceWatch::Estimate::NotYet);

    Run flat;
    feed(flat, 300, {[](int, QRandomGenerator &r) { return -2 + noise(r, 0.02); }}, random);
    QCOMPARE(flat.watch.estimate(1e-3).kind, ConvergenceWatch::Estimate::WillNot);
}

void TestConvergence::logShapesBreakDown_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("table") << "table";
    QTest::newRow("pairs") << "pairs";
    QTest::newRow("blocks") << "blocks";
}

// A run in each of the log shapes, falling, then climbing, then NaN: through
// the parser and the plot, the plot's alarm says diverging, then broken.
void TestConvergence::logShapesBreakDown()
{
    QFETCH(QString, shape);
    const auto line = [&](int i, const QByteArray &p, const QByteArray &u) {
        if (shape == QLatin1String("table"))
            return (i % 50 == 0 ? QByteArray("  iter  p  U\n") : QByteArray()) + QByteArray::number(i) + "  " + p + "  " + u + "\n";
        if (shape == QLatin1String("pairs"))
            return "Iter " + QByteArray::number(i) + "  p = " + p + "  U = " + u + "\n";
        return "Time = " + QByteArray::number(i) + "\nSolving for p, Initial residual = " + p
               + ", Final residual = 1e-9\nSolving for U, Initial residual = " + u + ", Final residual = 1e-9\n";
    };
    QByteArray log;
    for (int i = 1; i <= 420; ++i) {
        const double p = i < 300 ? std::pow(10.0, -2.0 * i / 1000) : std::pow(10.0, -0.6 + 20.0 * (i - 300) / 1000);
        log += line(i, QByteArray::number(p, 'e', 4), QByteArray::number(std::pow(10.0, -1 - 1.0 * i / 1000), 'e', 4));
    }
    ResidualParser parser;
    ResidualPlot plot;
    PlotReading feed(plot);
    parser.feed(log.constData(), log.size());
    feed.addPoints(parser.quantities(), parser.takePoints());
    plot.redraw();
    QCOMPARE(plot.alarm().kind, Alarm::Diverging);
    QVERIFY2(plot.verdictText().contains(QLatin1String("diverging</b></span>: p")), qPrintable(plot.verdictText()));

    const QByteArray nan = line(421, "nan", "1.0e-2") + line(422, "-1.#IND", "1.0e-2");
    parser.feed(nan.constData(), nan.size());
    feed.addPoints(parser.quantities(), parser.takePoints());
    plot.redraw();
    QCOMPARE(plot.alarm().kind, Alarm::Broken);
}

void TestConvergence::meanSettles_data()
{
    // A value at point i (of 3000); where its mean may first settle (from, to), -1 for never;
    // whether it is settled at the end.
    using Value = std::function<double(int, QRandomGenerator &)>;
    QTest::addColumn<Value>("value");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("settledAtEnd");

    QTest::newRow("steady coefficient converging")
        << Value([](int i, QRandomGenerator &r) { return 0.0123 + 0.5 * std::exp(-i / 80.0) + noise(r, 1e-5); }) << 1400 << 1800 << true;
    QTest::newRow("unsteady, period 40, mean settling")
        << Value([](int i, QRandomGenerator &r) {
               return 1.3 + 0.3 * std::exp(-i / 300.0) + 0.1 * std::sin(2 * M_PI * i / 40) + noise(r, 0.005);
           })
        << 1000 << 2000 << true;
    QTest::newRow("swinging about zero, period 37")
        << Value([](int i, QRandomGenerator &r) { return 0.5 * std::sin(2 * M_PI * i / 37) + noise(r, 0.02); }) << 998 << 1100 << true;
    QTest::newRow("drifting") << Value([](int i, QRandomGenerator &r) { return 1 + i * 1e-3 + noise(r, 0.01); }) << -1 << -1 << false;
    QTest::newRow("a period longer than the window")
        << Value([](int i, QRandomGenerator &r) { return 1 + 0.5 * std::sin(2 * M_PI * i / 600) + noise(r, 0.01); }) << -1 << -1 << false;
    // An unsteady coefficient whose mean settles at -0.255, then drifts to
    // -0.273 over the last thousand points: less than its swing, more than
    // the mean may move and still be settled.
    QTest::newRow("unsteady, settled, then its mean drifts")
        << Value([](int i, QRandomGenerator &r) {
               return -0.255 - (i > 2000 ? 0.018 * (i - 2000) / 1000.0 : 0) + 0.07 * std::sin(2 * M_PI * i / 40) + noise(r, 0.005);
           })
        << 998 << 1100 << false;
    QTest::newRow("a slow ramp with little scatter")
        << Value([](int i, QRandomGenerator &r) { return 100 + 0.00092 * i + noise(r, 0.01); }) << -1 << -1 << false;
    QTest::newRow("settled, then a step of a fifth")
        << Value([](int i, QRandomGenerator &r) { return (i < 2800 ? 2.0 : 2.4) + noise(r, 0.01); }) << 998 << 1100 << false;
}

// A monitor's mean settles where it has stopped moving, an unsteady one's
// while the value still swings; a drift, a swing slower than the window and a
// step never look settled.
void TestConvergence::meanSettles()
{
    using Value = std::function<double(int, QRandomGenerator &)>;
    QFETCH(Value, value);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, settledAtEnd);
    QRandomGenerator random(21);
    MovingMean mean;
    int first = -1;
    for (int i = 0; i < 3000; ++i) {
        mean.add(value(i, random));
        if (first < 0 && mean.settled())
            first = i;
    }
    QVERIFY2(from < 0 ? first < 0 : first >= from && first <= to, qPrintable(QString::number(first)));
    QCOMPARE(mean.settled(), settledAtEnd);
}

void TestConvergence::whatTheCounterCounts_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QStringList>("never");

    QRandomGenerator random(17);
    // OpenFOAM's form: a block per step, with the time step's own lines for
    // a transient solver; residual(i) is log10 of p at step i.
    const auto foam = [&random](int steps, double deltaT, bool transient, const std::function<double(int)> &residual) {
        QByteArray log;
        for (int i = 1; i <= steps; ++i) {
            if (transient)
                log += "Courant Number mean: 0.1 max: 0.8\ndeltaT = " + QByteArray::number(deltaT) + "\n";
            log += "Time = " + QByteArray::number(i * deltaT, 'g', 10) + "\n\n";
            const double p = std::pow(10.0, residual(i) + noise(random, 0.003));
            log += "GAMG:  Solving for p, Initial residual = " + QByteArray::number(p, 'g', 6) + ", Final residual = 1e-9, No Iterations 3\n";
            log += "ExecutionTime = 1 s  ClockTime = 1 s\n\n";
        }
        return log;
    };
    const auto flat = [](int) { return -3.0; };
    const auto shedding = [](int i) { return -3 + 0.5 * std::sin(2 * M_PI * i / 40); };

    QTest::newRow("transient, whole times, flat")
        << foam(800, 1, true, flat) << "no trend from step to step</b></span>: p" << QStringList{"stalled"};
    QTest::newRow("transient, whole times, shedding")
        << foam(800, 1, true, shedding) << "periodic</b></span>: p (period 40)" << QStringList{"stalled", "converging"};
    // A steady run stepping a pseudo-time: judged by its steps.
    QTest::newRow("steady, a pseudo-time, stalled")
        << foam(800, 0.001, false, flat) << "stalled</b></span>: p" << QStringList{"no trend", "periodic"};
    QTest::newRow("steady, a pseudo-time, converging")
        << foam(800, 0.001, false, [](int i) { return -1 - 2.1 * i / 1000; })
        << "(the slowest falling 2.1 decades per 1000 iterations)" << QStringList{"unit of time"};
    // A residual the solver's own line names stays one, however flat.
    QTest::newRow("steady, flat from the start") << foam(800, 1, false, [](int) { return -3.0; })
                                            << "stalled</b></span>: p" << QStringList{"Monitors"};
    // SU2's history of an unsteady run: a row per time step.
    QByteArray su2("\"Time_Iter\",\"Inner_Iter\",\"rms[Rho]\"\n");
    for (int i = 0; i < 800; ++i)
        su2 += QByteArray::number(i) + ",49," + QByteArray::number(shedding(i), 'g', 6) + "\n";
    // A blow-up in the last steps of a run that ended: named, and never converging.
    QTest::newRow("a blow-up at the end, after a restart")
        << foam(300, 1, false, [](int i) { return -2 - 2.0 * i / 300; }) + foam(12, 1, false, [](int i) {
               return i < 4 ? -3.0 : -3.0 + (i - 4) / 2.0;
           })
        << "Over its last 20 values: p up 4.0 decades." << QStringList{"converging", "settling"};
    QTest::newRow("SU2 history, unsteady") << su2 << "periodic</b></span>: rms[Rho] (period 40)" << QStringList{"converging", "stalled"};
}

// What the log's counter counts is what the log says it counts: a transient
// solver's time steps are a time though whole numbers, and a steady solver's
// pseudo-time counts iterations.
void TestConvergence::whatTheCounterCounts()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, says);
    QFETCH(QStringList, never);
    ResidualParser parser;
    parser.feed(log.constData(), log.size());
    ResidualPlot plot;
    PlotReading feed(plot);
    feed.addRead(parser);
    if (QByteArray(QTest::currentDataTag()).contains("blow-up"))
        plot.setRunEnding(QStringLiteral("The solver ended with a floating-point exception."));
    plot.redraw();
    const QString text = plot.verdictText();
    QVERIFY2(text.contains(says), qPrintable(text));
    for (const QString &part : never)
        QVERIFY2(!text.contains(part), qPrintable(text));
}

void TestConvergence::realLogs_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("monitors"); // every monitor, in the order read
    QTest::addColumn<QString>("ending");   // how the run ended, as the window tells the plot
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("never");
    QTest::addColumn<int>("alarm");

    const QString converging = QStringLiteral("converging</b></span>: ");
    QTest::newRow("OpenFOAM steady, converged")
        << "openfoam-simple-converged.log" << "" << ""
        << QStringList{converging + "Ux, Uy, Uz, p, epsilon, k"} << QStringList{"stalled", "diverging"} << int(Alarm::None);
    QTest::newRow("OpenFOAM transient, shedding")
        << "openfoam-piso-transient.log" << "momentum_xMean momentum_yMean momentum_zMean local global cumulative Tracks" << ""
        << QStringList{"periodic</b></span>: p (period 0.26)", "no trend from step to step</b></span>: Ux, epsilon"}
        << QStringList{"stalled", "diverging", "iterations"} << int(Alarm::None);
    QTest::newRow("OpenFOAM steady, stalled")
        << "openfoam-simple-stalled.log" << "Cm Cd Cl Cl(f) Cl(r) Tracks" << ""
        << QStringList{"stalled</b></span>: Ux, Uy, Uz, p, omega, k"} << QStringList{"converging", "diverging"} << int(Alarm::None);
    QTest::newRow("OpenFOAM two-phase, diverged")
        << "openfoam-interfoam-diverged.log" << "" << ""
        << QStringList{"diverging</b></span>: p_rgh"} << QStringList{"converging"} << int(Alarm::Diverging);
    QTest::newRow("OpenFOAM moving mesh, floating-point exception")
        << "openfoam-pimple-sigfpe.log" << "" << "The solver ended with a floating-point exception."
        << QStringList{"floating-point exception.</b></span> Over its last 20 values: omega up 1.6 decades."}
        << QStringList{"converging"} << int(Alarm::None);
    QTest::newRow("SU2 history, converging")
        << "su2-transonic-airfoil-history.csv" << "CD CL CSF CMx CMy CMz CFx CFy CFz CEff" << ""
        << QStringList{converging + "rms[Rho], rms[RhoU], rms[RhoV], rms[RhoE]"} << QStringList{"stalled", "diverging"}
        << int(Alarm::None);
    QTest::newRow("SU2 on screen, converging")
        << "su2-flatplate-screen.log" << "CFz" << ""
        << QStringList{converging + "rms[Rho], rms[RhoU], rms[RhoV], rms[RhoW], rms[RhoE]"}
        << QStringList{"stalled", "diverging", "markers", "Cur_Time", "LinSolRes"} << int(Alarm::None);
}

// Real logs of open-source solvers (their sources are in the fixtures'
// README), read whole: what is read as what, and what is said of it.
void TestConvergence::realLogs()
{
    QFETCH(QString, fixture);
    QFETCH(QString, monitors);
    QFETCH(QString, ending);
    QFETCH(QStringList, says);
    QFETCH(QStringList, never);
    QFETCH(int, alarm);
    QFile file(QStringLiteral(FIXTURES_DIR "/") + fixture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    ResidualParser parser;
    parser.feed(log.constData(), log.size());
    QStringList found;
    for (int i = 0; i < parser.quantities().size(); ++i)
        if (parser.isMonitor(i))
            found << parser.quantities().at(i);
    QCOMPARE(found.join(QLatin1Char(' ')), monitors);
    ResidualPlot plot;
    PlotReading feed(plot);
    feed.addRead(parser);
    plot.setRunEnding(ending);
    plot.redraw();
    const QString text = plot.verdictText();
    for (const QString &part : says)
        QVERIFY2(text.contains(part), qPrintable(text));
    for (const QString &part : never)
        QVERIFY2(!text.contains(part), qPrintable(text));
    QCOMPARE(int(plot.alarm().kind), alarm);
}

void TestConvergence::ratesAndRunsInTime_data()
{
    QTest::addColumn<double>("step");  // of the counter: 1 counts iterations, less a time
    QTest::addColumn<Shape>("shape");  // log10 of the one residual
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("never");

    QTest::newRow("iterations, converging")
        << 1.0 << converging(-1, 2.1, 0.02) << "converging</b></span>: p (the slowest falling 2.1 decades per 1000 iterations)"
        << "unit of time";
    QTest::newRow("time, converging")
        << 0.01 << converging(-1, 2.1, 0.02) << "converging</b></span>: p (the slowest falling 0.21 decades per unit of time)"
        << "iterations";
    // Vortex shedding: the residual repeats every 50 steps of 0.001.
    QTest::newRow("time, periodic")
        << 0.001 << Shape([](int i, QRandomGenerator &r) { return -3 + 0.5 * std::sin(2 * M_PI * i / 50) + noise(r, 0.05); })
        << "periodic</b></span>: p (period 0.05)" << "stalled";
    QTest::newRow("time, level") << 0.001 << Shape([](int, QRandomGenerator &r) { return -3 + noise(r, 0.02); })
                                 << "no trend from step to step</b></span>: p" << "stalled";
    QTest::newRow("iterations, level, stalled") << 1.0 << Shape([](int, QRandomGenerator &r) { return -3 + noise(r, 0.02); })
                                                << "stalled</b></span>: p" << "periodic";
}

// Rates are said per the counter's unit; a run counted in time is said to
// repeat, or to have no trend from step to step, never to have stalled.
void TestConvergence::ratesAndRunsInTime()
{
    QFETCH(double, step);
    QFETCH(Shape, shape);
    QFETCH(QString, says);
    QFETCH(QString, never);
    QRandomGenerator random(12);
    std::vector<ResidualPoint> points;
    for (int i = 1; i <= 800; ++i)
        points.push_back({0, i * step, std::pow(10.0, shape(i, random))});
    ResidualPlot plot;
    PlotReading feed(plot);
    feed.addPoints({QStringLiteral("p")}, points);
    plot.redraw();
    const QString text = plot.verdictText();
    QVERIFY2(text.contains(says), qPrintable(text));
    QVERIFY2(!text.contains(never), qPrintable(text));
    // An estimate in the counter's own terms: a count of iterations, or a time.
    plot.setTarget(1e-9);
    const QString estimate = plot.estimateText();
    QVERIFY2(!estimate.contains(never), qPrintable(estimate));
}

void TestConvergence::monitorsBesideResiduals_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("table") << "table";
    QTest::newRow("pairs") << "pairs";
    QTest::newRow("blocks") << "blocks";
}

// An unsteady run: p falls, k has stalled, T is not solved yet (the same
// 1.0 each time), Cl swings about zero, Cd swings about a mean that settles,
// and q (a name that says nothing) hovers at a level. The monitors are drawn
// apart with their means, and the residuals' verdicts, alarms and estimate
// are about p, k and T alone.
void TestConvergence::monitorsBesideResiduals()
{
    QFETCH(QString, shape);
    QRandomGenerator random(4);
    QByteArray log;
    const QList<QByteArray> names{"p", "k", "T", "Cl", "Cd", "q"};
    for (int i = 1; i <= 1500; ++i) {
        const double values[] = {std::pow(10.0, -1 - 3.0 * i / 1000 + noise(random, 0.05)),
                                 std::pow(10.0, -3 + noise(random, 0.15)),
                                 1.0,
                                 0.4 * std::sin(2 * M_PI * i / 40) + 0.3 * std::exp(-i / 200.0),
                                 1.3 + 0.05 * std::sin(2 * M_PI * i / 40) + 0.4 * std::exp(-i / 150.0),
                                 2.5 + noise(random, 0.03)};
        QByteArrayList numbers;
        for (double v : values)
            numbers << QByteArray::number(v, 'e', 5);
        if (shape == QLatin1String("table")) {
            if (i % 100 == 1)
                log += "iter " + names.join(' ') + '\n';
            log += QByteArray::number(i) + ' ' + numbers.join(' ') + '\n';
        } else if (shape == QLatin1String("pairs")) {
            log += "Iter " + QByteArray::number(i);
            for (int q = 0; q < names.size(); ++q)
                log += ' ' + names[q] + " = " + numbers[q];
            log += '\n';
        } else {
            log += "Time = " + QByteArray::number(i) + '\n';
            for (int q = 0; q < 3; ++q)
                log += "Solving for " + names[q] + ", Initial residual = " + numbers[q] + ", No Iterations 2\n";
            log += "Cl = " + numbers[3] + "\nCd: " + numbers[4] + "\nq = " + numbers[5] + "\nExecutionTime = 4.2 s\n";
        }
    }
    ResidualParser parser;
    ResidualPlot plot;
    PlotReading feed(plot);
    std::vector<bool> monitors;
    // In polls of a hundred lines or so, as a run writes them.
    for (qsizetype at = 0; at < log.size();) {
        const qsizetype end = std::min(log.size(), at + 4000);
        parser.feed(log.constData() + at, end - at);
        monitors.clear();
        for (int q = 0; q < parser.quantities().size(); ++q)
            monitors.push_back(parser.isMonitor(q));
        feed.addPoints(parser.quantities(), parser.takePoints(), parser.takeMarks(), monitors);
        QCOMPARE(plot.alarm().kind, Alarm::None); // the swings of Cl are no divergence
        at = end;
    }
    plot.redraw();
    QCOMPARE(plot.quantities(), QStringList({"p", "k", "T", "Cl", "Cd", "q"}));
    for (int q = 0; q < 6; ++q)
        QCOMPARE(plot.isMonitor(q), q >= 3);
    QCOMPARE(plot.series(3).size(), 1500); // the negative values drawn too
    const QString verdicts = plot.verdictText();
    QVERIFY2(verdicts.contains(QLatin1String("converging</b></span>: p")), qPrintable(verdicts));
    QVERIFY2(verdicts.contains(QLatin1String("stalled</b></span>: k, T")), qPrintable(verdicts));
    QVERIFY2(verdicts.contains(QLatin1String("Cd 1.3")), qPrintable(verdicts));

    // Cd's mean settles once the start's transient is gone; Cl's swings about zero settle too.
    QVERIFY2(plot.settledAt(4) >= 1000 && plot.settledAt(4) < 1400, qPrintable(QString::number(plot.settledAt(4))));
    QVERIFY2(plot.settledAt(3) >= 1000 && plot.settledAt(3) < 1400, qPrintable(QString::number(plot.settledAt(3))));
    QVERIFY(std::abs(plot.movingMean(4)->mean() - 1.3) < 0.005);
    QVERIFY(std::abs(plot.movingMean(4)->spread() - 0.05 / std::sqrt(2.0)) < 0.005);
    const auto [low, high] = plot.monitorAxisRange();
    QVERIFY2(low < -0.3 && low > -0.6 && high > 2.5 && high < 2.8, qPrintable(QStringLiteral("%1 %2").arg(low).arg(high)));
    // The target is for the residuals: k and T will not reach it at this rate.
    plot.setTarget(1e-4);
    QCOMPARE(plot.convergence().estimate(1e-4).kind, ConvergenceWatch::Estimate::WillNot);
    plot.setTarget(2);
    QCOMPARE(plot.convergence().estimate(2).kind, ConvergenceWatch::Estimate::Reached);

    // The outline keeps which lines were monitors, for the next run's plot behind.
    ResidualPlot next;
    next.setPrevious(plot.outline());
    QCOMPARE(next.previousLineCount(), 6);
    QVERIFY(next.monitorAxisRange() != std::make_pair(0.0, 0.0));
}

QTEST_MAIN(TestConvergence)
#include "tst_convergence.moc"
