// Faults and hostile input: a solver that misbehaves, a log or settings file
// that is not what it should be, and paths built to break out of a command
// line. Each case states what the manager must still do: keep working, lose
// nothing, run nothing else.

#include "EditorSettings.h"
#include "FindBar.h"
#include "LogFilter.h"
#include "LogView.h"
#include "ManagerSettings.h"
#include "OrvExternalScriptEditor.h"
#include "RunView.h"
#include "OrvScriptEditorOptions.h"
#include "ResidualPlot.h"
#include "fixture.h"
#include "windowparts.h"
#include "optionsparts.h"

#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Timeout = 20000;
const QString Done = QStringLiteral("Done.");
const QString CannotStart = QStringLiteral("The solver could not be started.");
const QString Abnormal = QStringLiteral("The solver stopped abnormally.");

// Marks a file or folder immutable (even root cannot change it) for as long as
// the guard lives. False where the file system or the user cannot do that.
class Immutable
{
public:
    explicit Immutable(const QString &path) : path_(path)
    {
        made_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
    }
    ~Immutable()
    {
        if (made_)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
    }
    bool made() const { return made_; }

private:
    QString path_;
    bool made_ = false;
};

// A small tmpfs on a folder for as long as the guard lives, so that it fills up
// at once. False where mounting is not allowed.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &path) : path_(QFile::encodeName(path))
    {
        made_ = ::mount("tmpfs", path_.constData(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallDisk()
    {
        if (made_)
            ::umount(path_.constData());
    }
    bool made() const { return made_; }

private:
    QByteArray path_;
    bool made_ = false;
};

// Root writes into any folder; to meet a folder that refuses new files, root
// acts as nobody for as long as the guard lives (a user acts as themselves).
class Unprivileged
{
public:
    static constexpr uid_t Nobody = 65534;
    Unprivileged() { switched_ = ::geteuid() == 0 && ::seteuid(Nobody) == 0; }
    ~Unprivileged()
    {
        if (switched_)
            QVERIFY(::seteuid(0) == 0);
    }

private:
    bool switched_ = false;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray settingsXml(const QByteArray &command)
{
    return "<options>\n <editor exe=\"" + command + "\"/>\n</options>\n";
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void solver_data();
    void solver();
    void log_data();
    void log();
    void settings_data();
    void settings();
    void hostilePaths_data();
    void hostilePaths();
    void quittingMidEdit_data();
    void quittingMidEdit();

private:
    std::unique_ptr<Machine> machine;
    QString record;
};

void TestFaults::init()
{
    machine = std::make_unique<Machine>();
    record = machine->path(QStringLiteral("record"));
    qputenv("AVANTIX_STANDIN_RECORD", QFile::encodeName(record));
    qputenv("RECORDING_EDITOR_LOG", QFile::encodeName(machine->path(QStringLiteral("editor-record"))));
}

void TestFaults::cleanup()
{
    machine.reset();
}

void TestFaults::solver_data()
{
    QTest::addColumn<QString>("solver");     // standin, plain file or directory
    QTest::addColumn<QByteArray>("script");  // its directives
    QTest::addColumn<QString>("gateAfter");  // once the pane shows this, the solver's gate opens
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("shown");  // all in the pane, in this order

    QTest::newRow("not executable") << "plain file" << QByteArray("exit 0\n") << "" << CannotStart << QStringList();
    QTest::newRow("a directory") << "directory" << QByteArray("exit 0\n") << "" << CannotStart << QStringList();
    QTest::newRow("crashes") << "standin" << QByteArray("write before the crash\ncrash\n") << "" << Abnormal
                             << QStringList{"before the crash"};
    QTest::newRow("exits at once with an error")
        << "standin" << QByteArray("exit 3\n") << "" << Done << QStringList();
    QTest::newRow("floods standard output and error")
        << "standin" << QByteArray("stdout 50000000\nstderr 5000000\nwrite after the flood\n") << "" << Done
        << QStringList{"after the flood"};
    QTest::newRow("deletes its own log")
        << "standin" << QByteArray("write before\nwait-for gate\ndelete-log\nwrite after\n") << "before" << Done
        << QStringList{"before", "after"};
    QTest::newRow("replaces its own log")
        << "standin" << QByteArray("write before\nwait-for gate\nreplace-log replaced\nwrite after\n") << "before"
        << Done << QStringList{"before", "replaced\nafter"};
    // A last line written just before the log is replaced is still shown,
    // before what the new log holds.
    QTest::newRow("writes a last line and replaces its log")
        << "standin" << QByteArray("write before\nwait-for gate\nwrite last words\nreplace-log replaced\nwrite after\n")
        << "before" << Done << QStringList{"before", "last words", "replaced\nafter"};
    QTest::newRow("writes a last line and rotates its log")
        << "standin" << QByteArray("write before\nwait-for gate\nwrite last words\nrotate-log\nwrite after\n")
        << "before" << Done << QStringList{"before", "last words", "after"};
    QTest::newRow("writes a last line, deletes its log and makes it again")
        << "standin" << QByteArray("write before\nwait-for gate\nwrite last words\ndelete-log\nwrite after\n")
        << "before" << Done << QStringList{"before", "last words", "after"};
    // Only the end of a log that is emptied and refilled past its old size
    // between two polls is shown; emptied, then polled, it is shown again
    // from its start, as tail does.
    QTest::newRow("empties its log and writes again")
        << "standin" << QByteArray("write short\nwait-for gate\ntruncate\nsleep 2500\nwrite SECOND HEADER\n")
        << "short" << Done << QStringList{"short", "SECOND HEADER"};
    // A status line kept up to date at the top is not shown again with every
    // line added below it.
    QTest::newRow("rewrites the top of its log in place")
        << "standin"
        << QByteArray("write status: 0%\nwrite line 1\nwait-for gate\noverwrite status: 50%\nwrite line 2\n"
                      "sleep 1500\noverwrite status: 99%\nwrite line 3\n")
        << "line 1" << Done << QStringList{"status: 0%\nline 1\n", "line 2\n", "line 3\n"};
}

void TestFaults::solver()
{
    QFETCH(QString, solver);
    QFETCH(QByteArray, script);
    QFETCH(QString, gateAfter);
    QFETCH(QString, status);
    QFETCH(QStringList, shown);

    const QString installation = machine->path(QStringLiteral("install"));
    QDir().mkpath(installation);
    const QString program = installation + QStringLiteral("/Avantix.exe");
    if (solver == QLatin1String("standin"))
        QFile::link(QStringLiteral(STANDIN_PATH), program);
    else if (solver == QLatin1String("directory"))
        QDir().mkpath(program);
    else
        machine->writeFile(QStringLiteral("install/Avantix.exe"), "#!/bin/sh\n"); // no execute permission
    machine->registerInstallation(installation);

    OrvExternalScriptEditor window;
    partsOf(window).leFileName->setText(machine->writeFile(QStringLiteral("case.script"), script));
    window.run();
    if (!gateAfter.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText().contains(gateAfter), Timeout);
        machine->writeFile(QStringLiteral("gate"), "");
    }
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), status, Timeout);

    const auto inOrder = [&] {
        const QString pane = partsOf(window).tbFeedback->toPlainText();
        qsizetype from = 0;
        for (const QString &text : shown) {
            from = pane.indexOf(text, from);
            if (from < 0)
                return false;
        }
        return true;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(inOrder(), qPrintable(partsOf(window).tbFeedback->toPlainText()), Timeout);
    if (shown.isEmpty())
        QCOMPARE(partsOf(window).tbFeedback->toPlainText(), QString());
    for (const QString &text : shown) // each shown once
        QCOMPARE(partsOf(window).tbFeedback->toPlainText().count(text), 1);
}

void TestFaults::log_data()
{
    QTest::addColumn<QString>("log"); // fifo, directory or immutable
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a directory") << "directory";
    QTest::newRow("cannot be emptied or written") << "immutable";
}

void TestFaults::log()
{
    QFETCH(QString, log);

    machine->installStandin();
    const QString script = machine->writeFile(QStringLiteral("case.script"), "write new text\n");
    const QString logPath = script + QStringLiteral(".log");
    std::unique_ptr<Immutable> locked;
    if (log == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(logPath).constData(), 0644), 0);
    } else if (log == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(logPath));
    } else {
        machine->writeFile(QFileInfo(logPath).fileName(), "old text\n");
        locked = std::make_unique<Immutable>(logPath);
        if (!locked->made())
            QSKIP("chattr +i is not available here");
    }

    OrvExternalScriptEditor window;
    partsOf(window).leFileName->setText(script);
    window.run(); // neither this nor a poll may wait on the FIFO
    window.updateLog();
    QCOMPARE(partsOf(window).lblStatus->text(), QStringLiteral("Executing ..."));

    if (log == QLatin1String("fifo")) {
        // The solver itself waits for a reader of its log; the window went on.
        QCOMPARE(partsOf(window).tbFeedback->toPlainText(), QString());
        return;
    }
    // The solver cannot write its log and gives up.
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    QVERIFY(partsOf(window).lblDetail->text().startsWith(QLatin1String("Exit code 4 "))); // the stand-in's code for that
    if (log == QLatin1String("directory")) {
        QVERIFY(QFileInfo(logPath).isDir());
        QCOMPARE(partsOf(window).tbFeedback->toPlainText(), QString());
    } else {
        // What the log holds is shown, and the log keeps it.
        QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText(), QStringLiteral("old text\n"), Timeout);
        QCOMPARE(readAll(logPath), QByteArray("old text\n"));
    }
}

