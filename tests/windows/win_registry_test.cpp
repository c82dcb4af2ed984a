// The solver location against the real registry API (Wine's), in both views.

#include "SolverLocation.h"
#include "check.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

namespace {

// Shared with the reader's header, so the tests write the key it names. OpenFailed spells the path
// out instead, which holds the printed message to a fixed text.
const wchar_t *const KeyPath = InstallationKeyPath;

void deleteKey(REGSAM view)
{
    // The result is ignored because the key may already be absent. Each call clears one view, so a
    // clean start takes two calls.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, KeyPath, view, 0);
}

// Writes the first `bytes` bytes of data. The system adds a terminator of its
// own when the character right after those bytes is zero, so a value stored
// without one needs a non-zero character there.
void setRaw(REGSAM view, const wchar_t *name, const std::wstring &data, DWORD bytes)
{
    HKEY key = nullptr;
    // Creates the key or opens the one already there, leaving its other values alone. Only the
    // view flag decides which of the two registry views is written.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath, 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr)
        != ERROR_SUCCESS) {
        std::printf("cannot create the test key\n");
        return;
    }
    // The size is in bytes, not characters: L"14.2" with its terminator is 5 characters of 2
    // bytes, hence the 10 passed for it.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()), bytes);
    RegCloseKey(key);
}

void setValue(REGSAM view, const std::wstring &value)
{
    // The added 1 counts the terminator that c_str() supplies: 15 characters are stored as 32
    // bytes.
    setRaw(view, L"InstallationDirectory", value, static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring systemText(long code)
{
    // Zeroed, so that a code without a system message gives an empty string.
    wchar_t text[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(code),
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 512, nullptr);
    return text;
}

// System messages end in CR LF, and a text stream turns that into CR CR LF on writing, which reads
// back as CR LF. Expected and captured text both pass through here, so only the line feeds are
// compared.
std::wstring withoutCarriageReturns(std::wstring text)
{
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'\r')
            out += c;
    return out;
}

// What one call leaves behind: the directory in its buffer and the text it printed. A failing case
// checks both, an empty directory and the exact diagnostic.
struct Outcome
{
    std::wstring directory;
    std::wstring output;
};

// Runs readInstallationDirectory with standard output sent to a file.
Outcome locate()
{
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"out", 0, file);

    // Text still buffered from earlier checks must go out before descriptor 1 is switched, or it
    // would end up in the capture.
    std::fflush(stdout);
    const int saved = _dup(1);
    FILE *capture = _wfopen(file, L"w+"); // text mode, as a console stream is
    _dup2(_fileno(capture), 1);

    // Starts as zeros, so a call that stores nothing reads as an empty directory.
    wchar_t result[InstallationDirectoryCapacity] = {};
    readInstallationDirectory(result);

    // The order matters: the buffered diagnostic is flushed while descriptor 1 still leads to the
    // file, and only then is the saved output put back.
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(saved);

    std::string bytes;
    // The duplicated descriptor shares its file position with capture, so the writes left it at
    // the end.
    std::fseek(capture, 0, SEEK_SET);
    for (int c; (c = std::fgetc(capture)) != EOF;)
        bytes += static_cast<char>(c);
    std::fclose(capture);
    DeleteFileW(file);

    Outcome outcome;
    outcome.directory.assign(result, wideLength(result, InstallationDirectoryCapacity));
    // Each byte is widened by itself without decoding, so the comparison works for ASCII messages
    // only.
    outcome.output = withoutCarriageReturns(std::wstring(bytes.begin(), bytes.end()));
    return outcome;
}

const std::wstring OpenFailed = L"RegOpenKeyEx: SOFTWARE\\Kelvarin\\Aerovanta\\14.2: ";

std::wstring queryFailed(long code)
{
    return withoutCarriageReturns(L"RegQueryValueEx: " + std::to_wstring(code) + L" " + systemText(code));
}

} // namespace

int main()
{
    // Keys left in either view by an interrupted run would spoil the first case, which needs both
    // gone.
    deleteKey(KEY_WOW64_32KEY);
    deleteKey(KEY_WOW64_64KEY);

    // Key absent: the diagnostic names the full key path and the code.
    Outcome outcome = locate();
    CHECK_EQUAL(outcome.directory, std::wstring(), "key absent");
    CHECK_EQUAL(outcome.output, withoutCarriageReturns(OpenFailed + L"2: " + systemText(2)), "key absent");

    // Value absent.
    setRaw(KEY_WOW64_32KEY, L"Version", L"14.2", 10);
    outcome = locate();
    CHECK_EQUAL(outcome.directory, std::wstring(), "value absent");
    CHECK_EQUAL(outcome.output, queryFailed(ERROR_FILE_NOT_FOUND), "value absent");

    struct Case
    {
        const char *name;
        std::wstring stored;
        DWORD bytes; // 0: the value with its terminator
        std::wstring directory;
        std::wstring output;
    };
    // These lengths sit on either side of the limit. 1023 characters and a terminator make 2048
    // bytes and fit; 1024 and a terminator make 2050 and are expected to fail with
    // ERROR_MORE_DATA. Stored as 2048 bytes without a terminator, the 1024 characters are expected
    // back whole.
    const std::wstring d1023(1023, L'd');
    const std::wstring d1024(1024, L'd');
    const std::vector<Case> cases{
        {"value present", L"C:\\Program Files (x86)\\Kelvarin\\Aerovanta 14.2", 0,
         L"C:\\Program Files (x86)\\Kelvarin\\Aerovanta 14.2", L""},
        {"trailing backslash", L"C:\\Aero\\", 0, L"C:\\Aero\\", L""},
        {"non-ASCII text", L"C:\\Donn\u00e9es\\\u65e5\u672c", 0, L"C:\\Donn\u00e9es\\\u65e5\u672c", L""},
        {"1023 characters and the terminator", d1023, 0, d1023, L""},
        {"1024 characters and the terminator", d1024, 0, L"", queryFailed(ERROR_MORE_DATA)},
        {"1024 characters without terminator", d1024 + L"x", 2048, d1024, L""},
        {"far too long", std::wstring(3000, L'd'), 0, L"", queryFailed(ERROR_MORE_DATA)},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh key, so a value from the case before cannot pass for this
        // one's.
        deleteKey(KEY_WOW64_32KEY);
        setRaw(KEY_WOW64_32KEY, L"InstallationDirectory", c.stored,
               c.bytes ? c.bytes : static_cast<DWORD>((c.stored.size() + 1) * sizeof(wchar_t)));
        outcome = locate();
        CHECK_EQUAL(outcome.directory, c.directory, c.name);
        CHECK_EQUAL(outcome.output, c.output, c.name);
    }

    // The 32-bit view is the one read, whatever the 64-bit view holds.
    deleteKey(KEY_WOW64_32KEY);
    // With the 32-bit key gone, a reader that fell back to the 64-bit view would return this path
    // and fail the check.
    setValue(KEY_WOW64_64KEY, L"C:\\wrong\\64-bit");
    outcome = locate();
    CHECK_EQUAL(outcome.directory, std::wstring(), "only the 64-bit view holds the key");
    setValue(KEY_WOW64_32KEY, L"C:\\right\\32-bit");
    outcome = locate();
    CHECK_EQUAL(outcome.directory, std::wstring(L"C:\\right\\32-bit"), "both views hold the key");

    // Leaves neither view with a test key for whatever runs next.
    deleteKey(KEY_WOW64_32KEY);
    deleteKey(KEY_WOW64_64KEY);
    return finish();
}
