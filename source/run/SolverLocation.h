#pragma once

// Where the product's solver is: the installation directory its installer
// registers, and the solver executable in it. The registry part is Qt-free,
// so the Windows tests build it with a bare toolchain.

#include <cstddef>

class QString;

// The value the product's installer writes, in this key below HKEY_LOCAL_MACHINE.
inline constexpr wchar_t InstallationKeyPath[] = L"SOFTWARE\\Kelvarin\\Aerovanta\\14.2";
inline constexpr wchar_t InstallationValueName[] = L"InstallationDirectory";
// Appended to the directory as it stands, whatever separator that uses.
inline constexpr char SolverFileName[] = "/Avantix.exe";

constexpr std::size_t InstallationDirectoryCapacity = 1024; // wide characters

// The characters of text before its first zero, or before capacity if it has none.
std::size_t wideLength(const wchar_t *text, std::size_t capacity);

// Fills result (InstallationDirectoryCapacity characters, zeroed by the caller)
// with the registered installation directory, or leaves it empty after printing
// a diagnostic to standard output. Does nothing when result is null.
void readInstallationDirectory(wchar_t *result);

// The solver executable in the registered installation directory, or empty
// when the registry names none or no file is there; then, if asked, where it
// was looked for, in words for the user.
QString locateSolver(QString *whereLooked = nullptr);
