#include "LocalRun.h"
#include "OrvExternalScriptEditor.h"
#include "RunList.h"
#include "RunTable.h"
#include "RunsPanel.h"
#include "RunView.h"
#include "RunText.h"
#include "fixture.h"
#include "windowparts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cerrno>

namespace {

// Milliseconds, and an upper limit: the QTRY macros go on as soon as their condition holds, so a
// generous value costs time only when a test fails.
constexpr int SolverTimeout = 20000;

// The status line is compared with these texts in full, so a change of wording in the window has
// to be made here too.
const QString Executing = QStringLiteral("Executing ...");
const QString Done = QStringLiteral("Done.");
const QString Abnormal = QStringLiteral("The solver stopped abnormally.");

// A zombie counts as gone: nobody may be left to reap an orphan here.
bool processAlive(qint64 pid)
{
    // Reads the process's state from Linux's /proc; a pid without an entry there is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces or a ')', hence the search from the end. In "812 (sleep) S 1" the last ')' is at 10,
    // so the letter is at 12.
    const qsizetype state = fields.lastIndexOf(')') + 2;
    // If the process went between open and read, the data is empty: lastIndexOf gives -1, state
    // becomes 1, and 1 < 0 fails, so it counts as gone before the index is used.
    return state < fields.size() && fields[state] != 'Z';
}

// A run that stands as the test tells it.
class ToldRun : public Run
{
public:
    // No process stands behind this run: start and stop do nothing, so its status changes only
    // through tell.
    ToldRun(const QString &script, QObject *parent) : Run(script, parent) {}
    void start() override {}
    void stop() override {}
    // Replaces the whole status at once, through the same setStatus of the base class that the
    // list and the view learn of changes from.
    void tell(const RunStatus &status) { setStatus(status); }
};

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table for the slot
// without that ending, which then runs once per row. init and cleanup go round each row, so rows
// share no window, machine or record file.
class TestRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void localRunTellsHowItStands_data();
    void localRunTellsHowItStands();

    void solverOnlyWhenInstalled_data();
    void solverOnlyWhenInstalled();
    void solverGetsItsArguments();
    void oldLogIsEmptiedFirst();
    void logShownAsItGrows();
    void pollsShowNewBytes_data();
    void pollsShowNewBytes();
    void paneFollowsTheEndOnlyWhenAtTheEnd_data();
    void paneFollowsTheEndOnlyWhenAtTheEnd();
    void solverThatCannotStartIsReported();
    void howTheSolverEndedIsShown_data();
    void howTheSolverEndedIsShown();
    void runTimeIsShown();
    void howARunEndedIsWordedPlainly_data();
    void howARunEndedIsWordedPlainly();
    void aWordMissingLeavesNoGap_data();
    void aWordMissingLeavesNoGap();
    void theListSaysWhatTheStatusLineSays_data();
    void theListSaysWhatTheStatusLineSays();
    void stopEndsTheRun();
    void solverOutputGoesNowhere();
    void secondRunWhileTheFirstRuns();
    void newRunDuringABigChunkStartsClean();
    void closingTheWindowEndsTheSolver();
    void whatTheSolverLeavesEndsWithIt();
    void closingTheWindowSparesOtherGroups();
    void solverEndsWithTheManager_data();
    void solverEndsWithTheManager();

private:
    // Writes the script, selects it and presses Run.
    void runScript(const QByteArray &directives);
    // Runs a script that ends at once, leaving a log to drive by hand.
    void runInstantScript();
    void appendToLog(const QByteArray &bytes) const;
    // The pid, output targets and arguments of each solver started so far.
    QList<QByteArrayList> solverRecords() const;

    // Declared before the window and so destroyed after it, should cleanup not have emptied both
    // already.
    std::unique_ptr<Machine> machine;
    std::unique_ptr<OrvExternalScriptEditor> window;
    // Full path of the script the helpers write and run; its log has the same path with ".log"
    // added.
    QString script;
    QString record;
};

// The record's path is put into this process's environment before a solver can start, since a
// child gets its environment when it is started. The script's name holds spaces, an ampersand and
// quotes on purpose: a path that went through a shell or was split at spaces would not arrive
// whole.
void TestRun::init()
{
    machine = std::make_unique<Machine>();
    machine->installStandin();
    record = machine->path(QStringLiteral("record"));
    qputenv("AVANTIX_STANDIN_RECORD", QFile::encodeName(record));
    window = std::make_unique<OrvExternalScriptEditor>();
    script = machine->path(QStringLiteral("case 1 & 'wing'.script"));
}

// The window goes first, because closing it ends a solver that a test left running; the machine's
// files are still there while that happens. A test that has already reset the window is no
// problem, as resetting an empty unique_ptr does nothing.
void TestRun::cleanup()
{
    window.reset();
    machine.reset();
    qunsetenv("AVANTIX_STANDIN_RECORD");
}

// Returns right after the click, when the solver may not have done anything yet, so callers wait
// for what they expect. A failed check in here is recorded but returns from this helper only, not
// from the test that called it.
void TestRun::runScript(const QByteArray &directives)
{
    machine->writeFile(QFileInfo(script).fileName(), directives);
    partsOf(window).leFileName->setText(script);
    // A click on a disabled button does nothing; checking first makes that fail here rather than
    // as a timeout later on.
    QVERIFY(partsOf(window).tbRun->isEnabled());
    QTest::mouseClick(partsOf(window).tbRun, Qt::LeftButton);
}

// Waits for the end, so that the solver no longer writes to the log when the test goes on to write
// it. The script writes nothing, which leaves the log and the pane empty.
void TestRun::runInstantScript()
{
    runScript("exit 0\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, SolverTimeout);
}

// Append creates the log when there is none yet, so this also works before the first run. The file
// is closed on return, so the bytes are there for an updateLog called next. Empty bytes are
// allowed and change nothing.
void TestRun::appendToLog(const QByteArray &bytes) const
{
    QFile log(script + QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::Append));
    QCOMPARE(log.write(bytes), bytes.size());
}

