#include "OrvExternalScriptEditor.h"

#include "ClusterSettings.h"
#include "DockShares.h"
#include "GoingRun.h"
#include "ManagerSettings.h"
#include "WindowPlace.h"
#include "OrvScriptEditorOptions.h"
#include "PlotPanel.h"
#include "ResidualPlot.h"
#include "RunList.h"
#include "RunNotices.h"
#include "RunTargets.h"
#include "RunView.h"
#include "RunsPanel.h"
#include "ScriptField.h"
#include "SlurmArray.h"
#include "SlurmRun.h"
#include "SweepPanel.h"
#include "SolverLocation.h"
#include "SshQuestionDialog.h"
#include "platform/plainfile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QToolTip>

OrvExternalScriptEditor::OrvExternalScriptEditor(Qt::WindowFlags flags)
    : QMainWindow(nullptr, flags)
    , jobBook_(jobBookPath())
{
    setupUi(this);
    connect(pbBrowse, &QPushButton::clicked, this, &OrvExternalScriptEditor::browse);
    connect(tbRun, &QToolButton::clicked, this, &OrvExternalScriptEditor::run);
    connect(pbExit, &QPushButton::clicked, this, &OrvExternalScriptEditor::exit);
    connect(pbEdit, &QPushButton::clicked, this, &OrvExternalScriptEditor::editScript);
    connect(pbOptions, &QPushButton::clicked, this, &OrvExternalScriptEditor::showOptions);
    connect(leFileName, &QLineEdit::textChanged, this, &OrvExternalScriptEditor::fileSelected);
    connect(pbHelp, &QPushButton::clicked, this, &OrvExternalScriptEditor::showHelp);
    tbRun->setShortcut(QKeySequence(Qt::Key_F5));
    solverPath_ = locateSolver(&solverSearch_);
    options_ = new OrvScriptEditorOptions(this);
    // What a cluster's login asks is asked in a dialog of the window's.
    SshQuestionDialog::answerSshQuestions();

    auto *shares = new DockShares(this);
    auto *plotPanel = new PlotPanel(this, horizontalLayout_2, pbOptions, shares);
    residualPlot = plotPanel->plot();
    plotDock = plotPanel->dock();
    tbPlot = plotPanel->button();
    runView = new RunView(this, *this, residualPlot);
    scriptField = new ScriptField(this, leFileName, tbRun, pbEdit);
    connect(scriptField, &ScriptField::runAsked, this, &OrvExternalScriptEditor::run);
    if (keepWindowPlace(this, plotDock))
        plotPanel->roomMade();
    // The bottom row as the eye reads it: Help, what the run offers, Plot, Options, Exit.
    setTabOrder(pbHelp, runView->pbFetch);
    setTabOrder(runView->pbFetch, tbPlot);
    setTabOrder(tbPlot, pbOptions);
    setTabOrder(pbOptions, pbExit);

    runList = new RunList(runBookPath(), this);
    runsPanel = new RunsPanel(runList, this, shares);
    addDockWidget(Qt::TopDockWidgetArea, runsPanel);
    // A run chosen in the list brings its script into the field, for Edit and Run.
    connect(runsPanel, &RunsPanel::showAsked, this, [this](Run *run) {
        showRun(run);
        if (!sameScript(scriptPath_, run->script()))
            scriptField->picked(QDir::toNativeSeparators(run->script()));
    });
    connect(runsPanel, &RunsPanel::stopAsked, this, [](Run *run) { run->stop(); });
    connect(runList, &RunList::alarmRaised, this, [this](Run *run) { runList->setAttention(run, run != runView->shown()); });
    connect(runList, &RunList::comparedChanged, runView, [this] { runView->compare(*runList); });
    notices_ = new RunNotices(this, runList);
    connect(notices_, &RunNotices::showAsked, this, &OrvExternalScriptEditor::showRun);
    connect(runView, &RunView::alarmAppeared, this, [this] {
        if (!isActiveWindow())
            QApplication::alert(this);
    });
    going_ = new GoingRuns(this, runList, jobBook_, tbRun);
    connect(going_, &GoingRuns::showAsked, this, &OrvExternalScriptEditor::showRun);
    connect(going_, &GoingRuns::followed, this, [this](Run *job) {
        connect(job, &Run::ended, this, &OrvExternalScriptEditor::orvenzaFinished);
        showRun(job);
        startPollingLog();
    });
    connect(going_, &GoingRuns::runAgainAsked, this, [this](const QString &script) {
        if (sameScript(scriptPath_, script))
            run();
    });
    // Many cases of one script: run as single runs are, told of together.
    sweepPanel = new SweepPanel(runList, this);
    addDockWidget(Qt::BottomDockWidgetArea, sweepPanel);
    sweepPanel->hide();
    shares->add(sweepPanel, QStringLiteral("sweep-share"), 0);
    // Shown, a sweep takes a third of the height unless the user gave it its own: the log and the plot keep theirs.
    connect(sweepPanel->toggleViewAction(), &QAction::toggled, shares, [shares, this](bool shown) {
        if (shown && !shares->setByUser(sweepPanel))
            shares->takeAsIs(sweepPanel, height() / 3);
        if (shown)
            shares->apply(sweepPanel);
    });
    tbSweep = new QToolButton(this);
    tbSweep->setObjectName(QStringLiteral("tbSweep"));
    tbSweep->setDefaultAction(sweepPanel->toggleViewAction());
    tbSweep->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbSweep->setToolTip(tr("Many cases from this script: sweep its {{parameters}}"));
    horizontalLayout->addWidget(tbSweep); // beside Edit: both act on the script chosen
    setTabOrder(runView->tbStop, tbSweep); // after Run and Stop: path, Browse, Edit, Run stay a Tab apart as ever
    SweepBatch::Runner runner;
    runner.makeRun = [this](const QString &script, QString *problem) { return startCase(script, problem); };
    runner.makeArray = [this](const QStringList &scripts, const QStringList &sources, int atOnce, QString *problem) {
        return makeArray(options_->clusterSettings(), solverPath_, scripts, sources, atOnce, this, problem);
    };
    runner.watchArray = [this](const QString &id, const QString &host, int count) { return watchArray(id, host, count, this); };
    runner.followTask = [this](const SlurmArray &array, int task, const QString &script) {
        return takeCase(followTask(array, task, script, jobBook_, this));
    };
    runner.followJob = [this](const QString &script) -> Run * {
        const RememberedJob job = jobBook_.jobFor(script);
        Run *run = job.isValid() ? takeCase(followJob(job, script, jobBook_, this)) : nullptr;
        if (run)
            run->start();
        return run;
    };
    sweepPanel->setRunner(runner);
    connect(sweepPanel, &SweepPanel::showAsked, this, &OrvExternalScriptEditor::showRun);
    connect(sweepPanel, &SweepPanel::batchEnded, notices_, &RunNotices::tellOther);
    connect(runList, &RunList::bookTrouble, runView, &RunView::showFailure);
    // The book is read off the window's thread: the script at start shows its run once it is in.
    connect(runList, &RunList::pastLoaded, this, [this] {
        if (Run *newest = runList->newestFor(scriptPath_); newest && !runView->shown())
            showRun(newest);
    });
    runList->loadPast();
}

