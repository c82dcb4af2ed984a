// Runs on a Slurm cluster: the job's arguments and Slurm's answers read, and
// whole runs against the real single-node cluster that CTest starts
// (scripts/slurm-cluster.sh; SLURM_CONF and CFD_SLURM_STATE point at it).
#include "ClusterSettings.h"
#include "EditorSettings.h"
#include "OrvExternalScriptEditor.h"
#include "OrvScriptEditorOptions.h"
#include "SlurmJob.h"
#include "fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// In milliseconds. It bounds the usual waits for Slurm; the waits that can take longer bring
// limits of their own.
constexpr int Timeout = 30000;

QString slurmState()
{
    return qEnvironmentVariable("CFD_SLURM_STATE");
}

// Blocks until the program ends or 30 seconds have passed, and joins its error output to its
// normal output. An empty result thus means it had nothing to complain about, which
// slurmStoppedMidRun() relies on.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return process.readAllStandardOutput() + process.readAllStandardError();
}

} // namespace

// Two tests need no cluster and check plain functions. The others drive a real window that init()
// builds anew for each test and each data row, on a machine folder of its own.
class TestCluster : public QObject
{
    Q_OBJECT

private slots:
    void jobRecordsAreRead_data();
    void jobRecordsAreRead();
    void pathsStayArguments();

    void init();
    void cleanup();
    void runsOnTheCluster_data();
    void runsOnTheCluster();
    void stopCancelsTheJob_data();
    void stopCancelsTheJob();
    void jobCancelledElsewhere();
    void hostileScriptNamesAreOnlyNames();
    void closingTheWindowLeavesTheJob();
    void slurmStoppedMidRun();

private:
    // QSKIP and QVERIFY return from this helper alone, so init() goes on to its end; QTest then
    // leaves out the test function itself.
    void needCluster();
    void chooseCluster(const SlurmOptions &options);
    QString startRun(const QString &name, const QByteArray &directives);
    QString currentJob() const;

    std::unique_ptr<Machine> machine;
    std::unique_ptr<OrvExternalScriptEditor> window;
};

void TestCluster::jobRecordsAreRead_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");

    // The job name holds a space, so a reader that takes every space as the end of a field must
    // still find JobState and Reason behind it.
    QTest::newRow("queued") << QByteArray("JobId=7 JobName=a b UserId=root(0) JobState=PENDING Reason=BeginTime Dependency=(null) ExitCode=0:0")
                            << int(JobRecord::Pending) << "BeginTime" << 0 << 0;
    // Slurm writes None when there is no reason, and the record turns that into an empty text.
    QTest::newRow("running") << QByteArray("JobId=7 UserId=ann(1000) JobState=RUNNING Reason=None ExitCode=0:0\n")
                             << int(JobRecord::Running) << "" << 0 << 0;
    QTest::newRow("done") << QByteArray("JobId=7 JobState=COMPLETED Reason=None ExitCode=0:0") << int(JobRecord::Completed)
                          << "" << 0 << 0;
    QTest::newRow("failed") << QByteArray("JobId=7 JobState=FAILED Reason=NonZeroExitCode ExitCode=3:0")
                            << int(JobRecord::Failed) << "NonZeroExitCode" << 3 << 0;
    // ExitCode is the exit code and the signal with a colon between them: 0:9 means killed by
    // signal 9, while 3:0 above is a plain exit with code 3.
    QTest::newRow("killed") << QByteArray("JobId=7 JobState=FAILED Reason=NonZeroExitCode ExitCode=0:9")
                            << int(JobRecord::Failed) << "NonZeroExitCode" << 0 << 9;
    QTest::newRow("timed out") << QByteArray("JobId=7 JobState=TIMEOUT Reason=TimeLimit ExitCode=0:15")
                               << int(JobRecord::TimedOut) << "TimeLimit" << 0 << 15;
    // With no ExitCode in the answer both numbers stay 0.
    QTest::newRow("node failure") << QByteArray("JobState=NODE_FAIL Reason=NodeDown") << int(JobRecord::NodeFailed)
                                  << "NodeDown" << 0 << 0;
    // A state the program has no name for is Other. Unknown is kept for answers without any job
    // state, such as the error message in the next row.
    QTest::newRow("a state of its own") << QByteArray("JobState=PREEMPTED") << int(JobRecord::Other) << "" << 0 << 0;
    QTest::newRow("no answer") << QByteArray("slurm_load_jobs error: Unable to contact slurm controller")
                               << int(JobRecord::Unknown) << "" << 0 << 0;
}

