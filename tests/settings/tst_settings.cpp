/*
 * Tests the options dialog for the editor command, the settings file behind it, and the choice of
 * the program that command stands for. Each test gets a fresh Machine folder and a PATH of its own
 * from init(), and cleanup() undoes both. The dialog's constructor reads the settings file, so a
 * test lays out the directory or file first and constructs the dialog after that. From there it
 * drives the widgets through optionsPartsOf() and compares what the dialog shows, what
 * editorProgram() returns and the bytes left on disk, often against fileFor().
 */
#include "EditorSettings.h"
#include "OrvExternalScriptEditor.h"
#include "OrvScriptEditorOptions.h"
#include "fixture.h"
#include "optionsparts.h"
#include "windowparts.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

namespace {

// A style that puts pictures on a button box's buttons, as some desktops' do.
class ButtonPictures : public QProxyStyle
{
public:
    // Answers one hint itself and hands the others to the wrapped style, so that sizes and drawing
    // stay those of the real style.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The bytes a saved settings file must have, down to the one-space indent and the last newline.
// The command goes between the quotes as it is, so the caller passes it already escaped: a quote
// as its entity, for example.
QByteArray fileFor(const QByteArray &escapedCommand)
{
    return "<options>\n <editor exe=\"" + escapedCommand + "\"/>\n</options>\n";
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row; init() and cleanup() run around every
// such row, so no row sees files left by another.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settingsFileLocation();
    void missingFileWrittenAtStartUp();
    void missingDirectoryWritesNothing();
    void existingFileIsReadAndLeftAlone_data();
    void existingFileIsReadAndLeftAlone();
    void okSavesTheCommand_data();
    void okSavesTheCommand();
    void failedSaveKeepsTheOldFile();

    void commandXmlCannotHoldIsNotSaved_data();
    void commandXmlCannotHoldIsNotSaved();
    void dialogTexts_data();
    void dialogTexts();
    void cancelKeepsTheTypedCommandUnsaved();
    void browseSetsTheField();
    void reopeningShowsTheLastText();
    void optionsButtonShowsTheOneDialog();
    void okAndCancelAsAPlainButtonBoxShowsThem();
    void effectiveEditor_data();
    void effectiveEditor();
    void okSaysWhenNoProgramIsFound_data();
    void okSaysWhenNoProgramIsFound();

private:
    // Spelled out here and not taken from settingsFilePath(), so that settingsFileLocation() has
    // something independent to compare with.
    QString settingsFile() const { return machine->path(QStringLiteral("home/AppData/Local/Kelvarin/Aerovanta 2014/.scripteditor")); }
    // A QVERIFY in a helper returns from the helper alone: the failure is recorded, but the
    // calling test goes on.
    void makeSettingsDirectory() const { QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path())); }
    void writeSettings(const QByteArray &content) const
    {
        // QFile creates a file but not the folders above it.
        makeSettingsDirectory();
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A file that is missing or cannot be opened gives an empty array, the same as an empty file;
    // a test that must tell them apart has to check for existence itself.
    QByteArray settingsBytes() const
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Made anew by init() and destroyed by cleanup(). settingsFile() and the helpers built on it
    // go through this pointer, so they work only between the two.
    std::unique_ptr<Machine> machine;
    // PATH as it was before init() changed it, for cleanup() to put back.
    QByteArray path;
};

void TestSettings::init()
{
    machine = std::make_unique<Machine>();
    // The search path: a folder of the test's own, holding a program and a file that cannot run.
    path = qgetenv("PATH");
    // Makes bin as well. The folder inside it is a name that a search finds but that is no
    // program.
    QDir(machine->folder()).mkpath(QStringLiteral("bin/a-folder"));
    machine->writeFile(QStringLiteral("bin/named-ed"), "#!/bin/sh\n");
    // The execute permission is what sets this file apart from not-runnable, which is written
    // without one.
    QFile::setPermissions(machine->path(QStringLiteral("bin/named-ed")), QFile::ReadOwner | QFile::ExeOwner);
    machine->writeFile(QStringLiteral("bin/not-runnable"), "text\n");
    // A notepad that could be run, so that effectiveEditor() can show that the plain name is
    // returned even when the search path offers a full path for it.
    machine->writeFile(QStringLiteral("bin/notepad"), "#!/bin/sh\n");
    QFile::setPermissions(machine->path(QStringLiteral("bin/notepad")), QFile::ReadOwner | QFile::ExeOwner);
    // Replaces PATH and does not extend it, so editors installed on the system, such as vim, are
    // not found. The first entry is not created here, which makes a search go on to the second to
    // reach bin.
    qputenv("PATH", QFile::encodeName(machine->path(QStringLiteral("nowhere")) + u':' + machine->path(QStringLiteral("bin"))));
}

void TestSettings::cleanup()
{
    qputenv("PATH", path);
    machine.reset();
}

void TestSettings::settingsFileLocation()
{
    QCOMPARE(settingsDirectory(), machine->path(QStringLiteral("home/AppData/Local/Kelvarin/Aerovanta 2014")));
    QCOMPARE(settingsFilePath(), settingsFile());
}

void TestSettings::missingFileWrittenAtStartUp()
{
    // The directory has to be there already: missingDirectoryWritesNothing() covers the case
    // without it.
    makeSettingsDirectory();
    OrvScriptEditorOptions options;
    QCOMPARE(settingsBytes(), fileFor("notepad"));
    QCOMPARE(optionsPartsOf(options).le_editor_->text(), QStringLiteral("notepad"));
    // The name starts with a dot, so without QDir::Hidden the list would leave it out.
    QCOMPARE(QDir(QFileInfo(settingsFile()).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{".scripteditor"}); // and nothing else
}

void TestSettings::missingDirectoryWritesNothing()
{
    OrvScriptEditorOptions options;
    QCOMPARE(optionsPartsOf(options).le_editor_->text(), QStringLiteral("notepad"));
    // Checks the topmost folder of the settings path that could have been created, so a partly
    // made path fails too.
    QVERIFY(!QFileInfo::exists(machine->path(QStringLiteral("home/AppData"))));
}

void TestSettings::existingFileIsReadAndLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("field");

    QTest::newRow("as written") << fileFor("/usr/bin/vi") << "/usr/bin/vi";
    QTest::newRow("another root name") << QByteArray("<settings><editor exe=\"/x/ed\"/></settings>") << "/x/ed";
    QTest::newRow("two editors, the last wins")
        << QByteArray("<options><editor exe=\"/first\"/><other exe=\"/no\"/><editor exe=\"/second\"/></options>")
        << "/second";
    // An editor element without the attribute gives an empty command, which differs from having no
    // editor element at all: that gives notepad.
    QTest::newRow("editor without exe") << QByteArray("<options><editor/></options>") << "";
    // Only an editor directly under the root element counts.
    QTest::newRow("nested editor does not count")
        << QByteArray("<options><group><editor exe=\"/deep\"/></group></options>") << "notepad";
    QTest::newRow("name is case-sensitive") << QByteArray("<options><Editor exe=\"/x\"/></options>") << "notepad";
    QTest::newRow("declaration and byte-order mark")
        << QByteArray("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options><editor exe=\"/e\"/></options>")
        << "/e";
    QTest::newRow("entities and non-ASCII text")
        << fileFor("C:\\Program Files\\&quot;Ed&quot; &amp; &lt;x&gt; \xc3\xa9\xe6\x97\xa5")
        << QString::fromUtf8("C:\\Program Files\\\"Ed\" & <x> \xc3\xa9\xe6\x97\xa5");
    QTest::newRow("empty file") << QByteArray() << "notepad";
    // The editor element is never closed. Its command could be read before the error shows, yet
    // the file is refused as a whole.
    QTest::newRow("malformed") << QByteArray("<options><editor exe=\"/x\"></options>") << "notepad";
    QTest::newRow("not XML at all") << QByteArray("editor=/usr/bin/vi\n") << "notepad";
    // Well-formed, but deeper than any settings file: refused before the DOM
    // parser spends seconds on it.
    QTest::newRow("nested 20000 deep")
        << "<options><editor exe=\"/opt/deep/ed\"/>" + QByteArray("<a>").repeated(20000)
               + QByteArray("</a>").repeated(20000) + "</options>"
        << "notepad";
}

void TestSettings::existingFileIsReadAndLeftAlone()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, field);

    writeSettings(content);
    OrvScriptEditorOptions options;
    QCOMPARE(optionsPartsOf(options).le_editor_->text(), field);
    // Matters most for the rows that fall back to notepad: the default is shown, but it is not
    // written over a file that exists, readable or not.
    QCOMPARE(settingsBytes(), content);
}

