#include "SshHost.h"

#include "platform/sshclient.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

QString shellQuote(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString shellCommand(const QStringList &words)
{
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString &word : words)
        quoted << shellQuote(word);
    return quoted.join(QLatin1Char(' '));
}

QString shellPath(const QString &path)
{
    if (path == QLatin1String("~"))
        return QStringLiteral("\"$HOME\"");
    if (path.startsWith(QLatin1String("~/")))
        return QStringLiteral("\"$HOME\"/") + shellQuote(path.mid(2));
    return shellQuote(path);
}

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("SshHost", text);
}

} // namespace

QString firstSaid(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // ssh's warnings about adding keys and the like are not the failure.
        if (!trimmed.isEmpty() && !trimmed.startsWith("Warning:"))
            return QString::fromLocal8Bit(trimmed);
    }
    return QString();
}

SshHost::SshHost(const QString &destination)
    : name_(destination.trimmed())
    , destination_(name_)
    , sharing_(connectionSharingOptions())
{
    // user@host:port; an alias or user@host is taken as it is.
    static const QRegularExpression withPort(QStringLiteral("^([^:\\s]+):(\\d{1,5})$"));
    const QRegularExpressionMatch match = withPort.match(name_);
    if (match.hasMatch()) {
        destination_ = match.captured(1);
        port_ = match.captured(2);
    }
}

QString SshHost::problem() const
{
    if (name_.isEmpty())
        return tr("No cluster host is set: choose one in Options.");
    // A destination starting with '-' would be read as one of ssh's options.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.@%+\\[\\]-]+$"));
    if (destination_.startsWith(QLatin1Char('-')) || !plain.match(destination_).hasMatch())
        return tr("The cluster host \"%1\" is not a host name, user@host or user@host:port.").arg(name_);
    return QString();
}

QStringList SshHost::commonOptions(bool asks) const
{
    // A command of its own never asks: ssh would ask on a terminal nobody sees.
    QStringList options{QStringLiteral("-o"), asks ? QStringLiteral("BatchMode=no") : QStringLiteral("BatchMode=yes"),
                        QStringLiteral("-o"), QStringLiteral("ConnectTimeout=%1").arg(ConnectTimeoutSeconds),
                        // A link that silently died is noticed within 30 s.
                        QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=10"), QStringLiteral("-o"),
                        QStringLiteral("ServerAliveCountMax=3")};
    return options + sharing_;
}

QString SshHost::sshProgram() const
{
    return ::sshProgram();
}

QStringList SshHost::sessionArguments(const QString &remoteCommand) const
{
    QStringList arguments = commonOptions(true);
    if (!port_.isEmpty())
        arguments << QStringLiteral("-p") << port_;
    arguments << QStringLiteral("-T") << QStringLiteral("--") << destination_ << remoteCommand;
    return arguments;
}

SshReach SshHost::reachOf(const QProcess &process, const QByteArray &standardError)
{
    if (process.error() == QProcess::FailedToStart)
        return SshReach::NoClient;
    // ssh's own failures end with 255; anything else is the command's. One
    // killed by a timeout of ours outlasted ssh's own connect timeout: the
    // host was reached, and what it ran did not answer.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 255)
        return SshReach::Reached;
    if (standardError.contains("Host key verification failed")
        || standardError.contains("REMOTE HOST IDENTIFICATION HAS CHANGED")
        || standardError.contains("No ED25519 host key is known") || standardError.contains("host key is known"))
        return SshReach::HostKeyUnknown;
    if (standardError.contains("Permission denied"))
        return SshReach::LoginRefused;
    return SshReach::Unreachable;
}

QString SshHost::describe(SshReach reach, const QByteArray &standardError) const
{
    const QString said = firstSaid(standardError);
    switch (reach) {
    case SshReach::Reached:
        return said;
    case SshReach::HostKeyUnknown: {
        // ssh's own warning, and the key the host sent now, are what the user can check.
        if (standardError.contains("REMOTE HOST IDENTIFICATION HAS CHANGED")) {
            static const QRegularExpression fingerprint(QStringLiteral("SHA256:[A-Za-z0-9+/=]+"));
            const QString sent = fingerprint.match(QString::fromLatin1(standardError)).captured();
            return tr("WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! The host key of %1 is not the one known: "
                      "ssh refused to connect (it now sends %2). IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING "
                      "NASTY! Ask the cluster's administrators before you remove the old key from known_hosts.")
                .arg(name_, sent.isEmpty() ? tr("another key") : sent);
        }
        return tr("The host key of %1 is not known, and was not accepted.").arg(name_);
    }
    case SshReach::LoginRefused:
        return said.isEmpty() ? tr("%1 refused the login.").arg(name_) : tr("%1 refused the login: %2").arg(name_, said);
    case SshReach::NoClient:
        return tr("ssh was not found: install the OpenSSH client.");
    case SshReach::Unreachable:
        break;
    }
    return said.isEmpty() ? tr("%1 cannot be reached.").arg(name_)
                          : tr("%1 cannot be reached: %2").arg(name_, said);
}
