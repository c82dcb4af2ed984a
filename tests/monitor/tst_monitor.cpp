// The run monitor in the window: the residual plot fed from the live log.
#include "EditorSettings.h"
#include "ManagerSettings.h"
#include "LogTail.h"
#include "LogView.h"
#include "OrvExternalScriptEditor.h"
#include "Run.h"
#include "RunView.h"
#include "RunWatch.h"
#include "PlotReading.h"
#include "ResidualPlot.h"
#include "fixture.h"
#include "windowparts.h"

#include <qcustomplot.h>

#include <cmath>
#include <map>

#include <QAbstractButton>
#include <QDockWidget>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QToolTip>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int Timeout = 20000;

// A plot's lines, one per quantity in order: "name: iteration=value ...".
QString rendered(const ResidualPlot &plot)
{
    QStringList lines;
    for (int i = 0; i < plot.quantities().size(); ++i) {
        QStringList points;
        for (const QPointF &point : plot.series(i))
            points << QString::number(point.x(), 'g', 6) + QLatin1Char('=') + QString::number(point.y(), 'g', 6);
        lines << plot.quantities().at(i) + QLatin1String(": ") + points.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

// What a right-click brought up, and what the file dialog after it proposed.
struct MenuVisit
{
    QStringList entries; // the menu's, none when no menu came
    QString proposed;    // the name in the file dialog, as it opened
};

// Right-clicks at a point of widget as the mouse does, through its window,
// then does what a user would: takes the menu's entry choose (none: closes
// the menu), and in a file dialog that follows types typed (nothing: keeps
// the name proposed) and saves.
MenuVisit rightClick(QWidget *widget, const QPoint &at, const QString &choose = {}, const QString &typed = {})
{
    MenuVisit visit;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                visit.entries << action->text();
                if (action->text() == choose)
                    chosen = action;
            }
            if (chosen) {
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
        } else if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            visit.proposed = name->text();
            if (!typed.isEmpty())
                name->setText(typed);
            QTest::keyClick(name, Qt::Key_Return);
        }
    });
    look.start();
    QTest::mouseClick(widget->window()->windowHandle(), Qt::RightButton, {}, widget->mapTo(widget->window(), at));
    return visit;
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void logShapesArePlottedLive_data();
    void logShapesArePlottedLive();
    void logReadAgainRebuildsThePlot();
    void aLineOfTheFileIsFoundInThePane_data();
    void aLineOfTheFileIsFoundInThePane();
    void badEndComesFirst_data();
    void badEndComesFirst();
    void hidingThePlotIsRemembered();
    void savesPictureAndData();
    void everyPointKeptAsGiven_data();
    void everyPointKeptAsGiven();
    void iterationsThatStartAgainContinueTheAxis_data();
    void iterationsThatStartAgainContinueTheAxis();
    void valueAxisFollowsAnyFiniteValue_data();
    void valueAxisFollowsAnyFiniteValue();
    void legendNamePutsItsLinesAway();
    void legendAndIterationAxis_data();
    void legendAndIterationAxis();
    void axisNumbersStandClear_data();
    void axisNumbersStandClear();
    void divergingRunRaisesTheAlarmWithStop();
    void targetIsKeptPerScript();
    void pointLeadsToItsLogLine_data();
    void pointLeadsToItsLogLine();
    void warningIsMarkedAndLeadsToItsLine();
    void lastRunIsDrawnBehind();
    void comparedRunsAreDrawnTogether_data();
    void comparedRunsAreDrawnTogether();
    void hoverNamesTheComparedRun();
    void zoomedInEveryPointIsDrawn();
    void logHeldInMemoryIsTold();
    void everyPartHasTheMenu_data();
    void everyPartHasTheMenu();
    void notFollowingIsShownAndUndone_data();
    void notFollowingIsShownAndUndone();
    void savedDataIsNamedAfterTheScript_data();
    void savedDataIsNamedAfterTheScript();
    void plotGrowsWithTheWindow_data();
    void plotGrowsWithTheWindow();
    void usersSplitIsKept();

private:
    void runScript(const QByteArray &directives);

    std::unique_ptr<Machine> machine;
    std::unique_ptr<OrvExternalScriptEditor> window;
};

void TestMonitor::init()
{
    machine = std::make_unique<Machine>();
    machine->installStandin();
    QDir().mkpath(settingsDirectory());
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
}

void TestMonitor::cleanup()
{
    window.reset();
    machine.reset();
}

void TestMonitor::runScript(const QByteArray &directives)
{
    const QString script = machine->writeFile(QStringLiteral("case.script"), directives);
    partsOf(window).leFileName->setText(script);
    QTest::mouseClick(partsOf(window).tbRun, Qt::LeftButton);
}

void TestMonitor::logShapesArePlottedLive_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("monitors");
    QTest::addColumn<QString>("kept"); // the run's own quantities: in the data, neither drawn nor judged

    QTest::newRow("table") << "table.log"
                           << "mass: 1=1 2=0.5 3=0.25 4=0.125 5=0.0625 6=0.03125\n"
                              "u-momentum: 1=0.032 2=0.016 4=0.004 5=0.002 6=0.001\n"
                              "energy: 1=0.00041 2=0.000205 3=0.0001025 4=5.125e-05 5=2.5625e-05 6=1.2813e-05"
                           << "" << "";
    QTest::newRow("pairs") << "pairs.log"
                           << "p: 1=0.1 2=0.05 3=0.025 4=0.0125\n"
                              "U: 1=0.04 2=0.02 4=0.005\n"
                              "k: 1=0.002 2=0.001 3=0.0005 4=0.00025"
                           << "" << "";
    QTest::newRow("blocks") << "blocks.log"
                            << "Ux: 1=1 2=0.25\n"
                               "Uy: 1=0.5\n"
                               "p: 1=0.8 2=0.4"
                            << "" << "";
    QTest::newRow("OpenFOAM 13 steady, force coefficients") << "openfoam13-simple.log"
                            << "Ux: 1=1 2=0.216536 3=0.105958\n"
                               "Uy: 1=1 2=0.456787 3=0.296136\n"
                               "Uz: 1=1 2=0.346345 3=0.190598\n"
                               "p: 1=1 2=0.263638 3=0.19884\n"
                               "omega: 1=0.0308186 2=0.0173427 3=0.0119977\n"
                               "k: 1=1 2=0.226201 3=0.108011\n"
                               "Cm: 1=-0.796039 2=-1.00624 3=-0.96874\n"
                               "Cd: 1=10.8457 2=6.78189 3=3.68172\n"
                               "Cl: 1=-2.5863 2=-1.58281 3=-0.777544\n"
                               "Cl(f): 1=-2.08919 2=-1.79765 3=-1.35751\n"
                               "Cl(r): 1=-0.497111 2=0.214831 3=0.579968"
                            << "Cm Cd Cl Cl(f) Cl(r)" << "";
    QTest::newRow("OpenFOAM 12 transient, Courant number and deltaT") << "openfoam12-pimple.log"
                            << "Courant mean: 1.19904e-05=2.4959e-05 2.63651e-05=0.00556202 4.35749e-05=0.00671063\n"
                               "Courant max: 1.19904e-05=0.0558109 2.63651e-05=0.70322 4.35749e-05=0.895178\n"
                               "deltaT: 1.19904e-05=1.19904e-05 2.63651e-05=1.43747e-05 4.35749e-05=1.72098e-05\n"
                               "MeshPhi: 1.19904e-05=1 2.63651e-05=1 4.35749e-05=1\n"
                               "pcorr: 1.19904e-05=1 2.63651e-05=1 4.35749e-05=1\n"
                               "Ux: 1.19904e-05=1 2.63651e-05=0.372356 4.35749e-05=0.108998\n"
                               "Uy: 1.19904e-05=1 2.63651e-05=0.996379 4.35749e-05=0.133916\n"
                               "Uz: 1.19904e-05=1 2.63651e-05=0.372335 4.35749e-05=0.103212\n"
                               "p: 1.19904e-05=1 2.63651e-05=0.0391572 4.35749e-05=0.619126\n"
                               "epsilon: 1.19904e-05=0.000496973 2.63651e-05=0.000600663 4.35749e-05=0.00238044\n"
                               "k: 1.19904e-05=1 2.63651e-05=0.0188074 4.35749e-05=0.00714682"
                            << "" << "Courant mean, Courant max, deltaT";
}

