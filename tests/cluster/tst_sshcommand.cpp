// The command lines the manager gives the system's ssh, as the client reads
// them: under Wine, where Windows' own OpenSSH is not available, a recording
// ssh.exe (tests/windows/recording_ssh_win.cpp) stands in for it and keeps
// the arguments exactly as the C runtime split them, and serves the
// manager's session as a login node would. Where CTest started the test sshd
// (scripts/sshd-test.sh, CFD_SSH_STATE), the system's own client is reached
// through another ssh.exe (tests/windows/unix_ssh_win.cpp) for the logins
// through a jump host.
#include "ClusterCommand.h"
#include "SlurmRun.h"
#include "SshHost.h"
#include "SshPrompts.h"
#include "SshQuestionDialog.h"
#include "SshSession.h"
#include "platform/sshclient.h"
#include "../parts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Runs commands and jobs through the manager's sessions and checks them from outside: by the files
// the client writes under root_, and by the dialogs that open in this process. QtTest runs the
// slots in the order they are declared, and repeats a slot for each row of its _data function.
// initTestCase() prepares the client, its log paths and the askpass helper; clientIsFound() then
// puts root_/bin first on the PATH and leaves it there for the slots after it. The slots share
// root_, the environment and the sessions, so those that log in first clear the logs they count
// in, and close all sessions at the end.
class TestSshCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clientIsFound();
    void argumentsArriveWhole_data();
    void argumentsArriveWhole();
    void aJobRunsThroughIt();
    void aLoginAsksInTheWindow();
    void aJumpHostAsksInTheWindow_data();
    void aJumpHostAsksInTheWindow();

private:
    // One inner list for each record in the named file under root_; empty when the file cannot be
    // opened, so a client that never ran shows as a size of 0.
    QList<QStringList> records(const QString &name) const;
    QList<QStringList> calls() const { return records(QStringLiteral("calls")); }
    QStringList commands() const;

    // Holds the copied clients, the logs and the job book; deleted with the test object, after the
    // last slot.
    QTemporaryDir root_;
};

void TestSshCommand::initTestCase()
{
    // QFile::copy() makes no folders, so bin has to exist first.
    QVERIFY(QDir(root_.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QFile::copy(QStringLiteral(RECORDING_SSH_PATH), root_.filePath(QStringLiteral("bin/ssh.exe"))));
    // Set in this process because the ssh it starts inherits the environment; native separators,
    // as a Windows program expects in a path.
    qputenv("RECORDING_SSH_LOG", QFile::encodeName(QDir::toNativeSeparators(root_.filePath(QStringLiteral("calls")))));
    qputenv("RECORDING_SSH_COMMANDS",
            QFile::encodeName(QDir::toNativeSeparators(root_.filePath(QStringLiteral("commands")))));
    useAskPassProgram(QStringLiteral(ASKPASS_PATH));
}

QStringList TestSshCommand::commands() const
{
    QStringList commands;
    // A command has no zero bytes of its own, so its record is normally a single field, and
    // joining gives back the text as it was.
    for (const QStringList &command : records(QStringLiteral("commands")))
        commands << command.join(QString());
    return commands;
}

// A record ends with 0x1e and each argument in it with a zero byte: "-p\0" "22\0" 0x1e is read as
// the one record {"-p", "22"}.
QList<QStringList> TestSshCommand::records(const QString &name) const
{
    QFile file(root_.filePath(name));
    QList<QStringList> calls;
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : file.readAll().split('\x1e')) {
        // Splitting after the last 0x1e leaves an empty piece, which is no record.
        if (line.isEmpty())
            continue;
        QStringList arguments;
        // Only the one closing zero is dropped, so an empty last argument survives: "a\0\0"
        // becomes "a\0", which splits into "a" and "".
        for (const QByteArray &argument : (line.endsWith('\0') ? line.chopped(1) : line).split('\0'))
            arguments << QString::fromUtf8(argument);
        calls << arguments;
    }
    return calls;
}