void TestCluster::jobRecordsAreRead()
{
    QFETCH(QByteArray, line);
    const JobRecord record = parseJobRecord(line);
    QTEST(int(record.state), "state");
    QTEST(record.reason, "reason");
    QTEST(record.exitCode, "exitCode");
    QTEST(record.signal, "signal");
}

// Whatever a path holds, it reaches the job script as one argument, and
// nothing the user typed can take the job script's place.
void TestCluster::pathsStayArguments()
{
    SlurmOptions options;
    options.partition = QStringLiteral("short");
    options.nodes = 2;
    options.tasksPerNode = 8;
    options.timeLimit = QStringLiteral("1:00:00");
    // Quotes in the typed options hold words together and are then removed, so this makes two
    // arguments, the second being --comment=wing case.
    options.extraOptions = QStringLiteral("--account=cfd \"--comment=wing case\"");
    const QString script = QStringLiteral("/data/a & rm -rf ~ $(x) 'q'.py");
    QString error;
    // Order matters to sbatch: the first argument that is not an option is taken as the job
    // script, and all that follows is handed to that script. Every option therefore stands before
    // /tmp/job.sh, and the solver and the user's script stand after it.
    QCOMPARE(sbatchArguments(options, "/tmp/job.sh", "/opt/Solver dir/Avantix.exe", script, &error),
             QStringList({"--parsable", "--job-name=a & rm -rf ~ $(x) 'q'.py", "--chdir=/data", "--output=/dev/null",
                          "--error=/dev/null", "--partition=short", "--nodes=2", "--ntasks-per-node=8", "--time=1:00:00",
                          "--account=cfd", "--comment=wing case", "/tmp/job.sh", "/opt/Solver dir/Avantix.exe", script}));

    // Without a leading dash this path would be the first argument that is no option, and sbatch
    // would run it instead of /tmp/job.sh.
    options.extraOptions = QStringLiteral("--account=cfd /tmp/other-job.sh");
    QVERIFY(sbatchArguments(options, "/tmp/job.sh", "solver", script, &error).isEmpty());
    QCOMPARE(error, QStringLiteral("The extra sbatch options must each start with -: /tmp/other-job.sh"));
}

void TestCluster::init()
{
    // These two tests call functions that need neither cluster nor window, so they also run where
    // no cluster was started.
    if (QByteArray(QTest::currentTestFunction()).startsWith("jobRecords")
        || QByteArray(QTest::currentTestFunction()) == "pathsStayArguments")
        return;
    needCluster();
    machine = std::make_unique<Machine>();
    machine->installStandin();
    // The options dialog keeps its settings file in this folder, and the window built below
    // creates that dialog, so the folder has to come first.
    QDir().mkpath(settingsDirectory());
    // Set before any run starts, because processes inherit the environment as it is when they are
    // started. hostileScriptNamesAreOnlyNames() reads the record from this path.
    qputenv("AVANTIX_STANDIN_RECORD", QFile::encodeName(machine->path(QStringLiteral("record"))));
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
}

void TestCluster::cleanup()
{
    // The window goes first, while the folder it works in still exists.
    window.reset();
    machine.reset();
    qunsetenv("AVANTIX_STANDIN_RECORD");
}

