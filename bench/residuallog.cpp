// Writes a solver's log of residual blocks, as OpenFOAM writes them (a time
// step, then "Solving for" each of six quantities, then the step's times),
// to a size: the logs the benchmark of record replays and shows. The same
// blocks as `monitorbench write <MB> blocks`, without the manager's
// libraries, so that the benchmark does not depend on how they are cut.
//
//   residuallog <MB> <path>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double residual(long i, int quantity)
{
    return (1.0 + quantity) * 1e-2 * std::exp(-double(i) / (4000.0 + 500.0 * quantity)) * (1.0 + 0.2 * std::sin(double(i)));
}

const char *const Names[] = {"mass", "u-momentum", "v-momentum", "energy", "k", "omega"};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: residuallog <MB> <path>\n");
        return 2;
    }
    const long long bytes = std::atoll(argv[1]) * 1024 * 1024;
    std::FILE *out = std::fopen(argv[2], "wb");
    if (!out)
        return 1;
    std::string log;
    long long written = 0;
    char line[256];
    for (long i = 1; written + static_cast<long long>(log.size()) < bytes; ++i) {
        std::snprintf(line, sizeof line, "\nTime = %ld\n\n", i);
        log += line;
        for (int q = 0; q < 6; ++q) {
            std::snprintf(line, sizeof line,
                          "smoothSolver:  Solving for %s, Initial residual = %.6g, Final residual = %.6g, No Iterations 3\n",
                          Names[q], residual(i, q), residual(i, q) * 1e-3);
            log += line;
        }
        log += "ExecutionTime = 12.5 s  ClockTime = 13 s\n";
        if (log.size() >= (1 << 20)) {
            if (std::fwrite(log.data(), 1, log.size(), out) != log.size())
                return 1;
            written += static_cast<long long>(log.size());
            log.clear();
        }
    }
    const bool whole = std::fwrite(log.data(), 1, log.size(), out) == log.size();
    return std::fclose(out) == 0 && whole ? 0 : 1;
}
