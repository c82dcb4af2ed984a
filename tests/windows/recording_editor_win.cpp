// An "editor" for the Windows tests: appends its arguments, as UTF-8 each
// followed by a zero byte, to the file named by RECORDING_EDITOR_LOG, then,
// given a variable's name in RECORDING_EDITOR_ENVIRONMENT, "NAME=VALUE" or
// "NAME is not set" as it found that variable, waits RECORDING_EDITOR_MS
// milliseconds (300 by default), then appends "exited".

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void append(const wchar_t *log, const std::wstring &field)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, field.c_str(), static_cast<int>(field.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, field.c_str(), static_cast<int>(field.size()), bytes.data(), size, nullptr,
                        nullptr);
    if (FILE *file = _wfopen(log, L"ab")) {
        std::fwrite(bytes.c_str(), 1, bytes.size() + 1, file);
        std::fclose(file);
    }
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const wchar_t *log = _wgetenv(L"RECORDING_EDITOR_LOG");
    if (!log)
        return 1;
    for (int i = 1; i < argc; ++i)
        append(log, argv[i]);
    if (const wchar_t *name = _wgetenv(L"RECORDING_EDITOR_ENVIRONMENT")) {
        const wchar_t *value = _wgetenv(name);
        append(log, value ? std::wstring(name) + L'=' + value : std::wstring(name) + L" is not set");
    }
    const wchar_t *ms = _wgetenv(L"RECORDING_EDITOR_MS");
    Sleep(ms ? static_cast<DWORD>(_wtol(ms)) : 300);
    append(log, L"exited");
    return 0;
}
