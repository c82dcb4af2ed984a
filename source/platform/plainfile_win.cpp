#include "plainfile.h"

#include <QFile>

#include <windows.h>

#include <fcntl.h>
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
    const bool reads = mode & QIODevice::ReadOnly;
    const bool writes = mode & QIODevice::WriteOnly;
    // Shared for deletion too, unlike QFile's own open: a solver may delete or
    // replace its log while the manager follows it, as it may elsewhere.
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
                                (reads ? GENERIC_READ : 0) | (writes ? GENERIC_WRITE : 0),
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Pipes live only under \\.\pipe\, and opening one does not wait; what is
    // left to refuse is anything that is not a file on a disk.
    LARGE_INTEGER start = {};
    const bool plain = GetFileType(handle) == FILE_TYPE_DISK
                       && (!(mode & QIODevice::Truncate)
                           || (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle)));
    const int fd = plain ? _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                           _O_BINARY | (reads && writes ? _O_RDWR : writes ? _O_WRONLY : _O_RDONLY))
                         : -1;
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
    if (!file.open(fd, mode & ~QIODevice::Truncate, QFileDevice::AutoCloseHandle)) {
        _close(fd);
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
