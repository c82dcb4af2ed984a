/*
 * Opens first and checks afterwards on the descriptor itself, so the file tested is the one QFile
 * gets, even if the path is replaced in between.
 */
#include "plainfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool openPlainFile(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    const bool reads = mode & QIODevice::ReadOnly;
    const bool writes = mode & QIODevice::WriteOnly;
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end.
    const int access = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    // Without O_CREAT a missing file is refused, not made.
    const int fd = ::open(QFile::encodeName(path).constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    // The order matters: nothing is emptied before its type is known, and O_NONBLOCK, needed only
    // for the open, is cleared before QFile reads or writes.
    const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
                       && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0
                       && (!(mode & QIODevice::Truncate) || ::ftruncate(fd, 0) == 0);
    // Truncate is taken out because ftruncate has already done it; with AutoCloseHandle, closing
    // the QFile closes the descriptor.
    if (!plain || !file.open(fd, mode & ~QIODevice::Truncate, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool pathNamesOpenFile(const QFile &file, const QString &path)
{
    struct stat open;
    struct stat named;
    return ::fstat(file.handle(), &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
           && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