// The solver writes the fixture a few bytes at a time, so polls cut its
// lines, names and numbers at arbitrary places.
void TestMonitor::logShapesArePlottedLive()
{
    QFETCH(QString, fixture);
    QFETCH(QString, expected);
    QFETCH(QString, monitors);
    QFETCH(QString, kept);

    QVERIFY(partsOf(window).plotDock->isHidden());
    runScript("replay 23 40 " + QFile::encodeName(QStringLiteral(FIXTURES_DIR "/") + fixture) + "\nwrite end\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().endsWith(QLatin1String("end\n")), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(rendered(*partsOf(window).residualPlot), expected, Timeout);
    QVERIFY(partsOf(window).plotDock->isVisible());
    const ResidualPlot &plot = *partsOf(window).residualPlot;
    QStringList monitorsFound, keptFound;
    for (int i = 0; i < plot.quantities().size(); ++i) {
        if (plot.isMonitor(i))
            monitorsFound << plot.quantities().at(i);
        if (plot.isRunQuantity(i))
            keptFound << plot.quantities().at(i);
    }
    QCOMPARE(monitorsFound.join(QLatin1Char(' ')), monitors);
    QCOMPARE(keptFound.join(QLatin1String(", ")), kept);
    // Neither a line nor a name in the legend, nor a verdict or a mean under the plot.
    auto *custom = partsOf(window).residualPlot->findChild<QCustomPlot *>();
    for (int i = 0; i < custom->graphCount(); ++i) {
        if (keptFound.contains(custom->graph(i)->name())) {
            QVERIFY(!custom->graph(i)->visible());
            QVERIFY(!custom->legend->hasItemWithPlottable(custom->graph(i)));
        }
    }
    for (const QString &name : keptFound)
        QVERIFY2(!plot.verdictText().contains(name), qPrintable(plot.verdictText()));

    // A new run starts a new plot; one that brings nothing to draw says so
    // where the verdicts go, and what it looks for.
    runScript("write no residuals here\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).residualPlot->isEmpty(), Timeout);
    auto *verdicts = partsOf(window).residualPlot->findChild<QLabel *>(QStringLiteral("convergenceVerdicts"));
    QVERIFY(partsOf(window).plotDock->isVisible());
    QVERIFY(verdicts->isVisible());
    QVERIFY2(verdicts->text().startsWith(QLatin1String("No residuals found in this log yet: ")), qPrintable(verdicts->text()));
}

void TestMonitor::badEndComesFirst_data()
{
    QTest::addColumn<QByteArray>("ending"); // the script's last directives
    QTest::addColumn<QString>("said");      // how the verdicts start; empty for a clean end
    QTest::addColumn<QString>("rose");      // a quantity named as rising before the end

    QTest::newRow("a crash, omega up before it") << QByteArray("crash\n") << "The solver stopped abnormally. Crashed: " << "omega up";
    QTest::newRow("a fatal error, exit code 1") << QByteArray("write --> FATAL ERROR\nexit 1\n") << "Done. Exit code 1." << "omega up";
    QTest::newRow("a clean end") << QByteArray("exit 0\n") << "" << "";
}

// A run that ended badly says so first under the plot, with the quantities
// that rose before the end; no verdict of health stands before it.
void TestMonitor::badEndComesFirst()
{
    QFETCH(QByteArray, ending);
    QFETCH(QString, said);
    QFETCH(QString, rose);

    QByteArray table = "  iter   p   omega\n";
    for (int i = 1; i <= 120; ++i) // falling, then omega climbs over the last ten
        table += QByteArray::number(i) + "  " + QByteArray::number(std::pow(10.0, -i / 40.0), 'e', 4) + "  "
                 + QByteArray::number(std::pow(10.0, -i / 50.0 + (i > 110 ? (i - 110) * 0.15 : 0)), 'e', 4) + '\n';
    machine->writeFile(QStringLiteral("table.txt"), table);
    runScript("replay 100000 0 table.txt\n" + ending);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).residualPlot->series(0).size(), 120, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbStop->isHidden(), Timeout);
    const QString verdicts = partsOf(window).residualPlot->verdictText();
    if (said.isEmpty()) {
        QVERIFY2(verdicts.contains(QLatin1String("converging")) && !verdicts.contains(QLatin1String("up ")), qPrintable(verdicts));
        return;
    }
    QTRY_VERIFY2(partsOf(window).residualPlot->verdictText().contains(said), qPrintable(partsOf(window).residualPlot->verdictText()));
    QVERIFY2(partsOf(window).residualPlot->verdictText().indexOf(said) < partsOf(window).residualPlot->verdictText().indexOf(QLatin1String("</b>")),
             qPrintable(partsOf(window).residualPlot->verdictText())); // first
    QVERIFY2(partsOf(window).residualPlot->verdictText().contains(rose), qPrintable(partsOf(window).residualPlot->verdictText()));
    QVERIFY(!partsOf(window).residualPlot->verdictText().contains(QLatin1String("p up")));

    // A new run starts over: no end to tell.
    runScript("iterations 30 1\n");
    QTRY_VERIFY_WITH_TIMEOUT(!partsOf(window).residualPlot->verdictText().contains(said), Timeout);
}

// A log cut short or replaced is read again from its start, and so is the plot.
void TestMonitor::logReadAgainRebuildsThePlot()
{
    ResidualPlot plot;
    RunReader reader;
    const QString log = machine->writeFile(QStringLiteral("case.log"), "iter a b\n1 0.5 0.25\n2 0.4 0.2\n");
    RunWatch reading(log, reader);
    connect(&reading, &RunWatch::restarted, &plot, &ResidualPlot::clear);
    connect(&reading, &RunWatch::placed, &plot, [&](const Placed &placed) { plot.addPlaced(placed, reading.judge()); });
    reading.setPlotted(true);
    QTRY_COMPARE(rendered(plot), QStringLiteral("a: 1=0.5 2=0.4\nb: 1=0.25 2=0.2"));

    machine->writeFile(QStringLiteral("case.log"), "Iter 7 c = 0.1000\n");
    reading.poll();
    QTRY_COMPARE(rendered(plot), QStringLiteral("c: 7=0.1"));
    QTRY_VERIFY(reading.isCaughtUp());

    // Cut again while the longer text before it may still be being read: none of it counts.
    machine->writeFile(QStringLiteral("case.log"), "iter a b\n1 0.5 0.25\n2 0.4 0.2\n3 0.3 0.1\n");
    reading.poll();
    machine->writeFile(QStringLiteral("case.log"), "Iter 8 d = 0.2\n");
    reading.poll();
    QTRY_VERIFY(reading.isCaughtUp());
    QCOMPARE(rendered(plot), QStringLiteral("d: 8=0.2"));
}

// The plot knows where a point's line is in the log file; the pane finds
// that line however it shows the log (each poll a paragraph, CR LF as one break).
void TestMonitor::aLineOfTheFileIsFoundInThePane_data()
{
    QTest::addColumn<bool>("asInFile");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("as in the file") << true << QByteArray("\n");
    QTest::newRow("as in the file, CR LF") << true << QByteArray("\r\n");
    QTest::newRow("a paragraph per poll") << false << QByteArray("\n");
    QTest::newRow("a paragraph per poll, CR LF") << false << QByteArray("\r\n");
}

