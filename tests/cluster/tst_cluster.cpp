// Runs on a Slurm cluster: the job's arguments and Slurm's answers read, and
// whole runs against the real single-node cluster that CTest starts
// (scripts/slurm-cluster.sh; SLURM_CONF and CFD_SLURM_STATE point at it).
#include "ClusterSettings.h"
#include "EditorSettings.h"
#include "OrvExternalScriptEditor.h"
#include "RunView.h"
#include "ResidualPlot.h"
#include "OrvScriptEditorOptions.h"
#include "JobBook.h"
#include "KeyValueFile.h"
#include "RunList.h"
#include "RunTable.h"
#include "RunsPanel.h"
#include "RunText.h"
#include "SlurmQueue.h"
#include "SlurmRun.h"
#include "SshPrompts.h"
#include "SweepBatch.h"
#include "SweepPanel.h"
#include "accounting.h"
#include "fixture.h"
#include "windowparts.h"
#include "optionsparts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <thread>

#include <sys/stat.h>

namespace {

// Milliseconds that one wait on the cluster may take before the test fails. Waits for longer
// things give their own limit: 180000 for a job run into its time limit, 60000 for a sweep's end
// or a restarted controller.
constexpr int Timeout = 30000;

// What the test cluster's accounting may add to an ended job's detail
// (anEndedJobTellsWhatItUsed checks it for a job that gives it all to weigh).
const QString Used = accountingFigures();

// Every job the cluster knows, by id: its state and name.
QMap<qulonglong, QByteArray> jobStates()
{
    // The format asks for id, state and name with blanks between. --states=all is needed so that
    // ended and cancelled jobs are listed too; squeue by itself shows just those still pending or
    // on their way.
    QProcess squeue;
    squeue.start(QStringLiteral("squeue"), {"--states=all", "--noheader", "--format=%i %T %j"});
    squeue.waitForFinished(30000);
    QMap<qulonglong, QByteArray> states;
    for (const QByteArray &line : squeue.readAllStandardOutput().split('\n')) {
        // A name with a blank in it gives more than three fields, and its line is dropped, so
        // tests that look a job up here need names without blanks. An array task's id such as 12_1
        // is no plain number: toULongLong makes it 0, and such tasks share that one key.
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() == 3)
            states.insert(fields[0].toULongLong(), fields[1] + ' ' + fields[2]);
    }
    // Empty when squeue fails or knows no job; callers cannot tell the two apart.
    return states;
}

// The states and names of the jobs submitted since before was taken.
QByteArrayList statesSince(const QMap<qulonglong, QByteArray> &before)
{
    // QMap keeps its keys sorted, so the last key is the highest id, and Slurm hands out rising
    // ids. With no earlier job the limit is 0, below any real id.
    const qulonglong last = before.isEmpty() ? 0 : before.lastKey();
    QByteArrayList states;
    const QMap<qulonglong, QByteArray> now = jobStates();
    // upperBound begins strictly after the limit. With 4 and 7 before and 4, 7, 8 and 9 now, the
    // states of 8 and 9 come back, in the order of their submission.
    for (auto it = now.upperBound(last); it != now.cend(); ++it)
        states << it.value();
    return states;
}

// Empty when the variable is not set. needCluster takes that as the sign to skip, and
// slurmStoppedMidRun finds the controller's pid file beneath this folder.
QString slurmState()
{
    return qEnvironmentVariable("CFD_SLURM_STATE");
}

// A job of the Slurm on this machine: no host and no run folder. jobBookKeepsWhereAJobRuns builds
// the other kinds, with a host alone or with both.
RememberedJob localJob(const QString &id)
{
    return {id, QString(), QString()};
}

// Runs a program to its end and joins what it printed, errors after output. No shell is between,
// so each argument arrives as it is. The exit code is not handed on; a caller has to judge by the
// text, as the one that expects kill to print nothing does.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return process.readAllStandardOutput() + process.readAllStandardError();
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and those ending in _data first,
// to fill the rows of their namesake. The tests up to jobBookSharedByTwoWindows check readers,
// wording and the job book without a cluster; those after cleanup submit real jobs. init tells the
// two groups apart by the test's name and gives the second a new machine and window for each row.
class TestCluster : public QObject
{
    Q_OBJECT

private slots:
    void jobRecordsAreRead_data();
    void jobRecordsAreRead();
    void slurmDurations_data();
    void slurmDurations();
    void accountingRecordsAreRead_data();
    void accountingRecordsAreRead();
    void pendingReasonsInPlainWords_data();
    void pendingReasonsInPlainWords();
    void queueLinesAreRead();
    void expectedStartInPlainWords_data();
    void expectedStartInPlainWords();
    void usageInPlainWords_data();
    void usageInPlainWords();
    void pathsStayArguments();
    void askPassHelperFound_data();
    void askPassHelperFound();
    void leavingOptionsKeepsTheTarget_data();
    void leavingOptionsKeepsTheTarget();
    void jobBookKeepsEveryJob_data();
    void jobBookKeepsEveryJob();
    void jobBookKeepsWhereAJobRuns();
    void jobBookSharedByTwoWindows();

    // Called by Qt Test around each data row, not once per test function, so no row sees the
    // window or settings object of the row before. The jobs on the cluster do outlast a row, which
    // is why tests compare with an earlier jobStates.
    void init();
    void cleanup();
    void slurmRunTellsHowItStands();
    void runsOnTheCluster_data();
    void runsOnTheCluster();
    void timeLimitBeforeTheTargetIsTold();
    void stopCancelsTheJob_data();
    void stopCancelsTheJob();
    void jobCancelledElsewhere();
    void hostileScriptNamesAreOnlyNames();
    void closingTheWindowLeavesTheJob();
    void slurmStoppedMidRun();
    void aSweepIsOneJobArray();
    void manyJobsAreOneQuestion();
    void aWaitingJobTellsWhenItShouldStart_data();
    void aWaitingJobTellsWhenItShouldStart();
    void anEndedJobTellsWhatItUsed();

private:
    // These helpers use QVERIFY or QSKIP, which leave the helper itself; the failure or skip is
    // recorded for the running test.
    void needCluster();
    void chooseCluster(const SlurmOptions &options);
    QString startRun(const QString &name, const QByteArray &directives);
    QString currentJob() const;

    // Declared before the window, so that it is also destroyed after it: the window works on files
    // in the machine's folder.
    std::unique_ptr<Machine> machine;
    // Null in the tests that need no cluster, and for a moment in those that close the window and
    // open another. Pointers into the old window, such as its sweep panel, have to be fetched
    // again after that.
    std::unique_ptr<OrvExternalScriptEditor> window;
};

