// Runs on a Slurm cluster reached over SSH, against a real sshd and the real
// single-node cluster that CTest starts (scripts/sshd-test.sh and
// scripts/slurm-cluster.sh; CFD_SSH_STATE and CFD_SLURM_STATE point at them).
// The client is the system's ssh, given the server's own client
// configuration by the wrappers in $CFD_SSH_STATE/bin.
#include "ClusterCommand.h"
#include "ClusterSettings.h"
#include "CopiedSlurmRun.h"
#include "EditorSettings.h"
#include "JobBook.h"
#include "LogStream.h"
#include "LogView.h"
#include "OrvExternalScriptEditor.h"
#include "OrvScriptEditorOptions.h"
#include "Run.h"
#include "RunList.h"
#include "RunTable.h"
#include "RunTargets.h"
#include "ResultFetch.h"
#include "RunView.h"
#include "RunsPanel.h"
#include "SshHost.h"
#include "SshPrompts.h"
#include "SshQuestionDialog.h"
#include "SessionUpload.h"
#include "SshSession.h"
#include "SweepBatch.h"
#include "SweepPanel.h"
#include "accounting.h"
#include "fixture.h"
#include "windowparts.h"
#include "optionsparts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <QToolButton>

namespace {

// Milliseconds, used as the upper bound of most waits here. The QTRY macros return as soon as
// their condition holds, so a large value costs time only when a test fails.
constexpr int Timeout = 40000;

// Empty when the variable is not set. initTestCase() then leaves PATH alone, and init() skips each
// test that needs a server.
QString sshState()
{
    return qEnvironmentVariable("CFD_SSH_STATE");
}

// A file that cannot be opened gives "<missing>" rather than an empty array, so a comparison with
// QByteArray() proves that the file exists and is empty, not merely that nothing was read.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Blocks until the command ends and returns its exit code; QProcess gives a negative number when
// it could not start or crashed, so comparing with 0 catches that too. The text goes through a
// shell because callers use $(...) and redirection.
int sh(const QString &command)
{
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command});
}

// The pane as the log's lines, without the blank line each poll adds.
QString paneLines(const LogView &pane)
{
    // "a\n\nb\n" becomes "a\nb\n". Blank lines of the log's own would be collapsed as well, so a
    // log compared through this function must not contain any.
    return pane.toPlainText().replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls each test once per row
// of its _data slot. A fresh machine folder and window are made for each row, while the ssh state
// folder and runtime_ stay the same throughout, so whatever a test leaves there is met by the
// next.
class TestSsh : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wordsReachTheHostWhole_data();
    void wordsReachTheHostWhole();
    void sharedPaths_data();
    void sharedPaths();
    void fetchedNamesStayInside_data();
    void fetchedNamesStayInside();
    void runFolderNames();

    // Called around each data row, not once per test function, so rows share no window, settings
    // dialog or open session.
    void init();
    void cleanup();
    void runsOverSsh_data();
    void runsOverSsh();
    void hostileNamesStayNames_data();
    void hostileNamesStayNames();
    void hostProblemsAreTold_data();
    void hostProblemsAreTold();
    void loginsAskInTheWindow_data();
    void loginsAskInTheWindow();
    void aRefusedCodeIsSaid_data();
    void aRefusedCodeIsSaid();
    void streamSurvivesADroppedConnection_data();
    void streamSurvivesADroppedConnection();
    void silencesAreToldApart_data();
    void silencesAreToldApart();
    void stopCancelsTheJob();
    void twoRunsInOneSecond();
    void aNewWindowFollowsTheJob();
    void resultsAreFetched();
    void twoHereAndOneOverSshAtOnce();
    void aSweepOverSshIsOneArray_data();
    void aSweepOverSshIsOneArray();
    void commandsKeepTheLoginsUmask();
    void aCancelSentAsTheProgramEndsArrives();
    void manyWideNamesAreCopied();

private:
    // The helpers work through the widgets of the current window, so init() must have made one.
    // startRun() only starts the run and returns the script's path; waiting for an outcome is left
    // to the caller.
    void chooseSsh(const QString &host, bool copy);
    QString startRun(const QString &name, const QByteArray &directives);
    QString remoteLog() const;

    // Set by init() for each row, as the path lies in the folder of that row's machine. It is
    // typed into the options dialog, or handed to a run directly.
    QString solver_;
    // Declared before the window, so that it outlives the window even when the members are
    // destroyed without cleanup().
    std::unique_ptr<Machine> machine;
    std::unique_ptr<OrvExternalScriptEditor> window;
    // Lives as long as the test object, because XDG_RUNTIME_DIR points into it during all tests;
    // the folder is removed with the object.
    QTemporaryDir runtime_;
};

void TestSsh::initTestCase()
{
    // The system's ssh and scp, given the test server's client configuration.
    if (!sshState().isEmpty())
        qputenv("PATH", QFile::encodeName(sshState() + QStringLiteral("/bin:")) + qgetenv("PATH"));
    // Connections ssh keeps a while for whoever comes next are this run's own:
    // none left by an earlier run answers a login this one expects to be asked.
    QVERIFY(runtime_.isValid());
    // Must be set before any session is opened. aRefusedCodeIsSaid() also looks here for the
    // control socket of an earlier login, to close it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    useAskPassProgram(QStringLiteral(ASKPASS_PATH));
}

// Each row is a word that changes if some shell on the way reads it again. The rows with "touch
// canary" would also leave a file behind, which the test looks for.
void TestSsh::wordsReachTheHostWhole_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("quote and commands") << "a'; rm -rf ~; '.py";
    QTest::newRow("command substitution") << "$(touch canary) ${HOME}";
    QTest::newRow("backticks") << "`touch canary`";
    QTest::newRow("double quotes and backslashes") << "\"q\" \\\" \\\\ \\n";
    QTest::newRow("spaces and tabs") << "  two  words\tand a tab ";
    QTest::newRow("a newline") << "first\nsecond";
    QTest::newRow("globs, tilde, history") << "* ? [a] ~ !! #";
    QTest::newRow("an option") << "-n";
    // An empty word vanishes unless it is quoted: printf would then print "[second word]" instead
    // of "[][second word]".
    QTest::newRow("empty") << "";
    QTest::newRow("non-ASCII") << "Düse Ω.py";
    QTest::newRow("the session's frame marker") << "\n@cfd 7 0 3 0\nxyz\n@cfd ready 1\n";
}

