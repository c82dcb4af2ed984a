#include "SshPrompts.h"

#include "platform/askchannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {

SshAnswerer &answerer()
{
    static SshAnswerer current;
    return current;
}

} // namespace

void setSshAnswerer(SshAnswerer answerer)
{
    ::answerer() = std::move(answerer);
}

void askSsh(const SshQuestion &question, std::function<void(std::optional<QString>)> reply)
{
    if (answerer())
        answerer()(question, std::move(reply));
    else
        reply(std::nullopt);
}

QString askPassProgram()
{
    static const QString program = [] {
        const QString beside =
            QStandardPaths::findExecutable(QStringLiteral("cfd-askpass"), {QCoreApplication::applicationDirPath()});
        return beside.isEmpty() ? QStringLiteral(CFD_ASKPASS_BUILT) : beside;
    }();
    return program;
}

QProcessEnvironment askPassEnvironment(const QString &host)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (AskChannel *channel = AskChannel::instance()) {
        environment.insert(QStringLiteral("CFD_ASKPASS_CHANNEL"), channel->address());
        environment.insert(QStringLiteral("CFD_ASKPASS_HOST"), host);
    }
    environment.insert(QStringLiteral("SSH_ASKPASS"), QDir::toNativeSeparators(askPassProgram()));
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    return environment;
}

SshQuestion::Kind questionKind(const QString &prompt, const QString &hint)
{
    if (prompt.contains(QLatin1String("continue connecting (yes/no")))
        return SshQuestion::HostKey;
    if (hint == QLatin1String("confirm"))
        return SshQuestion::Confirm;
    if (hint == QLatin1String("none"))
        return SshQuestion::Notice;
    return SshQuestion::Secret;
}