// The same answer reaches the parser in two spellings: scontrol and sacct write ExitCode as
// code:signal, while squeue gives the raw wait status, with the exit code in the high byte and the
// signal in the low bits.
void TestCluster::jobRecordsAreRead_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");

    // The job name holds a blank, so the line cannot be read as one key=value pair per word
    // without care; the fields after it must still be found.
    QTest::newRow("queued") << QByteArray("JobId=7 JobName=a b UserId=root(0) JobState=PENDING Reason=BeginTime Dependency=(null) ExitCode=0:0")
                            << int(JobRecord::Pending) << "BeginTime" << 0 << 0;
    // Reason=None is Slurm's way to say that there is no reason, and comes out as an empty string,
    // so that nobody is shown the word None.
    QTest::newRow("running") << QByteArray("JobId=7 UserId=ann(1000) JobState=RUNNING Reason=None ExitCode=0:0\n")
                             << int(JobRecord::Running) << "" << 0 << 0;
    QTest::newRow("done") << QByteArray("JobId=7 JobState=COMPLETED Reason=None ExitCode=0:0") << int(JobRecord::Completed)
                          << "" << 0 << 0;
    QTest::newRow("failed") << QByteArray("JobId=7 JobState=FAILED Reason=NonZeroExitCode ExitCode=3:0")
                            << int(JobRecord::Failed) << "NonZeroExitCode" << 3 << 0;
    QTest::newRow("killed") << QByteArray("JobId=7 JobState=FAILED Reason=NonZeroExitCode ExitCode=0:9")
                            << int(JobRecord::Failed) << "NonZeroExitCode" << 0 << 9;
    // The job's shell says a signal that ended its step as 128 + n; n is a signal only up to 64.
    QTest::newRow("a step's segmentation fault, as sacct has it")
        << QByteArray("JobId=7 JobState=FAILED Reason=NonZeroExitCode ExitCode=139:0") << int(JobRecord::Failed)
        << "NonZeroExitCode" << 139 << 11;
    // 35584 is 139 * 256: the high byte gives exit code 139, the low bits no signal. Then 139 -
    // 128 = 11, the signal that ended the step.
    QTest::newRow("a step's segmentation fault, as squeue has it")
        << QByteArray("JobState=FAILED Reason=NonZeroExitCode RawExitCode=35584") << int(JobRecord::Failed)
        << "NonZeroExitCode" << 139 << 11;
    // 11 has nothing in the high byte, so the exit code is 0 and the signal is read directly from
    // the low bits.
    QTest::newRow("the job's shell killed, as squeue has it")
        << QByteArray("JobState=FAILED Reason=NonZeroExitCode RawExitCode=11") << int(JobRecord::Failed)
        << "NonZeroExitCode" << 0 << 11;
    // 128 - 128 = 0 is no signal, so the lower edge of the rule leaves the code as it is.
    QTest::newRow("128 is an exit code") << QByteArray("JobState=FAILED ExitCode=128:0") << int(JobRecord::Failed)
                                         << "" << 128 << 0;
    // 192 - 128 = 64 is the last value that still counts as a signal; the next row, 193, would
    // give 65 and stays a plain exit code.
    QTest::newRow("the highest signal") << QByteArray("JobState=FAILED ExitCode=192:0") << int(JobRecord::Failed)
                                        << "" << 192 << 64;
    QTest::newRow("above the signals, an exit code") << QByteArray("JobState=FAILED ExitCode=193:0")
                                                     << int(JobRecord::Failed) << "" << 193 << 0;
    // 65280 is 255 * 256. Taken as 128 + n it would be 127, beyond the signals, so 255 remains an
    // exit code with signal 0.
    QTest::newRow("255 is an exit code") << QByteArray("JobState=FAILED RawExitCode=65280") << int(JobRecord::Failed)
                                         << "" << 255 << 0;
    // 143 alone would mean signal 15, but Slurm names signal 9 itself after the colon, and what
    // Slurm names is not overwritten by what is worked out from the code.
    QTest::newRow("Slurm's own signal comes first") << QByteArray("JobState=CANCELLED ExitCode=143:9")
                                                    << int(JobRecord::Cancelled) << "" << 143 << 9;
    QTest::newRow("timed out") << QByteArray("JobId=7 JobState=TIMEOUT Reason=TimeLimit ExitCode=0:15")
                               << int(JobRecord::TimedOut) << "TimeLimit" << 0 << 15;
    // A line without any exit code leaves both numbers at 0.
    QTest::newRow("node failure") << QByteArray("JobState=NODE_FAIL Reason=NodeDown") << int(JobRecord::NodeFailed)
                                  << "NodeDown" << 0 << 0;
    // A state that Slurm did give but that has no value of its own becomes Other. Unknown is kept
    // for text that holds no state at all, as the error message in the next row, so a failed
    // question is not mistaken for a job's end.
    QTest::newRow("a state of its own") << QByteArray("JobState=PREEMPTED") << int(JobRecord::Other) << "" << 0 << 0;
    QTest::newRow("no answer") << QByteArray("slurm_load_jobs error: Unable to contact slurm controller")
                               << int(JobRecord::Unknown) << "" << 0 << 0;
}

void TestCluster::jobRecordsAreRead()
{
    QFETCH(QByteArray, line);
    // QTEST compares with the column of the given name in the current row. The state goes through
    // int because that is the column's type.
    const JobRecord record = parseJobRecord(line);
    QTEST(int(record.state), "state");
    QTEST(record.reason, "reason");
    QTEST(record.exitCode, "exitCode");
    QTEST(record.signal, "signal");
}

// How many parts there are, and whether days come first, decides what the first number means:
// alone it is minutes, with one colon minutes and seconds, with two hours, minutes and seconds.
// After a dash it is hours.
void TestCluster::slurmDurations_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("seconds");

    QTest::newRow("h:mm:ss") << QByteArray("00:30:00") << qint64(1800);
    // 86400 + 2 * 3600 + 3 * 60 + 4 = 93784.
    QTest::newRow("days-h:mm:ss") << QByteArray("1-02:03:04") << qint64(93784);
    // After the days a single number is hours, not minutes: 2 * 86400 + 5 * 3600 = 190800.
    QTest::newRow("days-hours") << QByteArray("2-5") << qint64(190800);
    QTest::newRow("days-h:mm") << QByteArray("0-1:30") << qint64(5400);
    QTest::newRow("minutes") << QByteArray("90") << qint64(5400);
    QTest::newRow("minutes:seconds") << QByteArray("5:07") << qint64(307);
    // -1 says that there is no number of seconds. A missing limit, a limit left to the partition
    // and text that cannot be read share it, so callers must check for it before they calculate.
    QTest::newRow("unlimited") << QByteArray("UNLIMITED") << qint64(-1);
    QTest::newRow("the partition's") << QByteArray("Partition_Limit") << qint64(-1);
    QTest::newRow("too many parts") << QByteArray("1:2:3:4") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
}

// As scontrol writes TimeLimit and RunTime; a job line gives both.
void TestCluster::slurmDurations()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, seconds);
    QCOMPARE(parseSlurmDuration(text), seconds);
    // The duration goes last in the line, so the empty row also checks a key with nothing after
    // its equals sign. RunTime is the same in each row, to show that a limit which cannot be read
    // does not spoil the field beside it: ten minutes are 600 s.
    const JobRecord record = parseJobRecord("JobId=7 JobState=RUNNING RunTime=00:10:00 TimeLimit=" + text);
    QCOMPARE(record.timeLimitSeconds, seconds);
    QCOMPARE(record.runTimeSeconds, qint64(600));
}

// The fields are state, exit code with signal, start and end, parted by bars. Some rows end in a
// newline and some do not; both must read alike.
void TestCluster::accountingRecordsAreRead_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("took"); // from start to end
    QTest::newRow("done") << QByteArray("COMPLETED|0:0|2026-12-17T04:00:00|2026-12-17T04:01:30\n")
                          << int(JobRecord::Completed) << 0 << 0 << "90";
    // sacct adds who cancelled the job to the state, so the state is the first word alone.
    // Compared whole, CANCELLED by 1000 would match no state.
    QTest::newRow("cancelled by someone") << QByteArray("CANCELLED by 1000|0:15|2026-12-17T04:00:00|2026-12-17T04:00:05")
                                          << int(JobRecord::Cancelled) << 0 << 15 << "5";
    QTest::newRow("failed") << QByteArray("FAILED|3:0|2026-12-17T04:00:00|2026-12-17T04:00:01\n")
                            << int(JobRecord::Failed) << 3 << 0 << "1";
    // A job cancelled in the queue has None for its start. That must give an invalid time, not a
    // made-up one, or a duration would be shown for a job that did not run.
    QTest::newRow("never started") << QByteArray("CANCELLED by 0|0:0|None|2026-12-17T04:00:05")
                                   << int(JobRecord::Cancelled) << 0 << 0 << "";
    QTest::newRow("accounting knows nothing") << QByteArray("") << int(JobRecord::Unknown) << 0 << 0 << "";
    // With accounting switched off, sacct's message arrives where a record is expected. It has to
    // read as Unknown, the same as an empty answer.
    QTest::newRow("accounting is off") << QByteArray("Slurm accounting storage is disabled\n")
                                       << int(JobRecord::Unknown) << 0 << 0 << "";
}

// A job Slurm's controller no longer knows is asked of accounting.
void TestCluster::accountingRecordsAreRead()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, took);
    const JobRecord record = parseAccountingRecord(lines);
    QTEST(int(record.state), "state");
    QTEST(record.exitCode, "exitCode");
    QTEST(record.signal, "signal");
    // Reduces both times to their distance, so that the rows do not depend on the time zone of the
    // machine. From 04:00:00 to 04:01:30 gives 90; without a valid start the text is empty.
    QCOMPARE(record.startTime.isValid() ? QString::number(record.startTime.secsTo(record.endTime)) : QString(), took);
}

// A queued job's status puts the reason in brackets after the job's number. The last row holds the
// fallback: a reason without words of its own is shown as Slurm spells it, so that a new Slurm
// code still tells something.
void TestCluster::pendingReasonsInPlainWords_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("status");
    QTest::newRow("priority") << "Priority" << "Queued as job 7 (waiting behind jobs of higher priority).";
    QTest::newRow("resources") << "Resources" << "Queued as job 7 (waiting for free nodes).";
    QTest::newRow("a QOS limit") << "QOSMaxJobsPerUserLimit"
                                 << "Queued as job 7 (you have as many jobs running as your QOS allows).";
    QTest::newRow("one of Slurm's we have no words for") << "FrontEndDown" << "Queued as job 7 (FrontEndDown).";
}

// Slurm's own code stays at hand, in the tool tip.
void TestCluster::pendingReasonsInPlainWords()
{
    QFETCH(QString, reason);
    RunStatus queued;
    queued.phase = RunStatus::Queued;
    queued.jobId = QStringLiteral("7");
    queued.reason = reason;
    // The present time can be passed here because no expected start is set, and the rows' wording
    // does not depend on the clock.
    const RunText shown = describeRun(queued, QDateTime::currentDateTime());
    QTEST(shown.status, "status");
    // The reason must be the very end of the tool tip, in Slurm's spelling, whichever words the
    // status line chose for it.
    QVERIFY2(shown.toolTip.endsWith(QStringLiteral("Slurm's reason: ") + reason), qPrintable(shown.toolTip));
}