// Cuts the flat list of recorded fields into one list per process. A process the solver forks
// leaves a record of its own, so a script with "fork" ends up with two.
QList<QByteArrayList> TestRun::solverRecords() const
{
    QByteArrayList fields = recordedFields(record);
    QList<QByteArrayList> records;
    while (fields.size() >= 3) {
        // Records carry no length; "-nolog", the solver's last argument, marks where one ends.
        // With pid, two output targets, "-script", the path and "-nolog", the index is 5: fields 0
        // to 5 make the record and the next one starts at 6.
        const int end = fields.indexOf("-nolog");
        records << fields.mid(0, end + 1);
        fields = fields.mid(end + 1);
    }
    return records;
}

// A local run on its own, without a window: how it stands from start to end,
// its times its own, its end told once.
void TestRun::localRunTellsHowItStands_data()
{
    QTest::addColumn<QByteArray>("directives");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("exitCode");

    // Times in the directives are milliseconds. An exit code other than 0 is still Done, as the
    // next row shows: the outcome tells how the process ended, the code what it returned.
    QTest::newRow("done") << QByteArray("sleep 300\nexit 0\n") << false << int(RunStatus::Done) << 0;
    QTest::newRow("done with an exit code") << QByteArray("exit 3\n") << false << int(RunStatus::Done) << 3;
    QTest::newRow("crashed") << QByteArray("crash\n") << false << int(RunStatus::Crashed) << 0;
    // "hang" does not end by itself, so this row reaches its end only through stop().
    QTest::newRow("stopped") << QByteArray("hang\n") << true << int(RunStatus::Stopped) << 0;
}

// Uses LocalRun directly and takes its end from the status and the ended signal, with no status
// line between.
void TestRun::localRunTellsHowItStands()
{
    QFETCH(QByteArray, directives);
    QFETCH(bool, stop);
    QFETCH(int, outcome);
    QFETCH(int, exitCode);

    const QString solver = machine->installStandin() + QStringLiteral("/Avantix.exe");
    LocalRun run(solver, machine->writeFile(QStringLiteral("a.script"), directives), nullptr);
    QCOMPARE(run.logPath(), machine->path(QStringLiteral("a.script.log")));
    // Connected before start(), so that an end told early is counted too.
    QSignalSpy ended(&run, &Run::ended);
    const QDateTime before = QDateTime::currentDateTime();
    run.start();
    // Checked without returning to the event loop: start() itself has to set the phase, not a
    // later signal from the process.
    QCOMPARE(int(run.status().phase), int(RunStatus::Running));
    // The start may lie up to a second before the reading taken ahead of start(), but not after
    // the present moment.
    QVERIFY(run.status().started >= before.addMSecs(-1000) && run.status().started <= QDateTime::currentDateTime());
    if (stop) {
        // Stops only once the solver has left its record, so that a solver really at work is
        // stopped and not one still being launched.
        QTRY_COMPARE_WITH_TIMEOUT(solverRecords().size(), 1, SolverTimeout);
        run.stop();
    }
    QTRY_VERIFY_WITH_TIMEOUT(run.isOver(), SolverTimeout);
    QCOMPARE(int(run.status().outcome), outcome);
    QCOMPARE(run.status().exitCode, exitCode);
    // Stopping says that an end was asked for and is awaited, so it must be cleared once the run
    // is over, in the stopped row as in the others.
    QVERIFY(!run.status().stopping);
    QVERIFY(run.status().ended >= run.status().started);
    // One signal per run, also when the end came through stop().
    QCOMPARE(ended.size(), 1);
}

void TestRun::solverOnlyWhenInstalled_data()
{
    QTest::addColumn<QString>("directory"); // relative to the machine; registered as the installation
    QTest::addColumn<bool>("withSolver");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("detail"); // when not found: %1 the installation's path, %2 the key

    QTest::newRow("solver present") << "install" << true << Executing << QString();
    QTest::newRow("no solver in the directory") << "install" << false << QStringLiteral("The solver was not found.")
                                                << QStringLiteral("No file %1/Avantix.exe (from InstallationDirectory in %2).");
    // An empty directory means that nothing is registered at all, so the message can name only the
    // key.
    QTest::newRow("no installation registered") << "" << false << QStringLiteral("The solver was not found.")
                                                << QStringLiteral("No InstallationDirectory value in the registry key %1.");
    // On this file system a backslash is an ordinary character of a directory's name; the
    // registered path has to lead to the solver's link with it.
    QTest::newRow("directory ending in a backslash") << "install\\" << true << Executing << QString();
}

void TestRun::solverOnlyWhenInstalled()
{
    QFETCH(QString, directory);
    QFETCH(bool, withSolver);
    QFETCH(QString, status);
    QFETCH(QString, detail);

    // Declared before the editor, so that it outlives it.
    Machine other;
    const QString installation = other.path(directory);
    if (!directory.isEmpty()) {
        QDir().mkpath(installation);
        if (withSolver)
            QFile::link(QStringLiteral(STANDIN_PATH), installation + QStringLiteral("/Avantix.exe"));
        other.registerInstallation(installation);
    }

    OrvExternalScriptEditor editor;
    partsOf(editor).leFileName->setText(other.writeFile(QStringLiteral("a.script"), "exit 0\n"));
    QVERIFY(partsOf(editor).tbRun->isEnabled()); // an existing script enables Run with or without a solver
    editor.run();
    // Compared at once, without waiting: run() has looked for the solver and set the status before
    // it returns.
    QCOMPARE(partsOf(editor).lblStatus->text(), status);
    // Where the solver was looked for, in the detail and the tool tip.
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvarin\\Aerovanta\\14.2");
    if (!detail.isEmpty()) {
        // With no installation the text has one place, for the key; otherwise the path goes to %1
        // and the key to %2. Both are filled in by one arg call, so a percent sign in the path is
        // not taken for a place.
        const QString expected = directory.isEmpty() ? detail.arg(key) : detail.arg(installation, key);
        QCOMPARE(partsOf(editor).lblDetail->text(), expected);
        QVERIFY(partsOf(editor).lblStatus->toolTip().endsWith(expected));
    }
    // A run that found no solver must not leave even an unstarted process object under the editor.
    QCOMPARE(editor.findChildren<QProcess *>().size(), withSolver ? 1 : 0);
    // Lets the solver finish before the editor and the machine are destroyed at the end of the
    // test.
    if (withSolver)
        QTRY_COMPARE_WITH_TIMEOUT(partsOf(editor).lblStatus->text(), Done, SolverTimeout);
}