void TestSettings::okSavesTheCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("escaped"); // as it stands in the file

    QTest::newRow("windows path") << "C:\\Tools\\Ed.exe" << QByteArray("C:\\Tools\\Ed.exe");
    // Within a double-quoted attribute XML lets the closing angle bracket and the apostrophe stand
    // as they are, so only the quote, the ampersand and the opening bracket are escaped.
    QTest::newRow("quotes, ampersand, angle brackets")
        << "say \"hi\" & <bye> 'x'" << QByteArray("say &quot;hi&quot; &amp; &lt;bye> 'x'");
    // The literal is split because a hex escape takes in every hex digit that follows: joined up,
    // the d of "dit" would become part of the escape before it.
    QTest::newRow("non-ASCII text") << QString::fromUtf8("/opt/\xc3\xa9" "dit \xe6\x97\xa5/ed")
                                    << QByteArray("/opt/\xc3\xa9" "dit \xe6\x97\xa5/ed");
    QTest::newRow("empty") << "" << QByteArray();
    // A parser turns a bare tab or line break in an attribute into a space. Written as character
    // references, 9 and hex a, they survive being read back.
    QTest::newRow("tab and line break") << "a\tb\nc" << QByteArray("a&#x9;b&#xa;c");
}

void TestSettings::okSavesTheCommand()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, escaped);

    makeSettingsDirectory();
    {
        OrvScriptEditorOptions options;
        options.show();
        optionsPartsOf(options).le_editor_->setText(command);
        optionsPartsOf(options).bbOkCancel->button(QDialogButtonBox::Ok)->click();
        // None of them names a program: said at the first OK, kept at the second.
        QCOMPARE(optionsPartsOf(options).lblEditorProblem->isVisible(), !command.isEmpty());
        // The empty command stands for the default, so the first OK has already closed the dialog
        // and there is nothing to confirm.
        if (!command.isEmpty())
            optionsPartsOf(options).bbOkCancel->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!options.isVisible());
        QCOMPARE(settingsBytes(), fileFor(escaped));
    }
    // A second dialog, built after the first is gone, can have the text only from the file, so
    // this checks that escaping and reading undo each other.
    OrvScriptEditorOptions reread;
    QCOMPARE(optionsPartsOf(reread).le_editor_->text(), command);
}

