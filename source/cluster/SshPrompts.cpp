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

QString askPassProgramIn(const QString &programFolder, const QString &buildFolder, const QString &built)
{
    const QString name = QStringLiteral("cfd-askpass");
    const QString beside = QStandardPaths::findExecutable(name, {programFolder});
    if (!beside.isEmpty())
        return beside;
    const QString installed = QDir::cleanPath(programFolder + QStringLiteral("/../libexec/cfd-script-manager"));
    const QString there = QStandardPaths::findExecutable(name, {installed});
    if (!there.isEmpty())
        return there;
    // The build's own only for programs of the same build (the tests): an
    // installed program must never run whatever now lies where it was built.
    const QString root = QDir::cleanPath(buildFolder) + QLatin1Char('/');
    if (!buildFolder.isEmpty() && (programFolder + QLatin1Char('/')).startsWith(root))
        return built;
    return QDir(installed).filePath(name);
}

QString askPassProgram()
{
    static const QString program = askPassProgramIn(QDir::cleanPath(QCoreApplication::applicationDirPath()),
                                                    QStringLiteral(CFD_BUILD_FOLDER), QStringLiteral(CFD_ASKPASS_BUILT));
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
