#pragma once

#include "ui_OrvExternalScriptEditor.h"

#include "JobBook.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>

class LogTail;
class OpenEditor;
class OrvScriptEditorOptions;
class QAction;
class QDockWidget;
class QFrame;
class QMenu;
class QLabel;
class QProgressBar;
class QPushButton;
class ResultFetch;
class QTimer;
class QToolButton;
class ResidualPlot;
class Run;
class SlurmRun;

// The script named on a command line (the program's name first): its last
// argument that is not an option, as an absolute path in the system's form
// (backslashes on Windows); empty if none.
QString scriptFromArguments(const QStringList &arguments);

// The manager's main window: pick a script, run it through the solver while its
// log is tailed into the output pane, open it in the editor. A run itself, here
// or on a cluster, is a Run object; the window starts it, shows what it says,
// and hands Stop to it.
class OrvExternalScriptEditor : public QMainWindow, public Ui_ExternalScriptEditor
{
    Q_OBJECT

public:
    explicit OrvExternalScriptEditor(Qt::WindowFlags flags = {});
    ~OrvExternalScriptEditor() override;

    // The script shown when the window opens, selected so that typing
    // replaces it. Run (or F5) runs it; Enter runs only a path typed or
    // picked since, so that a returning user's first Enter empties no log.
    void showScriptAtStart(const QString &script);
    // Whether the window may go: asks first while a run on this computer
    // would end with it, naming the cluster jobs that go on.
    bool mayQuit();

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
    // Beside the status line: the time a run has taken so far or took, its
    // exit code, its job id.
    QLabel *lblDetail = nullptr;
    // Beside it, for a run whose folder is on the cluster: copies the folder
    // back beside the script, and shows how far that got (or why it failed,
    // until the next try).
    QPushButton *pbFetch = nullptr;
    QProgressBar *pbFetchProgress = nullptr;
    // In the pane's context menu: the log's text as the file has it, or a
    // paragraph per poll (the choice kept between starts), and the log's folder
    // opened in the desktop's file manager.
    QAction *actLogAsInFile = nullptr;
    QAction *actOpenLogFolder = nullptr;
    // Also there: the log in a fixed-width font (kept between starts).
    QAction *actFixedWidthFont = nullptr;
    // Above the pane while the residuals say something is wrong (a quantity
    // broken or diverging, or none making progress), with Stop beside.
    QFrame *alarmBar = nullptr;
    QLabel *lblAlarm = nullptr;
    QPushButton *pbAlarmStop = nullptr;
    // In the path field: the scripts last run, newest first, in a menu.
    QAction *actRecentScripts = nullptr;
    QMenu *recentMenu = nullptr;
    // Also in the path field, while the path names nothing: a warning sign
    // whose tool tip says why Edit and Run are greyed.
    QAction *actPathProblem = nullptr;

private:
    void addStopButton();
    void startPollingLog();
    void startRun(Run *run);
    void adopt(Run *run);
    void followAgain(const RememberedJob &job);
    bool mayRunNow();
    void showGoingRun(Run *going);
    void runAgainOnceOver(QObject *going, const QString &script);
    void fetchResults();
    void runChanged();
    void showRun();
    void showNotice(const QString &text, const QString &detail = QString());
    void showFailure(const QString &text);
    void stopRun();
    void showEditState();
    void addPaneActions();
    void addRecentScripts();
    void showRecentScripts();
    void setLogPath(const QString &path);
    void addAlarmBar();
    void keepShownOutline();
    void showAlarm();

    QString solverPath_;
    QString solverSearch_; // where the solver was looked for, when it was not found
    // The bar's alarm: a ConvergenceWatch::Alarm kind, or a job's time limit
    // coming before its target; and the one the user closed, until it changes.
    static constexpr int TimeLimitAlarm = 100;
    int shownAlarm_ = 0;
    int dismissedAlarm_ = 0;
    QString scriptPath_;
    bool pathShownAtStart_ = false; // the path field holds what the window opened with
    QString logPath_;
    std::unique_ptr<LogTail> logTail_;          // follows the log into tbFeedback; restarted by each run
    OrvScriptEditorOptions *options_ = nullptr; // the one options dialog, a child of the window
    JobBook jobBook_;           // cluster jobs that a new session follows again
    QPointer<Run> run_;         // the newest run: the one Stop ends
    QString runAgainPending_;   // a script to run again once its run going is over
    QPointer<Run> shownRun_;    // the run the status line speaks of: the newest, or one whose end came last
    QPointer<SlurmRun> lookingUp_; // a job of an earlier session, until Slurm says whether it still goes
    QPointer<ResultFetch> fetch_; // results being copied back
    QTimer *elapsedTicker_ = nullptr; // shows the shown run's time so far while it runs
    QString shownStoreNote_;          // the pane's note on where it keeps the log, as shown
    QTimer *logNudge_ = nullptr;      // reads the log soon after its run says it grew
    std::unique_ptr<OpenEditor> editor_; // the editor Edit waits for; Edit is off until it ends
    QTimer *editorWatch_ = nullptr;      // asks whether it has ended
};