// Skips the first three fields of the record, the pid and the two output targets, and compares the
// rest exactly: the script's path arrives as one argument in spite of its spaces, ampersand and
// quotes.
void TestRun::solverGetsItsArguments()
{
    runInstantScript();
    const auto records = solverRecords();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].mid(3), QByteArrayList({"-script", QFile::encodeName(script), "-nolog"}));
}

// Puts text into the log before any run has made one. Were the log not emptied, the old line would
// stand in the pane before "fresh".
void TestRun::oldLogIsEmptiedFirst()
{
    appendToLog("old content from an earlier run\n");
    runScript("write fresh\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, SolverTimeout);
    // The status and the pane are waited for separately, because the last bytes may be shown after
    // the end is told.
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText(), QStringLiteral("fresh\n"), SolverTimeout);
}

// The solver waits at each gate until a file of that name appears, so the test decides how much is
// in the log when the pane is compared. "write" ends its text with a line break and "put" does
// not.
void TestRun::logShownAsItGrows()
{
    partsOf(window).actLogAsInFile->setChecked(false); // a paragraph per poll
    // Each step waits until the manager has shown the previous one.
    runScript("write step one\nwait-for gate1\nput step two\nwait-for gate2\nwrite  and three\n");
    QCOMPARE(partsOf(window).lblStatus->text(), Executing);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText(), QStringLiteral("step one\n"), SolverTimeout);
    // Opens the first gate only now that "step one" is on show, so "step two" arrives in a later
    // poll and starts a paragraph of its own.
    machine->writeFile(QStringLiteral("gate1"), "");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText(), QStringLiteral("step one\n\nstep two"),
                              SolverTimeout);
    QCOMPARE(partsOf(window).lblStatus->text(), Executing);
    // The text that follows begins with a space, as the directive has two after "write". It still
    // gets its own paragraph, although "step two" ended without a line break.
    machine->writeFile(QStringLiteral("gate2"), "");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, SolverTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText(),
                              QStringLiteral("step one\n\nstep two\n and three\n"), SolverTimeout);
}

void TestRun::pollsShowNewBytes_data()
{
    // Each entry is written to the log before one poll; an entry starting with
    // '!' first truncates the log to nothing.
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<QString>("pane");

    // One poll and no line break: the text is shown as it is, without waiting for the line to be
    // completed.
    QTest::newRow("three characters, no line break") << QByteArrayList{"abc"} << "abc";
    QTest::newRow("a paragraph per poll") << QByteArrayList{"abc", "def"} << "abc\ndef";
    QTest::newRow("nothing new, nothing added") << QByteArrayList{"abc", ""} << "abc";
    // "abc\n" leaves an empty paragraph at the end, and the next poll adds one after it, hence the
    // blank line before "def".
    QTest::newRow("line break at the end of a chunk") << QByteArrayList{"abc\n", "def"} << "abc\n\ndef";
    QTest::newRow("windows line ends") << QByteArrayList{"a\r\nb\r\n"} << "a\nb\n";
    // This row and the two after it fail if the pane takes the log for rich text: tags would
    // vanish and entities turn into characters.
    QTest::newRow("tags stay text") << QByteArrayList{"<b>bold</b>\nnext line"} << "<b>bold</b>\nnext line";
    QTest::newRow("comparisons stay text") << QByteArrayList{"x < p and y > 0\nz"} << "x < p and y > 0\nz";
    QTest::newRow("entities stay text") << QByteArrayList{"&lt;&amp;"} << "&lt;&amp;";
    // The length is given because the text holds zero bytes: built from the literal alone, the
    // array would end after "ab".
    QTest::newRow("zero bytes dropped, the rest kept")
        << QByteArrayList{QByteArray("ab\0cd\0", 6), "ef"} << "abcd\nef";
    QTest::newRow("bytes above 127 are Latin-1") << QByteArrayList{"\xe9\xb0\xff"} << QString::fromUtf8("é°ÿ");
    // Ten bytes have been read when the log shrinks to the three of "new", so reading starts again
    // at 0 and " tail" follows from byte 3. What the pane showed before stays.
    QTest::newRow("shrunk log read again from its start")
        << QByteArrayList{"first run\n", "!new", " tail"} << "first run\n\nnew\n tail";
    // "xyz" is as long as "abc", so the size alone would not tell that the log is new. The poll of
    // the empty log between them has to take the position from 3 back to 0.
    QTest::newRow("emptied log shows nothing until it grows")
        << QByteArrayList{"abc", "!", "!xyz"} << "abc\nxyz";
}

