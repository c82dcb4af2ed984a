/*
 * Looks up one value under a versioned key of the local machine's registry and copies it to the
 * caller's buffer. The key path is pieced together on the stack, then the key is opened, read and
 * closed. A failed open or read prints one line with the code and its text, and the result stays
 * empty.
 */
#include "SolverLocation.h"

#include "platform/registry.h"

#include <cwchar>

namespace {

constexpr std::size_t KeyPathCapacity = 512;
constexpr std::size_t ValueBytes = 2048;
constexpr std::size_t ErrorTextCapacity = 512;

// Appends in place, so target must already be terminated: its end is found with wcslen. Text that
// does not fit is cut without notice; a capacity of 512 holds at most 511 characters and the
// terminator.
void appendWide(wchar_t *target, std::size_t capacity, const wchar_t *text)
{
    std::size_t length = std::wcslen(target);
    while (*text && length + 1 < capacity)
        target[length++] = *text++;
    target[length] = L'\0';
}

// The product name pieces are plain 7-bit literals, widened one by one.
void appendNarrow(wchar_t *target, std::size_t capacity, const char *text)
{
    std::size_t length = std::wcslen(target);
    while (*text && length + 1 < capacity)
        target[length++] = static_cast<unsigned char>(*text++);
    target[length] = L'\0';
}

void describe(long code, wchar_t (&text)[ErrorTextCapacity])
{
    std::wmemset(text, L'\0', ErrorTextCapacity);
    registry::describeError(code, text, ErrorTextCapacity);
}

} // namespace

void readInstallationDirectory(wchar_t *result)
{
    if (!result)
        return;
    // Set before anything can fail, so both early returns leave an empty string.
    result[0] = L'\0';

    wchar_t keyPath[KeyPathCapacity] = L"SOFTWARE\\";
    appendNarrow(keyPath, KeyPathCapacity, "Kelvarin");
    appendWide(keyPath, KeyPathCapacity, L"\\");
    appendNarrow(keyPath, KeyPathCapacity, "Aerovanta");
    appendWide(keyPath, KeyPathCapacity, L"\\");
    appendNarrow(keyPath, KeyPathCapacity, "14.2");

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

    constexpr std::size_t valueCapacity = ValueBytes / 2;
    wchar_t value[valueCapacity];
    std::wmemset(value, L'\0', valueCapacity);
    // In bytes, not characters: 2048 for the 1024 elements of value. It is not read after the
    // call; the length comes from scanning the buffer.
    std::size_t size = ValueBytes;
    code = registry::queryValue(key, L"InstallationDirectory", value, &size);
    // Closed before the code is looked at, so a failed read releases the key too.
    registry::closeKey(key);
    if (code != registry::Success) {
        describe(code, errorText);
        std::swprintf(line, sizeof line / sizeof *line, L"RegQueryValueEx: %ld %ls", code,
                      errorText);
        registry::printToStdout(line);
        return;
    }

    // The stored value need not carry a terminator; the buffer's end stops the copy.
    std::size_t length = 0;
    while (length < valueCapacity && value[length] != L'\0')
        ++length;
    std::wmemcpy(result, value, length);
    if (length < InstallationDirectoryCapacity)
        result[length] = L'\0';
}
