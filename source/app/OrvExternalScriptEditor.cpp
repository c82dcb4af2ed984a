#include "OrvExternalScriptEditor.h"

#include "DockShares.h"
#include "GoingRun.h"
#include "OrvScriptEditorOptions.h"
#include "PlotPanel.h"
#include "ResidualPlot.h"
#include "RunList.h"
#include "RunNotices.h"
#include "RunStarter.h"
#include "RunView.h"
#include "RunsPanel.h"
#include "ScriptField.h"
#include "SweepPanel.h"
#include "SshQuestionDialog.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QToolTip>

OrvExternalScriptEditor::OrvExternalScriptEditor(Qt::WindowFlags flags)
    : QMainWindow(nullptr, flags)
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
    options_ = new OrvScriptEditorOptions(this);
    // What a cluster's login asks is asked in a dialog of the window's.
    SshQuestionDialog::answerSshQuestions();

    auto *shares = new DockShares(this);
    auto *plot = new ResidualPlot;
    plotPanel_ = new PlotPanel(this, plot, horizontalLayout_2, pbOptions, shares);
    // The Tab order as the eye reads: path, Browse, Edit, Run, Stop, Sweep; Help, what the run offers, Plot, Options, Exit.
    auto *tbSweep = new QToolButton(this);
    horizontalLayout->addWidget(tbSweep); // beside Edit: both act on the script chosen
    setTabOrder(tbRun, tbSweep);
    runView_ = new RunView(this, {tbFeedback, label_2, lblStatus, tbRun, pbHelp, centralwidget,
                                  verticalLayout, horizontalLayout_2},
                           plot);
    scriptField_ = new ScriptField(this, leFileName, tbRun, pbEdit);
    connect(scriptField_, &ScriptField::runAsked, this, &OrvExternalScriptEditor::run);
    plotPanel_->keepWindowPlace();

    runList_ = new RunList(runBookPath(), this);
    starter_ = new RunStarter(this, runList_, options_);
    runsPanel_ = new RunsPanel(runList_, this, shares);
    addDockWidget(Qt::TopDockWidgetArea, runsPanel_);
    // A run chosen in the list brings its script into the field, for Edit and Run.
    connect(runsPanel_, &RunsPanel::showAsked, this, [this](Run *run) { showRun(run); scriptField_->bring(run->script()); });
    connect(runsPanel_, &RunsPanel::stopAsked, this, [](Run *run) { run->stop(); });
    connect(runList_, &RunList::alarmRaised, this, [this](Run *run) { runList_->setAttention(run, run != runView_->shown()); });
    connect(runList_, &RunList::comparedChanged, runView_, [this] { runView_->compare(*runList_); });
    connect(starter_, &RunStarter::refused, runView_, &RunView::showNotice);
    auto *notices = new RunNotices(this, runList_);
    connect(notices, &RunNotices::showAsked, this, &OrvExternalScriptEditor::showRun);
    connect(runView_, &RunView::alarmAppeared, this, [this] {
        if (!isActiveWindow())
            QApplication::alert(this);
    });
    going_ = new GoingRuns(this, runList_, starter_->jobBook(), tbRun);
    connect(going_, &GoingRuns::showAsked, this, &OrvExternalScriptEditor::showRun);
    connect(going_, &GoingRuns::followed, this, &OrvExternalScriptEditor::follow);
    connect(going_, &GoingRuns::runAgainAsked, this, [this](const QString &script) {
        if (sameScript(scriptPath_, script))
            run();
    });
    // Many cases of one script, run as single runs are, told of together.
    sweepPanel_ = new SweepPanel(runList_, this);
    addDockWidget(Qt::BottomDockWidgetArea, sweepPanel_);
    sweepPanel_->hide();
    shares->addShownOnRequest(sweepPanel_, QStringLiteral("sweep-share"));
    // A case's end is told in the sweep's panel, not by a bold row or a notice each.
    connect(starter_, &RunStarter::caseTaken, notices, &RunNotices::leaveOut);
    connect(starter_, &RunStarter::caseTaken, runView_, &RunView::tellEnd);
    connect(starter_, &RunStarter::caseTaken, this, [this] {
        if (!polling_) // one poll timer serves them all
            startPollingLog();
    });
    sweepPanel_->setRunner(starter_->caseRunner());
    connect(sweepPanel_, &SweepPanel::showAsked, this, &OrvExternalScriptEditor::showRun);
    connect(sweepPanel_, &SweepPanel::batchEnded, notices, &RunNotices::tellOther);
    tbSweep->setDefaultAction(sweepPanel_->toggleViewAction());
    tbSweep->setObjectName(QStringLiteral("tbSweep"));
    tbSweep->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbSweep->setToolTip(tr("Many cases from this script: sweep its {{parameters}}"));
    connect(runList_, &RunList::bookTrouble, runView_, &RunView::showFailure);
    // The book is read off the window's thread: the script at start shows its run once it is in.
    connect(runList_, &RunList::pastLoaded, this, [this] {
        if (Run *newest = runList_->newestFor(scriptPath_); newest && !runView_->shown())
            showRun(newest);
    });
    runList_->loadPast();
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
        plotPanel_->storeWindowPlace();
    runView_->keepShownOutline();
    runList_->keepRunsEndingNow();
    for (Run *run : runList_->runs()) {
        run->disconnect();
        delete run;
    }
}

