#include "SshSession.h"

#include "SshPrompts.h"
#include "platform/askchannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QStringList>

#include <algorithm>

namespace {

QHash<QString, SshSession *> &sessions()
{
    static QHash<QString, SshSession *> all;
    return all;
}

const QByteArray Marker = "\n@cfd ";

// What timeout(1), or the session's own watcher, answers for a command it ended.
bool endedByTimeLimit(int exitCode)
{
    return exitCode == 124 || exitCode == 137 || exitCode == 143;
}

// What ssh or a host said between two questions, as the dialog shows it: its
// last lines, each cut short, ssh's own warnings left out.
QString saidBetweenQuestions(const QByteArray &text)
{
    constexpr int MostLines = 6;
    constexpr int LongestLine = 300;
    QStringList lines;
    for (const QByteArray &line : text.split('\n')) {
        const QString said = QString::fromLocal8Bit(line).trimmed();
        if (said.isEmpty() || said.startsWith(QLatin1String("Warning:")))
            continue;
        lines << (said.size() > LongestLine ? said.left(LongestLine - 1) + QChar(0x2026) : said);
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - MostLines)).join(QLatin1Char('\n'));
}

} // namespace

class SshSession::Command : public ClusterCommand
{
public:
    Command(SshSession *session, QObject *parent)
        : ClusterCommand(parent)
        , session_(session)
    {
    }
    bool waitForFinished(int ms) override { return isFinished() || (session_ && session_->waitFor(this, ms)); }
    void answer(int exitCode, QByteArray output, QByteArray errorOutput, bool timeLimited)
    {
        conclude(timeLimited && endedByTimeLimit(exitCode) ? End::TimedOut : End::Ran, exitCode, std::move(output),
                 std::move(errorOutput));
    }
    void fail(const Failure &failure) { conclude(End::NotReached, -1, {}, {}, failure); }

private:
    QPointer<SshSession> session_;
};

QString sessionCommandLine(const QStringList &words)
{
    QString line = shellCommand(words);
    // Only quoted words hold newlines; '"$n"' closes the quote, adds the
    // newline from the session's variable and opens it again.
    line.replace(QLatin1Char('\n'), QLatin1String("'\"$n\"'"));
    return line;
}

// The session's shell, as one word for the user's login shell, which runs it
// whatever it is (sh, bash, zsh, csh, fish): no single quote, backslash pair,
// '!' or newline inside. It reads a request as a header line (id, time limit
// in seconds, bytes of input), the command line, then the input; runs the
// command (from a file: no limit on its length) with its input and both
// outputs in files of a private folder, ended after its time limit (by
// timeout, or where there is none by a watcher of its own); and answers with
// a header line (id, exit code, bytes of output, bytes of error output) and
// the two outputs. head -c reads no more than it is told, so the next request
// stays where the shell's read finds it. Only the private folder is made
// with umask 077: what the commands make (a job, its files) is made as a
// login to the host makes it.
QString SshSession::remoteShell()
{
    static const QString script = QStringLiteral(
        "d=$(umask 077; mktemp -d \"${TMPDIR:-/tmp}/cfd-session.XXXXXX\") || exit 1; "
        "q() { rm -rf \"$d\"; }; trap q EXIT; trap \"exit 1\" HUP INT TERM PIPE; "
        "n=$(printf \"\\n_\"); n=${n%_}; export n; "
        "if command -v timeout >/dev/null 2>&1; then w=1; else w=; fi; "
        "printf \"\\n@cfd ready %s\\n\" \"$$\"; "
        "while IFS= read -r h; do set -f; set -- $h; set +f; IFS= read -r c || exit 0; "
        "printf \"%s\\n\" \"$c\" >\"$d/c\"; "
        "if [ \"$3\" -gt 0 ]; then head -c \"$3\" >\"$d/i\"; else : >\"$d/i\"; fi; "
        "if [ \"$2\" -le 0 ]; then /bin/sh \"$d/c\" <\"$d/i\" >\"$d/o\" 2>\"$d/e\"; r=$?; "
        "elif [ -n \"$w\" ]; then timeout -k 2 \"$2\" /bin/sh \"$d/c\" <\"$d/i\" >\"$d/o\" 2>\"$d/e\"; r=$?; "
        "else /bin/sh \"$d/c\" <\"$d/i\" >\"$d/o\" 2>\"$d/e\" & p=$!; "
        "(sleep \"$2\"; kill $p; sleep 2; kill -9 $p) >/dev/null 2>&1 & k=$!; wait $p; r=$?; kill $k 2>/dev/null; fi; "
        "printf \"\\n@cfd %s %s %s %s\\n\" \"$1\" \"$r\" $(wc -c <\"$d/o\") $(wc -c <\"$d/e\"); "
        "cat \"$d/o\" \"$d/e\"; done");
    return QStringLiteral("exec /bin/sh -c '") + script + QLatin1Char('\'');
}

