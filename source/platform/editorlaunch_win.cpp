// On Windows the command line goes to the command interpreter as UTF-16, so any
// file name survives, and the call returns when the interpreter does.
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

void runAndWait(const std::wstring &program, const std::wstring &commandLine)
{
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

} // namespace

void openInEditor(const std::wstring &editorCommand, const std::wstring &script)
{
    const std::wstring interpreter = systemInterpreter();
    const std::wstring command = editorCommandLine(editorCommand, script);
    if (editorCommand == DefaultEditorCommand)
        runAndWait(interpreter, L"cmd.exe /c " + command);
    else
        runAndWait(interpreter, command);
}
