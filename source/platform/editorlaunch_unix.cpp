// Without a command interpreter: the default editor becomes the desktop's own
// application for the file, and any other editor is run directly with the
// script as its one argument. No shell is involved, so no character in either
// path can change what runs.

#include "editorlaunch.h"

#include "DefaultEditor.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

// A child of our own, reaped when asked after it ends. The manager's runs are
// QProcess children, which reap only their own ids, so none of them can take
// this one's status.
class SpawnedEditor : public OpenEditor
{
public:
    explicit SpawnedEditor(pid_t pid) : pid_(pid) {}
    bool hasEnded() override
    {
        if (ended_)
            return true;
        int status = 0;
        const pid_t reaped = waitpid(pid_, &status, WNOHANG);
        ended_ = reaped == pid_ || reaped < 0;
        return ended_;
    }

private:
    pid_t pid_;
    bool ended_ = false;
};

} // namespace

std::unique_ptr<OpenEditor> openInEditor(const std::wstring &editorCommand, const std::wstring &script)
{
    const QString scriptPath = QFileInfo(QString::fromStdWString(script)).absoluteFilePath();
    if (editorCommand == DefaultEditorCommand) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(scriptPath));
        return nullptr;
    }
    // A relative editor path counts from the working directory, never from PATH;
    // the script goes as an absolute path, so a name with a leading dash cannot
    // pass for one of the editor's options.
    const QByteArray program = QFile::encodeName(QFileInfo(QString::fromStdWString(editorCommand)).absoluteFilePath());
    const QByteArray argument = QFile::encodeName(scriptPath);
    char *arguments[] = {const_cast<char *>(program.constData()), const_cast<char *>(argument.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, arguments, environ) != 0)
        return nullptr;
    return std::make_unique<SpawnedEditor>(pid);
}
