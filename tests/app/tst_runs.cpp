#include "EditorSettings.h"
#include "ManagerSettings.h"
#include "OrvExternalScriptEditor.h"
#include "ResidualPlot.h"
#include "Run.h"
#include "RunBook.h"
#include "RunList.h"
#include "RunTable.h"
#include "RunView.h"
#include "RunsPanel.h"
#include "SweepPanel.h"
#include "fixture.h"
#include "windowparts.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {
constexpr int Timeout = 20000;

// A run whose log the test writes itself, and whose end it decides.
class WrittenRun : public Run
{
public:
    WrittenRun(const QString &script, QObject *parent) : Run(script, parent) {}
    void start() override
    {
        RunStatus status;
        status.phase = RunStatus::Running;
        status.started = QDateTime::currentDateTime();
        setStatus(status);
    }
    void stop() override { end(RunStatus::Stopped); }
    void end(RunStatus::Outcome outcome)
    {
        RunStatus status = this->status();
        status.phase = RunStatus::Ended;
        status.outcome = outcome;
        status.ended = QDateTime::currentDateTime();
        setStatus(status);
    }
    bool endsWithItsObject() const override { return true; }
};

// A residual table of iterations from..to, each residual falling a decade every 100.
QByteArray residualRows(int from, int to)
{
    QByteArray rows = from == 1 ? QByteArray("iter p U\n") : QByteArray();
    for (int i = from; i <= to; ++i)
        rows += QByteArray::number(i) + ' ' + QByteArray::number(std::pow(10.0, -i / 100.0), 'e', 4) + ' '
                + QByteArray::number(0.5 * std::pow(10.0, -i / 100.0), 'e', 4) + '\n';
    return rows;
}
const QString Executing = QStringLiteral("Executing ...");
const QString Done = QStringLiteral("Done.");

// Writes past a size limit fail, as on a full disk, even for root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = rlim_t(bytes);
        set_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    bool set() const { return set_; }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
    bool set_ = false;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList scriptsIn(const QList<RunRecord> &records)
{
    QStringList names;
    for (const RunRecord &record : records)
        names << QFileInfo(record.script).fileName();
    return names;
}

RunRecord record(const QString &script, int minutesAgo)
{
    RunRecord record;
    record.script = script;
    record.status.phase = RunStatus::Ended;
    record.status.outcome = RunStatus::Done;
    record.status.started = QDateTime::currentDateTime().addSecs(-60 * minutesAgo - 30);
    record.status.ended = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
    record.id = RunBook::newId(record.status.started);
    return record;
}
} // namespace

// The list of runs: every run of the window followed, each shown on asking
// and stoppable from its row, and the runs of earlier sessions kept.
class TestRuns : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bookKeepsTheNewestAndNothingElse();
    void logFateOfAPastRun_data();
    void logFateOfAPastRun();
    void runsFollowedWithoutAView();
    void stopAtTargetIsAChoicePerRun();
    void twoRunsAtOnceEachShownAndStopped();
    void pastRunsAfterARestartShowTheirLogWithoutRunning();
    void runsTickedAreComparedOnOnePlot();
    void theListAndThePlotShowOneJudge();
    void runsEndingWithTheWindowAreKept();
    void anEarlierRunWrittenOverSaysSo();
    void anUnreadableBookIsSaidAndLeftAlone();
    void aBookThatCannotBeWrittenIsLeftWholeAndSaidOnce();
    void theRunsThatEndedLastAreKeptWhateverTheirDates();
    void oddFieldsAreBoundedOnReading();
    void aLockHeldElsewhereHoldsNothingAndLosesNothing();
    void withoutTheSettingsFolderNoBookIsKeptAndNothingSaid();
    void theWindowKeepsItsSizeAcrossRestarts();
    void draggedSizesAreKeptAcrossRestarts();
    void theListKeepsItsPartAsTheWindowGrows_data();
    void theListKeepsItsPartAsTheWindowGrows();
    void listColumnsFitWhatTheyHold();
    void aLongStateLeavesTheOtherColumnsInView();

private:
    // The window on script, Run pressed.
    void run(const QString &script);
    // A run of name that ends at once, in list.
    void endRun(RunList &list, const QString &name);
    int rowOf(const QString &name) const;

    std::unique_ptr<Machine> machine;
    std::unique_ptr<OrvExternalScriptEditor> window;
};

void TestRuns::init()
{
    machine = std::make_unique<Machine>();
    machine->installStandin();
    QDir().mkpath(settingsDirectory());
    window = std::make_unique<OrvExternalScriptEditor>();
}

void TestRuns::cleanup()
{
    window.reset();
    machine.reset();
}

void TestRuns::run(const QString &script)
{
    partsOf(window).leFileName->setText(script);
    QVERIFY(partsOf(window).tbRun->isEnabled());
    QTest::mouseClick(partsOf(window).tbRun, Qt::LeftButton);
}