void TestCluster::needCluster()
{
    // Having no cluster is no error and skips the test. A cluster without sbatch is a broken setup
    // and fails it.
    if (slurmState().isEmpty())
        QSKIP("No test cluster: CTest starts one (scripts/slurm-cluster.sh) and sets CFD_SLURM_STATE");
    QVERIFY2(!SlurmJob::sbatchPath().isEmpty(), "sbatch is not installed");
}

// Chooses the cluster in the options dialog, as a user does, and confirms.
void TestCluster::chooseCluster(const SlurmOptions &options)
{
    OrvScriptEditorOptions *dialog = window->findChild<OrvScriptEditorOptions *>();
    // Stops here with a failure if the dialog has no group for the run target, before its fields
    // are used.
    QVERIFY(dialog && dialog->gbRunTarget);
    // Picked by position. The check at the end confirms that entry 1 is indeed the cluster.
    dialog->cbRunTarget->setCurrentIndex(1);
    dialog->lePartition->setText(options.partition);
    dialog->sbNodes->setValue(options.nodes);
    dialog->sbTasksPerNode->setValue(options.tasksPerNode);
    dialog->leTimeLimit->setText(options.timeLimit);
    dialog->leSbatchOptions->setText(options.extraOptions);
    dialog->okClicked();
    QVERIFY(dialog->clusterSettings().onCluster);
}

// Writes the directives as the script, puts its path in the window and clicks Run. It returns as
// soon as the click is handled, so callers wait for the status line themselves.
QString TestCluster::startRun(const QString &name, const QByteArray &directives)
{
    const QString script = machine->writeFile(name, directives);
    window->leFileName->setText(script);
    QTest::mouseClick(window->tbRun, Qt::LeftButton);
    return script;
}

// Looks the job up by the script named in the window, so it needs the window alive. After the job
// has ended nothing is remembered and the result is empty.
QString TestCluster::currentJob() const
{
    return rememberedJob(window->leFileName->text());
}

void TestCluster::runsOnTheCluster_data()
{
    QTest::addColumn<QByteArray>("directives");
    QTest::addColumn<QString>("partition");
    QTest::addColumn<QString>("timeLimit");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("shown"); // the pane at the end
    QTest::addColumn<QStringList>("states"); // that the status line showed on the way

    // --begin=now+3 makes Slurm hold the job for three seconds, long enough for the queued state
    // and its reason BeginTime to show up in the status line.
    QTest::newRow("queued, running, done")
        << QByteArray("write first\nsleep 1500\nwrite last\n") << "" << "" << "--begin=now+3" << "Done."
        << "first\nlast\n" << QStringList{"Queued as job # (BeginTime).", "Executing ..."};
    QTest::newRow("failed") << QByteArray("write oops\nexit 3\n") << "" << "" << "" << "The job failed (exit code 3)."
                            << "oops\n" << QStringList{};
    // Slurm reads a bare number as minutes, so the hanging script is stopped after one minute at
    // the earliest.
    QTest::newRow("time limit") << QByteArray("write waiting\nhang\n") << "" << "1" << ""
                                << "The job reached its time limit." << "waiting\n" << QStringList{"Executing ..."};
    // sbatch itself turns this down, so no job comes into being and the pane stays empty.
    QTest::newRow("no such partition") << QByteArray("write never\n") << "nowhere" << "" << ""
                                       << "Slurm refused the job: sbatch: error: invalid partition specified: nowhere"
                                       << "" << QStringList{};
}

