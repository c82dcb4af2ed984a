#include "channel.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The question goes, in one write no longer than PIPE_BUF (so that two
// helpers' never mix), to the channel's FIFO; the answer comes on a FIFO of
// the helper's own in the same folder, which only the user can enter.
bool askThroughChannel(const std::string &question, std::string &reply)
{
    const char *folder = std::getenv("CFD_ASKPASS_CHANNEL");
    if (!folder || !*folder)
        return false;
    const char *host = std::getenv("CFD_ASKPASS_HOST");
    const std::string replyPath = std::string(folder) + "/reply-" + std::to_string(::getpid());
    ::unlink(replyPath.c_str());
    if (::mkfifo(replyPath.c_str(), 0600) != 0)
        return false;
    std::string payload = std::string(host ? host : "") + '\0' + replyPath + '\0';
    payload += question.substr(0, PIPE_BUF - 64 - payload.size()) + '\0';
    const std::string message = std::to_string(payload.size()) + '\n' + payload;
    const int ask = ::open((std::string(folder) + "/ask").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (ask < 0 || ::write(ask, message.data(), message.size()) != ssize_t(message.size())) {
        if (ask >= 0)
            ::close(ask);
        ::unlink(replyPath.c_str());
        return false;
    }
    ::close(ask);
    // Waits here until the manager answers.
    const int answer = ::open(replyPath.c_str(), O_RDONLY | O_CLOEXEC);
    ::unlink(replyPath.c_str());
    if (answer < 0)
        return false;
    reply.clear();
    char c = 0;
    while (::read(answer, &c, 1) == 1 && c != '\n')
        reply += c;
    ::close(answer);
    return true;
}
