#include "OrvExternalScriptEditor.h"

#include "ClusterSettings.h"
#include "ColouredButton.h"
#include "EditorSettings.h"
#include "GoingRun.h"
#include "LogTail.h"
#include "ManagerSettings.h"
#include "OrvScriptEditorOptions.h"
#include "PlotPanel.h"
#include "ResidualPlot.h"
#include "ResultFetch.h"
#include "RunTargets.h"
#include "RunText.h"
#include "ScriptDrop.h"
#include "SlurmRun.h"
#include "SolverLocation.h"
#include "StatusLabel.h"
#include "StatusRow.h"
#include "platform/editorlaunch.h"
#include "platform/plainfile.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QPainter>
#include <QPolygonF>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <memory>

namespace {
// Closing the window asks the window first (see mayQuit).
class QuitGuard : public QObject
{
public:
    explicit QuitGuard(OrvExternalScriptEditor *window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Close && !window_->mayQuit()) {
            event->ignore();
            return true;
        }
        return false;
    }

private:
    OrvExternalScriptEditor *window_;
};

// A small downward arrow in the text's colour: the same under every style
// and icon theme, and sharp at any scale.
QIcon dropDownArrow(const QPalette &colours)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.color(QPalette::Active, QPalette::Text));
        const double unit = size / 16.0;
        painter.drawPolygon(QPolygonF({QPointF(4 * unit, 6 * unit), QPointF(12 * unit, 6 * unit), QPointF(8 * unit, 11 * unit)}));
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

QString scriptFromArguments(const QStringList &arguments)
{
    for (qsizetype at = arguments.size() - 1; at >= 1; --at) {
        if (!arguments[at].isEmpty() && !arguments[at].startsWith(QLatin1Char('-')))
            return QDir::toNativeSeparators(QFileInfo(arguments[at]).absoluteFilePath());
    }
    return QString();
}

