/*
 * Drives the editor window with mouse clicks and typed text, then compares what the panel shows,
 * what the batch object reports and what lies on disk. Before each test or data row a fresh
 * machine and window are built, and afterwards the window goes first, then the machine. Most tests
 * start in makeSweep, which types a script and values into the panel and hands back the batch, or
 * null when the panel refuses. From there they wait on the batch's case states, with the event
 * loop turning, and read labels, tables and files only once the awaited state is reached. Two
 * tests leave the panel out: one loads a hand-written batch file, the other compares a written
 * file with Qt's own JSON.
 */
#include "EditorSettings.h"
#include "ManagerSettings.h"
#include "OrvExternalScriptEditor.h"
#include "Run.h"
#include "RunList.h"
#include "RunTable.h"
#include "RunsPanel.h"
#include "SweepBatch.h"
#include "SweepChart.h"
#include "SweepPanel.h"
#include "fixture.h"
#include "windowparts.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QProcess>
#include <QTableView>
#include <QTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {
// Milliseconds, as an upper bound for waits on running cases. The QTRY macros return as soon as
// their condition holds, so a generous figure costs a passing test nothing.
constexpr int Timeout = 60000;

int stateCount(const SweepBatch &batch, SweepBatch::State state)
{
    // Counts from the batch as it stands at the call, so a slot calling this on each change sees
    // the numbers of that moment.
    int n = 0;
    for (const SweepBatch::Case &one : batch.cases())
        n += one.state == state ? 1 : 0;
    return n;
}

// The panel and its widgets as a user finds them, by their names.
SweepPanel *sweepPanelOf(const QObject &window)
{
    // Null when the window has no child of this type and name; panelWidget accepts that null and
    // reports it.
    return window.findChild<SweepPanel *>(QStringLiteral("sweepPanel"));
}

template <class T>
T *panelWidget(const SweepPanel *panel, const char *name)
{
    // A null panel ends in the same message as a missing widget. qFatal ends the whole test
    // program, not just the running test, so callers use the result without checking it.
    T *found = panel ? panel->findChild<T *>(QLatin1String(name)) : nullptr;
    if (!found)
        qFatal("The sweep's panel has no %s", name);
    return found;
}

double meanOf(const SweepBatch::Case &one, const QString &monitor)
{
    for (const CaseResult::Monitor &m : one.result.monitors)
        if (m.name == monitor)
            return m.mean;
    // Not a number when the case has no such monitor. Every comparison with it is false, so a
    // check like fabs(mean - 0.8776) < 0.002 fails instead of passing on a made-up zero.
    return std::nan("");
}
} // namespace

// A sweep made and run from the window: values as a range, a case folder
// each, two at a time here, each case's verdict and monitors, the polar, a
// case stopped and run again, and the sweep found again by a new window.
class TestSweeps : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function, and around each data row of one
    // that has rows, so no row sees the files or window of another.
    void init();
    void cleanup();
    void aSweepRunTwoAtATime();
    void aCaseStoppedAndRunAgain();
    void aNewWindowListsTheSweepAgain();
    void whatCountsAsConverged_data();
    void whatCountsAsConverged();
    void oneWindowRunsASweep();
    void theProgressCountsWhatTheRowsSay();
    void tasksInTheQueueAreCountedQueued();
    void anotherScriptChosenWhileMaking();
    void theBatchFileIsJsonAsQtWritesIt();

private:
    SweepBatch *makeSweep(const QByteArray &script, const QString &values, int atOnce);

    // Declared before the window because members are destroyed in reverse order: the window goes
    // while the machine it works on still exists.
    std::unique_ptr<Machine> machine;
    std::unique_ptr<OrvExternalScriptEditor> window;
};

void TestSweeps::init()
{
    // The machine and the settings folder are ready before the window is constructed, so the
    // window finds them from its first moment.
    machine = std::make_unique<Machine>();
    machine->installStandin();
    QDir().mkpath(settingsDirectory());
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
}

void TestSweeps::cleanup()
{
    // The same order as the members' own destruction, made explicit here because the objects are
    // replaced between tests.
    window.reset();
    machine.reset();
}

