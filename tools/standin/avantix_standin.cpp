// Stand-in for the product's solver, for tests and the demo installation.
//
//   Avantix.exe -script <path> -nolog
//
// Like the real solver it appends its progress to <path>.log as 8-bit text and
// exits when the run is over. What it does comes from directives in the script,
// one per line (docs/building.md lists them too); blank lines and lines that
// start with # are comments. Any other line is ignored with a warning in the
// log, as the solver warns of a command it does not know. A script without any
// directive runs a short default simulation.
//
//   write TEXT          append TEXT and a line feed to the log
//   put TEXT            append TEXT alone; escapes \n \r \t \0 \\ \xHH work in both
//   iterations N MS     a residual table of N iterations, MS milliseconds apart
//   airfoil ALPHA N MS  a residual table of N iterations of a steady airfoil at
//                       ALPHA degrees, with its lift and drag coefficients; past
//                       14 degrees the flow separates and the run never settles
//   unsteady N MS       N time steps of an unsteady run, MS milliseconds apart: a
//                       block per step with its residuals and the lift and drag
//                       coefficients of vortex shedding
//   burst BYTES         BYTES of log lines in a single write
//   line BYTES          one line of BYTES characters, no line break, in a single write
//   stdout BYTES        write BYTES to standard output (stderr BYTES likewise)
//   overwrite TEXT      write TEXT at the start of the log, over what is there
//   truncate            empty the log
//   delete-log          delete the log and go on in a new one
//   replace-log TEXT    put a new log holding TEXT in its place, and go on in it
//   rotate-log          rename the log to <log>.1 and go on in a new one
//   replay BYTES MS PATH
//                       append the file PATH (relative to the script's folder)
//                       in pieces of BYTES, MS milliseconds apart
//   environment NAME    append "NAME=VALUE", or "NAME is not set", to the log
//   sleep MS
//   spin MS             keep a processor busy for MS milliseconds
//   hold MB             take MB megabytes of memory, each page touched, until the end
//   wait-for PATH       wait until PATH exists (relative to the script's folder)
//   fork                go on as two processes, both running the rest of the
//                       script; the new one records itself as the solver does
//   leave-child         start a process that never finishes (recorded as fork's
//                       is), and go on without it
//   hang                never finish
//   crash               die from a signal
//   exit CODE           finish with CODE
//
// With AVANTIX_STANDIN_RECORD set to a file name, it first appends to that file
// its pid, where its standard output and error go, and its arguments, each
// followed by a zero byte.

#include "platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace standin;

namespace {

int logFd = -1;
std::string logPath;

int openLog()
{
    return ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | binaryFlag(), 0644);
}

void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeLog(const std::string &text)
{
    writeAll(logFd, text.data(), text.size());
}

std::string unescape(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case 'x':
            if (i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
                && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += "\\x";
            }
            break;
        default: out += c; break;
        }
    }
    return out;
}

