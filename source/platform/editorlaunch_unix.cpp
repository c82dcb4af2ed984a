// Without a command interpreter: the default editor becomes the desktop's own
// application for the file, and any other editor is run directly with the
// script as its one argument. No shell is involved, so no character in either
// path can change what runs.

#include "editorlaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstring>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// As the shell's command search: each folder of PATH in turn (an empty entry
// is the working directory), the first regular file there that may be run.
std::wstring findProgram(const std::wstring &name)
{
    const QString bare = QString::fromStdWString(name);
    if (bare.isEmpty() || bare.contains(u'/') || bare == QLatin1String(".") || bare == QLatin1String(".."))
        return {};
    const QString path = QFile::decodeName(qgetenv("PATH"));
    for (const QString &folder : path.split(u':')) {
        const QString candidate = QDir(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath(bare);
        const QByteArray encoded = QFile::encodeName(candidate);
        struct stat status {};
        if (::stat(encoded.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::access(encoded.constData(), X_OK) == 0)
            return QDir::cleanPath(candidate).toStdWString();
    }
    return {};
}

std::unique_ptr<OpenEditor> openInEditor(const std::wstring &editorCommand, const std::wstring &script,
                                         std::wstring *failure)
{
    const QString scriptPath = QFileInfo(QString::fromStdWString(script)).absoluteFilePath();
    if (editorCommand == DefaultEditorCommand) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(scriptPath)) && failure)
            *failure = QCoreApplication::translate("EditorLaunch", "Nothing on this desktop opens %1: choose an editor in Options.")
                           .arg(QFileInfo(scriptPath).fileName())
                           .toStdWString();
        return nullptr;
    }
    // A relative editor path counts from the working directory, never from PATH;
    // the script goes as an absolute path, so a name with a leading dash cannot
    // pass for one of the editor's options.
    const QByteArray program = QFile::encodeName(QFileInfo(QString::fromStdWString(editorCommand)).absoluteFilePath());
    const QByteArray argument = QFile::encodeName(scriptPath);
    char *arguments[] = {const_cast<char *>(program.constData()), const_cast<char *>(argument.constData()), nullptr};
    pid_t pid = 0;
    if (const int error = posix_spawn(&pid, program.constData(), nullptr, nullptr, arguments, environ); error != 0) {
        if (failure)
            *failure = QCoreApplication::translate("EditorLaunch", "The editor %1 could not be started: %2.")
                           .arg(QFile::decodeName(program), QString::fromLocal8Bit(std::strerror(error)))
                           .toStdWString();
        return nullptr;
    }
    return std::make_unique<SpawnedEditor>(pid);
}