// squeue's lines as the queue asks for them: each job by its id, the exit
// code and signal from the wait status Slurm keeps.
void TestCluster::queueLinesAreRead()
{
    // Five lines, four of them jobs. The first number with Task makes the key: N/A leaves the id
    // alone, a number is joined to it with an underscore. The last line is an error that squeue
    // printed among its answers, and must not become a record.
    const QHash<QString, JobRecord> records = parseQueueLines(
        "12 Task=N/A JobState=PENDING Reason=Resources SubmitTime=2026-12-18T10:00:00 StartTime=2026-12-18T14:20:00 "
        "EndTime=2026-12-18T16:20:00 TimeLimit=2:00:00 RunTime=0:00 UserId=1000 RawExitCode=0 \n"
        "13 Task=4 JobState=RUNNING Reason=None SubmitTime=2026-12-18T10:00:00 StartTime=2026-12-18T10:00:05 "
        "EndTime=N/A TimeLimit=UNLIMITED RunTime=1:02:03 UserId=1000 RawExitCode=0 \n"
        "14 Task=N/A JobState=FAILED Reason=NonZeroExitCode SubmitTime=N/A StartTime=N/A EndTime=N/A TimeLimit=1 "
        "RunTime=0:01 UserId=0 RawExitCode=768 \n"
        "15 Task=N/A JobState=CANCELLED Reason=None SubmitTime=N/A StartTime=N/A EndTime=N/A TimeLimit=1 RunTime=0:01 "
        "UserId=0 RawExitCode=9 \n"
        "squeue: error: something went wrong\n");
    QCOMPARE(records.size(), 4);
    QCOMPARE(int(records.value(QStringLiteral("12")).state), int(JobRecord::Pending));
    QCOMPARE(records.value(QStringLiteral("12")).reason, QStringLiteral("Resources"));
    // For a job still pending, StartTime is the scheduler's estimate, and it is kept in the same
    // field as a real start. The state tells which of the two it is.
    QCOMPARE(records.value(QStringLiteral("12")).startTime, QDateTime(QDate(2026, 12, 18), QTime(14, 20)));
    QCOMPARE(records.value(QStringLiteral("12")).timeLimitSeconds, qint64(7200));
    // Id 13 with Task=4 is found as 13_4, the form in which the sweep's cases hold their job ids.
    QCOMPARE(int(records.value(QStringLiteral("13_4")).state), int(JobRecord::Running));
    // 3600 + 2 * 60 + 3 = 3723.
    QCOMPARE(records.value(QStringLiteral("13_4")).runTimeSeconds, qint64(3723));
    QCOMPARE(records.value(QStringLiteral("13_4")).timeLimitSeconds, qint64(-1));
    // 768 is 3 * 256: exit code 3 and no signal. Job 15 is the opposite case, where a raw status
    // of 9 is signal 9 with exit code 0.
    QCOMPARE(records.value(QStringLiteral("14")).exitCode, 3);
    QCOMPARE(records.value(QStringLiteral("14")).signal, 0);
    QCOMPARE(records.value(QStringLiteral("15")).exitCode, 0);
    QCOMPARE(records.value(QStringLiteral("15")).signal, 9);
}

// Each row is weighed against the same fixed moment, so the expected texts hold on whatever day
// the test runs. The nearer the start, the less of the date is written.
void TestCluster::expectedStartInPlainWords_data()
{
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<QString>("detail");
    // At 18 Dec 2026 10:05: the time alone today, the date another day, its year another year.
    QTest::newRow("today") << QDateTime(QDate(2026, 12, 18), QTime(14, 20))
                           << "Slurm expects it to start around 14:20; this estimate often moves";
    QTest::newRow("tomorrow") << QDateTime(QDate(2026, 12, 19), QTime(9, 10))
                              << "Slurm expects it to start around 19 Dec 09:10; this estimate often moves";
    QTest::newRow("later this year") << QDateTime(QDate(2026, 12, 31), QTime(23, 0))
                                     << "Slurm expects it to start around 31 Dec 23:00; this estimate often moves";
    QTest::newRow("weeks away, next year") << QDateTime(QDate(2027, 1, 7), QTime(8, 0))
                                           << "Slurm expects it to start around 7 Jan 2027 08:00; this estimate often moves";
    // Behind a job without a time limit, which Slurm takes to end a year after it started.
    QTest::newRow("this day next year") << QDateTime(QDate(2027, 12, 18), QTime(10, 20))
                                        << "Slurm expects it to start around 18 Dec 2027 10:20; this estimate often moves";
    // An invalid time means that Slurm gave no estimate; then the detail stays empty and no
    // sentence with a blank time appears.
    QTest::newRow("no estimate") << QDateTime() << "";
}

// A waiting job's expected start, as Slurm's scheduler estimates it, in the
// detail and the tool tip, with its caveat; the reason stays.
void TestCluster::expectedStartInPlainWords()
{
    QFETCH(QDateTime, expected);
    QFETCH(QString, detail);
    RunStatus queued;
    queued.phase = RunStatus::Queued;
    queued.jobId = QStringLiteral("7");
    queued.reason = QStringLiteral("Resources");
    queued.expectedStart = expected;
    // The present time is an argument of describeRun, which is what lets the test choose between
    // today, another day and another year.
    const RunText shown = describeRun(queued, QDateTime(QDate(2026, 12, 18), QTime(10, 5)));
    QCOMPARE(shown.status, QStringLiteral("Queued as job 7 (waiting for free nodes)."));
    QCOMPARE(shown.detail, detail);
    QVERIFY(shown.toolTip.contains(QStringLiteral("Slurm's reason: Resources")));
    // An empty detail is contained in any string, so for the row without an estimate this
    // comparison holds by itself, and the check of the empty detail above carries that row.
    QCOMPARE(shown.toolTip.contains(detail), true);
}

// CPU use is TotalCPU over Elapsed * AllocCPUS, and the memory peak is the largest MaxRSS among
// the job's steps, since the job's own line has none. A figure that cannot be weighed against a
// request is left out with its separator.
void TestCluster::usageInPlainWords_data()
{
    QTest::addColumn<QByteArray>("lines"); // sacct -n -P -o JobID,State,Elapsed,Timelimit,TotalCPU,AllocCPUS,NNodes,ReqMem,MaxRSS
    QTest::addColumn<QString>("said");
    // 10 min on 2 CPUs are 1200 CPU seconds; 07:30.500 is 450.5 of them, 37.5 %, said as 38. The
    // larger step peak, 3250000K, is 3.1 GB once divided by 1024 twice.
    QTest::newRow("a solver's job")
        << QByteArray("12|COMPLETED|00:10:00|04:00:00|07:30.500|2|1|16G|\n"
                      "12.batch|COMPLETED|00:10:00||07:30.500|2|1||3250000K\n"
                      "12.0|COMPLETED|00:09:58||07:29.000|2|1||1200K\n")
        << "used 38 % of the CPU time asked for; peak memory 3.1 of 16 GB; ran 10 min 00 s of the 4 h 00 min asked for";
    // 1 s of 40 is 2.5 %, rounded up to 3. 12000K is 11.7 MB and becomes 12, and 24105M is 23.5 GB
    // and becomes 24. An unlimited job has no request to compare its time with, so that part is
    // missing.
    QTest::newRow("a small peak, no time limit")
        << QByteArray("12|FAILED|00:00:40|UNLIMITED|00:01.000|1|1|24105M|\n12.batch|FAILED|00:00:40||00:01.000|1|1||12000K\n")
        << "used 3 % of the CPU time asked for; peak memory 12 MB of 24 GB";
    // The c after 4000M means per CPU: 4000 * 32 = 128000 MB, which is 125 GB. A day of CPU time,
    // 86400 s, over one hour on 32 CPUs, 115200 s, is 75 %. Without the c taken into account the
    // job would seem to have asked for 4 GB.
    QTest::newRow("memory asked per CPU (older Slurm)")
        << QByteArray("12|COMPLETED|01:00:00|02:00:00|1-00:00:00|32|1|4000Mc|\n12.0|COMPLETED|01:00:00||1-00:00:00|32|1||900000K\n")
        << "used 75 % of the CPU time asked for; peak memory 879 MB of 125 GB; ran 1 h 00 min of the 2 h 00 min asked for";
    // 204800K is 200 MB. With the request below a gigabyte both figures are in MB, and the unit is
    // written once, as it is for two figures in GB in the first row.
    QTest::newRow("less than a gigabyte asked")
        << QByteArray("12|COMPLETED|00:00:10|00:05:00|00:09.000|1|1|512M|\n12.batch|COMPLETED|00:00:10||00:09.000|1|1||204800K\n")
        << "used 90 % of the CPU time asked for; peak memory 200 of 512 MB; ran 10 s of the 5 min 00 s asked for";
    // A limit of 365 days is what a job without a limit can carry in accounting, so it is treated
    // like UNLIMITED. Otherwise a ten-second job would be said to have run 10 s of a year.
    QTest::newRow("a year's limit: none asked for")
        << QByteArray("12|COMPLETED|00:00:10|365-00:00:00|00:05.000|1|1|1G|\n12.batch|COMPLETED|00:00:10||00:05.000|1|1||2048K\n")
        << "used 50 % of the CPU time asked for; peak memory 2 MB of 1 GB";
    // The steps of task 12_3 are 12_3.batch and so on; the id has to match with its task number,
    // or the peak in the batch line would be lost.
    QTest::newRow("an array's task") << QByteArray("12_3|COMPLETED|00:00:10|UNLIMITED|00:05.000|1|1|1G|\n"
                                                   "12_3.batch|COMPLETED|00:00:10||00:05.000|1|1||2048K\n")
                                     << "used 50 % of the CPU time asked for; peak memory 2 MB of 1 GB";
    // Accounting may lag behind the controller. While its record still says RUNNING the figures
    // are not final, and nothing is said.
    QTest::newRow("not over as accounting has it") << QByteArray("12|RUNNING|00:00:10|UNLIMITED|00:05.000|1|1|1G|\n") << "";
    QTest::newRow("accounting is off") << QByteArray("Slurm accounting storage is disabled\n") << "";
}