void TestFaults::settings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field"); // what the dialog shows at start

    QTest::newRow("the file is a directory") << "directory" << "notepad";
    QTest::newRow("50 MB of XML") << "huge" << "notepad";
    QTest::newRow("not UTF-8") << "latin1" << "notepad";
    QTest::newRow("a symlink to elsewhere") << "symlink" << "/opt/linked/ed";
    QTest::newRow("the directory is immutable") << "immutable" << "/opt/old/ed";
    QTest::newRow("the directory is read-only, the file writable") << "read-only" << "/opt/old/ed";
    QTest::newRow("the disk is full") << "full" << "/opt/old/ed";
    QTest::newRow("a FIFO") << "fifo" << "notepad";
}

void TestFaults::settings()
{
    QFETCH(QString, kind);
    QFETCH(QString, field);

    const QString directory = machine->path(QStringLiteral("home/AppData/Local/Kelvarin/Aerovanta 2014"));
    QVERIFY(QDir().mkpath(directory));
    const QString file = directory + QStringLiteral("/.scripteditor");
    std::unique_ptr<Immutable> locked;
    std::unique_ptr<SmallDisk> disk;
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };

    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(file));
    } else if (kind == QLatin1String("huge")) {
        QVERIFY(write(file, "<options>" + QByteArray("<pad/>").repeated(50 * 1024 * 1024 / 6)
                                + "<editor exe=\"/opt/huge/ed\"/></options>\n"));
    } else if (kind == QLatin1String("latin1")) {
        QVERIFY(write(file, settingsXml("/opt/\xe9" "dit")));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0); // reading it must not wait
    } else if (kind == QLatin1String("symlink")) {
        QVERIFY(QDir().mkpath(machine->path(QStringLiteral("elsewhere"))));
        QVERIFY(write(machine->path(QStringLiteral("elsewhere/settings.xml")), settingsXml("/opt/linked/ed")));
        QVERIFY(QFile::link(machine->path(QStringLiteral("elsewhere/settings.xml")), file));
    } else {
        if (kind == QLatin1String("full")) {
            disk = std::make_unique<SmallDisk>(directory);
            if (!disk->made())
                QSKIP("cannot mount a small tmpfs here");
        }
        QVERIFY(write(file, settingsXml("/opt/old/ed")));
        if (kind == QLatin1String("immutable")) {
            locked = std::make_unique<Immutable>(directory);
            if (!locked->made())
                QSKIP("chattr +i is not available here");
        } else if (kind == QLatin1String("read-only")) {
            if (::geteuid() == 0) {
                QCOMPARE(::chown(QFile::encodeName(file).constData(), Unprivileged::Nobody, 0), 0);
                QCOMPARE(::chmod(QFile::encodeName(machine->folder()).constData(), 0755), 0);
            }
            QCOMPARE(::chmod(QFile::encodeName(directory).constData(), 0555), 0);
        }
    }
    const bool fifo = kind == QLatin1String("fifo");
    const QByteArray before = fifo ? QByteArray() : readAll(file);
    const QStringList entries = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    {
        std::unique_ptr<Unprivileged> user;
        if (kind == QLatin1String("read-only"))
            user = std::make_unique<Unprivileged>();
        OrvScriptEditorOptions options;
        QCOMPARE(optionsPartsOf(options).le_editor_->text(), field);
        if (!fifo)
            QCOMPARE(readAll(file), before); // reading changes nothing

        // Saving either replaces the whole file or leaves it whole.
        const QString command = kind == QLatin1String("full") ? QString(30000, u'x') : QStringLiteral("/opt/new/ed");
        optionsPartsOf(options).le_editor_->setText(command);
        options.show();
        optionsPartsOf(options).bbOkCancel->button(QDialogButtonBox::Ok)->click();
        optionsPartsOf(options).bbOkCancel->button(QDialogButtonBox::Ok)->click(); // said that no such program is found, and kept
        QVERIFY(!options.isVisible());
        QCOMPARE(options.editorProgram(), QStringLiteral("notepad")); // nothing exists at the command
        const QByteArray after = readAll(file);
        if (kind == QLatin1String("symlink")) {
            QVERIFY(QFileInfo(file).isSymLink());
            QCOMPARE(readAll(machine->path(QStringLiteral("elsewhere/settings.xml"))), settingsXml("/opt/new/ed"));
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QFileInfo(file).isDir());
        } else if (kind == QLatin1String("full") || kind == QLatin1String("immutable")) {
            QCOMPARE(after, before);
        } else {
            // A read-only folder takes no temporary file: the file is written in place.
            QCOMPARE(after, settingsXml("/opt/new/ed")); // OK replaces a file it could not read
        }
        if (kind != QLatin1String("symlink") && kind != QLatin1String("huge") && kind != QLatin1String("latin1")
            && !fifo)
            QCOMPARE(QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
    }
}

