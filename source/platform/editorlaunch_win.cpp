// On Windows the command line goes to the command interpreter as UTF-16, so any
// file name survives. The start form's interpreter returns at once and is
// waited for here; the nested form's interpreter waits for the editor, and is
// handed to the caller to wait for.
//
// The interpreter is the system's, named by its full path (COMSPEC, else the
// system directory), as system() finds it: CreateProcessW without a program
// name would look in the manager's own folder first, and run any cmd.exe there.
//
// The start form is handed to it behind "/c", as system() hands it on; the
// script path in it is quoted, so & ^ ( ) stay part of the name. The nested
// form already names its interpreter and is run as it stands: put behind a
// second "/c", its ""E" "S"" would leave both paths outside quotes for the
// outer interpreter, which would split them at & and eat ^.

#include "editorlaunch.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace {

std::wstring environmentVariable(const wchar_t *name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), size);
    return length < size ? std::wstring(buffer.data(), length) : std::wstring();
}

std::vector<std::wstring> splitList(const std::wstring &list)
{
    std::vector<std::wstring> parts;
    std::wstring part;
    bool quoted = false;
    for (const wchar_t c : list + L";") {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

std::wstring lower(std::wstring text)
{
    for (wchar_t &c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool isFile(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file's full path, its name spelt as the folder holds it (an ending
// found through PATHEXT is spelt as PATHEXT spells it).
std::wstring fullPath(const std::wstring &path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetFullPathNameW(path.c_str(), size, buffer.data(), nullptr);
    std::wstring full = length > 0 && length < size ? std::wstring(buffer.data(), length) : path;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(full.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        const std::size_t slash = full.find_last_of(L"\\/");
        full = full.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + found.cFileName;
    }
    return full;
}

// The program an App Paths key names, for the user, then for the machine.
std::wstring appPath(const std::wstring &exe)
{
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        DWORD bytes = 0;
        if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes)
                != ERROR_SUCCESS
            || bytes < sizeof(wchar_t))
            continue;
        std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 1);
        if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes)
            != ERROR_SUCCESS)
            continue;
        std::wstring path(value.data());
        if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
            path = path.substr(1, path.size() - 2);
        if (isFile(path))
            return fullPath(path);
    }
    return {};
}

std::wstring systemInterpreter()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = GetEnvironmentVariableW(L"COMSPEC", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length);
        length = GetEnvironmentVariableW(L"COMSPEC", buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (length > 0 && length < buffer.size())
        return std::wstring(buffer.data(), length);
    length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    return std::wstring(buffer.data(), length < buffer.size() ? length : 0) + L"\\cmd.exe";
}

// The interpreter's process, or null if it did not start.
HANDLE startInterpreter(const std::wstring &program, const std::wstring &commandLine)
{
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

class InterpreterProcess : public OpenEditor
{
public:
    explicit InterpreterProcess(HANDLE process) : process_(process) {}
    ~InterpreterProcess() override { CloseHandle(process_); }
    InterpreterProcess(const InterpreterProcess &) = delete;
    InterpreterProcess &operator=(const InterpreterProcess &) = delete;
    bool hasEnded() override { return WaitForSingleObject(process_, 0) != WAIT_TIMEOUT; }

private:
    HANDLE process_;
};

} // namespace

// As cmd finds a command (each folder of PATH, the name as given if it has one
// of PATHEXT's endings, else with each of them), then as start goes on where
// cmd finds none: the App Paths keys. The working directory, which cmd also
// searches first, is left out: a script's folder must not choose the editor.
std::wstring findProgram(const std::wstring &name)
{
    if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." || name == L"..")
        return {};
    std::wstring pathExt = environmentVariable(L"PATHEXT");
    if (pathExt.empty())
        pathExt = L".COM;.EXE;.BAT;.CMD";
    const std::vector<std::wstring> endings = splitList(pathExt);
    const std::size_t dot = name.find_last_of(L'.');
    bool hasEnding = false;
    for (const std::wstring &ending : endings)
        hasEnding = hasEnding || (dot != std::wstring::npos && lower(name.substr(dot)) == lower(ending));
    for (std::wstring folder : splitList(environmentVariable(L"PATH"))) {
        if (folder.back() != L'\\' && folder.back() != L'/')
            folder += L'\\';
        if (hasEnding && isFile(folder + name))
            return fullPath(folder + name);
        for (const std::wstring &ending : endings)
            if (isFile(folder + name + ending))
                return fullPath(folder + name + ending);
    }
    return appPath(dot == std::wstring::npos ? name + L".exe" : name);
}

std::unique_ptr<OpenEditor> openInEditor(const std::wstring &editorCommand, const std::wstring &script,
                                         std::wstring *failure)
{
    const std::wstring interpreter = systemInterpreter();
    const std::wstring command = editorCommandLine(editorCommand, script);
    if (editorCommand == DefaultEditorCommand) {
        if (HANDLE process = startInterpreter(interpreter, L"cmd.exe /c " + command)) {
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        } else if (failure) {
            *failure = L"The command interpreter " + interpreter + L" could not be started.";
        }
        return nullptr;
    }
    HANDLE process = startInterpreter(interpreter, command);
    if (!process) {
        if (failure)
            *failure = L"The command interpreter " + interpreter + L" could not be started.";
        return nullptr;
    }
    return std::make_unique<InterpreterProcess>(process);
}