SshSession *SshSession::of(const SshHost &host)
{
    // Questions through the channel go to the session of the host they name.
    static const bool listening = [] {
        if (AskChannel *channel = AskChannel::instance()) {
            QObject::connect(channel, &AskChannel::asked, channel,
                             [channel](const QString &host, const QByteArray &question, const QString &hint,
                                       const QString &replyTo) {
                                 SshSession *session = sessions().value(host);
                                 if (!session || !session->ssh_) {
                                     channel->reply(replyTo, "0");
                                     return;
                                 }
                                 // After what ssh wrote before it started the helper (a host's
                                 // word on the last answer), which is read in this same turn.
                                 const QPointer<SshSession> later(session);
                                 QMetaObject::invokeMethod(
                                     session,
                                     [later, channel, question, hint, replyTo] {
                                         if (!later || !later->ssh_) {
                                             channel->reply(replyTo, "0");
                                             return;
                                         }
                                         later->ask(question, hint, [channel, replyTo](const QByteArray &line) {
                                             channel->reply(replyTo, line);
                                         });
                                     },
                                     Qt::QueuedConnection);
                             });
        }
        return true;
    }();
    Q_UNUSED(listening);
    SshSession *&session = sessions()[host.name()];
    if (!session)
        session = new SshSession(host, QCoreApplication::instance());
    return session;
}

void SshSession::closeAll()
{
    const QList<SshSession *> all = sessions().values();
    qDeleteAll(all);
}

SshSession::SshSession(const SshHost &host, QObject *parent)
    : QObject(parent)
    , host_(host)
{
    answerTimer_.setSingleShot(true);
    connect(&answerTimer_, &QTimer::timeout, this, [this] {
        // The host stopped answering in the middle of a command: the link is
        // taken as gone, and made again for what comes next.
        if (ssh_)
            ssh_->kill();
    });
}

// Commands left to run (a cancel) are given a moment to be answered; then the
// host's shell is told there is no more, and ends.
SshSession::~SshSession()
{
    sessions().remove(host_.name());
    const auto leftToRun = [this] {
        return std::any_of(queue_.begin(), queue_.end(), [](const Pending &pending) { return pending.leftToRun; });
    };
    // A cancel not answered yet is sent, logging in for it if need be (no
    // question can be answered now: a login that asks one gives up).
    if (leftToRun() && !refusal_)
        waitUntil([&leftToRun] { return !leftToRun(); }, 3000, true);
    if (ssh_) {
        ssh_->disconnect(this);
        ssh_->closeWriteChannel();
        if (!ssh_->waitForFinished(1000))
            ssh_->kill();
        ssh_->waitForFinished(1000);
    }
    for (Pending &pending : queue_)
        if (pending.command)
            pending.command->fail({SshReach::Unreachable, tr("The program ended before %1 answered.").arg(host_.name())});
}

ClusterCommand *SshSession::run(const QStringList &words, const QByteArray &input, int timeoutMs, QObject *parent)
{
    return runLine(sessionCommandLine(words), input, timeoutMs, parent);
}

ClusterCommand *SshSession::runLine(const QString &commandLine, const QByteArray &input, int timeoutMs,
                                    QObject *parent)
{
    auto *command = new Command(this, parent);
    Pending pending = request(commandLine, input, timeoutMs);
    pending.command = command;
    enqueue(std::move(pending));
    return command;
}

void SshSession::send(const QStringList &words)
{
    Pending pending = request(sessionCommandLine(words), QByteArray(), 60000);
    pending.leftToRun = true;
    enqueue(std::move(pending));
}

