// End to end in a real X server (Xvfb, the xcb platform): real key events from
// xdotool, the built program itself where the outside can tell what happened,
// and the window in this process where only its widgets can.

#include "OrvExternalScriptEditor.h"
#include "Run.h"
#include "RunList.h"
#include "RunView.h"
#include "RunsPanel.h"
#include "fixture.h"
#include "windowparts.h"

#include <QProcess>
#include <QTableView>
#include <QTest>

namespace {

constexpr int Timeout = 30000;

// Runs a command to its end and returns its standard output.
QByteArray command(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(Timeout) || process.exitCode() != 0)
        qWarning() << program << arguments << "failed:" << process.readAllStandardError();
    return process.readAllStandardOutput().trimmed();
}

QString findWindow()
{
    return QString::fromLatin1(command(QStringLiteral("timeout"),
                                       {QStringLiteral("20"), QStringLiteral("xdotool"), QStringLiteral("search"),
                                        QStringLiteral("--sync"), QStringLiteral("--name"),
                                        QStringLiteral("^CFD Script Manager$")})
                                   .split('\n')
                                   .value(0));
}

// Types the path into the focused path field, then Tab to Run and press it.
void typePathAndRun(const QString &window, const QString &path)
{
    command(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    command(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), path});
    // Path field -> Browse -> Edit -> Run.
    command(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                                        QStringLiteral("Tab"), QStringLiteral("space")});
}

// What the window's log pane shows, read as a user would take it: click into
// the pane, select all, copy, and paste from the clipboard.
QByteArray paneThroughTheClipboard(const QString &window)
{
    command(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    command(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                        QStringLiteral("300"), QStringLiteral("200"), QStringLiteral("click"),
                                        QStringLiteral("1")});
    command(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    return command(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

void screenshot(const QString &window, const QString &name)
{
    QDir().mkpath(QStringLiteral(ARTIFACTS_DIR));
    command(QStringLiteral("import"), {QStringLiteral("-window"), window,
                                       QStringLiteral(ARTIFACTS_DIR "/") + name + QStringLiteral(".png")});
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void theProgramRunsAScript();
    void theWindowFollowsTheRunUntilDone();
    void twoRunsAtOnceEachShownAndStopped();

private:
    std::unique_ptr<Machine> machine;
    QString script;
    QString recordPath;
};

void TestEndToEnd::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestEndToEnd::init()
{
    machine = std::make_unique<Machine>();
    machine->installStandin();
    recordPath = machine->path(QStringLiteral("record"));
    qputenv("AVANTIX_STANDIN_RECORD", QFile::encodeName(recordPath));
    script = machine->writeFile(QStringLiteral("wing case.script"),
                                "write Aerovanta stand-in: e2e run\nsleep 1500\nwrite residuals converged\n");
}

void TestEndToEnd::cleanup()
{
    machine.reset();
}

void TestEndToEnd::theProgramRunsAScript()
{
    QProcess program;
    program.start(QStringLiteral(PROGRAM_PATH), QStringList());
    QVERIFY(program.waitForStarted());
    const QString window = findWindow();
    QVERIFY(!window.isEmpty());

    // The icon comes in every size that fits an X request (256 px does not: 256 kB
    // of pixels alone; desktops take that size from the installed icon theme).
    const QByteArray icon = command(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON")});
    for (int size : {16, 32, 48, 64, 96, 128})
        QVERIFY2(icon.contains(QByteArray("Icon (%1 x %1)").replace("%1", QByteArray::number(size))),
                 qPrintable(QStringLiteral("%1 px").arg(size)));

    typePathAndRun(window, script);
    QTRY_COMPARE_WITH_TIMEOUT(recordedFields(recordPath).mid(3),
                              QByteArrayList({"-script", QFile::encodeName(script), "-nolog"}), Timeout);
    // The program's own pane: both lines, the second a poll or more after the first.
    QTRY_VERIFY_WITH_TIMEOUT(paneThroughTheClipboard(window).contains("residuals converged"), Timeout);
    const QByteArray pane = paneThroughTheClipboard(window);
    QVERIFY2(pane.startsWith("Aerovanta stand-in: e2e run\n"), pane.constData());
    QCOMPARE(pane.count("residuals converged"), 1);
    screenshot(window, QStringLiteral("e2e-program"));

    program.terminate();
    QVERIFY(program.waitForFinished());
}

void TestEndToEnd::theWindowFollowsTheRunUntilDone()
{
    OrvExternalScriptEditor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    typePathAndRun(QString::number(window.winId()), script);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).leFileName->text(), script, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().contains(QStringLiteral("residuals converged")),
                             Timeout);
    QVERIFY(partsOf(window).tbFeedback->toPlainText().startsWith(QStringLiteral("Aerovanta stand-in: e2e run\n")));
    screenshot(QString::number(window.winId()), QStringLiteral("e2e-window"));
}

// Two scripts run at once, by keys; the first shown again by a click on its
// row, and stopped by Delete there, while the second goes on.
void TestEndToEnd::twoRunsAtOnceEachShownAndStopped()
{
    const QString first = machine->writeFile(QStringLiteral("first case.script"), "write first case going\nhang\n");
    const QString second = machine->writeFile(QStringLiteral("second case.script"), "write second case going\nhang\n");
    OrvExternalScriptEditor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString id = QString::number(window.winId());
    typePathAndRun(id, first);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().startsWith(QStringLiteral("first case going")), Timeout);
    // Back to the path field, the path replaced, and Run again.
    partsOf(window).leFileName->setFocus();
    command(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    typePathAndRun(id, second);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().startsWith(QStringLiteral("second case going")), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).runsPanel->isVisible(), Timeout);
    QCOMPARE(partsOf(window).runList->count(), 2);

    // A click on the first's row (the second is on top, newest first).
    QTableView *table = partsOf(window).runsTable;
    const QPoint row = table->viewport()->mapTo(&window, table->visualRect(table->model()->index(1, 1)).center());
    command(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(row.x()),
                                        QString::number(row.y()), QStringLiteral("click"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).runView->shown() && partsOf(window).runView->shown()->script() == first, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().startsWith(QStringLiteral("first case going")), Timeout);
    QCOMPARE(partsOf(window).leFileName->text(), first); // Edit and Run go with the run shown
    screenshot(id, QStringLiteral("e2e-two-runs"));

    Run *firstRun = partsOf(window).runView->shown();
    Run *secondRun = partsOf(window).runList->runAt(0);
    command(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Delete")});
    QTRY_VERIFY_WITH_TIMEOUT(firstRun->isOver(), Timeout);
    QVERIFY(!secondRun->isOver());
    QCOMPARE(partsOf(window).lblStatus->text(), QStringLiteral("Stopped."));
    secondRun->stop();
    QTRY_VERIFY_WITH_TIMEOUT(secondRun->isOver(), Timeout);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
