#include "OrvExternalScriptEditor.h"
#include "fixture.h"

#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestMainWindow : public QObject
{
    Q_OBJECT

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
    void longStatusKeepsTheWindowsWidth();
    void scriptFromTheCommandLine_data();
    void scriptFromTheCommandLine();
    void enterRunsTheScript();
    void tabOrderFollowsTheEye();

private:
    std::unique_ptr<Machine> machine;
    std::unique_ptr<OrvExternalScriptEditor> window;
};

void TestMainWindow::init()
{
    machine = std::make_unique<Machine>();
    window = std::make_unique<OrvExternalScriptEditor>();
}

void TestMainWindow::cleanup()
{
    window.reset();
    machine.reset();
}

void TestMainWindow::texts_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("text");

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

    QObject *target = object == window->objectName() ? window.get() : window->findChild<QObject *>(object);
    QVERIFY2(target, qPrintable(object));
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

void TestMainWindow::layoutOrder()
{
    QCOMPARE(window->size(), QSize(599, 358));
    QCOMPARE(window->centralWidget(), window->centralwidget);
    QVERIFY(window->tbFeedback->isReadOnly());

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
    QCOMPARE(widgetsOf(window->verticalLayout),
             QStringList({"horizontalLayout", "tbRun", "tbStop", "label_2", "tbFeedback", "horizontalLayout_2"})); // Stop added
    QCOMPARE(widgetsOf(window->horizontalLayout), QStringList({"label", "leFileName", "pbBrowse", "pbEdit"}));
    QCOMPARE(widgetsOf(window->horizontalLayout_2),
             QStringList({"pbHelp", "lblStatus", "lblDetail", "pbFetch", "pbFetchProgress", "spacer", "tbPlot", "pbOptions",
                          "pbExit"})); // detail, results' fetch and plot switch added
    QCOMPARE(window->tbRun->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(window->tbRun->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

void TestMainWindow::runButtonKeepsItsColourWhenDisabled()
{
    const QColor green(85, 170, 127, 255);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(window->tbRun->palette().color(group, QPalette::Button), green);
}

void TestMainWindow::editAndRunStartDisabled()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(!window->pbEdit->isEnabled());
    QVERIFY(!window->tbRun->isEnabled());
}

void TestMainWindow::existingPathEnablesEditAndRun_data()
{
    QTest::addColumn<QString>("relative"); // inside the test machine's folder
    QTest::addColumn<bool>("enabled");

    QTest::newRow("existing file") << "a.py" << true;
    QTest::newRow("directory") << "scripts" << true;
    QTest::newRow("missing file") << "b.py" << false;
    QTest::newRow("file with spaces and quotes") << "my 'run' #1.script" << true;
}

void TestMainWindow::existingPathEnablesEditAndRun()
{
    QFETCH(QString, relative);
    QFETCH(bool, enabled);

    machine->writeFile(QStringLiteral("a.py"), "x");
    machine->writeFile(QStringLiteral("my 'run' #1.script"), "x");
    QDir().mkpath(machine->path(QStringLiteral("scripts")));

    window->leFileName->setText(machine->path(relative));
    QCOMPARE(window->pbEdit->isEnabled(), enabled);
    QCOMPARE(window->tbRun->isEnabled(), enabled);

    window->leFileName->clear();
    QVERIFY(!window->pbEdit->isEnabled());
    QVERIFY(!window->tbRun->isEnabled());
}

void TestMainWindow::typingFollowsExistence()
{
    machine->writeFile(QStringLiteral("ab.py"), "x");
    window->leFileName->setText(machine->folder() + QLatin1Char('/'));
    QVERIFY(window->tbRun->isEnabled()); // the folder itself

    const QList<QPair<char, bool>> keys{{'a', false}, {'b', false}, {'.', false}, {'p', false}, {'y', true}};
    for (const auto &[key, enabled] : keys) {
        QTest::keyClick(window->leFileName, key);
        QCOMPARE(window->pbEdit->isEnabled(), enabled);
        QCOMPARE(window->tbRun->isEnabled(), enabled);
    }
    QTest::keyClick(window->leFileName, Qt::Key_Backspace);
    QVERIFY(!window->pbEdit->isEnabled());
    QVERIFY(!window->tbRun->isEnabled());
}

void TestMainWindow::helpDoesNothing()
{
    machine->writeFile(QStringLiteral("a.py"), "x");
    window->leFileName->setText(machine->path(QStringLiteral("a.py")));
    QTest::mouseClick(window->pbHelp, Qt::LeftButton);
    QCOMPARE(window->lblStatus->text(), QString());
    QVERIFY(window->tbRun->isEnabled());
    for (const QDialog *dialog : window->findChildren<QDialog *>())
        QVERIFY(!dialog->isVisible());
}

void TestMainWindow::exitQuits()
{
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    QTimer::singleShot(0, window->pbExit, [this] { QTest::mouseClick(window->pbExit, Qt::LeftButton); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(quitting.count(), 1);
}

// A message of any length is elided in the window, whole in the label's text
// and tool tip; the window keeps its width.
void TestMainWindow::longStatusKeepsTheWindowsWidth()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const int width = window->width();
    const QString message = QStringLiteral("Slurm refused the job: sbatch: error: ") + QString(400, QLatin1Char('x'));
    window->lblStatus->setText(message);
    window->lblStatus->setToolTip(message);
    QTRY_VERIFY(window->lblStatus->width() > 0);
    QCoreApplication::processEvents();
    QCOMPARE(window->width(), width);
    QVERIFY(window->minimumSizeHint().width() < 700);
    QCOMPARE(window->lblStatus->text(), message);
}

QTEST_MAIN(TestMainWindow)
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
    WorkingDirectory here(machine->folder());
    QCOMPARE(scriptFromArguments(arguments), script.isEmpty() ? QString() : QDir(machine->folder()).absoluteFilePath(script));
}

// Enter in the path field runs the script when Run could; here the solver is
// not installed, so the run says that.
void TestMainWindow::enterRunsTheScript()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->leFileName->setText(machine->path(QStringLiteral("missing.script")));
    QTest::keyClick(window->leFileName, Qt::Key_Return);
    QCOMPARE(window->lblStatus->text(), QString());
    window->leFileName->setText(machine->writeFile(QStringLiteral("a.script"), "x"));
    QTest::keyClick(window->leFileName, Qt::Key_Return);
    QCOMPARE(window->lblStatus->text(), QStringLiteral("The solver was not found."));
    QVERIFY(window->tbStop->toolTip().endsWith(QStringLiteral("(Shift+F5)")));
}

// Stop comes right after Run, and Plot before Options.
void TestMainWindow::tabOrderFollowsTheEye()
{
    QCOMPARE(window->tbRun->nextInFocusChain(), window->tbStop);
    QCOMPARE(window->tbPlot->nextInFocusChain(), static_cast<QWidget *>(window->pbOptions));
}

#include "tst_mainwindow.moc"
