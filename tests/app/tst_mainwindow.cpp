#include "EditorSettings.h"
#include "LogView.h"
#include "LogFilter.h"
#include "ManagerSettings.h"
#include "WindowPlace.h"
#include "OrvExternalScriptEditor.h"
#include "RunList.h"
#include "RunView.h"
#include "ScriptField.h"
#include "OrvScriptEditorOptions.h"
#include "Run.h"
#include "fixture.h"
#include "windowparts.h"
#include "optionsparts.h"

#include <QDesktopServices>
#include <QDockWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QUrl>

#include <QDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QDir>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <type_traits>

// Qt Test runs the private slots as tests, in the order declared, and takes a slot ending in _data
// as the source of rows for the slot of the same name without that ending. A slot that is not a
// test therefore has to stay out of the private slots, as openFile() does.
class TestMainWindow : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's file opener.
    void openFile(const QUrl &url) { openedUrls << url; }

private slots:
    void init();
    void cleanup();

    void texts_data();
    void texts();
    void fonts_data();
    void fonts();
    void layoutOrder();
    void runButtonKeepsItsColourWhenDisabled();
    void editAndRunStartDisabled();
    void existingPathEnablesEditAndRun_data();
    void existingPathEnablesEditAndRun();
    void typingFollowsExistence();
    void helpDoesNothing();
    void exitQuits();
    void textsWholeAtTheFirstSize();
    void quittingAsksWhileARunGoes_data();
    void quittingAsksWhileARunGoes();
    void runOnAGoingScriptAsks_data();
    void runOnAGoingScriptAsks();
    void enterRunsOnlyAPathTypedOrPicked();
    void longStatusKeepsTheWindowsWidth();
    void statusReadWholeFirst_data();
    void statusReadWholeFirst();
    void scriptFromTheCommandLine_data();
    void scriptFromTheCommandLine();
    void enterRunsTheScript();
    void tabOrderFollowsTheEye();
    void droppedScriptIsTakenAsTyped_data();
    void droppedScriptIsTakenAsTyped();
    void recentScriptsNewestFirst();
    void settingsFileKeptWholeAndBounded_data();
    void settingsFileKeptWholeAndBounded();
    void placeToRestore_data();
    void placeToRestore();
    void windowComesBackAsItWas();
    void paneNamesItsLogAndKeepsItsForm();
    void paneShowsItHasFocus();
    void plotSwitchIsAButtonLikeItsNeighbours();
    void runAndStopShowTheirColourUnderAnyStyle();
    void slotsAndFormAsDeclared();

private:
    // Declared before the window, so that even without cleanup() the members would be destroyed in
    // the right order: the window first, then the machine it works on.
    std::unique_ptr<Machine> machine;
    std::unique_ptr<OrvExternalScriptEditor> window;
    // Filled by openFile() while a test has it registered as the handler of file URLs, and
    // compared there as a whole list, so one opening too many fails as well.
    QList<QUrl> openedUrls;
};

// Runs before each data row, not just once per test function, so no row sees the files or the
// window of the row before.
void TestMainWindow::init()
{
    // The machine comes first because the window is built on top of the environment it sets up. A
    // test that changes that environment in a way the window reads on construction assigns a new
    // window afterwards.
    machine = std::make_unique<Machine>();
    window = std::make_unique<OrvExternalScriptEditor>();
}

void TestMainWindow::cleanup()
{
    // The window goes while the machine is still there; in the other order its destructor, which
    // keeps the window's size, would work without the environment it was built in.
    window.reset();
    machine.reset();
}

// Each row names an object, one of its properties and the text expected. An object may have
// several rows, and the row's title joins object and property, so a failure says which of the two
// texts is wrong.
void TestMainWindow::texts_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("text");

    // addRow() formats the title, for example "pbEdit toolTip", so the pair of object and property
    // has to be unique among the rows.
    auto row = [](const char *object, const char *property, const char *text) {
        QTest::addRow("%s %s", object, property) << QString::fromLatin1(object) << QByteArray(property)
                                                 << QString::fromLatin1(text);
    };
    row("ExternalScriptEditor", "windowTitle", "CFD Script Manager");
    row("label", "text", "Script to run");
    row("leFileName", "toolTip", "The script that will be executed");
    row("leFileName", "text", "");
    row("pbBrowse", "toolTip", "Select the scrip to execute");
    row("pbBrowse", "text", "Browse ...");
    row("pbEdit", "toolTip", "Edit the script");
    row("pbEdit", "text", "Edit ...");
    row("tbRun", "toolTip", "Start execution");
    row("tbRun", "text", "Run ...");
    row("label_2", "text", "Aerovanta Output");
    row("tbFeedback", "toolTip", "");
    row("tbFeedback", "plainText", "");
    row("pbHelp", "text", "PushButton");
    row("lblStatus", "text", "");
    row("pbOptions", "toolTip", "User preferences");
    row("pbOptions", "text", "Options ...");
    row("pbExit", "toolTip", "Exit the application");
    row("pbExit", "text", "Exit");
}

void TestMainWindow::texts()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QString, text);

    // findChild() searches below the window and never returns the window itself, hence the
    // separate case for the row whose object is the window's own name.
    QObject *target = object == window->objectName() ? window.get() : window->findChild<QObject *>(object);
    QVERIFY2(target, qPrintable(object));
    // Reading through the property system lets one comparison serve labels, buttons, the line
    // edit, the text pane and the window title.
    QCOMPARE(target->property(property.constData()).toString(), text);
}

void TestMainWindow::fonts_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("family"); // empty: the default family
    QTest::addColumn<int>("pointSize");

    QTest::newRow("label") << "label" << "Arial" << 10;
    QTest::newRow("label_2") << "label_2" << "Arial" << 10;
    QTest::newRow("pbBrowse") << "pbBrowse" << "" << 8;
    QTest::newRow("pbEdit") << "pbEdit" << "" << 8;
    QTest::newRow("tbRun") << "tbRun" << "" << 10;
}

// Point sizes are fixed for each row, while an empty family stands for whatever QFont() gives on
// the computer at hand, so the test does not depend on the default font installed.
void TestMainWindow::fonts()
{
    QFETCH(QString, object);
    QFETCH(QString, family);
    QFETCH(int, pointSize);

    const auto *widget = window->findChild<QWidget *>(object);
    QVERIFY(widget);
    QCOMPARE(widget->font().pointSize(), pointSize);
    QCOMPARE(widget->font().family(), family.isEmpty() ? QFont().family() : family);
}