OrvExternalScriptEditor::OrvExternalScriptEditor(Qt::WindowFlags flags)
    : QMainWindow(nullptr, flags)
    , jobBook_(jobBookPath())
{
    setupUi(this);
    pbEdit->setEnabled(false);
    logTail_ = std::make_unique<LogTail>(tbFeedback);

    connect(pbBrowse, &QPushButton::clicked, this, &OrvExternalScriptEditor::browse);
    connect(tbRun, &QToolButton::clicked, this, &OrvExternalScriptEditor::run);
    connect(pbExit, &QPushButton::clicked, this, &OrvExternalScriptEditor::exit);
    connect(pbEdit, &QPushButton::clicked, this, &OrvExternalScriptEditor::editScript);
    connect(pbOptions, &QPushButton::clicked, this, &OrvExternalScriptEditor::showOptions);
    connect(leFileName, &QLineEdit::textChanged, this, &OrvExternalScriptEditor::fileSelected);
    // Enter in the path runs the script typed or picked, as Run would.
    connect(leFileName, &QLineEdit::returnPressed, this, [this] {
        if (!tbRun->isEnabled())
            return;
        if (pathShownAtStart_) {
            QToolTip::showText(leFileName->mapToGlobal(QPoint(0, leFileName->height())),
                               tr("Enter runs a script you type or pick. To run this one again, press Run (%1).")
                                   .arg(tbRun->shortcut().toString(QKeySequence::NativeText)),
                               leFileName, QRect(), 5000);
            return;
        }
        run();
    });
    connect(pbHelp, &QPushButton::clicked, this, &OrvExternalScriptEditor::showHelp);

    tbRun->setShortcut(QKeySequence(Qt::Key_F5));
    // Asked before the window goes while a run here would end with it.
    installEventFilter(new QuitGuard(this));

    solverPath_ = locateSolver(&solverSearch_);
    options_ = new OrvScriptEditorOptions(this);

    auto *plotPanel = new PlotPanel(this, horizontalLayout_2, pbOptions);
    residualPlot = plotPanel->plot();
    plotDock = plotPanel->dock();
    tbPlot = plotPanel->button();
    logTail_->setObserver(plotPanel->feed());
    addStopButton();
    addPaneActions();
    addRecentScripts();
    addAlarmBar();
    new ScriptDrop(this, leFileName);
    if (keepWindowPlace(this, plotDock))
        plotPanel->roomMade();

    lblDetail = new StatusLabel;
    lblDetail->setObjectName(QStringLiteral("lblDetail"));
    lblDetail->setTextFormat(Qt::PlainText);
    horizontalLayout_2->insertWidget(horizontalLayout_2->indexOf(lblStatus) + 1, lblDetail);
    pbFetch = new QPushButton(tr("&Fetch results"));
    pbFetch->setObjectName(QStringLiteral("pbFetch"));
    pbFetch->hide();
    pbFetchProgress = new QProgressBar;
    pbFetchProgress->setObjectName(QStringLiteral("pbFetchProgress"));
    pbFetchProgress->setMaximumWidth(160);
    pbFetchProgress->hide();
    horizontalLayout_2->insertWidget(horizontalLayout_2->indexOf(lblDetail) + 1, pbFetch);
    horizontalLayout_2->insertWidget(horizontalLayout_2->indexOf(pbFetch) + 1, pbFetchProgress);
    connect(pbFetch, &QPushButton::clicked, this, &OrvExternalScriptEditor::fetchResults);
    new StatusRow(centralwidget, verticalLayout, horizontalLayout_2, lblStatus, lblDetail);
    // The bottom row as the eye reads it: Help, what the run offers, Plot, Options, Exit.
    setTabOrder(pbHelp, pbFetch);
    setTabOrder(pbFetch, tbPlot);
    setTabOrder(tbPlot, pbOptions);
    setTabOrder(pbOptions, pbExit);

    // A log streamed in by its run is read soon after it grows, at most every
    // 50 ms, besides the polls.
    logNudge_ = new QTimer(this);
    logNudge_->setObjectName(QStringLiteral("logNudge"));
    logNudge_->setSingleShot(true);
    logNudge_->setInterval(50);
    connect(logNudge_, &QTimer::timeout, this, &OrvExternalScriptEditor::updateLog);

    elapsedTicker_ = new QTimer(this);
    elapsedTicker_->setObjectName(QStringLiteral("elapsedTicker"));
    elapsedTicker_->setInterval(1000);
    connect(elapsedTicker_, &QTimer::timeout, this, &OrvExternalScriptEditor::showRun);

    // The pane falling back to memory says so beside the run, at once.
    connect(tbFeedback, &LogView::textAppended, this, [this] {
        if (tbFeedback->text().storeNote() != shownStoreNote_)
            showRun();
    });

    editorWatch_ = new QTimer(this);
    editorWatch_->setObjectName(QStringLiteral("editorWatch"));
    editorWatch_->setInterval(200);
    connect(editorWatch_, &QTimer::timeout, this, [this] {
        if (editor_ && editor_->hasEnded()) {
            editor_.reset();
            editorWatch_->stop();
            showEditState();
        }
    });
}

void OrvExternalScriptEditor::addPaneActions()
{
    actLogAsInFile = new QAction(tr("Show the log as in the file"), this);
    actLogAsInFile->setObjectName(QStringLiteral("actLogAsInFile"));
    actLogAsInFile->setCheckable(true);
    // The file's own lines unless a paragraph per poll was chosen: that form
    // splits a line the solver wrote in two pieces, numbers too.
    actLogAsInFile->setChecked(managerSetting(QStringLiteral("log")) != QLatin1String("paragraphs"));
    logTail_->setContinuous(actLogAsInFile->isChecked());
    connect(actLogAsInFile, &QAction::toggled, this, [this](bool asInFile) {
        storeManagerSettings({{QStringLiteral("log"), asInFile ? QStringLiteral("as-in-file") : QStringLiteral("paragraphs")}});
        logTail_->setContinuous(asInFile);
        updateLog(); // shown again in the new form now, not at the next poll
    });
    tbFeedback->addMenuAction(actLogAsInFile);

    // Columns of a residual table stay under their headers in a fixed-width font.
    actFixedWidthFont = new QAction(tr("Fixed-width font"), this);
    actFixedWidthFont->setObjectName(QStringLiteral("actFixedWidthFont"));
    actFixedWidthFont->setCheckable(true);
    const QFont proportional = tbFeedback->font();
    const auto showFont = [this, proportional](bool fixed) {
        QFont font = proportional;
        if (fixed) {
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPointSizeF(proportional.pointSizeF());
        }
        tbFeedback->setFont(font);
    };
    actFixedWidthFont->setChecked(managerSetting(QStringLiteral("log-font")) == QLatin1String("fixed"));
    showFont(actFixedWidthFont->isChecked());
    connect(actFixedWidthFont, &QAction::toggled, this, [showFont](bool fixed) {
        storeManagerSettings({{QStringLiteral("log-font"), fixed ? QStringLiteral("fixed") : QString()}});
        showFont(fixed);
    });
    tbFeedback->addMenuAction(actFixedWidthFont);

    actOpenLogFolder = new QAction(tr("Open the log's folder"), this);
    actOpenLogFolder->setObjectName(QStringLiteral("actOpenLogFolder"));
    actOpenLogFolder->setEnabled(false);
    connect(actOpenLogFolder, &QAction::triggered, this, [this] {
        const QString folder = QFileInfo(logPath_).absolutePath();
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            showFailure(tr("Nothing on this desktop opens folders: the log's folder is %1.").arg(QDir::toNativeSeparators(folder)));
    });
    tbFeedback->addMenuAction(actOpenLogFolder);
}

