#pragma once

#include "ResidualPlot.h"
#include "Run.h"
#include "RunBook.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class LogTail;
class LogView;
class QAction;
class QBoxLayout;
class QFrame;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;
class ResidualPlot;
class ResultFetch;
class RunList;
class RunWatch;

// The window's widgets a run is shown in, and where the view's own go.
struct RunViewPlaces
{
    LogView *pane;          // the log
    QLabel *paneTitle;      // above the pane: the log's path in its tip, the alarm bar before it
    QLabel *status;         // the status line; the detail and Fetch follow it in statusRow
    QToolButton *run;       // Stop goes after it, as it looks and in Tab order
    QWidget *beforeFetch;   // Fetch follows it in Tab order
    QWidget *area;          // what column lays out
    QBoxLayout *column;     // holds Run, the pane's title and statusRow
    QBoxLayout *statusRow;
};

// One run on show, whichever it is: its log in the pane, its residuals in
// the plot, the status line and the detail beside it, the alarm bar, Stop,
// and Fetch for a cluster run's folder. It is pointed at a run and reads
// only what that run says; a run not shown goes on elsewhere.
class RunView : public QObject
{
    Q_OBJECT

public:
    RunView(QMainWindow *window, const RunViewPlaces &places, ResidualPlot *plot);
    ~RunView() override;

    // Shows run from its log's start (none: an empty pane). A past run's
    // log is read only if it is still that run's; otherwise the plot draws
    // what was kept of it, and the detail says why the pane is empty. The
    // plot draws what the run's reading places (see RunList::plot).
    void show(Run *run, LogFate fate = LogFate::Intact, const QByteArray &keptOutline = QByteArray(),
              RunWatch *reading = nullptr);
    Run *shown() const { return shown_; }
    // The runs ticked in the list, drawn with the run shown, each named by its
    // script and when it started.
    void compare(const RunList &runs);
    // Reads what the log gained now.
    void poll();
    // The status line, the detail, Stop and the alarm, from what the run says now.
    void refresh();
    // The run's end is told here when it is the run shown (one whose end the window is not told of).
    void tellEnd(Run *run);
    // Something Run has to say that is not about a run.
    void showNotice(const QString &text, const QString &detail = QString());
    // An action that could not be done: a box that stays until closed and holds nothing up.
    void showFailure(const QString &text);
    // What the plot holds of the run shown, kept to be drawn behind its script's next run.
    void keepShownOutline();
    // The script in the path field: a target set while no run is shown is its.
    void setScript(const QString &script) { script_ = script; }

signals:
    // The run shown raised an alarm, or a new one: worth the user's attention.
    void alarmAppeared();

private:
    void addStopButton();
    void addDetail();
    void addPaneActions();
    void addAlarmBar();
    void showAlarm();
    void setLogPath(const QString &path);
    void stop();
    void fetchResults();
    void drawCompared();
    void plotReading(RunWatch *reading);

    QMainWindow *window_;
    RunViewPlaces places_;
    QToolButton *tbStop = nullptr;
    QLabel *lblDetail = nullptr;
    QPushButton *pbFetch = nullptr;
    QProgressBar *pbFetchProgress = nullptr;
    QAction *actLogAsInFile = nullptr;
    QAction *actOpenLogFolder = nullptr;
    QAction *actFixedWidthFont = nullptr;
    QFrame *alarmBar = nullptr;
    QLabel *lblAlarm = nullptr;
    QPushButton *pbAlarmStop = nullptr;
    ResidualPlot *plot_;
    std::unique_ptr<LogTail> logTail_;
    QPointer<RunWatch> reading_; // of the run shown, for the plot
    QPointer<Run> shown_;
    QString logPath_;
    QString script_;
    // The bar's alarm: a ConvergenceWatch::Alarm kind, or a job's time limit
    // coming before its target; and the one the user closed, until it changes.
    static constexpr int TimeLimitAlarm = 100;
    int shownAlarm_ = 0;
    int dismissedAlarm_ = 0;
    QPointer<ResultFetch> fetch_;
    QTimer *elapsedTicker_ = nullptr; // the time so far, while the run shown runs
    QString shownStoreNote_;          // the pane's note on where it keeps the log, as shown
    QString keptNote_;                // a past run's log that is gone or another's
    std::vector<ResidualPlot::ComparedRun> compared_; // the runs ticked in the list
    ResidualPlot::ComparedRun kept_;  // what was kept of the run shown, when its log is not its own any more
    QTimer *logNudge_ = nullptr;      // reads the log soon after its run says it grew
};