// Polls by calling updateLog itself. The loop does not return to the event loop, so no timer can
// poll in between and each entry is exactly one poll.
void TestRun::pollsShowNewBytes()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(QString, pane);

    partsOf(window).actLogAsInFile->setChecked(false); // a paragraph per poll
    runInstantScript();
    // The instant script wrote nothing, so what the pane holds at the end comes from the entries
    // alone.
    QCOMPARE(partsOf(window).tbFeedback->toPlainText(), QString());
    for (QByteArray bytes : writes) {
        // The '!' is an instruction to the test and is taken off before writing; an entry of just
        // "!" empties the log and adds nothing.
        if (bytes.startsWith('!')) {
            QVERIFY(QFile::resize(script + QStringLiteral(".log"), 0));
            bytes.remove(0, 1);
        }
        appendToLog(bytes);
        window->updateLog();
    }
    QCOMPARE(partsOf(window).tbFeedback->toPlainText(), pane);
}

void TestRun::paneFollowsTheEndOnlyWhenAtTheEnd_data()
{
    QTest::addColumn<bool>("atEnd");
    QTest::newRow("at the end") << true;
    QTest::newRow("scrolled up") << false;
}

// The pane has to be laid out for its scroll bar to have a range, so the window is really shown
// here.
void TestRun::paneFollowsTheEndOnlyWhenAtTheEnd()
{
    QFETCH(bool, atEnd);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    runInstantScript();
    appendToLog(QByteArray("line\n").repeated(200));
    window->updateLog();

    QScrollBar *bar = partsOf(window).tbFeedback->verticalScrollBar();
    // Without something to scroll, both rows would pass whatever the pane did.
    QVERIFY(bar->maximum() > 0);
    // Position 10 stands for a reader who has scrolled up: new text must leave it where it is.
    bar->setValue(atEnd ? bar->maximum() : 10);
    appendToLog(QByteArray("more\n").repeated(50));
    window->updateLog();
    // The maximum is read again after the new lines have raised it, so the first row passes only
    // if the bar moved along to the new end.
    QCOMPARE(bar->value(), atEnd ? bar->maximum() : 10);
}

// The file exists, so looking for the solver succeeds and the failure comes from launching it.
// That can be told later than run() returns, hence the wait.
void TestRun::solverThatCannotStartIsReported()
{
    Machine other;
    const QString installation = other.path(QStringLiteral("install"));
    QDir().mkpath(installation);
    other.writeFile(QStringLiteral("install/Avantix.exe"), "not a program"); // no execute permission
    other.registerInstallation(installation);

    OrvExternalScriptEditor editor;
    partsOf(editor).leFileName->setText(other.writeFile(QStringLiteral("a.script"), "exit 0\n"));
    editor.run();
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(editor).lblStatus->text(), QStringLiteral("The solver could not be started."),
                              SolverTimeout);
    // It stays: no clock goes on as if the solver ran, and nothing is left to stop.
    const auto *ticker = editor.findChild<QTimer *>(QStringLiteral("elapsedTicker"));
    QVERIFY(ticker && !ticker->isActive());
    QCOMPARE(partsOf(editor).lblDetail->text(), QString());
    QVERIFY(partsOf(editor).tbStop->isHidden());
}

void TestRun::howTheSolverEndedIsShown_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("detail"); // beside it; \\d stands for any digit of the time it took

    // The details are patterns, not plain text: \\d takes one digit, so a run of ten seconds or
    // more would not match, and parentheses have to be escaped.
    QTest::newRow("finishes") << QByteArray("exit 0") << Done << "Took \\d s";
    QTest::newRow("finishes with an error") << QByteArray("exit 3") << Done << "Exit code 3 · took \\d s";
    QTest::newRow("crashes") << QByteArray("crash") << Abnormal << "Crashed: segmentation fault \\(signal 11\\) · took \\d s";
}

// The ending comes between two writes. The first must still reach the pane, even when the solver
// crashes right after it; the second would show that the solver went on past its end.
void TestRun::howTheSolverEndedIsShown()
{
    QFETCH(QByteArray, ending);
    QFETCH(QString, status);
    QFETCH(QString, detail);

    runScript("write before the end\n" + ending + "\nwrite never\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), status, SolverTimeout);
    // How long it took, and the exit code when it is not 0, beside it.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(detail)).match(partsOf(window).lblDetail->text()).hasMatch(),
             qPrintable(partsOf(window).lblDetail->text()));
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText(), QStringLiteral("before the end\n"),
                              SolverTimeout);
}

void TestRun::runTimeIsShown()
{
    // Watches from before the run starts, so that a text shown only briefly is noted as well.
    StatusWatch watch(*partsOf(window).lblStatus);
    runScript("sleep 3200\n");
    QCOMPARE(partsOf(window).lblStatus->text(), Executing);
    // The time is there as soon as the run starts, not first at the clock's next tick.
    QCOMPARE(partsOf(window).lblDetail->text(), QStringLiteral("0 s"));
    // The clock goes on while it runs (a loaded machine may skip a second).
    QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(QStringLiteral("^[1-9] s$")).match(partsOf(window).lblDetail->text()).hasMatch(),
                             SolverTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, SolverTimeout);
    // 3200 ms make at least 3 s; the pattern leaves room up to 9 s for a slow machine.
    QVERIFY2(QRegularExpression(QStringLiteral("^Took [3-9] s$")).match(partsOf(window).lblDetail->text()).hasMatch(),
             qPrintable(partsOf(window).lblDetail->text()));
    // The status line itself only ever said the two texts, while the clock ran beside it.
    QTRY_COMPARE(watch.seen, QStringList({Executing, Done}));
    // The clock stops with the run, so nothing writes over how it ended.
    const auto *ticker = window->findChild<QTimer *>(QStringLiteral("elapsedTicker"));
    QVERIFY(ticker);
    QVERIFY(!ticker->isActive());
}

