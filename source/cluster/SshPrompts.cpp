/*
 * Routes ssh's login questions to the installed answerer and builds the environment that makes ssh
 * ask through the helper. SshSession starts ssh with that environment, sorts each question by kind
 * and passes it to askSsh. The answerer and the helper's path are shared by the whole process.
 */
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

QString &chosenAskPass()
{
    // Empty until a path is set or askPassProgram has searched for one.
    static QString path;
    return path;
}

} // namespace

void setSshAnswerer(SshAnswerer answerer)
{
    ::answerer() = std::move(answerer);
}

void askSsh(const SshQuestion &question, std::function<void(std::optional<QString>)> reply)
{
    // With no answerer, reply runs before askSsh returns.
    if (answerer())
        answerer()(question, std::move(reply));
    else
        reply(std::nullopt);
}

QString askPassProgramIn(const QString &programFolder)
{
    const QString name = QStringLiteral("cfd-askpass");
    const QString beside = QStandardPaths::findExecutable(name, {programFolder});
    if (!beside.isEmpty())
        return beside;
    // A program in /usr/bin gives /usr/libexec/cfd-script-manager.
    const QString installed = QDir::cleanPath(programFolder + QStringLiteral("/../libexec/cfd-script-manager"));
    const QString there = QStandardPaths::findExecutable(name, {installed});
    // Where it should be, when it is nowhere: ssh then says it cannot run it.
    return there.isEmpty() ? QDir(installed).filePath(name) : there;
}

void useAskPassProgram(const QString &path)
{
    chosenAskPass() = path;
}

QString askPassProgram()
{
    // Held by reference, so the path found is kept and later calls skip the search.
    QString &program = chosenAskPass();
    if (program.isEmpty())
        program = askPassProgramIn(QDir::cleanPath(QCoreApplication::applicationDirPath()));
    return program;
}

QProcessEnvironment askPassEnvironment(const QString &host)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (AskChannel *channel = AskChannel::instance()) {
        environment.insert(QStringLiteral("CFD_ASKPASS_CHANNEL"), channel->address());
        // SshSession::of finds the session by this name, so it must equal the host's name().
        environment.insert(QStringLiteral("CFD_ASKPASS_HOST"), host);
    }
    environment.insert(QStringLiteral("SSH_ASKPASS"), QDir::toNativeSeparators(askPassProgram()));
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    return environment;
}

SshQuestion::Kind questionKind(const QString &prompt, const QString &hint)
{
    // The open bracket matches both "(yes/no)" and "(yes/no/[fingerprint])".
    if (prompt.contains(QLatin1String("continue connecting (yes/no")))
        return SshQuestion::HostKey;
    if (hint == QLatin1String("confirm"))
        return SshQuestion::Confirm;
    if (hint == QLatin1String("none"))
        return SshQuestion::Notice;
    // An empty or unknown hint ends here, so the answer is typed unseen.
    return SshQuestion::Secret;
}
