// Start-up of bramblet-mcp as an agent program meets it: spawn the program, send initialize,
// notifications/initialized and tools/list, and wait for the tools/list answer. It starts once per
// agent session; the aim is under 50 ms.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *const requests =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
    "\n";

void startupToToolsList(benchmark::State &state)
{
    const std::string program = std::string(BRAMBLET_BIN_DIR) + "/bramblet-mcp";
    for (auto _ : state) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        if (write(in[1], requests, std::char_traits<char>::length(requests)) < 0) {
            state.SkipWithError("write failed");
        }
        // Two answer lines: initialize and tools/list.
        int lines = 0;
        char buffer[65536];
        while (lines < 2) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) {
                state.SkipWithError("bramblet-mcp ended early");
                break;
            }
            for (ssize_t i = 0; i < n; ++i) {
                lines += buffer[i] == '\n';
            }
        }
        state.PauseTiming();
        close(in[1]);
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(startupToToolsList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