int TestRuns::rowOf(const QString &name) const
{
    for (int row = 0; row < partsOf(window).runList->count(); ++row)
        if (partsOf(window).runsPanel->rows()->index(row, RunTable::Script).data().toString() == name)
            return row;
    return -1;
}

// At most the newest MaxRecords, newest first; a file not the book's is left as it is.
void TestRuns::bookKeepsTheNewestAndNothingElse()
{
    RunBook book(runBookPath());
    const QString script = machine->writeFile(QStringLiteral("a.script"), "exit 0\n");
    for (int i = 0; i < RunBook::MaxRecords + 5; ++i)
        QVERIFY(book.add(record(script, RunBook::MaxRecords + 5 - i)));
    const QList<RunRecord> kept = book.records().value_or(QList<RunRecord>());
    QCOMPARE(kept.size(), RunBook::MaxRecords);
    QVERIFY(kept.first().status.started > kept.last().status.started);
    QVERIFY(kept.last().status.started > QDateTime::currentDateTime().addSecs(-60 * (RunBook::MaxRecords + 1)));

    QFile file(runBookPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not the book's\n");
    file.close();
    QVERIFY(!book.add(record(script, 0)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not the book's\n"));
}

void TestRuns::logFateOfAPastRun_data()
{
    QTest::addColumn<QByteArray>("after"); // what happens to the log once the run is over
    QTest::addColumn<int>("fate");
    QTest::newRow("left alone") << QByteArray() << int(LogFate::Intact);
    QTest::newRow("deleted") << QByteArray("delete") << int(LogFate::Gone);
    QTest::newRow("a later run wrote it") << QByteArray("later run\n") << int(LogFate::Rewritten);
}

void TestRuns::logFateOfAPastRun()
{
    QFETCH(QByteArray, after);
    QFETCH(int, fate);
    const QString script = machine->writeFile(QStringLiteral("a.script"), "exit 0\n");
    machine->writeFile(QStringLiteral("a.script.log"), "this run's log\n");
    RunRecord past = record(script, 1);
    past.logSize = QFileInfo(script + QStringLiteral(".log")).size();
    past.logModified = QFileInfo(script + QStringLiteral(".log")).lastModified();
    if (after == "delete")
        QVERIFY(QFile::remove(script + QStringLiteral(".log")));
    else if (!after.isEmpty())
        machine->writeFile(QStringLiteral("a.script.log"), after);
    QCOMPARE(int(logFate(past)), fate);
}

// The list alone, no window: a run's log read as it grows, read again from
// its start when it shrinks (as tail -F does), and the run kept in the book
// once over, for the next list.
void TestRuns::runsFollowedWithoutAView()
{
    const QString script = machine->writeFile(QStringLiteral("case.script"), "");
    const QString log = machine->writeFile(QStringLiteral("case.script.log"), residualRows(1, 150));
    RunList list(runBookPath());
    RunTable rows(&list);
    auto *run = new WrittenRun(script, nullptr);
    list.add(run);
    run->start();
    list.pollNow();
    QCOMPARE(rows.index(0, RunTable::Iteration).data().toString(), QStringLiteral("150"));
    QCOMPARE(rows.index(0, RunTable::State).data().toString(), Executing);

    machine->writeFile(QStringLiteral("case.script.log"), residualRows(1, 40)); // shorter: started again
    list.pollNow();
    QCOMPARE(rows.index(0, RunTable::Iteration).data().toString(), QStringLiteral("40"));
    QFile more(log);
    QVERIFY(more.open(QIODevice::Append));
    more.write(residualRows(41, 260));
    more.close();
    QSignalSpy ended(&list, &RunList::runEnded); // once its log is read to its end, off the window's thread
    run->end(RunStatus::Done);
    QVERIFY(ended.wait(Timeout));
    QCOMPARE(rows.index(0, RunTable::Iteration).data().toString(), QStringLiteral("260")); // read to its end when it ended
    QCOMPARE(rows.index(0, RunTable::Verdict).data().toString(), QStringLiteral("converging"));

    QVERIFY(list.waitForBook(Timeout));
    RunList next(runBookPath());
    RunTable nextRows(&next);
    next.loadPast();
    QTRY_COMPARE(nextRows.rowCount(), 1);
    QCOMPARE(nextRows.index(0, RunTable::Iteration).data().toString(), QStringLiteral("260"));
    QCOMPARE(nextRows.index(0, RunTable::Verdict).data().toString(), QStringLiteral("converging"));
    QCOMPARE(nextRows.index(0, RunTable::State).data().toString(), Done);
    QVERIFY(next.outlineOf(next.runAt(0)).contains("\"p\",260,"));
}

void TestRuns::stopAtTargetIsAChoicePerRun()
{
    RunList list(runBookPath());
    QList<WrittenRun *> runs;
    for (const char *name : {"a.script", "b.script"}) {
        const QString script = machine->writeFile(QLatin1String(name), "");
        machine->writeFile(QLatin1String(name) + QStringLiteral(".log"), residualRows(1, 350));
        rememberTarget(script, 1e-3);
        runs << new WrittenRun(script, nullptr);
        list.add(runs.last());
        runs.last()->start();
    }
    list.setStopAtTarget(runs[0], true);
    list.pollNow();
    QCOMPARE(runs[0]->status().outcome, RunStatus::Stopped); // 1e-3.5 and below: reached
    QVERIFY(!runs[1]->isOver());

    // Ticked for comparison: at most eight.
    for (int i = 0; i < RunList::MaxCompared + 2; ++i)
        list.add(new WrittenRun(machine->writeFile(QStringLiteral("c%1.script").arg(i), ""), nullptr));
    RunTable rows(&list);
    for (int row = 0; row < rows.rowCount(); ++row)
        rows.setData(rows.index(row, RunTable::Script), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(list.compared().size(), RunList::MaxCompared);
}

// Two scripts at once: both listed and followed, either shown on asking,
// each stopped from its row without touching the other, no line of either
// log lost.
void TestRuns::twoRunsAtOnceEachShownAndStopped()
{
    window->show();
    const QString first = machine->writeFile(QStringLiteral("first.script"), "write first going\niterations 400 20\nhang\n");
    const QString second = machine->writeFile(QStringLiteral("second.script"), "write second going\nhang\n");
    run(first);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().startsWith(QStringLiteral("first going\n")), Timeout);
    run(second);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText(), QStringLiteral("second going\n"), Timeout);
    QCOMPARE(partsOf(window).runList->count(), 2);
    QVERIFY(partsOf(window).runsPanel->isVisible());
    QCOMPARE(partsOf(window).runsPanel->selected(), partsOf(window).runView->shown());

    // The first, not shown, is still followed: its residuals judged from its log.
    const int firstRow = rowOf(QStringLiteral("first.script"));
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).runsPanel->rows()->index(firstRow, RunTable::Iteration).data().toDouble() >= 50, Timeout);
    QCOMPARE(partsOf(window).runsPanel->rows()->index(firstRow, RunTable::State).data().toString(), Executing);

    // Shown on asking (the keyboard in the list): its whole log, its plot.
    partsOf(window).runsTable->setFocus();
    partsOf(window).runsTable->setCurrentIndex(partsOf(window).runsTable->model()->index(firstRow, 0));
    QCOMPARE(partsOf(window).runView->shown()->script(), first);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().startsWith(QStringLiteral("first going\n")), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!partsOf(window).residualPlot->series(0).isEmpty(), Timeout);
    QCOMPARE(partsOf(window).lblStatus->text(), Executing);

    // The second stopped from its row (Delete): the first goes on, still shown.
    const int secondRow = rowOf(QStringLiteral("second.script"));
    Run *secondRun = partsOf(window).runList->runAt(secondRow);
    partsOf(window).runsTable->setCurrentIndex(partsOf(window).runsTable->model()->index(secondRow, 0));
    QTest::keyClick(partsOf(window).runsTable, Qt::Key_Delete);
    QTRY_VERIFY_WITH_TIMEOUT(secondRun->isOver(), Timeout);
    QCOMPARE(secondRun->status().outcome, RunStatus::Stopped);
    Run *firstRun = partsOf(window).runList->runAt(rowOf(QStringLiteral("first.script")));
    QVERIFY(!firstRun->isOver());
    partsOf(window).runsPanel->select(firstRun);
    QTest::mouseClick(partsOf(window).tbStopSelected, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(firstRun->isOver(), Timeout);
    QFile log(second + QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("second going\n"));
}