// Checks the window before it is shown: its first size, the exact order of items in the three
// layouts, and how the Run button may stretch. A widget added to one of these layouts has to be
// added to the list here too.
void TestMainWindow::layoutOrder()
{
    QCOMPARE(window->size(), QSize(599, 358));
    QCOMPARE(window->centralWidget(), partsOf(window).centralwidget);
    QVERIFY(partsOf(window).tbFeedback->isReadOnly());

    // Lists a layout's items by object name, one level deep: a nested layout appears under its own
    // name and is checked by a call of its own, and an item that is neither widget nor layout
    // counts as "spacer".
    auto widgetsOf = [](QLayout *layout) {
        QStringList names;
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            names << (item->widget() ? item->widget()->objectName()
                      : item->layout() ? item->layout()->objectName()
                                       : QStringLiteral("spacer"));
        }
        return names;
    };
    QCOMPARE(widgetsOf(partsOf(window).verticalLayout),
             QStringList({"horizontalLayout", "tbRun", "tbStop", "alarmBar", "label_2", "tbFeedback", "horizontalLayout_2"})); // Stop and the alarm bar added
    QCOMPARE(widgetsOf(partsOf(window).horizontalLayout),
             QStringList({"label", "leFileName", "pbBrowse", "pbEdit", "tbSweep"})); // the sweep panel's switch added
    // lblDetail is expected in this row because it has no text yet; with a text that does not fit
    // beside the status it leaves the row, as statusReadWholeFirst() checks.
    QCOMPARE(widgetsOf(partsOf(window).horizontalLayout_2),
             QStringList({"pbHelp", "lblStatus", "lblDetail", "pbFetch", "pbFetchProgress", "spacer", "tbPlot", "pbOptions",
                          "pbExit"})); // detail, results' fetch and plot switch added
    // Ignored means the button's size hint plays no part in the width, so its text cannot force
    // the window wider; Fixed keeps the height at the hint.
    QCOMPARE(partsOf(window).tbRun->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(partsOf(window).tbRun->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

// Qt keeps colours for three states of a widget separately. Each of them has to hold the green, or
// the button would change colour when it is disabled or when the window loses focus. This looks at
// the palette only; runAndStopShowTheirColourUnderAnyStyle() looks at the pixels painted.
void TestMainWindow::runButtonKeepsItsColourWhenDisabled()
{
    const QColor green(85, 170, 127, 255);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(partsOf(window).tbRun->palette().color(group, QPalette::Button), green);
}

void TestMainWindow::editAndRunStartDisabled()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(!partsOf(window).pbEdit->isEnabled());
    QVERIFY(!partsOf(window).tbRun->isEnabled());
}

// What counts is that the path exists, not that it is a file: the row for a directory expects both
// buttons enabled.
void TestMainWindow::existingPathEnablesEditAndRun_data()
{
    QTest::addColumn<QString>("relative"); // inside the test machine's folder
    QTest::addColumn<bool>("enabled");

    QTest::newRow("existing file") << "a.py" << true;
    QTest::newRow("directory") << "scripts" << true;
    QTest::newRow("missing file") << "b.py" << false;
    QTest::newRow("file with spaces and quotes") << "my 'run' #1.script" << true;
}

// Both files and the folder are made for every row, so the row "b.py" is missing because nobody
// wrote it, not because the machine's folder is empty.
void TestMainWindow::existingPathEnablesEditAndRun()
{
    QFETCH(QString, relative);
    QFETCH(bool, enabled);

    machine->writeFile(QStringLiteral("a.py"), "x");
    machine->writeFile(QStringLiteral("my 'run' #1.script"), "x");
    QDir().mkpath(machine->path(QStringLiteral("scripts")));

    partsOf(window).leFileName->setText(machine->path(relative));
    QCOMPARE(partsOf(window).pbEdit->isEnabled(), enabled);
    QCOMPARE(partsOf(window).tbRun->isEnabled(), enabled);

    // Goes back to an empty field in each row, which shows that the buttons are switched off again
    // and not just on.
    partsOf(window).leFileName->clear();
    QVERIFY(!partsOf(window).pbEdit->isEnabled());
    QVERIFY(!partsOf(window).tbRun->isEnabled());
}

// Types a path key by key and checks the buttons after each key, so the check for existence has to
// follow every change of the text without waiting for Enter or for the field to lose focus.
void TestMainWindow::typingFollowsExistence()
{
    machine->writeFile(QStringLiteral("ab.py"), "x");
    partsOf(window).leFileName->setText(machine->folder() + QLatin1Char('/'));
    QVERIFY(partsOf(window).tbRun->isEnabled()); // the folder itself

    // After the folder and its slash come "a", "ab", "ab." and "ab.p", none of which exists, then
    // "ab.py", which does. The buttons go from on, for the folder, to off at the first key and on
    // again at the last.
    const QList<QPair<char, bool>> keys{{'a', false}, {'b', false}, {'.', false}, {'p', false}, {'y', true}};
    for (const auto &[key, enabled] : keys) {
        QTest::keyClick(partsOf(window).leFileName, key);
        QCOMPARE(partsOf(window).pbEdit->isEnabled(), enabled);
        QCOMPARE(partsOf(window).tbRun->isEnabled(), enabled);
    }
    // Back to "ab.p": a path that stops existing disables the buttons at once.
    QTest::keyClick(partsOf(window).leFileName, Qt::Key_Backspace);
    QVERIFY(!partsOf(window).pbEdit->isEnabled());
    QVERIFY(!partsOf(window).tbRun->isEnabled());
}

// A valid script is in the field before the click, so a Help button that started a run or reset
// the field would show in the status or in the Run button.
void TestMainWindow::helpDoesNothing()
{
    machine->writeFile(QStringLiteral("a.py"), "x");
    partsOf(window).leFileName->setText(machine->path(QStringLiteral("a.py")));
    QTest::mouseClick(partsOf(window).pbHelp, Qt::LeftButton);
    QCOMPARE(partsOf(window).lblStatus->text(), QString());
    QVERIFY(partsOf(window).tbRun->isEnabled());
    // Dialogs may exist as hidden children of the window, so the test asks whether one is visible,
    // not whether there is one.
    for (const QDialog *dialog : window->findChildren<QDialog *>())
        QVERIFY(!dialog->isVisible());
}

// Where there is room in the window, a text is shown whole: the filter's
// choices go to a second row, an alarm wraps, an example in Options shows.
void TestMainWindow::textsWholeAtTheFirstSize()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), QSize(599, 358));
    // Whole means three things together: the label is shown, it is at least as wide as its text on
    // one line, and its right edge lies inside its parent, since a label wide enough may still be
    // cut off by the parent's edge.
    const auto whole = [](const QLabel *label) {
        return label->isVisible() && label->width() >= label->fontMetrics().horizontalAdvance(label->text())
               && label->geometry().right() < label->parentWidget()->width();
    };
    // A placeholder is cut silently when the field is too narrow. The 8 pixels beyond the text's
    // own width leave room for what the field draws around it.
    const auto exampleWhole = [](const QLineEdit *field) {
        return field->width() >= field->fontMetrics().horizontalAdvance(field->placeholderText()) + 8;
    };

    LogFilter *filter = partsOf(window).tbFeedback->filter();
    filter->open();
    // Searches direct children only, so a label deeper down, inside another widget of the filter,
    // is not taken for the filter's own.
    const auto *filterLabel = filter->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    QTRY_VERIFY(whole(filterLabel));
    QVERIFY(exampleWhole(filter->field()));
    QVERIFY(filter->expressionBox()->geometry().right() < filter->width());
    // An open bracket with no closing one is no valid regular expression. With the expression box
    // ticked, countLabel() has to fit whole for such a pattern too.
    filter->field()->setText(QStringLiteral("(unclosed"));
    filter->expressionBox()->setChecked(true);
    QTRY_VERIFY(whole(filter->countLabel()));
    filter->close();

    // The bar is shown directly, without a run that diverges. A label at least two line spacings
    // high proves that the text has wrapped, and the width of 599 afterwards proves that it
    // wrapped instead of pushing the window wider.
    partsOf(window).alarmBar->show();
    partsOf(window).lblAlarm->setText(QStringLiteral("p, Ux, Uy, k, omega: diverging, the residuals rise by more than a decade over the last iterations."));
    QTRY_VERIFY(partsOf(window).lblAlarm->height() >= 2 * partsOf(window).lblAlarm->fontMetrics().lineSpacing());
    QCOMPARE(window->width(), 599);

    // The options dialog is a child of the window and is found by type. It has to be shown before
    // its fields are measured, because layouts give widgets their final widths only then.
    auto *options = window->findChild<OrvScriptEditorOptions *>();
    options->show();
    QVERIFY(QTest::qWaitForWindowExposed(options));
    for (const QLineEdit *field : options->findChildren<QLineEdit *>()) {
        if (!field->placeholderText().isEmpty())
            QVERIFY2(exampleWhole(field), qPrintable(field->placeholderText()));
    }
    // Over SSH with no host: not taken, and why is said.
    if (optionsPartsOf(options).gbRunTarget) {
        QPushButton *ok = optionsPartsOf(options).bbOkCancel->button(QDialogButtonBox::Ok);
        QVERIFY(ok->isEnabled());
        // The enumerator is used as the index in the combo box, so the box's entries have to stay
        // in the order of the enumeration.
        optionsPartsOf(options).cbRunTarget->setCurrentIndex(ClusterSettings::SlurmOverSsh);
        optionsPartsOf(options).leSshHost->clear();
        QVERIFY(!ok->isEnabled());
        QTRY_VERIFY(whole(optionsPartsOf(options).lblRunTargetProblem));
        // Any host name is enough: the dialog looks at whether the field is filled, so OK comes
        // back and the problem's label is hidden without a connection being made to the name given
        // here.
        optionsPartsOf(options).leSshHost->setText(QStringLiteral("cluster"));
        QVERIFY(ok->isEnabled());
        QVERIFY(optionsPartsOf(options).lblRunTargetProblem->isHidden());
    }
    options->hide();
}

