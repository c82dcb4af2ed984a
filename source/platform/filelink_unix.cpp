/*
 * Makes the hard link with link(), which never replaces an existing name.
 */
#include "filelink.h"

#include <QFile>

#include <unistd.h>

bool linkFile(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
