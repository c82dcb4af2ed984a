#pragma once

// The command line that opens a script in the editor through the Windows
// command interpreter. No Qt here: the Windows launcher uses it as it is.

#include <string>

// The default editor command (compared exactly, case included) is started
// without waiting:              start notepad "S"
// any other editor runs in a nested interpreter, which waits for it to end:
//                               cmd.exe /S /c ""E" "S""
std::wstring editorCommandLine(const std::wstring &editorCommand, const std::wstring &script);
