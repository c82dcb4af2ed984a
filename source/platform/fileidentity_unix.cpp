/*
 * Compares the device and inode numbers of the open descriptor with those the path leads to now,
 * symbolic links followed.
 */
#include "fileidentity.h"

#include <QFile>

#include <sys/stat.h>

bool pathNamesOpenFile(const QFile &file, const QString &path)
{
    struct stat open;
    struct stat named;
    return ::fstat(file.handle(), &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
           && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