// Through the real client and the host's session, each word arrives as one
// argument, byte for byte, and what a command reads and writes comes back
// whole, whatever it holds (the session's own frame marker, zero bytes).
void TestSsh::wordsReachTheHostWhole()
{
    QFETCH(QString, word);
    // Both commands go through this one session object, so the output of one must not be mixed
    // into the other's, even when it looks like the session's own framing.
    SshSession *session = SshSession::of(SshHost(QStringLiteral("cfdtest")));
    // printf repeats its format for each argument left, so the brackets show where each word
    // begins and ends. A word "a b" split on the way would come back as "[a][b][second word]" and
    // not as "[a b][second word]".
    std::unique_ptr<ClusterCommand> printed(
        session->run({QStringLiteral("printf"), QStringLiteral("[%s]"), word, QStringLiteral("second word")},
                     QByteArray(), 30000, nullptr));
    // The explicit length is needed because the first byte is zero, where a plain conversion would
    // stop. The 17 bytes are the 16 written out plus the literal's own terminating zero. The 0xff
    // byte is not valid UTF-8, so any passage through text decoding would show.
    const QByteArray input = word.toUtf8() + QByteArray("\0\n@cfd 1 0 9 9\n\xff", 17) + word.toUtf8();
    std::unique_ptr<ClusterCommand> echoed(session->run({QStringLiteral("cat")}, input, 30000, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(echoed->isFinished(), 30000);
    QVERIFY(printed->succeeded());
    QCOMPARE(QString::fromUtf8(printed->output()), QStringLiteral("[%1][second word]").arg(word));
    QVERIFY(echoed->succeeded());
    QCOMPARE(echoed->output(), input);
    // A login starts in the home folder, so a substitution carried out by the host's shell would
    // leave its file there.
    QVERIFY(!QFile::exists(QDir::home().filePath(QStringLiteral("canary"))));
}

void TestSsh::fetchedNamesStayInside_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inside");
    QTest::newRow("a file") << "case.script.log" << true;
    QTest::newRow("in a folder") << "0/U" << true;
    // Quotes, a dollar sign and even a newline are legal in a file name and do not lead out of a
    // folder, so such a name has to be accepted rather than refused for looking odd.
    QTest::newRow("odd but plain") << "-n 'q' $(x)\nline" << true;
    QTest::newRow("up and out") << "../../.bashrc" << false;
    // The name begins inside the folder but climbs out on the way: "0/.." is the folder itself,
    // and the next ".." is above it. Looking only at the start of the name would miss this.
    QTest::newRow("up in the middle") << "0/../../x" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    // Names with a colon or a backslash are expected to be refused on whichever system the test
    // runs, though on Linux they would be ordinary file names.
    QTest::newRow("a drive") << "C:/Windows/x" << false;
    QTest::newRow("a stream") << "log:hidden" << false;
    QTest::newRow("a backslash") << "..\\x" << false;
    QTest::newRow("a dot") << "./x" << false;
    QTest::newRow("an empty part") << "a//b" << false;
    QTest::newRow("nothing") << "" << false;
}

// What a host lists for Fetch lands inside the run's folder here, or the fetch stops.
void TestSsh::fetchedNamesStayInside()
{
    QFETCH(QString, name);
    // QTEST compares the result with the value of the named column in the current row.
    QTEST(staysInside(name), "inside");
}

void TestSsh::sharedPaths_data()
{
    // "file" and "local" are paths on this computer, "cluster" is the shared folder's path over
    // there, and "seen" is the script's path as the cluster knows it. An empty "seen" means the
    // file cannot be reached through the shared folder.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<QString>("seen");
    QTest::newRow("under it") << "/mnt/proj/wing/a b.py" << "/mnt/proj" << "/proj" << "/proj/wing/a b.py";
    QTest::newRow("trailing slashes") << "/mnt/proj/a.py" << "/mnt/proj/" << "/proj/" << "/proj/a.py";
    // With the root as the shared folder, simply joining the parts with a slash would give
    // "//a.py".
    QTest::newRow("the root there") << "/mnt/proj/a.py" << "/mnt/proj" << "/" << "/a.py";
    // "/mnt/project" begins with the characters of "/mnt/proj" but is a different folder, so the
    // comparison has to end at a slash.
    QTest::newRow("beside it") << "/mnt/project/a.py" << "/mnt/proj" << "/proj" << "";
    QTest::newRow("above it") << "/mnt/a.py" << "/mnt/proj" << "/proj" << "";
    QTest::newRow("not set") << "/mnt/proj/a.py" << "" << "/proj" << "";
}

void TestSsh::sharedPaths()
{
    QFETCH(QString, file);
    QFETCH(QString, local);
    QFETCH(QString, cluster);
    QTEST(sharedClusterPath(file, local, cluster), "seen");
}

void TestSsh::runFolderNames()
{
    // A fixed time makes the expected names exact: 17 December 2026, 04:15:02 becomes
    // "20261217-041502".
    const QDateTime time(QDate(2026, 12, 17), QTime(4, 15, 2));
    QCOMPARE(runFolderName(QStringLiteral("wing case.py"), time), QStringLiteral("wing_case.py-20261217-041502"));
    // Each character outside the accepted ones becomes one underscore. After "rf" come a space, ~,
    // ;, a space, a quote, $ and (, seven characters and so seven underscores. The hyphen of "-rf"
    // stays, as it is not at the start.
    QCOMPARE(runFolderName(QStringLiteral("a'; rm -rf ~; '$(x).py"), time),
             QStringLiteral("a___rm_-rf_______x_.py-20261217-041502"));
    // The leading hyphen is dropped, so that the name cannot be taken for an option. The ü becomes
    // a single underscore although it is two bytes in UTF-8: the replacement goes by characters.
    QCOMPARE(runFolderName(QStringLiteral("-n Düse.py"), time), QStringLiteral("n_D_se.py-20261217-041502"));
    QVERIFY(isRunFolderName(runFolderName(QStringLiteral("x.py"), time)));
    // A number after the time still counts as a run folder's name. Names made from the same script
    // within one second are otherwise equal, as the time goes no finer.
    QVERIFY(isRunFolderName(QStringLiteral("x.py-20261217-041502-2")));
    QVERIFY(!isRunFolderName(QStringLiteral("results")));
}

void TestSsh::init()
{
    // The tests are sorted by what they need: nothing at all, the ssh server only, or the server
    // and Slurm. A test that returns early here gets neither machine nor window and must not use
    // them, nor the helpers that do.
    const QByteArray test = QTest::currentTestFunction();
    if (test == "sharedPaths" || test == "runFolderNames" || test == "fetchedNamesStayInside")
        return;
    if (sshState().isEmpty())
        QSKIP("No test sshd: CTest starts one (scripts/sshd-test.sh) and sets CFD_SSH_STATE");
    if (test == "wordsReachTheHostWhole")
        return;
    if (qEnvironmentVariable("CFD_SLURM_STATE").isEmpty())
        QSKIP("No test cluster: CTest starts one (scripts/slurm-cluster.sh) and sets CFD_SLURM_STATE");
    // The machine comes first: the solver's path, the folders and the link below are all made from
    // it, and the window is created only when they exist.
    machine = std::make_unique<Machine>();
    solver_ = machine->installStandin() + QStringLiteral("/Avantix.exe");
    QDir().mkpath(settingsDirectory());
    QDir(machine->folder()).mkpath(QStringLiteral("cases"));
    QDir(machine->folder()).mkpath(QStringLiteral("runs"));
    // The cluster sees the shared folder at another path.
    QFile::link(machine->path(QStringLiteral("cases")), machine->path(QStringLiteral("cluster-view")));
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
}

void TestSsh::cleanup()
{
    // The window goes before the machine whose files it works on. For the tests that init() left
    // without either, both resets do nothing.
    window.reset();
    machine.reset();
    // Each test logs in afresh, and counts its own logins.
    SshSession::closeAll();
}

// Chooses Slurm over SSH in the options dialog, as a user does, and confirms.
void TestSsh::chooseSsh(const QString &host, bool copy)
{
    auto *dialog = window->findChild<OrvScriptEditorOptions *>();
    QVERIFY(dialog && optionsPartsOf(dialog).gbRunTarget);
    // The enumerator is used as an index, so the entries of the combo box must stand in the order
    // of ClusterSettings' target values.
    optionsPartsOf(dialog).cbRunTarget->setCurrentIndex(ClusterSettings::SlurmOverSsh);
    QVERIFY(optionsPartsOf(dialog).leSshHost->isEnabled());
    optionsPartsOf(dialog).leSshHost->setText(host);
    optionsPartsOf(dialog).cbSshFiles->setCurrentIndex(copy ? 1 : 0);
    // The two ways of getting files to the cluster need different fields: a copied run a base
    // folder for its run folders, a shared one the folder's path on both sides. Only the fields of
    // the chosen way may be enabled.
    QCOMPARE(optionsPartsOf(dialog).leRunBase->isEnabled(), copy);
    QCOMPARE(optionsPartsOf(dialog).leSharedLocal->isEnabled(), !copy);
    // All fields are filled in whichever way is chosen; setText() works on a disabled field too.
    optionsPartsOf(dialog).leSharedLocal->setText(machine->path(QStringLiteral("cases")));
    optionsPartsOf(dialog).leSharedCluster->setText(machine->path(QStringLiteral("cluster-view")));
    optionsPartsOf(dialog).leRunBase->setText(machine->path(QStringLiteral("runs")));
    optionsPartsOf(dialog).leClusterSolver->setText(solver_);
    dialog->okClicked();
    // Reads the settings back from where they are stored, so this checks the whole round trip and
    // not just the dialog's own state.
    QCOMPARE(loadClusterSettings(), dialog->clusterSettings());
    QCOMPARE(int(loadClusterSettings().target), int(ClusterSettings::SlurmOverSsh));
}

QString TestSsh::startRun(const QString &name, const QByteArray &directives)
{
    // The script is written to "cases", the folder that is shared with the cluster as
    // "cluster-view", so the same file serves a copied and a shared run. The returned path is the
    // one the log's path is later built from.
    const QString script = machine->writeFile(QStringLiteral("cases/") + name, directives);
    partsOf(window).leFileName->setText(script);
    QTest::mouseClick(partsOf(window).tbRun, Qt::LeftButton);
    return script;
}

// The log the solver wrote on the cluster: in the run folder when copied,
// else the script's own.
QString TestSsh::remoteLog() const
{
    const QString script = QFileInfo(partsOf(window).leFileName->text()).fileName();
    // The first folder found under "runs" is taken, which is the right one only while a single
    // copied run exists. A shared run makes no folder there, and that is how the two ways are told
    // apart.
    QDirIterator runs(machine->path(QStringLiteral("runs")), QDir::Dirs | QDir::NoDotAndDotDot);
    return runs.hasNext() ? runs.next() + QLatin1Char('/') + script + QStringLiteral(".log")
                          : partsOf(window).leFileName->text() + QStringLiteral(".log");
}

void TestSsh::runsOverSsh_data()
{
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QByteArray>("directives");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("detail"); // a pattern
    QByteArray lines;
    // Long enough (5 s) for a poll every 2 s to see it run.
    for (int line = 1; line <= 100; ++line)
        lines += "write line " + QByteArray::number(line) + " of the log, with some width to it\nsleep 50\n";
    // Appended to every detail pattern below, so what accountingFigures() returns is read as part
    // of a regular expression.
    const QString used = accountingFigures();
    // A single \d stands for the seconds, so the run has to be over in less than ten: "Took 12 s"
    // would not match.
    QTest::newRow("copied, done") << true << lines << "Done." << "Took \\d s · job \\d+" + used;
    QTest::newRow("copied, failed") << true << QByteArray("write oops\nexit 3\n") << "The job failed."
                                    << "Exit code 3 · took \\d s · job \\d+" + used;
    QTest::newRow("shared, done") << false << lines << "Done." << "Took \\d s · job \\d+" + used;
    QTest::newRow("shared, failed") << false << QByteArray("write oops\nexit 3\n") << "The job failed."
                                    << "Exit code 3 · took \\d s · job \\d+" + used;
}

// The whole way: the job submitted over SSH, its log in the pane byte for
// byte, and how it ended.
void TestSsh::runsOverSsh()
{
    QFETCH(bool, copy);
    QFETCH(QByteArray, directives);
    QFETCH(QString, ending);
    QFETCH(QString, detail);
    chooseSsh(QStringLiteral("cfdtest"), copy);
    // Has to be in place before the run starts: a status may be shown for a moment only, and
    // looking at the label now and then could miss it.
    StatusWatch watch(*partsOf(window).lblStatus);
    const QString script = startRun(QStringLiteral("case.script"), directives);
    // Told at once: over a session already open, sbatch may answer before the next look.
    QCOMPARE(partsOf(window).lblStatus->text(), QStringLiteral("Submitting to Slurm ..."));
    QTRY_VERIFY2_WITH_TIMEOUT(partsOf(window).lblStatus->text() == ending, qPrintable(partsOf(window).lblStatus->text()), Timeout);
    // Only a run that ends well is required to have been seen running. The failing rows write one
    // line and exit, so they may be over between two polls.
    QVERIFY2(watch.seen.contains(QStringLiteral("Executing ...")) || ending != QLatin1String("Done."),
             qPrintable(watch.seen.join(QLatin1String(" / "))));
    // The pattern is tied to the beginning of the text only; anything after the match is allowed.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(detail)).match(partsOf(window).lblDetail->text()).hasMatch(),
             qPrintable(partsOf(window).lblDetail->text()));
    const QByteArray written = readAll(remoteLog());
    QVERIFY(written.startsWith(directives.startsWith("write line") ? "line 1 of" : "oops"));
    QCOMPARE(readAll(script + QStringLiteral(".log")), written);
    // Waited for rather than compared at once, because the pane may be filled a little after the
    // file is complete. The logs are plain ASCII, so Latin-1 decoding changes nothing.
    QTRY_COMPARE_WITH_TIMEOUT(paneLines(*partsOf(window).tbFeedback), QString::fromLatin1(written), Timeout);
    QCOMPARE(partsOf(window).pbFetch->isVisible(), copy);
    QVERIFY(partsOf(window).lblStatus->toolTip().contains(copy ? QStringLiteral("Run folder on cfdtest: ")
                                                       : QStringLiteral("Submitted through cfdtest")));
    QVERIFY(partsOf(window).tbStop->isHidden());
    // A finished job must be forgotten, or a new window on the same script would try to follow it.
    QVERIFY(!JobBook(jobBookPath()).jobFor(script).isValid());
}

