#include "OrvScriptEditorOptions.h"

#include "EditorSettings.h"
#include "RunNotices.h"
#include "RunTargets.h"
#include "SlurmRun.h"
#include "platform/editorlaunch.h"
#include "platform/sshclient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>

#include <algorithm>

namespace {
const QString DefaultEditor = QString::fromStdWString(DefaultEditorCommand);

// The application's style, but for pictures on a button box's buttons.
class NoButtonPictures : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// OK and Cancel without their pictures: looking those up reads the icon theme
// and decodes images, which would hold the main window's first paint, the
// dialog being made with the window. They are added when it first shows.
void addButtonsWithoutPictures(QDialogButtonBox *box)
{
    NoButtonPictures plain;
    box->setStyle(&plain);
    box->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    box->setStyle(nullptr);
    for (QAbstractButton *button : box->buttons())
        button->setStyle(nullptr);
}
} // namespace

OrvScriptEditorOptions::OrvScriptEditorOptions(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , editorCommand_(DefaultEditor)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setupUi(this);
    addButtonsWithoutPictures(bbOkCancel);

    // OK is taken only once an editor that names nothing has been said (a
    // second OK keeps it all the same); then the dialog hides, and okClicked().
    disconnect(bbOkCancel, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bbOkCancel, &QDialogButtonBox::accepted, this, [this] {
        if (holdForEditorProblem())
            return;
        accept();
        okClicked();
    });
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

    lblEditorProblem = new QLabel(groupBox);
    lblEditorProblem->setObjectName(QStringLiteral("lblEditorProblem"));
    lblEditorProblem->setWordWrap(true);
    QPalette warning = lblEditorProblem->palette();
    warning.setColor(QPalette::WindowText, QColor(170, 20, 20));
    lblEditorProblem->setPalette(warning);
    lblEditorProblem->hide();
    verticalLayout->insertWidget(1, lblEditorProblem);
    connect(le_editor_, &QLineEdit::textChanged, lblEditorProblem, &QLabel::hide);
    connect(this, &QDialog::rejected, lblEditorProblem, &QLabel::hide);

    buildRunTarget();
    buildNoticeChoice();
}

void OrvScriptEditorOptions::setVisible(bool visible)
{
    if (visible && !buttonPictures_) {
        buttonPictures_ = true;
        const QStyle *style = bbOkCancel->style();
        if (style->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons, nullptr, bbOkCancel)) {
            bbOkCancel->button(QDialogButtonBox::Ok)
                ->setIcon(style->standardIcon(QStyle::SP_DialogOkButton, nullptr, bbOkCancel));
            bbOkCancel->button(QDialogButtonBox::Cancel)
                ->setIcon(style->standardIcon(QStyle::SP_DialogCancelButton, nullptr, bbOkCancel));
        }
    }
    QDialog::setVisible(visible);
}

// Whether OK waits, having said that the editor field names no program.
bool OrvScriptEditorOptions::holdForEditorProblem()
{
    const QString command = le_editor_->text();
    if (lblEditorProblem->isVisible() || command.isEmpty() || command == DefaultEditor || QFile::exists(command)
        || !findProgram(command.toStdWString()).empty())
        return false;
    lblEditorProblem->setText(
        tr("No program \"%1\" is found, at that path or on the search path (PATH): Edit would open scripts in the "
           "default editor. Give the editor's full path or choose it with Browse; OK again keeps it as it is.")
            .arg(command));
    lblEditorProblem->show();
    le_editor_->setFocus();
    return true;
}

