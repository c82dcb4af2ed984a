// The registry operations on Windows: the API itself.

#include "registry.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace registry {

long openLocalMachineKey(const wchar_t *path, Key *key)
{
    // The product registers itself in the 32-bit view; a 64-bit build asks for
    // that view explicitly, a 32-bit build gets it anyway.
    HKEY handle = nullptr;
    const LONG code = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_32KEY, &handle);
    if (code == ERROR_SUCCESS)
        *key = handle;
    return code;
}

long queryValue(Key key, const wchar_t *name, wchar_t *buffer, std::size_t *bytes)
{
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(*bytes);
    const LONG code = RegQueryValueExW(static_cast<HKEY>(key), name, nullptr, &type,
                                       reinterpret_cast<BYTE *>(buffer), &size);
    *bytes = size;
    return code;
}

void closeKey(Key key)
{
    RegCloseKey(static_cast<HKEY>(key));
}

void describeError(long code, wchar_t *text, std::size_t capacity)
{
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(code),
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, static_cast<DWORD>(capacity), nullptr);
}

void printToStdout(const wchar_t *text)
{
    std::wprintf(L"%ls", text);
    std::fflush(stdout);
}

} // namespace registry