void TestSsh::hostileNamesStayNames_data()
{
    QTest::addColumn<bool>("copy");
    QTest::newRow("copied") << true;
    QTest::newRow("shared") << false;
}

void TestSsh::hostileNamesStayNames()
{
    QFETCH(bool, copy);
    chooseSsh(QStringLiteral("cfdtest"), copy);
    WorkingDirectory here(machine->folder());
    // The first quote would end a single-quoted word, and what follows would then be commands. It
    // is one legal file name, as it has no slash, and it passes through the local paths, the copy,
    // the submission and the log.
    const QString name = QStringLiteral("a'; rm -rf ~; '$(touch canary) `touch canary` \"q\".py");
    const QString script = startRun(name, "write ran\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    QCOMPARE(readAll(script + QStringLiteral(".log")), QByteArray("ran\n"));
    // The file could turn up wherever a shell read the name again, so the search covers the
    // machine's folder with everything below it, and then the home folder, where a login starts.
    QDirIterator canaries(machine->folder(), {QStringLiteral("canary")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!canaries.hasNext());
    QVERIFY(!QFile::exists(QDir::home().filePath(QStringLiteral("canary"))));
}

void TestSsh::hostProblemsAreTold_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("shown"); // a pattern
    QTest::newRow("a changed host key") << "cfdtest-changed"
                                        << "WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! The host key of "
                                           "cfdtest-changed is not the one known: ssh refused to connect \\(it now "
                                           "sends SHA256:[A-Za-z0-9+/]+\\)\\. IT IS POSSIBLE .*";
    QTest::newRow("a host behind a jump host, reached directly") << "cfdtest-behind-direct"
                                                                 << "cfdtest-behind-direct cannot be reached: .*";
    QTest::newRow("a host that never answers") << "cfdtest-silent"
                                               << "cfdtest-silent cannot be reached: .*timed out.*";
    QTest::newRow("nothing listening") << "cfdtest-refused" << "cfdtest-refused cannot be reached: .*refused.*";
    // Text that begins with a hyphen would be read by ssh as an option, and this one would run a
    // command that makes "canary". The expected message is about the form of the name, and the
    // test then checks that the file is not there.
    QTest::newRow("an option for a host") << "-oProxyCommand=touch canary"
                                          << "The cluster host \".*\" is not a host name, user@host or user@host:port\\.";
}

// What stops a run before it reaches Slurm is said, with what to do; no key
// is ever taken on trust.
void TestSsh::hostProblemsAreTold()
{
    QFETCH(QString, host);
    QFETCH(QString, shown);
    chooseSsh(host, true);
    WorkingDirectory here(machine->folder());
    startRun(QStringLiteral("case.script"), "write never\n");
    // The label passes through other texts before the final one, so the pattern is tried until it
    // matches. On a timeout the message shows what the label said last.
    QTRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(QStringLiteral("^%1$").arg(shown)).match(partsOf(window).lblStatus->text()).hasMatch(),
                              qPrintable(partsOf(window).lblStatus->text()), Timeout);
    QVERIFY(partsOf(window).tbStop->isHidden());
    QVERIFY(!QFile::exists(machine->path(QStringLiteral("canary"))));
    // An accepted host key would have been written to this file. readAll() returns something else
    // for a missing file, so this also proves that it is still there.
    QCOMPARE(readAll(sshState() + QStringLiteral("/known_hosts.empty")), QByteArray());
}