// What an ended job used of what it asked for, as a user would weigh it for
// the next request.
void TestCluster::usageInPlainWords()
{
    QFETCH(QByteArray, lines);
    // The id is what stands before the first bar. The message of a switched-off accounting has no
    // bar: indexOf gives -1, left then gives an empty array, and 12 is asked for instead.
    const QString id = QString::fromLatin1(lines.left(lines.indexOf('|')));
    QTEST(describeUsage(parseUsage(lines, id.isEmpty() ? QStringLiteral("12") : id)), "said");
}

// Whatever a path holds, it reaches the job script as one argument, and
// nothing the user typed can take the job script's place.
void TestCluster::pathsStayArguments()
{
    // Covers both ways a path travels: as an element of sbatch's argument list, where no shell
    // reads it, and inside the job script, where sh does and quoting is needed.
    SlurmOptions options;
    options.partition = QStringLiteral("short");
    options.nodes = 2;
    options.tasksPerNode = 8;
    options.timeLimit = QStringLiteral("1:00:00");
    // The quotes are read as a shell would read them, so that the blank within the second option
    // does not split it: two options come out, the latter --comment=wing case.
    options.extraOptions = QStringLiteral("--account=cfd \"--comment=wing case\"");
    const JobPlace place{QStringLiteral("/opt/Solver dir/Avantix.exe"), QStringLiteral("/data/a & rm -rf ~ $(x) 'q'.py"),
                         QStringLiteral("/data")};
    QString error;
    QCOMPARE(sbatchArguments(options, place, &error),
             QStringList({"--parsable", "--job-name=a & rm -rf ~ $(x) 'q'.py", "--chdir=/data", "--output=/dev/null",
                          "--error=/dev/null", "--partition=short", "--nodes=2", "--ntasks-per-node=8", "--time=1:00:00",
                          "--account=cfd", "--comment=wing case"}));
    // The job script, read by sh, names both paths as single-quoted words.
    QCOMPARE(jobScriptText(place).split('\n').value(2),
             QByteArray("exec srun '/opt/Solver dir/Avantix.exe' -script '/data/a & rm -rf ~ $(x) '\\''q'\\''.py' -nolog"));

    // sbatch takes the first word that is no option as the script to run. A bare path among the
    // extra options would therefore replace the job script, so the whole request is refused: no
    // arguments come back, and the error names the word.
    options.extraOptions = QStringLiteral("--account=cfd /tmp/other-job.sh");
    QVERIFY(sbatchArguments(options, place, &error).isEmpty());
    QCOMPARE(error, QStringLiteral("The extra sbatch options must each start with -: /tmp/other-job.sh"));
}

// ssh is handed the helper beside the program, else the package's; never a
// path of the build's, whatever lies there now.
void TestCluster::askPassHelperFound_data()
{
    QTest::addColumn<QString>("program");     // the program's folder
    QTest::addColumn<QStringList>("helpers"); // where a helper lies
    QTest::addColumn<QString>("expected");

    // The packaged place is counted from the program's folder: from usr/bin one level up, then
    // libexec.
    const QString packaged = QStringLiteral("usr/libexec/cfd-script-manager/cfd-askpass");
    QTest::newRow("beside") << "opt/cfd" << QStringList{"opt/cfd/cfd-askpass"} << "opt/cfd/cfd-askpass";
    QTest::newRow("beside and packaged") << "usr/bin" << QStringList{"usr/bin/cfd-askpass", packaged}
                                         << "usr/bin/cfd-askpass";
    QTest::newRow("packaged") << "usr/bin" << QStringList{packaged} << packaged;
    // A helper in a build folder is present but must not be found. The answer is then the packaged
    // path although nothing lies there, so the function returns a path in each case and not an
    // empty string.
    QTest::newRow("missing") << "usr/bin" << QStringList{"build/cfd-askpass"} << packaged;
}

void TestCluster::askPassHelperFound()
{
    QFETCH(QString, program);
    QFETCH(QStringList, helpers);
    QFETCH(QString, expected);
    // The rows' paths are relative and are put beneath a temporary folder, so a helper installed
    // on the machine cannot influence the result.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(program));
    for (const QString &helper : helpers) {
        QVERIFY(QDir(root.path()).mkpath(QFileInfo(helper).path()));
        QFile file(root.filePath(helper));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An empty file is enough, as it is not run here, but it gets the owner's execute
        // permission, so that it also passes for a program where that is asked.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }
    QCOMPARE(askPassProgramIn(root.filePath(program)), root.filePath(expected));
}

void TestCluster::leavingOptionsKeepsTheTarget_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("the close button") << "close";
}

// Left without OK, the dialog shows next time what runs go to.
void TestCluster::leavingOptionsKeepsTheTarget()
{
    QFETCH(QString, how);
    // The test needs sbatch to be installed but no running cluster, so it has its own check here:
    // init returns early for it and does not call needCluster.
    if (SlurmRun::sbatchPath().isEmpty())
        QSKIP("sbatch is not installed");
    // Made before the editor and so destroyed after it, the same order that init and cleanup keep
    // for the members.
    Machine here;
    OrvExternalScriptEditor editor;
    auto *dialog = editor.findChild<OrvScriptEditorOptions *>();
    QVERIFY(dialog && optionsPartsOf(dialog).gbRunTarget);
    editor.showOptions();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Entry 1 of the list is the cluster, entry 0 this machine. The three changes are made without
    // OK, so each must be gone when the dialog opens again.
    optionsPartsOf(dialog).cbRunTarget->setCurrentIndex(1);
    optionsPartsOf(dialog).lePartition->setText(QStringLiteral("short"));
    optionsPartsOf(dialog).sbNodes->setValue(4);
    if (how == QLatin1String("escape"))
        QTest::keyClick(dialog, Qt::Key_Escape);
    else if (how == QLatin1String("cancel"))
        optionsPartsOf(dialog).bbOkCancel->button(QDialogButtonBox::Cancel)->click();
    else
        dialog->close();
    // Escape, Cancel and the close button reach the dialog by different ways, and it may be hidden
    // a little later; the checks wait for that. The settings must be unchanged already now, not
    // just after the next opening.
    QTRY_VERIFY(!dialog->isVisible());
    QVERIFY(!dialog->clusterSettings().onCluster());

    editor.showOptions();
    QCOMPARE(optionsPartsOf(dialog).cbRunTarget->currentIndex(), 0);
    QCOMPARE(optionsPartsOf(dialog).lePartition->text(), QString());
    QCOMPARE(optionsPartsOf(dialog).sbNodes->value(), 1);
    // With the target back at entry 0 the cluster's fields are also disabled again, not merely
    // emptied.
    QVERIFY(!optionsPartsOf(dialog).lePartition->isEnabled());
}

// Two rows may be written and two may not. The refused ones are those whose contents cannot be
// read whole: writing a new book over them would lose jobs that nobody has seen.
void TestCluster::jobBookKeepsEveryJob_data()
{
    QTest::addColumn<QByteArray>("before"); // the book's file; "FIFO" for one
    QTest::addColumn<bool>("written");      // whether remembering a job may change it

    // One id=path line for each of 2000 jobs, about 125 kB in all. A reader that stopped at some
    // smaller size would drop the last jobs when it writes the book back.
    QByteArray many;
    for (int job = 1; job <= 2000; ++job)
        many += QByteArray::number(job) + "=/home/ann/cases/a rather long folder name/case " + QByteArray::number(job) + ".script\n";
    QTest::newRow("no file yet") << QByteArray() << true;
    QTest::newRow("larger than a settings file") << many << true;
    QTest::newRow("larger than any book of ours") << QByteArray(5 * 1024 * 1024, 'x') << false;
    // Opening a FIFO for reading waits until someone writes to it. Remembering a job must come
    // back with false here and not hang the window.
    QTest::newRow("a FIFO") << QByteArray("FIFO") << false;
}

