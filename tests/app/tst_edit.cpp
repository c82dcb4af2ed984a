/*
 * Checks what the window does when a script is to be edited: which command line is built, which
 * program or desktop opener gets the script, and what the user is told when neither works. A test
 * picks a script and types an editor command, then presses Edit and looks in two places: the URLs
 * caught in place of the desktop's opener, and the record a recording editor writes to a file. The
 * script has to be selected before anything is compared with its path. The environment belongs to
 * the whole process, so tests that alter PATH put it back.
 */
#include "platform/editorlaunch.h"
#include "OrvExternalScriptEditor.h"
#include "RunView.h"
#include "ScriptField.h"
#include "OrvScriptEditorOptions.h"
#include "fixture.h"
#include "windowparts.h"
#include "optionsparts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUrl>

class TestEdit : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's file opener.
    void openFile(const QUrl &url) { opened << url; }

private slots:
    void init();
    void cleanup();

    void commandLine_data();
    void commandLine();
    void otherEditorGetsTheScriptAndIsWaitedFor_data();
    void otherEditorGetsTheScriptAndIsWaitedFor();
    void windowGoesOnWhileTheEditorIsOpen();
    void notepadOpensThroughTheDesktop();
    void editorGivenByNameIsFoundOnTheSearchPath();
    void deletedScriptOpensNothing();
    void failuresAreSaidInTheWindow_data();
    void failuresAreSaidInTheWindow();

private:
    void selectScript(const QString &name);
    void chooseEditor(const QString &command);
    QByteArrayList editorRecord() const;

    std::unique_ptr<Machine> machine;
    std::unique_ptr<OrvExternalScriptEditor> window;
    QString script;
    // What openFile() caught since init(); an empty list shows that the desktop was not asked.
    QList<QUrl> opened;
};

void TestEdit::init()
{
    machine = std::make_unique<Machine>();
    qputenv("RECORDING_EDITOR_LOG", QFile::encodeName(machine->path(QStringLiteral("editor-record"))));
    window = std::make_unique<OrvExternalScriptEditor>();
    opened.clear();
    // Qt calls the slot by this name through the meta-object, so renaming openFile() or changing
    // its QUrl argument breaks this without a compile error.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile");
}

void TestEdit::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The window goes first, while the folder its script lies in is still the machine's.
    window.reset();
    machine.reset();
}

void TestEdit::selectScript(const QString &name)
{
    script = machine->writeFile(name, "write hello\n");
    QVERIFY(!script.isEmpty());
    partsOf(window).leFileName->setText(script);
    QVERIFY(partsOf(window).pbEdit->isEnabled());
}

// Sets the dialog's field without pressing OK, so the tests expect Edit to go by the text as it
// stands there.
void TestEdit::chooseEditor(const QString &command)
{
    auto *options = window->findChild<OrvScriptEditorOptions *>();
    QVERIFY(options);
    optionsPartsOf(options).le_editor_->setText(command);
}

// The script's path comes first and "exited" follows once the editor ends, so a record of the path
// alone means an editor still open.
QByteArrayList TestEdit::editorRecord() const
{
    return recordedFields(machine->path(QStringLiteral("editor-record")));
}

void TestEdit::commandLine_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("command");

    QTest::newRow("notepad") << "notepad" << "C:\\s\\a.py" << "start notepad \"C:\\s\\a.py\"";
    QTest::newRow("notepad, name with & and ^")
        << "notepad" << "C:\\R&D\\a^b (1).py" << "start notepad \"C:\\R&D\\a^b (1).py\"";
    // With /S, cmd strips the first and the last quote of what follows /c and keeps the rest, so
    // what runs is "C:\Tools\Ed.exe" "C:\s\a.py", each path still in its own quotes.
    QTest::newRow("other editor") << "C:\\Tools\\Ed.exe" << "C:\\s\\a.py"
                                  << "cmd.exe /S /c \"\"C:\\Tools\\Ed.exe\" \"C:\\s\\a.py\"\"";
    QTest::newRow("spaces in both")
        << "C:\\Program Files\\My Ed\\ed.exe" << "C:\\my scripts\\a b.py"
        << "cmd.exe /S /c \"\"C:\\Program Files\\My Ed\\ed.exe\" \"C:\\my scripts\\a b.py\"\"";
    // Only the exact lower-case word takes the start form; "Notepad" is quoted and run like any
    // other program.
    QTest::newRow("comparison is case-sensitive")
        << "Notepad" << "a.py" << "cmd.exe /S /c \"\"Notepad\" \"a.py\"\"";
    // The literal is split before "es" because e is a hex digit and would otherwise be read as
    // part of the \xa9 escape.
    QTest::newRow("non-ASCII text kept")
        << QString::fromUtf8("C:\\\xc3\xa9\\\xe6\x97\xa5.exe") << QString::fromUtf8("C:\\donn\xc3\xa9" "es\\\xe6\x97\xa5.py")
        << QString::fromUtf8("cmd.exe /S /c \"\"C:\\\xc3\xa9\\\xe6\x97\xa5.exe\" \"C:\\donn\xc3\xa9" "es\\\xe6\x97\xa5.py\"\"");
}

