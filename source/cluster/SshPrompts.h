#pragma once

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

// What ssh asks while it logs in: a password, a key's passphrase, a one-time
// code, or whether to trust a host key it does not know. ssh asks through our
// askpass helper, which passes the question on to this program through its
// private channel (platform/askchannel.h), or where there is none over ssh's
// own standard streams (only this program holds them), and hands back the
// answer. Answers are never stored or logged.
struct SshQuestion
{
    enum Kind {
        Secret,  // typed unseen: password, passphrase, code
        HostKey, // a host key not known yet: to be accepted or refused
        Confirm, // a yes-or-no question of ssh's
        Notice,  // something to be told, with nothing to answer
    };
    Kind kind = Secret;
    QString host;   // as the user named it
    QString prompt; // ssh's own words, fingerprint included
    // What ssh or the host said since the login's last question (a host's
    // word on that answer, its instructions), a few lines at most.
    QString said;
    // The question the login asked last, asked again after an answer: that
    // answer was not accepted.
    bool again = false;
    // Gone when the question no longer matters (the login ended meanwhile).
    QPointer<QObject> asker;
};

// Whoever answers (the window's dialog): calls reply once, with the answer or
// with nothing when the user declined. Without one, every question is declined.
using SshAnswerer = std::function<void(const SshQuestion &question, std::function<void(std::optional<QString>)> reply)>;
void setSshAnswerer(SshAnswerer answerer);
void askSsh(const SshQuestion &question, std::function<void(std::optional<QString>)> reply);

// The environment of an ssh started for host: this program's, with ssh told
// to ask through our helper whatever it would otherwise ask on a terminal,
// and the helper told where to find this program.
QProcessEnvironment askPassEnvironment(const QString &host);
// The helper beside this program (the Windows layout, the build tree), else
// where the package installs it (../libexec/cfd-script-manager).
QString askPassProgram();
QString askPassProgramIn(const QString &programFolder);
// For programs that run from the build tree elsewhere than beside the helper
// (tests): the helper the build made.
void useAskPassProgram(const QString &path);

// The question's kind from ssh's words and the hint it gives the helper.
SshQuestion::Kind questionKind(const QString &prompt, const QString &hint);