void TestSsh::loginsAskInTheWindow_data()
{
    QTest::addColumn<QString>("host");
    // The answer decides which button is pressed: empty means Cancel, anything else OK. Where no
    // question is expected either, as in the jump host row without a code, no dialog is looked for
    // and an empty answer means nothing.
    QTest::addColumn<QString>("answer"); // empty: declined
    QTest::addColumn<QString>("question"); // a pattern, or empty where nothing is asked
    QTest::addColumn<QString>("shown");    // a pattern
    // For each host the declining row first: after a login, ssh keeps its
    // connection a minute for whoever comes next, and asks nothing then.
    QTest::newRow("a one-time code, declined")
        << "cfdtest-otp" << "" << ".*One-time code:.*"
        << "The login to cfdtest-otp was cancelled; it is asked for again in five minutes, or at once when you start "
           "a run there\\.";
    QTest::newRow("a one-time code") << "cfdtest-otp" << "otp-5183-code" << ".*One-time code:.*" << "Done\\.";
    QTest::newRow("a key's passphrase, no agent")
        << "cfdtest-passphrase" << "cfd passphrase" << ".*passphrase for key.*passkey.*" << "Done\\.";
    QTest::newRow("an unknown host key, refused")
        << "cfdtest-unknown" << ""
        << "The authenticity of host .* can't be established\\.\nED25519 key fingerprint is SHA256:.*"
        << "The host key of cfdtest-unknown was refused; .*";
    QTest::newRow("an unknown host key, accepted")
        << "cfdtest-unknown" << "yes" << "The authenticity of host .*SHA256:.*" << "Done\\.";
    QTest::newRow("through a jump host") << "cfdtest-behind" << "" << "" << "Done\\.";
    QTest::newRow("a one-time code at the jump host")
        << "cfdtest-behind-otp" << "otp-5183-code" << ".*One-time code:.*" << "Done\\.";
}

// What a login asks comes in a dialog of the window's; the run goes on with
// the answer, and every command of a copied run goes through the one login.
void TestSsh::loginsAskInTheWindow()
{
    QFETCH(QString, host);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(QString, shown);
    // writeFile() takes a path relative to the machine's folder, so the server's state folder is
    // expressed relative to it. The code has to be written before the run starts, as the login
    // follows at once.
    machine->writeFile(QDir(machine->folder()).relativeFilePath(sshState()) + QStringLiteral("/otp.code"),
                       "otp-5183-code\n");
    // The server's record of logins is cleared, so that the count at the end covers this row only.
    QFile::remove(sshState() + QStringLiteral("/otp.logins"));
    chooseSsh(host, true);
    machine->writeFile(QStringLiteral("cases/mesh.dat"), QByteArray(300 * 1024, 'm'));
    QByteArray directives;
    // Eight lines with 400 ms after each keep the job running for about 3.2 s, long enough for
    // polls and log reads to go through the session while it runs.
    for (int line = 1; line <= 8; ++line)
        directives += "write line " + QByteArray::number(line) + "\nsleep 400\n";
    const QString script = startRun(QStringLiteral("case.script"), directives);
    if (!question.isEmpty()) {
        SshQuestionDialog *dialog = nullptr;
        // The dialog appears only once ssh has come to its question, so each retry searches for it
        // anew.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<SshQuestionDialog *>()) && dialog->isVisible(), Timeout);
        // The question about a host key spans several lines; without this option, ".*" would stop
        // at the first line break.
        QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(question), QRegularExpression::DotMatchesEverythingOption)
                     .match(part<QLabel>(*dialog, "lblQuestion")->text())
                     .hasMatch(),
                 qPrintable(part<QLabel>(*dialog, "lblQuestion")->text()));
        // A host key is accepted or refused with the buttons alone, so the answer field is hidden.
        // The "yes" of that row is not typed; it only selects OK.
        const bool hostKey = host == QLatin1String("cfdtest-unknown");
        QCOMPARE(part<QLineEdit>(*dialog, "leAnswer")->isVisible(), !hostKey);
        if (!hostKey)
            QTest::keyClicks(part<QLineEdit>(*dialog, "leAnswer"), answer);
        QTest::mouseClick(part<QDialogButtonBox>(*dialog, "bbAnswer")->button(answer.isEmpty() ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok),
                          Qt::LeftButton);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(QStringLiteral("^%1$").arg(shown)).match(partsOf(window).lblStatus->text()).hasMatch(),
                              qPrintable(partsOf(window).lblStatus->text()), Timeout);
    // The dialog must be gone once the question is settled, whether it was answered or declined.
    QVERIFY(!window->findChild<SshQuestionDialog *>());
    const SshSession *session = SshSession::of(SshHost(host));
    // An accepted key is written to this file and a refused one is not, so the file is empty
    // exactly when the answer was.
    if (host == QLatin1String("cfdtest-unknown"))
        QCOMPARE(readAll(sshState() + QStringLiteral("/known_hosts.empty")).isEmpty(), answer.isEmpty());
    // Emptied for the following rows, so that the unknown host is unknown again. It has to happen
    // before the return below, which the declined rows take.
    QFile(sshState() + QStringLiteral("/known_hosts.empty")).resize(0);
    if (!shown.startsWith(QLatin1String("Done")))
        return;
    // The folder, the copy, sbatch, the polls and the log's reads: one login.
    QCOMPARE(session->logins(), 1);
    // A lower bound, as the number of polls depends on timing. Together with the single login it
    // shows that the commands shared one connection.
    QVERIFY2(session->commandsCarried() >= 8, qPrintable(QString::number(session->commandsCarried())));
    // The server's own count, one line per login, confirms what the session says of itself.
    if (host.endsWith(QLatin1String("-otp")))
        QCOMPARE(readAll(sshState() + QStringLiteral("/otp.logins")).count('\n'), 1);
    QCOMPARE(readAll(script + QStringLiteral(".log")), readAll(remoteLog()));
    QVERIFY(readAll(remoteLog()).endsWith("line 8\n"));
    // The answer is kept nowhere.
    if (!answer.isEmpty() && answer != QLatin1String("yes")) {
        // Every file is searched, hidden ones included. "yes" is left out above because so common
        // a word may stand in a file for other reasons. The server's state folder must lie outside
        // this folder, since its otp.code holds the very code that is searched for.
        QDirIterator files(machine->folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QVERIFY2(!readAll(file).contains(answer.toUtf8()), qPrintable(file));
        }
    }
}

