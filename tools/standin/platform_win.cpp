/*
 * Does this work through Win32 and the C runtime, turning descriptors into handles where a Win32
 * call needs one, and keeps no state.
 */
#include "platform.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace standin {

int binaryFlag()
{
    return O_BINARY;
}

int processId()
{
    return static_cast<int>(GetCurrentProcessId());
}

std::string outputTarget(int fd)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // A bad descriptor skips GetFileType and ends as "?"; a disk file yields "file", not its name.
    switch (handle == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(handle)) {
    case FILE_TYPE_DISK: return "file";
    case FILE_TYPE_CHAR: return "character device";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "?";
    }
}

bool writeAtStart(int fd, const std::string &text)
{
    // Appends seek to the end before every write, so moving here is harmless.
    OVERLAPPED at = {};
    DWORD written = 0;
    // The zeroed OVERLAPPED sets the write offset to 0; a short write counts as failure.
    return WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), text.data(), static_cast<DWORD>(text.size()),
                     &written, &at)
           && written == text.size();
}

bool empty(int fd)
{
    return _chsize_s(fd, 0) == 0;
}

bool replace(const std::string &from, const std::string &to)
{
    // Without the flag the move fails when a file at to already exists.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool forkProcess()
{
    std::fprintf(stderr, "fork: not on Windows\n");
    return false;
}

void hangForever()
{
    for (;;)
        Sleep(INFINITE);
}

} // namespace standin