void sleepMs(long ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void residuals(long iterations, long ms)
{
    writeLog("\n  iter         mass   u-momentum   v-momentum       energy            k        omega\n");
    for (long i = 1; i <= iterations; ++i) {
        char line[160];
        const double t = static_cast<double>(i);
        std::snprintf(line, sizeof line, "%6ld   %.4e   %.4e   %.4e   %.4e   %.4e   %.4e\n", i,
                      std::exp(-t / 9.0) * (1.0 + 0.2 * std::sin(t)), 3.2e-2 * std::exp(-t / 11.0),
                      1.7e-2 * std::exp(-t / 12.0), 4.1e-4 * std::exp(-t / 15.0),
                      2.6e-2 * std::exp(-t / 10.0), 5.3e-2 * std::exp(-t / 10.5));
        writeLog(line);
        if (ms > 0)
            sleepMs(ms);
    }
}

// A thin airfoil's polar: lift grows with the angle until the flow separates
// at 14 degrees; then the residuals stall and the lift swings.
void airfoil(double alpha, long iterations, long ms)
{
    const bool separated = std::fabs(alpha) > 14;
    const double cl = separated ? 1.2 - 0.04 * (std::fabs(alpha) - 14) : 0.1097 * alpha;
    const double cd = 0.0081 + 0.00011 * alpha * alpha;
    writeLog("\n  iter         mass   u-momentum   v-momentum            k        omega         Cl         Cd\n");
    for (long i = 1; i <= iterations; ++i) {
        const double t = static_cast<double>(i);
        const double fall = separated ? 2e-3 * (1 + 0.3 * std::sin(t / 3)) + std::exp(-t / 9.0) : std::exp(-t / 9.0);
        const double swing = separated ? 0.08 * std::sin(t / 2.3) : 0.3 * std::exp(-t / 12) * std::cos(t / 4);
        char line[200];
        std::snprintf(line, sizeof line, "%6ld   %.4e   %.4e   %.4e   %.4e   %.4e   %8.5f   %8.5f\n", i,
                      fall * (1.0 + 0.2 * std::sin(t)), 3.2e-2 * fall * std::exp(-t / 40.0), 1.7e-2 * fall,
                      2.6e-2 * fall, 5.3e-2 * fall, cl * (1 + swing), cd * (1 + 0.5 * swing));
        writeLog(line);
        if (ms > 0)
            sleepMs(ms);
    }
}

// Flow past a cylinder: the wake's shedding grows, then swings the lift about
// zero every 50 steps; the drag settles from its start at twice the frequency.
void unsteady(long steps, long ms)
{
    const double pi = 3.14159265358979;
    for (long i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i);
        const double phase = 2 * pi * t / 50;
        const double plateau = 1.2e-3 * (1 + 0.4 * std::sin(2 * phase));
        char block[640];
        std::snprintf(block, sizeof block,
                      "Time = %.3f\n\n"
                      "Courant Number mean: 0.08 max: 0.74\n"
                      "smoothSolver:  Solving for Ux, Initial residual = %.5e, Final residual = %.5e, No Iterations 3\n"
                      "smoothSolver:  Solving for Uy, Initial residual = %.5e, Final residual = %.5e, No Iterations 3\n"
                      "GAMG:  Solving for p, Initial residual = %.5e, Final residual = %.5e, No Iterations 7\n"
                      "Cl = %.5f\nCd = %.5f\n"
                      "ExecutionTime = %.2f s  ClockTime = %ld s\n\n",
                      t * 0.02, plateau + 0.3 * std::exp(-t / 25), 1e-7, 0.8 * plateau + 0.5 * std::exp(-t / 20), 1e-7,
                      3 * plateau + std::exp(-t / 30), 1e-6, 0.35 * std::tanh(t / 300) * std::sin(phase),
                      1.33 + 0.6 * std::exp(-t / 80) + 0.012 * std::tanh(t / 300) * std::sin(2 * phase), t * 0.31,
                      static_cast<long>(t * 0.31));
        writeLog(block);
        if (ms > 0)
            sleepMs(ms);
    }
}

void burst(int fd, long bytes)
{
    static const std::string line = "burst 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
    std::string block;
    block.reserve(static_cast<std::size_t>(bytes));
    while (static_cast<long>(block.size()) < bytes)
        block.append(line, 0, std::min<std::size_t>(line.size(), bytes - block.size()));
    writeAll(fd, block.data(), block.size());
}

void flood(int fd, long bytes)
{
    std::string block(1 << 16, 'o');
    while (bytes > 0) {
        const std::size_t n = std::min<long>(bytes, static_cast<long>(block.size()));
        writeAll(fd, block.data(), n);
        bytes -= static_cast<long>(n);
    }
}

void record(int argc, char **argv)
{
    const char *path = std::getenv("AVANTIX_STANDIN_RECORD");
    if (!path || !*path)
        return;
    std::string entry = std::to_string(processId()) + '\0' + outputTarget(1) + '\0' + outputTarget(2) + '\0';
    for (int i = 1; i < argc; ++i)
        entry += std::string(argv[i]) + '\0';
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | binaryFlag(), 0644);
    if (fd >= 0) {
        writeAll(fd, entry.data(), entry.size());
        ::close(fd);
    }
}