void TestSsh::aRefusedCodeIsSaid_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("refusal"); // what the server says of a wrong code; empty: nothing
    QTest::addColumn<QString>("again");      // the second question, a pattern
    QTest::newRow("the server says so") << "cfdtest-otp" << QByteArray("The one-time code was not accepted.")
                                        << "Logging in to cfdtest-otp:\nThe one-time code was not accepted\\.\n"
                                           "\\(\\S+@127\\.0\\.0\\.1\\) One-time code:";
    // With no refusal text, the second question repeats the server's usual introduction. The
    // user's name is matched by \S+, because it depends on who runs the tests.
    QTest::newRow("the server says nothing of it")
        << "cfdtest-otp" << QByteArray()
        << "Logging in to cfdtest-otp:\nThis host asks for a one-time code\\.\n\\(\\S+@127\\.0\\.0\\.1\\) One-time code:";
    // A jump host's words go nowhere once ssh keeps its connections for
    // whoever comes next (ControlPersist): only the question itself comes.
    QTest::newRow("at the jump host") << "cfdtest-behind-otp" << QByteArray("The one-time code was not accepted.")
                                      << "Logging in to cfdtest-behind-otp:\n\\(\\S+@127\\.0\\.0\\.1\\) One-time code:";
}

// A code the server refused is said when ssh asks again, with the server's
// own words; the right one then logs in, once.
void TestSsh::aRefusedCodeIsSaid()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, refusal);
    QFETCH(QString, again);
    const QString state = QDir(machine->folder()).relativeFilePath(sshState());
    // Not the code loginsAskInTheWindow() uses, so an answer left over from there could not log in
    // here.
    machine->writeFile(state + QStringLiteral("/otp.code"), "otp-7411-code\n");
    // Written for each row, empty where the server is to say nothing, so the text of the row
    // before does not linger.
    machine->writeFile(state + QStringLiteral("/otp.refusal"), refusal);
    QFile::remove(sshState() + QStringLiteral("/otp.logins"));
    // No connection an earlier login left for whoever comes next: this one must ask.
    sh(QStringLiteral("ssh -o ControlPath=%1/cfd-ssh-%C -O exit %2 2>/dev/null").arg(runtime_.path(), host));
    // The command is given to the session directly, without a run in the window; the question is
    // still expected as a dialog belonging to the window.
    SshSession *session = SshSession::of(SshHost(host));
    std::unique_ptr<ClusterCommand> reached(
        session->run({QStringLiteral("echo"), QStringLiteral("reached")}, QByteArray(), 30000, nullptr));
    // Answers one question, checking its text and the note under it. The QPointer turns null when
    // the dialog is deleted, and the lambda waits for that: otherwise the second call could find
    // the first dialog, still on its way out.
    const auto answer = [this](const QString &code, const QString &question, const QString &note) {
        QPointer<SshQuestionDialog> dialog;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<SshQuestionDialog *>()) && dialog->isVisible(), Timeout);
        QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(question)).match(part<QLabel>(*dialog, "lblQuestion")->text()).hasMatch(),
                 qPrintable(part<QLabel>(*dialog, "lblQuestion")->text()));
        QCOMPARE(part<QLabel>(*dialog, "lblNote")->text(), note);
        QTest::keyClicks(part<QLineEdit>(*dialog, "leAnswer"), code);
        QTest::mouseClick(part<QDialogButtonBox>(*dialog, "bbAnswer")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, Timeout);
    };
    answer(QStringLiteral("otp-0000-wrong"),
           QStringLiteral("Logging in to %1:\n\\(\\S+@127\\.0\\.0\\.1\\) One-time code:").arg(host),
           QStringLiteral("Asked once for this connection, and never kept."));
    // A failed check inside the lambda returns from the lambda only. Without this, the test would
    // go on and wait in vain for a second question.
    if (QTest::currentTestFailed())
        return;
    answer(QStringLiteral("otp-7411-code"), again,
           QStringLiteral("The last answer was not accepted: asked again for this connection, and never kept."));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(reached->isFinished(), Timeout);
    QVERIFY2(reached->succeeded(), qPrintable(QString::fromLocal8Bit(reached->errorOutput())));
    QCOMPARE(reached->output(), QByteArray("reached\n"));
    // Two answers were given, but the refused one does not count: both the session and the server
    // record a single login.
    QCOMPARE(session->logins(), 1);
    QCOMPARE(readAll(sshState() + QStringLiteral("/otp.logins")).count('\n'), 1);
    QFile::remove(sshState() + QStringLiteral("/otp.refusal"));
}

void TestSsh::streamSurvivesADroppedConnection_data()
{
    QTest::addColumn<QString>("cut");
    QTest::newRow("the ssh process killed") << "kill";
    QTest::newRow("sshd restarted") << "restart";
}

// The stream is cut in the middle of a run; it takes up again at the byte it
// had reached: the local log is the cluster's, nothing twice, nothing lost.
void TestSsh::streamSurvivesADroppedConnection()
{
    QFETCH(QString, cut);
    chooseSsh(QStringLiteral("cfdtest"), true);
    QByteArray directives;
    // 60 lines with 80 ms after each take about 4.8 s, and the cut comes once the fifth has
    // arrived here, so most of the log is still to come.
    for (int line = 1; line <= 60; ++line)
        directives += "write line " + QByteArray::number(line) + "\nsleep 80\n";
    const QString script = startRun(QStringLiteral("case.script"), directives);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(script + QStringLiteral(".log")).contains("line 5\n"), Timeout);
    const SshSession *session = SshSession::of(SshHost(QStringLiteral("cfdtest")));
    const int logins = session->logins();
    // pkill returns 0 only when it found a process, so the check proves that something was cut.
    // The pattern is tied to the start of the command line and so does not match the shell that
    // runs pkill, whose own arguments contain the same words.
    if (cut == QLatin1String("kill"))
        QCOMPARE(sh(QStringLiteral("pkill -f \"^/usr/bin/ssh .*cfd-session\"")), 0);
    else
        QCOMPARE(QProcess::execute(QStringLiteral("bash"), {QStringLiteral(SOURCE_DIR "/scripts/sshd-test.sh"),
                                                            QStringLiteral("restart"), sshState()}),
                 0);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    // Proves that the connection really broke and was made again. Without it, the test would pass
    // even if the cut had gone unnoticed.
    QVERIFY(session->logins() > logins);
    const QByteArray written = readAll(remoteLog());
    QVERIFY(written.endsWith("line 60\n"));
    // Compared with the log on the cluster as a whole: a piece read twice and a piece left out
    // both make the two files differ.
    QCOMPARE(readAll(script + QStringLiteral(".log")), written);
    QTRY_COMPARE_WITH_TIMEOUT(paneLines(*partsOf(window).tbFeedback), QString::fromLatin1(written), Timeout);
}