// After a restart the runs of the last session are listed; choosing a
// script shows its newest run's log and plot, and nothing runs or is emptied.
void TestRuns::pastRunsAfterARestartShowTheirLogWithoutRunning()
{
    const QString script = machine->writeFile(QStringLiteral("wing.script"), "write wing start\niterations 300 0\n");
    run(script);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    QFile log(script + QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    log.close();
    QVERIFY(written.startsWith("wing start\n"));
    window.reset();

    window = std::make_unique<OrvExternalScriptEditor>();
    QTRY_COMPARE(partsOf(window).runList->count(), 1);
    QCOMPARE(partsOf(window).runsPanel->rows()->index(0, RunTable::State).data().toString(), Done);
    QCOMPARE(partsOf(window).runsPanel->rows()->index(0, RunTable::Iteration).data().toString(), QStringLiteral("300"));
    window->showScriptAtStart(script);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().size(), qsizetype(written.size()), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!partsOf(window).residualPlot->series(0).isEmpty(), Timeout);
    QCOMPARE(partsOf(window).lblStatus->text(), Done);
    QVERIFY(partsOf(window).tbStop->isHidden());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), written); // nothing emptied, nothing ran

    // A later run writes the log over: the past run says so, and draws what was kept.
    window.reset();
    machine->writeFile(QStringLiteral("wing.script.log"), "someone else's text\n");
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->showScriptAtStart(script);
    QTRY_VERIFY2(partsOf(window).lblDetail->text().contains(QStringLiteral("wrote over")), qPrintable(partsOf(window).lblDetail->text()));
    QCOMPARE(partsOf(window).tbFeedback->toPlainText(), QString());
    QCOMPARE(partsOf(window).residualPlot->comparedCount(), 1);
    // ...and it is shown, and Plot hides and shows it again.
    QTRY_VERIFY(partsOf(window).plotDock->isVisible());
    auto *plotButton = window->findChild<QAbstractButton *>(QStringLiteral("tbPlot"));
    QVERIFY(plotButton && plotButton->isChecked());
    plotButton->click();
    QTRY_VERIFY(!partsOf(window).plotDock->isVisible());
    plotButton->click();
    QTRY_VERIFY(partsOf(window).plotDock->isVisible());
}

