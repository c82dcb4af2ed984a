#pragma once

// The few registry operations the manager needs, with the codes and texts the
// Windows API gives. registry_win.cpp forwards to the real API; registry_unix.cpp
// keeps HKEY_LOCAL_MACHINE in an INI-style file under the XDG configuration
// directories. No Qt here, so the Windows side builds with a bare toolchain.

#include <cstddef>

namespace registry {

using Key = void *;

// System error codes, as numbered by Windows.
constexpr long Success = 0;
constexpr long FileNotFound = 2;
constexpr long AccessDenied = 5;
constexpr long MoreData = 234;
constexpr long BadDatabase = 1009; // the registry's own file cannot be used

// Opens a key below HKEY_LOCAL_MACHINE for reading.
long openLocalMachineKey(const wchar_t *path, Key *key);

// Reads a string value into buffer. bytes holds the buffer's size as the
// registry counts it (two bytes per UTF-16 unit, terminator included) and
// comes back with the size of the data.
long queryValue(Key key, const wchar_t *name, wchar_t *buffer, std::size_t *bytes);

void closeKey(Key key);

// The system's text for an error code, truncated to capacity characters
// including the terminator; empty for a code the system has no text for.
void describeError(long code, wchar_t *text, std::size_t capacity);

// Writes text to standard output as it stands, with no line break added.
void printToStdout(const wchar_t *text);

} // namespace registry