void TestMonitor::aLineOfTheFileIsFoundInThePane()
{
    QFETCH(bool, asInFile);
    QFETCH(QByteArray, lineEnd);
    LogView view;
    LogTail tail(&view);
    tail.setContinuous(asInFile);
    QByteArray text = "iter p" + lineEnd + "1 0.5" + lineEnd + "2 0.4";
    const QString log = machine->writeFile(QStringLiteral("case.log"), text);
    tail.restart(log);
    tail.poll();
    QTRY_VERIFY(!tail.isBusy());
    QFile more(log);
    QVERIFY(more.open(QIODevice::Append));
    const QByteArray added = lineEnd + "3 0.3" + lineEnd + "4 0.2" + lineEnd;
    more.write(added);
    more.close();
    text += added;
    tail.poll();
    QTRY_VERIFY(!tail.isBusy());
    view.selectLineAt(tail.positionOf(text.indexOf("4 0.2")));
    QCOMPARE(view.selectedText(), QStringLiteral("4 0.2"));
    view.selectLineAt(tail.positionOf(text.indexOf("1 0.5")));
    QCOMPARE(view.selectedText(), QStringLiteral("1 0.5"));
}

void TestMonitor::hidingThePlotIsRemembered()
{
    runScript("write Iter 1 p = 0.5\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).plotDock->isVisible(), Timeout);
    QVERIFY(partsOf(window).tbPlot->isChecked());
    partsOf(window).tbPlot->click();
    QVERIFY(partsOf(window).plotDock->isHidden());

    // The next start keeps it hidden, whatever the log holds.
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    QVERIFY(!partsOf(window).tbPlot->isChecked());
    runScript("write Iter 1 p = 0.5\nwrite end\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().endsWith(QLatin1String("end\n")), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!partsOf(window).residualPlot->isEmpty(), Timeout);
    QVERIFY(partsOf(window).plotDock->isHidden());
    partsOf(window).tbPlot->click();
    QVERIFY(partsOf(window).plotDock->isVisible());

    // The choice has a file of its own; the editor's keeps its form.
    QFile editorSettings(settingsFilePath());
    QVERIFY(editorSettings.open(QIODevice::ReadOnly));
    QVERIFY(!editorSettings.readAll().contains("plot"));
}

void TestMonitor::savesPictureAndData()
{
    ResidualPlot plot;
    PlotReading feed(plot);
    plot.resize(400, 300);
    feed.addPoints({QStringLiteral("p"), QStringLiteral("k, \"turbulence\"")},
                   {{0, 1, 0.5}, {1, 1, 0.25}, {0, 2, 0.125}, {1, 3, 0.0625}, {0, 3, 0.0}});
    QCOMPARE(plot.toCsv(), QByteArray("Iteration,p,\"k, \"\"turbulence\"\"\"\r\n"
                                      "1,0.5,0.25\r\n"
                                      "2,0.125,\r\n"
                                      "3,,0.0625\r\n"));
    const QString picture = machine->path(QStringLiteral("plot.png"));
    const QString data = machine->path(QStringLiteral("plot.csv"));
    QVERIFY(plot.savePicture(picture));
    QCOMPARE(QImage(picture).size(), QSize(400, 300));
    QVERIFY(plot.saveData(data));
    QFile saved(data);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), plot.toCsv());
    // A folder that does not exist: an error, not a half-written file.
    QVERIFY(!plot.saveData(machine->path(QStringLiteral("missing/plot.csv"))));

    // Values at the ends of what a double holds still draw, and the value
    // axis goes on following them.
    feed.addPoints({QStringLiteral("p"), QStringLiteral("k")}, {{0, 4, 4.9e-324}, {1, 4, 1.7e308}});
    plot.redraw();
    QVERIFY(plot.savePicture(picture));
    QCOMPARE(plot.series(0).size(), 3);
    QVERIFY(plot.valueAxisRange().second >= 1e249);
}

// The plot holds a line's iterations in less than a double each where they
// keep to a step: each comes back as it was given, however they go.
void TestMonitor::everyPointKeptAsGiven_data()
{
    QTest::addColumn<QVector<double>>("iterations");
    QVector<double> whole, timeSteps, irregular, noStepTwice, changingSteps, afterAGap;
    double time = 0;
    for (int i = 0; i < 3000; ++i) {
        whole << i + 1;
        time += 0.005;
        timeSteps << time;
        irregular << (i + 1) * 0.37 + (i % 7) * 0.01;
        noStepTwice << std::sqrt(double(i + 1)) * 10;
        changingSteps << (i < 1000 ? i : i < 2000 ? 1000 + (i - 1000) * 2.5 : 3500 + (i - 2000) * 0.1);
        afterAGap << (i < 1500 ? i + 1 : i + 100000);
    }
    QTest::newRow("whole iterations") << whole;
    QTest::newRow("a time summed in steps of 0.005") << timeSteps;
    QTest::newRow("irregular") << irregular;
    QTest::newRow("no step twice") << noStepTwice;
    QTest::newRow("steps that change") << changingSteps;
    QTest::newRow("after a gap") << afterAGap;
}

void TestMonitor::everyPointKeptAsGiven()
{
    QFETCH(QVector<double>, iterations);
    ResidualPlot plot;
    PlotReading feed(plot);
    std::vector<ResidualPoint> points;
    for (qsizetype i = 0; i < iterations.size(); ++i)
        points.push_back({0, iterations[i], 1.0 / double(i + 2)});
    feed.addPoints({QStringLiteral("p")}, points);
    const QVector<QPointF> series = plot.series(0);
    QCOMPARE(series.size(), iterations.size());
    for (qsizetype i = 0; i < iterations.size(); ++i) {
        QCOMPARE(series[i].x(), iterations[i]);
        QCOMPARE(series[i].y(), 1.0 / double(i + 2));
    }
}

// One value far above the rest does not freeze the value axis: it takes the
// value in, and follows what comes after.
void TestMonitor::valueAxisFollowsAnyFiniteValue_data()
{
    QTest::addColumn<double>("huge");
    QTest::newRow("1e249") << 1e249;
    QTest::newRow("1e250") << 1e250;
    QTest::newRow("1e300") << 1e300;
    QTest::newRow("largest double") << 1.7976931348623157e308;
}

void TestMonitor::valueAxisFollowsAnyFiniteValue()
{
    QFETCH(double, huge);
    ResidualPlot plot;
    PlotReading feed(plot);
    plot.resize(400, 300);
    plot.show();
    feed.addPoints({QStringLiteral("p")}, {{0, 1, 1e-3}, {0, 2, 1e-4}});
    plot.redraw();
    QCOMPARE(plot.valueAxisRange(), std::make_pair(1e-4, 1e-2));
    feed.addPoints({QStringLiteral("p")}, {{0, 3, huge}});
    plot.redraw();
    QVERIFY2(plot.valueAxisRange().second >= std::min(huge, 1e249), qPrintable(QString::number(plot.valueAxisRange().second)));
    feed.addPoints({QStringLiteral("p")}, {{0, 4, 1e-60}});
    plot.redraw();
    QVERIFY2(plot.valueAxisRange().first <= 1e-51, qPrintable(QString::number(plot.valueAxisRange().first)));
}

