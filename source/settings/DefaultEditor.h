#pragma once

// The editor command that stands for the system's own text editor: what the
// settings start with, and what Edit falls back to. Qt-free, for the Windows
// launcher as well as the settings.

#include <string>

inline const std::wstring DefaultEditorCommand = L"notepad";