// Each run decides what becomes of it when the window goes (a local solver
// ends, a cluster job goes on); none may reach back into a window half torn down.
OrvExternalScriptEditor::~OrvExternalScriptEditor()
{
    // A field still being typed in is done with now, as when the user leaves
    // it (a target typed is kept), while all it may tell is still here.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
    if (isVisible()) // Exit, or a termination request: the window was not closed
        storeWindowPlace(this, plotDock);
    runView->keepShownOutline();
    runList->keepRunsEndingNow();
    for (Run *run : runList->runs()) {
        run->disconnect();
        delete run;
    }
}

void OrvExternalScriptEditor::browse()
{
    scriptField->browse();
}

void OrvExternalScriptEditor::editScript()
{
    if (const QString failure = scriptField->edit(options_->editorProgram()); !failure.isEmpty())
        runView->showFailure(failure);
}

// Each run is an object of its own in the list, with a poll timer of its
// own: a solver still running goes on beside the new one, followed there.
void OrvExternalScriptEditor::run()
{
    QToolTip::hideText(); // Enter's word on how to run, if still up
    if (scriptPath_.isEmpty())
        return;
    const ClusterSettings &cluster = options_->clusterSettings();
    if (needsLocalSolver(cluster) && solverPath_.isEmpty()) {
        runView->showNotice(tr("The solver was not found."), solverSearch_);
        return;
    }
    if (!going_->mayRun(scriptPath_))
        return;
    QString problem;
    Run *next = makeRun(cluster, solverPath_, scriptPath_, jobBook_, this, &problem);
    if (!next) {
        runView->showNotice(problem);
        return;
    }
    rememberScript(scriptPath_);
    // The solver appends to its log; start each run from an empty one. Only a
    // plain file, and never created here: opening a FIFO for writing would
    // wait for a reader.
    {
        QFile log;
        openPlainFile(log, next->logPath(), QIODevice::WriteOnly | QIODevice::Truncate);
    }
    runList->add(next);
    connect(next, &Run::ended, this, &OrvExternalScriptEditor::orvenzaFinished);
    showRun(next);
    next->start();
    startPollingLog();
}