// A counter that starts again each time step continues the axis: 1 2 3, 1 2 3
// is drawn as 1 to 6, and a counter that starts at 0 the same way. The values
// of one log line stay at one iteration, a quantity first seen after the
// counter started again included, in the plot and in the saved data.
void TestMonitor::iterationsThatStartAgainContinueTheAxis_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("series");
    QTest::addColumn<QByteArray>("csv");

    QTest::newRow("pairs, a quantity that comes later")
        << QByteArray("Iter 1 p = 0.1 k = 0.5\nIter 2 p = 0.1 k = 0.5\nIter 3 p = 0.1 k = 0.5\n"
                      "Iter 1 p = 0.2 k = 0.4 e = 0.9\nIter 2 p = 0.2 k = 0.4 e = 0.9\n")
        << "p: 1=0.1 2=0.1 3=0.1 4=0.2 5=0.2\nk: 1=0.5 2=0.5 3=0.5 4=0.4 5=0.4\ne: 4=0.9 5=0.9"
        << QByteArray("4,0.2,0.4,0.9\r\n");
    QTest::newRow("a table counting from 0")
        << QByteArray("iter p k\n0 0.1 0.5\n1 0.1 0.5\niter p k\n0 0.2 0.4\n1 0.2 0.4\n")
        << "p: 0=0.1 1=0.1 2=0.2 3=0.2\nk: 0=0.5 1=0.5 2=0.4 3=0.4" << QByteArray("2,0.2,0.4\r\n");
    QTest::newRow("three time steps")
        << QByteArray("Iter 1 p = 0.1\nIter 2 p = 0.1\nIter 1 p = 0.2\nIter 2 p = 0.2\nIter 1 p = 0.3\n")
        << "p: 1=0.1 2=0.1 3=0.2 4=0.2 5=0.3" << QByteArray("5,0.3\r\n");
}

void TestMonitor::iterationsThatStartAgainContinueTheAxis()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, series);
    QFETCH(QByteArray, csv);

    ResidualParser parser;
    parser.feed(log.constData(), log.size());
    ResidualPlot plot;
    PlotReading feed(plot);
    plot.resize(400, 300);
    plot.show();
    feed.addPoints(parser.quantities(), parser.takePoints());
    plot.redraw();
    QCOMPARE(rendered(plot), series);
    QVERIFY2(plot.toCsv().contains("\r\n" + csv), plot.toCsv().constData());
}


// A lift coefficient beside an efficiency of 80 is a flat line until the
// efficiency is put away: a click on its name in the legend hides its lines,
// and the monitors' axis spans those still shown; another click brings them back.
void TestMonitor::legendNamePutsItsLinesAway()
{
    ResidualPlot plot;
    PlotReading feed(plot);
    plot.resize(520, 420);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    std::vector<ResidualPoint> points;
    for (int i = 1; i <= 600; ++i) {
        points.push_back({0, double(i), std::pow(10.0, -i / 100.0)});
        points.push_back({1, double(i), 0.3 + 0.01 * std::sin(i / 5.0)});
        points.push_back({2, double(i), 80 + std::sin(i / 7.0)});
    }
    feed.addPoints({QStringLiteral("rms[Rho]"), QStringLiteral("CL"), QStringLiteral("CEff")}, points, {}, {false, true, true});
    plot.redraw();
    QVERIFY(plot.monitorAxisRange().second > 80);

    auto *custom = plot.findChild<QCustomPlot *>();
    QVERIFY(custom);
    QCPGraph *efficiency = nullptr;
    for (int i = 0; i < custom->graphCount(); ++i)
        if (custom->graph(i)->name() == QLatin1String("CEff") && custom->legend->hasItemWithPlottable(custom->graph(i)))
            efficiency = custom->graph(i);
    QVERIFY(efficiency);
    QCPAbstractLegendItem *name = custom->legend->itemWithPlottable(efficiency);
    QTest::mouseClick(custom, Qt::LeftButton, {}, name->outerRect().center());
    QTRY_VERIFY(plot.monitorAxisRange().second < 1);
    QVERIFY(plot.monitorAxisRange().first > 0.2);
    QVERIFY(!efficiency->visible());
    QVERIFY(plot.verdictText().contains(QLatin1String("CEff"))); // still judged and listed
    QTest::mouseClick(custom, Qt::LeftButton, {}, name->outerRect().center());
    QTRY_VERIFY(plot.monitorAxisRange().second > 80);
    QVERIFY(efficiency->visible());
}

void TestMonitor::legendAndIterationAxis_data()
{
    QTest::addColumn<int>("quantities");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("longNamesLater"); // the last half come later, with longer names

    QTest::newRow("one, three iterations") << 1 << 3 << 440 << false;
    QTest::newRow("six, a dozen iterations") << 6 << 12 << 440 << false;
    QTest::newRow("twelve in a narrow dock") << 12 << 40 << 240 << false;
    QTest::newRow("a million iterations") << 4 << 1000000 << 440 << false;
    QTest::newRow("short names, then long ones") << 8 << 20 << 440 << true;
}

// The legend sits outside the axes, whole, so no curve is ever under it; the
// iteration axis ticks whole numbers, written out.
void TestMonitor::legendAndIterationAxis()
{
    QFETCH(int, quantities);
    QFETCH(int, iterations);
    QFETCH(int, width);
    QFETCH(bool, longNamesLater);

    ResidualPlot plot;
    PlotReading feed(plot);
    plot.resize(width, 320);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QStringList names;
    std::vector<ResidualPoint> points;
    for (int q = 0; q < quantities; ++q) {
        const bool later = longNamesLater && q >= quantities / 2;
        names << (later ? QStringLiteral("turbulent-dissipation-%1").arg(q) : QStringLiteral("q-%1").arg(q));
        if (later && q == quantities / 2) {
            feed.addPoints(names.mid(0, q), points);
            points.clear();
        }
        for (int i : {1, iterations / 2, iterations})
            points.push_back({q, double(i), std::pow(10.0, -q) / i});
    }
    feed.addPoints(names, points);
    plot.redraw();

    auto *custom = plot.findChild<QCustomPlot *>();
    QVERIFY(custom);
    const QRect axes = custom->axisRect()->rect();
    const QRect legend = custom->legend->outerRect();
    QVERIFY2(!legend.intersects(axes), qPrintable(QStringLiteral("legend %1,%2 %3x%4 over the axes")
                                                      .arg(legend.x()).arg(legend.y()).arg(legend.width()).arg(legend.height())));
    QCOMPARE(custom->graphCount(), quantities);
    for (int q = 0; q < quantities; ++q) {
        const QCPAbstractLegendItem *item = custom->legend->itemWithPlottable(custom->graph(q));
        // every name shown whole
        QVERIFY(item && custom->rect().contains(item->outerRect()));
        QVERIFY(item->outerRect().width() >= item->minimumOuterSizeHint().width());
    }

    const QVector<double> ticks = custom->xAxis->tickVector();
    QVERIFY(ticks.size() >= 2);
    for (int i = 0; i < ticks.size(); ++i) {
        QCOMPARE(ticks[i], std::round(ticks[i]));
        const QString label = custom->xAxis->tickVectorLabels().at(i);
        QVERIFY2(label == QString::number(qint64(ticks[i])), qPrintable(label));
    }

    // Emptied for the next run, the axes keep the plot's width (an empty
    // legend once held them to its own), and the names come back below.
    plot.clear();
    plot.redraw();
    QVERIFY(custom->axisRect()->rect().width() > width / 2);
    feed.addPoints(names, points);
    plot.redraw();
    QVERIFY(custom->axisRect()->rect().width() > width / 2);
    QVERIFY(!custom->legend->outerRect().intersects(custom->axisRect()->rect()));
    QVERIFY(custom->legend->outerRect().height() > 0);
}