// Ticked in the list, up to eight: drawn together, each named by its script.
void TestRuns::runsTickedAreComparedOnOnePlot()
{
    for (const char *name : {"coarse.script", "medium.script", "fine.script"}) {
        run(machine->writeFile(QLatin1String(name), "iterations 120 0\n"));
        QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    }
    QCOMPARE(partsOf(window).runList->count(), 3);
    for (int row = 0; row < 3; ++row)
        QVERIFY(partsOf(window).runsPanel->rows()->setData(partsOf(window).runsPanel->rows()->index(row, RunTable::Script), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(partsOf(window).residualPlot->comparedCount(), 3);
    QVERIFY(partsOf(window).runList->runAt(0)->status().started.isValid());
    partsOf(window).runsPanel->rows()->setData(partsOf(window).runsPanel->rows()->index(1, RunTable::Script), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(partsOf(window).residualPlot->comparedCount(), 2);
}

// The list's verdict and the plot's are one judge's, the run's own: while it
// goes, while another run goes unseen, once it is over, and when it is shown
// again after another run.
void TestRuns::theListAndThePlotShowOneJudge()
{
    run(machine->writeFile(QStringLiteral("first.script"), "iterations 150 20\n"));
    Run *first = partsOf(window).runList->runAt(0);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).residualPlot->series(0).size() > 10, Timeout);
    QCOMPARE(partsOf(window).runList->judgeOf(first), &partsOf(window).residualPlot->judge());

    run(machine->writeFile(QStringLiteral("second.script"), "iterations 60 0\n"));
    Run *second = partsOf(window).runList->runAt(0);
    QVERIFY(second != first);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    const RunJudge *firstBefore = partsOf(window).runList->judgeOf(first);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).runList->judgeOf(first) != firstBefore, Timeout); // read on, not shown
    QCOMPARE(partsOf(window).runList->judgeOf(second), &partsOf(window).residualPlot->judge());
    QCOMPARE(partsOf(window).runsPanel->rows()->index(0, RunTable::Verdict).data().toString(), partsOf(window).residualPlot->judge().shortVerdict());
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).runsPanel->rows()->index(1, RunTable::State).data().toString(), Done, Timeout);
    QCOMPARE(partsOf(window).runList->judgeOf(second), &partsOf(window).residualPlot->judge());

    partsOf(window).runsTable->setCurrentIndex(partsOf(window).runsTable->model()->index(1, 0));
    QCOMPARE(partsOf(window).runView->shown(), first);
    QCOMPARE(partsOf(window).runList->judgeOf(first), &partsOf(window).residualPlot->judge());
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).residualPlot->series(0).size(), 150, Timeout);
    QCOMPARE(partsOf(window).runList->judgeOf(first), &partsOf(window).residualPlot->judge());
    QCOMPARE(partsOf(window).runsPanel->rows()->index(1, RunTable::Verdict).data().toString(), partsOf(window).residualPlot->judge().shortVerdict());
}

// A run of this computer still going when the window goes ends with it, and
// is kept as stopped; the next window lists it.
void TestRuns::runsEndingWithTheWindowAreKept()
{
    run(machine->writeFile(QStringLiteral("long.script"), "write going\nhang\n"));
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().startsWith(QStringLiteral("going")), Timeout);
    window.reset();
    window = std::make_unique<OrvExternalScriptEditor>();
    QTRY_COMPARE(partsOf(window).runList->count(), 1);
    QCOMPARE(partsOf(window).runsPanel->rows()->index(0, RunTable::State).data().toString(), QStringLiteral("Stopped."));
}

