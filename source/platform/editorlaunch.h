#pragma once

// Opens a script in a text editor the way the Windows command interpreter runs
// editorCommandLine(): the default editor is started and not waited for; any
// other editor is run and waited for, so the caller blocks until it has ended.
// Failures are not reported: an editor that cannot start simply does not appear.

#include <string>

void openInEditor(const std::wstring &editorCommand, const std::wstring &script);