// The log the pane follows, named where the pane is.
void OrvExternalScriptEditor::setLogPath(const QString &path)
{
    logPath_ = path;
    logTail_->restart(logPath_);
    residualPlot->setSourceName(logPath_);
    label_2->setToolTip(QDir::toNativeSeparators(QFileInfo(logPath_).absoluteFilePath()));
    actOpenLogFolder->setEnabled(true);
}

// The scripts last run, from the arrow at the path field's end or the Down
// key in it: a menu, so that typing in the field is never interrupted.
void OrvExternalScriptEditor::addRecentScripts()
{
    recentMenu = new QMenu(this);
    recentMenu->setObjectName(QStringLiteral("recentMenu"));
    actPathProblem = leFileName->addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QLineEdit::TrailingPosition);
    actPathProblem->setObjectName(QStringLiteral("actPathProblem"));
    actPathProblem->setToolTip(tr("Nothing is at this path: check it, or choose the script with Browse ..."));
    actPathProblem->setVisible(false);
    actRecentScripts = leFileName->addAction(dropDownArrow(leFileName->palette()), QLineEdit::TrailingPosition);
    actRecentScripts->setObjectName(QStringLiteral("actRecentScripts"));
    actRecentScripts->setToolTip(tr("Scripts run lately (Down)"));
    connect(actRecentScripts, &QAction::triggered, this, &OrvExternalScriptEditor::showRecentScripts);
    auto *down = new QShortcut(QKeySequence(Qt::Key_Down), leFileName, nullptr, nullptr, Qt::WidgetShortcut);
    connect(down, &QShortcut::activated, this, &OrvExternalScriptEditor::showRecentScripts);
}

// Read when shown: another window may have run a script since.
void OrvExternalScriptEditor::showRecentScripts()
{
    recentMenu->clear();
    for (const QString &script : recentScripts()) {
        const QString shown = QDir::toNativeSeparators(script);
        QAction *action = recentMenu->addAction(shown);
        action->setEnabled(QFile::exists(script));
        connect(action, &QAction::triggered, this, [this, shown] {
            leFileName->setText(shown);
            pathShownAtStart_ = false; // picked, even when it is the path already there
        });
    }
    if (recentMenu->isEmpty())
        recentMenu->addAction(tr("No script run yet"))->setEnabled(false);
    recentMenu->setMinimumWidth(leFileName->width());
    recentMenu->popup(leFileName->mapToGlobal(QPoint(0, leFileName->height())));
}

