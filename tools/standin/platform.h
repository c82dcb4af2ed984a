#pragma once

// What the stand-in solver does differently on each system. No Qt, like the
// stand-in itself.

#include <string>

namespace standin {

// Flags for open() that keep bytes as they are (Windows would turn \n into \r\n).
int binaryFlag();

int processId();

// Where an open descriptor's data go (a file name, a pipe), or "?".
std::string outputTarget(int fd);

// Writes text at the start of the file open as fd, not moving the append position.
bool writeAtStart(int fd, const std::string &text);

// Empties the file open as fd.
bool empty(int fd);

// Puts the file at from in place of the file at to, in one step.
bool replace(const std::string &from, const std::string &to);

// Splits the process in two; true in the new one. Where that is not possible,
// says so on standard error and goes on as one process (false).
bool forkProcess();

[[noreturn]] void hangForever();

} // namespace standin
