#include "platform/askchannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Messages on the FIFO: "<bytes>\n" then host, reply FIFO, question and hint,
// each ended by a zero byte. The helper writes each in one write of less than
// PIPE_BUF bytes, so that two helpers' messages never mix.
class FifoChannel : public AskChannel
{
public:
    FifoChannel(const QString &folder, int readEnd, int keepOpen, QObject *parent)
        : AskChannel(parent)
        , folder_(folder)
        , readEnd_(readEnd)
        , keepOpen_(keepOpen)
        , notifier_(readEnd, QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &FifoChannel::readSome);
    }
    ~FifoChannel() override
    {
        ::close(readEnd_);
        ::close(keepOpen_);
        QDir(folder_).removeRecursively();
    }
    QString address() const override { return folder_; }
    void reply(const QString &replyTo, const QByteArray &line) override
    {
        // Only a FIFO of this channel's folder; the helper opens it to read
        // and waits, so opening to write does not block.
        if (QFileInfo(replyTo).absolutePath() != folder_)
            return;
        const int fd = ::open(QFile::encodeName(replyTo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return; // the helper is gone
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
            const QByteArray bytes = line + '\n';
            [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
        }
        ::close(fd);
    }

private:
    void readSome()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(readEnd_, chunk, sizeof chunk);
            if (got <= 0)
                break;
            buffer_.append(chunk, got);
        }
        for (;;) {
            const qsizetype lineEnd = buffer_.indexOf('\n');
            if (lineEnd < 0)
                return;
            bool number = false;
            const qsizetype size = buffer_.left(lineEnd).toLongLong(&number);
            if (!number || size < 0 || size > 64 * 1024) {
                buffer_.clear(); // not a message of the helper's
                return;
            }
            if (buffer_.size() - lineEnd - 1 < size)
                return;
            const QList<QByteArray> parts = buffer_.mid(lineEnd + 1, size).split('\0');
            buffer_.remove(0, lineEnd + 1 + size);
            if (parts.size() >= 4)
                emit asked(QString::fromUtf8(parts[0]), parts[2], QString::fromLatin1(parts[3]),
                           QString::fromLocal8Bit(parts[1]));
        }
    }

    QString folder_;
    int readEnd_;
    int keepOpen_;
    QSocketNotifier notifier_;
    QByteArray buffer_;
};

} // namespace

AskChannel *AskChannel::instance()
{
    static AskChannel *channel = []() -> AskChannel * {
        QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (base.isEmpty() || !QDir().mkpath(base))
            base = QDir::tempPath();
        const QString folder = QDir(base).filePath(
            QStringLiteral("cfd-askpass-%1-%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')));
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
            return nullptr;
        const QByteArray fifo = QFile::encodeName(folder + QStringLiteral("/ask"));
        if (::mkfifo(fifo.constData(), 0600) != 0) {
            QDir(folder).removeRecursively();
            return nullptr;
        }
        const int readEnd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A writer of our own: the FIFO never reads as ended between two helpers.
        const int keepOpen = readEnd < 0 ? -1 : ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (readEnd < 0 || keepOpen < 0) {
            if (readEnd >= 0)
                ::close(readEnd);
            QDir(folder).removeRecursively();
            return nullptr;
        }
        return new FifoChannel(folder, readEnd, keepOpen, QCoreApplication::instance());
    }();
    return channel;
}
