#include "EditorCommand.h"

std::wstring editorCommandLine(const std::wstring &editor, const std::wstring &script)
{
    // Quoted, so that & ^ | < > in a file name stay part of the name.
    if (editor == DefaultEditorName)
        return L"start " + editor + L" \"" + script + L"\"";
    // /S strips the outer pair of quotes and runs the rest as it stands.
    return L"cmd.exe /S /c \"\"" + editor + L"\" \"" + script + L"\"\"";
}
