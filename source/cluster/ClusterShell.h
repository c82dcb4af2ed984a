#pragma once

#include "SshHost.h"

#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

// Where Slurm's commands run: on this computer, or on a login node over SSH.
// A job's run is the same either way; only the way its commands travel, and
// what can go wrong on the way, differ.
class ClusterShell
{
public:
    // Slurm's commands on this computer's PATH.
    ClusterShell() = default;
    explicit ClusterShell(const SshHost &host);

    bool isRemote() const { return host_.has_value(); }
    // The host as the user named it; empty here.
    QString hostName() const;
    const SshHost *host() const { return host_ ? &*host_ : nullptr; }

    // How often a job is asked about: less often where each question is a
    // new connection.
    int pollIntervalMs() const;

    // Sets process up to run words (a command and its arguments).
    void setCommand(QProcess &process, const QStringList &words) const;
    // Runs words in a process of its own that outlives the caller.
    void startDetached(const QStringList &words) const;

    struct Failure {
        SshReach reach;
        QString text;
    };
    // Why a finished command never reached Slurm; nothing when it did.
    std::optional<Failure> failureOf(const QProcess &process, const QByteArray &standardError) const;

private:
    std::optional<SshHost> host_;
};
