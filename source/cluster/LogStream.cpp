#include "LogStream.h"

#include "ClusterCommand.h"
#include "SshSession.h"
#include "platform/plainfile.h"

#include <QFileInfo>

namespace {

// The log's size on a line, then its bytes from offset on, at most count of
// them. A log not there yet says so with 3; one smaller than offset with 4.
QStringList readCommand(const QString &log, qint64 offset, qint64 count)
{
    return {QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("s=$(wc -c <\"$1\") || exit 3; echo $s; [ \"$s\" -ge \"$2\" ] || exit 4; "
                           "[ \"$s\" -gt \"$2\" ] || exit 0; tail -c +$(($2 + 1)) -- \"$1\" | head -c \"$3\""),
            QStringLiteral("sh"), log, QString::number(offset), QString::number(count)};
}

constexpr int QuestionTimeoutMs = 30000;

} // namespace

LogStream::LogStream(const SshHost &host, const QString &remoteLog, const QString &localLog, QObject *parent)
    : QObject(parent)
    , session_(SshSession::of(host))
    , remoteLog_(remoteLog)
{
    local_.setFileName(localLog);
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, &LogStream::ask);
}

LogStream::~LogStream()
{
    if (question_)
        question_->disconnect(this);
}

void LogStream::start()
{
    openLocal();
    offset_ = local_.isOpen() ? local_.size() : 0;
    following_ = true;
    since_.start();
    ask();
}

// Made when missing; only ever a plain file. Unbuffered: what arrived is in
// the file at once, for the pane to read.
bool LogStream::openLocal()
{
    if (local_.isOpen())
        return true;
    if (!QFileInfo::exists(local_.fileName())) {
        QFile made(local_.fileName());
        made.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    return openPlainFile(local_, local_.fileName(), QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void LogStream::finish(std::function<void()> done)
{
    done_ = std::move(done);
    following_ = false;
    next_.stop();
    // The last question is one asked now: one under way may have read the
    // log's size before its last bytes were written.
    if (question_)
        askOnceMore_ = true;
    else
        ask();
}

int LogStream::missingIntervalMs() const
{
    const qint64 waited = since_.isValid() ? since_.elapsed() : 0;
    return waited < 10000 ? EagerIntervalMs : waited < 60000 ? BusyIntervalMs : WaitingIntervalMs;
}

void LogStream::askLater(int ms)
{
    next_.start(ms);
}

void LogStream::ask()
{
    if (question_)
        return;
    if (!openLocal()) {
        // Nowhere to put it: tried again while following; the end does not wait for it.
        if (following_)
            askLater(QuietIntervalMs);
        else
            allDone();
        return;
    }
    question_ = session_->run(readCommand(remoteLog_, offset_, LargestRead), QByteArray(), QuestionTimeoutMs, this);
    connect(question_, &ClusterCommand::finished, this, &LogStream::answered);
}

void LogStream::answered()
{
    ClusterCommand *answer = std::exchange(question_, nullptr);
    if (!answer)
        return;
    answer->deleteLater();
    const bool reached = !answer->failure() && answer->end() == ClusterCommand::End::Ran;
    const int code = answer->exitCode();
    bool more = false;
    const bool missing = reached && code == 3;
    bool news = false;
    if (reached && (code == 0 || code == 4)) {
        const QByteArray &out = answer->output();
        const qsizetype lineEnd = out.indexOf('\n');
        if (code == 4) {
            offset_ = 0; // started again: read from its start, as tail -F does
            more = true;
        } else if (lineEnd >= 0) {
            const qint64 size = out.left(lineEnd).trimmed().toLongLong();
            const QByteArray bytes = out.mid(lineEnd + 1);
            if (!bytes.isEmpty()) {
                const qint64 written = local_.write(bytes);
                if (written > 0) {
                    offset_ += written;
                    news = true;
                    emit grew();
                }
                if (written != bytes.size())
                    local_.close(); // a full disk, say: what was not written is asked for again later
            }
            more = offset_ < size;
        }
    }
    if (following_) {
        askLater(more ? 0 : news ? BusyIntervalMs : missing ? missingIntervalMs() : QuietIntervalMs);
        return;
    }
    if (!done_)
        return;
    if (std::exchange(askOnceMore_, false)) {
        askLater(0);
        return;
    }
    // The last questions: done when the log has no more (or never was), else tried again a few times.
    if (more || (!reached && ++finalTries_ < 4)) {
        askLater(more ? 0 : 1000);
        return;
    }
    allDone();
}

void LogStream::allDone()
{
    local_.close();
    if (!done_)
        return;
    std::function<void()> done = std::move(done_);
    done_ = nullptr;
    done();
}