void OrvExternalScriptEditor::addAlarmBar()
{
    alarmBar = new QFrame;
    alarmBar->setObjectName(QStringLiteral("alarmBar"));
    alarmBar->setFrameShape(QFrame::StyledPanel);
    alarmBar->setAutoFillBackground(true);
    QPalette colours = alarmBar->palette();
    colours.setColor(QPalette::Window, QColor(253, 236, 200));
    colours.setColor(QPalette::WindowText, QColor(60, 30, 0));
    alarmBar->setPalette(colours);
    auto *row = new QHBoxLayout(alarmBar);
    row->setContentsMargins(8, 4, 4, 4);
    lblAlarm = new QLabel;
    lblAlarm->setObjectName(QStringLiteral("lblAlarm"));
    lblAlarm->setTextFormat(Qt::PlainText);
    lblAlarm->setWordWrap(true); // read whole: it says what is wrong
    lblAlarm->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pbAlarmStop = new QPushButton(tr("&Stop"));
    pbAlarmStop->setObjectName(QStringLiteral("pbAlarmStop"));
    pbAlarmStop->setToolTip(tbStop->toolTip());
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("tbAlarmClose"));
    close->setText(QStringLiteral("\u00d7"));
    close->setAutoRaise(true);
    close->setToolTip(tr("Hide this until the residuals say something else"));
    row->addWidget(lblAlarm, 1);
    row->addWidget(pbAlarmStop);
    row->addWidget(close);
    verticalLayout->insertWidget(verticalLayout->indexOf(label_2), alarmBar);
    alarmBar->hide();
    connect(pbAlarmStop, &QPushButton::clicked, this, &OrvExternalScriptEditor::stopRun);
    connect(close, &QToolButton::clicked, this, [this] {
        dismissedAlarm_ = shownAlarm_;
        alarmBar->hide();
    });
    connect(residualPlot, &ResidualPlot::alarmChanged, this, &OrvExternalScriptEditor::showAlarm);
    // A point of the plot clicked: its log line, selected and in view.
    connect(residualPlot, &ResidualPlot::lineClicked, tbFeedback, &LogView::selectLineAt);
    // The target belongs to the script of the run shown.
    connect(residualPlot, &ResidualPlot::targetEdited, this, [this](double target) {
        if (shownRun_)
            rememberTarget(shownRun_->script(), target);
        else if (!scriptPath_.isEmpty())
            rememberTarget(scriptPath_, target);
    });
}

// What the residuals say is wrong, in words, for as long as it holds; a new
// alarm asks for attention as a run's end does.
void OrvExternalScriptEditor::showAlarm()
{
    const ConvergenceWatch::Alarm alarm = residualPlot->alarm();
    QStringList names;
    for (int quantity : alarm.quantities)
        names << residualPlot->quantities().value(quantity);
    QString text;
    switch (alarm.kind) {
    case ConvergenceWatch::Alarm::None: break;
    case ConvergenceWatch::Alarm::Broken:
        text = tr("%1: NaN or infinity in the residuals. The run has broken down.").arg(names.join(QLatin1String(", ")));
        break;
    case ConvergenceWatch::Alarm::Diverging:
        text = tr("%1: diverging, the residuals rise by more than a decade over the last iterations.")
                   .arg(names.join(QLatin1String(", ")));
        break;
    case ConvergenceWatch::Alarm::Stalled:
        text = tr("No residual has fallen since iteration %1.").arg(QString::number(alarm.sinceIteration, 'g', 10));
        break;
    }
    // A cluster job whose time limit comes before its target: said when the
    // residuals have nothing worse to say.
    int kind = int(alarm.kind);
    if (alarm.kind == ConvergenceWatch::Alarm::None && shownRun_ && shownRun_->status().phase == RunStatus::Running
        && shownRun_->status().timeLeftSeconds >= 0) {
        const RunStatus &status = shownRun_->status();
        const double left = double(status.timeLeftSeconds - status.timeLeftAt.secsTo(QDateTime::currentDateTime()));
        const double needed = residualPlot->secondsToTarget();
        if (needed > 0 && needed > left) {
            kind = TimeLimitAlarm;
            text = tr("The job's time limit ends it in %1, before it reaches %2 (about %3 at this pace).")
                       .arg(ResidualPlot::duration(std::max(0.0, left)), QString::number(residualPlot->target(), 'g', 3),
                            ResidualPlot::duration(needed));
        }
    }
    if (kind == 0 || kind != dismissedAlarm_)
        dismissedAlarm_ = 0;
    const bool show = kind != 0 && dismissedAlarm_ == 0;
    const bool appearing = show && (alarmBar->isHidden() || kind != shownAlarm_); // not each new count of a clock
    shownAlarm_ = kind;
    lblAlarm->setText(text);
    lblAlarm->setToolTip(text);
    pbAlarmStop->setVisible(run_ && !run_->isOver());
    alarmBar->setVisible(show);
    if (appearing && !isActiveWindow())
        QApplication::alert(this);
}

