/*
 * Compares the volume serial number and file index of the open handle with those of a second
 * handle, opened on the path just for this and closed before returning.
 */
#include "fileidentity.h"

#include <QFile>

#include <windows.h>

#include <io.h>

namespace {

// An invalid handle counts as failure, so callers may pass on the result of an open unchecked.
bool identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION *info)
{
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, info);
}

} // namespace

bool pathNamesOpenFile(const QFile &file, const QString &path)
{
    BY_HANDLE_FILE_INFORMATION open;
    if (!identify(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())), &open))
        return false;
    // Opened for no access at all, which any sharing mode allows.
    HANDLE named = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION other;
    // identify must come first: other is filled in only when it succeeds.
    const bool same = identify(named, &other) && open.dwVolumeSerialNumber == other.dwVolumeSerialNumber
                      && open.nFileIndexHigh == other.nFileIndexHigh && open.nFileIndexLow == other.nFileIndexLow;
    if (named != INVALID_HANDLE_VALUE)
        CloseHandle(named);
    return same;
}