void TestSettings::failedSaveKeepsTheOldFile()
{
    // Writes past the file size limit fail, even for root.
    writeSettings(fileFor("/usr/bin/vi"));
    OrvScriptEditorOptions options;
    rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an
    // error, which is the failure wanted here.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit only. The hard limit stays as it was, so an ordinary user may raise
    // the soft one again afterwards. The 20000 characters below cannot fit in 4096 bytes.
    small.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const QString huge(20000, u'x');
    optionsPartsOf(options).le_editor_->setText(huge);
    options.okClicked();
    // Kept in a variable and checked further down, because a failing QVERIFY returns at once and
    // would leave the limit and the ignored signal in force for the tests that follow.
    const bool written = saveSettings(huge);

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(!written);
    QCOMPARE(settingsBytes(), fileFor("/usr/bin/vi"));
    QCOMPARE(QDir(QFileInfo(settingsFile()).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{".scripteditor"}); // no temporary file left behind
    QCOMPARE(optionsPartsOf(options).le_editor_->text(), huge); // the command itself is kept for this session
}

void TestSettings::commandXmlCannotHoldIsNotSaved_data()
{
    QTest::addColumn<QString>("command");
    // Below U+0020 XML 1.0 allows just tab, line feed and carriage return, and it forbids the
    // others even as character references, so escaping cannot save these commands.
    QTest::newRow("control character") << QStringLiteral("/opt/ed\x01");
    QTest::newRow("escape character") << QStringLiteral("\x1b[31m/opt/ed");
    QTest::newRow("noncharacter U+FFFE") << QStringLiteral("/opt/ed") + QChar(0xFFFE);
    // Half of a surrogate pair is no character of its own and has no valid UTF-8 form.
    QTest::newRow("lone surrogate") << QStringLiteral("/opt/ed") + QChar(0xD800);
}

void TestSettings::commandXmlCannotHoldIsNotSaved()
{
    QFETCH(QString, command);

    writeSettings(fileFor("/usr/bin/vi"));
    OrvScriptEditorOptions options;
    options.show();
    optionsPartsOf(options).le_editor_->setText(command);
    optionsPartsOf(options).bbOkCancel->button(QDialogButtonBox::Ok)->click();
    optionsPartsOf(options).bbOkCancel->button(QDialogButtonBox::Ok)->click(); // no such program: kept all the same
    QVERIFY(!options.isVisible());
    // The dialog closed without regard to the failed save; the return value is where the refusal
    // shows.
    QVERIFY(!saveSettings(command));
    QCOMPARE(settingsBytes(), fileFor("/usr/bin/vi")); // the next start still reads it
    QCOMPARE(optionsPartsOf(options).le_editor_->text(), command);    // in force until the manager quits
}

void TestSettings::dialogTexts_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");

    // Names each row after its object and property, such as "pbBrowse text", so a failure tells
    // which one differs.
    auto row = [](const char *object, const char *property, const QVariant &value) {
        QTest::addRow("%s %s", object, property) << QString::fromLatin1(object) << QByteArray(property) << value;
    };
    row("ScriptEditorOptions", "windowTitle", QStringLiteral("Options"));
    row("ScriptEditorOptions", "toolTip", QStringLiteral("Select the editor program"));
    row("ScriptEditorOptions", "modal", true);
    // The size the dialog has once constructed; dialogTexts() reads it without showing the dialog.
    row("ScriptEditorOptions", "size", QSize(393, 176));
    row("groupBox", "title", QString());
    row("label", "text", QStringLiteral("Select Text Editor"));
    row("le_editor_", "toolTip", QStringLiteral("Command that starts the editor"));
    row("pbBrowse", "toolTip", QStringLiteral("Browse to the editor program"));
    row("pbBrowse", "text", QStringLiteral("Browse ..."));
}

