#pragma once

#include "ui_OrvExternalScriptEditor.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QString>

#include <memory>

class LogTail;
class OrvScriptEditorOptions;
class QDockWidget;
class QProcess;
class QTimer;
class QToolButton;
class ResidualFeed;
class ResidualPlot;
class SlurmJob;
struct ClusterSettings;
struct JobRecord;

// The manager's main window: pick a script, run it through the solver while its
// log is tailed into the output pane, open it in the editor.
class OrvExternalScriptEditor : public QMainWindow, public Ui_ExternalScriptEditor
{
    Q_OBJECT

public:
    explicit OrvExternalScriptEditor(Qt::WindowFlags flags = {});
    ~OrvExternalScriptEditor() override;

public slots:
    void browse();
    void editScript();
    void run();
    void exit();
    void updateLog();
    void orvenzaFinished();
    void showOptions();
    void fileSelected(const QString &path);
    void showHelp();

public:
    // The residual plot, beside the pane; there while a log has residuals,
    // unless the user hid it. The choice is kept between starts.
    ResidualPlot *residualPlot = nullptr;
    QDockWidget *plotDock = nullptr;
    QToolButton *tbPlot = nullptr;
    // Below Run while a run goes: ends a local solver's process tree, or
    // cancels a cluster job.
    QToolButton *tbStop = nullptr;

private:
    void addPlot();
    void addStopButton();
    void setPlotShown(bool shown);
    void showPlotIfWanted();
    void showElapsed();
    void stopRun();
    void updateStopButton();
    void startPollingLog();
    void runOnCluster(const ClusterSettings &cluster);
    void followJob(SlurmJob *job, const QString &script, bool followedAgain);
    void showJob(const JobRecord &record);

    QString solverPath_;
    QString scriptPath_;
    QString logPath_;
    std::unique_ptr<LogTail> logTail_;          // follows the log into tbFeedback; restarted by each run
    OrvScriptEditorOptions *options_ = nullptr; // the one options dialog, a child of the window
    ResidualFeed *residualFeed_ = nullptr;
    bool plotShown_ = true;
    bool plotSizedFor_ = false; // the window has grown once to make room for it
    QHash<const QProcess *, QElapsedTimer> runClocks_; // each running solver's time so far
    QProcess *newestSolver_ = nullptr;
    QTimer *elapsedTicker_ = nullptr;
    SlurmJob *job_ = nullptr;   // the cluster job followed, if any; it outlives the window
    QElapsedTimer jobClock_;    // since it was submitted, or taken up again
    QElapsedTimer jobRunning_;  // since it was first seen running
};
