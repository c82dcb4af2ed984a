#include "ClusterShell.h"

#include <QProcess>

ClusterShell::ClusterShell(const SshHost &host)
    : host_(host)
{
}

QString ClusterShell::hostName() const
{
    return host_ ? host_->name() : QString();
}

int ClusterShell::pollIntervalMs() const
{
    return !host_ || host_->sharesConnections() ? 2000 : 5000;
}

void ClusterShell::setCommand(QProcess &process, const QStringList &words) const
{
    if (host_) {
        host_->setCommand(process, words);
    } else {
        process.setProgram(words.value(0));
        process.setArguments(words.mid(1));
    }
}

void ClusterShell::startDetached(const QStringList &words) const
{
    QProcess process;
    setCommand(process, words);
    process.setStandardInputFile(QProcess::nullDevice());
    process.startDetached();
}

std::optional<ClusterShell::Failure> ClusterShell::failureOf(const QProcess &process,
                                                             const QByteArray &standardError) const
{
    if (!host_)
        return std::nullopt; // here, a Slurm command that could not start says so itself
    const SshReach reach = SshHost::reachOf(process, standardError);
    if (reach == SshReach::Reached)
        return std::nullopt;
    return Failure{reach, host_->describe(reach, standardError)};
}
