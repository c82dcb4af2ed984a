// What a run's residuals say without a plot: the judge a list of runs asks.
#include "ResidualParser.h"
#include "PlotReading.h"
#include "ResidualPlot.h"
#include "RunJudge.h"

#include <QFile>
#include <QTest>

#include <cmath>

using Alarm = ConvergenceWatch::Alarm;

namespace {
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// As a log is followed: read in pieces, the judge asked after each.
void readInPieces(RunJudge &judge, const QByteArray &log, qsizetype piece)
{
    ResidualParser parser;
    for (qsizetype at = 0; at < log.size(); at += piece) {
        parser.feed(log.constData() + at, std::min(piece, log.size() - at));
        judge.addRead(parser);
    }
}
} // namespace

class TestRunJudge : public QObject
{
    Q_OBJECT

private slots:
    void realLogs_data();
    void realLogs();
    void beforeAnyPointAndAfterClear();
    void askedAfterEachPiece();
    void monitorsOnly_data();
    void monitorsOnly();
};

void TestRunJudge::realLogs_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("ending");      // how the run ended, as the window tells it
    QTest::addColumn<QString>("word");        // the short verdict
    QTest::addColumn<QString>("colour");      // and its colour
    QTest::addColumn<int>("alarm");
    QTest::addColumn<double>("latest");       // the counter as the log has it
    QTest::addColumn<double>("slowest");      // the largest latest residual
    QTest::addColumn<QString>("monitors");

    QTest::newRow("OpenFOAM steady, converged")
        << "openfoam-simple-converged.log" << "" << "converging" << "#1e823c" << int(Alarm::None) << 0.0381 << 0.000979017 << "";
    QTest::newRow("OpenFOAM steady, stalled")
        << "openfoam-simple-stalled.log" << "" << "stalled" << "#aa7800" << int(Alarm::None) << 500.0 << 0.00119177
        << "Cm Cd Cl Cl(f) Cl(r) Tracks";
    QTest::newRow("OpenFOAM transient, shedding")
        << "openfoam-piso-transient.log" << "" << "periodic" << "#00788c" << int(Alarm::None) << 10.0 << 0.126322
        << "momentum_xMean momentum_yMean momentum_zMean local global cumulative Tracks";
    QTest::newRow("OpenFOAM two-phase, diverged")
        << "openfoam-interfoam-diverged.log" << "" << "diverging" << "#c8281e" << int(Alarm::Diverging) << 1.2 << 1.0 << "";
    QTest::newRow("OpenFOAM moving mesh, floating-point exception")
        << "openfoam-pimple-sigfpe.log" << "The solver ended with a floating-point exception." << "failed" << "#c8281e"
        << int(Alarm::None) << 0.0019 << 0.177358 << "";
    QTest::newRow("OpenFOAM 13 steady, force coefficients")
        << "openfoam13-simple.log" << "" << "settling" << "#6e6e6e" << int(Alarm::None) << 3.0 << 0.296136
        << "Cm Cd Cl Cl(f) Cl(r)";
    QTest::newRow("a NaN in a block")
        << "blocks.log" << "" << "broken" << "#c8281e" << int(Alarm::Broken) << 2.0 << 0.5 << "";
    QTest::newRow("SU2 history, converging")
        << "su2-transonic-airfoil-history.csv" << "" << "converging" << "#1e823c" << int(Alarm::None) << 325.0 << 0.00301571
        << "CD CL CSF CMx CMy CMz CFx CFy CFz CEff";
    QTest::newRow("SU2 on screen, converging")
        << "su2-flatplate-screen.log" << "" << "converging" << "#1e823c" << int(Alarm::None) << 70.0 << 0.00280472 << "CFz";
}

// Real logs of open-source solvers, followed in pieces: the judge says what
// the plot says of the same log read whole, and its short verdict is the
// first thing said there.
void TestRunJudge::realLogs()
{
    QFETCH(QString, fixture);
    QFETCH(QString, ending);
    QFETCH(QString, word);
    QFETCH(QString, colour);
    QFETCH(int, alarm);
    QFETCH(double, latest);
    QFETCH(double, slowest);
    QFETCH(QString, monitors);
    const QByteArray log = ::fixture(fixture);
    QVERIFY(!log.isEmpty());

    RunJudge judge;
    readInPieces(judge, log, 4096);
    judge.setRunEnding(ending);
    judge.setTarget(1e-5);
    ResidualParser parser;
    parser.feed(log.constData(), log.size());
    ResidualPlot plot;
    PlotReading feed(plot);
    feed.addRead(parser);
    plot.setRunEnding(ending);
    plot.setTarget(1e-5);
    plot.redraw();

    QCOMPARE(judge.verdictText(), plot.verdictText());
    QCOMPARE(judge.estimateText(), plot.estimateText());
    QCOMPARE(judge.quantities(), plot.quantities());
    QCOMPARE(int(judge.alarm().kind), alarm);
    QCOMPARE(int(plot.alarm().kind), alarm);
    QStringList found;
    for (int i = 0; i < judge.quantityCount(); ++i) {
        QCOMPARE(judge.isMonitor(i), plot.isMonitor(i));
        QCOMPARE(judge.isRunQuantity(i), plot.isRunQuantity(i));
        if (judge.isMonitor(i)) {
            found << judge.quantities().at(i);
            QVERIFY(judge.movingMean(i));
            QCOMPARE(judge.movingMean(i)->mean(), plot.movingMean(i)->mean());
            QVERIFY(std::isnan(judge.settledAt(i)) ? std::isnan(plot.settledAt(i)) : judge.settledAt(i) == plot.settledAt(i));
        } else {
            QVERIFY(!judge.movingMean(i));
        }
    }
    QCOMPARE(found.join(QLatin1Char(' ')), monitors);

    QCOMPARE(judge.shortVerdict(), word);
    QCOMPARE(judge.shortVerdictColour().name(), colour);
    QVERIFY2(judge.verdictText().startsWith(QStringLiteral("<span style=\"color:%1\"><b>").arg(colour)), qPrintable(judge.verdictText()));
    QCOMPARE(judge.latestIteration(), latest);
    QVERIFY2(std::abs(judge.slowestResidual() / slowest - 1) < 1e-5, qPrintable(QString::number(judge.slowestResidual(), 'g', 8)));
}