namespace {
// A table that falls for 300 iterations, then climbs two decades per hundred.
QByteArray divergingTable(int iterations)
{
    QByteArray log("  iter  p  U\n");
    for (int i = 1; i <= iterations; ++i) {
        const double p = i < 300 ? std::pow(10.0, -2.0 * i / 1000) : std::pow(10.0, -0.6 + 20.0 * (i - 300) / 1000);
        log += QByteArray::number(i) + "  " + QByteArray::number(p, 'e', 4) + "  "
               + QByteArray::number(std::pow(10.0, -1 - 1.0 * i / 1000), 'e', 4) + "\n";
    }
    return log;
}
} // namespace

// While the run goes, a climbing residual brings up the bar above the pane;
// its Stop ends the run, and the bar stays to say why, without Stop.
void TestMonitor::axisNumbersStandClear_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("the dock at the window's first size") << QSize(440, 360);
    QTest::newRow("squeezed") << QSize(300, 220);
    QTest::newRow("maximised") << QSize(800, 1000);
}

// The numbers up each axis (residuals' decades, monitors' values) never run
// into one another, however tall the plot is: a line of text apart at least,
// and two of them at least where three lines fit.
void TestMonitor::axisNumbersStandClear()
{
    QFETCH(QSize, size);

    ResidualPlot plot;
    PlotReading feed(plot);
    plot.resize(size);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    std::vector<ResidualPoint> points;
    for (int i = 1; i <= 200; ++i) {
        points.push_back({0, double(i), std::pow(10.0, -12.0 * i / 200)}); // twelve decades
        points.push_back({1, double(i), 0.55 - 0.1 * i / 200});
    }
    feed.addPoints({QStringLiteral("continuity"), QStringLiteral("Cl")}, points, {}, {false, true});
    auto *custom = plot.findChild<QCustomPlot *>();
    QVERIFY(custom);
    QCOMPARE(custom->axisRects().size(), 2);
    for (QCPAxisRect *rect : custom->axisRects()) {
        QCPAxis *axis = rect->axis(QCPAxis::atLeft);
        const int line = QFontMetrics(axis->tickLabelFont()).height();
        // Laid out and drawn again until it settles (the numbers follow the height).
        QTRY_VERIFY2([&] {
            plot.redraw();
            const QVector<double> ticks = axis->tickVector();
            for (int i = 1; i < ticks.size(); ++i)
                if (std::abs(axis->coordToPixel(ticks[i]) - axis->coordToPixel(ticks[i - 1])) < line)
                    return false;
            return ticks.size() >= (rect->height() >= 3 * line ? 2 : 1);
        }(), qPrintable(QStringLiteral("%1: %2 numbers over %3 pixels")
                            .arg(axis->label()).arg(axis->tickVector().size()).arg(rect->height())));
    }
}