void OrvExternalScriptEditor::addStopButton()
{
    tbStop = new QToolButton;
    tbStop->setObjectName(QStringLiteral("tbStop"));
    tbStop->setText(tr("Stop"));
    tbStop->setSizePolicy(tbRun->sizePolicy());
    QPalette stopColours = tbStop->palette();
    stopColours.setColor(QPalette::Button, QColor(214, 96, 77));
    tbStop->setPalette(stopColours);
    showPaletteColour(tbRun);
    showPaletteColour(tbStop);
    tbStop->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    tbStop->setToolTip(tr("Stop the run: ends the solver, or cancels the cluster job (%1)")
                           .arg(tbStop->shortcut().toString(QKeySequence::NativeText)));
    verticalLayout->insertWidget(verticalLayout->indexOf(tbRun) + 1, tbStop);
    tbStop->hide();
    setTabOrder(tbRun, tbStop);
    connect(tbStop, &QToolButton::clicked, this, &OrvExternalScriptEditor::stopRun);
}

// Each run decides what becomes of it when the window goes: a local solver
// ends with its run object (a child of the window), a cluster job goes on,
// and its submission, if still under way, is given a moment so that the job
// is remembered (or cancelled, when Stop asked for that). None of them may
// reach back into a window half torn down.
OrvExternalScriptEditor::~OrvExternalScriptEditor()
{
    // A field still being typed in is done with now, as when the user leaves
    // it (a target typed is kept), while all it may tell is still here; from
    // then on nothing inside reaches back into the window being torn down
    // (closing the window hands the keyboard on once more).
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
    if (isVisible()) // Exit, or a termination request: the window was not closed
        storeWindowPlace(this, plotDock);
    keepShownOutline();
    for (Run *run : findChildren<Run *>(QString(), Qt::FindDirectChildrenOnly)) {
        run->disconnect(this);
        delete run;
    }
}

void OrvExternalScriptEditor::browse()
{
    // In the current script's folder, where the next script usually is.
    const QFileInfo current(scriptPath_);
    const QString folder = !scriptPath_.isEmpty() && current.absoluteDir().exists() ? current.absolutePath() : QString();
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open Script..."), folder, tr("Script Files (*.py *.script);;All Files (*)"));
    if (!path.isEmpty()) {
        leFileName->setText(path);
        pathShownAtStart_ = false; // picked, even when it is the path already there
    }
}

// An editor other than the default is waited for, as before, but by a timer
// rather than by the event loop standing still: the log, the plot and the
// clock go on, and Edit stays off until the editor has closed.
void OrvExternalScriptEditor::editScript()
{
    if (!QFile::exists(scriptPath_) || editor_)
        return;
    std::wstring failure;
    editor_ = openInEditor(options_->editorProgram().toStdWString(), scriptPath_.toStdWString(), &failure);
    if (editor_)
        editorWatch_->start();
    showEditState();
    if (!failure.empty())
        showFailure(QString::fromStdWString(failure));
}

void OrvExternalScriptEditor::showEditState()
{
    pbEdit->setEnabled(!editor_ && QFile::exists(scriptPath_));
}

// Each run is an object of its own with a poll timer of its own: a solver
// still running goes on beside the new one and reports its own end in the
// status line, and the timers all poll the newest log until the window closes.
void OrvExternalScriptEditor::run()
{
    QToolTip::hideText(); // Enter's word on how to run, if still up
    if (scriptPath_.isEmpty())
        return;

    const ClusterSettings &cluster = options_->clusterSettings();
    if (needsLocalSolver(cluster) && solverPath_.isEmpty()) {
        showNotice(tr("The solver was not found."), solverSearch_);
        return;
    }
    if (!mayRunNow())
        return;
    QString problem;
    Run *next = makeRun(cluster, solverPath_, scriptPath_, jobBook_, this, &problem);
    if (!next) {
        showNotice(problem);
        return;
    }
    keepShownOutline();
    setLogPath(next->logPath());
    rememberScript(scriptPath_);

    // The solver appends to its log; start each run from an empty one. Only a
    // plain file, and never created here: opening a FIFO for writing would
    // wait for a reader.
    {
        QFile log;
        openPlainFile(log, logPath_, QIODevice::WriteOnly | QIODevice::Truncate);
    }

    startRun(next);
    startPollingLog();
}