// Each row gives a status as numbers and the words expected at the places that show it. The enums
// travel as int and are cast back in the test.
void TestRun::howARunEndedIsWordedPlainly_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    // -1 stands for a run without a start time, which therefore has no time to show.
    QTest::addColumn<int>("seconds"); // it ran, or has run so far
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("also"); // "stopping": Stop was asked; "unreachable": Slurm did not answer
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("toolTipEnd");
    QTest::addColumn<QString>("summary"); // the list's State, a notice
    QTest::addColumn<QString>("time");    // the list's Time

    const int ended = RunStatus::Ended;
    const int running = RunStatus::Running;
    const int none = RunStatus::NoOutcome;
    // 65 s are one minute and 5 s, with the seconds padded to two digits.
    QTest::newRow("running a while") << running << none << 0 << 0 << 65 << "" << "" << ""
                                     << "1 min 05 s" << "Executing ..." << "Executing ..." << "1 min 05 s";
    // 7385 s are 2 h, 3 min and 5 s; from an hour on the seconds are left out.
    QTest::newRow("running for hours") << running << none << 0 << 0 << 7385 << "" << "" << ""
                                       << "2 h 03 min" << "Executing ..." << "Executing ..." << "2 h 03 min";
    QTest::newRow("done") << ended << int(RunStatus::Done) << 0 << 0 << 4 << "" << "" << ""
                          << "Took 4 s" << "Done." << "Done." << "4 s";
    // The exit code begins the detail and so takes the capital letter, with "took" in lower case
    // after it; a run with code 0 starts with "Took".
    QTest::newRow("done with an exit code") << ended << int(RunStatus::Done) << 2 << 0 << 4 << "" << "" << ""
                                            << "Exit code 2 · took 4 s" << "Done. Exit code 2." << "Done. Exit code 2."
                                            << "4 s";
    QTest::newRow("crashed") << ended << int(RunStatus::Crashed) << 0 << 11 << 4 << "" << "" << ""
                             << "Crashed: segmentation fault (signal 11) · took 4 s"
                             << "The solver stopped abnormally. Crashed: segmentation fault (signal 11)."
                             << "The solver stopped abnormally. Crashed: segmentation fault (signal 11)." << "4 s";
    // 143 is 128 + 15, a shell's code for a command ended by SIGTERM. The end was asked for, so
    // the code is not shown.
    QTest::newRow("stopped, its shell's code") << ended << int(RunStatus::Stopped) << 143 << 0 << 4 << "" << "" << ""
                                               << "Took 4 s" << "Stopped." << "Stopped." << "4 s";
    QTest::newRow("cancelled, its shell's code")
        << ended << int(RunStatus::Cancelled) << 143 << 15 << 65 << "42" << "login1" << ""
        << "Took 1 min 05 s · job 42" << "The job was cancelled.\nSubmitted through login1" << "The job was cancelled."
        << "1 min 05 s";
    // Where the expected tool tip begins with a line break, only its last line is checked.
    QTest::newRow("failed from a signal") << ended << int(RunStatus::Failed) << 0 << 9 << 30 << "42" << "login1" << ""
                                          << "Killed (signal 9) · took 30 s · job 42" << "\nSubmitted through login1"
                                          << "The job failed. Killed (signal 9)." << "30 s";
    // 139 is 128 + 11, the same signal seen through a shell, so the signal is named and the code
    // is not said beside it.
    QTest::newRow("a step's segmentation fault") << ended << int(RunStatus::Failed) << 139 << 11 << 30 << "42" << "" << ""
                                                 << "Segmentation fault (signal 11) · took 30 s · job 42"
                                                 << "The job failed. Segmentation fault (signal 11)."
                                                 << "The job failed. Segmentation fault (signal 11)." << "30 s";
    QTest::newRow("a signal without a name") << ended << int(RunStatus::Failed) << 0 << 40 << 30 << "42" << "" << ""
                                             << "Signal 40 · took 30 s · job 42" << "The job failed. Signal 40."
                                             << "The job failed. Signal 40." << "30 s";
    // The status names the job here, so the detail leaves out the "job 42" that other ended jobs
    // have.
    QTest::newRow("forgotten by Slurm") << ended << int(RunStatus::Forgotten) << 0 << 0 << 30 << "42" << "" << ""
                                        << "Took 30 s" << "Slurm no longer knows job 42."
                                        << "Slurm no longer knows job 42." << "30 s";
    QTest::newRow("a job being cancelled") << running << none << 0 << 0 << 5 << "42" << "" << "stopping"
                                           << "5 s" << "Cancelling job 42 ..." << "Cancelling job 42 ..." << "5 s";
    // The time is left empty while it is not known whether the job still runs. An empty tool tip
    // end matches any tool tip, so that column checks nothing in this row.
    QTest::newRow("no clock while Slurm is silent") << running << none << 0 << 0 << 5 << "42" << "" << "unreachable"
                                                    << "Job 42" << "" << "Slurm is not answering; trying again ..." << "";
    QTest::newRow("host never reached") << ended << int(RunStatus::CouldNotStart) << 0 << 0 << -1 << "" << "login1" << ""
                                        << "" << "\nNot submitted: the job never reached Slurm on login1" << "x" << "";
    QTest::newRow("refused by the host's Slurm") << ended << int(RunStatus::Refused) << 0 << 0 << -1 << "" << "login1" << ""
                                                 << "" << "\nNot submitted: Slurm on login1 refused it"
                                                 << "Slurm refused the job: x" << "";
    QTest::newRow("still submitting") << int(RunStatus::Starting) << none << 0 << 0 << -1 << "" << "login1" << ""
                                      << "" << "Submitting to Slurm ...\nSubmitting through login1"
                                      << "Submitting to Slurm ..." << "";
}

