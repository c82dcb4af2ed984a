#include "OrvScriptEditorOptions.h"

#include "EditorSettings.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>

namespace {
const QString DefaultEditor = QString::fromStdWString(DefaultEditorCommand);
}

OrvScriptEditorOptions::OrvScriptEditorOptions(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , editorCommand_(DefaultEditor)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setupUi(this);

    connect(bbOkCancel, &QDialogButtonBox::accepted, this, &OrvScriptEditorOptions::okClicked);
    connect(bbOkCancel, &QDialogButtonBox::rejected, this, &OrvScriptEditorOptions::cancelClicked);
    connect(pbBrowse, &QPushButton::clicked, this, &OrvScriptEditorOptions::browse);
    connect(le_editor_, &QLineEdit::textChanged, this, &OrvScriptEditorOptions::fileSelected);

    const LoadedSettings settings = loadSettings();
    switch (settings.outcome) {
    case LoadedSettings::Missing:
        saveSettings(editorCommand_);
        break;
    case LoadedSettings::Read:
        // Each editor element in turn, so the last one is the command in force.
        for (const QString &editorCommand : settings.editorCommands) {
            le_editor_->setText(editorCommand);
            editorCommand_ = le_editor_->text();
        }
        break;
    case LoadedSettings::Unusable: // keep the default, and leave the file for the user to mend
        break;
    }

    buildRunTarget();
}

// Only where sbatch can be found; elsewhere Run always starts the solver here.
void OrvScriptEditorOptions::buildRunTarget()
{
    if (SlurmRun::sbatchPath().isEmpty())
        return;
    cluster_ = loadClusterSettings();

    gbRunTarget = new QGroupBox(tr("Run on"), this);
    gbRunTarget->setObjectName(QStringLiteral("gbRunTarget"));
    auto *form = new QFormLayout(gbRunTarget);
    cbRunTarget = new QComboBox(gbRunTarget);
    cbRunTarget->setObjectName(QStringLiteral("cbRunTarget"));
    cbRunTarget->addItems({tr("This computer"), tr("Slurm cluster")});
    lePartition = new QLineEdit(gbRunTarget);
    lePartition->setObjectName(QStringLiteral("lePartition"));
    lePartition->setPlaceholderText(tr("the cluster's default"));
    sbNodes = new QSpinBox(gbRunTarget);
    sbNodes->setObjectName(QStringLiteral("sbNodes"));
    sbNodes->setRange(1, 100000);
    sbTasksPerNode = new QSpinBox(gbRunTarget);
    sbTasksPerNode->setObjectName(QStringLiteral("sbTasksPerNode"));
    sbTasksPerNode->setRange(1, 100000);
    leTimeLimit = new QLineEdit(gbRunTarget);
    leTimeLimit->setObjectName(QStringLiteral("leTimeLimit"));
    leTimeLimit->setPlaceholderText(tr("the partition's, or e.g. 2:00:00"));
    leSbatchOptions = new QLineEdit(gbRunTarget);
    leSbatchOptions->setObjectName(QStringLiteral("leSbatchOptions"));
    leSbatchOptions->setPlaceholderText(tr("e.g. --account=cfd --qos=normal"));
    form->addRow(tr("Run target"), cbRunTarget);
    form->addRow(tr("Partition"), lePartition);
    form->addRow(tr("Nodes"), sbNodes);
    form->addRow(tr("Tasks per node"), sbTasksPerNode);
    form->addRow(tr("Time limit"), leTimeLimit);
    form->addRow(tr("Other sbatch options"), leSbatchOptions);
    connect(cbRunTarget, &QComboBox::currentIndexChanged, this,
            [this](int index) { enableSlurmFields(index == 1); });

    // However the dialog is left without OK (Cancel, Escape, its close
    // button), it shows next time what is in force.
    connect(this, &QDialog::rejected, this, [this] { showCluster(cluster_); });

    // Between the editor's part and the buttons.
    gridLayout->removeItem(horizontalLayout_2);
    gridLayout->addWidget(gbRunTarget, 1, 0);
    gridLayout->addLayout(horizontalLayout_2, 2, 0);
    showCluster(cluster_);
}

void OrvScriptEditorOptions::showCluster(const ClusterSettings &settings)
{
    if (!gbRunTarget)
        return;
    cbRunTarget->setCurrentIndex(settings.onCluster ? 1 : 0);
    enableSlurmFields(settings.onCluster);
    lePartition->setText(settings.slurm.partition);
    sbNodes->setValue(settings.slurm.nodes);
    sbTasksPerNode->setValue(settings.slurm.tasksPerNode);
    leTimeLimit->setText(settings.slurm.timeLimit);
    leSbatchOptions->setText(settings.slurm.extraOptions);
}

// The job's fields mean something only when the cluster is the target.
void OrvScriptEditorOptions::enableSlurmFields(bool enabled)
{
    for (QWidget *field : std::initializer_list<QWidget *>{lePartition, sbNodes, sbTasksPerNode, leTimeLimit, leSbatchOptions})
        field->setEnabled(enabled);
}

ClusterSettings OrvScriptEditorOptions::clusterFromFields() const
{
    ClusterSettings settings;
    settings.onCluster = cbRunTarget->currentIndex() == 1;
    settings.slurm.partition = lePartition->text().trimmed();
    settings.slurm.nodes = sbNodes->value();
    settings.slurm.tasksPerNode = sbTasksPerNode->value();
    settings.slurm.timeLimit = leTimeLimit->text().trimmed();
    settings.slurm.extraOptions = leSbatchOptions->text().trimmed();
    return settings;
}

OrvScriptEditorOptions::~OrvScriptEditorOptions() = default;

QString OrvScriptEditorOptions::editorProgram() const
{
    return QFile::exists(editorCommand_) ? editorCommand_ : DefaultEditor;
}

void OrvScriptEditorOptions::okClicked()
{
    editorCommand_ = le_editor_->text();
    saveSettings(editorCommand_);
    // Its file is written only when the choice changes, so that a dialog
    // confirmed as it was leaves the settings folder as it was.
    if (gbRunTarget) {
        const ClusterSettings chosen = clusterFromFields();
        if (chosen != cluster_) {
            cluster_ = chosen;
            saveClusterSettings(cluster_);
        }
    }
}

// The field's text already is the command (fileSelected follows every change),
// so Cancel changes nothing: what was typed stays in force until the manager
// quits, and only the settings file keeps the previous choice.
void OrvScriptEditorOptions::cancelClicked()
{
    le_editor_->setText(editorCommand_);
    showCluster(cluster_);
}

void OrvScriptEditorOptions::browse()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Editor Program"), QString(),
                                                      tr("Editors (*.exe);;All Files (*)"));
    if (!path.isEmpty())
        le_editor_->setText(path);
}

void OrvScriptEditorOptions::fileSelected(const QString &text)
{
    editorCommand_ = text;
}