void TestMonitor::divergingRunRaisesTheAlarmWithStop()
{
    const QString table = machine->writeFile(QStringLiteral("diverging.log"), divergingTable(420));
    QVERIFY(partsOf(window).alarmBar->isHidden());
    runScript("replay 4000 50 " + QFile::encodeName(table) + "\nhang\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).alarmBar->isVisible(), Timeout);
    QVERIFY2(partsOf(window).lblAlarm->text().startsWith(QLatin1String("p: diverging")), qPrintable(partsOf(window).lblAlarm->text()));
    QVERIFY(partsOf(window).pbAlarmStop->isVisible());
    QVERIFY(partsOf(window).alarmBar->geometry().bottom() < partsOf(window).tbFeedback->geometry().top()); // above the pane
    QTest::mouseClick(partsOf(window).pbAlarmStop, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Stopped."), Timeout);
    QVERIFY(partsOf(window).alarmBar->isVisible());
    QVERIFY(!partsOf(window).pbAlarmStop->isVisible());

    // A new run that converges takes it away.
    runScript("iterations 30 5\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).alarmBar->isHidden(), Timeout);
}

// The target set under the plot belongs to the script: drawn, estimated, and
// there again for the script's next run, in another window too.
void TestMonitor::targetIsKeptPerScript()
{
    runScript("iterations 60 2\nwrite end\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).residualPlot->series(0).size(), 60, Timeout); // read beside the pane
    auto *field = partsOf(window).residualPlot->findChild<QLineEdit *>(QStringLiteral("targetResidual"));
    QVERIFY(field);
    field->setText(QStringLiteral("1e-5"));
    emit field->editingFinished();
    QCOMPARE(partsOf(window).residualPlot->target(), 1e-5);
    QVERIFY(!partsOf(window).residualPlot->estimateText().isEmpty());
    auto *estimate = partsOf(window).residualPlot->findChild<QLabel *>(QStringLiteral("convergenceEstimate"));
    QCOMPARE(estimate->text(), partsOf(window).residualPlot->estimateText());

    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    QCOMPARE(partsOf(window).residualPlot->target(), 0.0);
    runScript("write again\n");
    QCOMPARE(partsOf(window).residualPlot->target(), 1e-5);
    QCOMPARE(partsOf(window).residualPlot->findChild<QLineEdit *>(QStringLiteral("targetResidual"))->text(), QStringLiteral("1e-05"));

    // Another script has none.
    const QString other = machine->writeFile(QStringLiteral("other.script"), "write x\n");
    partsOf(window).leFileName->setText(other);
    QTest::mouseClick(partsOf(window).tbRun, Qt::LeftButton);
    QCOMPARE(partsOf(window).residualPlot->target(), 0.0);
}

void TestMonitor::pointLeadsToItsLogLine_data()
{
    QTest::addColumn<bool>("asInFile");
    QTest::newRow("a paragraph per poll") << false;
    QTest::newRow("as in the file") << true;
}

// Hovering over iteration 17 shows its values; a click selects its line in the
// pane and brings it into view, however the polls cut the log.
void TestMonitor::pointLeadsToItsLogLine()
{
    QFETCH(bool, asInFile);
    partsOf(window).actLogAsInFile->setChecked(asInFile);
    runScript("iterations 60 20\nwrite end\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().endsWith(QLatin1String("end\n")), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).plotDock->isVisible(), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).residualPlot->series(0).size(), 60, Timeout);
    partsOf(window).residualPlot->redraw();
    auto *custom = partsOf(window).residualPlot->findChild<QCustomPlot *>();
    const QPoint at(int(custom->xAxis->coordToPixel(17)), custom->axisRect()->center().y());

    QTest::mouseMove(custom, QPoint(1, 1)); // from elsewhere: the cursor may already be at the point
    QTest::mouseMove(custom, at);
    QTRY_VERIFY(QToolTip::text().startsWith(QLatin1String("Iteration 17\nmass: ")));
    partsOf(window).tbFeedback->verticalScrollBar()->setValue(partsOf(window).tbFeedback->verticalScrollBar()->maximum());
    QTest::mouseClick(custom, Qt::LeftButton, {}, at);
    QVERIFY2(partsOf(window).tbFeedback->selectedText().startsWith(QLatin1String("    17   ")),
             qPrintable(partsOf(window).tbFeedback->selectedText()));
    QVERIFY(partsOf(window).tbFeedback->visibleText().contains(partsOf(window).tbFeedback->selectedText()));
}

// A warning in the log is marked at the iteration it came after; a click on
// the mark selects the warning's line.
void TestMonitor::warningIsMarkedAndLeadsToItsLine()
{
    runScript("write Iter 1 p = 0.5\nwrite Iter 2 p = 0.25\nwrite Warning: bounding k, min: -1e-8\n"
              "write Iter 3 p = 0.125\nwrite Iter 4 p = 0.0625\nwrite end\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().endsWith(QLatin1String("end\n")), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).plotDock->isVisible(), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).residualPlot->marks().size(), std::size_t(1), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).residualPlot->series(0).size(), 4, Timeout);
    QCOMPARE(partsOf(window).residualPlot->marks().front().iteration, 2.0);
    partsOf(window).residualPlot->redraw();
    auto *custom = partsOf(window).residualPlot->findChild<QCustomPlot *>();
    const QPoint at(int(custom->xAxis->coordToPixel(2)) + 1, custom->axisRect()->center().y());
    QTest::mouseClick(custom, Qt::LeftButton, {}, at);
    QCOMPARE(partsOf(window).tbFeedback->selectedText(), QStringLiteral("Warning: bounding k, min: -1e-8"));
}

// The script's last run, faded behind the new one, in this window and the next;
// another script's run has none.
void TestMonitor::lastRunIsDrawnBehind()
{
    runScript("iterations 30 2\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).residualPlot->series(5).size(), 30, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    QCOMPARE(partsOf(window).residualPlot->previousLineCount(), 0);
    const QByteArray first = partsOf(window).residualPlot->outline();
    QVERIFY(first.count('\n') > 6 * 20);

    runScript("iterations 10 2\n");
    QCOMPARE(partsOf(window).residualPlot->previousLineCount(), 6);
    auto *custom = partsOf(window).residualPlot->findChild<QCustomPlot *>();
    for (int i = 0; i < custom->graphCount(); ++i) {
        if (custom->graph(i)->name().endsWith(QLatin1String("(last run)")))
            QVERIFY(!custom->legend->hasItemWithPlottable(custom->graph(i)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).residualPlot->series(5).size(), 10, Timeout);
    QCOMPARE(partsOf(window).residualPlot->previousLineCount(), 6); // still there with the new run's lines

    // The next window draws the run just ended, from what this one kept.
    const QByteArray second = partsOf(window).residualPlot->outline();
    const QString script = partsOf(window).leFileName->text();
    window = std::make_unique<OrvExternalScriptEditor>();
    QCOMPARE(lastRunOutline(script), second);
    window->show();
    runScript("write again\n");
    QCOMPARE(partsOf(window).residualPlot->previousLineCount(), 6);

    const QString other = machine->writeFile(QStringLiteral("other.script"), "write x\n");
    partsOf(window).leFileName->setText(other);
    QTest::mouseClick(partsOf(window).tbRun, Qt::LeftButton);
    QCOMPARE(partsOf(window).residualPlot->previousLineCount(), 0);
}

// Zoomed in (the wheel stops following), each line is drawn from every point
// around the view, wherever the view goes, and new points there join it.
void TestMonitor::zoomedInEveryPointIsDrawn()
{
    ResidualPlot plot;
    PlotReading feed(plot);
    plot.resize(440, 320);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    std::vector<ResidualPoint> points;
    for (int i = 1; i <= 300000; ++i)
        points.push_back({0, double(i), 1.0 / i});
    feed.addPoints({QStringLiteral("p")}, points);
    plot.redraw();
    auto *custom = plot.findChild<QCustomPlot *>();
    QVERIFY(custom->graph(0)->data()->size() < 5000); // following: the overview

    const QPointF middle = custom->axisRect()->center();
    QWheelEvent wheel(middle, custom->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(custom, &wheel);
    const auto drawn = [&] {
        std::vector<double> keys;
        for (auto it = custom->graph(0)->data()->constBegin(); it != custom->graph(0)->data()->constEnd(); ++it)
            keys.push_back(it->key);
        return keys;
    };
    for (const auto &[from, to] : {std::pair{150000.0, 150040.0}, std::pair{20.5, 30.5}, std::pair{299990.0, 300010.0}}) {
        custom->xAxis->setRange(from, to);
        plot.redraw();
        const std::vector<double> keys = drawn();
        // every iteration in view, one after the other, and beyond each end
        const auto first = std::lower_bound(keys.begin(), keys.end(), from);
        QVERIFY(first != keys.begin() && first != keys.end());
        for (auto it = first; it != keys.end() && *it <= std::min(to, 300000.0); ++it)
            QCOMPARE(*it, *first + double(it - first));
        QVERIFY(keys.back() >= std::min(to, 300000.0));
    }
    feed.addPoints({QStringLiteral("p")}, {{0, 300001, 1e-6}, {0, 300002, 1e-6}});
    plot.redraw();
    QCOMPARE(drawn().back(), 300002.0);
}

// No cache folder for the pane's spool: what the pane cannot read back from
// the log as it is (a progress line overwritten after a lone CR) is held in
// memory, all of it shown, and the detail beside the run says so.
void TestMonitor::logHeldInMemoryIsTold()
{
    QTemporaryDir home;
    QFile blocker(home.filePath(QStringLiteral("cache")));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder would be
    qputenv("XDG_CACHE_HOME", blocker.fileName().toLocal8Bit());
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    runScript("put 10%\\r20%\\n\nburst 6000000\nwrite end\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().endsWith(QLatin1String("end\n")), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).lblDetail->text().contains(QLatin1String("held in memory")), Timeout);
    QVERIFY(partsOf(window).tbFeedback->text().size() >= 6000000 + 4); // every byte
    qunsetenv("XDG_CACHE_HOME");
}

void TestMonitor::everyPartHasTheMenu_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("the axes") << "axes";
    QTest::newRow("the legend") << "legend";
    QTest::newRow("the verdicts") << "verdicts";
}

// The plot's menu wherever the plot is right-clicked.
void TestMonitor::everyPartHasTheMenu()
{
    QFETCH(QString, part);
    ResidualPlot plot;
    PlotReading feed(plot);
    plot.resize(440, 320);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    std::vector<ResidualPoint> points;
    for (int i = 1; i <= 40; ++i)
        points.insert(points.end(), {{0, double(i), 1.0 / i}, {1, double(i), 0.1 / i}});
    feed.addPoints({QStringLiteral("p"), QStringLiteral("k")}, points);
    plot.redraw();
    auto *custom = plot.findChild<QCustomPlot *>();
    auto *verdicts = plot.findChild<QLabel *>(QStringLiteral("convergenceVerdicts"));
    QTRY_VERIFY(verdicts->isVisible());
    const std::map<QString, std::pair<QWidget *, QPoint>> places = {
        {QStringLiteral("axes"), {custom, custom->axisRect()->rect().center()}},
        {QStringLiteral("legend"), {custom, custom->legend->item(1)->outerRect().center()}},
        {QStringLiteral("verdicts"), {verdicts, verdicts->rect().center()}},
    };
    const auto &[widget, at] = places.at(part);
    const QStringList entries = rightClick(widget, at).entries;
    QVERIFY2(entries.contains(QStringLiteral("Save Picture...")) && entries.contains(QStringLiteral("Save Data...")),
             qPrintable(entries.join(QLatin1String(" / "))));
}

void TestMonitor::notFollowingIsShownAndUndone_data()
{
    QTest::addColumn<QString>("leave"); // how the user stops it following
    QTest::addColumn<QString>("back");  // and how they make it follow again
    QTest::newRow("wheel, then the note's button") << "wheel" << "button";
    QTest::newRow("drag, then the menu") << "drag" << "menu";
    QTest::newRow("wheel, then a double-click") << "wheel" << "double-click";
}

// Zoomed or dragged, the plot says it no longer follows the run, and is made
// to follow it again from the note, the menu or a double-click. A click alone
// (to find a log line) leaves it following.
void TestMonitor::notFollowingIsShownAndUndone()
{
    QFETCH(QString, leave);
    QFETCH(QString, back);
    ResidualPlot plot;
    PlotReading feed(plot);
    plot.resize(440, 320);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const auto addUpTo = [&plot, &feed](int last) {
        std::vector<ResidualPoint> points;
        for (int i = int(plot.series(0).size()) + 1; i <= last; ++i)
            points.push_back({0, double(i), 1.0 / i});
        feed.addPoints({QStringLiteral("p")}, points);
        plot.redraw();
    };
    addUpTo(50);
    auto *custom = plot.findChild<QCustomPlot *>();
    auto *note = plot.findChild<QAbstractButton *>(QStringLiteral("followButton"));
    QVERIFY(note);
    QVERIFY(note->isHidden());
    const QPoint middle = custom->axisRect()->rect().center();
    QTest::mouseClick(custom, Qt::LeftButton, {}, middle);
    addUpTo(60);
    QCOMPARE(custom->xAxis->range().upper, 60.0);
    QVERIFY(note->isHidden());

    if (leave == QLatin1String("wheel")) {
        QWheelEvent wheel(middle, custom->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(custom, &wheel);
    } else {
        QTest::mousePress(custom, Qt::LeftButton, {}, middle);
        QTest::mouseMove(custom, middle + QPoint(60, 0));
        QTest::mouseRelease(custom, Qt::LeftButton, {}, middle + QPoint(60, 0));
    }
    addUpTo(80);
    QVERIFY(custom->xAxis->range().upper < 80);
    QVERIFY(note->isVisible());
    QVERIFY(custom->rect().contains(note->geometry()));

    if (back == QLatin1String("button")) {
        QTest::mouseClick(note, Qt::LeftButton);
    } else if (back == QLatin1String("menu")) {
        const QStringList entries = rightClick(custom, middle, QStringLiteral("Follow the Run")).entries;
        QVERIFY2(entries.contains(QStringLiteral("Follow the Run")), qPrintable(entries.join(QLatin1String(" / "))));
    } else {
        QTest::mouseDClick(custom, Qt::LeftButton, {}, middle);
    }
    QVERIFY(note->isHidden());
    addUpTo(100);
    QCOMPARE(custom->xAxis->range().upper, 100.0);
}

void TestMonitor::savedDataIsNamedAfterTheScript_data()
{
    QTest::addColumn<QString>("typed"); // in the dialog; empty: the name proposed kept
    QTest::addColumn<QString>("saved");
    QTest::newRow("the name proposed") << "" << "case-residuals.csv";
    QTest::newRow("a name alone") << "mine" << "mine.csv";
    QTest::newRow("a name with .csv") << "mine.csv" << "mine.csv";
    QTest::newRow("a name with another ending") << "mine.txt" << "mine.txt";
}

// Save Data proposes a name from the script, beside its log, and a name
// typed without an ending gets .csv.
void TestMonitor::savedDataIsNamedAfterTheScript()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    runScript("iterations 20 2\nwrite end\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().endsWith(QLatin1String("end\n")), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).residualPlot->series(0).size(), 20, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).residualPlot->isVisible(), Timeout);
    auto *custom = partsOf(window).residualPlot->findChild<QCustomPlot *>();
    const MenuVisit visit = rightClick(custom, custom->axisRect()->rect().center(), QStringLiteral("Save Data..."), typed);
    QCOMPARE(visit.proposed, QStringLiteral("case-residuals.csv"));
    QFile file(machine->path(saved));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QDir(machine->folder()).entryList().join(QLatin1Char(' '))));
    QCOMPARE(file.readAll(), partsOf(window).residualPlot->toCsv());
}

void TestMonitor::plotGrowsWithTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("maximised on a large screen") << QSize(1920, 1080);
    QTest::newRow("a little wider") << QSize(1280, 720);
    QTest::newRow("narrower") << QSize(800, 500);
}

// The plot keeps its part of the window's width as the window grows or
// shrinks, rather than the log taking all of it.
void TestMonitor::plotGrowsWithTheWindow()
{
    QFETCH(QSize, size);
    runScript("iterations 20 2\nwrite end\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).plotDock->isVisible(), Timeout);
    QTRY_VERIFY(partsOf(window).plotDock->width() > 0);
    const double share = double(partsOf(window).plotDock->width()) / window->width();
    QVERIFY2(share > 0.3 && share < 0.5, qPrintable(QString::number(share)));
    window->resize(size);
    QTRY_COMPARE(window->width(), size.width());
    QTRY_VERIFY2(std::abs(double(partsOf(window).plotDock->width()) / window->width() - share) < 0.02,
                 qPrintable(QStringLiteral("%1 of %2").arg(partsOf(window).plotDock->width()).arg(window->width())));
}

// The split the user drags between the log and the plot is theirs: kept as
// the window grows, and in the next window.
void TestMonitor::usersSplitIsKept()
{
    runScript("iterations 20 2\nwrite end\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).plotDock->isVisible(), Timeout);
    window->resize(1000, 600);
    QTRY_COMPARE(window->width(), 1000);
    // The separator is the gap between the log's side and the plot's.
    const int gapLeft = window->centralWidget()->geometry().right();
    const int gapRight = partsOf(window).plotDock->geometry().left();
    QVERIFY(gapRight > gapLeft);
    const QPoint separator((gapLeft + gapRight + 1) / 2, partsOf(window).plotDock->geometry().center().y());
    const int before = partsOf(window).plotDock->width();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, separator);
    QTest::mouseMove(window.get(), separator - QPoint(150, 0));
    QTRY_COMPARE(partsOf(window).plotDock->width(), before + 150); // moved while the button is held
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, separator - QPoint(150, 0));
    const double share = (before + 150) / 1000.0;
    window->resize(1600, 900);
    QTRY_VERIFY2(std::abs(partsOf(window).plotDock->width() / 1600.0 - share) < 0.02,
                 qPrintable(QString::number(partsOf(window).plotDock->width())));

    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    runScript("iterations 20 2\nwrite end\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).plotDock->isVisible(), Timeout);
    window->resize(1400, 800);
    QTRY_VERIFY2(std::abs(partsOf(window).plotDock->width() / double(window->width()) - share) < 0.02,
                 qPrintable(QStringLiteral("%1 of %2").arg(partsOf(window).plotDock->width()).arg(window->width())));
}

namespace {
QByteArray fixtureText(const QString &name)
{
    QFile file(QStringLiteral(FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A run's outline, as the plot of its log read whole makes it.
QByteArray outlineOf(const QString &fixture)
{
    const QByteArray log = fixtureText(fixture);
    ResidualParser parser;
    parser.feed(log.constData(), log.size());
    ResidualPlot plot;
    PlotReading feed(plot);
    feed.addRead(parser);
    return plot.outline();
}

void readInto(ResidualPlot &plot, const QString &fixture)
{
    const QByteArray log = fixtureText(fixture);
    ResidualParser parser;
    parser.feed(log.constData(), log.size());
    PlotReading(plot).addRead(parser);
}

std::vector<QCPLegend *> legendsOf(QCustomPlot *custom)
{
    std::vector<QCPLegend *> legends;
    for (QCPLayoutElement *element : custom->plotLayout()->elements(true))
        if (auto *legend = qobject_cast<QCPLegend *>(element))
            legends.push_back(legend);
    return legends;
}

// The plottable named so in any legend, and the legend's item.
QCPPlottableLegendItem *legendItem(QCustomPlot *custom, const QString &name)
{
    for (QCPLegend *legend : legendsOf(custom))
        for (int i = 0; i < legend->itemCount(); ++i)
            if (auto *item = qobject_cast<QCPPlottableLegendItem *>(legend->item(i)); item && item->plottable()->name() == name)
                return item;
    return nullptr;
}

// The lines drawn in a dash (its name in the legend has none).
std::vector<QCPGraph *> linesDashed(QCustomPlot *custom, const QVector<qreal> &dashes)
{
    std::vector<QCPGraph *> lines;
    for (int i = 0; i < custom->graphCount(); ++i) {
        QCPGraph *graph = custom->graph(i);
        if (graph->pen().style() == Qt::CustomDashLine && graph->pen().dashPattern() == dashes && !graph->data()->isEmpty())
            lines.push_back(graph);
    }
    return lines;
}
} // namespace

void TestMonitor::comparedRunsAreDrawnTogether_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("kept");
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("three") << 3 << 3;
    QTest::newRow("eight") << 8 << 8;
    QTest::newRow("eleven, the first eight kept") << 11 << 8;
}

// Runs ticked to be compared are drawn with this one from their outlines:
// each in a dash of its own named in the legend, each quantity in its colour
// here, monitors with the monitors; the legend leaves the plot room at the
// dock's first size. They stay when the plot is cleared for a new run, are
// not in the data saved, and go when none is compared.
void TestMonitor::comparedRunsAreDrawnTogether()
{
    QFETCH(int, given);
    QFETCH(int, kept);
    ResidualPlot plot;
    plot.resize(plot.sizeHint());
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    readInto(plot, QStringLiteral("openfoam13-simple.log"));
    const QByteArray csv = plot.toCsv();
    // Real runs: one with monitors, one with six residuals, and SU2's, whose names differ.
    const QStringList fixtures{QStringLiteral("openfoam-simple-stalled.log"), QStringLiteral("openfoam-simple-converged.log"),
                               QStringLiteral("su2-flatplate-screen.log")};
    const std::map<QString, std::pair<int, int>> drawn{// quantities, of them monitors
                                                      {fixtures[0], {12, 6}}, {fixtures[1], {6, 0}}, {fixtures[2], {6, 1}}};
    std::vector<ResidualPlot::ComparedRun> runs;
    for (int i = 0; i < given; ++i)
        runs.push_back({QStringLiteral("run %1").arg(i + 1), outlineOf(fixtures[i % 3])});
    plot.setCompared(runs);
    plot.redraw();
    QCOMPARE(plot.comparedCount(), kept);

    auto *custom = plot.findChild<QCustomPlot *>();
    QVERIFY(legendItem(custom, QStringLiteral("this run")));
    QCPGraph *live = nullptr;
    for (int i = 0; i < custom->graphCount(); ++i)
        if (custom->graph(i)->name() == QLatin1String("omega") && custom->graph(i)->pen().style() == Qt::SolidLine)
            live = custom->graph(i);
    QVERIFY(live);
    QSet<QVector<qreal>> dashes;
    for (int i = 0; i < given; ++i) {
        QCPPlottableLegendItem *name = legendItem(custom, runs[std::size_t(i)].name);
        if (i >= kept) {
            QVERIFY2(!name, qPrintable(runs[std::size_t(i)].name));
            continue;
        }
        QVERIFY2(name, qPrintable(runs[std::size_t(i)].name));
        const QPen dash = static_cast<QCPGraph *>(name->plottable())->pen();
        QCOMPARE(dash.style(), Qt::CustomDashLine);
        dashes.insert(dash.dashPattern());
        const std::vector<QCPGraph *> lines = linesDashed(custom, dash.dashPattern());
        const auto [quantities, monitors] = drawn.at(fixtures[i % 3]);
        QCOMPARE(int(lines.size()), quantities);
        int onMonitors = 0;
        for (QCPGraph *line : lines) {
            onMonitors += line->keyAxis() != custom->xAxis;
            QVERIFY(line->visible());
            if (line->name() == QLatin1String("omega"))
                QCOMPARE(line->pen().color(), live->pen().color()); // as this run has it
        }
        QCOMPARE(onMonitors, monitors);
    }
    QCOMPARE(dashes.size(), kept); // one each

    // Below the axes, a few rows at most: eight runs of three solvers, with the
    // quantities only they have, take up to two fifths of the plot at its
    // smallest, and the residuals' axes keep at least that much beside them.
    int legends = 0;
    for (QCPLegend *legend : legendsOf(custom)) {
        QVERIFY(!legend->outerRect().intersects(custom->axisRect()->rect()));
        legends += legend->outerRect().height();
    }
    QVERIFY2(legends <= custom->height() * 2 / 5, qPrintable(QStringLiteral("%1 of %2").arg(legends).arg(custom->height())));
    QVERIFY2(custom->axisRect()->rect().height() >= legends * 2 / 5,
             qPrintable(QStringLiteral("%1 beside %2").arg(custom->axisRect()->rect().height()).arg(legends)));

    QCOMPARE(plot.toCsv(), csv);
    plot.clear();
    QCOMPARE(plot.comparedCount(), kept);
    QVERIFY(legendItem(custom, runs.front().name));
    QCOMPARE(int(linesDashed(custom, *dashes.begin()).size()) > 0, true);

    plot.setCompared({});
    QCOMPARE(plot.comparedCount(), 0);
    for (const QVector<qreal> &dash : dashes)
        QVERIFY(linesDashed(custom, dash).empty());
    QVERIFY(!legendItem(custom, runs.front().name));
    QVERIFY(!legendItem(custom, QStringLiteral("this run")));
}

// Hovering names each compared run with its values at the iteration, and
// only the runs that have one there; a run's name in the legend puts its
// lines away.
void TestMonitor::hoverNamesTheComparedRun()
{
    window->hide(); // the mouse goes to this plot alone
    ResidualPlot plot;
    plot.resize(plot.sizeHint());
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    readInto(plot, QStringLiteral("openfoam13-simple.log")); // three iterations
    const QByteArray stalled = outlineOf(QStringLiteral("openfoam-simple-stalled.log")); // 1 to 45, 308 to 500
    plot.setCompared({{QStringLiteral("stalled"), stalled}, {QStringLiteral("su2"), outlineOf(QStringLiteral("su2-flatplate-screen.log"))}});
    plot.redraw();
    auto *custom = plot.findChild<QCustomPlot *>();
    QCOMPARE(custom->xAxis->range().upper, 500.0); // the compared runs in view

    const auto valueIn = [](const QByteArray &outline, const QByteArray &quantity, int iteration) {
        for (const QByteArray &row : outline.split('\n'))
            if (row.startsWith('"' + quantity + "\"," + QByteArray::number(iteration) + ','))
                return QString::fromLatin1(row.split(',').at(2));
        return QString();
    };
    const QString ux = QString::number(valueIn(stalled, "Ux", 400).toDouble(), 'g', 4);
    QVERIFY(!ux.isEmpty());
    const QPoint at(int(std::lround(custom->xAxis->coordToPixel(400))), custom->axisRect()->center().y());
    QTest::mouseMove(custom, QPoint(1, 1));
    QTest::mouseMove(custom, at);
    QTRY_VERIFY2(QToolTip::text().startsWith(QLatin1String("Iteration 400\n")), qPrintable(QToolTip::text()));
    QVERIFY2(QToolTip::text().contains(QStringLiteral("stalled: Ux %1, ").arg(ux)), qPrintable(QToolTip::text()));
    QVERIFY2(!QToolTip::text().contains(QLatin1String("su2")), qPrintable(QToolTip::text())); // ended at 70
    QVERIFY(!QToolTip::text().contains(QLatin1String("Click"))); // no line of this run's log there

    // Its name in the legend puts the run's lines away, and brings them back.
    QCPPlottableLegendItem *name = legendItem(custom, QStringLiteral("stalled"));
    QVERIFY(name);
    const QVector<qreal> dash = static_cast<QCPGraph *>(name->plottable())->pen().dashPattern();
    QTest::mouseClick(custom, Qt::LeftButton, {}, name->outerRect().center());
    for (QCPGraph *line : linesDashed(custom, dash))
        QVERIFY(!line->visible());
    QTest::mouseMove(custom, QPoint(1, 1));
    QTest::mouseMove(custom, at);
    QTRY_VERIFY(!QToolTip::isVisible() || !QToolTip::text().contains(QLatin1String("stalled")));
    QTest::mouseClick(custom, Qt::LeftButton, {}, name->outerRect().center());
    for (QCPGraph *line : linesDashed(custom, dash))
        QVERIFY(line->visible());
}

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