// Quitting needs a running event loop, so the test starts one with exec() and has the click
// delivered from inside it. exec() returning 0 shows a normal exit, and aboutToQuit has to come
// exactly once.
void TestMainWindow::exitQuits()
{
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    // A timer of zero fires as soon as the loop runs. Clicking before exec() would come too early,
    // and clicking after it would never be reached.
    QTimer::singleShot(0, partsOf(window).pbExit, [this] { QTest::mouseClick(partsOf(window).pbExit, Qt::LeftButton); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(quitting.count(), 1);
}

// The four rows cross the two ways out, Exit and closing the window, with the two answers to the
// question.
void TestMainWindow::quittingAsksWhileARunGoes_data()
{
    QTest::addColumn<bool>("byClosing"); // else Exit
    QTest::addColumn<bool>("stop");      // the answer

    QTest::newRow("Exit, stop it") << false << true;
    QTest::newRow("Exit, cancel") << false << false;
    QTest::newRow("close, stop it") << true << true;
    QTest::newRow("close, cancel") << true << false;
}

// A run on this computer ends with the window: the user is asked first, and
// nothing goes when the answer is no. With no run going, nothing is asked.
void TestMainWindow::quittingAsksWhileARunGoes()
{
    QFETCH(bool, byClosing);
    QFETCH(bool, stop);

    machine->installStandin();
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    partsOf(window).leFileName->setText(machine->writeFile(QStringLiteral("long.script"), "write started\nsleep 30000\n"));
    window->run();
    QTRY_VERIFY(partsOf(window).tbStop->isVisible());

    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    QString asked;
    // Queued before the window is closed or Exit clicked, since both calls return only after the
    // question is answered. The box runs an event loop of its own, and the timer fires inside that
    // loop.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        asked = box->text();
        for (QAbstractButton *button : box->buttons()) {
            // With stop true the button in the destructive role is clicked; with stop false the
            // comparison turns round and the one that is not destructive is clicked. Roles are
            // used so that the buttons' wording does not matter here.
            if ((box->buttonRole(button) == QMessageBox::DestructiveRole) == stop)
                button->click();
        }
    });
    // close() returns whether the window accepted being closed, so its result has to equal the
    // answer: true for stopping the run, false for cancelling.
    if (byClosing)
        QCOMPARE(window->close(), stop);
    else
        QTest::mouseClick(partsOf(window).pbExit, Qt::LeftButton);
    QCOMPARE(asked, QStringLiteral("A run is going on this computer: stop it and quit?"));
    // Only closing with the answer yes hides the window. Exit does not hide it in this test, as no
    // exec() is running here that could end, and the same goes for the Stop button checked below.
    QCOMPARE(window->isVisible(), !byClosing || !stop);
    QCoreApplication::processEvents();
    QCOMPARE(partsOf(window).tbStop->isVisible(), !stop || !byClosing);
    if (!stop) {
        QTest::mouseClick(partsOf(window).tbStop, Qt::LeftButton);
        QTRY_VERIFY(partsOf(window).tbStop->isHidden());
        // No timer is queued for this close, so a question here would find nobody to answer it.
        // close() returning true shows that none was asked.
        QVERIFY(window->close()); // nothing going: nothing asked
    }
}

// The answers are the texts of the buttons, with the ampersand that marks a shortcut letter where
// a button has one. They are compared exactly, so a button that is renamed has to be renamed here.
void TestMainWindow::runOnAGoingScriptAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("anotherShown"); // another script ran since, and is shown

    QTest::newRow("Cancel") << "Cancel" << false;
    QTest::newRow("Show it, another shown") << "Show it" << true;
    QTest::newRow("Stop it and run again") << "&Stop it and run again" << false;
    QTest::newRow("Stop it and run again, another shown") << "&Stop it and run again" << true;
}