void TestFaults::hostilePaths_data()
{
    QTest::addColumn<QString>("name"); // of the script, in the test's folder

    QTest::newRow("spaces") << "my wing case.script";
    QTest::newRow("quotes") << "it's \"quoted\".script";
    QTest::newRow("ampersand and semicolon") << "a & b; c.script";
    QTest::newRow("command substitution") << "$(touch canary).script";
    QTest::newRow("backticks") << "`touch canary`.script";
    QTest::newRow("newline") << "two\nlines.script";
    QTest::newRow("leading dashes, relative") << "--help -rf.script";
    QTest::newRow("non-ASCII") << QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe6\xb5\x81\xe4\xbd\x93.script");
}

void TestFaults::hostilePaths()
{
    QFETCH(QString, name);

    machine->installStandin();
    machine->writeFile(name, "write ran\n");
    const WorkingDirectory workingDirectory(machine->folder());
    const QString typed = name.startsWith(u'-') ? name : machine->path(name);

    OrvExternalScriptEditor window;
    optionsPartsOf(window.findChild<OrvScriptEditorOptions *>()).le_editor_->setText(QStringLiteral(RECORDING_EDITOR_PATH));
    partsOf(window).leFileName->setText(typed);
    QCOMPARE(partsOf(window).leFileName->text(), typed);
    QVERIFY(partsOf(window).tbRun->isEnabled());

    window.run();
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    QCOMPARE(recordedFields(record).mid(3), QByteArrayList({"-script", QFile::encodeName(typed), "-nolog"}));
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).tbFeedback->toPlainText(), QStringLiteral("ran\n"), Timeout);

    window.editScript();
    // The editor gets the script as one absolute path: a leading dash cannot pass for an option.
    QTRY_COMPARE(recordedFields(machine->path(QStringLiteral("editor-record"))),
                 QByteArrayList({QFile::encodeName(machine->path(name)), "exited"}));

    QVERIFY(!QFile::exists(machine->path(QStringLiteral("canary"))));
    QVERIFY(!QFile::exists(workingDirectory.previous + QStringLiteral("/canary")));
}


