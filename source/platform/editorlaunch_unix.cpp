// Without a command interpreter: the default editor becomes the desktop's own
// application for the file, and any other editor is run directly with the
// script as its one argument. No shell is involved, so no character in either
// path can change what runs.

#include "editorlaunch.h"

#include "DefaultEditor.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

void openInEditor(const std::wstring &editorCommand, const std::wstring &script)
{
    const QString scriptPath = QString::fromStdWString(script);
    if (editorCommand == DefaultEditorCommand) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(scriptPath).absoluteFilePath()));
        return;
    }
    // A relative editor path counts from the working directory, never from PATH;
    // the script goes as an absolute path, so a name with a leading dash cannot
    // pass for one of the editor's options.
    const QString program = QFileInfo(QString::fromStdWString(editorCommand)).absoluteFilePath();
    QProcess::execute(program, {QFileInfo(scriptPath).absoluteFilePath()});
}
