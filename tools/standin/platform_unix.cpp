/*
 * Does the descriptor, file and process work through thin POSIX calls, keeping no state.
 */
#include "platform.h"

#include <cstdio>
#include <unistd.h>

namespace standin {

int binaryFlag()
{
    return 0;
}

int processId()
{
    return static_cast<int>(::getpid());
}

std::string outputTarget(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    // readlink adds no terminating null, so the returned length bounds the string.
    return n < 0 ? std::string("?") : std::string(target, static_cast<std::size_t>(n));
}

bool writeAtStart(int fd, const std::string &text)
{
    return ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

bool empty(int fd)
{
    return ::ftruncate(fd, 0) == 0;
}

bool replace(const std::string &from, const std::string &to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool forkProcess()
{
    // Only the child gets 0; the parent and a failed fork give false.
    return ::fork() == 0;
}

void hangForever()
{
    // pause returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

} // namespace standin
