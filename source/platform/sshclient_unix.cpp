#include "platform/sshclient.h"

#include <QDir>
#include <QStandardPaths>

QString sshProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("ssh"));
}


// The sockets live in the user's runtime folder, which only the user can
// enter; %C is a hash of the host, port and user, short enough for a socket's
// path.
QStringList connectionSharingOptions()
{
    static const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    return {QStringLiteral("-o"), QStringLiteral("ControlMaster=auto"), QStringLiteral("-o"),
            QStringLiteral("ControlPath=") + folder + QStringLiteral("/cfd-ssh-%C"), QStringLiteral("-o"),
            QStringLiteral("ControlPersist=60")};
}