// Where it is not on the PATH, Windows' own client in System32\OpenSSH.
void TestSshCommand::clientIsFound()
{
    const QByteArray path = qgetenv("PATH");
    const QByteArray systemRoot = qgetenv("SystemRoot");
    QVERIFY(QDir(root_.path()).mkpath(QStringLiteral("windows/System32/OpenSSH")));
    QVERIFY(QFile::copy(QStringLiteral(RECORDING_SSH_PATH), root_.filePath(QStringLiteral("windows/System32/OpenSSH/ssh.exe"))));
    qputenv("SystemRoot", QFile::encodeName(QDir::toNativeSeparators(root_.filePath(QStringLiteral("windows")))));
    // This folder is never made, so the search of the PATH finds nothing and the client has to
    // come from SystemRoot.
    qputenv("PATH", QFile::encodeName(QDir::toNativeSeparators(root_.filePath(QStringLiteral("nothing")))));
    QCOMPARE(QDir::fromNativeSeparators(sshProgram()), root_.filePath(QStringLiteral("windows/System32/OpenSSH/ssh.exe")));
    // Now both clients can be found, and the one on the PATH must win. The old PATH is kept behind
    // it.
    qputenv("PATH", QFile::encodeName(QDir::toNativeSeparators(root_.filePath(QStringLiteral("bin")))) + ';' + path);
    QCOMPARE(QDir::fromNativeSeparators(sshProgram()), root_.filePath(QStringLiteral("bin/ssh.exe")));
    qputenv("SystemRoot", systemRoot);
    // Windows' client shares no connections.
    QCOMPARE(connectionSharingOptions(), QStringList());
}

void TestSshCommand::argumentsArriveWhole_data()
{
    QTest::addColumn<QString>("word");
    // The quote in the word would end a single-quoted argument, and the rest would then run as a
    // command of its own.
    QTest::newRow("quote and commands") << "a'; rm -rf ~; '.py";
    QTest::newRow("double quotes and backslashes") << "C:\\cases\\ \"q\" \\\" \\\\";
    // When Windows splits a command line, a backslash just before a closing quote escapes that
    // quote, so the next argument would run into this one.
    QTest::newRow("a trailing backslash") << "C:\\cases\\";
    QTest::newRow("spaces") << "  wing case  ";
    // The word holds a line break, yet the command that carries it must not: the slot checks that
    // too.
    QTest::newRow("a newline") << "first\nsecond";
    QTest::newRow("percent signs and carets") << "%PATH% ^& | < >";
    QTest::newRow("non-ASCII") << "Düse Ω.py";
    // Without quotes an empty word would vanish from the command line altogether.
    QTest::newRow("empty") << "";
}

// Each of ssh's arguments arrives as the one it was given (the session's
// shell, its quotes and dollars, among them), and each word of a command as
// it was quoted for the host, through the session's input.
void TestSshCommand::argumentsArriveWhole()
{
    QFETCH(QString, word);
    // All rows write to the same two files, and the checks below expect one call and one command
    // in them.
    QFile::remove(root_.filePath(QStringLiteral("calls")));
    QFile::remove(root_.filePath(QStringLiteral("commands")));
    const SshHost host(QStringLiteral("jdoe@login.cluster:2222"));
    std::unique_ptr<ClusterCommand> command(
        SshSession::of(host)->run({QStringLiteral("printf"), QStringLiteral("%s"), word}, QByteArray(), 30000, nullptr));
    // The macro keeps the event loop turning while it waits; a plain blocking loop would keep the
    // session's events from being handled.
    QTRY_VERIFY_WITH_TIMEOUT(command->isFinished(), 30000);
    QVERIFY(command->succeeded());
    const QList<QStringList> recorded = calls();
    QCOMPARE(recorded.size(), 1);
    // The expected list comes from the same functions that build the real one, so this proves only
    // that nothing changed on the way. The two checks after it look at the content: the port, and
    // that ssh may ask questions.
    QCOMPARE(recorded.first(), host.sessionArguments(SshSession::remoteShell()));
    QVERIFY(recorded.first().contains(QStringLiteral("2222")));
    QVERIFY(recorded.first().contains(QStringLiteral("BatchMode=no")));
    QCOMPARE(commands(), QStringList{sessionCommandLine({QStringLiteral("printf"), QStringLiteral("%s"), word})});
    QVERIFY(!commands().first().contains(QLatin1Char('\n')));
    // The next row uses the same host and expects a login in its own log, so no session may stay
    // open.
    SshSession::closeAll();
}

