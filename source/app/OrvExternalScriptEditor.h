#pragma once

#include "ui_OrvExternalScriptEditor.h"

#include "JobBook.h"

#include <QMainWindow>

class GoingRuns;
class OrvScriptEditorOptions;
class QDockWidget;
class QToolButton;
class ResidualPlot;
class Run;
class RunList;
class RunView;
class RunNotices;
class RunsPanel;
class ScriptField;
class SweepPanel;

// The manager's main window: pick a script, run it through the solver while its
// log is tailed into the output pane, open it in the editor. It makes the
// panels and wires them: the list of runs (which owns every run), the view of
// the run shown, the path field, and the plot.
class OrvExternalScriptEditor : public QMainWindow, public Ui_ExternalScriptEditor
{
    Q_OBJECT

public:
    explicit OrvExternalScriptEditor(Qt::WindowFlags flags = {});
    ~OrvExternalScriptEditor() override;

    // The script shown when the window opens (see ScriptField::showAtStart).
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
    // The panels, and the widgets tests and users reach through them.
    RunList *runList = nullptr;
    RunsPanel *runsPanel = nullptr;
    RunView *runView = nullptr;
    ScriptField *scriptField = nullptr;
    SweepPanel *sweepPanel = nullptr;
    QToolButton *tbSweep = nullptr;
    ResidualPlot *residualPlot = nullptr;
    QDockWidget *plotDock = nullptr;
    QToolButton *tbPlot = nullptr;

private:
    void showRun(Run *run);
    void startPollingLog();
    Run *startCase(const QString &script, QString *problem);
    Run *takeCase(Run *run);

    QString solverPath_;
    QString solverSearch_; // where the solver was looked for, when it was not found
    QString scriptPath_;
    OrvScriptEditorOptions *options_ = nullptr; // the one options dialog, a child of the window
    JobBook jobBook_;           // cluster jobs that a new session follows again
    GoingRuns *going_ = nullptr; // asked before a script runs again, and before the window goes
    RunNotices *notices_ = nullptr;
    bool polling_ = false;
};