// The words beside the status line and in its tool tip: times as people say
// them, a signal by its name, Stop as what it did rather than an error code,
// and a job that never got to the cluster not said to have been submitted.
// Wherever they are put together (the status line and its detail, the list's
// State, a notice, a sweep's case), no word is said twice.
void TestRun::howARunEndedIsWordedPlainly()
{
    QFETCH(int, phase);
    QFETCH(int, outcome);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QFETCH(int, seconds);
    QFETCH(QString, job);
    QFETCH(QString, host);
    QFETCH(QString, also);
    QFETCH(QString, detail);
    QFETCH(QString, toolTipEnd);

    // One moment serves as the end, as the base of the start and as the time of asking, so the
    // differences are exact and no second can pass between them.
    const QDateTime now = QDateTime::currentDateTime();
    RunStatus run;
    run.phase = RunStatus::Phase(phase);
    run.outcome = RunStatus::Outcome(outcome);
    run.exitCode = exitCode;
    run.signal = signal;
    run.jobId = job;
    run.host = host;
    // Set for all rows, but the words use it only where the end comes with a reason, as in "Slurm
    // refused the job: x".
    run.message = QStringLiteral("x");
    run.stopping = also == QLatin1String("stopping");
    run.unreachable = also == QLatin1String("unreachable");
    // Without a start neither time is set; a run still going gets a start only, and its time is
    // counted up to now.
    if (seconds >= 0) {
        run.started = now.addSecs(-seconds);
        if (run.hasEnded())
            run.ended = now;
    }
    const RunText shown = describeRun(run, now);
    QCOMPARE(shown.detail, detail);
    QVERIFY2(shown.toolTip.endsWith(toolTipEnd), qPrintable(shown.toolTip));
    QTEST(shown.summary, "summary");
    QTEST(shown.time, "time");
    // The two pairs are texts that are read side by side: the status with its detail, and the
    // summary with its aside.
    for (const QString &together : {shown.status + QLatin1Char(' ') + shown.detail, shown.summary + QLatin1Char(' ') + shown.aside}) {
        QStringList words;
        // Lower case and splitting at anything but a to z make "Took" and "took" the same word and
        // drop numbers and signs. "Done. Exit code 2 · took 4 s" gives done, exit, code and took.
        for (const QString &word : together.toLower().split(QRegularExpression(QStringLiteral("[^a-z]+")), Qt::SkipEmptyParts))
            if (word.size() > 3) // "the", "job", "s": the words that join the rest
                words << word;
        // Sorting puts equal words next to each other, which is what adjacent_find needs to see
        // them.
        words.sort();
        QVERIFY2(std::adjacent_find(words.begin(), words.end()) == words.end(), qPrintable(together));
    }
}

// The rows are ends whose usual text has a place for a message or a job number, and here both are
// empty.
void TestRun::aWordMissingLeavesNoGap_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("status");
    QTest::newRow("the scheduler's own end") << int(RunStatus::EndedOtherwise) << "The job ended.";
    QTest::newRow("refused") << int(RunStatus::Refused) << "Slurm refused the job.";
    QTest::newRow("forgotten") << int(RunStatus::Forgotten) << "Slurm no longer knows the job.";
}

// An end whose words came from the scheduler, read from a book that lacks
// them (written by hand, or by an older window): no colon before nothing.
void TestRun::aWordMissingLeavesNoGap()
{
    // Sets the phase and the outcome and nothing else. "Slurm refused the job: x" must then become
    // "Slurm refused the job." and "job 42" become "the job".
    QFETCH(int, outcome);
    RunStatus run;
    run.phase = RunStatus::Ended;
    run.outcome = RunStatus::Outcome(outcome);
    const RunText shown = describeRun(run, QDateTime::currentDateTime());
    QTEST(shown.status, "status");
    // Compared with the status column on purpose: with no details to add, both texts are the same.
    QTEST(shown.summary, "status");
}

void TestRun::theListSaysWhatTheStatusLineSays_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    // Matters only for runs still going; a run that is over gets the present moment as its end.
    QTest::addColumn<int>("endIn"); // seconds from now to the end the run names; none when 0
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("state"); // the list's State
    QTest::addColumn<QString>("time");  // the list's Time

    const int ended = RunStatus::Ended;
    QTest::newRow("going") << int(RunStatus::Running) << int(RunStatus::NoOutcome) << 0 << 0 << 0 << false
                           << Executing << "1 min 05 s" << Executing << "1 min 05 s";
    // As a job without a time limit was once taken: Slurm's end for it, a year after its start.
    QTest::newRow("going, with an end a year on") << int(RunStatus::Running) << int(RunStatus::NoOutcome) << 0 << 0
                                                  << 365 * 24 * 3600 - 65 << false << Executing << "1 min 05 s"
                                                  << Executing << "1 min 05 s";
    // A run that cannot be asked about shows no time, neither beside the status line nor in the
    // list.
    QTest::newRow("going, Slurm silent") << int(RunStatus::Running) << int(RunStatus::NoOutcome) << 0 << 0 << 0 << true
                                         << "Slurm is not answering; trying again ..." << ""
                                         << "Slurm is not answering; trying again ..." << "";
    QTest::newRow("done") << ended << int(RunStatus::Done) << 0 << 0 << 0 << false << Done << "Took 1 min 05 s" << Done
                          << "1 min 05 s";
    QTest::newRow("done with exit code 2") << ended << int(RunStatus::Done) << 2 << 0 << 0 << false << Done
                                           << "Exit code 2 · took 1 min 05 s" << "Done. Exit code 2." << "1 min 05 s";
    QTest::newRow("crashed") << ended << int(RunStatus::Crashed) << 0 << 11 << 0 << false << Abnormal
                             << "Crashed: segmentation fault (signal 11) · took 1 min 05 s"
                             << "The solver stopped abnormally. Crashed: segmentation fault (signal 11)." << "1 min 05 s";
    QTest::newRow("a job's step crashed") << ended << int(RunStatus::Failed) << 139 << 11 << 0 << false << "The job failed."
                                          << "Segmentation fault (signal 11) · took 1 min 05 s"
                                          << "The job failed. Segmentation fault (signal 11)." << "1 min 05 s";
    QTest::newRow("stopped") << ended << int(RunStatus::Stopped) << 0 << 15 << 0 << false << "Stopped."
                             << "Took 1 min 05 s" << "Stopped." << "1 min 05 s";
}