void TestCluster::runsOnTheCluster()
{
    QFETCH(QByteArray, directives);
    QFETCH(QString, partition);
    QFETCH(QString, timeLimit);
    QFETCH(QString, extra);
    QFETCH(QString, ending);
    QFETCH(QString, shown);
    QFETCH(QStringList, states);

    SlurmOptions options;
    options.partition = partition;
    options.timeLimit = timeLimit;
    options.extraOptions = extra;
    chooseCluster(options);
    // Starts watching before the run does, so that states which pass quickly are also caught.
    StatusWatch watch(*window->lblStatus);
    startRun(QStringLiteral("case.script"), directives);
    // The row with a one-minute limit gets three minutes, since Slurm has to let the minute run
    // out and then end the job.
    const int limit = timeLimit.isEmpty() ? Timeout : 180000;
    QTRY_VERIFY_WITH_TIMEOUT(window->lblStatus->text().startsWith(ending), limit);
    QVERIFY2(window->lblStatus->text().startsWith(ending), qPrintable(window->lblStatus->text()));
    // The log may reach the pane after the status line shows the end, so it has a wait of its own.
    // Doubled line breaks count as one, and the | keeps both texts on a single line in a failure
    // message.
    QTRY_COMPARE_WITH_TIMEOUT(window->tbFeedback->toPlainText().replace(QStringLiteral("\n\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QLatin1Char('|')),
                              QString(shown).replace(QLatin1Char('\n'), QLatin1Char('|')), Timeout);
    const QStringList &seen = watch.seen;
    int at = 0;
    for (const QString &state : states) {
        // The search starts where the previous state was found, so the states must appear in this
        // order; others may lie between them. The check that follows returns before a -1 could
        // serve as the next start.
        at = int(seen.indexOf(state, at));
        QVERIFY2(at >= 0, qPrintable(state + QStringLiteral(" not in: ") + watch.seen.join(QStringLiteral(" / "))));
    }
    QVERIFY(window->tbStop->isHidden());
}

void TestCluster::stopCancelsTheJob_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("while it runs") << false;
    QTest::newRow("while it is being submitted") << true;
}

void TestCluster::stopCancelsTheJob()
{
    QFETCH(bool, atOnce);
    chooseCluster(SlurmOptions());
    startRun(QStringLiteral("case.script"), "write started\nhang\n");
    // In the other row the click follows the start directly, when the job may not have a number
    // yet. Stopping must be possible even then and still end in a cancelled job.
    if (!atOnce)
        QTRY_VERIFY_WITH_TIMEOUT(window->lblStatus->text().startsWith(QLatin1String("Executing ...")), Timeout);
    QVERIFY(window->tbStop->isVisible());
    QTest::mouseClick(window->tbStop, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->lblStatus->text(), QStringLiteral("The job was cancelled."), Timeout);
    QTRY_VERIFY(window->tbStop->isHidden());
}

void TestCluster::jobCancelledElsewhere()
{
    chooseCluster(SlurmOptions());
    startRun(QStringLiteral("case.script"), "write started\nhang\n");
    QTRY_VERIFY_WITH_TIMEOUT(window->lblStatus->text().startsWith(QLatin1String("Executing ...")), Timeout);
    // Cancels from outside the window, which therefore has to learn of the end from Slurm and not
    // from its own Stop button.
    run(QStringLiteral("scancel"), {currentJob()});
    QTRY_COMPARE_WITH_TIMEOUT(window->lblStatus->text(), QStringLiteral("The job was cancelled."), Timeout);
}

void TestCluster::hostileScriptNamesAreOnlyNames()
{
    // The touch commands in the name use a relative path. If a shell ever ran them, the file would
    // turn up in the folder they ran in, so the end of the test looks in both the machine's folder
    // and the home directory.
    WorkingDirectory here(machine->folder());
    chooseCluster(SlurmOptions());
    const QString script = startRun(QStringLiteral("a & touch canary; rm -rf ~ $(touch canary) 'q\" `touch canary`.py"),
                                    "write ran\n");
    QTRY_COMPARE_WITH_TIMEOUT(window->lblStatus->text(), QStringLiteral("Done."), Timeout);
    const QByteArrayList record = recordedFields(machine->path(QStringLiteral("record")));
    // The solver's last three arguments: the whole file name has to arrive as one of them, byte
    // for byte.
    QCOMPARE(record.mid(record.size() - 3), QByteArrayList({"-script", QFile::encodeName(script), "-nolog"}));
    QVERIFY(!QFile::exists(machine->path(QStringLiteral("canary"))));
    QVERIFY(!QFile::exists(QDir::home().filePath(QStringLiteral("canary"))));
}

// The window goes, the job does not; the next window on the same script
// takes it up again, log and all.
void TestCluster::closingTheWindowLeavesTheJob()
{
    chooseCluster(SlurmOptions());
    const QString script = startRun(QStringLiteral("case.script"), "write started\nsleep 4000\nwrite finished\n");
    QTRY_VERIFY_WITH_TIMEOUT(window->lblStatus->text().startsWith(QLatin1String("Executing ...")), Timeout);
    // Read before the window is destroyed, because currentJob() takes the script's path from the
    // window's field.
    const QString job = currentJob();
    window.reset();
    // Asks Slurm directly, since no window is left that could tell.
    QVERIFY(run(QStringLiteral("scontrol"), {"show", "job", "-o", job}).contains("JobState=RUNNING"));

    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    // Naming the script is enough to take the job up again. Run is not clicked, as that would
    // submit another job.
    window->leFileName->setText(script);
    QTRY_VERIFY_WITH_TIMEOUT(window->lblStatus->text().startsWith(QLatin1String("Executing ...")), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(window->lblStatus->text(), QStringLiteral("Done."), Timeout);
    // "started" was written before this window existed, so the log has to be read from its
    // beginning.
    QTRY_COMPARE_WITH_TIMEOUT(window->tbFeedback->toPlainText().replace(QStringLiteral("\n\n"), QStringLiteral("\n")),
                              QStringLiteral("started\nfinished\n"), Timeout);
    QVERIFY(rememberedJob(script).isEmpty()); // ended: not taken up again
}

// Slurm's controller goes away in the middle of a run: the window says so,
// stays usable and keeps showing the log; when Slurm is back, the end shows.
void TestCluster::slurmStoppedMidRun()
{
    chooseCluster(SlurmOptions());
    // The sleep leaves time to stop the controller while the solver is still at work.
    startRun(QStringLiteral("case.script"), "write started\nsleep 12000\nwrite finished\n");
    QTRY_VERIFY_WITH_TIMEOUT(window->lblStatus->text().startsWith(QLatin1String("Executing ...")), Timeout);
    // The job's step is made by the controller too: wait until the solver runs.
    QTRY_VERIFY_WITH_TIMEOUT(window->tbFeedback->toPlainText().contains(QLatin1String("started")), Timeout);

    QFile pidFile(slurmState() + QStringLiteral("/run/slurmctld.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 controller = pidFile.readAll().trimmed().toLongLong();
    QVERIFY(controller > 0);
    // kill prints nothing when the signal was sent, so any output here is an error message.
    QCOMPARE(run(QStringLiteral("kill"), {QString::number(controller)}), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(window->lblStatus->text(), QStringLiteral("Slurm is not answering; trying again ..."), 40000);

    // The window still answers, and the log still comes in.
    QElapsedTimer responsive;
    // mouseClick() returns after the window has handled the click. If the window were waiting for
    // Slurm in its own thread, the two clicks would take longer than a second.
    responsive.start();
    QTest::mouseClick(window->tbPlot, Qt::LeftButton);
    QTest::mouseClick(window->tbPlot, Qt::LeftButton);
    QVERIFY(responsive.elapsed() < 1000);
    // The controller is still down at this point, so the log cannot depend on its answers.
    QTRY_VERIFY_WITH_TIMEOUT(window->tbFeedback->toPlainText().contains(QLatin1String("finished")), Timeout);

    // Started with the same configuration as before, so that it finds the running job again. The
    // longer wait below gives it time to come up and the window time to ask once more.
    run(QStringLiteral("slurmctld"), {QStringLiteral("-f"), qEnvironmentVariable("SLURM_CONF")});
    QTRY_COMPARE_WITH_TIMEOUT(window->lblStatus->text(), QStringLiteral("Done."), 60000);
}

QTEST_MAIN(TestCluster)
#include "tst_cluster.moc"
