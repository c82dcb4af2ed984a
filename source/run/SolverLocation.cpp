/*
 * Reads the installation directory from the registry into the caller's buffer. The result is
 * emptied before anything can fail, and a failed open or query prints one line with its code and
 * description and returns, so callers learn of it from the empty result.
 */
#include "SolverLocation.h"

#include "platform/registry.h"

#include <cwchar>

namespace {

constexpr std::size_t KeyPathCapacity = 512;
constexpr std::size_t ValueBytes = 2048;
constexpr std::size_t ErrorTextCapacity = 512;

void describe(long code, wchar_t (&text)[ErrorTextCapacity])
{
    std::wmemset(text, L'\0', ErrorTextCapacity);
    registry::describeError(code, text, ErrorTextCapacity);
}

} // namespace

std::size_t wideLength(const wchar_t *text, std::size_t capacity)
{
    std::size_t length = 0;
    while (length < capacity && text[length] != L'\0')
        ++length;
    return length;
}

void readInstallationDirectory(wchar_t *result)
{
    if (!result)
        return;
    result[0] = L'\0';

    wchar_t keyPath[KeyPathCapacity] = {};
    std::wcsncpy(keyPath, InstallationKeyPath, KeyPathCapacity - 1);

    wchar_t errorText[ErrorTextCapacity];
    wchar_t line[KeyPathCapacity + ErrorTextCapacity + 64];

    registry::Key key = nullptr;
    long code = registry::openLocalMachineKey(keyPath, &key);
    if (code != registry::Success) {
        describe(code, errorText);
        std::swprintf(line, sizeof line / sizeof *line, L"RegOpenKeyEx: %ls: %ld: %ls",
                      keyPath, code, errorText);
        registry::printToStdout(line);
        return;
    }

    // 2048 bytes are 1024 two-byte Windows characters, as many as InstallationDirectoryCapacity,
    // so even a value that fills the buffer fits into result.
    constexpr std::size_t valueCapacity = ValueBytes / 2;
    wchar_t value[valueCapacity];
    std::wmemset(value, L'\0', valueCapacity);
    std::size_t size = ValueBytes;
    code = registry::queryValue(key, InstallationValueName, value, &size);
    // Closed before the code is looked at, so the failing path leaves no key open either.
    registry::closeKey(key);
    if (code != registry::Success) {
        describe(code, errorText);
        std::swprintf(line, sizeof line / sizeof *line, L"RegQueryValueEx: %ld %ls", code,
                      errorText);
        registry::printToStdout(line);
        return;
    }

    // The stored value need not carry a terminator; the buffer's end stops the copy.
    const std::size_t length = wideLength(value, valueCapacity);
    std::wmemcpy(result, value, length);
    // A value of the full 1024 characters gets no terminator, so callers have to measure it with
    // wideLength.
    if (length < InstallationDirectoryCapacity)
        result[length] = L'\0';
}