// From the panel alone: the values typed as a list, the table filled, the
// check passed, Make pressed.
SweepBatch *TestSweeps::makeSweep(const QByteArray &script, const QString &values, int atOnce)
{
    // mkpath also succeeds when the folder exists, so a test may call makeSweep twice.
    QDir().mkpath(machine->path(QStringLiteral("study")));
    const QString path = machine->writeFile(QStringLiteral("study/wing.script"), script);
    partsOf(window).leFileName->setText(path);
    // Pressed only while the panel is hidden; a second call in the same test works on the panel
    // already open.
    if (!sweepPanelOf(*window)->isVisible())
        QTest::mouseClick(partsOf(window).tbSweep, Qt::LeftButton);
    SweepPanel *panel = sweepPanelOf(*window);
    // On failure the QTRY macros run a plain return, which a function returning a pointer can't
    // compile. The lambda gives them a void function to leave. A failed wait is recorded, but
    // makeSweep itself goes on.
    [&] { QTRY_VERIFY(panel->isVisible()); }();
    // The script as written now: edited while the panel was open, it is read again.
    const QString shown = "wing.script: " + SweepTemplate(script).parameters().join(", ");
    // For a script whose one parameter is alpha this waits for "wing.script: alpha". Only then are
    // the value fields looked up, because they are named after the script's parameters.
    [&] { QTRY_COMPARE(panelWidget<QLabel>(panel, "lblTemplate")->text(), shown); }();
    // Only alpha ever gets values here. A script with a second parameter leaves that one empty,
    // which is how a refused sweep is provoked.
    QLineEdit *field = panel->findChild<QLineEdit *>(QStringLiteral("list_alpha"));
    if (!field) {
        return nullptr;
    }
    field->setText(values);
    QTest::mouseClick(panelWidget<QPushButton>(panel, "pbFill"), Qt::LeftButton);
    panelWidget<QSpinBox>(panel, "sbAtOnce")->setValue(atOnce);
    // A disabled button means the check refused the values. The caller gets null, so each test
    // must verify the pointer before using it.
    if (!panelWidget<QPushButton>(panel, "pbMake")->isEnabled()) {
        return nullptr;
    }
    QTest::mouseClick(panelWidget<QPushButton>(panel, "pbMake"), Qt::LeftButton);
    // Any batch the panel holds satisfies this wait, so it shows a new sweep only if the panel
    // held none before. A test making a second sweep must compare with the first one itself.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(panel->batch() != nullptr, Timeout); }();
    return panel->batch();
}

void TestSweeps::aSweepRunTwoAtATime()
{
    const QByteArray script = "write angle {{alpha}}\nairfoil {{alpha}} 300 2\n";
    // The range is start, step, end with the end included: 0:4:16 gives 0, 4, 8, 12 and 16, five
    // cases.
    SweepBatch *batch = makeSweep(script, QStringLiteral("0:4:16"), 2);
    QVERIFY(batch);
    // The highest number of cases going at once, sampled at each change. Comparing it with exactly
    // 2 proves both that the limit is reached and that it isn't passed.
    int most = 0;
    connect(batch, &SweepBatch::caseChanged, this, [&] { most = std::max(most, stateCount(*batch, SweepBatch::State::Going)); });
    QTRY_VERIFY_WITH_TIMEOUT(!batch->isGoing(), Timeout);
    QCOMPARE(most, 2);

    // The cases keep the order of the values, so index 2 is 8 degrees and its lift should be 8 *
    // 0.1097 = 0.8776.
    const std::vector<SweepBatch::Case> &cases = batch->cases();
    QCOMPARE(int(cases.size()), 5);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(int(cases[std::size_t(i)].state), int(SweepBatch::State::Converged));
    QCOMPARE(int(cases[4].state), int(SweepBatch::State::NotConverged)); // 16 degrees: separated
    // The lift at the end, from each case's own log: 0.1097 per degree.
    QVERIFY2(std::fabs(meanOf(cases[2], "Cl") - 0.8776) < 0.002, qPrintable(QString::number(meanOf(cases[2], "Cl"))));
    // A case's folder is named by parameter and value, and sits in wing.cases beside the script.
    const QString folder = machine->path(QStringLiteral("study/wing.cases/alpha_8"));
    QFile filled(folder + "/wing.script");
    QVERIFY(filled.open(QIODevice::ReadOnly));
    // Both places that name alpha are filled, and the rest of the script stays byte for byte as
    // written.
    QCOMPARE(filled.readAll(), QByteArray("write angle 8\nairfoil 8 300 2\n"));
    QVERIFY(QFile::exists(folder + "/wing.script.log"));
    QStringList listed; // each case's run in the list of runs, named by its case
    for (int row = 0; row < partsOf(window).runList->count(); ++row)
        listed << partsOf(window).runsPanel->rows()->index(row, RunTable::Script).data().toString();
    QVERIFY2(listed.contains(QString::fromUtf8("alpha_8 \u00b7 wing.script")), qPrintable(listed.join(", ")));

    // The polar: Cl against alpha, a point per case, the one not converged hollow.
    SweepPanel *panel = sweepPanelOf(*window);
    panelWidget<QComboBox>(panel, "cbMonitor")->setCurrentText("Cl");
    // The number of series is awaited before series()[0] is read, because indexing an empty list
    // would be out of range. The points are awaited in turn before the fifth is looked at.
    QTRY_COMPARE(int(panelWidget<SweepChart>(panel, "chart")->series().size()), 1);
    QTRY_COMPARE(int(panelWidget<SweepChart>(panel, "chart")->series()[0].points.size()), 5);
    QVERIFY(!panelWidget<SweepChart>(panel, "chart")->series()[0].points[4].converged);
    QVERIFY(panelWidget<QLabel>(panel, "lblProgress")->text().contains("4 converged, 1 not converged"));

    const QStringList csv = batch->resultsCsv().split("\r\n");
    QVERIFY2(csv[0].startsWith("case,alpha,state,ended,verdict,iterations,slowest residual,"), qPrintable(csv[0]));
    QVERIFY2(csv[3].startsWith("alpha_8,8,converged,"), qPrintable(csv[3]));
}