// A line that is neither a directive nor a comment: said, as the solver
// says what it skips, with the word cut short if it is long.
void warnUnknown(const std::string &line, long lineNumber)
{
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#')
        return;
    std::string word = line.substr(first, line.find_first_of(" \t", first) - first);
    if (word.size() > 40)
        word = word.substr(0, 40) + "...";
    writeLog("Warning: unknown directive \"" + word + "\" on line " + std::to_string(lineNumber) + ", ignored.\n");
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

int main(int argc, char **argv)
{
    record(argc, argv);
    if (argc != 4 || std::strcmp(argv[1], "-script") != 0 || std::strcmp(argv[3], "-nolog") != 0) {
        std::fprintf(stderr, "usage: %s -script <path> -nolog\n", argv[0]);
        return 2;
    }
    const std::string script = argv[2];
    std::FILE *in = std::fopen(script.c_str(), "r");
    if (!in) {
        std::fprintf(stderr, "cannot read script %s: %s\n", script.c_str(), std::strerror(errno));
        return 3;
    }
    logPath = script + ".log";
    logFd = openLog();
    if (logFd < 0) {
        std::fprintf(stderr, "cannot write log: %s\n", std::strerror(errno));
        return 4;
    }

    bool anyDirective = false;
    char buffer[8192];
    long lineNumber = 0;
    bool lineStarts = true;
    while (std::fgets(buffer, sizeof buffer, in)) {
        std::string line = buffer;
        // A line longer than the buffer comes in pieces: they share its number.
        lineNumber += lineStarts ? 1 : 0;
        lineStarts = !line.empty() && line.back() == '\n';
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        const auto space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        const long number = std::atol(rest.c_str());

        bool known = true;
        if (word == "write") {
            writeLog(unescape(rest) + '\n');
        } else if (word == "put") {
            writeLog(unescape(rest));
        } else if (word == "iterations") {
            const auto gap = rest.find(' ');
            residuals(number, gap == std::string::npos ? 0 : std::atol(rest.c_str() + gap + 1));
        } else if (word == "airfoil") {
            long count = 0, ms = 0;
            double alpha = 0;
            std::sscanf(rest.c_str(), "%lf %ld %ld", &alpha, &count, &ms);
            airfoil(alpha, count, ms);
        } else if (word == "unsteady") {
            const auto gap = rest.find(' ');
            unsteady(number, gap == std::string::npos ? 0 : std::atol(rest.c_str() + gap + 1));
        } else if (word == "burst") {
            burst(logFd, number);
        } else if (word == "line") {
            const std::string line(static_cast<std::size_t>(std::max(0L, number)), 'r');
            writeAll(logFd, line.data(), line.size());
        } else if (word == "stdout") {
            flood(1, number);
        } else if (word == "stderr") {
            flood(2, number);
        } else if (word == "overwrite") {
            const std::string text = unescape(rest);
            if (!writeAtStart(logFd, text))
                std::perror("overwrite");
        } else if (word == "truncate") {
            if (!empty(logFd))
                std::perror("truncate");
        } else if (word == "delete-log") {
            ::unlink(logPath.c_str());
            ::close(logFd);
            logFd = openLog();
        } else if (word == "rotate-log") {
            ::rename(logPath.c_str(), (logPath + ".1").c_str());
            ::close(logFd);
            logFd = openLog();
        } else if (word == "replace-log") {
            const std::string fresh = logPath + ".new";
            const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | binaryFlag(), 0644);
            const std::string text = unescape(rest) + '\n';
            writeAll(fd, text.data(), text.size());
            ::close(fd);
            replace(fresh, logPath);
            ::close(logFd);
            logFd = openLog();
        } else if (word == "replay") {
            char source[4096] = {};
            long ms = 0;
            int consumed = 0;
            long bytes = 0;
            std::sscanf(rest.c_str(), "%ld %ld %n", &bytes, &ms, &consumed);
            const std::string name = rest.substr(static_cast<std::size_t>(consumed));
            const std::string path = !name.empty() && name[0] == '/' ? name : folderOf(script) + '/' + name;
            if (FILE *replayed = std::fopen(path.c_str(), "rb")) {
                const std::size_t piece = static_cast<std::size_t>(std::clamp(bytes, 1L, long(sizeof source)));
                for (std::size_t n; (n = std::fread(source, 1, piece, replayed)) > 0;) {
                    writeAll(logFd, source, n);
                    sleepMs(ms);
                }
                std::fclose(replayed);
            } else {
                std::perror("replay");
            }
        } else if (word == "environment") {
            const char *value = std::getenv(rest.c_str());
            writeLog(value ? rest + '=' + value + '\n' : rest + " is not set\n");
        } else if (word == "sleep") {
            sleepMs(number);
        } else if (word == "spin") {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(number);
            volatile unsigned long long turns = 0;
            while (std::chrono::steady_clock::now() < until)
                ++turns;
        } else if (word == "hold") {
            static std::vector<std::vector<char>> held;
            held.emplace_back(static_cast<std::size_t>(number) * 1024 * 1024, '\1');
        } else if (word == "wait-for") {
            const std::string gate = !rest.empty() && rest[0] == '/' ? rest : folderOf(script) + '/' + rest;
            struct stat info;
            while (::stat(gate.c_str(), &info) != 0)
                sleepMs(20);
        } else if (word == "fork") {
            if (forkProcess())
                record(argc, argv);
        } else if (word == "leave-child") {
            if (forkProcess()) {
                record(argc, argv);
                hangForever();
            }
        } else if (word == "hang") {
            hangForever();
        } else if (word == "crash") {
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        } else if (word == "exit") {
            return static_cast<int>(number);
        } else {
            known = false;
            warnUnknown(line, lineNumber);
        }
        anyDirective = anyDirective || known;
    }
    std::fclose(in);

    if (!anyDirective) {
        writeLog("Avantix solver (stand-in): " + script + "\n");
        residuals(20, 250);
        writeLog("Run complete.\n");
    }
    ::close(logFd);
    return 0;
}
