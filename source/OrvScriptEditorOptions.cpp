#include "OrvScriptEditorOptions.h"

#include "EditorSettings.h"

#include <QFile>
#include <QFileDialog>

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
}

// The field's text already is the command (fileSelected follows every change),
// so Cancel changes nothing: what was typed stays in force until the manager
// quits, and only the settings file keeps the previous choice.
void OrvScriptEditorOptions::cancelClicked()
{
    le_editor_->setText(editorCommand_);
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