void TestSweeps::aCaseStoppedAndRunAgain()
{
    SweepBatch *batch = makeSweep("airfoil {{alpha}} 2000 5\n", QStringLiteral("2, 4"), 1);
    QVERIFY(batch);
    // With one case at a time, the second must still be waiting while the first goes.
    QTRY_COMPARE_WITH_TIMEOUT(int(batch->cases()[0].state), int(SweepBatch::State::Going), Timeout);
    QCOMPARE(int(batch->cases()[1].state), int(SweepBatch::State::Waiting));

    SweepPanel *panel = sweepPanelOf(*window);
    QTableView *table = panelWidget<QTableView>(panel, "tvResults");
    // The stop button for a single case acts on the selected row, and row 0 is the first case.
    table->selectRow(0);
    QTest::mouseClick(panelWidget<QPushButton>(panel, "pbStopCase"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(int(batch->cases()[0].state), int(SweepBatch::State::Stopped), Timeout);
    // The next one takes its place; stopped too, before it ends.
    QTRY_COMPARE_WITH_TIMEOUT(int(batch->cases()[1].state), int(SweepBatch::State::Going), Timeout);
    QTest::mouseClick(panelWidget<QPushButton>(panel, "pbStopAll"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(int(batch->cases()[1].state), int(SweepBatch::State::Stopped), Timeout);
    QVERIFY(!batch->isGoing());

    QVERIFY(panelWidget<QPushButton>(panel, "pbRerun")->isEnabled());
    // Running again takes up both stopped cases under the same limit of one: the first goes at
    // once, the second is back to waiting.
    QTest::mouseClick(panelWidget<QPushButton>(panel, "pbRerun"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(int(batch->cases()[0].state), int(SweepBatch::State::Going), Timeout);
    QCOMPARE(int(batch->cases()[1].state), int(SweepBatch::State::Waiting));
    // Stopped and waited for, so that no case is still going when cleanup takes the window down.
    batch->stopAll();
    QTRY_VERIFY_WITH_TIMEOUT(!batch->isGoing(), Timeout);
}

// The window closed mid-sweep: the case it ran ended with it, the cases done
// keep their results, and a new window lists the sweep and runs the rest.
void TestSweeps::aNewWindowListsTheSweepAgain()
{
    SweepBatch *batch = makeSweep("airfoil {{alpha}} {{n}} 5\n", QStringLiteral("1"), 1);
    // makeSweep returns null both for a missing field and for a disabled button; the label checked
    // next shows that it was the missing values of n.
    QVERIFY(!batch); // a parameter without values is refused before anything is made
    QVERIFY(panelWidget<QLabel>(sweepPanelOf(*window), "lblCheck")->text().contains("n: No values are given."));
    QVERIFY(!QFileInfo::exists(machine->path("study/wing.cases")));

    // Alpha stands in two places, so the cases run as "airfoil 0 400 0", "airfoil 1 400 1" and
    // "airfoil 2 400 2".
    batch = makeSweep("airfoil {{alpha}} 400 {{alpha}}\n", QStringLiteral("0, 1, 2"), 1);
    QVERIFY(batch);
    // One at a time, so the second case going means the first has ended and its result can be
    // checked.
    QTRY_COMPARE_WITH_TIMEOUT(int(batch->cases()[1].state), int(SweepBatch::State::Going), Timeout);
    QCOMPARE(int(batch->cases()[0].state), int(SweepBatch::State::Converged));
    // The path is copied while the window lives. The batch pointer isn't used again until it is
    // read from the new window's panel.
    const QString file = batch->file();
    window.reset();

    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    partsOf(window).leFileName->setText(machine->path(QStringLiteral("study/wing.script")));
    QTest::mouseClick(partsOf(window).tbSweep, Qt::LeftButton);
    SweepPanel *panel = sweepPanelOf(*window);
    // The list has one entry besides the sweep, at index 0; the sweep itself is at index 1.
    QTRY_COMPARE(panelWidget<QComboBox>(panel, "cbBatch")->count(), 2);
    panelWidget<QComboBox>(panel, "cbBatch")->setCurrentIndex(1);
    // QComboBox sends activated only when a user picks an entry, not from setCurrentIndex, so the
    // test sends it.
    emit panelWidget<QComboBox>(panel, "cbBatch")->activated(1);
    batch = panel->batch();
    QVERIFY(batch);
    QCOMPARE(batch->file(), file);
    // Each case comes back by how far it had got: the finished one with its state and monitors,
    // the one cut off as stopped, the one never started as waiting.
    QCOMPARE(int(batch->cases()[0].state), int(SweepBatch::State::Converged));
    QVERIFY(std::isfinite(meanOf(batch->cases()[0], "Cl")));
    QCOMPARE(int(batch->cases()[1].state), int(SweepBatch::State::Stopped));
    QCOMPARE(int(batch->cases()[2].state), int(SweepBatch::State::Waiting));
    QTest::mouseClick(panelWidget<QPushButton>(panel, "pbRerun"), Qt::LeftButton);
    // Both conditions are needed. A sweep not going could also be one that hasn't started again
    // yet, and three converged means the two left over were run as well as the one kept.
    QTRY_VERIFY_WITH_TIMEOUT(!batch->isGoing() && stateCount(*batch, SweepBatch::State::Converged) == 3, Timeout);
}

// Qt Test finds this by the _data suffix and runs the matching test once per row. The state
// travels as an int, which QFETCH can carry without registering the enum as a metatype.
void TestSweeps::whatCountsAsConverged_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("ending");
    QTest::newRow("converging to the end") << QByteArray("airfoil {{alpha}} 300 0\n") << int(SweepBatch::State::Converged) << "Done.";
    // The ending is "Done." here as for the converging row, so the difference in state comes from
    // the residuals and not from how the script ended.
    QTest::newRow("no residuals at all") << QByteArray("write angle {{alpha}}\n") << int(SweepBatch::State::NotConverged) << "Done.";
    QTest::newRow("too short to judge") << QByteArray("airfoil {{alpha}} 8 0\n") << int(SweepBatch::State::NotConverged) << "Done.";
    // The airfoil line is the one that converges in the first row; the exit code outweighs it and
    // makes the case failed.
    QTest::newRow("an exit code") << QByteArray("airfoil {{alpha}} 300 0\nexit 3\n") << int(SweepBatch::State::Failed)
                                  << "Exit code 3";
}

// Converged only on the residuals' word: a run without residuals, or too
// short for a verdict, is not; a failure says its exit code.
void TestSweeps::whatCountsAsConverged()
{
    QFETCH(QByteArray, script);
    QFETCH(int, state);
    QFETCH(QString, ending);
    // A single value makes a single case, so index 0 is the whole sweep.
    SweepBatch *batch = makeSweep(script, QStringLiteral("4"), 1);
    QVERIFY(batch);
    QTRY_VERIFY_WITH_TIMEOUT(!batch->isGoing(), Timeout);
    QCOMPARE(int(batch->cases()[0].state), state);
    QVERIFY2(batch->cases()[0].result.ending.contains(ending), qPrintable(batch->cases()[0].result.ending));
}

// A second window shows a sweep the first runs, as its file says, and
// neither stops, reruns nor writes it; a study folder copied elsewhere runs
// its own cases.
void TestSweeps::oneWindowRunsASweep()
{
    // The first case has to stay going until it is stopped, so that the second window has a live
    // sweep to look at.
    SweepBatch *batch = makeSweep("write angle {{alpha}}\nhang\n", QStringLiteral("1, 2"), 1);
    QVERIFY(batch);
    QTRY_COMPARE_WITH_TIMEOUT(int(batch->cases()[0].state), int(SweepBatch::State::Going), Timeout);
    const QString script = machine->path(QStringLiteral("study/wing.script"));
    // Opens the file afresh at each try. The text searched for has no spaces, as in compact JSON.
    auto written = [&batch] {
        QFile file(batch->file());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"state\":\"going\"");
    };
    // The second window knows the sweep from its file, so it is opened only once the file says
    // that a case is going.
    QTRY_VERIFY_WITH_TIMEOUT(written(), Timeout); // within the second

    // Lives on the stack to the end of the test, outlasting the first window but destroyed before
    // cleanup removes the machine.
    OrvExternalScriptEditor second;
    second.show();
    partsOf(second).leFileName->setText(script);
    QTest::mouseClick(partsOf(second).tbSweep, Qt::LeftButton);
    SweepPanel *panel = sweepPanelOf(second);
    QTRY_COMPARE(panelWidget<QComboBox>(panel, "cbBatch")->count(), 2);
    emit panelWidget<QComboBox>(panel, "cbBatch")->activated(1);
    QVERIFY(panel->batch() && panel->batch()->isRunElsewhere());
    QCOMPARE(int(panel->batch()->cases()[0].state), int(SweepBatch::State::Going)); // not taken for ended
    // Buttons that would change the sweep are disabled in the window that doesn't run it.
    QVERIFY(!panelWidget<QPushButton>(panel, "pbRerun")->isEnabled());
    QVERIFY(!panelWidget<QPushButton>(panel, "pbStopAll")->isEnabled());
    // Its file says only that the first case goes: not that it waits in a queue.
    QCOMPARE(panelWidget<QLabel>(panel, "lblProgress")->text(),
             QStringLiteral("Another window runs this sweep; shown as its file says. 0 of 2 done, 1 going, 1 waiting"));
    QCOMPARE(panel->batch()->stateText(panel->batch()->cases()[0]), QStringLiteral("going"));

    // Stopped through the first window's batch, which is the one running the cases.
    batch->stopAll();
    QTRY_VERIFY_WITH_TIMEOUT(!batch->isGoing(), Timeout);
    window.reset(); // the sweep's file written whole, its lock let go

    // Copied elsewhere, the study's sweep is its own.
    QVERIFY(QProcess::execute("cp", {"-a", machine->path("study"), machine->path("copy")}) == 0);
    // Passes if a copied lock file could be removed or if there was none. With an empty list
    // value(0) gives an empty QFileInfo, the removal fails and the second half decides.
    QVERIFY(QFile::remove(QDir(machine->path("copy/wing.cases")).entryInfoList({"*.lock"}, QDir::Files).value(0).absoluteFilePath())
            || QDir(machine->path("copy/wing.cases")).entryList({"*.lock"}, QDir::Files).isEmpty());
    partsOf(second).leFileName->setText(machine->path(QStringLiteral("copy/wing.script")));
    QTRY_COMPARE(panelWidget<QComboBox>(panel, "cbBatch")->count(), 2);
    emit panelWidget<QComboBox>(panel, "cbBatch")->activated(1);
    QVERIFY(panel->batch());
    // The copied sweep belongs to the script in the copy folder, not to the one in study that it
    // was first made from.
    QCOMPARE(panel->batch()->templateScript(), QFileInfo(machine->path("copy/wing.script")).absoluteFilePath());
    QVERIFY(!panel->batch()->isRunElsewhere());
}

// The line above the table counts the cases as their rows say them,
// whenever a row changes: none done while a row says converged, none running
// while one is still starting.
void TestSweeps::theProgressCountsWhatTheRowsSay()
{
    // Each case waits for the test to look from its first change on.
    SweepBatch *batch = makeSweep("wait-for ../../go\nairfoil {{alpha}} 120 0\n", QStringLiteral("0:2:12"), 2);
    // The range 0:2:12 gives 0, 2, 4, 6, 8, 10 and 12, seven cases.
    QVERIFY(batch);
    SweepPanel *panel = sweepPanelOf(*window);
    const QAbstractItemModel *rows = panelWidget<QTableView>(panel, "tvResults")->model();
    // The column is found by its heading, so moving columns doesn't break the test. Left at -1
    // when no heading matches, which the check below refuses.
    int stateColumn = -1;
    for (int column = 0; column < rows->columnCount(); ++column)
        if (rows->headerData(column, Qt::Horizontal).toString() == QLatin1String("State"))
            stateColumn = column;
    QVERIFY(stateColumn > 0);
    // Differences are collected and checked at the end, because a failed QCOMPARE inside the slot
    // would only leave the slot and let the test run on.
    QStringList disagreements;
    int looked = 0;
    // Rebuilds the label from the rows alone. With 2 rows converged, 2 running and 3 waiting it
    // expects "2 of 7 done, 2 running, 3 waiting, 2 converged": the done count first, then the
    // states present, in the fixed order of the word list.
    auto look = [&] {
        ++looked;
        std::map<QString, int> said;
        for (int row = 0; row < rows->rowCount(); ++row)
            ++said[rows->index(row, stateColumn).data().toString()];
        // Done means ended in whatever way, so failed and stopped cases count too.
        const int done = said["converged"] + said["not converged"] + said["failed"] + said["stopped"];
        QStringList expected{QStringLiteral("%1 of %2 done").arg(done).arg(rows->rowCount())};
        for (const char *word :
             {"going", "running", "starting", "queued", "waiting", "converged", "not converged", "failed", "stopped"})
            if (said[word] > 0)
                expected << QStringLiteral("%1 %2").arg(said[word]).arg(QLatin1String(word));
        const QString label = panelWidget<QLabel>(panel, "lblProgress")->text();
        if (label != expected.join(QLatin1String(", ")))
            disagreements << label + QLatin1String(" / rows: ") + expected.join(QLatin1String(", "));
    };
    // Directly connected slots run in the order they were connected, so this one looks after those
    // already on the signal.
    connect(batch, &SweepBatch::caseChanged, this, look);
    // The first look is taken while the cases are still held back, before any can have ended.
    look();
    // From a case folder such as study/wing.cases/alpha_0, the path ../../go leads to study/go.
    // Writing that one file releases all the cases.
    machine->writeFile(QStringLiteral("study/go"), "");
    QTRY_VERIFY_WITH_TIMEOUT(!batch->isGoing(), Timeout);
    look();
    QVERIFY2(looked > 7, qPrintable(panelWidget<QLabel>(panel, "lblProgress")->text())); // each of the 7 cases went and ended
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join(QLatin1Char('\n'))));
    QCOMPARE(panelWidget<QLabel>(panel, "lblProgress")->text(), QStringLiteral("7 of 7 done, 7 converged"));
}

// Two tasks of an array still in Slurm's queue, as a window finds them
// before it follows them again: queued, in their rows and in the count.
void TestSweeps::tasksInTheQueueAreCountedQueued()
{
    QDir().mkpath(machine->path(QStringLiteral("study/wing.cases")));
    machine->writeFile(QStringLiteral("study/wing.script"), "airfoil {{alpha}} 300 0\n");
    // Written by hand so that no run in this window belongs to it: two cases saved as going with a
    // job and host, one already converged with its ending.
    const QString file = machine->writeFile(
        QStringLiteral("study/wing.cases/sweep-20270104-120000.json"),
        R"({"template":"wing.script","parameters":["alpha"],"created":"2027-01-04T12:00:00","atOnce":3,"cases":[)"
        R"({"name":"alpha_0","values":["0"],"state":"going","job":"7_1","host":"login1"},)"
        R"({"name":"alpha_2","values":["2"],"state":"going","job":"7_2","host":"login1"},)"
        R"({"name":"alpha_4","values":["4"],"state":"converged","job":"7_3","host":"login1","ending":"Done."}]})");
    // Built straight on the file with no parent, so it is destroyed at the end of the test, while
    // the window whose run list it was given still exists.
    SweepBatch batch(file, partsOf(window).runList, nullptr);
    QVERIFY(batch.loaded());
    // The file says "going", but the text shown is "queued", and the progress line counts it under
    // the same word.
    QCOMPARE(batch.stateText(batch.cases()[0]), QStringLiteral("queued"));
    QCOMPARE(batch.stateText(batch.cases()[2]), QStringLiteral("converged"));
    QCOMPARE(batch.progressText(), QStringLiteral("1 of 3 done, 2 queued, 1 converged"));
}

// Another script chosen while a sweep's folders are made (here while the
// question about writing over them is open): the sweep made runs the cases
// whose folders were made, beside the script they were made from.
void TestSweeps::anotherScriptChosenWhileMaking()
{
    SweepBatch *first = makeSweep("airfoil {{alpha}} 300 0\n", QStringLiteral("1"), 1);
    QVERIFY(first);
    // The first sweep leaves the folder alpha_1 behind, so making the same case again raises the
    // question about writing over it.
    QTRY_VERIFY_WITH_TIMEOUT(!first->isGoing(), Timeout);
    // Its parameter has another name, so the label tells when the panel has turned to this script.
    const QString other = machine->writeFile(QStringLiteral("study/other.script"), "airfoil {{beta}} 300 0\n");
    SweepPanel *panel = sweepPanelOf(*window);
    bool asked = false;
    // The click on Make doesn't return while the modal box is open. The timer still fires in the
    // box's own event loop, so it can change the script and answer from there.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Ticks before the box appears and after it has been answered do nothing.
        if (!box || asked)
            return;
        asked = true;
        partsOf(window).leFileName->setText(other);
        // The box is answered only after the panel shows the other script. If this wait fails,
        // only the inner lambda is left, so the button is still pressed and the test can't hang on
        // the open box.
        [&] { QTRY_COMPARE(panelWidget<QLabel>(panel, "lblTemplate")->text(), QStringLiteral("other.script: beta")); }();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QLatin1String("&Write again"))
                button->click();
    });
    answer.start(20);
    QTest::mouseClick(panelWidget<QPushButton>(panel, "pbMake"), Qt::LeftButton);
    QTRY_VERIFY(asked);
    // The panel may still hold the first batch for a while, so any batch won't do. From here the
    // first pointer is only compared, not followed.
    QTRY_VERIFY_WITH_TIMEOUT(panel->batch() && panel->batch() != first, Timeout);
    SweepBatch *batch = panel->batch();
    QCOMPARE(batch->templateScript(), QFileInfo(machine->path(QStringLiteral("study/wing.script"))).absoluteFilePath());
    QTRY_VERIFY_WITH_TIMEOUT(!batch->isGoing(), Timeout);
    QCOMPARE(int(batch->cases()[0].state), int(SweepBatch::State::Converged));
}