void TestSettings::dialogTexts()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);

    OrvScriptEditorOptions options;
    // findChild() looks at descendants only, so the dialog's own name has to be matched first.
    QObject *target = object == options.objectName() ? &options : options.findChild<QObject *>(object);
    QVERIFY2(target, qPrintable(object));
    QCOMPARE(target->property(property.constData()), value);
    // From here on the checks do not depend on the row and are simply repeated with each one.
    QCOMPARE(optionsPartsOf(options).label->font().pointSize(), 8);
    QCOMPARE(optionsPartsOf(options).pbBrowse->font().pointSize(), 8);
    QVERIFY(!(options.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(optionsPartsOf(options).bbOkCancel->button(QDialogButtonBox::Ok));
    QVERIFY(optionsPartsOf(options).bbOkCancel->button(QDialogButtonBox::Cancel));
}

void TestSettings::cancelKeepsTheTypedCommandUnsaved()
{
    // The file has to exist, or editorProgram() would fall back to notepad below.
    const QString editor = machine->writeFile(QStringLiteral("ed"), "");
    writeSettings(fileFor("/usr/bin/vi"));
    OrvScriptEditorOptions options;
    options.show();
    optionsPartsOf(options).le_editor_->clear();
    // Typed key by key, as a user would, after clearing the command read from the file.
    QTest::keyClicks(optionsPartsOf(options).le_editor_, editor);
    optionsPartsOf(options).bbOkCancel->button(QDialogButtonBox::Cancel)->click();

    QVERIFY(!options.isVisible());
    QCOMPARE(optionsPartsOf(options).le_editor_->text(), editor);
    // Cancel hides the dialog but does not put the old text back: the typed command is in force at
    // once, while the file keeps the former one.
    QCOMPARE(options.editorProgram(), editor);
    QCOMPARE(settingsBytes(), fileFor("/usr/bin/vi"));
}

void TestSettings::browseSetsTheField()
{
    const QString editor = machine->writeFile(QStringLiteral("my editor.exe"), "");
    OrvScriptEditorOptions options;
    // The click on Browse does not return until the file dialog is closed. The timer is therefore
    // set beforehand and fires inside that dialog's own event loop, where the lambda can fill it
    // in and accept it.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Select Editor Program"));
        QCOMPARE(dialog->nameFilters(), QStringList({"Editors (*.exe)", "All Files (*)"}));
        dialog->selectFile(editor);
        // QFileDialog declares accept() protected, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(optionsPartsOf(options).pbBrowse, Qt::LeftButton);
    QCOMPARE(optionsPartsOf(options).le_editor_->text(), editor);
    QCOMPARE(options.editorProgram(), editor);
}

void TestSettings::reopeningShowsTheLastText()
{
    OrvScriptEditorOptions options;
    options.show();
    optionsPartsOf(options).le_editor_->setText(QStringLiteral("typed"));
    // Escape rejects the dialog as Cancel does. It is hidden, not destroyed, so the field still
    // has its text when shown again.
    QTest::keyClick(&options, Qt::Key_Escape);
    QVERIFY(!options.isVisible());
    options.show();
    QCOMPARE(optionsPartsOf(options).le_editor_->text(), QStringLiteral("typed"));
}

void TestSettings::optionsButtonShowsTheOneDialog()
{
    OrvExternalScriptEditor window;
    const auto dialogs = window.findChildren<OrvScriptEditorOptions *>();
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(!dialogs[0]->isVisible());

    // The second round shows that the same dialog opens again after being dismissed; the count
    // after the loop shows that no other was made for it.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(partsOf(window).pbOptions, Qt::LeftButton);
        QVERIFY(dialogs[0]->isVisible());
        QVERIFY(dialogs[0]->isModal());
        dialogs[0]->reject();
    }
    QCOMPARE(window.findChildren<OrvScriptEditorOptions *>().size(), 1);
}