// Of two runs of one script this session, the first no longer has its log:
// shown, it says so and draws what was kept of it, not the second's text.
void TestRuns::anEarlierRunWrittenOverSaysSo()
{
    const QString script = machine->writeFile(QStringLiteral("a.script"), "write first\niterations 30 0\n");
    run(script);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    machine->writeFile(QStringLiteral("a.script"), "write second\niterations 300 0\n");
    run(script);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().startsWith(QStringLiteral("second")), Timeout);
    partsOf(window).runsTable->setCurrentIndex(partsOf(window).runsTable->model()->index(1, 0));
    QCOMPARE(partsOf(window).runView->shown(), partsOf(window).runList->runAt(1));
    QCOMPARE(partsOf(window).tbFeedback->toPlainText(), QString());
    QVERIFY2(partsOf(window).lblDetail->text().contains(QStringLiteral("wrote over")), qPrintable(partsOf(window).lblDetail->text()));
    QCOMPARE(partsOf(window).residualPlot->comparedCount(), 1);
    // The plot has no log of this run to look in, and does not say it found nothing there.
    auto *verdicts = partsOf(window).residualPlot->findChild<QLabel *>(QStringLiteral("convergenceVerdicts"));
    QVERIFY(verdicts);
    QTRY_VERIFY2(!verdicts->text().contains(QStringLiteral("No residuals found")), qPrintable(verdicts->text()));
}

void TestRuns::anUnreadableBookIsSaidAndLeftAlone()
{
    window.reset();
    QDir().mkpath(QFileInfo(runBookPath()).absolutePath());
    const QByteArray damaged("{\"runs\":[{\"id\":\"1\",");
    QFile book(runBookPath());
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.write(damaged);
    book.close();
    window = std::make_unique<OrvExternalScriptEditor>();
    QMessageBox *said = nullptr;
    QTRY_VERIFY((said = window->findChild<QMessageBox *>(QStringLiteral("failureMessage"))));
    QVERIFY(said->text().contains(QStringLiteral("cannot be read")));
    run(machine->writeFile(QStringLiteral("b.script"), "exit 0\n"));
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    QVERIFY(book.open(QIODevice::ReadOnly));
    QCOMPARE(book.readAll(), damaged);
}

void TestRuns::endRun(RunList &list, const QString &name)
{
    auto *run = new WrittenRun(machine->writeFile(name, ""), nullptr);
    list.add(run);
    run->start();
    QSignalSpy ended(&list, &RunList::runEnded); // once its log is read to its end, off the window's thread
    run->end(RunStatus::Done);
    QVERIFY(ended.count() == 1 || ended.wait(Timeout));
}

// A book small enough to go to the disk only as it is closed: the failure
// comes at the last moment, and the old book must still be there after it.
void TestRuns::aBookThatCannotBeWrittenIsLeftWholeAndSaidOnce()
{
    RunBook book(runBookPath());
    const QString script = machine->writeFile(QStringLiteral("a.script"), "exit 0\n");
    for (int i = 0; i < 10; ++i)
        QVERIFY(book.add(record(script, 100 - i)));
    const QByteArray before = readAll(runBookPath());
    QVERIFY(before.size() > 2048 && before.size() < 16 * 1024);

    RunList list(runBookPath());
    QSignalSpy trouble(&list, &RunList::bookTrouble);
    {
        FileSizeLimit full(before.size() / 2);
        QVERIFY(full.set());
        endRun(list, QStringLiteral("b.script"));
        QTRY_COMPARE(trouble.count(), 1);
        QVERIFY(trouble.first().first().toString().contains(QStringLiteral("cannot be written")));
        endRun(list, QStringLiteral("c.script"));
        QVERIFY(!list.waitForBook(300));
        QCOMPARE(readAll(runBookPath()), before);
    }
    // Room again: the runs that waited are written with the next.
    endRun(list, QStringLiteral("d.script"));
    QVERIFY(list.waitForBook(Timeout));
    QCOMPARE(trouble.count(), 1);
    const QList<RunRecord> kept = book.records().value_or(QList<RunRecord>());
    QCOMPARE(kept.size(), 13);
    QCOMPARE(scriptsIn(kept).mid(0, 4), (QStringList{"d.script", "c.script", "b.script", "a.script"}));
}

// A copied or hand-edited book whose runs are dated in the future: the run
// that just ended is kept all the same, first.
void TestRuns::theRunsThatEndedLastAreKeptWhateverTheirDates()
{
    RunBook book(runBookPath());
    const QString script = machine->writeFile(QStringLiteral("future.script"), "exit 0\n");
    for (int i = 0; i < RunBook::MaxRecords; ++i) {
        RunRecord future = record(script, 0);
        future.status.started = QDateTime(QDate(9999, 1, 1), QTime(12, 0)).addSecs(i);
        future.status.ended = future.status.started.addSecs(30);
        future.id = RunBook::newId(future.status.started);
        QVERIFY(book.add(future));
    }
    RunList list(runBookPath());
    endRun(list, QStringLiteral("today.script"));
    QVERIFY(list.waitForBook(Timeout));
    const QList<RunRecord> kept = book.records().value_or(QList<RunRecord>());
    QCOMPARE(kept.size(), RunBook::MaxRecords);
    QCOMPARE(QFileInfo(kept.first().script).fileName(), QStringLiteral("today.script"));
}

