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

#include "DefaultEditor.h"
#include "EditorCommand.h"

#include <windows.h>

#include <vector>

namespace {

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