void TestFaults::quittingMidEdit_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("closed"); // the window closed first; else it goes while up (Exit, a termination signal)

    for (const char *field : {"target", "path", "find", "filter"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, exit").arg(QLatin1String(field)))) << QString::fromLatin1(field) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, close").arg(QLatin1String(field)))) << QString::fromLatin1(field) << true;
    }
}

// A field still being typed in when the window goes is done with while the
// window is whole (a target typed is kept), and nothing it tells reaches a
// window half torn down.
void TestFaults::quittingMidEdit()
{
    QFETCH(QString, field);
    QFETCH(bool, closed);

    machine->installStandin();
    QDir().mkpath(settingsDirectory());
    const QString script = machine->writeFile(QStringLiteral("wing.script"), "exit 0\n");
    auto window = std::make_unique<OrvExternalScriptEditor>();
    partsOf(window).leFileName->setText(script);
    window->run(); // a run shown, whose script the target belongs to
    QTRY_COMPARE_WITH_TIMEOUT(partsOf(window).lblStatus->text(), Done, Timeout);
    partsOf(window).plotDock->show();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    QLineEdit *edited = nullptr;
    if (field == QLatin1String("target")) {
        edited = partsOf(window).residualPlot->findChild<QLineEdit *>(QStringLiteral("targetResidual"));
    } else if (field == QLatin1String("path")) {
        edited = partsOf(window).leFileName;
    } else if (field == QLatin1String("find")) {
        partsOf(window).tbFeedback->findBar()->open();
        edited = partsOf(window).tbFeedback->findBar()->field();
    } else {
        partsOf(window).tbFeedback->filter()->open();
        edited = partsOf(window).tbFeedback->filter()->field();
    }
    QVERIFY(edited);
    edited->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(edited->hasFocus());
    QTest::keyClicks(edited, QStringLiteral("1e-4"));

    if (closed)
        window->close();
    window.reset();
    if (field == QLatin1String("target"))
        QCOMPARE(targetFor(script), 1e-4);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
