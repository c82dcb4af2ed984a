#include "OrvExternalScriptEditor.h"

#include "LogTail.h"
#include "OrvScriptEditorOptions.h"
#include "SolverLocation.h"
#include "platform/editorlaunch.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTimer>

namespace {

// The solver executable in the installation directory the registry names, if it is there.
QString locateSolver()
{
    wchar_t directory[InstallationDirectoryCapacity] = {};
    readInstallationDirectory(directory);

    qsizetype length = 0;
    while (length < qsizetype(InstallationDirectoryCapacity) && directory[length] != L'\0')
        ++length;
    if (length == 0)
        return {};
    const QString solver = QString::fromWCharArray(directory, length) + QLatin1String("/Avantix.exe");
    return QFile::exists(solver) ? solver : QString();
}

} // namespace

OrvExternalScriptEditor::OrvExternalScriptEditor(Qt::WindowFlags flags)
    : QMainWindow(nullptr, flags)
{
    setupUi(this);
    pbEdit->setEnabled(false);
    tbFeedback->setUndoRedoEnabled(false); // read-only: an undo history would only double the memory
    logTail_ = std::make_unique<LogTail>(tbFeedback);

    connect(pbBrowse, &QPushButton::clicked, this, &OrvExternalScriptEditor::browse);
    connect(tbRun, &QToolButton::clicked, this, &OrvExternalScriptEditor::run);
    connect(pbExit, &QPushButton::clicked, this, &OrvExternalScriptEditor::exit);
    connect(pbEdit, &QPushButton::clicked, this, &OrvExternalScriptEditor::editScript);
    connect(pbOptions, &QPushButton::clicked, this, &OrvExternalScriptEditor::showOptions);
    connect(leFileName, &QLineEdit::textChanged, this, &OrvExternalScriptEditor::fileSelected);
    connect(pbHelp, &QPushButton::clicked, this, &OrvExternalScriptEditor::showHelp);

    solverPath_ = locateSolver();
    options_ = new OrvScriptEditorOptions(this);
}

OrvExternalScriptEditor::~OrvExternalScriptEditor()
{
    // A solver still running ends with the window. Its end must not reach the
    // slots of a window already half torn down, so cut it loose first.
    for (QProcess *solver : findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly)) {
        solver->disconnect(this);
        solver->kill();
        solver->waitForFinished();
    }
}

void OrvExternalScriptEditor::browse()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open Script..."), QString(), tr("Script Files (*.py *.script);;All Files (*)"));
    if (!path.isEmpty())
        leFileName->setText(path);
}

void OrvExternalScriptEditor::editScript()
{
    if (!QFile::exists(scriptPath_))
        return;
    openInEditor(options_->editorProgram().toStdWString(), scriptPath_.toStdWString());
}

void OrvExternalScriptEditor::run()
{
    if (solverPath_.isEmpty() || scriptPath_.isEmpty())
        return;

    logPath_ = scriptPath_ + QLatin1String(".log");
    logTail_->restart(logPath_);

    // The solver appends to its log; start each run from an empty one. Only a
    // plain file: opening a FIFO for writing would wait for a reader.
    if (QFileInfo(logPath_).isFile()) {
        QFile log(logPath_);
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            log.close();
    }

    const QStringList arguments{QStringLiteral("-script"), scriptPath_, QStringLiteral("-nolog")};

    auto *solver = new QProcess(this);
    connect(solver, &QProcess::finished, this, &OrvExternalScriptEditor::orvenzaFinished);
    connect(solver, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            lblStatus->setText(tr("The solver could not be started."));
    });
    // Nobody reads the solver's own output; pipes would only fill up.
    solver->setStandardOutputFile(QProcess::nullDevice());
    solver->setStandardErrorFile(QProcess::nullDevice());

    lblStatus->setText(tr("Executing ..."));
    solver->start(solverPath_, arguments, QIODevice::ReadWrite);

    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &OrvExternalScriptEditor::updateLog);
    poll->start(1000);
}

void OrvExternalScriptEditor::exit()
{
    QCoreApplication::quit();
}

void OrvExternalScriptEditor::updateLog()
{
    logTail_->poll();
}

void OrvExternalScriptEditor::orvenzaFinished()
{
    lblStatus->setText(tr("Done."));
}

void OrvExternalScriptEditor::showOptions()
{
    if (!options_)
        options_ = new OrvScriptEditorOptions(this);
    options_->show();
}

void OrvExternalScriptEditor::fileSelected(const QString &path)
{
    scriptPath_ = path;
    const bool exists = QFile::exists(scriptPath_);
    pbEdit->setEnabled(exists);
    tbRun->setEnabled(exists);
}

void OrvExternalScriptEditor::showHelp()
{
}