// Remembering a job never loses another: a file larger than expected is read,
// and one that cannot be read is left as it is.
void TestCluster::jobBookKeepsEveryJob()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, written);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral(".scriptjobs"));
    if (before == "FIFO")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (!before.isEmpty())
        QVERIFY(writeWholeFile(path, before));

    JobBook book(path);
    // The return value says whether the job now stands in the book, so a caller can tell the user
    // when it does not.
    QCOMPARE(book.remember(QStringLiteral("/cases/new.script"), localJob(QStringLiteral("9001"))), written);
    if (!written) {
        // The FIFO is not read back, since that would block the test itself. The oversized file
        // must be unchanged to the byte.
        if (before != "FIFO") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
        }
        return;
    }
    QCOMPARE(book.jobFor(QStringLiteral("/cases/new.script")).id, QStringLiteral("9001"));
    // Each line is split at its first equals sign, the id before it and the path after it, and
    // must still be found through the book. The empty piece after the last newline has no equals
    // sign and is passed over.
    for (const QByteArray &line : before.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            QCOMPARE(book.jobFor(QString::fromUtf8(line.mid(equals + 1))).id, QString::fromUtf8(line.left(equals)));
    }
    // A script keeps its newest job only; forgetting it leaves the others.
    QVERIFY(book.remember(QStringLiteral("/cases/new.script"), localJob(QStringLiteral("9002"))));
    QCOMPARE(book.jobFor(QStringLiteral("/cases/new.script")).id, QStringLiteral("9002"));
    // A job is forgotten by its own record, not by its script. The older 9001 must not come back
    // once 9002 is gone, because remembering 9002 replaced it.
    QVERIFY(book.forget(localJob(QStringLiteral("9002"))));
    QCOMPARE(book.jobFor(QStringLiteral("/cases/new.script")).id, QString());
    if (!before.isEmpty())
        QCOMPARE(book.jobFor(QStringLiteral("/home/ann/cases/a rather long folder name/case 7.script")).id, QStringLiteral("7"));
}

// A job over SSH is remembered with its host and run folder, beside the jobs
// of Slurm here, and a script's newer job replaces it whatever its kind.
void TestCluster::jobBookKeepsWhereAJobRuns()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral(".scriptjobs"));
    // A line in the plain form, id=path. The copied job below gets the same id 12 on another
    // cluster, so an id alone does not identify a job; the host belongs to it.
    QVERIFY(writeWholeFile(path, "12=/cases/here.script\n"));
    JobBook book(path);
    const RememberedJob copied{QStringLiteral("12"), QStringLiteral("jdoe@login:2222"),
                               QStringLiteral("/home/jdoe/cfd-runs/wing.py-20261217-041502")};
    QVERIFY(book.remember(QStringLiteral("/cases/wing.py"), copied));
    QVERIFY(book.jobFor(QStringLiteral("/cases/wing.py")) == copied);
    QCOMPARE(book.jobFor(QStringLiteral("/cases/here.script")).host, QString()); // same id, other cluster
    // A host without a run folder is a third kind, beside jobs here and jobs with a folder of
    // their own. It takes the place of the copied job, and its empty folder shows that nothing of
    // the earlier entry remains.
    const RememberedJob shared{QStringLiteral("13"), QStringLiteral("login"), QString()};
    QVERIFY(book.remember(QStringLiteral("/cases/wing.py"), shared));
    QVERIFY(book.jobFor(QStringLiteral("/cases/wing.py")) == shared);
    QVERIFY(book.forget(shared));
    QVERIFY(!book.jobFor(QStringLiteral("/cases/wing.py")).isValid());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("12=/cases/here.script\n")); // nothing of the others is left
}

// Two windows remember jobs at the same time; neither loses the other's.
void TestCluster::jobBookSharedByTwoWindows()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral(".scriptjobs"));
    // Each thread has its own JobBook on the same file, as two windows would, so the two meet in
    // the file and share no object. The threads make no checks themselves; these follow on the
    // test's thread once both are joined.
    const auto window = [&path](int first) {
        JobBook book(path);
        for (int job = first; job < first + 100; ++job)
            book.remember(QStringLiteral("/cases/%1.script").arg(job), localJob(QString::number(job)));
    };
    // Ids 1000 to 1099 against 2000 to 2099: no script and no id is common to both, so a missing
    // entry means that one writer overwrote the other's.
    std::thread one(window, 1000);
    std::thread two(window, 2000);
    one.join();
    two.join();
    // Looks into the file through a third book, after both writers are done, so the result is what
    // was stored and not what a writer still held.
    JobBook book(path);
    for (int first : {1000, 2000}) {
        for (int job = first; job < first + 100; ++job)
            QCOMPARE(book.jobFor(QStringLiteral("/cases/%1.script").arg(job)).id, QString::number(job));
    }
}

void TestCluster::init()
{
    // Tests without a cluster are picked by name. A new one has to be added here, unless its name
    // begins with jobRecords or jobBook; otherwise it is skipped wherever no cluster runs.
    const QByteArray test = QTest::currentTestFunction();
    if (test.startsWith("jobRecords") || test.startsWith("jobBook") || test == "pathsStayArguments"
        || test == "accountingRecordsAreRead" || test == "pendingReasonsInPlainWords"
        || test == "leavingOptionsKeepsTheTarget" || test == "slurmDurations" || test == "queueLinesAreRead"
        || test == "expectedStartInPlainWords" || test == "usageInPlainWords" || test == "askPassHelperFound")
        return;
    // When this skips, Qt Test does not go on to the test function after init.
    needCluster();
    // The order matters: the machine with its solver and the settings folder must be there before
    // the window is made, and the variable must be set before a job is submitted, so that it can
    // reach the solver through the environment. hostileScriptNamesAreOnlyNames reads the record it
    // names.
    machine = std::make_unique<Machine>();
    machine->installStandin();
    QDir().mkpath(settingsDirectory());
    qputenv("AVANTIX_STANDIN_RECORD", QFile::encodeName(machine->path(QStringLiteral("record"))));
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
}

// The window goes first, while its files still exist. Resetting a null pointer does nothing, so
// this also suits the tests for which init made neither, and those that closed the window
// themselves.
void TestCluster::cleanup()
{
    window.reset();
    machine.reset();
    qunsetenv("AVANTIX_STANDIN_RECORD");
}

void TestCluster::needCluster()
{
    // No cluster asked for is a skip; a cluster announced but without sbatch is a failure, as then
    // the set-up is broken and a skip would hide it.
    if (slurmState().isEmpty())
        QSKIP("No test cluster: CTest starts one (scripts/slurm-cluster.sh) and sets CFD_SLURM_STATE");
    QVERIFY2(!SlurmRun::sbatchPath().isEmpty(), "sbatch is not installed");
}

// Chooses the cluster in the options dialog, as a user does, and confirms.
void TestCluster::chooseCluster(const SlurmOptions &options)
{
    // Sets each field, also those left at their defaults, so a test gets exactly the options it
    // gave. The last check makes sure that the runs after it go to Slurm and not to this machine.
    OrvScriptEditorOptions *dialog = window->findChild<OrvScriptEditorOptions *>();
    QVERIFY(dialog && optionsPartsOf(dialog).gbRunTarget);
    optionsPartsOf(dialog).cbRunTarget->setCurrentIndex(1);
    optionsPartsOf(dialog).lePartition->setText(options.partition);
    optionsPartsOf(dialog).sbNodes->setValue(options.nodes);
    optionsPartsOf(dialog).sbTasksPerNode->setValue(options.tasksPerNode);
    optionsPartsOf(dialog).leTimeLimit->setText(options.timeLimit);
    optionsPartsOf(dialog).leSbatchOptions->setText(options.extraOptions);
    dialog->okClicked();
    QVERIFY(dialog->clusterSettings().onCluster());
}

// Writes the solver's directives as the script, enters its path and clicks Run. It returns at
// once, most likely before Slurm has given the job an id, so callers wait for the status they
// need. The path returned is the key under which the job book holds the job.
QString TestCluster::startRun(const QString &name, const QByteArray &directives)
{
    const QString script = machine->writeFile(name, directives);
    partsOf(window).leFileName->setText(script);
    QTest::mouseClick(partsOf(window).tbRun, Qt::LeftButton);
    return script;
}

// Reads the book from disk for the script now in the window's file field. It needs a window, and
// gives an empty id before the job is accepted and after it has ended.
QString TestCluster::currentJob() const
{
    return JobBook(jobBookPath()).jobFor(partsOf(window).leFileName->text()).id;
}