// Under a style whose buttons have pictures, OK and Cancel have them once the
// dialog shows, as in a button box of their own.
void TestSettings::okAndCancelAsAPlainButtonBoxShowsThem()
{
    // The name is kept and not the pointer, because setStyle() deletes the style it replaces.
    const QString style = QApplication::style()->name();
    QApplication::setStyle(new ButtonPictures);
    // Runs on every way out, including the early return of a failed check, so later tests get the
    // usual style back.
    const auto restore = qScopeGuard([&style] { QApplication::setStyle(style); });
    OrvScriptEditorOptions options;
    options.show();
    QVERIFY(QTest::qWaitForWindowExposed(&options));
    // The reference: a button box made under the same style, never shown.
    const QDialogButtonBox plain(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (const auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        const QPushButton *ours = optionsPartsOf(options).bbOkCancel->button(which);
        QVERIFY(ours);
        // Without this check two missing pictures would compare as equal and the test would prove
        // nothing.
        QVERIFY(!plain.button(which)->icon().isNull());
        // Icons have no comparison of their own, so each is drawn at size 16 and brought to one
        // pixel format, which lets QCOMPARE go by the pixels.
        const auto picture = [](const QPushButton *button) {
            return button->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        QCOMPARE(picture(ours), picture(plain.button(which)));
        QCOMPARE(ours->sizeHint(), plain.button(which)->sizeHint());
    }
}

void TestSettings::effectiveEditor_data()
{
    QTest::addColumn<QString>("command"); // "@" stands for the test machine's folder
    QTest::addColumn<QString>("program");

    QTest::newRow("existing file") << "@/ed" << "@/ed";
    // A path that exists is taken as it is, even a folder, while the bare name of a folder on the
    // search path, a few rows down, is not.
    QTest::newRow("existing directory") << "@" << "@";
    QTest::newRow("missing file") << "@/none" << "notepad";
    QTest::newRow("bare program name on no search path") << "vim" << "notepad";
    // A bare name that is found comes back as a full path.
    QTest::newRow("name of a program on the search path") << "named-ed" << "@/bin/named-ed";
    QTest::newRow("name of a file there that cannot run") << "not-runnable" << "notepad";
    QTest::newRow("name of a folder there") << "a-folder" << "notepad";
    QTest::newRow("empty") << "" << "notepad";
    QTest::newRow("notepad, even with one on the search path") << "notepad" << "notepad";
}

void TestSettings::effectiveEditor()
{
    QFETCH(QString, command);
    QFETCH(QString, program);

    const QString folder = machine->folder();
    machine->writeFile(QStringLiteral("ed"), "");
    OrvScriptEditorOptions options;
    // replace() changes the string in place: with a folder /tmp/m, "@/ed" becomes /tmp/m/ed. The
    // expected program is expanded the same way below.
    optionsPartsOf(options).le_editor_->setText(command.replace(u'@', folder));
    QCOMPARE(options.editorProgram(), program.replace(u'@', folder));
}

void TestSettings::okSaysWhenNoProgramIsFound_data()
{
    QTest::addColumn<QString>("command"); // "@" stands for the test machine's folder
    QTest::addColumn<bool>("said");

    // In the rows with true the first Enter must show the message and save nothing; in those with
    // false it must save and close.
    QTest::newRow("a name found nowhere") << "no-such-editor" << true;
    QTest::newRow("a path to nothing") << "@/none" << true;
    QTest::newRow("a file on the search path that cannot run") << "not-runnable" << true;
    QTest::newRow("a name on the search path") << "named-ed" << false;
    QTest::newRow("a full path") << "@/bin/named-ed" << false;
    QTest::newRow("notepad") << "notepad" << false;
    QTest::newRow("empty: the default") << "" << false;
}

// OK with an editor that names no program says so and waits; a second OK
// keeps it. Pressed as a user does, with Enter in the field.
void TestSettings::okSaysWhenNoProgramIsFound()
{
    QFETCH(QString, command);
    QFETCH(bool, said);

    // With the directory there, the constructor writes a file holding notepad, so the file has
    // content before the first Enter.
    makeSettingsDirectory();
    OrvScriptEditorOptions options;
    options.show();
    QVERIFY(QTest::qWaitForWindowExposed(&options));
    optionsPartsOf(options).le_editor_->setFocus();
    // Also changes command itself, so the message and the saved bytes below are compared with the
    // expanded path and not with the "@".
    optionsPartsOf(options).le_editor_->setText(command.replace(u'@', machine->folder()));
    // Focus arrives through the event loop, and the key press goes to whichever widget has it, so
    // wait for it first.
    QTRY_VERIFY(optionsPartsOf(options).le_editor_->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (said) {
        QVERIFY(options.isVisible());
        QVERIFY(optionsPartsOf(options).lblEditorProblem->isVisible());
        QVERIFY2(optionsPartsOf(options).lblEditorProblem->text().startsWith(QStringLiteral("No program \"%1\" is found").arg(command)),
                 qPrintable(optionsPartsOf(options).lblEditorProblem->text()));
        // The first Enter must not have saved the command.
        QVERIFY(!settingsBytes().contains(QFile::encodeName(command)));
        // The field has to have the focus again, so that the user can correct the command or keep
        // it with a second Enter.
        QTRY_VERIFY(optionsPartsOf(options).le_editor_->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    QTRY_VERIFY(!options.isVisible());
    QVERIFY(!optionsPartsOf(options).lblEditorProblem->isVisible());
    QCOMPARE(settingsBytes(), fileFor(QFile::encodeName(command)));
}

// Supplies main() with an application object, which the widgets need. The class is declared in a
// source file and not a header, so its moc output has to be included here, after the class.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