void TestSsh::silencesAreToldApart_data()
{
    QTest::addColumn<QString>("away");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the host") << "sshd" << "The cluster cannot be reached; trying again ...";
    QTest::newRow("Slurm") << "slurmctld" << "Slurm is not answering; trying again ...";
}

// Mid-run, the host or Slurm stops answering: the window says which, and
// when it is back, the run goes on to its end with the log whole.
void TestSsh::silencesAreToldApart()
{
    QFETCH(QString, away);
    QFETCH(QString, shown);
    chooseSsh(QStringLiteral("cfdtest"), true);
    // The job stops at "wait-for gate" until a file of that name is put in its run folder. So the
    // test, and not a delay, decides how long the job lasts.
    const QString script = startRun(QStringLiteral("case.script"), "write started\nwait-for gate\nwrite finished\n");
    QTRY_VERIFY_WITH_TIMEOUT(readAll(script + QStringLiteral(".log")) == "started\n", Timeout);
    // The job has to be seen running first, so that the silence falls in the middle of a run and
    // not into its submission.
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).lblStatus->text().startsWith(QLatin1String("Executing ...")), Timeout);
    // Taken from the job book while the job is still remembered; the entry goes when the run is
    // over.
    const QString runFolder = JobBook(jobBookPath()).jobFor(script).runFolder;
    QVERIFY(!runFolder.isEmpty());
    const QString slurmState = qEnvironmentVariable("CFD_SLURM_STATE");
    if (away == QLatin1String("sshd"))
        QCOMPARE(sh(QStringLiteral("bash '" SOURCE_DIR "/scripts/sshd-test.sh' stop-sshd '%1'").arg(sshState())), 0);
    else
        QCOMPARE(sh(QStringLiteral("kill $(cat '%1/run/slurmctld.pid')").arg(slurmState)), 0);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), shown, 60000);
    // No clock that claims the job runs.
    QCOMPARE(partsOf(window).lblDetail->text(), QStringLiteral("Job %1").arg(JobBook(jobBookPath()).jobFor(script).id));

    // The gate is opened before the host or Slurm is back. The host is this same computer, so the
    // file can be written directly. The job can go on during the silence, and its last line must
    // still reach the log here afterwards.
    machine->writeFile(QDir(machine->folder()).relativeFilePath(runFolder) + QStringLiteral("/gate"), "");
    if (away == QLatin1String("sshd"))
        QCOMPARE(sh(QStringLiteral("bash '" SOURCE_DIR "/scripts/sshd-test.sh' restart '%1'").arg(sshState())), 0);
    else
        QCOMPARE(sh(QStringLiteral("slurmctld -f \"$SLURM_CONF\"")), 0);
    // Longer than the usual wait, as the window has to notice the return and then follow the job
    // to its end.
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), 90000);
    QCOMPARE(readAll(script + QStringLiteral(".log")), QByteArray("started\nfinished\n"));
}

void TestSsh::stopCancelsTheJob()
{
    chooseSsh(QStringLiteral("cfdtest"), true);
    startRun(QStringLiteral("case.script"), "write started\nhang\n");
    QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).lblStatus->text().startsWith(QLatin1String("Executing ...")), Timeout);
    // The detail ends with the job's number: "3 s · job 17" gives "17".
    const QString job = partsOf(window).lblDetail->text().section(QStringLiteral("job "), -1);
    QTest::mouseClick(partsOf(window).tbStop, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("The job was cancelled."), Timeout);
    // Asks Slurm itself, because the window's text alone would not prove that the job is gone from
    // the cluster.
    QProcess scontrol;
    scontrol.start(QStringLiteral("scontrol"), {QStringLiteral("show"), QStringLiteral("job"), QStringLiteral("-o"), job});
    QVERIFY(scontrol.waitForFinished(30000));
    QVERIFY(scontrol.readAllStandardOutput().contains("JobState=CANCELLED"));
    // Only the beginning is checked, so further lines after the cancellation are allowed. What the
    // job wrote before it was stopped must not be lost.
    QTRY_VERIFY(paneLines(*partsOf(window).tbFeedback).startsWith(QLatin1String("started\n")));
}

// Two runs of one script started together get a run folder each.
void TestSsh::twoRunsInOneSecond()
{
    const QString script = machine->writeFile(QStringLiteral("cases/case.script"), "write ran\n");
    const JobBook book(jobBookPath());
    std::vector<std::unique_ptr<CopiedSlurmRun>> runs;
    // Both runs are started before the event loop gets a turn, so they will nearly always carry
    // the same time in their names. The folders can then differ only if the second run notices
    // that the name is taken.
    for (int run = 0; run < 2; ++run) {
        runs.push_back(std::make_unique<CopiedSlurmRun>(SlurmOptions(), SshHost(QStringLiteral("cfdtest")),
                                                        machine->path(QStringLiteral("runs")), solver_, script, book,
                                                        nullptr));
        runs.back()->start();
    }
    QTRY_VERIFY_WITH_TIMEOUT(runs[0]->isOver() && runs[1]->isOver(), Timeout);
    QCOMPARE(int(runs[0]->status().outcome), int(RunStatus::Done));
    QCOMPARE(int(runs[1]->status().outcome), int(RunStatus::Done));
    QVERIFY(runs[0]->status().runFolder != runs[1]->status().runFolder);
    // The run folder is a path on the host, which can be read here directly because the host is
    // this computer.
    for (const auto &run : runs)
        QCOMPARE(readAll(run->status().runFolder + QStringLiteral("/case.script.log")), QByteArray("ran\n"));
}

// The window goes mid-run; a new one on the same script takes the job up
// again through the same host, and the log goes on where it was.
void TestSsh::aNewWindowFollowsTheJob()
{
    chooseSsh(QStringLiteral("cfdtest"), true);
    QByteArray directives;
    // 40 lines with 150 ms after each, about 6 s, leave time to close the window and open another
    // while the job runs.
    for (int line = 1; line <= 40; ++line)
        directives += "write line " + QByteArray::number(line) + "\nsleep 150\n";
    const QString script = startRun(QStringLiteral("case.script"), directives);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(script + QStringLiteral(".log")).contains("line 3\n"), Timeout);
    // A copy of the record, taken while the job runs: its run folder is needed after the end, when
    // the book no longer has the entry.
    const RememberedJob job = JobBook(jobBookPath()).jobFor(script);
    QCOMPARE(job.host, QStringLiteral("cfdtest"));
    QVERIFY(job.runFolder.startsWith(machine->path(QStringLiteral("runs"))));
    window.reset();

    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    // Naming the script is enough for the new window to take the job up; Run is not pressed again,
    // as that would submit a second job.
    partsOf(window).leFileName->setText(script);
    // The running state has to be seen before the end. Otherwise, a window that merely found a
    // finished job would pass as well.
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Executing ..."), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    const QByteArray written = readAll(job.runFolder + QStringLiteral("/case.script.log"));
    QVERIFY(written.endsWith("line 40\n"));
    QCOMPARE(readAll(script + QStringLiteral(".log")), written);
    QTRY_COMPARE_WITH_TIMEOUT(paneLines(*partsOf(window).tbFeedback), QString::fromLatin1(written), Timeout);
    QVERIFY(!JobBook(jobBookPath()).jobFor(script).isValid());
}

