#pragma once

#include <QObject>

#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class OpenEditor;
class QToolButton;
class QWidget;

// The path field: the scripts last run in a menu at its end (or Down), a
// warning sign while the path names nothing, a script dropped on the window
// put in it, Enter to run a path typed or picked, and Edit, off while the
// editor it opened is still open.
class ScriptField : public QObject
{
    Q_OBJECT

public:
    ScriptField(QWidget *window, QLineEdit *field, QToolButton *run, QPushButton *edit);
    ~ScriptField() override;

    // The script shown when the window opens, selected so that typing
    // replaces it. Enter runs only a path typed or picked since, so that a
    // returning user's first Enter empties no log.
    void showAtStart(const QString &script);
    // Picks a script in a file dialog, in the folder of the one in the field.
    void browse();
    // A path typed or picked, even when it is the path already there.
    void picked(const QString &path);
    // A run's script brought into the field, unless the field holds it already.
    void bring(const QString &script);
    // The field's path changed: Run, Edit and the warning sign follow whether it names something.
    void pathChanged(bool exists);
    // Opens the script in program; what went wrong, if anything. An editor
    // other than the default is waited for by a timer, not by the event loop
    // standing still: the log, the plot and the clock go on meanwhile.
    QString edit(const QString &program);

signals:
    void runAsked();

private:
    void showRecentScripts();
    void showEditState();

    QAction *actRecentScripts_ = nullptr;
    QMenu *recentMenu_ = nullptr;
    QAction *actPathProblem_ = nullptr;
    QLineEdit *field_;
    QToolButton *run_;
    QPushButton *edit_;
    std::unique_ptr<OpenEditor> editor_; // the editor Edit waits for
    QTimer *editorWatch_;                 // asks whether it has ended
    bool shownAtStart_ = false; // the field holds what the window opened with
};