// Megabytes where a word belongs: cut short or left out as the book is read,
// never handed to the list.
void TestRuns::oddFieldsAreBoundedOnReading()
{
    const QString script = machine->writeFile(QStringLiteral("odd.script"), "exit 0\n");
    QJsonObject odd{
        {QStringLiteral("id"), QStringLiteral("1767225600000-odd")},
        {QStringLiteral("script"), script},
        {QStringLiteral("outcome"), int(RunStatus::Failed)},
        {QStringLiteral("message"), QString(12 * 1024 * 1024, u'm')},
        {QStringLiteral("verdict"), QString(1024 * 1024, u'v')},
        {QStringLiteral("jobId"), QString(1024 * 1024, u'7')},
        {QStringLiteral("verdictColour"), QStringLiteral("#00ff00; font-size: 900px")},
        {QStringLiteral("started"), QStringLiteral("2027-01-04T10:00:00.000Z")},
    };
    QDir().mkpath(QFileInfo(runBookPath()).absolutePath());
    QFile file(runBookPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("runs"), QJsonArray{odd}}}).toJson(QJsonDocument::Compact));
    file.close();

    RunList list(runBookPath());
    list.loadPast();
    QTRY_COMPARE(list.count(), 1);
    const RunRecord read = list.recordOf(list.runAt(0));
    QCOMPARE(read.status.message.size(), qsizetype(4096));
    QVERIFY(read.status.message.endsWith(QChar(0x2026)));
    QCOMPARE(read.verdict, QString());
    QCOMPARE(read.status.jobId, QString());
    QCOMPARE(read.verdictColour, QString());
}

// Another window holds the book's lock and does not let go: the run that
// ends is written once it does; one still waiting when this list goes is
// left beside the book, and the next list has it.
void TestRuns::aLockHeldElsewhereHoldsNothingAndLosesNothing()
{
    QDir().mkpath(QFileInfo(runBookPath()).absolutePath());
    QLockFile held(runBookPath() + QStringLiteral(".lock"));
    {
        RunList list(runBookPath());
        QVERIFY(held.lock());
        endRun(list, QStringLiteral("waits.script"));
        QVERIFY(!list.waitForBook(300));
        QVERIFY(!QFile::exists(runBookPath()));
        held.unlock();
        QVERIFY(list.waitForBook(Timeout));
        QVERIFY(held.lock());
        endRun(list, QStringLiteral("left.script"));
    } // gone while the lock is still held
    held.unlock();
    QCOMPARE(scriptsIn(RunBook(runBookPath()).records().value_or(QList<RunRecord>())),
             (QStringList{"left.script", "waits.script"}));
    RunList next(runBookPath());
    endRun(next, QStringLiteral("next.script"));
    QVERIFY(next.waitForBook(Timeout));
    QCOMPARE(scriptsIn(RunBook(runBookPath()).records().value_or(QList<RunRecord>())),
             (QStringList{"next.script", "left.script", "waits.script"}));
    QCOMPARE(QDir(QFileInfo(runBookPath()).absolutePath()).entryList({"*.waiting-*"}, QDir::Files | QDir::Hidden),
             QStringList()); // taken in
}

// The manager never makes the settings folder: without it no run is kept,
// and that is no trouble to tell.
void TestRuns::withoutTheSettingsFolderNoBookIsKeptAndNothingSaid()
{
    window.reset();
    QVERIFY(QDir(settingsDirectory()).removeRecursively());
    RunList list(runBookPath());
    QSignalSpy trouble(&list, &RunList::bookTrouble);
    endRun(list, QStringLiteral("a.script"));
    QVERIFY(list.waitForBook(Timeout));
    QCOMPARE(trouble.count(), 0);
    QVERIFY(!QFileInfo::exists(settingsDirectory()));
}

// The list grows the window when it first appears in use; a window opening
// with past runs opens at the size it was closed at, start after start.
void TestRuns::theWindowKeepsItsSizeAcrossRestarts()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    run(machine->writeFile(QStringLiteral("a.script"), "exit 0\n"));
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    QList<int> heights;
    for (int start = 0; start < 3; ++start) {
        window.reset(); // its place kept as it goes
        window = std::make_unique<OrvExternalScriptEditor>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(partsOf(window).runsPanel->isVisible());
        heights << window->height();
    }
    QCOMPARE(heights[1], heights[0]);
    QCOMPARE(heights[2], heights[0]);
}