// The list's State and Time are the status line's words and time, for a run
// going as for one over.
void TestRun::theListSaysWhatTheStatusLineSays()
{
    // Sets one status on a told run and reads it back from the status line and from the list, so a
    // text put together differently in either place shows up.
    QFETCH(int, phase);
    QFETCH(int, outcome);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QFETCH(int, endIn);
    QFETCH(bool, unreachable);

    auto *run = new ToldRun(script, nullptr);
    partsOf(window).runList->add(run);
    RunStatus status;
    status.phase = RunStatus::Phase(phase);
    status.outcome = RunStatus::Outcome(outcome);
    status.exitCode = exitCode;
    status.signal = signal;
    status.unreachable = unreachable;
    status.started = QDateTime::currentDateTime().addMSecs(-65200); // the time shown stays 1 min 05 s for 0.8 s
    // A run still going may carry an end in the future. The time shown must then be counted to now
    // and not to that end, or it would read as a year.
    if (status.hasEnded())
        status.ended = QDateTime::currentDateTime();
    else if (endIn > 0)
        status.ended = QDateTime::currentDateTime().addSecs(endIn);
    run->tell(status);
    // The status line shows one run at a time, so it is pointed at this one; row 0 of the list is
    // the same run, the only one added.
    partsOf(window).runView->show(run);
    QTEST(partsOf(window).lblStatus->text(), "status");
    QTEST(partsOf(window).lblDetail->text(), "detail");
    QTEST(partsOf(window).runsPanel->rows()->index(0, RunTable::State).data().toString(), "state");
    QTEST(partsOf(window).runsPanel->rows()->index(0, RunTable::Time).data().toString(), "time");
}

// Stop is there while a run goes; it ends the solver and what it started.
void TestRun::stopEndsTheRun()
{
    // There is nothing to stop before the first run, so the button is not there.
    QVERIFY(partsOf(window).tbStop->isHidden());
    runScript("write started\nfork\nhang\n");
    // Two records mean that the solver and the process it forked are both up, so the stop has both
    // to end.
    QTRY_COMPARE_WITH_TIMEOUT(solverRecords().size(), 2, SolverTimeout);
    QVERIFY(!partsOf(window).tbStop->isHidden());
    // The pids are taken before the stop, to look for these very processes afterwards.
    const auto records = solverRecords();
    QTest::mouseClick(partsOf(window).tbStop, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Stopped."), SolverTimeout);
    // The status may change before the last process has gone, so each one is waited for.
    for (const QByteArrayList &record : records)
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(record[0].toLongLong()), SolverTimeout);
    QVERIFY(partsOf(window).tbStop->isHidden());
}

// With this much on both outputs, a solver writing into pipes that nobody reads would block once
// they were full and never be done.
void TestRun::solverOutputGoesNowhere()
{
    runScript("stdout 4000000\nstderr 4000000\nwrite done\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, SolverTimeout);
    const auto records = solverRecords();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0][1], QByteArray("/dev/null"));
    QCOMPARE(records[0][2], QByteArray("/dev/null"));
}

