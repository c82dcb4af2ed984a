/*
 * Sends a command either to a child process on this computer or to the host's SSH session,
 * depending on whether the shell was built with a host. Both routes of run() hand back a
 * ClusterCommand, so a caller waits for finished() without knowing which was taken. Locally,
 * LocalCommand wraps a QProcess and turns its exit, its timeout or its failure to start into a
 * call of conclude(), while send() detaches the process and reports nothing back.
 */
#include "ClusterShell.h"

#include "SshSession.h"

#include <QProcess>
#include <QTimer>

namespace {

// A command on this computer, in a process of its own.
class LocalCommand : public ClusterCommand
{
public:
    LocalCommand(const QStringList &words, const QByteArray &input, int timeoutMs, QObject *parent)
        : ClusterCommand(parent)
    {
        process_.setProgram(words.value(0));
        process_.setArguments(words.mid(1));
        // A command that reads its standard input then meets the end at once instead of waiting
        // for input that never comes.
        if (input.isEmpty())
            process_.setStandardInputFile(QProcess::nullDevice());
        connect(&process_, &QProcess::finished, this, &LocalCommand::ended);
        connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // Told from the event loop: never from inside the call that started it.
            if (error == QProcess::FailedToStart)
                QTimer::singleShot(0, this, [this] { conclude(End::NotStarted, -1, {}, {}); });
        });
        if (timeoutMs > 0) {
            timeout_.setSingleShot(true);
            connect(&timeout_, &QTimer::timeout, this, [this] {
                // The kill only brings the end about: ended() concludes the command and reads this
                // flag to tell a timeout from an ordinary exit.
                timedOut_ = true;
                process_.kill();
            });
            timeout_.start(timeoutMs);
        }
        process_.start();
        if (!input.isEmpty()) {
            process_.write(input);
            // The command sees the end of its input once everything is written; one that reads to
            // the end would otherwise hang.
            process_.closeWriteChannel();
        }
    }
    ~LocalCommand() override
    {
        // Disconnected before the kill, or the wait below could deliver finished() to ended()
        // while this object is being destroyed.
        process_.disconnect(this);
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(1000);
        }
    }
    bool waitForFinished(int ms) override
    {
        if (!isFinished() && process_.state() != QProcess::NotRunning)
            process_.waitForFinished(ms);
        return isFinished();
    }

private:
    void ended()
    {
        timeout_.stop();
        // A crashed or killed process has no exit code of its own, so -1 is given; what it printed
        // is still handed on.
        const bool normal = process_.exitStatus() == QProcess::NormalExit;
        conclude(timedOut_ ? End::TimedOut : End::Ran, normal ? process_.exitCode() : -1,
                 process_.readAllStandardOutput(), process_.readAllStandardError());
    }

    QProcess process_;
    QTimer timeout_;
    bool timedOut_ = false;
};

} // namespace

ClusterShell::ClusterShell(const SshHost &host)
    : host_(host)
{
}

QString ClusterShell::hostName() const
{
    return host_ ? host_->name() : QString();
}

SshSession *ClusterShell::session() const
{
    return host_ ? SshSession::of(*host_) : nullptr;
}

ClusterCommand *ClusterShell::run(const QStringList &words, QObject *parent, const QByteArray &input,
                                  int timeoutMs) const
{
    if (host_)
        return session()->run(words, input, timeoutMs, parent);
    return new LocalCommand(words, input, timeoutMs, parent);
}

void ClusterShell::send(const QStringList &words) const
{
    if (host_) {
        session()->send(words);
        return;
    }
    QProcess process;
    process.setProgram(words.value(0));
    process.setArguments(words.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    // Detached, so the command outlives both this local QProcess and the program itself.
    process.startDetached();
}

void ClusterShell::wake() const
{
    if (host_)
        session()->tryAgainNow();
}