void TestRunJudge::beforeAnyPointAndAfterClear()
{
    RunJudge judge;
    QCOMPARE(judge.shortVerdict(), QString());
    QVERIFY(!judge.shortVerdictColour().isValid());
    QVERIFY(std::isnan(judge.latestIteration()));
    QVERIFY(std::isnan(judge.slowestResidual()));
    QVERIFY(judge.verdictText().startsWith(QLatin1String("No residuals found in this log yet: ")));

    readInPieces(judge, fixture(QStringLiteral("openfoam-simple-stalled.log")), 65536);
    QCOMPARE(judge.shortVerdict(), QStringLiteral("stalled"));
    QVERIFY(judge.isMonitor(6));
    judge.clear();
    QCOMPARE(judge.quantityCount(), 0);
    QCOMPARE(judge.shortVerdict(), QString());
    QVERIFY(std::isnan(judge.latestIteration()));
    QVERIFY(std::isnan(judge.slowestResidual()));
    QVERIFY(!judge.axis().any());
    QCOMPARE(judge.alarm().kind, Alarm::None);

    // Read again from the start after a clear: said as the first time.
    readInPieces(judge, fixture(QStringLiteral("openfoam-simple-stalled.log")), 1000);
    QCOMPARE(judge.shortVerdict(), QStringLiteral("stalled"));
    QVERIFY(judge.isMonitor(6));
}

// A list asks for the verdict at every paint while the log grows: each
// answer is the judge's as it stands then, as a copy of it works it out anew.
void TestRunJudge::askedAfterEachPiece()
{
    const QByteArray log = fixture(QStringLiteral("openfoam-simple-stalled.log"));
    QVERIFY(!log.isEmpty());
    RunJudge judge;
    ResidualParser parser;
    QStringList words;
    for (qsizetype at = 0; at < log.size(); at += 2000) {
        parser.feed(log.constData() + at, std::min<qsizetype>(2000, log.size() - at));
        std::vector<bool> monitors, run;
        for (int i = 0; i < parser.quantities().size(); ++i) {
            monitors.push_back(parser.isMonitor(i));
            run.push_back(parser.isRunQuantity(i));
        }
        judge.addPoints(parser.quantities(), parser.takePoints(), monitors, run);
        const RunJudge fresh(judge);
        QCOMPARE(judge.verdictText(), fresh.verdictText());
        QCOMPARE(judge.shortVerdict(), fresh.shortVerdict());
        if (words.isEmpty() || words.back() != judge.shortVerdict())
            words << judge.shortVerdict();
    }
    QCOMPARE(words.back(), QStringLiteral("stalled"));
    QVERIFY2(words.size() > 1, qPrintable(words.join(QLatin1Char(' '))));
    judge.setRunEnding(QStringLiteral("The solver stopped abnormally."));
    QCOMPARE(judge.shortVerdict(), QStringLiteral("failed"));
    judge.setRunEnding(QString());
    QCOMPARE(judge.shortVerdict(), QStringLiteral("stalled"));
}

void TestRunJudge::monitorsOnly_data()
{
    QTest::addColumn<double>("swing"); // of the last values
    QTest::addColumn<QString>("word");
    QTest::newRow("a flow that levels off") << 0.0 << "settled";
    QTest::newRow("a flow still drifting") << 1.0 << "settling";
}

// A run whose log has only monitors (a flow watched, no residuals): said by
// whether their means settled. The flow is found a monitor by hovering at
// one level, a mean that stands since its first value.
void TestRunJudge::monitorsOnly()
{
    QFETCH(double, swing);
    QFETCH(QString, word);
    std::vector<ResidualPoint> points;
    for (int i = 1; i <= 3000; ++i)
        points.push_back({0, double(i), 2.0 + 0.01 * std::sin(i * 0.7) + swing * i / 3000.0});
    RunJudge judge;
    judge.addPoints({QStringLiteral("massFlow")}, points);
    QVERIFY(judge.isMonitor(0));
    QCOMPARE(judge.shortVerdict(), word);
    QCOMPARE(judge.convergence().alarm().kind, Alarm::None);
    QVERIFY(std::isnan(judge.slowestResidual()));
    if (swing == 0)
        QVERIFY2(judge.settledAt(0) > 500 && judge.settledAt(0) < 1500, qPrintable(QString::number(judge.settledAt(0))));
    else
        QVERIFY(std::isnan(judge.settledAt(0)));
}

QTEST_MAIN(TestRunJudge)
#include "tst_runjudge.moc"
