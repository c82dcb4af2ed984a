// Built for every platform, not only Windows, so that the command line is
// tested wherever the tests run.

#include "editorlaunch.h"

std::wstring editorCommandLine(const std::wstring &editorCommand, const std::wstring &script)
{
    // Quoted, so that & ^ | < > in a file name stay part of the name.
    if (editorCommand == DefaultEditorCommand)
        return L"start " + editorCommand + L" \"" + script + L"\"";
    // /S strips the outer pair of quotes and runs the rest as it stands.
    return L"cmd.exe /S /c \"\"" + editorCommand + L"\" \"" + script + L"\"\"";
}