// Under the rest, before the buttons; kept in the manager's own settings.
void OrvScriptEditorOptions::buildNoticeChoice()
{
    cbNotices = new QCheckBox(tr("Tell me on the desktop when a run ends or its residuals raise an alarm"), this);
    cbNotices->setObjectName(QStringLiteral("cbNotices"));
    cbNotices->setToolTip(tr("Only while the manager's window is not in front; a click on the notice shows the run."));
    cbNotices->setChecked(RunNotices::wanted());
    // Takes the button row out of the grid without deleting it, so it can go back in one row
    // lower. When there is no run target group, row 1 simply stays empty.
    gridLayout->removeItem(horizontalLayout_2);
    gridLayout->addWidget(cbNotices, 2, 0);
    gridLayout->addLayout(horizontalLayout_2, 3, 0);
    // The check box has no member holding its last confirmed state, so leaving without OK reads it
    // back from RunNotices.
    connect(this, &QDialog::rejected, this, [this] { cbNotices->setChecked(RunNotices::wanted()); });
}

// Only where a cluster can be reached: sbatch here, or an SSH client.
void OrvScriptEditorOptions::buildRunTarget()
{
    const bool slurmHere = !SlurmRun::sbatchPath().isEmpty();
    const bool ssh = !sshProgram().isEmpty();
    // Returning here leaves gbRunTarget and the controls under it null, and cluster_ as default
    // constructed. Code that touches those controls has to test gbRunTarget first, as showCluster
    // and okClicked do.
    if (!slurmHere && !ssh)
        return;
    cluster_ = loadClusterSettings();

    gbRunTarget = new QGroupBox(tr("Run on"), this);
    gbRunTarget->setObjectName(QStringLiteral("gbRunTarget"));
    auto *form = new QFormLayout(gbRunTarget);
    const auto lineEdit = [this](const char *name, const QString &placeholder) {
        auto *edit = new QLineEdit(gbRunTarget);
        edit->setObjectName(QLatin1String(name));
        edit->setPlaceholderText(placeholder);
        // The example shown whole: it is the field's only explanation.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(placeholder) + 24);
        return edit;
    };
    cbRunTarget = new QComboBox(gbRunTarget);
    cbRunTarget->setObjectName(QStringLiteral("cbRunTarget"));
    // In the order of ClusterSettings::Target; one not available here is shown, greyed.
    cbRunTarget->addItems({tr("This computer"), tr("Slurm cluster"), tr("Slurm cluster over SSH")});
    // A combo box given no model of its own uses a QStandardItemModel, so the cast holds as long
    // as setModel is not called on it.
    const auto *model = qobject_cast<QStandardItemModel *>(cbRunTarget->model());
    model->item(ClusterSettings::Slurm)->setEnabled(slurmHere);
    model->item(ClusterSettings::SlurmOverSsh)->setEnabled(ssh);
    lePartition = lineEdit("lePartition", tr("the cluster's default"));
    sbNodes = new QSpinBox(gbRunTarget);
    sbNodes->setObjectName(QStringLiteral("sbNodes"));
    // The spin box clamps what it is given, so a saved 0 is shown, and read back, as 1.
    sbNodes->setRange(1, 100000);
    sbTasksPerNode = new QSpinBox(gbRunTarget);
    sbTasksPerNode->setObjectName(QStringLiteral("sbTasksPerNode"));
    sbTasksPerNode->setRange(1, 100000);
    leTimeLimit = lineEdit("leTimeLimit", tr("the partition's, or e.g. 2:00:00"));
    leSbatchOptions = lineEdit("leSbatchOptions", tr("e.g. --account=cfd --qos=normal"));
    leSshHost = lineEdit("leSshHost", tr("an alias of your ssh config, or user@host[:port]"));
    cbSshFiles = new QComboBox(gbRunTarget);
    cbSshFiles->setObjectName(QStringLiteral("cbSshFiles"));
    // The order matters: index 1 stands for copying in showCluster, enableFields and
    // clusterFromFields.
    cbSshFiles->addItems({tr("Shared folder"), tr("Copy to the cluster")});
    cbSshFiles->setToolTip(tr("Shared folder: the cluster sees the script's folder, and the job runs there.\n"
                              "Copy: the script's folder is copied to a new run folder on the cluster, and the log "
                              "is streamed back."));
    leSharedLocal = lineEdit("leSharedLocal", tr("here, e.g. Z:\\ or /mnt/proj"));
    leSharedCluster = lineEdit("leSharedCluster", tr("on the cluster, e.g. /home/jdoe or /proj"));
    leRunBase = lineEdit("leRunBase", QStringLiteral("~/cfd-runs"));
    // This is a placeholder, not text: a field left blank is read back as an empty string, not as
    // the solver named here.
    leClusterSolver = lineEdit("leClusterSolver", defaultClusterSolver() + tr(" on the cluster's PATH"));
    form->addRow(tr("Run target"), cbRunTarget);
    form->addRow(tr("Host"), leSshHost);
    form->addRow(tr("Files"), cbSshFiles);
    form->addRow(tr("Shared folder here"), leSharedLocal);
    form->addRow(tr("Seen on the cluster as"), leSharedCluster);
    form->addRow(tr("Run folders under"), leRunBase);
    form->addRow(tr("Solver on the cluster"), leClusterSolver);
    form->addRow(tr("Partition"), lePartition);
    form->addRow(tr("Nodes"), sbNodes);
    form->addRow(tr("Tasks per node"), sbTasksPerNode);
    form->addRow(tr("Time limit"), leTimeLimit);
    form->addRow(tr("Other sbatch options"), leSbatchOptions);
    lblRunTargetProblem = new QLabel(gbRunTarget);
    lblRunTargetProblem->setObjectName(QStringLiteral("lblRunTargetProblem"));
    lblRunTargetProblem->setWordWrap(true);
    QPalette warning = lblRunTargetProblem->palette();
    warning.setColor(QPalette::WindowText, QColor(170, 20, 20));
    lblRunTargetProblem->setPalette(warning);
    lblRunTargetProblem->hide();
    form->addRow(lblRunTargetProblem);
    // These three are the inputs enableFields decides from; a new rule there that depends on
    // another control needs its own connection.
    connect(cbRunTarget, &QComboBox::currentIndexChanged, this, &OrvScriptEditorOptions::enableFields);
    connect(leSshHost, &QLineEdit::textChanged, this, &OrvScriptEditorOptions::enableFields);
    connect(cbSshFiles, &QComboBox::currentIndexChanged, this, &OrvScriptEditorOptions::enableFields);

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
    // cancelClicked calls this even when the group was never built.
    if (!gbRunTarget)
        return;
    cbRunTarget->setCurrentIndex(settings.target);
    lePartition->setText(settings.slurm.partition);
    sbNodes->setValue(settings.slurm.nodes);
    sbTasksPerNode->setValue(settings.slurm.tasksPerNode);
    leTimeLimit->setText(settings.slurm.timeLimit);
    leSbatchOptions->setText(settings.slurm.extraOptions);
    leSshHost->setText(settings.ssh.host);
    cbSshFiles->setCurrentIndex(settings.ssh.copy ? 1 : 0);
    leSharedLocal->setText(settings.ssh.localFolder);
    leSharedCluster->setText(settings.ssh.clusterFolder);
    leRunBase->setText(settings.ssh.runBase);
    leClusterSolver->setText(settings.ssh.solver);
    // The setters above emit signals only for values that change, so this call is what guarantees
    // the right state when nothing did, and it sees all the fields filled.
    enableFields();
}