// One run per log: the solver appends to its log, and a new run starts it
// afresh, so a run of the script still going (here, a cluster job of this
// window, or one of an earlier window that may be going) is asked about
// first: stopped and run again once over, shown, or left alone.
bool OrvExternalScriptEditor::mayRunNow()
{
    if (!runAgainPending_.isEmpty() && sameScript(runAgainPending_, scriptPath_)) {
        // Said where Run is, leaving the status line to the run being stopped.
        QToolTip::showText(tbRun->mapToGlobal(tbRun->rect().bottomLeft()),
                           tr("%1 runs again once its run going is over.").arg(QFileInfo(scriptPath_).fileName()), tbRun);
        return false;
    }
    Run *going = nullptr;
    for (Run *each : findChildren<Run *>(QString(), Qt::FindDirectChildrenOnly))
        if (!each->isOver() && sameScript(each->script(), scriptPath_))
            going = each;
    const RememberedJob remembered = going ? RememberedJob() : jobBook_.jobFor(scriptPath_);
    if (!going && !remembered.isValid())
        return true;
    const QString where = going ? (going->endsWithItsObject() ? tr("on this computer")
                                   : going->status().jobId.isEmpty() ? tr("being submitted")
                                                                     : tr("job %1").arg(going->status().jobId))
                                : tr("job %1").arg(remembered.id);
    switch (askAboutGoingRun(this, scriptPath_, where, !going)) {
    case GoingRunAnswer::Cancel:
        break;
    case GoingRunAnswer::Show:
        if (going)
            showGoingRun(going);
        else
            followAgain(remembered);
        break;
    case GoingRunAnswer::StopAndRunAgain:
        if (!going) {
            // Asked about first: stopped if still going; one found over goes by itself.
            SlurmRun *job = followJob(remembered, scriptPath_, jobBook_, this);
            if (!job)
                return true;
            connect(job, &SlurmRun::stillGoing, job, &Run::stop);
            job->start();
            going = job;
        } else {
            going->stop();
        }
        runAgainOnceOver(going, scriptPath_);
        break;
    }
    return false;
}

// A run of another script, or one let go, shown again: its log read from its
// start, its status in the status line, Stop for it.
void OrvExternalScriptEditor::showGoingRun(Run *going)
{
    if (going == run_)
        return;
    keepShownOutline();
    if (lookingUp_ && lookingUp_ != going)
        lookingUp_->letGo();
    if (run_)
        run_->letGo();
    setLogPath(going->logPath());
    adopt(going);
}

// Runs script again once the run going is over (or has gone, as a job found
// over does), if the window still has that script.
void OrvExternalScriptEditor::runAgainOnceOver(QObject *going, const QString &script)
{
    auto once = std::make_shared<bool>(false);
    runAgainPending_ = script;
    const auto again = [this, script, once] {
        if (*once)
            return;
        *once = true;
        runAgainPending_.clear();
        if (sameScript(scriptPath_, script))
            QTimer::singleShot(0, this, &OrvExternalScriptEditor::run);
    };
    if (auto *run = qobject_cast<Run *>(going)) {
        if (run->isOver()) {
            again();
            return;
        }
        connect(run, &Run::ended, this, again);
    }
    connect(going, &QObject::destroyed, this, again);
}

// The new run takes the status line and Stop. The one before goes on as its
// kind does (see Run::letGo); a job of an earlier session still being looked
// up is not taken up any more.
void OrvExternalScriptEditor::startRun(Run *run)
{
    if (lookingUp_)
        lookingUp_->letGo();
    if (run_)
        run_->letGo();
    adopt(run);
    run->start();
}

// The run the status line speaks of from now on, and the one Stop ends.
void OrvExternalScriptEditor::adopt(Run *run)
{
    run_ = run;
    shownRun_ = run;
    residualPlot->setTarget(targetFor(run->script()));
    residualPlot->setPrevious(lastRunOutline(run->script()));
    if (!fetch_)
        pbFetchProgress->hide(); // what a fetch for an earlier run ended with
    // Shown again (see showGoingRun): told once, not twice.
    connect(run, &Run::changed, this, &OrvExternalScriptEditor::runChanged, Qt::UniqueConnection);
    connect(run, &Run::ended, this, &OrvExternalScriptEditor::orvenzaFinished, Qt::UniqueConnection);
    connect(run, &Run::logGrew, this, [this] {
        if (!logNudge_->isActive()) // not restarted: a steady stream is still read every 50 ms
            logNudge_->start();
    });
    showRun();
}