void OrvExternalScriptEditor::browse()
{
    scriptField_->browse();
}

void OrvExternalScriptEditor::editScript()
{
    if (const QString failure = scriptField_->edit(options_->editorProgram()); !failure.isEmpty())
        runView_->showFailure(failure);
}

// Each run is an object of its own in the list, with a poll timer of its
// own: a solver still running goes on beside the new one, followed there.
void OrvExternalScriptEditor::run()
{
    QToolTip::hideText(); // Enter's word on how to run, if still up
    if (scriptPath_.isEmpty() || !starter_->ready() || !going_->mayRun(scriptPath_))
        return;
    if (Run *next = starter_->make(scriptPath_)) {
        follow(next);
        next->start();
    }
}

// The run the pane, the plot, the status line and Stop speak of from now on.
void OrvExternalScriptEditor::showRun(Run *run)
{
    runView_->show(run, runList_->fateOf(run), runList_->outlineOf(run), runList_->plot(run));
    runsPanel_->select(run);
    runList_->setAttention(run, false);
}

// A run started here, or a job of an earlier session: shown, its log polled, its end
// told; a run not shown then asks for attention from its row (and on the desktop, see RunNotices).
void OrvExternalScriptEditor::follow(Run *run)
{
    connect(run, &Run::ended, this, [this, run] {
        if (run != runView_->shown())
            runList_->setAttention(run, true);
        orvenzaFinished();
    });
    showRun(run);
    startPollingLog();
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
    scriptField_->showAtStart(script);
}

bool OrvExternalScriptEditor::mayQuit()
{
    return going_->mayQuit();
}

void OrvExternalScriptEditor::updateLog()
{
    runView_->poll();
}

// A run's end: the status line tells it for the run shown.
void OrvExternalScriptEditor::orvenzaFinished()
{
    runView_->refresh();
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
    runView_->setScript(path);
    if (sweepPanel_)
        sweepPanel_->setScript(path);
    const bool exists = QFile::exists(scriptPath_);
    scriptField_->pathChanged(exists);
    if (!exists)
        return;
    Run *shown = runView_->shown();
    if (!shown || !sameScript(shown->script(), path))
        if (Run *newest = runList_->newestFor(path); newest || shown)
            showRun(newest);
    going_->lookUp(path);
}

// Help has no content; the button is part of the layout and does nothing.
void OrvExternalScriptEditor::showHelp()
{
}