void TestEdit::commandLine()
{
    QFETCH(QString, editor);
    QFETCH(QString, script);
    QFETCH(QString, command);

    QCOMPARE(QString::fromStdWString(editorCommandLine(editor.toStdWString(), script.toStdWString())), command);
}

void TestEdit::otherEditorGetsTheScriptAndIsWaitedFor_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "a.py";
    QTest::newRow("spaces and ampersand") << "my case & more.py";
    // Were the name to pass through a shell, $(touch canary) would leave a file called canary in
    // the working directory, which the test looks for at its end.
    QTest::newRow("quotes and shell syntax") << "\"q\" 'x' $(touch canary) `id`;.py";
    QTest::newRow("non-ASCII") << QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5.script");
}

void TestEdit::otherEditorGetsTheScriptAndIsWaitedFor()
{
    QFETCH(QString, name);

    const WorkingDirectory workingDirectory(machine->folder()); // where a shell would make the canary
    selectScript(name);
    chooseEditor(QStringLiteral(RECORDING_EDITOR_PATH));
    partsOf(window).pbEdit->click();

    // Edit is off until the editor has exited.
    QVERIFY(!partsOf(window).pbEdit->isEnabled());
    QTRY_VERIFY(partsOf(window).pbEdit->isEnabled());
    // No retry is needed, since Edit comes back only after the editor has exited. The path must be
    // a single field, whatever spaces or quotes it holds.
    QCOMPARE(editorRecord(), QByteArrayList({QFile::encodeName(script), "exited"}));
    QVERIFY(opened.isEmpty());
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("canary"))));
}

// Edit returns at once: the window's timers go on while the editor is open,
// a second Edit opens no second editor, and Edit comes back when it closes.
void TestEdit::windowGoesOnWhileTheEditorIsOpen()
{
    // The editor must outlast five ticks of 100 ms, about half a second, or "exited" would already
    // be in the record when the test expects the path alone.
    qputenv("RECORDING_EDITOR_MS", "1500");
    selectScript(QStringLiteral("a.py"));
    chooseEditor(QStringLiteral(RECORDING_EDITOR_PATH));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(100);

    partsOf(window).pbEdit->click();
    QVERIFY(!partsOf(window).pbEdit->isEnabled());
    // A click on a disabled button does nothing, so the slot is called directly to show that it
    // refuses a second editor by itself.
    window->editScript();
    QTRY_COMPARE(editorRecord(), QByteArrayList{QFile::encodeName(script)});
    QTRY_VERIFY(ticks >= 5); // the loop turned while the editor was open
    // Compared again after the ticks: a second editor would have added its path by now, and a
    // missing "exited" shows the first is still open.
    QCOMPARE(editorRecord(), QByteArrayList{QFile::encodeName(script)});
    QVERIFY(!partsOf(window).pbEdit->isEnabled());

    QTRY_VERIFY(partsOf(window).pbEdit->isEnabled());
    QCOMPARE(editorRecord(), QByteArrayList({QFile::encodeName(script), "exited"}));
    qunsetenv("RECORDING_EDITOR_MS");

    // A script deleted meanwhile leaves Edit off.
    partsOf(window).pbEdit->click();
    QVERIFY(QFile::remove(script));
    // Edit stays off here and cannot tell when the editor has closed, so the test follows the
    // timer that watches it, which stops at that point.
    auto *watch = window->findChild<QTimer *>(QStringLiteral("editorWatch"));
    QVERIFY(watch && watch->isActive());
    QTRY_VERIFY(!watch->isActive());
    // One exit from the first editor and one from this one.
    QCOMPARE(editorRecord().count("exited"), 2);
    QVERIFY(!partsOf(window).pbEdit->isEnabled());
}

void TestEdit::notepadOpensThroughTheDesktop()
{
    selectScript(QStringLiteral("wing & flap.py"));
    chooseEditor(QStringLiteral("notepad"));
    partsOf(window).pbEdit->click();
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(script)});

    // An editor command that names nothing falls back to the same.
    chooseEditor(QStringLiteral("no-such-editor"));
    partsOf(window).pbEdit->click();
    QCOMPARE(opened.size(), 2);
    QVERIFY(editorRecord().isEmpty());
}

