// Started through the launcher by the tests: prints what it was given and what its terminal is.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    std::printf("argv0=%s\n", argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::printf("arg=%s\n", argv[i]);
    }
    for (int fd = 0; fd <= 2; ++fd) {
        const char *name = ttyname(fd);
        std::printf("tty%d=%s\n", fd, name != nullptr ? name : "none");
    }
    std::printf("sessionLeader=%d\n", getsid(0) == getpid() ? 1 : 0);
    std::printf("foreground=%d\n", tcgetpgrp(0) == getpgrp() ? 1 : 0);
    // Checked before anything else opens a descriptor that could take number 3.
    std::printf("fd3open=%d\n", fcntl(3, F_GETFD) != -1 ? 1 : 0);
    const int controlling = open("/dev/tty", O_RDWR | O_NOCTTY);
    std::printf("controlling=%d\n", controlling >= 0 ? 1 : 0);
    std::fflush(stdout);
    return 0;
}