// A field means something only for the target (and the way of sharing files) chosen.
void OrvScriptEditorOptions::enableFields()
{
    // With the SSH target and copying chosen, the run folder is enabled and both shared folder
    // fields are grey; with the plain Slurm target only the five sbatch fields are enabled. Greyed
    // fields keep their text, and clusterFromFields still reads them, so switching target loses
    // nothing.
    const int target = cbRunTarget->currentIndex();
    const bool ssh = target == ClusterSettings::SlurmOverSsh;
    const bool copy = cbSshFiles->currentIndex() == 1;
    for (QWidget *field : std::initializer_list<QWidget *>{lePartition, sbNodes, sbTasksPerNode, leTimeLimit, leSbatchOptions})
        field->setEnabled(target != ClusterSettings::Local);
    for (QWidget *field : std::initializer_list<QWidget *>{leSshHost, cbSshFiles, leClusterSolver})
        field->setEnabled(ssh);
    leSharedLocal->setEnabled(ssh && !copy);
    leSharedCluster->setEnabled(ssh && !copy);
    leRunBase->setEnabled(ssh && copy);

    // A choice that cannot run is not taken: OK waits until it can.
    const QString problem = ssh && leSshHost->text().trimmed().isEmpty()
                                ? tr("Give the host to reach the cluster through, or choose another run target.")
                                : QString();
    // An empty text clears an earlier complaint: the label hides, OK comes back and its tooltip
    // goes. A host of blanks counts as empty, matching the trimming in clusterFromFields.
    lblRunTargetProblem->setText(problem);
    lblRunTargetProblem->setVisible(!problem.isEmpty());
    bbOkCancel->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
    bbOkCancel->button(QDialogButtonBox::Ok)->setToolTip(problem);
}

