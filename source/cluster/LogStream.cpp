#include "LogStream.h"

#include "platform/plainfile.h"

#include <QFileInfo>
#include <QProcess>

LogStream::LogStream(const SshHost &host, const QString &remoteLog, const QString &localLog, QObject *parent)
    : QObject(parent)
    , host_(host)
    , remoteLog_(remoteLog)
{
    local_.setFileName(localLog);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &LogStream::connectOnce);
}

LogStream::~LogStream()
{
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000);
    }
}

void LogStream::start()
{
    openLocal();
    offset_ = local_.isOpen() ? local_.size() : 0;
    following_ = true;
    connectOnce();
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
    retry_.stop();
    if (process_) {
        // Its end starts the last fetch (connectionEnded).
        process_->kill();
        return;
    }
    connectOnce();
}

// tail counts bytes from 1: +N is the file from byte N on. Following, -F
// waits for a log not written yet and takes up one replaced (GNU tail, as
// on Linux clusters).
void LogStream::connectOnce()
{
    if (process_)
        return;
    if (!openLocal()) {
        // Nowhere to put it: tried again while following; the end does not wait for it.
        if (following_)
            retryLater();
        else
            allDone();
        return;
    }
    QStringList words{QStringLiteral("tail"), QStringLiteral("-c"), QStringLiteral("+%1").arg(offset_ + 1)};
    if (following_) // checked every 0.2 s while there is no log yet, not GNU tail's default 1 s
        words << QStringLiteral("-F") << QStringLiteral("-s") << QStringLiteral("0.2");
    words << QStringLiteral("--") << remoteLog_;
    processFollows_ = following_;
    process_ = new QProcess(this);
    host_.setCommand(*process_, words);
    process_->setStandardInputFile(QProcess::nullDevice());
    connect(process_, &QProcess::readyReadStandardOutput, this, &LogStream::readArrived);
    connect(process_, &QProcess::finished, this, &LogStream::connectionEnded);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            connectionEnded();
    });
    ++connections_;
    process_->start();
}

void LogStream::readArrived()
{
    if (!process_)
        return;
    const QByteArray bytes = process_->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    const qint64 written = local_.write(bytes);
    if (written > 0) {
        offset_ += written;
        emit grew();
    }
    if (written != bytes.size()) {
        // A full disk, say: what was not written is asked for again later.
        local_.close();
        process_->kill();
        return;
    }
    retryMs_ = FirstRetryMs; // it works: a later drop is retried soon
}

void LogStream::connectionEnded()
{
    QProcess *process = process_;
    if (!process)
        return;
    readArrived();
    process_ = nullptr;
    process->deleteLater();
    if (following_) {
        retryLater();
        return;
    }
    if (!done_)
        return;
    // The last fetch: done when it ran (a log never written included), else tried again a few times.
    const bool reached = process->error() != QProcess::FailedToStart && process->exitStatus() == QProcess::NormalExit
                         && process->exitCode() != 255;
    const bool killedFollow = processFollows_;
    if (killedFollow || (!reached && ++finalTries_ < 4)) {
        retry_.start(killedFollow ? 0 : 1000);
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

void LogStream::retryLater()
{
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, LongestRetryMs);
}
