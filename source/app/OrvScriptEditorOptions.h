#pragma once

#include "ClusterSettings.h"
#include "ui_OrvScriptEditorOptions.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QSpinBox;

// The options dialog: which text editor opens scripts, kept in the per-user
// settings file; and, where Slurm's sbatch or an SSH client is installed,
// whether Run starts the solver on this computer or submits it to a cluster
// (here, or over SSH), kept in a file of its own.
class OrvScriptEditorOptions : public QDialog, private Ui_ScriptEditorOptions
{
    Q_OBJECT

public:
    explicit OrvScriptEditorOptions(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~OrvScriptEditorOptions() override;

    // The editor to use: the command if something exists at it as a path, or
    // the program a name stands for on the search path, else the default.
    QString editorProgram() const;
    // Where Run starts the solver, as last confirmed with OK.
    const ClusterSettings &clusterSettings() const { return cluster_; }

    void setVisible(bool visible) override;

public slots:
    void okClicked();
    void cancelClicked();
    void browse();
    void fileSelected(const QString &text);

private:
    bool holdForEditorProblem();
    void buildRunTarget();
    void buildNoticeChoice();
    void showCluster(const ClusterSettings &settings);
    void enableFields();
    ClusterSettings clusterFromFields() const;

    // The run target's controls, added below the editor's.
    QGroupBox *gbRunTarget = nullptr;
    QComboBox *cbRunTarget = nullptr;
    QLineEdit *lePartition = nullptr;
    QSpinBox *sbNodes = nullptr;
    QSpinBox *sbTasksPerNode = nullptr;
    QLineEdit *leTimeLimit = nullptr;
    QLineEdit *leSbatchOptions = nullptr;
    // Slurm over SSH.
    QLineEdit *leSshHost = nullptr;
    QComboBox *cbSshFiles = nullptr; // "Shared folder" or "Copy to the cluster"
    QLineEdit *leSharedLocal = nullptr;
    QLineEdit *leSharedCluster = nullptr;
    QLineEdit *leRunBase = nullptr;
    QLineEdit *leClusterSolver = nullptr;
    // Under them, while the choice cannot run: why, and OK waits.
    QLabel *lblRunTargetProblem = nullptr;
    // Under the editor's field, after an OK with a command that names no program.
    QLabel *lblEditorProblem = nullptr;
    // Desktop notices of a run's end or alarm while the window is not in front.
    QCheckBox *cbNotices = nullptr;

    ClusterSettings cluster_;
    // Follows the field on every change, so it is in force (for Edit) before
    // OK; OK only writes it to the settings file.
    QString editorCommand_;
    bool buttonPictures_ = false; // OK's and Cancel's, added at the first showing
};