// The run folder comes back beside the script, with the bar at its end.
void TestSsh::resultsAreFetched()
{
    chooseSsh(QStringLiteral("cfdtest"), true);
    machine->writeFile(QStringLiteral("cases/mesh.dat"), QByteArray(3 * 1024 * 1024, 'm'));
    // Larger than one command carries, either way; names the host's shell would read otherwise.
    QDir(machine->folder()).mkpath(QStringLiteral("cases/0"));
    // 20 MiB and 123 bytes, so the last piece is an odd size rather than a full block.
    QByteArray field(20 * 1024 * 1024 + 123, '\0');
    // The values repeat every 251 bytes, a prime number, so the pattern does not line up with
    // blocks of a power of two. A block lost, doubled or put in the wrong place would change the
    // content and not only the length.
    for (qsizetype i = 0; i < field.size(); ++i)
        field[i] = char(i * 7 % 251);
    machine->writeFile(QStringLiteral("cases/0/fields.bin"), field);
    machine->writeFile(QStringLiteral("cases/0/-n 'q' $(x)\nline.dat"), "odd\n");
    // A file without content must still arrive as a file; readAll() below tells an empty one from
    // a missing one.
    machine->writeFile(QStringLiteral("cases/empty.dat"), "");
    // The permission to execute has to survive both ways, to the cluster and back.
    QVERIFY(QFile::setPermissions(machine->writeFile(QStringLiteral("cases/Allrun"), "#!/bin/sh\n"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString script = startRun(QStringLiteral("case.script"), "write done\n");
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    QVERIFY(partsOf(window).pbFetch->isVisible());
    QTest::mouseClick(partsOf(window).pbFetch, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).pbFetchProgress->text(), QStringLiteral("Fetched"), Timeout);
    // There is only one run folder at this point, so the first one found is the right one. This
    // has to be read before the second run adds another.
    const QString runFolder = QDirIterator(machine->path(QStringLiteral("runs")), QDir::Dirs | QDir::NoDotAndDotDot).next();
    const QString fetched = machine->path(QStringLiteral("cases/") + QFileInfo(runFolder).fileName());
    QCOMPARE(readAll(fetched + QStringLiteral("/case.script.log")), QByteArray("done\n"));
    QCOMPARE(readAll(fetched + QStringLiteral("/mesh.dat")).size(), 3 * 1024 * 1024);
    QCOMPARE(readAll(fetched + QStringLiteral("/0/fields.bin")), field);
    QCOMPARE(readAll(fetched + QStringLiteral("/0/-n 'q' $(x)\nline.dat")), QByteArray("odd\n"));
    QCOMPARE(readAll(fetched + QStringLiteral("/empty.dat")), QByteArray());
    QVERIFY(QFileInfo(fetched + QStringLiteral("/Allrun")).isExecutable());
    QVERIFY(partsOf(window).pbFetchProgress->toolTip().contains(fetched));

    // The next run copies the script's folder without the results fetched back.
    startRun(QStringLiteral("case.script"), "write again\n");
    // This cannot match the "Done." of the first run: the label changes to "Submitting to Slurm
    // ..." as soon as Run is pressed.
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), QStringLiteral("Done."), Timeout);
    QDirIterator runs(machine->path(QStringLiteral("runs")), QDir::Dirs | QDir::NoDotAndDotDot);
    // Goes through the folders of both runs; neither may contain a folder named like the fetched
    // one, which now lies beside the script.
    while (runs.hasNext())
        QVERIFY(!QDir(runs.next()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).contains(QFileInfo(runFolder).fileName()));
}