// A header line (id, time limit in whole seconds, bytes of input), the
// command line, the input.
SshSession::Pending SshSession::request(const QString &commandLine, const QByteArray &input, int timeoutMs)
{
    Pending pending;
    pending.timeoutMs = timeoutMs;
    pending.id = nextId_++;
    const int seconds = timeoutMs > 0 ? std::max(1, (timeoutMs + 999) / 1000) : 0;
    pending.request = QByteArray::number(pending.id) + ' ' + QByteArray::number(seconds) + ' '
                      + QByteArray::number(input.size()) + '\n' + commandLine.toUtf8() + '\n' + input;
    return pending;
}

void SshSession::tryAgainNow()
{
    refusal_.reset();
    retryMs_ = FirstRetryMs;
}

void SshSession::concludeLater(Command *command, const ClusterCommand::Failure &failure)
{
    QTimer::singleShot(0, command, [command, failure] { command->fail(failure); });
}

void SshSession::enqueue(Pending pending)
{
    if (refusal_ && refusedAt_.elapsed() < RefusalHoldMs) {
        // Asked not long ago and refused: not asked again for every poll.
        if (pending.command)
            concludeLater(pending.command, *refusal_);
        else
            queue_.push_back(std::move(pending)); // goes with the next login
        return;
    }
    refusal_.reset();
    queue_.push_back(std::move(pending));
    if (state_ == Ready)
        writePending();
    else if (state_ == Down)
        QMetaObject::invokeMethod(this, &SshSession::logIn, Qt::QueuedConnection);
}

void SshSession::logIn()
{
    if (state_ != Down || queue_.empty())
        return;
    state_ = LoggingIn;
    buffer_.clear();
    said_.clear();
    saidAtLastQuestion_ = -1;
    lastAnswered_.clear();
    declined_.reset();
    ssh_ = new QProcess(this);
    ssh_->setProgram(host_.sshProgram());
    ssh_->setArguments(host_.sessionArguments(remoteShell()));
    ssh_->setProcessEnvironment(askPassEnvironment(host_.name()));
    connect(ssh_, &QProcess::readyReadStandardOutput, this, &SshSession::readAnswers);
    connect(ssh_, &QProcess::readyReadStandardError, this, &SshSession::readSaid);
    connect(ssh_, &QProcess::finished, this, &SshSession::sessionEnded);
    connect(ssh_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            sessionEnded();
    });
    ++logins_;
    answerTimer_.start(LoginTimeoutMs);
    ssh_->start();
}

void SshSession::writePending()
{
    for (Pending &pending : queue_) {
        if (pending.written)
            continue;
        ssh_->write(pending.request);
        pending.written = true;
        ++carried_;
    }
    if (!answerTimer_.isActive())
        armAnswerTimer();
}

void SshSession::armAnswerTimer()
{
    // A command without a time limit (a copy) is given as long as the link
    // lives; ssh's own keep-alive tells when it does not.
    if (queue_.empty() || queue_.front().timeoutMs <= 0)
        answerTimer_.stop();
    else
        answerTimer_.start(queue_.front().timeoutMs + AnswerGraceMs);
}

void SshSession::readAnswers()
{
    if (!ssh_)
        return;
    buffer_ += ssh_->readAllStandardOutput();
    if (state_ == LoggingIn) {
        // What the login shell says first (a banner of the user's own) is not ours.
        const qsizetype at = buffer_.indexOf(Marker + "ready ");
        const qsizetype end = at < 0 ? -1 : buffer_.indexOf('\n', at + 1);
        if (end < 0)
            return;
        buffer_.remove(0, end + 1);
        state_ = Ready;
        refusal_.reset();
        retryMs_ = FirstRetryMs;
        writePending();
        armAnswerTimer();
    }
    while (state_ == Ready && takeAnswer()) {
    }
}

