// On Windows the command line goes to the command interpreter as UTF-16, so any
// file name survives, and the call returns when the interpreter does.
//
// The start form goes through _wsystem, which puts "cmd.exe /c" in front: the
// script path is quoted, so that interpreter leaves & ^ ( ) in it alone. The
// nested form already names its interpreter, and is started as it stands: put
// behind a second "cmd.exe /c" as _wsystem would, its ""E" "S"" leaves both
// paths outside quotes for that first interpreter, which would split them at
// & and eat ^.

#include "editorlaunch.h"

#include "EditorCommand.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

void openInEditor(const std::wstring &editor, const std::wstring &script)
{
    const std::wstring command = editorCommandLine(editor, script);
    if (editor == DefaultEditorName) {
        _wsystem(command.c_str());
        return;
    }

    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