// One run per log: Run on a script whose run is going asks, and a second
// solver never writes into the log of the first; the answer is done.
void TestMainWindow::runOnAGoingScriptAsks()
{
    QFETCH(QString, answer);
    QFETCH(bool, anotherShown);

    machine->installStandin();
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString script = machine->writeFile(QStringLiteral("long.script"), "write started\nsleep 30000\n");
    const QString log = script + QStringLiteral(".log");
    // Opens the file anew on each call, as QTRY_COMPARE calls it again and again while the run
    // writes. A log that does not exist yet reads as empty.
    const auto readLog = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Runs that are over stay in the list, so the size of the list says how many were started and
    // this count says how many still go.
    const auto going = [this] {
        int count = 0;
        for (Run *run : partsOf(window).runList->runs())
            count += run->isOver() ? 0 : 1;
        return count;
    };
    partsOf(window).leFileName->setText(script);
    window->run();
    QTRY_COMPARE(readLog(), QByteArray("started\n"));
    // The long run goes on in the background while the short script runs to its end. The window
    // then shows the short one, and the long script's path is put back for the Run that follows.
    if (anotherShown) {
        partsOf(window).leFileName->setText(machine->writeFile(QStringLiteral("short.script"), "write other\n"));
        window->run();
        QTRY_COMPARE(partsOf(window).lblStatus->text(), QStringLiteral("Done."));
        partsOf(window).leFileName->setText(script);
    }

    QString asked;
    // As in quittingAsksWhileARunGoes(), the answer is queued first because run() returns only
    // once the box is closed. If no button had the wanted text, the box would stay open.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        asked = box->text();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == answer)
                button->click();
    });
    window->run();
    QCOMPARE(asked, QStringLiteral("long.script is running already (on this computer)."));
    // At most one and not exactly one: right after "Stop it and run again" the first run may have
    // ended while the next has not started.
    QVERIFY(going() <= 1);
    if (answer == QLatin1String("&Stop it and run again")) {
        // The first is stopped, then the script runs again into an emptied log.
        QTRY_COMPARE(partsOf(window).runList->runs().size(), anotherShown ? 3 : 2);
        // The same single line as before the question: a second run that appended to the log would
        // leave "started" in it twice.
        QTRY_COMPARE(readLog(), QByteArray("started\n"));
        QCOMPARE(going(), 1);
        QTRY_VERIFY(partsOf(window).tbStop->isVisible());
    } else {
        QCOMPARE(readLog(), QByteArray("started\n")); // not emptied
        // The first run's, shown again (choosing its script showed it already).
        QTRY_VERIFY(partsOf(window).tbStop->isVisible());
    }
    // Ends the run that still sleeps, for every answer, so that none is going when cleanup() takes
    // the window and the machine away.
    QTest::mouseClick(partsOf(window).tbStop, Qt::LeftButton);
    QTRY_COMPARE(going(), 0);
}

// A returning user's first Enter runs nothing: the path the window opened
// with runs by Run (F5); one typed or picked runs by Enter too.
void TestMainWindow::enterRunsOnlyAPathTypedOrPicked()
{
    machine->installStandin();
    QDir().mkpath(settingsDirectory()); // where the scripts run lately are kept
    window = std::make_unique<OrvExternalScriptEditor>();
    const QString script = machine->writeFile(QStringLiteral("last.script"), "write ran\n");
    // Puts the path into the field the way the application does at its start, which is the case
    // where Enter must not run it. Calling setText() on the field would not do, as
    // enterRunsTheScript() shows that Enter runs a path set that way.
    window->showScriptAtStart(script);
    window->show();
    // Waits for the window to be active and not just exposed, because keyboard focus and the F5
    // shortcut work only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    partsOf(window).leFileName->setFocus();
    QTest::keyClick(partsOf(window).leFileName, Qt::Key_Return);
    QCOMPARE(partsOf(window).lblStatus->text(), QString());
    QVERIFY(!QFile::exists(script + QStringLiteral(".log")));

    QTest::keyClick(window.get(), Qt::Key_F5);
    QTRY_COMPARE(partsOf(window).lblStatus->text(), QStringLiteral("Done."));

    // Picked from the scripts run lately, though the path is the same: Enter runs it.
    QTest::keyClick(partsOf(window).leFileName, Qt::Key_Down);
    // Down in the path field opens the menu of recent scripts, which holds this one since the run
    // by F5. Its entries show native separators, so the path is converted before it is compared.
    QTRY_VERIFY(partsOf(window).recentMenu->isVisible());
    QAction *picked = nullptr;
    for (QAction *action : partsOf(window).recentMenu->actions()) {
        if (action->text() == QDir::toNativeSeparators(script))
            picked = action;
    }
    QVERIFY(picked);
    picked->trigger();
    // trigger() acts as a choice but does not close the menu, and an open popup would take the
    // keys meant for the field.
    partsOf(window).recentMenu->hide();
    QVERIFY(QFile::remove(script + QStringLiteral(".log")));
    QTest::keyClick(partsOf(window).leFileName, Qt::Key_Return);
    QTRY_VERIFY(QFile::exists(script + QStringLiteral(".log")));
    // Waits for the run to be over before the log is removed again; otherwise the run still going
    // could be the one that has the file open.
    QTRY_VERIFY(partsOf(window).tbStop->isHidden());

    // Typed: the text replaced, then the same path again.
    QTest::keyClick(partsOf(window).leFileName, Qt::Key_End);
    // Takes the last "t" off "last.script" and types it again. The text ends up as it was, so it
    // is the editing that counts and not a difference in the path.
    QTest::keyClick(partsOf(window).leFileName, Qt::Key_Backspace);
    QTest::keyClicks(partsOf(window).leFileName, QStringLiteral("t"));
    QVERIFY(QFile::remove(script + QStringLiteral(".log")));
    QTest::keyClick(partsOf(window).leFileName, Qt::Key_Return);
    QTRY_VERIFY(QFile::exists(script + QStringLiteral(".log")));
}

// A message of any length is elided in the window, whole in the label's text
// and tool tip; the window keeps its width.
void TestMainWindow::longStatusKeepsTheWindowsWidth()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const int width = window->width();
    const QString message = QStringLiteral("Slurm refused the job: sbatch: error: ") + QString(400, QLatin1Char('x'));
    partsOf(window).lblStatus->setText(message);
    partsOf(window).lblStatus->setToolTip(message);
    QTRY_VERIFY(partsOf(window).lblStatus->width() > 0);
    // Lets the layout react to the new text before the width is read; without this the old width
    // would be compared with itself.
    QCoreApplication::processEvents();
    QCOMPARE(window->width(), width);
    QVERIFY(window->minimumSizeHint().width() < 700);
    // The label may draw less than the message but has to keep the message itself, since other
    // code and these tests read it back with text().
    QCOMPARE(partsOf(window).lblStatus->text(), message);
}

