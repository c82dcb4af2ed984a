#include "platform/sshclient.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Windows' own OpenSSH is not always on the PATH of a program started from
// the desktop; it is always in System32\OpenSSH when installed.
QString openSshProgram(const QString &name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    const QString systemRoot = qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows"));
    const QString inSystem = QDir(systemRoot).filePath(QStringLiteral("System32/OpenSSH/") + name + QStringLiteral(".exe"));
    return QFileInfo(inSystem).isFile() ? QDir::toNativeSeparators(inSystem) : QString();
}
} // namespace

QString sshProgram()
{
    return openSshProgram(QStringLiteral("ssh"));
}


// Windows' client has no connection sharing (no Unix sockets for ControlPath).
QStringList connectionSharingOptions()
{
    return {};
}
