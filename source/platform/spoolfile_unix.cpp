#include "spoolfile.h"

#include <QDir>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Calls transfer(bytes done so far) until size bytes are done: 0, or the
// error that stopped it (ENOSPC for a transfer that moved nothing).
template<typename Transfer>
int whole(qint64 size, Transfer transfer)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

// Through the file cache: a block read back soon after it was written (find,
// scrolling back) comes from memory, and no read waits on the disk while
// the system has memory to spare.
class CachedSpool : public SpoolFile
{
public:
    explicit CachedSpool(std::unique_ptr<QTemporaryFile> file) : file_(std::move(file))
    {
        ::flock(file_->handle(), LOCK_EX | LOCK_NB); // in use: see removeLeftSpools
    }

    QString path() const override { return file_->fileName(); }

    bool write(qint64 offset, const char *block, qint64 size, QString *error) override
    {
        const int code = whole(size, [&](qint64 done) {
            return ::pwrite(file_->handle(), block + done, std::size_t(size - done), off_t(offset + done));
        });
        if (code != 0)
            *error = systemError(code);
        return code == 0;
    }

    bool read(qint64 offset, char *block, qint64 size) override
    {
        return whole(size, [&](qint64 done) {
                   return ::pread(file_->handle(), block + done, std::size_t(size - done), off_t(offset + done));
               }) == 0;
    }

private:
    std::unique_ptr<QTemporaryFile> file_; // owner-only, and removed with it
};

// Spools a program that ended without closing them left behind (a crash, a
// kill): their lock went with the program. A spool still in use is locked.
void removeLeftSpools(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("log-*.spool")}, QDir::Files)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

} // namespace

std::unique_ptr<SpoolFile> SpoolFile::create(const QString &folder, QString *error)
{
    removeLeftSpools(folder);
    auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("log-XXXXXX.spool")));
    if (!file->open()) {
        *error = file->errorString();
        return nullptr;
    }
    return std::make_unique<CachedSpool>(std::move(file));
}