// What the plot holds of the run it shows, kept to be drawn faded behind its
// script's next run: taken when the plot is about to start over (or the
// window goes), so that it has all of the log, not what came before the end.
void OrvExternalScriptEditor::keepShownOutline()
{
    if (shownRun_ && !residualPlot->isEmpty())
        keepRunOutline(shownRun_->script(), residualPlot->outline());
}

void OrvExternalScriptEditor::startPollingLog()
{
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
    if (script.isEmpty())
        return;
    leFileName->setText(script);
    leFileName->selectAll(); // typing replaces it
    pathShownAtStart_ = true;
}

bool OrvExternalScriptEditor::mayQuit()
{
    int local = 0;
    QStringList going;
    for (Run *run : findChildren<Run *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (run->isOver())
            continue;
        if (run->endsWithItsObject())
            ++local;
        else if (run != lookingUp_)
            going << (run->status().jobId.isEmpty() ? tr("%1 (being submitted)").arg(QFileInfo(run->script()).fileName())
                                                    : tr("%1 (job %2)").arg(QFileInfo(run->script()).fileName(),
                                                                            run->status().jobId));
    }
    if (local == 0)
        return true;
    QMessageBox ask(QMessageBox::Question, windowTitle(),
                    local == 1 ? tr("A run is going on this computer: stop it and quit?")
                               : tr("%1 runs are going on this computer: stop them and quit?").arg(local),
                    QMessageBox::NoButton, this);
    ask.setObjectName(QStringLiteral("quitQuestion"));
    if (!going.isEmpty())
        ask.setInformativeText(tr("These cluster jobs go on, and the next window follows them again: %1.")
                                   .arg(going.join(QLatin1String(", "))));
    QPushButton *quit = ask.addButton(local == 1 ? tr("&Stop it and quit") : tr("&Stop them and quit"),
                                      QMessageBox::DestructiveRole);
    ask.addButton(QMessageBox::Cancel);
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.exec();
    return ask.clickedButton() == quit;
}

void OrvExternalScriptEditor::updateLog()
{
    logTail_->poll();
}

// A run's end, the newest's or an older one's still going beside it: the
// status line tells it.
void OrvExternalScriptEditor::orvenzaFinished()
{
    if (auto *run = qobject_cast<Run *>(sender()))
        shownRun_ = run;
    showRun();
    // Someone waiting for a long run is likely in another window.
    if (!isActiveWindow())
        QApplication::alert(this);
}

void OrvExternalScriptEditor::runChanged()
{
    if (sender() == run_ && !run_->isOver()) {
        shownRun_ = run_;
        showRun();
    }
}

// The status line, the detail beside it, Stop and the clock, all from what
// the shown run says now.
void OrvExternalScriptEditor::showRun()
{
    tbStop->setVisible(run_ && !run_->isOver());
    showAlarm();
    if (!shownRun_) {
        elapsedTicker_->stop();
        return;
    }
    // The plot reads the newest run's log: how that run ended, if not
    // cleanly, goes first under it.
    QString ending;
    if (run_ && run_->isOver() && !(run_->status().outcome == RunStatus::Done && run_->status().exitCode == 0)) {
        const RunText ended = describeRun(run_->status(), QDateTime::currentDateTime());
        const QString why = ended.detail.section(QStringLiteral(" \u00b7 "), 0, 0);
        ending = why.isEmpty() || why.startsWith(QLatin1String("Took")) || ended.status.startsWith(why)
                     ? ended.status
                     : ended.status + QLatin1Char(' ') + why + QLatin1Char('.');
    }
    residualPlot->setRunEnding(ending);
    const RunStatus &status = shownRun_->status();
    const RunText shown = describeRun(status, QDateTime::currentDateTime());
    lblStatus->setText(shown.status);
    lblStatus->setToolTip(shown.toolTip);
    // Where the pane could not keep the log on disk, and holds it in memory.
    shownStoreNote_ = tbFeedback->text().storeNote();
    const QString detail = shownStoreNote_.isEmpty() ? shown.detail
                           : shown.detail.isEmpty()  ? shownStoreNote_
                                                     : shown.detail + QStringLiteral("  ") + shownStoreNote_;
    lblDetail->setText(detail);
    lblDetail->setToolTip(detail);
    pbFetch->setVisible(!status.runFolder.isEmpty() && !status.host.isEmpty());
    pbFetch->setToolTip(tr("Copy the run folder %1:%2 back beside the script").arg(status.host, status.runFolder));
    if (status.phase == RunStatus::Running && !status.unreachable) {
        if (!elapsedTicker_->isActive())
            elapsedTicker_->start();
    } else {
        elapsedTicker_->stop();
    }
}