// ssh's own words are kept for telling a failed login; the helper's
// questions are taken out and asked.
void SshSession::readSaid()
{
    if (!ssh_)
        return;
    said_ += ssh_->readAllStandardError();
    static const QByteArray Ask = "\n@cfd-ask ";
    for (qsizetype at = said_.indexOf(Ask); at >= 0; at = said_.indexOf(Ask)) {
        const qsizetype lineEnd = said_.indexOf('\n', at + Ask.size());
        if (lineEnd < 0)
            return;
        bool number = false;
        const qint64 size = said_.mid(at + Ask.size(), lineEnd - at - Ask.size()).toLongLong(&number);
        if (!number || size < 0 || size > 64 * 1024) {
            said_.remove(at, 1); // not the helper's
            continue;
        }
        if (said_.size() - (lineEnd + 1) < size)
            return;
        const QByteArray question = said_.mid(lineEnd + 1, size);
        said_.remove(at, lineEnd + 1 + size - at);
        if (saidAtLastQuestion_ > at)
            saidAtLastQuestion_ = std::max(at, saidAtLastQuestion_ - (lineEnd + 1 + size - at));
        const qsizetype zero = question.indexOf('\0');
        const QPointer<QProcess> ssh(ssh_);
        ask(question.left(zero < 0 ? question.size() : zero),
            zero < 0 ? QString() : QString::fromLatin1(question.mid(zero + 1)), [ssh](const QByteArray &line) {
                if (ssh && ssh->state() == QProcess::Running)
                    ssh->write(line + '\n');
            });
    }
    // Enough of it to tell a failure by.
    if (said_.size() > 64 * 1024) {
        const qsizetype dropped = said_.size() - 64 * 1024;
        said_.remove(0, dropped);
        if (saidAtLastQuestion_ >= 0)
            saidAtLastQuestion_ = std::max<qsizetype>(0, saidAtLastQuestion_ - dropped);
    }
}

// The answer goes where the helper waits for it (writeLine): one line, never
// kept here.
void SshSession::ask(const QByteArray &question, const QString &hint, std::function<void(const QByteArray &)> writeLine)
{
    SshQuestion asked;
    asked.host = host_.name();
    asked.prompt = QString::fromLocal8Bit(question).trimmed();
    asked.kind = questionKind(asked.prompt, hint);
    asked.asker = ssh_;
    if (saidAtLastQuestion_ >= 0)
        asked.said = saidBetweenQuestions(said_.mid(saidAtLastQuestion_));
    saidAtLastQuestion_ = said_.size();
    // ssh asks the same again when the host refused the answer (a password,
    // a code) or it opened no key (a passphrase).
    asked.again = asked.kind == SshQuestion::Secret && asked.prompt == lastAnswered_;
    const QPointer<QProcess> ssh(ssh_);
    const SshQuestion::Kind kind = asked.kind;
    const QString prompt = asked.prompt;
    // The user takes their time: the login's own limit waits for the answer.
    answerTimer_.stop();
    askSsh(asked, [this, ssh, kind, prompt, writeLine](std::optional<QString> answer) {
        if (!ssh || ssh != ssh_ || ssh->state() != QProcess::Running) {
            writeLine("0"); // a helper still waiting goes
            return;
        }
        if (state_ == LoggingIn)
            answerTimer_.start(LoginTimeoutMs);
        // ssh reads no answer to what it only tells (a key to touch): one
        // written to its input now would land in the session's.
        if (kind == SshQuestion::Notice)
            return;
        if (!answer) {
            // ssh would send an empty answer and ask again: the user said no.
            declined_ = kind;
            writeLine("0");
            ssh->kill();
            return;
        }
        if (kind == SshQuestion::Secret)
            lastAnswered_ = prompt;
        QByteArray line = '1' + answer->toLocal8Bit();
        line.replace('\n', ' ').replace('\r', ' ');
        writeLine(line);
        line.fill('\0');
    });
}

// One answer from the front of the buffer; false until a whole one is there.
bool SshSession::takeAnswer()
{
    const qsizetype at = buffer_.indexOf(Marker);
    if (at < 0)
        return false;
    const qsizetype lineEnd = buffer_.indexOf('\n', at + Marker.size());
    if (lineEnd < 0)
        return false;
    const QList<QByteArray> fields =
        buffer_.mid(at + Marker.size(), lineEnd - at - Marker.size()).simplified().split(' ');
    bool ok[4] = {};
    const quint64 id = fields.value(0).toULongLong(&ok[0]);
    const int exitCode = fields.value(1).toInt(&ok[1]);
    const qint64 outSize = fields.value(2).toLongLong(&ok[2]);
    const qint64 errSize = fields.value(3).toLongLong(&ok[3]);
    if (fields.size() != 4 || !ok[0] || !ok[1] || !ok[2] || !ok[3] || outSize < 0 || errSize < 0 || queue_.empty()
        || queue_.front().id != id) {
        // Not an answer of ours: the link cannot be trusted any more.
        ssh_->kill();
        return false;
    }
    const qint64 start = lineEnd + 1;
    if (buffer_.size() - start < outSize + errSize)
        return false;
    QByteArray output = buffer_.mid(start, outSize);
    QByteArray errorOutput = buffer_.mid(start + outSize, errSize);
    buffer_.remove(0, start + outSize + errSize);
    Pending answered = std::move(queue_.front());
    queue_.pop_front();
    armAnswerTimer();
    if (answered.command)
        answered.command->answer(exitCode, std::move(output), std::move(errorOutput), answered.timeoutMs > 0);
    return true;
}

