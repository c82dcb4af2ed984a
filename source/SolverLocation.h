#pragma once

// Finds the product's installation directory in the registry. Qt-free.

#include <cstddef>

constexpr std::size_t InstallationDirectoryCapacity = 1024; // wide characters

// Fills result (InstallationDirectoryCapacity characters, zeroed by the caller)
// with the registered installation directory, or leaves it empty after printing
// a diagnostic to standard output. Does nothing when result is null.
void readInstallationDirectory(wchar_t *result);
