#pragma once

#include "ui_OrvExternalScriptEditor.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class LogTail;
class OrvScriptEditorOptions;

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

private:
    QString solverPath_;
    QString scriptPath_;
    QString logPath_;
    std::unique_ptr<LogTail> logTail_;          // follows the log into tbFeedback; restarted by each run
    OrvScriptEditorOptions *options_ = nullptr; // the one options dialog, a child of the window
};
