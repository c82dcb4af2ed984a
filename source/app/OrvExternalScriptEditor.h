#pragma once

#include "ui_OrvExternalScriptEditor.h"

#include <QMainWindow>

class GoingRuns;
class OrvScriptEditorOptions;
class PlotPanel;
class Run;
class RunList;
class RunStarter;
class RunView;
class RunsPanel;
class ScriptField;
class SweepPanel;

// The manager's main window: pick a script, run it through the solver while its
// log is tailed into the output pane, open it in the editor. It makes the
// panels and wires them: the list of runs (which owns every run), the view of
// the run shown, the path field, the plot and the sweep. Its form is its own:
// each panel is given the widgets of it that the panel works.
class OrvExternalScriptEditor : public QMainWindow, private Ui_ExternalScriptEditor
{
    Q_OBJECT

public:
    explicit OrvExternalScriptEditor(Qt::WindowFlags flags = {});
    ~OrvExternalScriptEditor() override;

    // The script shown when the window opens (see ScriptField::showAtStart).
    void showScriptAtStart(const QString &script);
    // Whether the window may go (see GoingRuns::mayQuit).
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

private:
    void showRun(Run *run);
    void follow(Run *run);
    void startPollingLog();

    QString scriptPath_;
    OrvScriptEditorOptions *options_ = nullptr; // the one options dialog, a child of the window
    RunList *runList_ = nullptr;
    RunStarter *starter_ = nullptr;
    PlotPanel *plotPanel_ = nullptr;
    RunView *runView_ = nullptr;
    ScriptField *scriptField_ = nullptr;
    RunsPanel *runsPanel_ = nullptr;
    SweepPanel *sweepPanel_ = nullptr;
    GoingRuns *going_ = nullptr; // asked before a script runs again, and before the window goes
    bool polling_ = false;
};
