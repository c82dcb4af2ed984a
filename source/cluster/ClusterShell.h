#pragma once

#include "ClusterCommand.h"
#include "SshHost.h"

#include <QString>
#include <QStringList>

#include <optional>

class SshSession;

// Where Slurm's commands run: on this computer, or on a login node over the
// host's one SSH session. A job's run is the same either way; only the way
// its commands travel, and what can go wrong on the way, differ.
class ClusterShell
{
public:
    static constexpr int PollIntervalMs = 2000;

    // Slurm's commands on this computer's PATH.
    ClusterShell() = default;
    explicit ClusterShell(const SshHost &host);

    bool isRemote() const { return host_.has_value(); }
    // The host as the user named it; empty here.
    QString hostName() const;
    const SshHost *host() const { return host_ ? &*host_ : nullptr; }
    // The host's session; null here.
    SshSession *session() const;

    // How often a job is asked about.
    int pollIntervalMs() const { return PollIntervalMs; }

    // Runs words (a command and its arguments), input on its standard input,
    // ended after timeoutMs (0: never); its answer comes with finished().
    ClusterCommand *run(const QStringList &words, QObject *parent, const QByteArray &input = QByteArray(),
                        int timeoutMs = 0) const;
    // Runs words with nobody waiting for the answer; it is carried out even
    // if the caller goes at once (a cancel).
    void send(const QStringList &words) const;
    // The user starts something anew: a login refused a moment ago may be tried again.
    void wake() const;

private:
    std::optional<SshHost> host_;
};
