// The manager's askpass helper. ssh starts it with its question as the first
// argument (SSH_ASKPASS), and reads the answer from its standard output. The
// helper hands the question to the manager that started ssh through the
// manager's private channel where there is one (channel.h: any ssh, a jump
// host's too), else over its standard error, which is ssh's, reading the
// reply from its standard input, which is ssh's too: while ssh logs in, the
// manager alone writes there. There the question goes as "\n@cfd-ask
// <bytes>\n" followed by the question and ssh's hint (SSH_ASKPASS_PROMPT), a
// zero byte between them. The reply is one line, "1" and the answer, or "0"
// when the user declined.

#include "channel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// ssh takes the answer from the standard output; a declined question ends with 1.
int answer(std::string reply)
{
    if (!reply.empty() && reply.back() == '\r')
        reply.pop_back();
    if (reply.empty() || reply[0] != '1')
        return 1;
    std::fwrite(reply.data() + 1, 1, reply.size() - 1, stdout);
    std::fputc('\n', stdout);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    const char *hint = std::getenv("SSH_ASKPASS_PROMPT");
    std::string question = argc > 1 ? argv[1] : "";
    question += '\0';
    question += hint ? hint : "";
    std::string reply;
    if (askThroughChannel(question, reply))
        return answer(reply);
    std::fprintf(stderr, "\n@cfd-ask %zu\n", question.size());
    std::fwrite(question.data(), 1, question.size(), stderr);
    std::fflush(stderr);

    // A byte at a time: nothing past the reply's line is taken from ssh's input.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        reply += char(c);
    return answer(reply);
}
