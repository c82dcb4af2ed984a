/*
 * Makes the hard link through CreateHardLinkW, on paths with backslashes.
 */
#include "filelink.h"

#include <QDir>

#include <windows.h>

bool linkFile(const QString &from, const QString &to)
{
    const std::wstring target = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring name = QDir::toNativeSeparators(to).toStdWString();
    // The new name goes first and the existing file second, the reverse of linkFile.
    return CreateHardLinkW(name.c_str(), target.c_str(), nullptr) != 0;
}
