#include "plainfile.h"

#include <QFile>

#include <windows.h>

#include <io.h>

namespace {

HANDLE handleOf(const QFile &file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
}

bool identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION *info)
{
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, info);
}

} // namespace

bool openPlainFile(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    // Pipes live only under \\.\pipe\, and opening one does not wait; what is
    // left to refuse is anything that is not a file on a disk.
    file.setFileName(path);
    if (!file.open(mode))
        return false;
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK) {
        file.close();
        return false;
    }
    return true;
}

bool pathNamesOpenFile(const QFile &file, const QString &path)
{
    BY_HANDLE_FILE_INFORMATION open;
    if (!identify(handleOf(file), &open))
        return false;
    // Opened for no access at all, which any sharing mode allows.
    HANDLE named = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION other;
    const bool same = identify(named, &other) && open.dwVolumeSerialNumber == other.dwVolumeSerialNumber
                      && open.nFileIndexHigh == other.nFileIndexHigh && open.nFileIndexLow == other.nFileIndexLow;
    if (named != INVALID_HANDLE_VALUE)
        CloseHandle(named);
    return same;
}