// What the user drags (the list's edge, the plot's, a column of the list, the
// sweep's split) is theirs: kept in the next window, as part of a window of
// another size (maximised, say).
void TestRuns::draggedSizesAreKeptAcrossRestarts()
{
    const QString script = machine->writeFile(QStringLiteral("wing.script"), "write wing start\niterations 300 0\n");
    run(script);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    const auto restart = [&] {
        window.reset();
        window = std::make_unique<OrvExternalScriptEditor>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->showScriptAtStart(script); // the past run: its log, its plot and the list
        QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).plotDock->isVisible(), Timeout);
        QVERIFY(partsOf(window).runsPanel->isVisible());
    };
    restart();
    window->resize(1200, 800);
    QTRY_COMPARE(window->size(), QSize(1200, 800));

    // The list's lower edge, 60 down; the plot's left edge, 100 to the left.
    const int listBefore = partsOf(window).runsPanel->height();
    const QRect central = window->centralWidget()->geometry();
    const QPoint listEdge(central.center().x(), (partsOf(window).runsPanel->geometry().bottom() + central.top() + 1) / 2);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, listEdge);
    QTest::mouseMove(window.get(), listEdge + QPoint(0, 60));
    QTRY_COMPARE(partsOf(window).runsPanel->height(), listBefore + 60); // moved while the button is held
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, listEdge + QPoint(0, 60));
    const int plotBefore = partsOf(window).plotDock->width();
    const QPoint plotEdge((central.right() + partsOf(window).plotDock->geometry().left() + 1) / 2,
                          partsOf(window).plotDock->geometry().center().y());
    QTest::mousePress(window.get(), Qt::LeftButton, {}, plotEdge);
    QTest::mouseMove(window.get(), plotEdge - QPoint(100, 0));
    QTRY_COMPARE(partsOf(window).plotDock->width(), plotBefore + 100);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, plotEdge - QPoint(100, 0));
    QHeaderView *header = partsOf(window).runsTable->horizontalHeader();
    header->resizeSection(RunTable::Script, 260);
    // The sweep's table and chart, one above the other in a panel this narrow.
    partsOf(window).tbSweep->click();
    QTRY_VERIFY(partsOf(window).sweepPanel->isVisible());
    auto *split = partsOf(window).sweepPanel->findChild<QSplitter *>(QStringLiteral("splResults"));
    QVERIFY(split);
    const auto showResults = [&] { // its page of the panel
        auto *pages = partsOf(window).sweepPanel->findChild<QTabWidget *>();
        for (int page = 0; pages && page < pages->count(); ++page)
            if (pages->widget(page)->isAncestorOf(split))
                pages->setCurrentIndex(page);
    };
    showResults();
    QTRY_VERIFY(split->sizes().value(0) > 40 && split->sizes().value(1) > 40);
    const QList<int> splitBefore = split->sizes();
    const QPoint along = split->orientation() == Qt::Vertical ? QPoint(0, -30) : QPoint(-30, 0);
    QTest::mousePress(split->handle(1), Qt::LeftButton, {}, split->handle(1)->rect().center());
    QTest::mouseMove(split->handle(1), split->handle(1)->rect().center() + along);
    QTest::mouseRelease(split->handle(1), Qt::LeftButton, {}, split->handle(1)->rect().center() + along);
    QTRY_COMPARE(split->sizes().value(0), splitBefore[0] - 30);
    const double splitShare = double(splitBefore[0] - 30) / (splitBefore[0] + splitBefore[1]);
    partsOf(window).tbSweep->click();
    QTRY_VERIFY(!partsOf(window).sweepPanel->isVisible());
    const double listShare = (listBefore + 60) / 800.0;
    const double plotShare = (plotBefore + 100) / 1200.0;

    restart();
    window->resize(1600, 1000);
    QTRY_COMPARE(window->size(), QSize(1600, 1000));
    QTRY_VERIFY2(std::abs(partsOf(window).runsPanel->height() / 1000.0 - listShare) < 0.02,
                 qPrintable(QStringLiteral("the list %1 of 1000, was %2").arg(partsOf(window).runsPanel->height()).arg(listShare)));
    QTRY_VERIFY2(std::abs(partsOf(window).plotDock->width() / 1600.0 - plotShare) < 0.02,
                 qPrintable(QStringLiteral("the plot %1 of 1600, was %2").arg(partsOf(window).plotDock->width()).arg(plotShare)));
    QCOMPARE(partsOf(window).runsTable->horizontalHeader()->sectionSize(RunTable::Script), 260);
    partsOf(window).tbSweep->click();
    QTRY_VERIFY(partsOf(window).sweepPanel->isVisible());
    split = partsOf(window).sweepPanel->findChild<QSplitter *>(QStringLiteral("splResults"));
    showResults();
    QTRY_VERIFY2(std::abs(double(split->sizes().value(0)) / (split->sizes().value(0) + split->sizes().value(1)) - splitShare) < 0.03,
                 qPrintable(QStringLiteral("the sweep's table %1 of %2, was %3")
                                .arg(split->sizes().value(0))
                                .arg(split->sizes().value(0) + split->sizes().value(1))
                                .arg(splitShare)));
}

