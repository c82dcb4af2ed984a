#include "OrvExternalScriptEditor.h"

#include "ClusterSettings.h"
#include "EditorSettings.h"
#include "KeyValueFile.h"
#include "LogTail.h"
#include "OrvScriptEditorOptions.h"
#include "ResidualFeed.h"
#include "ResidualPlot.h"
#include "SlurmJob.h"
#include "SolverLocation.h"
#include "platform/editorlaunch.h"
#include "platform/plainfile.h"
#include "platform/processtree.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

// The manager's own view settings, beside the editor's file.
QString viewSettingsPath()
{
    return settingsDirectory() + QDir::separator() + QLatin1String(".scriptmonitor");
}

// 0:07, 12:34, 1:02:03
QString duration(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    const QString minutesAndSeconds = QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return minutesAndSeconds;
    return QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, QLatin1Char('0')));
}

} // namespace

OrvExternalScriptEditor::OrvExternalScriptEditor(Qt::WindowFlags flags)
    : QMainWindow(nullptr, flags)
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
    connect(pbHelp, &QPushButton::clicked, this, &OrvExternalScriptEditor::showHelp);

    solverPath_ = locateSolver();
    options_ = new OrvScriptEditorOptions(this);

    addPlot();
    addStopButton();

    elapsedTicker_ = new QTimer(this);
    elapsedTicker_->setObjectName(QStringLiteral("elapsedTicker"));
    elapsedTicker_->setInterval(1000);
    connect(elapsedTicker_, &QTimer::timeout, this, &OrvExternalScriptEditor::showElapsed);
}

// The residual plot in a dock beside the pane, hidden until a log has
// residuals, and its switch beside Options.
void OrvExternalScriptEditor::addPlot()
{
    residualPlot = new ResidualPlot;
    residualPlot->setObjectName(QStringLiteral("residualPlot"));
    plotDock = new QDockWidget(tr("Residuals"), this);
    plotDock->setObjectName(QStringLiteral("plotDock"));
    plotDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    plotDock->setWidget(residualPlot);
    addDockWidget(Qt::RightDockWidgetArea, plotDock);
    plotDock->hide();
    residualFeed_ = new ResidualFeed(residualPlot, this);
    logTail_->setObserver(residualFeed_);
    connect(residualFeed_, &ResidualFeed::residualsFound, this, &OrvExternalScriptEditor::showPlotIfWanted);
    connect(residualPlot, &ResidualPlot::hideRequested, this, [this] { setPlotShown(false); });

    tbPlot = new QToolButton;
    tbPlot->setObjectName(QStringLiteral("tbPlot"));
    tbPlot->setText(tr("Plot"));
    tbPlot->setToolTip(tr("Show the residual plot when a log has residuals"));
    tbPlot->setCheckable(true);
    horizontalLayout_2->insertWidget(horizontalLayout_2->indexOf(pbOptions), tbPlot);
    plotShown_ = readKeyValueFile(viewSettingsPath()).value(QStringLiteral("plot")) != QLatin1String("hidden");
    tbPlot->setChecked(plotShown_);
    connect(tbPlot, &QToolButton::toggled, this, &OrvExternalScriptEditor::setPlotShown);
}

void OrvExternalScriptEditor::addStopButton()
{
    tbStop = new QToolButton;
    tbStop->setObjectName(QStringLiteral("tbStop"));
    tbStop->setText(tr("Stop"));
    tbStop->setToolTip(tr("Stop the run: ends the solver, or cancels the cluster job"));
    tbStop->setSizePolicy(tbRun->sizePolicy());
    QPalette stopColours = tbStop->palette();
    stopColours.setColor(QPalette::Button, QColor(214, 96, 77));
    tbStop->setPalette(stopColours);
    verticalLayout->insertWidget(verticalLayout->indexOf(tbRun) + 1, tbStop);
    tbStop->hide();
    connect(tbStop, &QToolButton::clicked, this, &OrvExternalScriptEditor::stopRun);
}

