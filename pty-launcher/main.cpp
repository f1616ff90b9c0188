// bramblet-pty-launcher: makes an inherited pseudo-terminal descriptor the controlling terminal and
// standard streams of a new session, then executes the requested program.
//
//   bramblet-pty-launcher --slave-fd N --exec PATH [ignored...] -- ARGV0 [ARG...]
//
// Exit statuses: 64 malformed command line (silent), 126 login_tty/argument copy/exec failure,
// 127 program not found. Messages go out in one write() so they land whole in the terminal.

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utmp.h>

namespace {

constexpr int kUsage = 64;
constexpr int kCannotExecute = 126;
constexpr int kNotFound = 127;

// A service starts with every signal at its default and none blocked, whatever the program that
// started Bramblet ignored (a background shell ignores SIGINT, nohup SIGHUP): the stop sequence
// relies on SIGINT and SIGTERM reaching it.
void resetSignals()
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        sigaction(sig, &defaultAction, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void quit(int status)
{
    _exit(status);
}

void report(int fd, const std::string &message)
{
    const std::string line = "bramblet-pty-launcher: " + message + "\n";
    [[maybe_unused]] ssize_t ignored = write(fd, line.data(), line.size());
}

// A signed 32-bit decimal: one optional sign, then digits only.
bool parseDescriptor(const char *text, int &value)
{
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    if (*p == '\0') {
        return false;
    }
    long long magnitude = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) {
            return false;
        }
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN) {
        return false;
    }
    value = static_cast<int>(signedValue);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc - 1;
    char **args = argv + 1;
    if (count < 5) {
        quit(kUsage);
    }
    if (std::strcmp(args[0], "--slave-fd") != 0) {
        quit(kUsage);
    }
    int fd = -1;
    if (!parseDescriptor(args[1], fd)) {
        quit(kUsage);
    }
    if (std::strcmp(args[2], "--exec") != 0) {
        quit(kUsage);
    }
    const char *path = args[3];

    int separator = -1;
    for (int i = 1; i < count; ++i) {
        if (std::strcmp(args[i], "--") == 0) {
            separator = i;
            break;
        }
    }
    if (separator < 0 || separator + 1 >= count) {
        quit(kUsage);
    }
    if (fd < 0) {
        quit(kUsage);
    }

    if (login_tty(fd) != 0) {
        const int error = errno;
        report(fd, "login_tty failed for fd " + std::to_string(fd) + ": " + std::strerror(error));
        quit(kCannotExecute);
    }

    const int newCount = count - separator - 1;
    char **vector = static_cast<char **>(std::calloc(static_cast<size_t>(newCount) + 1, sizeof(char *)));
    if (vector == nullptr) {
        report(STDERR_FILENO, "failed to prepare argument vector");
        quit(kCannotExecute);
    }
    for (int i = 0; i < newCount; ++i) {
        vector[i] = strdup(args[separator + 1 + i]);
        if (vector[i] == nullptr) {
            for (int j = 0; j < i; ++j) {
                std::free(vector[j]);
            }
            std::free(vector);
            report(STDERR_FILENO, "failed to prepare argument vector");
            quit(kCannotExecute);
        }
    }
    vector[newCount] = nullptr;

    resetSignals();
    execv(path, vector);
    const int error = errno;
    report(STDERR_FILENO, std::string("failed to exec ") + path + ": " + std::strerror(error));
    quit(error == ENOENT ? kNotFound : kCannotExecute);
}