// Two runs here and a third over SSH, at once: all three listed where they
// run, each shown on asking without a line of any log lost, each stopped from
// its row.
void TestSsh::twoHereAndOneOverSshAtOnce()
{
    // Started before SSH is chosen, so these two run here with the settings a new window has. The
    // choice made afterwards applies only to the third run.
    startRun(QStringLiteral("here one.script"), "write here one\nhang\n");
    startRun(QStringLiteral("here two.script"), "write here two\nhang\n");
    chooseSsh(QStringLiteral("cfdtest"), true);
    startRun(QStringLiteral("far.script"), "write far away\nhang\n");
    RunTable *list = partsOf(window).runsPanel->rows();
    QCOMPARE(list->rowCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(list->index(0, RunTable::State).data().toString(), QStringLiteral("Executing ..."), Timeout);
    // The newest run stands in the first row, so the rows are in the reverse order of the starts.
    QCOMPARE(list->index(0, RunTable::Where).data().toString(), QStringLiteral("cfdtest"));
    QCOMPARE(list->index(1, RunTable::Where).data().toString(), QStringLiteral("this computer"));
    QCOMPARE(list->index(2, RunTable::Where).data().toString(), QStringLiteral("this computer"));
    const QStringList said{QStringLiteral("far away"), QStringLiteral("here two"), QStringLiteral("here one")};
    // The rows are visited out of order, and the selection is cleared before each, so every log
    // shown comes from a real change of selection and not from what was there already.
    for (int row : {2, 0, 1}) {
        partsOf(window).runsPanel->select(nullptr);
        partsOf(window).runsTable->setCurrentIndex(partsOf(window).runsTable->model()->index(row, 0));
        QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().trimmed(), said[row], Timeout);
        QCOMPARE(partsOf(window).lblStatus->text(), QStringLiteral("Executing ..."));
    }
    // A finished run keeps its row, so the row numbers stay valid while one run after the other is
    // stopped. The inner loop checks that the runs further down are still going.
    for (int row : {0, 1, 2}) {
        Run *run = partsOf(window).runList->runAt(row);
        partsOf(window).runsPanel->select(run);
        QTest::mouseClick(partsOf(window).tbStopSelected, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(run->isOver(), Timeout);
        for (int other = row + 1; other < 3; ++other)
            QVERIFY(!partsOf(window).runList->runAt(other)->isOver());
    }
    // The two kinds of run end differently: a Slurm job is cancelled, a process on this computer
    // is stopped.
    QCOMPARE(partsOf(window).runList->runAt(0)->status().outcome, RunStatus::Cancelled);
    QCOMPARE(partsOf(window).runList->runAt(1)->status().outcome, RunStatus::Stopped);
    QCOMPARE(readAll(machine->path(QStringLiteral("cases/here one.script.log"))), QByteArray("here one\n"));
}


void TestSsh::aSweepOverSshIsOneArray_data()
{
    QTest::addColumn<bool>("copy");
    QTest::newRow("in the shared folder") << false;
    QTest::newRow("copied: the template once, of each case its script") << true;
}

// A sweep over SSH is one job array, its tasks run in their case folders,
// each case's log here as it grows. Copied, the template's files go once and
// each case's script and record beside them; each task on the cluster puts
// the template's files in its folder.
void TestSsh::aSweepOverSshIsOneArray()
{
    QFETCH(bool, copy);
    chooseSsh(QStringLiteral("cfdtest"), copy);
    QDir(machine->folder()).mkpath(QStringLiteral("cases/mesh"));
    machine->writeFile(QStringLiteral("cases/mesh/wing.msh"), "the mesh\n");
    // {{alpha}} is the sweep's parameter. Each case gets its own script with the value filled in;
    // for 2 it reads "write angle 2" and "airfoil 2 200 10".
    const QString script = machine->writeFile(QStringLiteral("cases/wing.script"), "write angle {{alpha}}\nairfoil {{alpha}} 200 10\n");
    partsOf(window).leFileName->setText(script);
    QTest::mouseClick(partsOf(window).tbSweep, Qt::LeftButton);
    SweepPanel *panel = partsOf(window).sweepPanel;
    // The panel makes a list field for each parameter it finds in the script, named after it, so
    // the field may not exist yet right after the click.
    QTRY_VERIFY(panel->findChild<QLineEdit *>(QStringLiteral("list_alpha")));
    panel->findChild<QLineEdit *>(QStringLiteral("list_alpha"))->setText(QStringLiteral("1, 2, 3"));
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("pbFill")), Qt::LeftButton);
    // Three cases with two at once: the third has to wait for one of the others, so the limit is
    // really used.
    panel->findChild<QSpinBox *>(QStringLiteral("sbAtOnce"))->setValue(2);
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("pbMake")), Qt::LeftButton);
    // batch() is null until the cases are made, so it is tested first. The last case is the one
    // looked at, and its number must be set before any of them is read below.
    QTRY_VERIFY_WITH_TIMEOUT(panel->batch() && !panel->batch()->cases()[2].jobId.isEmpty(), Timeout);
    SweepBatch *batch = panel->batch();
    // The part before the underscore is the array's number: "17_1" gives "17". All the cases must
    // share it.
    const QString array = batch->cases()[0].jobId.section('_', 0, 0);
    for (int i = 0; i < 3; ++i) {
        // Tasks are counted from 1 and cases from 0, so the first case is task 1 of the array.
        QCOMPARE(batch->cases()[std::size_t(i)].jobId, QStringLiteral("%1_%2").arg(array).arg(i + 1));
        QCOMPARE(batch->cases()[std::size_t(i)].host, QStringLiteral("cfdtest"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!batch->isGoing(), 60000);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(int(batch->cases()[std::size_t(i)].state), int(SweepBatch::State::Converged));
        QFile log(machine->path(QStringLiteral("cases/wing.cases/alpha_%1/wing.script.log").arg(i + 1)));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().startsWith(QStringLiteral("angle %1\n").arg(i + 1).toUtf8()));
    }
    if (!copy)
        return;
    const QStringList made = QDir(machine->path(QStringLiteral("runs"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(made.size(), 1); // one folder for the whole sweep
    const QDir there(machine->path(QStringLiteral("runs/")) + made.first());
    // entryList() sorts by name unless told otherwise, so the expected list is written in that
    // order. Next to the three case folders lies the template that they share.
    QCOMPARE(there.entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"alpha_1", "alpha_2", "alpha_3", "template"}));
    // The template holds the mesh but not the script, since each case has a filled-in script of
    // its own.
    QCOMPARE(QDir(there.filePath("template")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"mesh"});
    QFile filled(there.filePath("alpha_2/wing.script"));
    QVERIFY(filled.open(QIODevice::ReadOnly));
    QCOMPARE(filled.readAll(), QByteArray("write angle 2\nairfoil 2 200 10\n"));
    QVERIFY(QFileInfo::exists(there.filePath("alpha_2/case.json")));
    // The mesh was sent once, to "template"; finding it here shows that the task put it in its own
    // folder.
    QVERIFY(QFileInfo::exists(there.filePath("alpha_2/mesh/wing.msh")));
    QCOMPARE(batch->cases()[1].runFolder, there.absoluteFilePath("alpha_2"));
}

// What the session runs (sbatch, and so the job; the copies) makes files as
// a login to the host does, not private to the session's own folder.
void TestSsh::commandsKeepTheLoginsUmask()
{
    QProcess login;
    // A plain login serves as the reference. "ssh" is found through the PATH set in
    // initTestCase(), so it uses the test server's configuration too.
    login.start(QStringLiteral("ssh"), {QStringLiteral("cfdtest"), QStringLiteral("umask")});
    QVERIFY(login.waitForFinished(30000));
    const QByteArray loginUmask = login.readAllStandardOutput().trimmed();
    // Without this check, two failed commands with no output would count as equal.
    QVERIFY(!loginUmask.isEmpty());
    // umask is built into the shell, so a shell is started to ask for it.
    std::unique_ptr<ClusterCommand> umask(SshSession::of(SshHost(QStringLiteral("cfdtest")))
                                              ->run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("umask")},
                                                    QByteArray(), 30000, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(umask->isFinished(), 30000);
    QCOMPARE(umask->output().trimmed(), loginUmask);
}

// A cancel sent while the host's session is down (not logged in yet, or
// dropped) still reaches the host when the program ends at once.
void TestSsh::aCancelSentAsTheProgramEndsArrives()
{
    const QString canary = machine->path(QStringLiteral("cancelled"));
    // Nothing has logged in yet, as cleanup() closed the sessions of the test before. closeAll()
    // follows without a turn of the event loop, so the command has to be carried through by the
    // closing itself.
    SshSession::of(SshHost(QStringLiteral("cfdtest")))->send({QStringLiteral("touch"), canary});
    SshSession::closeAll();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(canary), 10000);
}

// Many files whose names take three bytes a character in UTF-8 (a folder of
// a Chinese or Japanese user's) are copied whole.
void TestSsh::manyWideNamesAreCopied()
{
    QDir(machine->folder()).mkpath(QStringLiteral("wide"));
    QDir(machine->folder()).mkpath(QStringLiteral("there"));
    // Six characters twelve times are 72 characters but 216 bytes in UTF-8; with the number and
    // ".dat" a name stays below the 255 bytes that Linux file systems commonly allow. The 800
    // names make about 63,000 characters but 178,000 bytes, so a limit counted in characters would
    // be off by nearly three times.
    const QString name = QStringLiteral("流体计算结果").repeated(12);
    for (int file = 0; file < 800; ++file)
        machine->writeFile(QStringLiteral("wide/%1%2.dat").arg(name).arg(file), "x");
    SessionUpload upload(SshSession::of(SshHost(QStringLiteral("cfdtest"))), {machine->path(QStringLiteral("wide"))},
                         machine->path(QStringLiteral("there")), nullptr);
    // Connected before start(), so that the signal cannot be missed, however early it comes.
    QSignalSpy finished(&upload, &SessionUpload::finished);
    upload.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    // The signal's argument is the error text; empty means that the upload succeeded.
    QCOMPARE(finished.first().first().toString(), QString());
    // The folder itself is copied and not only its contents, so the files are found in
    // "there/wide".
    QCOMPARE(QDir(machine->path(QStringLiteral("there/wide"))).entryList(QDir::Files).size(), 800);
}

QTEST_MAIN(TestSsh)
#include "tst_ssh.moc"