OrvExternalScriptEditor::~OrvExternalScriptEditor()
{
    // A cluster job goes on; one being submitted is waited for (briefly), so
    // that it is remembered and a new session can follow it.
    if (job_)
        job_->finishSubmission(5000);
    // A solver still running ends with the window, and so does anything a
    // solver started. Its end must not reach the slots of a window already
    // half torn down, so cut it loose first.
    for (QProcess *solver : findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly)) {
        solver->disconnect(this);
        endProcessTree(*solver);
    }
}

void OrvExternalScriptEditor::browse()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open Script..."), QString(), tr("Script Files (*.py *.script);;All Files (*)"));
    if (!path.isEmpty())
        leFileName->setText(path);
}

void OrvExternalScriptEditor::editScript()
{
    if (!QFile::exists(scriptPath_))
        return;
    openInEditor(options_->editorProgram().toStdWString(), scriptPath_.toStdWString());
}

// Each run makes a process and a poll timer of its own and forgets them: a
// solver still running goes on beside the new one and reports its own end in
// the status line, and the timers all poll the newest log until the window closes.
void OrvExternalScriptEditor::run()
{
    if (scriptPath_.isEmpty())
        return;
    if (solverPath_.isEmpty()) {
        lblStatus->setText(tr("The solver was not found."));
        return;
    }

    // A new run of either kind takes the status line; a job followed so far
    // goes on on the cluster, unwatched. One still being submitted is left to
    // finish, so that it is remembered.
    if (job_) {
        job_->disconnect(this);
        if (job_->isSubmitting()) {
            SlurmJob *job = job_;
            const QString script = job->property("script").toString();
            connect(job, &SlurmJob::submitted, job, [job, script](const QString &jobId) {
                rememberJob(script, jobId);
                job->deleteLater();
            });
            connect(job, &SlurmJob::submitFailed, job, &QObject::deleteLater);
        } else {
            delete job_;
        }
        job_ = nullptr;
    }
    const ClusterSettings &cluster = options_->clusterSettings();

    logPath_ = scriptPath_ + QLatin1String(".log");
    logTail_->restart(logPath_);

    // The solver appends to its log; start each run from an empty one. Only a
    // plain file, and never created here: opening a FIFO for writing would
    // wait for a reader.
    {
        QFile log;
        openPlainFile(log, logPath_, QIODevice::WriteOnly | QIODevice::Truncate);
    }

    if (cluster.onCluster) {
        runOnCluster(cluster);
        return;
    }

    const QStringList arguments{QStringLiteral("-script"), scriptPath_, QStringLiteral("-nolog")};

    auto *solver = new QProcess(this);
    connect(solver, &QProcess::finished, this, &OrvExternalScriptEditor::orvenzaFinished);
    connect(solver, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            lblStatus->setText(tr("The solver could not be started."));
    });
    // Nobody reads the solver's own output; pipes would only fill up.
    solver->setStandardOutputFile(QProcess::nullDevice());
    solver->setStandardErrorFile(QProcess::nullDevice());

    lblStatus->setText(tr("Executing ..."));
    runClocks_[solver].start();
    newestSolver_ = solver;
    elapsedTicker_->start();
    startProcessTree(*solver, solverPath_, arguments);

    startPollingLog();
    updateStopButton();
}

void OrvExternalScriptEditor::startPollingLog()
{
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &OrvExternalScriptEditor::updateLog);
    poll->start(1000);
}

void OrvExternalScriptEditor::exit()
{
    QApplication::quit();
}

void OrvExternalScriptEditor::updateLog()
{
    logTail_->poll();
}