// A Slurm run on its own, without a window: submitted, queued, running and
// done, with Slurm's times; remembered in the job book while it goes.
void TestCluster::slurmRunTellsHowItStands()
{
    const QString solver = machine->installStandin() + QStringLiteral("/Avantix.exe");
    // The solver writes a line, waits until a file named gate appears and then sleeps two seconds.
    // The test thus decides when the job may end and can look at the running state without a race.
    const QString script = machine->writeFile(QStringLiteral("own.script"), "write started\nwait-for gate\nsleep 2000\n");
    const JobBook book(jobBookPath());
    SlurmOptions options;
    // Two seconds in the queue, so that the queued phase is there long enough to be seen; on an
    // idle cluster the job could start before the first question about it.
    options.extraOptions = QStringLiteral("--begin=now+2");
    SlurmRun run(options, solver, script, book, nullptr);
    QSignalSpy ended(&run, &Run::ended);
    QStringList phases;
    // changed also comes when only other parts of the status move, so repeats of a phase are
    // folded into one. It is connected before start, or the first phase would be missed.
    connect(&run, &Run::changed, [&] {
        const QString phase = QString::number(int(run.status().phase));
        if (phases.isEmpty() || phases.last() != phase)
            phases << phase;
    });
    run.start();
    QCOMPARE(int(run.status().phase), int(RunStatus::Starting));
    QTRY_VERIFY_WITH_TIMEOUT(!run.status().jobId.isEmpty(), Timeout);
    // The job has to be in the book as soon as it has an id: if the window were closed now, the
    // book would be the sole way back to the job.
    QCOMPARE(book.jobFor(script).id, run.status().jobId);
    QTRY_COMPARE_WITH_TIMEOUT(int(run.status().phase), int(RunStatus::Running), Timeout);
    QVERIFY(run.status().started.isValid());
    // The log beside the script shows that the solver itself has begun, which comes later than
    // Slurm's word that the job runs.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(script + QStringLiteral(".log")), Timeout);
    machine->writeFile(QStringLiteral("gate"), "");
    QTRY_VERIFY_WITH_TIMEOUT(run.isOver(), Timeout);
    QCOMPARE(int(run.status().outcome), int(RunStatus::Done));
    // The end must be told once, even though questions to Slurm may still be under way when it is
    // first seen.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(phases, QStringList({"0", "1", "2", "3"})); // submitting, queued, running, ended
    // Slurm's own times: the run took the two seconds its solver slept, and more.
    QVERIFY(run.status().started.msecsTo(run.status().ended) >= 2000);
    // An ended job is taken out of the book, so that opening the script later does not follow it
    // again.
    QVERIFY(book.jobFor(script).id.isEmpty());
}

// Each row is a whole run through the window. The pattern for the detail must match the complete
// text, and an empty one demands an empty detail. Used, at the end of most patterns, may match
// nothing, as accounting does not know each figure of a short job.
void TestCluster::runsOnTheCluster_data()
{
    QTest::addColumn<QByteArray>("directives");
    QTest::addColumn<QString>("partition");
    QTest::addColumn<QString>("timeLimit");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("shown"); // the pane at the end
    QTest::addColumn<QStringList>("states"); // that the status line showed on the way
    QTest::addColumn<QString>("detail"); // beside it at the end, a pattern
    QTest::addColumn<bool>("relative");  // the script given by a path relative to the working directory

    // The start time three seconds ahead makes the queued state visible, the 4.5 s sleep the
    // running one. The range of 4 to 8 s leaves room for Slurm's whole seconds and for the start
    // and end of the job.
    QTest::newRow("queued, running, done")
        << QByteArray("write first\nsleep 4500\nwrite last\n") << "" << "" << "--begin=now+3" << "Done."
        << "first\nlast\n" << QStringList{"Queued as job # (waiting for its start time).", "Executing ..."}
        << "Took [4-8] s · job \\d+" + Used << false;
    QTest::newRow("failed") << QByteArray("write oops\nexit 3\n") << "" << "" << "" << "The job failed."
                            << "oops\n" << QStringList{}
                            << "Exit code 3 · took \\d s · job \\d+" + Used << false;
    // srun, and the job's shell, say it as exit code 139; what accounting adds is not this row's.
    QTest::newRow("a segmentation fault") << QByteArray("write oops\ncrash\n") << "" << "" << "" << "The job failed."
                                          << "oops\n" << QStringList{}
                                          << "Segmentation fault \\(signal 11\\) · took \\d s · job \\d+( · .*)?" << false;
    // A limit of 1 is one minute, and Slurm ends the job some seconds after it. Whether the signal
    // or the shell's 128 + 15 = 143 is reported can vary, so both are accepted.
    QTest::newRow("time limit") << QByteArray("write waiting\nhang\n") << "" << "1" << ""
                                << "The job reached its time limit." << "waiting\n" << QStringList{"Executing ..."}
                                << "(Terminated \\(signal 15\\)|Exit code 143) · took 1 min \\d\\d s · job \\d+" + Used << false;
    // Refused at submission: there is no job, hence no log, no job number and no duration, and
    // sbatch's own message is passed on to the user.
    QTest::newRow("no such partition") << QByteArray("write never\n") << "nowhere" << "" << ""
                                       << "Slurm refused the job: sbatch: error: invalid partition specified: nowhere"
                                       << "" << QStringList{} << "" << false;
    QTest::newRow("script given by a relative path")
        << QByteArray("write here\n") << "" << "" << "" << "Done." << "here\n" << QStringList{}
        << "Took \\d s · job \\d+" + Used << true;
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
    QFETCH(QString, detail);
    QFETCH(bool, relative);

    SlurmOptions options;
    options.partition = partition;
    options.timeLimit = timeLimit;
    options.extraOptions = extra;
    chooseCluster(options);
    // Begins to listen after the options are confirmed and before Run is clicked, so the states
    // collected belong to this run.
    StatusWatch watch(*partsOf(window).lblStatus);
    // Makes the machine's folder the working directory while the test lasts; the relative path of
    // the last row is counted from it.
    WorkingDirectory here(machine->folder());
    if (relative) {
        QDir(machine->folder()).mkpath(QStringLiteral("cases"));
        machine->writeFile(QStringLiteral("cases/case.script"), directives);
        partsOf(window).leFileName->setText(QStringLiteral("cases/case.script"));
        QTest::mouseClick(partsOf(window).tbRun, Qt::LeftButton);
    } else {
        startRun(QStringLiteral("case.script"), directives);
    }
    // Three minutes where a time limit is set: the minute itself, Slurm's delay in enforcing it,
    // and the wait in the queue.
    const int limit = timeLimit.isEmpty() ? Timeout : 180000;
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).lblStatus->text().startsWith(ending), limit);
    QVERIFY2(partsOf(window).lblStatus->text().startsWith(ending), qPrintable(partsOf(window).lblStatus->text()));
    // The last lines of the log may arrive after the status has changed, so this waits as well.
    // Double newlines count as one, and newlines become bars on both sides, which keeps a mismatch
    // on one line of the test's output.
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().replace(QStringLiteral("\n\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QLatin1Char('|')),
                              QString(shown).replace(QLatin1Char('\n'), QLatin1Char('|')), Timeout);
    const QStringList &seen = watch.seen;
    int at = 0;
    for (const QString &state : states) {
        // Searching on from the last hit checks the order too: Executing ... before Queued would
        // fail. Other states in between are allowed.
        at = int(seen.indexOf(state, at));
        QVERIFY2(at >= 0, qPrintable(state + QStringLiteral(" not in: ") + watch.seen.join(QStringLiteral(" / "))));
    }
    QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(detail)).match(partsOf(window).lblDetail->text()).hasMatch(),
             qPrintable(partsOf(window).lblDetail->text()));
    QVERIFY(partsOf(window).tbStop->isHidden());
}

// A job of a minute that, at its pace, needs far longer to reach its target:
// the bar above the pane says the time limit comes first, with Stop.
void TestCluster::timeLimitBeforeTheTargetIsTold()
{
    SlurmOptions options;
    // One minute, the smallest whole limit in Slurm's minutes. The job hangs after its iterations,
    // so it is still there when the bar is checked, and Stop ends it before Slurm would.
    options.timeLimit = QStringLiteral("1");
    chooseCluster(options);
    const QString script = machine->writeFile(QStringLiteral("slow.script"), "iterations 400 60\nhang\n");
    partsOf(window).leFileName->setText(script);
    window->run();
    // The target is set once the plot has values, since a pace, and from it the time still needed,
    // can be worked out only from iterations already seen.
    QTRY_VERIFY_WITH_TIMEOUT(!partsOf(window).residualPlot->isEmpty(), Timeout);
    partsOf(window).residualPlot->setTarget(1e-300); // thousands of iterations away, minutes at this pace
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).alarmBar->isVisible(), Timeout);
    // The pattern is open at its end, so the sentence may go on. The seconds are not fixed, as
    // they depend on how soon the first iterations came in.
    QVERIFY2(QRegularExpression(QStringLiteral("^The job's time limit ends it in [0-9]+ s, before it reaches 1e-300 "))
                 .match(partsOf(window).lblAlarm->text())
                 .hasMatch(),
             qPrintable(partsOf(window).lblAlarm->text())); // within its minute
    QVERIFY(partsOf(window).pbAlarmStop->isVisible());
    QTest::mouseClick(partsOf(window).pbAlarmStop, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("The job was cancelled."), Timeout);
}

void TestCluster::stopCancelsTheJob_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<QString>("then"); // what the user does next: wait, close the window, or Run again
    QTest::newRow("while it runs") << false << "wait";
    QTest::newRow("while it is being submitted") << true << "wait";
    QTest::newRow("while it is being submitted, then the window closes") << true << "close";
    QTest::newRow("while it is being submitted, then Run again") << true << "run";
}