// The run the pane, the plot, the status line and Stop speak of from now on.
void OrvExternalScriptEditor::showRun(Run *run)
{
    runView->show(run, runList->fateOf(run), runList->outlineOf(run), runList->plot(run));
    runsPanel->select(run);
    runList->setAttention(run, false);
}

// A sweep's case, run where a single run would go; one poll timer serves them all.
Run *OrvExternalScriptEditor::startCase(const QString &script, QString *problem)
{
    const ClusterSettings &cluster = options_->clusterSettings();
    if (needsLocalSolver(cluster) && solverPath_.isEmpty()) {
        *problem = tr("The solver was not found.");
        return nullptr;
    }
    Run *next = makeRun(cluster, solverPath_, script, jobBook_, this, problem);
    if (next) {
        QFile log;
        openPlainFile(log, next->logPath(), QIODevice::WriteOnly | QIODevice::Truncate);
    }
    return takeCase(next);
}

// A case's run into the list; its end told with the sweep's.
Run *OrvExternalScriptEditor::takeCase(Run *run)
{
    if (!run)
        return nullptr;
    runList->add(run);
    notices_->leaveOut(run);
    // Its end is told in the sweep's panel, not by a bold row each.
    connect(run, &Run::ended, runView, [this, run] {
        if (run == runView->shown())
            runView->refresh();
    });
    if (!polling_)
        startPollingLog();
    return run;
}

void OrvExternalScriptEditor::startPollingLog()
{
    polling_ = true;
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &OrvExternalScriptEditor::updateLog);
    poll->start(1000);
}

void OrvExternalScriptEditor::exit()
{
    if (mayQuit())
        QApplication::quit();
}

void OrvExternalScriptEditor::showScriptAtStart(const QString &script)
{
    scriptField->showAtStart(script);
}

bool OrvExternalScriptEditor::mayQuit()
{
    return going_->mayQuit();
}

void OrvExternalScriptEditor::updateLog()
{
    runView->poll();
}

// A run's end: the status line tells it for the run shown; a run not shown
// asks for attention from its row (and on the desktop, see RunNotices).
void OrvExternalScriptEditor::orvenzaFinished()
{
    if (auto *run = qobject_cast<Run *>(sender()); run && run != runView->shown())
        runList->setAttention(run, true);
    runView->refresh();
}

// The dialog is made with the window and lives as long; it is modal, so
// showing it returns at once and the window takes no input while it is up.
void OrvExternalScriptEditor::showOptions()
{
    options_->show();
}

// A script chosen shows its newest run, going or past; one with none, an
// empty pane. A job of an earlier session for it is looked up.
void OrvExternalScriptEditor::fileSelected(const QString &path)
{
    scriptPath_ = path;
    runView->setScript(path);
    if (sweepPanel)
        sweepPanel->setScript(path);
    const bool exists = QFile::exists(scriptPath_);
    tbRun->setEnabled(exists);
    scriptField->pathChanged(exists);
    if (!exists)
        return;
    Run *shown = runView->shown();
    if (!shown || !sameScript(shown->script(), path))
        if (Run *newest = runList->newestFor(path); newest || shown)
            showRun(newest);
    going_->lookUp(path);
}

// Help has no content; the button is part of the layout and does nothing.
void OrvExternalScriptEditor::showHelp()
{
}