void OrvExternalScriptEditor::orvenzaFinished()
{
    const auto *solver = qobject_cast<const QProcess *>(sender());
    QString status;
    if (solver && solver->property("stopped").toBool())
        status = tr("Stopped.");
    else if (solver && solver->exitStatus() == QProcess::CrashExit)
        status = tr("The solver stopped abnormally.");
    else if (solver && solver->exitCode() != 0)
        status = tr("Done. (exit code %1)").arg(solver->exitCode());
    else
        status = tr("Done.");
    if (runClocks_.contains(solver))
        status += tr(" Took %1.").arg(duration(runClocks_.take(solver).elapsed()));
    lblStatus->setText(status);
    if (solver == newestSolver_) {
        newestSolver_ = nullptr;
        elapsedTicker_->stop();
    }
    updateStopButton();
    // Someone waiting for a long run is likely in another window.
    if (!isActiveWindow())
        QApplication::alert(this);
}

// The newest run's time so far, after the text that says it runs.
void OrvExternalScriptEditor::showElapsed()
{
    if (job_ && job_->record().state == JobRecord::Running && jobRunning_.isValid()) {
        lblStatus->setText(tr("Executing ...") + QLatin1Char(' ') + duration(jobRunning_.elapsed())
                           + tr(" (job %1)").arg(job_->jobId()));
        return;
    }
    if (!newestSolver_ || !runClocks_.contains(newestSolver_))
        return;
    lblStatus->setText(tr("Executing ...") + QLatin1Char(' ') + duration(runClocks_.value(newestSolver_).elapsed()));
}

void OrvExternalScriptEditor::stopRun()
{
    if (job_ && job_->isActive()) {
        lblStatus->setText(job_->jobId().isEmpty() ? tr("Cancelling ...") : tr("Cancelling job %1 ...").arg(job_->jobId()));
        job_->cancel();
    } else if (newestSolver_ && newestSolver_->state() != QProcess::NotRunning) {
        newestSolver_->setProperty("stopped", true);
        endProcessTree(*newestSolver_);
    }
}

void OrvExternalScriptEditor::updateStopButton()
{
    tbStop->setVisible((job_ && job_->isActive())
                       || (newestSolver_ && newestSolver_->state() != QProcess::NotRunning));
}

void OrvExternalScriptEditor::runOnCluster(const ClusterSettings &cluster)
{
    lblStatus->setText(tr("Submitting to Slurm ..."));
    auto *job = new SlurmJob(this);
    followJob(job, scriptPath_, false);
    job->submit(cluster.slurm, solverPath_, scriptPath_);
    startPollingLog();
    updateStopButton();
}

// Takes up a job: a new one (its log just emptied by Run), or one found for
// the script at a new start, whose log is then read from its start if the
// job is still queued or running.
void OrvExternalScriptEditor::followJob(SlurmJob *job, const QString &script, bool followedAgain)
{
    job_ = job;
    job->setProperty("script", script);
    jobClock_.start();
    jobRunning_.invalidate();
    const auto dropJob = [this, job] {
        forgetJob(job->jobId());
        if (job_ == job)
            job_ = nullptr;
        job->deleteLater();
        updateStopButton();
    };
    connect(job, &SlurmJob::submitted, this, [this, script](const QString &jobId) {
        rememberJob(script, jobId);
        lblStatus->setText(tr("Queued as job %1.").arg(jobId));
    });
    connect(job, &SlurmJob::submitFailed, this, [this, dropJob](const QString &message) {
        lblStatus->setText(message);
        dropJob();
    });
    connect(job, &SlurmJob::notAnswering, this, [this](const QString &message) {
        lblStatus->setText(tr("Slurm is not answering; trying again ..."));
        lblStatus->setToolTip(message);
    });
    connect(job, &SlurmJob::jobUnknown, this, [this, job, followedAgain, dropJob] {
        if (!followedAgain)
            lblStatus->setText(tr("Slurm no longer knows job %1.").arg(job->jobId()));
        dropJob();
    });
    auto takenUp = std::make_shared<bool>(!followedAgain);
    connect(job, &SlurmJob::recordChanged, this, [this, script, takenUp, dropJob](const JobRecord &record) {
        if (!*takenUp) {
            if (record.hasEnded()) {
                dropJob(); // over while nobody watched: nothing to take up
                return;
            }
            *takenUp = true;
            logPath_ = script + QLatin1String(".log");
            logTail_->restart(logPath_);
            startPollingLog();
        }
        showJob(record);
    });
}