// The last column says whether the detail is expected in the status row. The same long detail
// about the host key goes underneath at 700 pixels and beside the status at 1400, so the place
// depends on the room there is. An empty detail counts as beside.
void TestMainWindow::statusReadWholeFirst_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("detailBeside");

    const QString limit = QStringLiteral("The job reached its time limit.");
    const QString took = QStringLiteral("exit code 143 \u00b7 took 2 h 00 min \u00b7 job 48213");
    QTest::newRow("first size, a job's end") << 599 << limit << took << false;
    QTest::newRow("first size, cancelled") << 599 << QStringLiteral("The job was cancelled.") << QStringLiteral("cancelled \u00b7 job 48213") << false;
    QTest::newRow("first size, nothing beside") << 599 << QStringLiteral("Slurm no longer knows job 48213.") << QString() << true;
    QTest::newRow("700 px, unreachable")
        << 700 << QStringLiteral("The cluster cannot be reached; trying again ...")
        << QStringLiteral("Host key unknown: connect once with ssh in a terminal to check and accept it") << false;
    QTest::newRow("wide, both in one row") << 1400 << QStringLiteral("No cluster host is set: choose one in Options ...")
                                           << QStringLiteral("Host key unknown: connect once with ssh in a terminal to check and accept it")
                                           << true;
    QTest::newRow("wide, a job running") << 1000 << QStringLiteral("Executing ...") << QStringLiteral("4 min 05 s \u00b7 job 48213") << true;
}

// The status comes first: whole at the window's first size, the detail
// beside it where both fit, else on a line under it, whole too where it can
// be; the window never widens for either.
void TestMainWindow::statusReadWholeFirst()
{
    QFETCH(int, width);
    QFETCH(QString, status);
    QFETCH(QString, detail);
    QFETCH(bool, detailBeside);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->resize(width, 358);
    // A resize may reach the window some time later, depending on the platform, so the texts are
    // set only once the width has arrived.
    QTRY_COMPARE(window->width(), width);
    partsOf(window).lblStatus->setText(status);
    partsOf(window).lblDetail->setText(detail);
    const auto whole = [](const QLabel *label) {
        return label->width() >= label->fontMetrics().horizontalAdvance(label->text());
    };
    QTRY_VERIFY(whole(partsOf(window).lblStatus));
    // indexOf() gives -1 for a widget that is not in the layout, so moving the detail under the
    // status has to take it out of this row and not just place it elsewhere on the screen.
    QTRY_COMPARE(partsOf(window).horizontalLayout_2->indexOf(partsOf(window).lblDetail) >= 0, detailBeside);
    if (!detail.isEmpty()) {
        QTRY_VERIFY(whole(partsOf(window).lblDetail));
        QVERIFY(partsOf(window).lblDetail->isVisible());
        if (!detailBeside) // under the status, not beside it
            QVERIFY(partsOf(window).lblDetail->y() > partsOf(window).lblStatus->geometry().bottom());
    }
    QCOMPARE(window->width(), width);

    // Back to nothing beside: the row as it was.
    partsOf(window).lblDetail->clear();
    // With its text gone the label has to return to the row by itself, which is the state
    // layoutOrder() expects of a new window.
    QTRY_VERIFY(partsOf(window).horizontalLayout_2->indexOf(partsOf(window).lblDetail) >= 0);
}

// The first argument is the program's name and is not a script. "fusion" is the value of "-style"
// and must not be taken for one either. None of the scripts named is written to disk, so the
// result cannot depend on whether they exist.
void TestMainWindow::scriptFromTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("script"); // relative to the working directory
    QTest::newRow("none") << QStringList{"cfd-script-manager"} << "";
    QTest::newRow("a script") << QStringList{"cfd-script-manager", "case.script"} << "case.script";
    QTest::newRow("after an option") << QStringList{"cfd-script-manager", "-style", "fusion", "wing case.py"}
                                     << "wing case.py";
    QTest::newRow("options only") << QStringList{"cfd-script-manager", "--verbose"} << "";
}

void TestMainWindow::scriptFromTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, script);
    // A relative argument is completed with the working directory, so that has to be the machine's
    // folder for the expected path to come out.
    WorkingDirectory here(machine->folder());
    // The empty case is separate because absoluteFilePath() of an empty name would give the
    // folder, while no script has to give an empty string.
    QCOMPARE(scriptFromArguments(arguments), script.isEmpty() ? QString() : QDir(machine->folder()).absoluteFilePath(script));
}

// Enter in the path field runs the script when Run could; here the solver is
// not installed, so the run says that.
void TestMainWindow::enterRunsTheScript()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Nothing is written under this name, so Run is disabled and Enter has to leave the status
    // empty.
    partsOf(window).leFileName->setText(machine->path(QStringLiteral("missing.script")));
    QTest::keyClick(partsOf(window).leFileName, Qt::Key_Return);
    QCOMPARE(partsOf(window).lblStatus->text(), QString());
    partsOf(window).leFileName->setText(machine->writeFile(QStringLiteral("a.script"), "x"));
    QTest::keyClick(partsOf(window).leFileName, Qt::Key_Return);
    QCOMPARE(partsOf(window).lblStatus->text(), QStringLiteral("The solver was not found."));
    // The tool tip names the key for Stop, the counterpart of F5 for Run.
    QVERIFY(partsOf(window).tbStop->toolTip().endsWith(QStringLiteral("(Shift+F5)")));
}

// Stop comes right after Run; the bottom row goes from left to right, Exit last.
void TestMainWindow::tabOrderFollowsTheEye()
{
    // Compares the very next widget in the chain, so nothing may be put between Run and Stop in
    // the tab order, not even a widget that takes no focus.
    QCOMPARE(partsOf(window).tbRun->nextInFocusChain(), partsOf(window).tbStop);
    QList<QWidget *> chain{partsOf(window).pbHelp};
    // Follows the focus chain from Help and keeps the widgets Tab stops at, until there are five;
    // labels and the like are passed over. The chain is a ring, so the loop ends even if there are
    // fewer: it would come round to Help again and fail the comparison.
    for (QWidget *next = partsOf(window).pbHelp->nextInFocusChain(); chain.size() < 5; next = next->nextInFocusChain()) {
        if (next->focusPolicy() & Qt::TabFocus)
            chain << next;
    }
    QCOMPARE(chain, (QList<QWidget *>{partsOf(window).pbHelp, partsOf(window).pbFetch, partsOf(window).tbPlot, partsOf(window).pbOptions, partsOf(window).pbExit}));
    QCOMPARE(partsOf(window).tbRun->shortcut(), QKeySequence(Qt::Key_F5));
}

