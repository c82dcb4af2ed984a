#pragma once

// Opens a script in a text editor the way the Windows command interpreter runs
// editorCommandLine(): the default editor is started and not waited for; any
// other editor is run, and the caller is handed the running editor to wait
// for, so that it can wait without blocking its own event loop.
// Where the editor, or what opens the script for the default editor, cannot
// be started, failure says why, in words for the user; otherwise it is left
// empty. (Whatever the interpreter's start form does later is not known here.)

#include <memory>
#include <string>

// The editor command that stands for the system's own text editor: what the
// settings start with, and what Edit falls back to.
inline const std::wstring DefaultEditorCommand = L"notepad";

// The command line that opens a script in the editor through the Windows
// command interpreter. The default editor command (compared exactly, case
// included) is started without waiting:
//                               start notepad "S"
// any other editor runs in a nested interpreter, which waits for it to end:
//                               cmd.exe /S /c ""E" "S""
std::wstring editorCommandLine(const std::wstring &editorCommand, const std::wstring &script);

class OpenEditor
{
public:
    // Forgets the editor and leaves it running: closing the manager never
    // closes an editor with the user's unsaved work in it.
    virtual ~OpenEditor() = default;
    // Whether the editor has ended; it never blocks.
    virtual bool hasEnded() = 0;
};

// The program a bare name (no folder in it) stands for, found as the system's
// command interpreter finds a command: on the search path (PATH, with PATHEXT's
// endings on Windows, then the App Paths that start also reads). Its absolute
// path, or empty when none is found or name is not bare.
std::wstring findProgram(const std::wstring &name);

// The editor to wait for, or null when there is none (the default editor, or
// one that did not start).
std::unique_ptr<OpenEditor> openInEditor(const std::wstring &editorCommand, const std::wstring &script,
                                         std::wstring *failure = nullptr);