void TestRuns::theListKeepsItsPartAsTheWindowGrows_data()
{
    QTest::addColumn<bool>("restarted");
    QTest::newRow("a second run: the list comes into the window shown") << false;
    QTest::newRow("a restart: the list is there before the window shows") << true;
}

// Maximised, the list shows as many more rows as the log more lines: its
// part of the window stays, at least a good few rows.
void TestRuns::theListKeepsItsPartAsTheWindowGrows()
{
    QFETCH(bool, restarted);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString script = machine->writeFile(QStringLiteral("a.script"), "exit 0\n");
    for (int i = 0; i < 2; ++i) {
        run(script);
        QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    }
    if (restarted) {
        window.reset();
        window = std::make_unique<OrvExternalScriptEditor>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    QTRY_VERIFY(partsOf(window).runsPanel->isVisible());
    const int rowHeight = partsOf(window).runsTable->verticalHeader()->defaultSectionSize();
    QTRY_VERIFY(partsOf(window).runsPanel->height() >= 6 * rowHeight);
    const double share = double(partsOf(window).runsPanel->height()) / window->height();
    window->resize(1900, 1000);
    QTRY_COMPARE(window->size(), QSize(1900, 1000));
    QTRY_VERIFY2(std::abs(partsOf(window).runsPanel->height() / 1000.0 - share) < 0.02,
                 qPrintable(QStringLiteral("%1 of 1000, was %2").arg(partsOf(window).runsPanel->height()).arg(share)));
    QVERIFY(partsOf(window).runsPanel->height() >= 12 * rowHeight);
}

// Each column of the list as wide as its heading and what it holds, no
// wider: an empty one takes no more than its heading.
void TestRuns::listColumnsFitWhatTheyHold()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    for (const char *name : {"a.script", "a-much-longer-name-for-a-script.script"}) {
        run(machine->writeFile(QLatin1String(name), "iterations 30 0\n"));
        QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    }
    QTRY_VERIFY(partsOf(window).runsPanel->isVisible());
    window->resize(1900, 1000);
    QTableView *table = partsOf(window).runsTable;
    QHeaderView *header = table->horizontalHeader();
    const QFontMetrics metrics(table->font());
    const QFontMetrics headings(header->font());
    for (int column = 0; column < RunTable::ColumnCount; ++column) {
        const QString heading = partsOf(window).runsPanel->rows()->headerData(column, Qt::Horizontal).toString();
        int widest = headings.horizontalAdvance(heading);
        for (int row = 0; row < partsOf(window).runList->count(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(partsOf(window).runsPanel->rows()->index(row, column).data().toString()));
        // Whole, with a cell's margins, and no more than a little over.
        QTRY_VERIFY2(table->columnWidth(column) >= widest && table->columnWidth(column) <= widest + 60,
                     qPrintable(QStringLiteral("%1: %2 for %3").arg(heading).arg(table->columnWidth(column)).arg(widest)));
    }
    QVERIFY(partsOf(window).runsPanel->rows()->index(0, RunTable::Job).data().toString().isEmpty());
    QVERIFY(table->columnWidth(RunTable::Job) < table->viewport()->width() / 10);
}

// A run that ended with a long message (a scheduler's, a damaged book's) is
// cut short in its column, whole in its tool tip: the columns after it stay
// in view.
void TestRuns::aLongStateLeavesTheOtherColumnsInView()
{
    RunRecord failed = record(machine->writeFile(QStringLiteral("failed.script"), "exit 0\n"), 5);
    failed.status.outcome = RunStatus::Refused;
    failed.status.message = QStringLiteral("sbatch: error: ") + QString(1000, u'x');
    QVERIFY(RunBook(runBookPath()).add(failed));
    QVERIFY(RunBook(runBookPath()).add(record(machine->writeFile(QStringLiteral("done.script"), "exit 0\n"), 1)));
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->resize(1900, 1000);
    QTRY_VERIFY(partsOf(window).runsPanel->isVisible());
    QTRY_COMPARE(partsOf(window).runList->count(), 2);
    QTableView *table = partsOf(window).runsTable;
    QTRY_VERIFY2(table->columnViewportPosition(RunTable::Job) + table->columnWidth(RunTable::Job)
                     <= table->viewport()->width(),
                 qPrintable(QStringLiteral("State %1 wide in %2").arg(table->columnWidth(RunTable::State))
                                .arg(table->viewport()->width())));
    const QString tip = partsOf(window).runsPanel->rows()->index(rowOf(QStringLiteral("failed.script")), RunTable::State)
                            .data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QString(1000, u'x')), qPrintable(tip.left(100)));
}

QTEST_MAIN(TestRuns)
#include "tst_runs.moc"