// A second script run while the first runs: both go, each into its own log.
// (The same script run again is asked about first; see tst_mainwindow.)
void TestRun::secondRunWhileTheFirstRuns()
{
    // Holds the first solver at the gate after its first line, so it is sure to be running when
    // the second starts.
    runScript("write started\nwait-for gate\nwrite finished\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText(), QStringLiteral("started\n"), SolverTimeout);

    // Waits for a gate of the same name, so one file would let both go on.
    const QString second = machine->writeFile(QStringLiteral("second.script"), "write started\nwait-for gate\nwrite finished\n");
    partsOf(window).leFileName->setText(second);
    window->run();
    // The pane changes to the new run at once, before the second solver has written anything.
    QCOMPARE(partsOf(window).tbFeedback->toPlainText(), QString());
    QCOMPARE(partsOf(window).lblStatus->text(), Executing);
    QTRY_COMPARE_WITH_TIMEOUT(solverRecords().size(), 2, SolverTimeout);
    // Direct children only, and only those without a name: the run clock's timer is called
    // "elapsedTicker" and is left out that way.
    const auto timers = window->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(std::count_if(timers.cbegin(), timers.cend(), [](const QTimer *timer) { return timer->objectName().isEmpty(); }),
             2); // a poll timer per run, besides the run clock

    // The first solver's end is told by its row, while the status line stays
    // with the second, which still runs.
    Run *first = partsOf(window).runList->runAt(1);
    // The newest run stands first in the list, so the earlier one has moved from 0 to 1.
    QVERIFY(first && first->script() == script);
    const qint64 firstPid = solverRecords()[0][0].toLongLong();
    ::kill(pid_t(firstPid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(first->isOver(), SolverTimeout);
    // The row is marked for attention because this end was not asked for: a SIGTERM from outside
    // counts as a crash, not as "Stopped."
    QTRY_VERIFY(partsOf(window).runsPanel->rows()->index(1, RunTable::State).data(RunTable::AttentionRole).toBool());
    QCOMPARE(partsOf(window).runsPanel->rows()->index(1, RunTable::State).data().toString(),
             QStringLiteral("The solver stopped abnormally. Crashed: terminated (signal 15)."));
    QCOMPARE(partsOf(window).lblStatus->text(), Executing);

    // Only the second solver is left to see the gate, the first having been ended while it waited.
    machine->writeFile(QStringLiteral("gate"), "");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, SolverTimeout);
    // Where the polls fell decides only whether an empty paragraph separates the lines.
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().replace(QStringLiteral("\n\n"), QStringLiteral("\n")),
                              QStringLiteral("started\nfinished\n"), SolverTimeout);
}

// Starts a run while the pane is still busy with the last one's text. What was left to show must
// be dropped, or lines of "first run" would turn up in the new run's pane.
void TestRun::newRunDuringABigChunkStartsClean()
{
    runInstantScript();
    appendToLog(QByteArray("first run\n").repeated(2000000)); // 20 MB: many turns to show
    window->updateLog();
    // Only the beginning is compared, as the rest is still to come at this point.
    QVERIFY(partsOf(window).tbFeedback->toPlainText().startsWith(QStringLiteral("first run\n")));

    // The same script and so the same log file, which now starts again from nothing.
    runScript("write second run\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, SolverTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText(), QStringLiteral("second run\n"), SolverTimeout);
}

void TestRun::closingTheWindowEndsTheSolver()
{
    // The solver starts a process of its own, which goes on writing the log.
    runScript("fork\nwrite running\nhang\n");
    // Waits for both processes, so that closing the window meets a solver whose child is already
    // at work.
    QTRY_COMPARE_WITH_TIMEOUT(solverRecords().size(), 2, SolverTimeout);
    const qint64 solver = solverRecords()[0][0].toLongLong();
    const qint64 child = solverRecords()[1][0].toLongLong();
    QVERIFY(processAlive(solver));
    QVERIFY(processAlive(child));

    // The solver has to be gone when the window's destructor returns, so it is checked without
    // waiting. Its child may take a moment longer.
    window.reset();
    QVERIFY(!processAlive(solver));
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(child), SolverTimeout);
}

// As a cluster step's leftovers end with the step: nothing a finished solver
// started goes on writing into the next run's log.
void TestRun::whatTheSolverLeavesEndsWithIt()
{
    // The solver ends normally here while the process it started goes on; no stop and no closing
    // of the window is involved.
    runScript("leave-child\nwrite done\nexit 0\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, SolverTimeout);
    QCOMPARE(solverRecords().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(solverRecords()[1][0].toLongLong()), SolverTimeout);
}

// Process ids come round again: once a run is over, a process that now has its
// solver's id, leading a process group of its own, is somebody else's.
void TestRun::closingTheWindowSparesOtherGroups()
{
    // Linux gives the next new process the first free id after the number in this file, which lets
    // the test bring an old id back. Where it cannot be written, the test is skipped. Unbuffered,
    // so that a write reaches the kernel at once.
    QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
    if (!lastPid.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        QSKIP("Choosing the next process id needs root in this pid namespace");
    runInstantScript();
    const qint64 solver = solverRecords()[0][0].toLongLong();
    // The id can be given out again only when its old process is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(solver), SolverTimeout);

    QProcess other; // another program's job, leading its own group under the old id
    // Runs in the child before the program starts. setsid makes it the leader of a new group whose
    // id is its own pid, so a signal to the old solver's group would hit it.
    other.setChildProcessModifier([] { ::setsid(); });
    // Another process may take the id between the write and the start, so this is tried up to 20
    // times; a process that got a different id is ended before the next try.
    for (int attempt = 0; attempt < 20 && other.processId() != solver; ++attempt) {
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished();
        }
        // Back to the start of the file, as the write before has moved the position on.
        lastPid.seek(0);
        // One less than the wanted id, because the kernel goes on from the number after it.
        lastPid.write(QByteArray::number(solver - 1));
        other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(other.waitForStarted());
    }
    if (other.processId() != solver)
        QSKIP("Another process kept taking the id");

    window.reset();
    // False means that the second passed without the process ending, which is what is wanted here.
    QVERIFY(!other.waitForFinished(1000)); // still there: nothing was sent to its group
    other.kill();
    other.waitForFinished();
}

void TestRun::solverEndsWithTheManager_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("caught"); // the manager ends as Exit ends it, and so does all the solver started
    // SIGKILL cannot be caught, so nothing in the manager can run any more; the solver has to end
    // without its help.
    QTest::newRow("killed") << int(SIGKILL) << false;
    QTest::newRow("crashed") << int(SIGSEGV) << false;
    QTest::newRow("terminated") << int(SIGTERM) << true;
    QTest::newRow("hung up") << int(SIGHUP) << true;
    QTest::newRow("interrupted") << int(SIGINT) << true;
}

// Runs the manager as a process of its own, since the signal would end the test if it were sent to
// this one. It inherits the record's path, so its solver's records are read in the usual way.
void TestRun::solverEndsWithTheManager()
{
    QFETCH(int, signal);
    QFETCH(bool, caught);

    machine->writeFile(QFileInfo(script).fileName(), "fork\nwrite running\nhang\n");
    QProcess manager;
    manager.start(QStringLiteral(RUN_MANAGER_PATH), {script});
    QVERIFY(manager.waitForStarted());
    // Signals only after both processes have left their records; sent earlier, the signal could
    // come before there was a solver to end.
    QTRY_COMPARE_WITH_TIMEOUT(solverRecords().size(), 2, SolverTimeout);
    const qint64 solver = solverRecords()[0][0].toLongLong();
    const qint64 child = solverRecords()[1][0].toLongLong();
    QVERIFY(processAlive(solver));
    QVERIFY(processAlive(child));

    ::kill(pid_t(manager.processId()), signal);
    QVERIFY(manager.waitForFinished());
    // Expected in all the rows, also where the manager had no chance to clean up.
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(solver), SolverTimeout);
    if (caught) {
        QCOMPARE(manager.exitStatus(), QProcess::NormalExit);
        // The code a shell gives for an end by a signal: 128 + 15 = 143 for SIGTERM.
        QCOMPARE(manager.exitCode(), 128 + signal);
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(child), SolverTimeout);
    } else {
        // The manager must be seen to die from the signal, not to turn it into an ordinary exit.
        QCOMPARE(manager.exitStatus(), QProcess::CrashExit);
        ::kill(pid_t(child), SIGKILL); // out of reach of a manager that could not clean up
    }
}

// Supplies main() with an application object. The moc file is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestRun)
#include "tst_run.moc"