// An action the user asked for that could not be done: said in a box of
// its own, which stays until closed, and holds nothing else up.
void OrvExternalScriptEditor::showFailure(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("failureMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false); // Stop and the rest of the window stay at hand
    box->show();
}

// Something Run has to say that is not about a run.
void OrvExternalScriptEditor::showNotice(const QString &text, const QString &detail)
{
    shownRun_ = nullptr;
    pbFetch->hide();
    showRun();
    lblStatus->setText(text);
    lblStatus->setToolTip(detail.isEmpty() ? text : text + QLatin1Char('\n') + detail);
    lblDetail->setText(detail);
    lblDetail->setToolTip(detail);
}

void OrvExternalScriptEditor::stopRun()
{
    if (run_)
        run_->stop();
}

// The dialog is made with the window and lives as long; it is modal, so
// showing it returns at once and the window takes no input while it is up.
void OrvExternalScriptEditor::showOptions()
{
    options_->show();
}

void OrvExternalScriptEditor::fileSelected(const QString &path)
{
    scriptPath_ = path;
    pathShownAtStart_ = false;
    const bool exists = QFile::exists(scriptPath_);
    showEditState();
    tbRun->setEnabled(exists);
    // Why Run is greyed, where the path names nothing.
    if (actPathProblem)
        actPathProblem->setVisible(!exists && !path.trimmed().isEmpty());

    // A job started for this script in an earlier session, perhaps still going.
    if (exists && !run_ && !lookingUp_) {
        const RememberedJob job = jobBook_.jobFor(scriptPath_);
        if (job.isValid())
            followAgain(job);
    }
}

// Taken up only if Slurm says the job is still queued or running (see
// SlurmRun::stillGoing); its log is then read from its start.
void OrvExternalScriptEditor::followAgain(const RememberedJob &remembered)
{
    SlurmRun *job = followJob(remembered, scriptPath_, jobBook_, this);
    if (!job)
        return;
    lookingUp_ = job;
    connect(job, &SlurmRun::stillGoing, this, [this, job] {
        lookingUp_ = nullptr;
        keepShownOutline();
        setLogPath(job->logPath());
        startPollingLog();
        adopt(job);
    });
    job->start();
}

// The shown run's folder, copied back beside its script while the window
// goes on; the bar stays with a failure until the next try.
void OrvExternalScriptEditor::fetchResults()
{
    if (!shownRun_ || fetch_)
        return;
    const RunStatus &status = shownRun_->status();
    fetch_ = new ResultFetch(SshHost(status.host), status.runFolder, QFileInfo(shownRun_->script()).absolutePath(), this);
    pbFetch->setEnabled(false);
    pbFetchProgress->setFormat(tr("%p%"));
    pbFetchProgress->setToolTip(tr("Fetching into %1").arg(QDir::toNativeSeparators(fetch_->target())));
    pbFetchProgress->show();
    connect(fetch_, &ResultFetch::progress, this, [this](qint64 arrived, qint64 total) {
        // In kibibytes: a progress bar counts in int.
        pbFetchProgress->setRange(0, total > 0 ? int(total / 1024) + 1 : 0);
        pbFetchProgress->setValue(int(arrived / 1024));
    });
    connect(fetch_, &ResultFetch::finished, this, [this](bool ok, const QString &message) {
        const QString target = QDir::toNativeSeparators(fetch_->target());
        fetch_->deleteLater();
        pbFetch->setEnabled(true);
        pbFetchProgress->setRange(0, 1);
        pbFetchProgress->setValue(ok ? 1 : 0);
        pbFetchProgress->setFormat(ok ? tr("Fetched") : tr("Fetch failed"));
        pbFetchProgress->setToolTip(ok ? tr("Fetched into %1").arg(target) : message);
    });
    fetch_->start();
}

// Help has no content; the button is part of the layout and does nothing.
void OrvExternalScriptEditor::showHelp()
{
}