void SshSession::sessionEnded()
{
    QProcess *ssh = std::exchange(ssh_, nullptr);
    if (!ssh)
        return;
    answerTimer_.stop();
    ssh->disconnect(this);
    ssh->deleteLater();
    const State was = std::exchange(state_, Down);
    said_ += ssh->readAllStandardError();
    const QByteArray said = std::exchange(said_, QByteArray());
    ClusterCommand::Failure failure{SshReach::Unreachable, QString()};
    if (was == LoggingIn) {
        failure.reach = SshHost::reachOf(*ssh, said);
        if (failure.reach == SshReach::Reached)
            failure.reach = SshReach::Unreachable; // the session's shell did not start there
        if (declined_)
            failure.reach = declined_ == SshQuestion::HostKey ? SshReach::HostKeyUnknown : SshReach::LoginRefused;
        failure.text = host_.describe(failure.reach, said);
        const bool refused = failure.reach == SshReach::LoginRefused || failure.reach == SshReach::HostKeyUnknown;
        if (refused && declined_ == SshQuestion::HostKey)
            failure.text = tr("The host key of %1 was refused; it is asked about again in five minutes, or at once "
                              "when you start a run there.")
                               .arg(host_.name());
        else if (refused && declined_)
            failure.text = tr("The login to %1 was cancelled; it is asked for again in five minutes, or at once "
                              "when you start a run there.")
                               .arg(host_.name());
        else if (refused && !said.contains("REMOTE HOST IDENTIFICATION HAS CHANGED"))
            failure.text += tr(" Tried again in five minutes, or at once when you start a run there.");
    } else {
        failure.text = tr("The connection to %1 was lost.").arg(host_.name());
    }
    if (failure.reach == SshReach::LoginRefused || failure.reach == SshReach::HostKeyUnknown) {
        refusal_ = failure;
        refusedAt_.start();
    }
    failAll(failure);
}

// Every command under way is told; those left to run go again with the next
// login.
void SshSession::failAll(const ClusterCommand::Failure &failure)
{
    std::deque<Pending> failed;
    failed.swap(queue_);
    std::deque<Pending> again;
    for (Pending &pending : failed) {
        if (pending.leftToRun) {
            pending.written = false;
            again.push_back(std::move(pending));
        }
    }
    for (Pending &pending : failed)
        if (pending.command)
            pending.command->fail(failure);
    for (Pending &pending : again)
        queue_.push_back(std::move(pending));
    if (!queue_.empty() && !refusal_) {
        QTimer::singleShot(retryMs_, this, &SshSession::logIn);
        retryMs_ = std::min(retryMs_ * 2, LongestRetryMs);
    }
}

bool SshSession::waitFor(const Command *command, int ms)
{
    const QPointer<const Command> waited(command);
    waitUntil([&waited] { return !waited || waited->isFinished(); }, ms, false);
    return waited && waited->isFinished();
}

// Without the event loop: the session's own answers are read as they come.
// Returns when done says so, the time is up, or (unless leaving) the session
// ended and could not be made again.
void SshSession::waitUntil(const std::function<bool()> &done, int ms, bool leaving)
{
    const QDeadlineTimer deadline(ms);
    bool loggedIn = false;
    while (!done() && !deadline.hasExpired()) {
        if (state_ == Down) {
            if (loggedIn && leaving)
                return; // one try as the program ends
            loggedIn = true;
            logIn();
        }
        if (!ssh_)
            return;
        const int left = int(std::max<qint64>(1, deadline.remainingTime()));
        if (ssh_->state() == QProcess::Starting)
            ssh_->waitForStarted(left);
        else if (!ssh_->waitForReadyRead(left) && ssh_ && ssh_->state() == QProcess::NotRunning)
            sessionEnded();
    }
}
