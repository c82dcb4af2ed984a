// An "editor" for tests. It appends its arguments to the file named by
// RECORDING_EDITOR_LOG, each followed by a zero byte, waits a moment (as long as
// RECORDING_EDITOR_MS says, 300 ms by default) so that a caller that does not
// wait for it is caught, then appends "exited" and a zero byte.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    const char *log = std::getenv("RECORDING_EDITOR_LOG");
    if (!log)
        return 1;
    auto append = [log](const std::string &field) {
        if (std::FILE *file = std::fopen(log, "ab")) {
            std::fwrite(field.c_str(), 1, field.size() + 1, file);
            std::fclose(file);
        }
    };
    for (int i = 1; i < argc; ++i)
        append(argv[i]);
    const char *ms = std::getenv("RECORDING_EDITOR_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms ? std::atol(ms) : 300));
    append("exited");
    return 0;
}