// Cases not yet run, cases with odd text and cases ended with results: the
// sweep's file holds each as Qt's own JSON writes it, byte for byte.
void TestSweeps::theBatchFileIsJsonAsQtWritesIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SweepRecord record;
    record.templateScript = dir.filePath(QStringLiteral("wing.script"));
    record.parameters = {QStringLiteral("alpha"), QStringLiteral("model")};
    // Local time without a zone, which in ISO form has no suffix: 2027-01-04T12:00:00, as the
    // expected document has it.
    record.created = QDateTime(QDate(2027, 1, 4), QTime(12, 0));
    record.atOnce = 4;
    // The reference points into the record's list, and a later push_back can move its elements.
    // Whatever is to be set through it must be set before the next add.
    auto add = [&record](const QString &name, const QStringList &values, CaseState state) -> BatchCase & {
        BatchCase one;
        one.values.name = name;
        one.values.values = values;
        one.state = state;
        record.cases.push_back(one);
        return record.cases.back();
    };
    add(QStringLiteral("alpha_1_model_SST"), {QStringLiteral("1"), QStringLiteral("SST")}, CaseState::Waiting);
    add(QStringLiteral("alpha_-2.5_model_k-e"), {QStringLiteral("-2.5"), QStringLiteral("k-epsilon")}, CaseState::Going);
    add(QString::fromUtf8("alpha_3_model_\xc3\xa9t\xc3\xa9"), {QStringLiteral("3"), QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x80\xa8")},
        CaseState::Waiting);
    // A quotation mark and a backslash, both of which JSON must escape.
    add(QStringLiteral("alpha_4"), {QStringLiteral("say \"4\""), QStringLiteral("a\\b")}, CaseState::Stopped);
    // A tab and other control characters, to compare how each is escaped or left as it is.
    add(QStringLiteral("alpha_4b"), {QStringLiteral("4"), QStringLiteral("b\tc\x01d\x7f")}, CaseState::Waiting);
    // No values at all although there are two parameters: the list must be written as an empty
    // array.
    add(QStringLiteral("alpha_5"), {}, CaseState::Waiting);
    BatchCase &ended = add(QStringLiteral("alpha_6"), {QStringLiteral("6"), QStringLiteral("SST")}, CaseState::Converged);
    ended.result.ending = QStringLiteral("Ended after 20 iterations.");
    ended.result.verdict = QStringLiteral("converged");
    ended.result.iterations = 20;
    ended.result.slowest = 1.5e-7;
    // The second monitor's mean is not a number, which JSON can't express; the file has null
    // there. The small spread and the slowest residual also test how exponents are written.
    ended.result.monitors = {{QStringLiteral("Cl"), 0.4125, 1e-9}, {QStringLiteral("Cd"), std::nan(""), 0}};
    BatchCase &queued = add(QStringLiteral("alpha_7"), {QStringLiteral("7"), QStringLiteral("SST")}, CaseState::Going);
    queued.jobId = QStringLiteral("812_7");
    queued.host = QStringLiteral("login1");
    queued.runFolder = QStringLiteral("/scratch/u/wing/alpha_7");
    add(QStringLiteral("alpha_8"), {QStringLiteral("8"), QStringLiteral("SST")}, CaseState::Waiting).result.ending =
        QStringLiteral("Not run: stopped before it started.");

    // The expected document is built from the same record with Qt's classes. QJsonObject keeps its
    // keys sorted, so the order in these lists doesn't matter, but the written file has to follow
    // the sorted one.
    QJsonArray cases;
    for (const BatchCase &one : record.cases) {
        QJsonArray monitors;
        for (const CaseResult::Monitor &m : one.result.monitors)
            monitors.append(QJsonObject{{QStringLiteral("name"), m.name},
                                        {QStringLiteral("mean"), std::isfinite(m.mean) ? QJsonValue(m.mean) : QJsonValue()},
                                        {QStringLiteral("spread"), std::isfinite(m.spread) ? QJsonValue(m.spread) : QJsonValue()}});
        // A default QJsonValue is null, so a figure that is infinite or not a number becomes null
        // and a finite one stays a number.
        auto figure = [](double value) { return std::isfinite(value) ? QJsonValue(value) : QJsonValue(); };
        cases.append(QJsonObject{{QStringLiteral("name"), one.values.name},
                                 {QStringLiteral("values"), QJsonArray::fromStringList(one.values.values)},
                                 {QStringLiteral("state"), caseStateWord(one.state)},
                                 {QStringLiteral("job"), one.jobId},
                                 {QStringLiteral("host"), one.host},
                                 {QStringLiteral("runFolder"), one.runFolder},
                                 {QStringLiteral("ending"), one.result.ending},
                                 {QStringLiteral("verdict"), one.result.verdict},
                                 {QStringLiteral("iterations"), figure(one.result.iterations)},
                                 {QStringLiteral("slowest"), figure(one.result.slowest)},
                                 {QStringLiteral("monitors"), monitors}});
    }
    const QByteArray expected = QJsonDocument(QJsonObject{{QStringLiteral("template"), record.templateScript},
                                                          {QStringLiteral("parameters"), QJsonArray::fromStringList(record.parameters)},
                                                          {QStringLiteral("created"), QStringLiteral("2027-01-04T12:00:00")},
                                                          {QStringLiteral("atOnce"), 4},
                                                          {QStringLiteral("cases"), cases}})
                                    .toJson(QJsonDocument::Compact);

    // The folder has to exist before a file can be created in it.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("wing.cases"))));
    BatchFile file(dir.filePath(QStringLiteral("wing.cases/sweep-20270104-120000.json")));
    // Taking the file must succeed before the record is written to it.
    QVERIFY(file.take());
    file.write(record);
    QFile written(file.path());
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Compares all bytes at once: key order, escapes, number format and the absence of spaces.
    QCOMPARE(written.readAll(), expected);
    SweepRecord read;
    QVERIFY(file.read(&read));
    // Reading back gives all nine cases, and the third still has its text beyond ASCII unchanged.
    QCOMPARE(int(read.cases.size()), 9);
    QCOMPARE(read.cases[2].values.values, (QStringList{QStringLiteral("3"), QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x80\xa8")}));
}

// Supplies main with an application object and runs the private slots. The moc file is included
// after the class because Q_OBJECT is used in a source file, not a header.
QTEST_MAIN(TestSweeps)
#include "tst_sweeps.moc"
