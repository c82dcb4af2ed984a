#include "OrvScriptEditorOptions.h"

#include "EditorCommand.h"
#include "EditorSettings.h"

#include <QFile>
#include <QFileDialog>

namespace {
const QString DefaultEditor = QString::fromStdWString(DefaultEditorName);
}

OrvScriptEditorOptions::OrvScriptEditorOptions(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , editor_(DefaultEditor)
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
        saveSettings(editor_);
        break;
    case LoadedSettings::Read:
        for (const QString &editor : settings.editors) {
            le_editor_->setText(editor);
            editor_ = le_editor_->text();
        }
        break;
    case LoadedSettings::Unusable: // keep the default, and leave the file for the user to mend
        break;
    }
}

OrvScriptEditorOptions::~OrvScriptEditorOptions() = default;

QString OrvScriptEditorOptions::editorProgram() const
{
    return QFile::exists(editor_) ? editor_ : DefaultEditor;
}

void OrvScriptEditorOptions::okClicked()
{
    editor_ = le_editor_->text();
    saveSettings(editor_);
}

void OrvScriptEditorOptions::cancelClicked()
{
    le_editor_->setText(editor_);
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
    editor_ = text;
}