// A whole job through the client: one login, whose session carries the
// submission and the questions about the job.
void TestSshCommand::aJobRunsThroughIt()
{
    QFile::remove(root_.filePath(QStringLiteral("calls")));
    QFile::remove(root_.filePath(QStringLiteral("commands")));
    // The space in the script's name has to survive into the job name checked below.
    const JobPlace place{QStringLiteral("/opt/solver/Avantix"), QStringLiteral("/home/jdoe/wing case.py"),
                         QStringLiteral("/home/jdoe")};
    SlurmRun run(SlurmOptions(), ClusterShell(SshHost(QStringLiteral("login"))), place,
                 root_.filePath(QStringLiteral("wing case.py")), JobBook(root_.filePath(QStringLiteral(".scriptjobs"))),
                 nullptr);
    // Made before start(), so that no signal from the run is missed.
    QSignalSpy ended(&run, &Run::ended);
    run.start();
    QVERIFY(ended.wait(30000));
    QCOMPARE(int(run.status().outcome), int(RunStatus::Done));
    QCOMPARE(run.status().jobId, QStringLiteral("42"));
    const QList<QStringList> logins = calls();
    // One login for at least two commands: the questions about the job travel in the session that
    // submitted it.
    QCOMPARE(logins.size(), 1);
    // The remote shell's command line is the last argument ssh gets.
    QVERIFY(logins.first().last().startsWith(QStringLiteral("exec /bin/sh -c '")));
    QVERIFY(!logins.first().contains(QStringLiteral("BatchMode=yes")));
    const QStringList carried = commands();
    // Guards the two indexed reads that follow.
    QVERIFY(carried.size() >= 2);
    QVERIFY(carried[0].startsWith(QStringLiteral("'sbatch' '--parsable' '--job-name=wing case.py' '--chdir=/home/jdoe'")));
    QVERIFY2(carried[1].startsWith(QStringLiteral("'squeue' '-h' '-r' '-t' 'all' '-j' '42' '-O' ")), qPrintable(carried[1]));
    SshSession::closeAll();
}

// A site that asks for a one-time code: asked once, in the dialog, through
// the helper ssh starts; the answer goes back to ssh, and the job runs.
void TestSshCommand::aLoginAsksInTheWindow()
{
    QFile::remove(root_.filePath(QStringLiteral("calls")));
    // Has to be set before the run starts its client, which gets its copy of the environment at
    // that moment.
    qputenv("RECORDING_SSH_CODE", "otp-6301");
    SshQuestionDialog::answerSshQuestions();
    const JobPlace place{QStringLiteral("/opt/solver/Avantix"), QStringLiteral("/home/jdoe/wing.py"),
                         QStringLiteral("/home/jdoe")};
    SlurmRun run(SlurmOptions(), ClusterShell(SshHost(QStringLiteral("login"))), place,
                 root_.filePath(QStringLiteral("wing.py")), JobBook(root_.filePath(QStringLiteral(".scriptjobs"))),
                 nullptr);
    QSignalSpy ended(&run, &Run::ended);
    run.start();
    // The visible question dialog, or null. The cast in the last return gives both returns the
    // same type, which the lambda needs to deduce its own.
    const auto question = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<SshQuestionDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        return static_cast<SshQuestionDialog *>(nullptr);
    };
    QTRY_VERIFY_WITH_TIMEOUT(question(), 30000);
    SshQuestionDialog *dialog = question();
    QCOMPARE(part<QLabel>(*dialog, "lblQuestion")->text(), QStringLiteral("Logging in to login:\n(jdoe@login) One-time code:"));
    QTest::keyClicks(part<QLineEdit>(*dialog, "leAnswer"), QStringLiteral("otp-6301"));
    QTest::mouseClick(part<QDialogButtonBox>(*dialog, "bbAnswer")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(ended.wait(30000));
    QCOMPARE(int(run.status().outcome), int(RunStatus::Done));
    QCOMPARE(calls().size(), 1);
    // The environment outlives this slot, so the client must not go on asking for a code in later
    // ones.
    qunsetenv("RECORDING_SSH_CODE");
    SshSession::closeAll();
}

