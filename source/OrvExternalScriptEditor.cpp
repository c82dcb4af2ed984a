#include "OrvExternalScriptEditor.h"

#include "LogTail.h"
#include "OrvScriptEditorOptions.h"
#include "SolverLocation.h"
#include "platform/editorlaunch.h"
#include "platform/plainfile.h"
#include "platform/processtree.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QStringList>
#include <QTimer>

OrvExternalScriptEditor::OrvExternalScriptEditor(Qt::WindowFlags flags)
    : QMainWindow(nullptr, flags)
{
    setupUi(this);
    pbEdit->setEnabled(false);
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
    // A solver still running ends with the window, and so does anything a
    // solver started. Its end must not reach the slots of a window already
    // half torn down, so cut it loose first.
    for (QProcess *solver : findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly)) {
        solver->disconnect(this);
        endProcessTree(*solver);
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

// Each run makes a process and a poll timer of its own and forgets them: a
// solver still running goes on beside the new one and reports its own end in
// the status line, and the timers all poll the newest log until the window closes.
void OrvExternalScriptEditor::run()
{
    if (scriptPath_.isEmpty())
        return;
    if (solverPath_.isEmpty()) {
        lblStatus->setText(tr("The solver was not found."));
        return;
    }

    logPath_ = scriptPath_ + QLatin1String(".log");
    logTail_->restart(logPath_);

    // The solver appends to its log; start each run from an empty one. Only a
    // plain file, and never created here: opening a FIFO for writing would
    // wait for a reader.
    {
        QFile log;
        openPlainFile(log, logPath_, QIODevice::WriteOnly | QIODevice::Truncate);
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
    startProcessTree(*solver, solverPath_, arguments);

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
    const auto *solver = qobject_cast<const QProcess *>(sender());
    if (solver && solver->exitStatus() == QProcess::CrashExit)
        lblStatus->setText(tr("The solver stopped abnormally."));
    else if (solver && solver->exitCode() != 0)
        lblStatus->setText(tr("Done. (exit code %1)").arg(solver->exitCode()));
    else
        lblStatus->setText(tr("Done."));
}

// The dialog is made with the window and lives as long; it is modal, so
// showing it returns at once and the window takes no input while it is up.
void OrvExternalScriptEditor::showOptions()
{
    options_->show();
}

void OrvExternalScriptEditor::fileSelected(const QString &path)
{
    scriptPath_ = path;
    const bool exists = QFile::exists(scriptPath_);
    pbEdit->setEnabled(exists);
    tbRun->setEnabled(exists);
}

// Help has no content; the button is part of the layout and does nothing.
void OrvExternalScriptEditor::showHelp()
{
}
