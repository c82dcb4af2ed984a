/*
 * Collects pointers to a window's child objects in one plain struct, so that a test can reach them
 * as members. The partsOf overloads take the window as a reference, a pointer or a unique_ptr, and
 * each builds a WindowParts, whose constructor does every lookup at once. The result is a
 * snapshot: one kept in a variable does not notice parts created or destroyed afterwards, so call
 * partsOf again after such a change.
 */
#pragma once

// The parts of a main window a test looks at or works, found by their object
// names (widgets, actions, layouts) or their type (the window's own objects):
// partsOf(window).lblStatus->text(). Looked up anew each time, so that parts
// a window makes later are found as well.

#include "LogView.h"
#include "OrvExternalScriptEditor.h"
#include "ResidualPlot.h"
#include "RunList.h"
#include "RunView.h"
#include "RunsPanel.h"
#include "SweepPanel.h"
#include "parts.h"

#include <QAction>
#include <QDockWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// Owns none of the objects it points to. Copies are cheap and share the same parts, and the
// pointers dangle once the window has deleted those parts.
struct WindowParts
{
    // The strings must equal the object names set in the window; the compiler checks neither them
    // nor the types asked for. The member runsPanel is the one whose name differs from its string,
    // "runsDock". Members are initialised in the order they are declared below, so put a new one
    // at the same place in both lists to avoid a compiler warning. The last two go by type alone,
    // through findChild, which searches all descendants and gives null when there is none.
    explicit WindowParts(const QObject &w)
        : label(part<QLabel>(w, "label"))
        , label_2(part<QLabel>(w, "label_2"))
        , leFileName(part<QLineEdit>(w, "leFileName"))
        , pbBrowse(part<QPushButton>(w, "pbBrowse"))
        , pbEdit(part<QPushButton>(w, "pbEdit"))
        , tbRun(part<QToolButton>(w, "tbRun"))
        , tbFeedback(part<LogView>(w, "tbFeedback"))
        , pbHelp(part<QPushButton>(w, "pbHelp"))
        , lblStatus(part<QLabel>(w, "lblStatus"))
        , pbOptions(part<QPushButton>(w, "pbOptions"))
        , pbExit(part<QPushButton>(w, "pbExit"))
        , centralwidget(part<QWidget>(w, "centralwidget"))
        , verticalLayout(part<QVBoxLayout>(w, "verticalLayout"))
        , horizontalLayout(part<QHBoxLayout>(w, "horizontalLayout"))
        , horizontalLayout_2(part<QHBoxLayout>(w, "horizontalLayout_2"))
        , tbStop(part<QToolButton>(w, "tbStop"))
        , lblDetail(part<QLabel>(w, "lblDetail"))
        , pbFetch(part<QPushButton>(w, "pbFetch"))
        , pbFetchProgress(part<QProgressBar>(w, "pbFetchProgress"))
        , alarmBar(part<QFrame>(w, "alarmBar"))
        , lblAlarm(part<QLabel>(w, "lblAlarm"))
        , pbAlarmStop(part<QPushButton>(w, "pbAlarmStop"))
        , actLogAsInFile(part<QAction>(w, "actLogAsInFile"))
        , actOpenLogFolder(part<QAction>(w, "actOpenLogFolder"))
        , actFixedWidthFont(part<QAction>(w, "actFixedWidthFont"))
        , actPathProblem(part<QAction>(w, "actPathProblem"))
        , actRecentScripts(part<QAction>(w, "actRecentScripts"))
        , recentMenu(part<QMenu>(w, "recentMenu"))
        , runsPanel(part<RunsPanel>(w, "runsDock"))
        , runsTable(part<QTableView>(w, "runsTable"))
        , runsFilter(part<QLineEdit>(w, "runsFilter"))
        , tbStopSelected(part<QToolButton>(w, "tbStopSelected"))
        , residualPlot(part<ResidualPlot>(w, "residualPlot"))
        , plotDock(part<QDockWidget>(w, "plotDock"))
        , tbPlot(part<QToolButton>(w, "tbPlot"))
        , sweepPanel(part<SweepPanel>(w, "sweepPanel"))
        , tbSweep(part<QToolButton>(w, "tbSweep"))
        , runList(w.findChild<RunList *>())
        , runView(w.findChild<RunView *>())
    {
    }

    // The window's form.
    QLabel *label;
    QLabel *label_2;
    QLineEdit *leFileName;
    QPushButton *pbBrowse;
    QPushButton *pbEdit;
    QToolButton *tbRun;
    // A LogView, unlike the other members starting with "tb", which are tool buttons.
    LogView *tbFeedback;
    QPushButton *pbHelp;
    QLabel *lblStatus;
    QPushButton *pbOptions;
    QPushButton *pbExit;
    QWidget *centralwidget;
    QVBoxLayout *verticalLayout;
    QHBoxLayout *horizontalLayout;
    QHBoxLayout *horizontalLayout_2;
    // The run shown (RunView's).
    QToolButton *tbStop;
    QLabel *lblDetail;
    QPushButton *pbFetch;
    // A progress bar, although the other members starting with "pb" are push buttons.
    QProgressBar *pbFetchProgress;
    QFrame *alarmBar;
    QLabel *lblAlarm;
    QPushButton *pbAlarmStop;
    QAction *actLogAsInFile;
    QAction *actOpenLogFolder;
    QAction *actFixedWidthFont;
    // The path field's (ScriptField's).
    QAction *actPathProblem;
    QAction *actRecentScripts;
    QMenu *recentMenu;
    // The list of runs.
    RunsPanel *runsPanel;
    QTableView *runsTable;
    QLineEdit *runsFilter;
    QToolButton *tbStopSelected;
    // The plot.
    ResidualPlot *residualPlot;
    QDockWidget *plotDock;
    QToolButton *tbPlot;
    // The sweep.
    SweepPanel *sweepPanel;
    QToolButton *tbSweep;
    // The window's objects that are not widgets.
    RunList *runList;
    // Null if the window had no such object when the lookup was made; check it before use where
    // that can happen.
    RunView *runView;
};

// A const window is enough: the lookups yield non-const pointers, so a test can still click or
// edit the parts.
inline WindowParts partsOf(const QObject &window)
{
    return WindowParts(window);
}

// The pointer must not be null, as it is dereferenced at once.
inline WindowParts partsOf(const QObject *window)
{
    return WindowParts(*window);
}

// Needed because a unique_ptr does not convert to a plain pointer by itself. Window is deduced
// from the argument and must be a complete type derived from QObject, since the object is bound to
// a const QObject reference. The unique_ptr must hold a window and keeps its ownership.
template <class Window>
WindowParts partsOf(const std::unique_ptr<Window> &window)
{
    return WindowParts(*window);
}