// %1 stands for the machine's folder, filled in by the test. Only a single local file is taken:
// two URLs are refused even when they name the same file, and so is a URL of another scheme.
void TestMainWindow::droppedScriptIsTakenAsTyped_data()
{
    QTest::addColumn<bool>("ontoTheField");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("taken");

    QTest::newRow("a script onto the window") << false << QStringList{"file:%1/case.script"} << true;
    QTest::newRow("a script onto the field") << true << QStringList{"file:%1/case.script"} << true;
    // "%20" and "%23" are the encoded space and number sign, so the URL stands for "wing #1.py".
    // They survive arg(), which replaces only the lowest numbered marker, here %1.
    QTest::newRow("a name with spaces and #") << true << QStringList{"file:%1/wing%20%231.py"} << true;
    QTest::newRow("two files") << false << QStringList{"file:%1/case.script", "file:%1/case.script"} << false;
    QTest::newRow("not a local file") << false << QStringList{"https://example.org/case.script"} << false;
}

void TestMainWindow::droppedScriptIsTakenAsTyped()
{
    QFETCH(bool, ontoTheField);
    QFETCH(QStringList, urls);
    QFETCH(bool, taken);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString before = machine->writeFile(QStringLiteral("before.py"), "x");
    machine->writeFile(QStringLiteral("case.script"), "x");
    machine->writeFile(QStringLiteral("wing #1.py"), "x");
    // A valid path is there beforehand, so a drop that is refused has to leave it alone, and one
    // that is taken has to replace it and not insert into it.
    partsOf(window).leFileName->setText(before);
    QMimeData data;
    QList<QUrl> dragged;
    for (const QString &url : urls)
        dragged << QUrl(url.arg(machine->folder()));
    data.setUrls(dragged);

    QWidget *target = ontoTheField ? static_cast<QWidget *>(partsOf(window).leFileName) : partsOf(window).tbFeedback;
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The events are sent straight to the object under test, with no real drag on the desktop. A
    // drop onto the window goes to the window itself; the text pane only supplies a position in
    // that case.
    QApplication::sendEvent(ontoTheField ? static_cast<QObject *>(target) : window.get(), &enter);
    // A refused enter event tells the source that nothing can be dropped here. The drop is sent
    // all the same, to check that the path stays unchanged even then.
    QCOMPARE(enter.isAccepted(), taken);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ontoTheField ? static_cast<QObject *>(target) : window.get(), &drop);
    QCOMPARE(partsOf(window).leFileName->text(), taken ? dragged.first().toLocalFile() : before);
    QVERIFY(partsOf(window).tbRun->isEnabled());
}

// Each script run goes first in the list, once; ten are kept, and the next
// window offers them, and opens with the newest.
void TestMainWindow::recentScriptsNewestFirst()
{
    machine->installStandin();
    QDir().mkpath(settingsDirectory());
    window = std::make_unique<OrvExternalScriptEditor>();
    // Thirteen scripts are run, then scripts[2] a second time. Before that last run the ten newest
    // are scripts[12] down to scripts[3], so its return to the front pushes scripts[3] out.
    QStringList scripts;
    for (int i = 1; i <= 12; ++i)
        scripts << machine->writeFile(QStringLiteral("case %1.script").arg(i), "exit 0\n");
    // Any character a name can hold.
    scripts << machine->writeFile(QStringLiteral("two\nlines and a space at the end "), "exit 0\n");
    for (const QString &script : scripts + QStringList{scripts[2]}) {
        partsOf(window).leFileName->setText(script);
        window->run();
        QTRY_COMPARE(partsOf(window).lblStatus->text(), QStringLiteral("Done.")); // over: run again without a question
    }
    // Ten entries: scripts[2], scripts[12], then scripts[11] down to scripts[4].
    QStringList expected{scripts[2], scripts[12]};
    for (int i = 11; i >= 4; --i)
        expected << scripts[i];
    QCOMPARE(recentScripts(), expected);
    // With no script among the arguments, the newest one of the list is opened.
    QCOMPARE(scriptToOpen({QStringLiteral("cfd-script-manager")}), scripts[2]);

    // One listed script is deleted before the next window opens. Its entry has to stay in the menu
    // at its place, but disabled.
    QVERIFY(QFile::remove(scripts[11]));
    auto next = std::make_unique<OrvExternalScriptEditor>();
    next->show();
    QVERIFY(QTest::qWaitForWindowExposed(next.get()));
    partsOf(next).leFileName->setFocus();
    QTest::keyClick(partsOf(next).leFileName, Qt::Key_Down);
    QTRY_VERIFY(partsOf(next).recentMenu->isVisible());
    const QList<QAction *> offered = partsOf(next).recentMenu->actions();
    QCOMPARE(offered.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(offered[i]->text(), QDir::toNativeSeparators(expected[i]));
        QCOMPARE(offered[i]->isEnabled(), expected[i] != scripts[11]); // gone: offered, not taken
    }
    // Chooses the script with the line break in its name, so the path has to pass through the
    // file, the menu and the field unchanged.
    offered[1]->trigger();
    QCOMPARE(partsOf(next).leFileName->text(), scripts[12]);
    QVERIFY(partsOf(next).tbRun->isEnabled());
}

// The numbers add up to 500 targets at most, counting the one the test adds itself: 200 + 299 + 1
// in the second row and 499 + 0 + 1 in the third. In the first row nothing is dropped, as 3 + 2 +
// 1 is far below that.
void TestMainWindow::settingsFileKeptWholeAndBounded_data()
{
    QTest::addColumn<int>("there"); // targets of scripts still there
    QTest::addColumn<int>("gone");  // and of scripts gone
    QTest::addColumn<int>("keptThere");
    QTest::addColumn<int>("keptGone");

    QTest::newRow("a few") << 3 << 2 << 3 << 2;
    QTest::newRow("many, most of scripts gone") << 200 << 900 << 200 << 299;
    QTest::newRow("many, all of scripts there") << 900 << 10 << 499 << 0;
}