void TestCluster::stopCancelsTheJob()
{
    QFETCH(bool, atOnce);
    QFETCH(QString, then);
    chooseCluster(SlurmOptions());
    // Taken before the submission, so that jobs with the same name from earlier rows do not count
    // as this one.
    const QMap<qulonglong, QByteArray> before = jobStates();
    startRun(QStringLiteral("case.script"), "write started\nhang\n");
    // Without this wait Stop is clicked while sbatch may still be working and no id is known. The
    // cancellation then has to be kept until there is a job to cancel.
    if (!atOnce)
        QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).lblStatus->text().startsWith(QLatin1String("Executing ...")), Timeout);
    QVERIFY(partsOf(window).tbStop->isVisible());
    QTest::mouseClick(partsOf(window).tbStop, Qt::LeftButton);
    if (then == QLatin1String("close")) {
        // Nothing of the window may be used from here on; the checks below ask Slurm directly.
        window.reset();
    } else if (then == QLatin1String("run")) {
        // The second run must reach its own end, undisturbed by the first one's pending
        // cancellation.
        startRun(QStringLiteral("other.script"), "write second\n");
        QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("The job was cancelled."), Timeout);
        QTRY_VERIFY(partsOf(window).tbStop->isHidden());
    }
    // Whatever came next, Slurm was told: the job is cancelled.
    QTRY_VERIFY_WITH_TIMEOUT(statesSince(before).contains("CANCELLED case.script"), Timeout);
    // Beside a cancelled job there must be no other of that name still running, as there would be
    // if the run had been submitted twice.
    QVERIFY(!statesSince(before).contains("RUNNING case.script"));
}

void TestCluster::jobCancelledElsewhere()
{
    chooseCluster(SlurmOptions());
    startRun(QStringLiteral("case.script"), "write started\nhang\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).lblStatus->text().startsWith(QLatin1String("Executing ...")), Timeout);
    // Cancelled from outside, the job must end in the same words as after a click on Stop,
    // although the window learns of it only by asking Slurm.
    run(QStringLiteral("scancel"), {currentJob()});
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("The job was cancelled."), Timeout);
}

void TestCluster::hostileScriptNamesAreOnlyNames()
{
    // A command that broke out of the name would create canary in the working directory. With that
    // set to the machine's folder, the file would turn up where it is looked for below.
    WorkingDirectory here(machine->folder());
    chooseCluster(SlurmOptions());
    const QString script = startRun(QStringLiteral("a & touch canary; rm -rf ~ $(touch canary) 'q\" `touch canary`.py"),
                                    "write ran\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    const QByteArrayList record = recordedFields(machine->path(QStringLiteral("record")));
    // The last three arguments the solver received: the name arrived as one argument, byte for
    // byte. Done alone would not show this.
    QCOMPARE(record.mid(record.size() - 3), QByteArrayList({"-script", QFile::encodeName(script), "-nolog"}));
    QVERIFY(!QFile::exists(machine->path(QStringLiteral("canary"))));
    QVERIFY(!QFile::exists(QDir::home().filePath(QStringLiteral("canary"))));
}

// The window goes, the job does not; the next window on the same script
// takes it up again, log and all.
void TestCluster::closingTheWindowLeavesTheJob()
{
    chooseCluster(SlurmOptions());
    // Six seconds give time to close the window while the job runs and to open another that still
    // finds it running.
    const QString script = startRun(QStringLiteral("case.script"), "write started\nsleep 6000\nwrite finished\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Executing ..."), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).lblDetail->text().startsWith(QLatin1String("2 s")), Timeout);
    // The list's time is the status line's, not up to the end Slurm gives a job without a limit.
    QVERIFY2(QRegularExpression(QStringLiteral("^[2-6] s$")).match(partsOf(window).runsPanel->rows()->index(0, RunTable::Time).data().toString()).hasMatch(),
             qPrintable(partsOf(window).runsPanel->rows()->index(0, RunTable::Time).data().toString()));
    // Must be read before the window goes, because currentJob takes the script's path from the
    // window.
    const QString job = currentJob();
    window.reset();
    // Asks Slurm itself, so that the job's survival is not judged by what a window says about it.
    QVERIFY(run(QStringLiteral("scontrol"), {"show", "job", "-o", job}).contains("JobState=RUNNING"));

    // The times are the job's, not counted from when this window took it up.
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    partsOf(window).leFileName->setText(script);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Executing ..."), Timeout);
    // At least 2 s had passed in the first window. A clock started by the second window would
    // begin at 0 and fail here.
    QVERIFY2(QRegularExpression(QStringLiteral("^[2-6] s \u00b7 job %1$").arg(job)).match(partsOf(window).lblDetail->text()).hasMatch(),
             qPrintable(partsOf(window).lblDetail->text()));
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    QVERIFY2(QRegularExpression(QStringLiteral("^Took [6-9] s \u00b7 job %1%2$").arg(job, Used)).match(partsOf(window).lblDetail->text()).hasMatch(),
             qPrintable(partsOf(window).lblDetail->text()));
    // The line written before this window existed has to be there too: the log is read from its
    // beginning and not from the moment the job was taken up.
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().replace(QStringLiteral("\n\n"), QStringLiteral("\n")),
                              QStringLiteral("started\nfinished\n"), Timeout);
    QVERIFY(JobBook(jobBookPath()).jobFor(script).id.isEmpty()); // ended: not taken up again
}

// A sweep on the cluster is one job array, at most the number asked for
// running at a time; a case still in the queue is stopped there alone; a new
// window follows the array's tasks again.
void TestCluster::aSweepIsOneJobArray()
{
    chooseCluster(SlurmOptions());
    QDir().mkpath(machine->path(QStringLiteral("study")));
    const QString script = machine->writeFile(QStringLiteral("study/wing.script"), "airfoil {{alpha}} 300 10\n");
    partsOf(window).leFileName->setText(script);
    QTest::mouseClick(partsOf(window).tbSweep, Qt::LeftButton);
    SweepPanel *panel = partsOf(window).sweepPanel;
    QTRY_VERIFY(panel->findChild<QLineEdit *>(QStringLiteral("list_alpha")));
    // First value, step, last value: 2, 4 and 6, hence three cases. With one at a time the others
    // are kept in the queue while the first runs.
    panel->findChild<QLineEdit *>(QStringLiteral("list_alpha"))->setText(QStringLiteral("2:2:6"));
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("pbFill")), Qt::LeftButton);
    panel->findChild<QSpinBox *>(QStringLiteral("sbAtOnce"))->setValue(1);
    QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("pbMake"))->isEnabled());
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("pbMake")), Qt::LeftButton);
    // Waits for the last case's id, since the checks below need the ids of the whole array.
    QTRY_VERIFY_WITH_TIMEOUT(panel->batch() && !panel->batch()->cases()[2].jobId.isEmpty(), Timeout);
    SweepBatch *batch = panel->batch();
    // The part before the underscore is the array's id; tasks count from 1 and cases from 0, so
    // case 0 of array 57 is 57_1 and case 2 is 57_3.
    const QString array = batch->cases()[0].jobId.section('_', 0, 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(batch->cases()[std::size_t(i)].jobId, QStringLiteral("%1_%2").arg(array).arg(i + 1));
    QVERIFY(run(QStringLiteral("scontrol"), {"show", "job", "-o", array}).contains("ArrayTaskThrottle=1"));

    // The first task runs; the third, still queued, is stopped there.
    QTRY_VERIFY_WITH_TIMEOUT(batch->cases()[0].run, Timeout);
    QVERIFY(!batch->cases()[2].run);
    panel->findChild<QTableView *>(QStringLiteral("tvResults"))->selectRow(2);
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("pbStopCase")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(int(batch->cases()[2].state), int(SweepBatch::State::Stopped), Timeout);
    QVERIFY(batch->cases()[0].state == SweepBatch::State::Going);

    window.reset(); // the array goes on without a window
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    partsOf(window).leFileName->setText(script);
    QTest::mouseClick(partsOf(window).tbSweep, Qt::LeftButton);
    // The old panel and batch went with the first window; both pointers are set anew before they
    // are used.
    panel = partsOf(window).sweepPanel;
    QTRY_COMPARE(panel->findChild<QComboBox *>(QStringLiteral("cbBatch"))->count(), 2);
    // activated is sent when a user picks an entry; setting the index in code would not send it,
    // so the test sends it itself. Entry 1 is the batch made above, the second of the two entries.
    emit panel->findChild<QComboBox *>(QStringLiteral("cbBatch"))->activated(1);
    batch = panel->batch();
    QVERIFY(batch);
    // Two cases are left and run one after the other, each with its own wait for Slurm's
    // scheduler, hence the longer limit.
    QTRY_VERIFY_WITH_TIMEOUT(!batch->isGoing(), 60000);
    QCOMPARE(int(batch->cases()[0].state), int(SweepBatch::State::Converged));
    QCOMPARE(int(batch->cases()[1].state), int(SweepBatch::State::Converged));
    // The stopped case must not turn into a failed or a waiting one because another window read
    // the array again.
    QCOMPARE(int(batch->cases()[2].state), int(SweepBatch::State::Stopped));
}