void TestSshCommand::aJumpHostAsksInTheWindow_data()
{
    // The three lists run in step: codes[i] answers questions[i], shown with notes[i].
    QTest::addColumn<QStringList>("codes"); // as typed, one a question
    QTest::addColumn<QStringList>("questions"); // patterns
    QTest::addColumn<QStringList>("notes");
    // The user name is matched by \S+ because it depends on who runs the test.
    const QString first = QStringLiteral("Logging in to cfdtest-behind-otp:\\n\\(\\S+@127\\.0\\.0\\.1\\) One-time code:");
    const QString once = QStringLiteral("Asked once for this connection, and never kept.");
    QTest::newRow("the code") << QStringList{QStringLiteral("otp-3907-code")} << QStringList{first} << QStringList{once};
    QTest::newRow("a refused code, then the code")
        << QStringList{QStringLiteral("otp-0000-wrong"), QStringLiteral("otp-3907-code")}
        << QStringList{first, QStringLiteral("Logging in to cfdtest-behind-otp:\\nThe one-time code was not accepted\\.\\n"
                                             "\\(\\S+@127\\.0\\.0\\.1\\) One-time code:")}
        << QStringList{once, QStringLiteral("The last answer was not accepted: asked again for this connection, and never kept.")};
}

// Every ssh of a login reaches the window: the jump host's own, which ssh
// starts with the connection as its input, asks for its code there too.
void TestSshCommand::aJumpHostAsksInTheWindow()
{
    QFETCH(QStringList, codes);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, notes);
    const QString state = qEnvironmentVariable("CFD_SSH_STATE");
    if (state.isEmpty() || qEnvironmentVariable("CFD_UNIX_SSH").isEmpty())
        QSKIP("No test sshd: CTest starts one (scripts/sshd-test.sh) and sets CFD_SSH_STATE and CFD_UNIX_SSH");
    // Wine maps drive Z: to the Unix root, so /tmp/state is reached as Z:/tmp/state.
    const QString folder = QStringLiteral("Z:") + state;
    // True only if every byte was written; the file is closed on return, before ssh is started.
    const auto write = [&folder](const QString &name, const QByteArray &bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    // The same code and refusal text that the rows above type and expect.
    QVERIFY(write(QStringLiteral("otp.code"), "otp-3907-code\n"));
    QVERIFY(write(QStringLiteral("otp.refusal"), "The one-time code was not accepted.\n"));
    QFile::remove(folder + QStringLiteral("/otp.logins"));
    QVERIFY(QDir(root_.path()).mkpath(QStringLiteral("unix")));
    // QFile::copy() does not overwrite, so the copy from the row before has to go.
    QFile::remove(root_.filePath(QStringLiteral("unix/ssh.exe")));
    QVERIFY(QFile::copy(QStringLiteral(UNIX_SSH_PATH), root_.filePath(QStringLiteral("unix/ssh.exe"))));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(QDir::toNativeSeparators(root_.filePath(QStringLiteral("unix")))) + ';' + path);
    SshQuestionDialog::answerSshQuestions();
    SshSession *session = SshSession::of(SshHost(QStringLiteral("cfdtest-behind-otp")));
    std::unique_ptr<ClusterCommand> reached(
        session->run({QStringLiteral("echo"), QStringLiteral("reached")}, QByteArray(), 60000, nullptr));
    const auto shown = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<SshQuestionDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        return static_cast<SshQuestionDialog *>(nullptr);
    };
    for (qsizetype i = 0; i < codes.size(); ++i) {
        // Becomes null when the dialog is deleted, which the end of the loop waits for.
        QPointer<SshQuestionDialog> dialog;
        // Each try assigns again, so the pointer holds the dialog that made the check pass.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shown()), 60000);
        const QString question = part<QLabel>(*dialog, "lblQuestion")->text();
        QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(questions[i])).match(question).hasMatch(),
                 qPrintable(question));
        QCOMPARE(part<QLabel>(*dialog, "lblNote")->text(), notes[i]);
        QTest::keyClicks(part<QLineEdit>(*dialog, "leAnswer"), codes[i]);
        QTest::mouseClick(part<QDialogButtonBox>(*dialog, "bbAnswer")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // Without this wait the next round could find the dialog just answered and type the second
        // code into it.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 30000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(reached->isFinished(), 60000);
    QVERIFY2(reached->succeeded(), qPrintable(QString::fromLocal8Bit(reached->errorOutput())));
    QCOMPARE(reached->output(), QByteArray("reached\n"));
    // A refused code is asked for again within the same login, so the row with two codes counts
    // one as well.
    QCOMPARE(session->logins(), 1);
    QFile logins(folder + QStringLiteral("/otp.logins"));
    QVERIFY(logins.open(QIODevice::ReadOnly));
    QCOMPARE(logins.readAll().count('\n'), 1);
    SshSession::closeAll();
    qputenv("PATH", path);
}

// Creates the QApplication that the dialogs need. The moc file is included after it because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSshCommand)
#include "tst_sshcommand.moc"