// Targets pile up, one per script ever given one: the file grows past what
// a few settings take, is still read, and is kept bounded, the targets of
// scripts no longer there going first.
void TestMainWindow::settingsFileKeptWholeAndBounded()
{
    QFETCH(int, there);
    QFETCH(int, gone);
    QFETCH(int, keptThere);
    QFETCH(int, keptGone);

    QDir().mkpath(settingsDirectory());
    const QString recent = machine->writeFile(QStringLiteral("wing.script"), "x");
    // Lets the manager write the file first, so the targets are appended to its own form and the
    // list of recent scripts has an entry that must survive.
    rememberScript(recent);
    QDir().mkpath(machine->path(QStringLiteral("cases")));
    QByteArray content;
    {
        QFile file(managerSettingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        content = file.readAll();
    }
    QStringList thereScripts, goneScripts;
    for (int i = 0; i < there + gone; ++i) {
        const QString script = machine->path(QStringLiteral("cases/case %1.script").arg(i, 4, 10, QLatin1Char('0')));
        if (i < there)
            machine->writeFile(QStringLiteral("cases/case %1.script").arg(i, 4, 10, QLatin1Char('0')), "x");
        (i < there ? thereScripts : goneScripts) << script;
        // The path is percent-encoded because it is part of the key: a space or an equals sign in
        // it would otherwise be mixed up with the line's own syntax.
        content += "target." + QUrl::toPercentEncoding(script) + "=1e-05\n";
    }
    {
        // The block closes the file, which flushes it, before the manager reads it.
        QFile file(managerSettingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QCOMPARE(scriptToOpen({QStringLiteral("cfd-script-manager")}), QDir::toNativeSeparators(recent));
    const QString newest = machine->writeFile(QStringLiteral("newest.script"), "x");
    // This call writes the file anew and so does the trimming. Everything checked after it is
    // about what that one write kept.
    rememberTarget(newest, 2e-6);
    QCOMPARE(recentScripts(), QStringList{recent});
    QCOMPARE(targetFor(newest), 2e-6);
    const auto kept = [](const QStringList &scripts) {
        // Counts a target as kept when it reads back above zero; a script without one does not.
        return int(std::count_if(scripts.begin(), scripts.end(), [](const QString &script) { return targetFor(script) > 0; }));
    };
    QCOMPARE(kept(thereScripts), keptThere);
    QCOMPARE(kept(goneScripts), keptGone);

    // A file far larger than the manager ever writes is not its own: it is
    // neither taken as empty nor written over.
    const QByteArray foreign = QByteArray("recent.1=file:///elsewhere\n") + QByteArray(5 << 20, '#');
    {
        QFile file(managerSettingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(foreign);
    }
    // Both ways of writing are tried on the oversized file, and it has to be the same byte for
    // byte afterwards.
    rememberScript(newest);
    rememberTarget(newest, 1e-3);
    QFile file(managerSettingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == foreign);
}

// "samePlace" says whether the stored corner is used again. When it is not, the size is still
// kept, and the position is left open.
void TestMainWindow::placeToRestore_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("samePlace");

    const QList<QRect> one{QRect(0, 0, 1920, 1040)};
    const QList<QRect> two{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1000)};
    QTest::newRow("on the screen") << QRect(100, 80, 900, 600) << one << QSize(900, 600) << true;
    QTest::newRow("on a screen that is gone") << QRect(2100, 80, 900, 600) << one << QSize(900, 600) << false;
    QTest::newRow("on the second screen") << QRect(2100, 80, 900, 600) << two << QSize(900, 600) << true;
    // 900 wide from x = -800, the window reaches 100 pixels into the screen, which is enough to
    // take hold of its title bar. In the next row it starts at -880 and only 20 pixels are left,
    // so its place is given up.
    QTest::newRow("mostly off the left, its title bar still there") << QRect(-800, 80, 900, 600) << one << QSize(900, 600) << true;
    QTest::newRow("only its right end on the screen") << QRect(-880, 80, 900, 600) << one << QSize(900, 600) << false;
    QTest::newRow("title bar above the screen") << QRect(100, -300, 900, 600) << one << QSize(900, 600) << false;
    QTest::newRow("far away") << QRect(-30000, 30000, 900, 600) << one << QSize(900, 600) << false;
    // 5000 by 3000 is cut down to 1920 by 1040, the size of the first screen, where its corner
    // lies; the corner itself is kept.
    QTest::newRow("larger than any screen") << QRect(0, 0, 5000, 3000) << two << QSize(1920, 1040) << true;
    // A null rectangle gives an invalid size, not an empty one, so the caller can tell that there
    // is nothing to restore.
    QTest::newRow("nothing kept") << QRect() << one << QSize() << false;
}

void TestMainWindow::placeToRestore()
{
    QFETCH(QRect, stored);
    QFETCH(QList<QRect>, screens);
    QFETCH(QSize, size);
    QFETCH(bool, samePlace);

    // The leading colons are needed: inside the class the plain name means this test method and
    // hides the function under test.
    const WindowPlace place = ::placeToRestore(stored, screens);
    QCOMPARE(place.size, size);
    QCOMPARE(place.topLeft.has_value(), samePlace);
    if (samePlace)
        QCOMPARE(*place.topLeft, stored.topLeft());
}

// Closed and opened again: the same size and place, the plot's room kept.
void TestMainWindow::windowComesBackAsItWas()
{
    QDir().mkpath(settingsDirectory());
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->resize(720, 430);
    window->move(40, 30);
    QTRY_COMPARE(window->size(), QSize(720, 430));
    // The position is read back and not taken as 40, 30, since the window system has the last word
    // on where a window goes.
    const QPoint place = window->pos();
    window->close();

    auto next = std::make_unique<OrvExternalScriptEditor>();
    next->show();
    QVERIFY(QTest::qWaitForWindowExposed(next.get()));
    QCOMPARE(next->size(), QSize(720, 430));
    QCOMPARE(next->pos(), place);

    // Gone without being closed, as on Exit: kept too.
    next->resize(650, 400);
    QTRY_COMPARE(next->size(), QSize(650, 400));
    next.reset();
    // Never shown: the size has to be there as soon as the constructor is done.
    OrvExternalScriptEditor third;
    QCOMPARE(third.size(), QSize(650, 400));
}

// The pane's label names the log; the pane's menu opens the log's folder
// and switches to the file's own lines, which the next window keeps.
void TestMainWindow::paneNamesItsLogAndKeepsItsForm()
{
    machine->installStandin();
    QDir().mkpath(settingsDirectory());
    window = std::make_unique<OrvExternalScriptEditor>();
    // Until a run has given the pane a log there is no folder to open.
    QVERIFY(!partsOf(window).actOpenLogFolder->isEnabled());
    const QString script = machine->writeFile(QStringLiteral("case.script"), "write iter 1 p = 0.\nexit 0\n");
    partsOf(window).leFileName->setText(script);
    window->run();
    QTRY_COMPARE(partsOf(window).lblStatus->text(), QStringLiteral("Done."));
    QCOMPARE(partsOf(window).label_2->toolTip(), QDir::toNativeSeparators(script + QStringLiteral(".log")));

    QVERIFY(partsOf(window).actOpenLogFolder->isEnabled());
    // The handler is called by name through the meta-object system, so openFile() has to be a slot
    // taking a QUrl. It is removed right after use, or later file URLs in this program would still
    // come to this object.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile");
    partsOf(window).actOpenLogFolder->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(openedUrls, QList<QUrl>{QUrl::fromLocalFile(machine->folder())});

    // The file's lines by default; a paragraph per poll one click away, and kept.
    QVERIFY(partsOf(window).actLogAsInFile->isChecked());
    QFile log(script + QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromLatin1(log.readAll());
    QTRY_COMPARE(partsOf(window).tbFeedback->toPlainText(), lines);
    // Unticking the file's own lines also gives up the font of fixed width, which the second
    // action then brings back on its own: the two settings are separate.
    partsOf(window).actLogAsInFile->trigger();
    QVERIFY(QFontInfo(partsOf(window).tbFeedback->font()).fixedPitch() == false);
    partsOf(window).actFixedWidthFont->trigger();
    QVERIFY(QFontInfo(partsOf(window).tbFeedback->font()).fixedPitch());
    // The first window is still open here, so both choices have to be stored when they are made
    // and not when the window closes.
    auto next = std::make_unique<OrvExternalScriptEditor>();
    QVERIFY(!partsOf(next).actLogAsInFile->isChecked());
    QVERIFY(partsOf(next).actFixedWidthFont->isChecked());
    QVERIFY(QFontInfo(partsOf(next).tbFeedback->font()).fixedPitch());
}

// A line in the selection's colour round the pane's text while it has the
// keyboard, none without.
void TestMainWindow::paneShowsItHasFocus()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    const QColor highlight = partsOf(window).tbFeedback->palette().color(QPalette::Active, QPalette::Highlight);
    // Takes one pixel from the middle of the viewport's top edge, in its second row, from a
    // picture painted on request. It is read before and after the focus changes, so a pane that is
    // always framed fails too.
    const auto edge = [this] {
        QWidget *viewport = partsOf(window).tbFeedback->viewport();
        return viewport->grab().toImage().pixelColor(viewport->width() / 2, 1);
    };
    partsOf(window).leFileName->setFocus();
    QTRY_VERIFY(partsOf(window).leFileName->hasFocus());
    QVERIFY(edge() != highlight);
    partsOf(window).tbFeedback->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(partsOf(window).tbFeedback->hasFocus());
    QTRY_COMPARE(edge(), highlight);
}

// The switch beside Options and Exit: as tall, taken by Tab and Space alike.
void TestMainWindow::plotSwitchIsAButtonLikeItsNeighbours()
{
    // Heights and widths are compared on the window as shown, after the layout has given the
    // buttons their real sizes.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(partsOf(window).tbPlot->height(), partsOf(window).pbOptions->height());
    QVERIFY(partsOf(window).tbPlot->width() >= partsOf(window).pbOptions->width());
    QCOMPARE(partsOf(window).tbPlot->focusPolicy(), partsOf(window).pbOptions->focusPolicy());
    const bool wanted = partsOf(window).tbPlot->isChecked();
    partsOf(window).tbPlot->setFocus();
    // Space goes straight to the button that has the focus, and the test compares with the state
    // before, so it does not matter whether the plot starts on or off.
    QTest::keyClick(partsOf(window).tbPlot, Qt::Key_Space);
    QCOMPARE(partsOf(window).tbPlot->isChecked(), !wanted);
}

namespace {
// A style that draws every button's panel in one grey, as native styles do
// whatever the palette says.
class PaletteBlindStyle : public QProxyStyle
{
public:
    // The proxy style takes ownership of the Fusion style it wraps and leaves to it everything not
    // overridden here.
    PaletteBlindStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // For these three panels the grey replaces the base style's drawing altogether. The call
        // must not go on to the base, which would paint the palette's colour over the grey.
        if (element == PE_PanelButtonTool || element == PE_PanelButtonCommand || element == PE_PanelButtonBevel) {
            painter->fillRect(option->rect, QColor(225, 225, 225));
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        // The grey goes under the tool button and the base style still draws the rest. It asks the
        // proxy for the panel in turn, which leads back to drawPrimitive() above.
        if (control == CC_ToolButton)
            painter->fillRect(option->rect, QColor(225, 225, 225));
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

// The share of a widget's pixels near a colour.
double shareOf(QWidget *widget, const QColor &colour)
{
    const QImage image = widget->grab().toImage();
    int near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel counts as near when its differences in red, green and blue add up to less
            // than 60. The style's grey of 225 is 140 + 55 + 98 = 293 away from the green 85, 170,
            // 127, so grey never passes for it. The comparison gives 0 or 1, which is added.
            near += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                        + std::abs(pixel.blue() - colour.blue()) < 60;
        }
    }
    // Needs a widget that has a size, as the count is divided by the number of pixels.
    return double(near) / (image.width() * image.height());
}
} // namespace

// Under a style that ignores palettes (as the native Windows one does), Run
// is still mostly green, enabled or not, and Stop red.
void TestMainWindow::runAndStopShowTheirColourUnderAnyStyle()
{
    auto *blind = new PaletteBlindStyle;
    // The application takes ownership of the style. It is set before the window is built, so that
    // the constructor already finds it in place.
    QApplication::setStyle(blind);
    window = std::make_unique<OrvExternalScriptEditor>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(shareOf(partsOf(window).tbRun, QColor(85, 170, 127)) > 0.5);
    partsOf(window).leFileName->setText(machine->writeFile(QStringLiteral("a.script"), "x"));
    QVERIFY(partsOf(window).tbRun->isEnabled());
    QVERIFY(shareOf(partsOf(window).tbRun, QColor(85, 170, 127)) > 0.5);
    // Stop is hidden while nothing runs, so it is shown by hand, and its height is awaited because
    // the layout has yet to give it room.
    partsOf(window).tbStop->show();
    QTRY_VERIFY(partsOf(window).tbStop->height() > 0);
    QVERIFY(shareOf(partsOf(window).tbStop, partsOf(window).tbStop->palette().color(QPalette::Button)) > 0.5);
    // The window goes before the style is changed. Setting Fusion again deletes the style above
    // and keeps it from the tests that follow.
    window.reset();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

// The window's own methods are the nine slots, in their order; its form and
// the options dialog's are their own, reached through no pointer to them.
static_assert(!std::is_convertible_v<OrvExternalScriptEditor *, Ui_ExternalScriptEditor *>,
              "the window's form is its own");
// A pointer converts to that of a base class when the inheritance is public, so deriving the
// dialog publicly from its form again would stop the build here, before any test runs.
static_assert(!std::is_convertible_v<OrvScriptEditorOptions *, Ui_ScriptEditorOptions *>,
              "the options dialog's form is its own");
void TestMainWindow::slotsAndFormAsDeclared()
{
    const QMetaObject *meta = window->metaObject();
    QStringList own;
    // Starting at methodOffset() leaves out what QMainWindow and its bases declare. Signals and
    // invokable methods are counted along with slots, so any of these added to the window, or a
    // change in their order, has to be repeated in the list below.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        own << QString::fromLatin1(meta->method(i).methodSignature());
    QCOMPARE(own, QStringList({"browse()", "editScript()", "run()", "exit()", "updateLog()", "orvenzaFinished()",
                               "showOptions()", "fileSelected(QString)", "showHelp()"}));
    QVERIFY(window->inherits("QMainWindow"));
}

// Makes a main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code of the test class, which is necessary because a class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