// Slurm's controller goes away in the middle of a run: the window says so,
// stays usable and keeps showing the log; when Slurm is back, the end shows.
void TestCluster::slurmStoppedMidRun()
{
    chooseCluster(SlurmOptions());
    startRun(QStringLiteral("case.script"), "write started\nwait-for gate\nwrite finished\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).lblStatus->text().startsWith(QLatin1String("Executing ...")), Timeout);
    // The job's step is made by the controller too: wait until the solver runs.
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().contains(QLatin1String("started")), Timeout);

    // The controller's pid comes from its own file beneath the cluster's state folder, so that no
    // other slurmctld on the machine is hit.
    QFile pidFile(slurmState() + QStringLiteral("/run/slurmctld.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 controller = pidFile.readAll().trimmed().toLongLong();
    QVERIFY(controller > 0);
    // kill prints nothing when it succeeds, so any text here is an error and is shown by the
    // comparison.
    QCOMPARE(run(QStringLiteral("kill"), {QString::number(controller)}), QByteArray());
    const QString notAnswering = QStringLiteral("Slurm is not answering; trying again ...");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), notAnswering, 40000);

    // It says so until Slurm answers again, with no clock that claims the job
    // runs; the window still answers, and the log still comes in.
    StatusWatch watch(*partsOf(window).lblStatus);
    const StallProbe probe;
    // Lets the solver go on while the controller is away. It writes to its log without Slurm's
    // help, and the window reads that file without asking Slurm.
    machine->writeFile(QStringLiteral("gate"), "");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().contains(QLatin1String("finished")), Timeout);
    QCOMPARE(watch.seen, QStringList{notAnswering});
    // The job's number alone, without a running time, since nobody can say now whether the job
    // still runs.
    QCOMPARE(partsOf(window).lblDetail->text(), QStringLiteral("Job %1").arg(currentJob()));
    QVERIFY2(probe.longest() < 500, qPrintable(QString::number(probe.longest())));

    // slurmctld puts itself into the background, so the call returns while the controller goes on.
    // It takes the same configuration as before and so finds its saved jobs again.
    run(QStringLiteral("slurmctld"), {QStringLiteral("-f"), qEnvironmentVariable("SLURM_CONF")});
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), 60000);
}

// Twenty jobs followed on one cluster: each poll is one question for all of
// them, not one each.
void TestCluster::manyJobsAreOneQuestion()
{
    const QString solver = machine->installStandin() + QStringLiteral("/Avantix.exe");
    const JobBook book(jobBookPath());
    SlurmOptions options;
    // Ten minutes ahead, far beyond the length of the test, so the jobs stay queued and no change
    // of state adds questions of its own.
    options.extraOptions = QStringLiteral("--begin=now+600"); // they wait: nothing runs
    // Held by pointer, since a QObject can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<SlurmRun>> runs;
    for (int job = 0; job < 20; ++job) {
        const QString script = machine->writeFile(QStringLiteral("case%1.script").arg(job), "write never\n");
        runs.push_back(std::make_unique<SlurmRun>(options, solver, script, book, nullptr));
        runs.back()->start();
    }
    const auto allQueued = [&] {
        return std::all_of(runs.begin(), runs.end(), [](const auto &run) { return run->status().phase == RunStatus::Queued; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allQueued(), Timeout);
    // The queue for the Slurm here, the one these runs share. Its counter is read after the
    // submissions are through, so that those do not count.
    SlurmQueue *queue = SlurmQueue::of(ClusterShell());
    const int before = queue->questionsAsked();
    // Three polls' time: a question per poll, whatever the number of jobs.
    QTRY_VERIFY_WITH_TIMEOUT(queue->questionsAsked() >= before + 3, Timeout);
    const int asked = queue->questionsAsked() - before;
    // Three polls are waited for, and a fourth may slip in before the count is read. With one
    // question per job it would be 60.
    QVERIFY2(asked <= 4, qPrintable(QString::number(asked)));
    QVERIFY(allQueued());
    // The jobs must not stay in the cluster's queue for the tests after this one, so each is
    // cancelled and its end awaited.
    for (const auto &run : runs)
        run->stop();
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(runs.begin(), runs.end(), [](const auto &run) { return run->isOver(); }),
                             Timeout);
    for (const auto &run : runs)
        QCOMPARE(int(run->status().outcome), int(RunStatus::Cancelled));
}

// A job that waits for the node another holds: Slurm's estimate of its start
// (the other's time limit) is said, with its caveat.
void TestCluster::aWaitingJobTellsWhenItShouldStart_data()
{
    QTest::addColumn<QString>("limit"); // of the job it waits behind
    QTest::addColumn<QString>("when");  // its expected start, a pattern
    // Past midnight the estimate is another day's: said with its date.
    QTest::newRow("behind a job of 30 minutes") << "--time=30" << "(\\d{1,2} [A-Z][a-z]{2} )?\\d\\d:\\d\\d";
    // Slurm takes a job without a limit to end a year after it started: the same day, next year.
    QTest::newRow("behind a job without a limit") << "--time=UNLIMITED"
                                                  << "\\d{1,2} [A-Z][a-z]{2} 2\\d\\d\\d \\d\\d:\\d\\d";
}

void TestCluster::aWaitingJobTellsWhenItShouldStart()
{
    QFETCH(QString, limit);
    QFETCH(QString, when);
    // --exclusive takes the whole node, and the cluster has just one, so the next job has to wait.
    // --parsable makes sbatch print the id without words around it.
    const QByteArray blocker =
        run(QStringLiteral("sbatch"), {"--parsable", "--exclusive", limit, "--job-name=blocker", "--wrap", "sleep 600",
                                       "-o", "/dev/null"})
            .trimmed();
    // An error text from sbatch does not convert to a number and gives 0, and is then shown as the
    // reason for the failure.
    QVERIFY2(blocker.toULongLong() > 0, blocker.constData());
    // Cancelled however the case ends: left running, it would hold the node for the cases after.
    const auto cancelBlocker = qScopeGuard([&] { run(QStringLiteral("scancel"), {QString::fromLatin1(blocker)}); });
    // The blocker must hold the node before the case is submitted; otherwise the case could start
    // first and there would be nothing to wait for.
    QTRY_VERIFY_WITH_TIMEOUT(jobStates().value(blocker.toULongLong()).startsWith("RUNNING"), Timeout);
    chooseCluster(SlurmOptions());
    startRun(QStringLiteral("case.script"), "write ran\n");
    // The estimate comes from Slurm's scheduler and may arrive well after the job is queued, so
    // the detail is waited for rather than read once.
    QTRY_VERIFY2_WITH_TIMEOUT(partsOf(window).lblDetail->text().contains(QStringLiteral("Slurm expects it to start")),
                              qPrintable(partsOf(window).lblDetail->text()), Timeout);
    QVERIFY2(QRegularExpression(QStringLiteral("^Slurm expects it to start around %1; this estimate often moves$").arg(when))
                 .match(partsOf(window).lblDetail->text())
                 .hasMatch(),
             qPrintable(partsOf(window).lblDetail->text()));
    QVERIFY(partsOf(window).lblStatus->text().startsWith(QStringLiteral("Queued as job ")));
    // Frees the node, and the waiting job starts long before the estimate. The guard's scancel
    // then finds a job already ended.
    run(QStringLiteral("scancel"), {QString::fromLatin1(blocker)});
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    // Once the job has run, the estimate must be gone from the detail, which now tells how it
    // ended.
    QCOMPARE(partsOf(window).lblDetail->text().contains(QStringLiteral("Slurm expects")), false);
}

// A job that kept a processor busy and held 200 MB: accounting's word on
// what it used, against what it asked for, with the rest of its end.
void TestCluster::anEndedJobTellsWhatItUsed()
{
    // Ten minutes asked for gives the detail a time to compare with. Holding 200 MB for three busy
    // seconds gives accounting something to sample, which a job over at once might not.
    SlurmOptions options;
    options.timeLimit = QStringLiteral("10");
    chooseCluster(options);
    startRun(QStringLiteral("case.script"), "hold 200\nspin 3000\nwrite done\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    const QString detail = partsOf(window).lblDetail->text();
    // Here the three figures are required, where Used lets each be missing. This is the test that
    // fails if accounting's figures stop reaching the window.
    const QRegularExpressionMatch used =
        QRegularExpression(QStringLiteral("^Took \\d s · job \\d+ · used (\\d+) % of the CPU time asked for; peak memory "
                                          "(\\d+) MB of [\\d.]+ GB; ran \\d s of the 10 min 00 s asked for$"))
            .match(detail);
    QVERIFY2(used.hasMatch(), qPrintable(detail));
    // Wide margins: the starting of the job uses wall time but little CPU, and the solver's own
    // memory comes on top of the 200 MB. They still rule out a figure in the wrong unit, which
    // would be off by a factor of 1024.
    QVERIFY2(used.captured(1).toInt() >= 40, qPrintable(detail));
    QVERIFY2(used.captured(2).toInt() >= 150 && used.captured(2).toInt() <= 600, qPrintable(detail));
    QVERIFY(partsOf(window).lblStatus->toolTip().contains(QStringLiteral("It used ")));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code that moc
// generates for it has to be included below.
QTEST_MAIN(TestCluster)
#include "tst_cluster.moc"