void OrvExternalScriptEditor::showJob(const JobRecord &record)
{
    lblStatus->setToolTip(QString());
    const QString id = job_->jobId();
    QString status;
    switch (record.state) {
    case JobRecord::Unknown:
        return;
    case JobRecord::Pending:
        status = record.reason.isEmpty() ? tr("Queued as job %1.").arg(id)
                                         : tr("Queued as job %1 (%2).").arg(id, record.reason);
        break;
    case JobRecord::Running:
        if (!jobRunning_.isValid())
            jobRunning_.start();
        elapsedTicker_->start();
        showElapsed();
        updateStopButton();
        return;
    case JobRecord::Completed:
        status = record.exitCode == 0 ? tr("Done.") : tr("Done. (exit code %1)").arg(record.exitCode);
        break;
    case JobRecord::Failed:
        status = record.signal != 0 ? tr("The job failed (signal %1).").arg(record.signal)
                                    : tr("The job failed (exit code %1).").arg(record.exitCode);
        break;
    case JobRecord::Cancelled:
        status = tr("The job was cancelled.");
        break;
    case JobRecord::TimedOut:
        status = tr("The job reached its time limit.");
        break;
    case JobRecord::NodeFailed:
        status = tr("The job's node failed.");
        break;
    case JobRecord::OutOfMemory:
        status = tr("The job ran out of memory.");
        break;
    case JobRecord::Other:
        status = tr("The job ended: %1.").arg(record.stateName);
        break;
    }
    if (record.hasEnded()) {
        forgetJob(id);
        if (!newestSolver_)
            elapsedTicker_->stop();
        status += tr(" Took %1.").arg(duration(jobClock_.elapsed()));
        if (!isActiveWindow())
            QApplication::alert(this);
    }
    lblStatus->setText(status);
    updateStopButton();
}

void OrvExternalScriptEditor::setPlotShown(bool shown)
{
    plotShown_ = shown;
    {
        const QSignalBlocker quiet(tbPlot);
        tbPlot->setChecked(shown);
    }
    if (shown)
        showPlotIfWanted();
    else
        plotDock->hide();
    // Kept only where the editor's settings live; that folder is not made here.
    if (QFileInfo(settingsDirectory()).isDir()) {
        QMap<QString, QString> settings = readKeyValueFile(viewSettingsPath());
        settings.insert(QStringLiteral("plot"), shown ? QStringLiteral("shown") : QStringLiteral("hidden"));
        writeKeyValueFile(viewSettingsPath(), settings);
    }
}

void OrvExternalScriptEditor::showPlotIfWanted()
{
    if (!plotShown_ || residualPlot->isEmpty() || plotDock->isVisible())
        return;
    // The first time, the window grows to make room rather than squeeze the log.
    if (!plotSizedFor_ && !isMaximized() && !isFullScreen()) {
        plotSizedFor_ = true;
        const QRect screenArea = screen()->availableGeometry();
        resize(std::min(width() + residualPlot->sizeHint().width(), screenArea.width() - (frameGeometry().width() - width())),
               height());
        // Still on the screen: what no longer fits on the right moves left.
        const int overhang = frameGeometry().right() - screenArea.right();
        if (overhang > 0)
            move(std::max(screenArea.left(), x() - overhang), y());
    }
    plotDock->show();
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
    const bool exists = QFile::exists(scriptPath_);
    pbEdit->setEnabled(exists);
    tbRun->setEnabled(exists);

    // A job started for this script in an earlier session, perhaps still going.
    if (exists && !job_ && !newestSolver_) {
        const QString jobId = rememberedJob(scriptPath_);
        if (!jobId.isEmpty() && !SlurmJob::sbatchPath().isEmpty()) {
            auto *job = new SlurmJob(this);
            followJob(job, scriptPath_, true);
            job->follow(jobId);
        }
    }
}

// Help has no content; the button is part of the layout and does nothing.
void OrvExternalScriptEditor::showHelp()
{
}
