#pragma once

#include "ClusterCommand.h"
#include "SshHost.h"
#include "SshPrompts.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

class QProcess;

// One long-lived login to a host, shared by everything this program sends
// there: a POSIX shell on the host that takes one command at a time and
// answers with its exit code and both its outputs, framed by their lengths.
// The user's login shell starts once, for the session, not for every command;
// a password, passphrase or one-time code is asked once, when the session
// logs in. A session that ends is logged in again when the next command
// comes; what was under way when it ended is told as not reached.
class SshSession : public QObject
{
    Q_OBJECT

public:
    // A login that has not started the session's shell by then is given up
    // (a login shell waiting for input, a host that stops answering): longer
    // than ssh's connect timeout, through a jump host too. The time the user
    // takes to answer a question is not counted.
    static constexpr int LoginTimeoutMs = 45000;
    // Commands left to run (a cancel) log in again after a session ended,
    // each try waiting twice as long as the one before.
    static constexpr int FirstRetryMs = 1000;
    static constexpr int LongestRetryMs = 60000;
    // Beyond a command's own time limit, how long its answer may take to come.
    static constexpr int AnswerGraceMs = 15000;

    // The session to host, shared by all in this program; made when first asked for.
    static SshSession *of(const SshHost &host);
    // Ends every session (as the program does at its end).
    static void closeAll();
    ~SshSession() override;

    const SshHost &host() const { return host_; }

    // Runs words on the host (a program and its arguments, never shell
    // syntax), input on its standard input; ended there after timeoutMs.
    ClusterCommand *run(const QStringList &words, const QByteArray &input, int timeoutMs, QObject *parent);
    // The same for a command line of POSIX shell made of shellQuote()'d words
    // and the session's own syntax.
    ClusterCommand *runLine(const QString &commandLine, const QByteArray &input, int timeoutMs, QObject *parent);
    // Sent and left to run: nobody waits for its answer. It is sent again
    // should the session end before it was answered (a cancel, which Slurm
    // takes twice as once), and the program waits a moment for it at its end.
    void send(const QStringList &words);

    // How many times the session logged in, and the commands it carried.
    int logins() const { return logins_; }
    int commandsCarried() const { return carried_; }

    // The shell the session runs on the host (for the client's command line).
    static QString remoteShell();


private:
    class Command;
    struct Pending {
        quint64 id = 0;
        QPointer<Command> command;
        bool leftToRun = false; // sent with send(): nobody waits for it
        QByteArray request;
        int timeoutMs = 0;
        bool written = false;
    };
    enum State { Down, LoggingIn, Ready };

    explicit SshSession(const SshHost &host, QObject *parent);
    Pending request(const QString &commandLine, const QByteArray &input, int timeoutMs);
    void enqueue(Pending pending);
    void logIn();
    void writePending();
    void readAnswers();
    void readSaid();
    void ask(const QByteArray &question, const QString &hint, std::function<void(const QByteArray &)> writeLine);
    bool takeAnswer();
    void sessionEnded();
    void failAll(const ClusterCommand::Failure &failure);
    void armAnswerTimer();
    bool waitFor(const Command *command, int ms);
    void waitUntil(const std::function<bool()> &done, int ms, bool leaving);
    void concludeLater(Command *command, const ClusterCommand::Failure &failure);

    SshHost host_;
    QProcess *ssh_ = nullptr;
    State state_ = Down;
    QByteArray buffer_;
    QByteArray said_; // ssh's standard error, less the helper's questions
    qsizetype saidAtLastQuestion_ = -1; // where said_ stood then; -1: nothing asked yet
    QString lastAnswered_;              // the secret this login was given last
    std::deque<Pending> queue_;
    quint64 nextId_ = 1;
    int logins_ = 0;
    int retryMs_ = FirstRetryMs;
    // What the user declined while this login asked, if anything.
    std::optional<SshQuestion::Kind> declined_;
    int carried_ = 0;
    QTimer answerTimer_;
    // After a login refused (a question cancelled, a key not accepted), none
    // is tried again before this, unless the user starts something anew.
    QElapsedTimer refusedAt_;
    std::optional<ClusterCommand::Failure> refusal_;

public:
    static constexpr int RefusalHoldMs = 5 * 60 * 1000;
    // The user acts anew (starts a run, fetches): a refused login may be tried at once.
    void tryAgainNow();
};

// A command for the session's shell on one line: words quoted, a newline
// inside a word given as the session's $n.
QString sessionCommandLine(const QStringList &words);
