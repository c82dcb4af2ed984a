/*
 * Looks up a dialog's child widgets by type and object name and hands them back as a bundle of
 * plain pointers. Both optionsPartsOf overloads build an OptionsParts, whose constructor fills its
 * members through find. The bundle is a snapshot that owns nothing: its pointers hold only while
 * the widgets live, and a widget created later needs a new call.
 */
#pragma once

// The parts of the options dialog a test looks at or works, found by their
// object names: optionsPartsOf(dialog).le_editor_->text(). Those of the run
// target are none where no cluster can be reached from here.

#include "OrvScriptEditorOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

struct OptionsParts
{
    // Each string must equal the object name set in the dialog. A rename there still compiles and
    // shows only as a null member here.
    explicit OptionsParts(const QObject &d)
        : label(find<QLabel>(d, "label"))
        , le_editor_(find<QLineEdit>(d, "le_editor_"))
        , pbBrowse(find<QPushButton>(d, "pbBrowse"))
        , bbOkCancel(find<QDialogButtonBox>(d, "bbOkCancel"))
        , lblEditorProblem(find<QLabel>(d, "lblEditorProblem"))
        , cbNotices(find<QCheckBox>(d, "cbNotices"))
        , gbRunTarget(find<QGroupBox>(d, "gbRunTarget"))
        , cbRunTarget(find<QComboBox>(d, "cbRunTarget"))
        , lePartition(find<QLineEdit>(d, "lePartition"))
        , sbNodes(find<QSpinBox>(d, "sbNodes"))
        , sbTasksPerNode(find<QSpinBox>(d, "sbTasksPerNode"))
        , leTimeLimit(find<QLineEdit>(d, "leTimeLimit"))
        , leSbatchOptions(find<QLineEdit>(d, "leSbatchOptions"))
        , leSshHost(find<QLineEdit>(d, "leSshHost"))
        , cbSshFiles(find<QComboBox>(d, "cbSshFiles"))
        , leSharedLocal(find<QLineEdit>(d, "leSharedLocal"))
        , leSharedCluster(find<QLineEdit>(d, "leSharedCluster"))
        , leRunBase(find<QLineEdit>(d, "leRunBase"))
        , leClusterSolver(find<QLineEdit>(d, "leClusterSolver"))
        , lblRunTargetProblem(find<QLabel>(d, "lblRunTargetProblem"))
    {
    }

    QLabel *label;
    QLineEdit *le_editor_;
    QPushButton *pbBrowse;
    QDialogButtonBox *bbOkCancel;
    QLabel *lblEditorProblem;
    QCheckBox *cbNotices;
    QGroupBox *gbRunTarget;
    QComboBox *cbRunTarget;
    QLineEdit *lePartition;
    QSpinBox *sbNodes;
    QSpinBox *sbTasksPerNode;
    QLineEdit *leTimeLimit;
    QLineEdit *leSbatchOptions;
    QLineEdit *leSshHost;
    QComboBox *cbSshFiles;
    QLineEdit *leSharedLocal;
    QLineEdit *leSharedCluster;
    QLineEdit *leRunBase;
    QLineEdit *leClusterSolver;
    QLabel *lblRunTargetProblem;

private:
    template <class T>
    static T *find(const QObject &dialog, const char *name)
    {
        // Searches the whole tree below the dialog, and type and name must both match: a QLineEdit
        // asked for as a QSpinBox gives null. A const dialog still yields widgets a test can
        // change.
        return dialog.findChild<T *>(QLatin1String(name));
    }
};

inline OptionsParts optionsPartsOf(const QObject &dialog)
{
    return OptionsParts(dialog);
}

// The pointer must not be null, as it is dereferenced at once.
inline OptionsParts optionsPartsOf(const QObject *dialog)
{
    return OptionsParts(*dialog);
}