// As the user's shell would find it: "recording-editor" alone, its folder on PATH.
void TestEdit::editorGivenByNameIsFoundOnTheSearchPath()
{
    const QFileInfo editor(QStringLiteral(RECORDING_EDITOR_PATH));
    const WorkingDirectory workingDirectory(machine->folder()); // the name is not found here
    const QByteArray path = qgetenv("PATH");
    // The first entry holds no editor, so the search has to go on to the second.
    qputenv("PATH", QFile::encodeName(machine->path(QStringLiteral("nothing-here")) + u':' + editor.absolutePath()));
    selectScript(QStringLiteral("a.py"));
    chooseEditor(editor.fileName());
    partsOf(window).pbEdit->click();
    QTRY_COMPARE(editorRecord(), QByteArrayList({QFile::encodeName(script), "exited"}));
    QVERIFY(opened.isEmpty());
    qputenv("PATH", path);
}

void TestEdit::deletedScriptOpensNothing()
{
    selectScript(QStringLiteral("a.py"));
    QVERIFY(QFile::remove(script));
    // Tried with the editor the dialog starts with, then with the recording one, so that both ways
    // of opening are covered.
    partsOf(window).pbEdit->click();
    chooseEditor(QStringLiteral(RECORDING_EDITOR_PATH));
    partsOf(window).pbEdit->click();
    QVERIFY(opened.isEmpty());
    QVERIFY(editorRecord().isEmpty());
}

void TestEdit::failuresAreSaidInTheWindow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("said"); // the start of what the window says

    QTest::newRow("Edit, nothing opens scripts") << "edit default" << "Nothing on this desktop opens a.py";
    QTest::newRow("Edit, an editor that cannot start") << "edit other" << "The editor ";
    QTest::newRow("the log's folder, nothing opens folders") << "folder" << "Nothing on this desktop opens folders";
    QTest::newRow("a path that names nothing") << "path" << "Nothing is at this path";
}

// What the user asked for and could not be done is said in the window, and
// stays until the user closes it; a path that names nothing says why Run is off.
void TestEdit::failuresAreSaidInTheWindow()
{
    QFETCH(QString, action);
    QFETCH(QString, said);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The handler from init() would take the URL and nothing would fail.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(machine->path(QStringLiteral("nothing-here")))); // no desktop opener to be found
    selectScript(QStringLiteral("a.py"));
    QVERIFY(!partsOf(window).actPathProblem->isVisible());
    if (action == QLatin1String("edit default")) {
        partsOf(window).pbEdit->click();
    } else if (action == QLatin1String("edit other")) {
        chooseEditor(machine->writeFile(QStringLiteral("not-a-program"), "no\n")); // there, but cannot run
        partsOf(window).pbEdit->click();
    } else if (action == QLatin1String("folder")) {
        machine->installStandin();
        // The window from init() was made before the solver was installed; its replacement has to
        // be shown and given the script again.
        window = std::make_unique<OrvExternalScriptEditor>();
        window->show();
        selectScript(QStringLiteral("a.py"));
        window->run();
        QTRY_VERIFY(partsOf(window).actOpenLogFolder->isEnabled());
        partsOf(window).actOpenLogFolder->trigger();
    } else {
        // Makes the path end in "a.pyx", which does not exist.
        partsOf(window).leFileName->setText(script + QStringLiteral("x"));
        QVERIFY(!partsOf(window).tbRun->isEnabled());
        QVERIFY(partsOf(window).actPathProblem->isVisible());
        QVERIFY(partsOf(window).actPathProblem->toolTip().startsWith(said));
        partsOf(window).leFileName->setText(script);
        QVERIFY(!partsOf(window).actPathProblem->isVisible());
    }
    qputenv("PATH", path);
    // A wrong path is marked at the field and brings up no message box, so there is none to wait
    // for; PATH is already restored.
    if (action == QLatin1String("path"))
        return;
    QMessageBox *box = nullptr;
    // Looked up afresh at each try, as the box may appear only after the event loop has turned.
    QTRY_VERIFY((box = window->findChild<QMessageBox *>(QStringLiteral("failureMessage"))) && box->isVisible());
    QVERIFY2(box->text().startsWith(said), qPrintable(box->text()));
    QVERIFY(!QApplication::activeModalWidget()); // the window (Stop too) still answers
    box->close();
    // The box must be deleted on closing and not just hidden, since findChild() would still find a
    // hidden one.
    QTRY_VERIFY(!window->findChild<QMessageBox *>(QStringLiteral("failureMessage")));
}

QTEST_MAIN(TestEdit)
#include "tst_edit.moc"
