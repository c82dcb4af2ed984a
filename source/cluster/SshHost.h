#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

// Words for a POSIX shell (the host's session, a job script): every word is
// put in single quotes, so that nothing in it (quotes, $, backticks, blanks,
// newlines) is read as shell syntax.
QString shellQuote(const QString &word);
QString shellCommand(const QStringList &words);
// A path whose leading "~" or "~/" is the remote user's home; the rest is quoted.
QString shellPath(const QString &path);

// The first thing a command said on its error output, ssh's own warnings
// (keys added and the like) left out.
QString firstSaid(const QByteArray &standardError);

// How a command sent over SSH went, as far as the connection goes.
enum class SshReach {
    Reached,        // the command ran; its own exit code says the rest
    Unreachable,    // no connection: no route, refused, timed out, name unknown
    HostKeyUnknown, // the host's key is not known and was not accepted, or has changed
    LoginRefused,   // no key, password or code the host took
    NoClient,       // ssh itself could not be started
};

// A login node reached with the system's OpenSSH client, as the user's own
// configuration describes it (ProxyJump, IdentityFile, User, Port and the
// rest): an alias from ~/.ssh/config, "user@host" or "user@host:port". Only
// the host's session (SshSession) asks questions, in the window; a command of
// its own never does: where it would have to, it fails, and says so.
class SshHost
{
public:
    static constexpr int ConnectTimeoutSeconds = 10;

    SshHost() = default;
    explicit SshHost(const QString &destination);

    QString name() const { return name_; }
    // Empty when the destination can be used; else why not.
    QString problem() const;

    QString sshProgram() const;
    // ssh's arguments for the host's session: remoteCommand run once, with
    // whatever the login asks asked through the helper (askPassEnvironment).
    QStringList sessionArguments(const QString &remoteCommand) const;
    // What a finished ssh process says of the connection.
    static SshReach reachOf(const QProcess &process, const QByteArray &standardError);
    // The words for a failed reach, naming the host.
    QString describe(SshReach reach, const QByteArray &standardError) const;

private:
    QStringList commonOptions(bool asks = false) const;

    QString name_;
    QString destination_; // as ssh takes it: alias or user@host
    QString port_;
    QStringList sharing_;
};