ClusterSettings OrvScriptEditorOptions::clusterFromFields() const
{
    ClusterSettings settings;
    // A combo box with nothing selected gives -1, which becomes 0, this computer. The upper bound
    // has to grow with any target added to the list.
    settings.target = ClusterSettings::Target(std::clamp(cbRunTarget->currentIndex(), 0, 2));
    settings.slurm.partition = lePartition->text().trimmed();
    settings.slurm.nodes = sbNodes->value();
    settings.slurm.tasksPerNode = sbTasksPerNode->value();
    settings.slurm.timeLimit = leTimeLimit->text().trimmed();
    settings.slurm.extraOptions = leSbatchOptions->text().trimmed();
    settings.ssh.host = leSshHost->text().trimmed();
    settings.ssh.copy = cbSshFiles->currentIndex() == 1;
    settings.ssh.localFolder = leSharedLocal->text().trimmed();
    settings.ssh.clusterFolder = leSharedCluster->text().trimmed();
    settings.ssh.runBase = leRunBase->text().trimmed();
    settings.ssh.solver = leClusterSolver->text().trimmed();
    return settings;
}

OrvScriptEditorOptions::~OrvScriptEditorOptions() = default;

QString OrvScriptEditorOptions::editorProgram() const
{
    if (QFile::exists(editorCommand_) || editorCommand_ == DefaultEditor)
        return editorCommand_;
    // A name, as the command interpreter would find it; started by its full path.
    const QString found = QString::fromStdWString(findProgram(editorCommand_.toStdWString()));
    return found.isEmpty() ? DefaultEditor : found;
}

void OrvScriptEditorOptions::okClicked()
{
    // Compared with the stored wish first, so an unchanged box stores nothing.
    if (cbNotices->isChecked() != RunNotices::wanted())
        RunNotices::setWanted(cbNotices->isChecked());
    // Unlike the cluster settings below, the editor command is written at each OK, changed or not.
    editorCommand_ = le_editor_->text();
    saveSettings(editorCommand_);
    // Its file is written only when the choice changes, so that a dialog
    // confirmed as it was leaves the settings folder as it was.
    if (gbRunTarget) {
        const ClusterSettings chosen = clusterFromFields();
        // cluster_ is both what clusterSettings() hands out and what Cancel goes back to, so it is
        // replaced together with the saved copy.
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
    // Cluster edits are really dropped here, because cluster_ still holds what was loaded or last
    // confirmed.
    showCluster(cluster_);
}

void OrvScriptEditorOptions::browse()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Editor Program"), QString(),
                                                      tr("Editors (*.exe);;All Files (*)"));
    // A cancelled file dialog returns an empty path, and the field is left alone. Otherwise
    // setText triggers fileSelected, so the picked program is in force before OK.
    if (!path.isEmpty())
        le_editor_->setText(path);
}

void OrvScriptEditorOptions::fileSelected(const QString &text)
{
    // Runs at each keystroke, so a half-typed path is stored too; until something exists at it,
    // editorProgram() answers with the default.
    editorCommand_ = text;
}
