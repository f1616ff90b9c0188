// The main of every test program: a private HOME, no display, no access to the machine's session
// bus, and the test-run switch set before anything of the application runs.

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool listingOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            return true;
        }
    }
    return false;
}

std::string makeHome()
{
    if (const char *given = std::getenv("BRAMBLET_TEST_HOME"); given != nullptr && *given != '\0') {
        return given;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "bramblet-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

void prepareEnvironment(const std::string &home, bool privateBus)
{
    const auto sub = [&](const char *name) {
        const std::string path = home + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    };
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", sub(".config").c_str(), 1);
    setenv("XDG_DATA_HOME", sub(".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", sub(".local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", sub(".cache").c_str(), 1);
    const std::string runtime = sub("runtime");
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("BRAMBLET_TEST_RUN", "1", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    if (!privateBus) {
        // Never reach the machine's own session bus (or autolaunch one).
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bramblet-no-session-bus", 1);
    }
    const std::string gitconfig = home + "/.gitconfig";
    if (!std::filesystem::exists(gitconfig)) {
        FILE *file = std::fopen(gitconfig.c_str(), "w");
        if (file != nullptr) {
            // No background housekeeping after each commit: the throw-away repositories never need it.
            std::fputs("[user]\n\tname = Bramblet Tests\n\temail = tests@bramblet.invalid\n"
                       "[gc]\n\tauto = 0\n[maintenance]\n\tauto = false\n",
                       file);
            std::fclose(file);
        }
    }
}

// The keyring daemon may still be tidying its own files in the folder as it leaves, so a failed
// removal is retried briefly and never fails the run.
void removeHome(const std::string &home)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(home, error);
        if (!error) {
            return;
        }
        usleep(50 * 1000);
    }
}

#ifdef BRAMBLET_TEST_NEEDS_SECRET_SERVICE
// Runs this same program again inside a private D-Bus session with an unlocked keyring daemon whose
// keyrings live in the temporary HOME.
int runInPrivateSession(int argc, char **argv, const std::string &home)
{
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        setenv("BRAMBLET_PRIVATE_BUS", "1", 1);
        setenv("BRAMBLET_TEST_HOME", home.c_str(), 1);
        // The tests start once the daemon holds its bus name (asked first, so the call cannot start
        // a second daemon) and answers for the default keyring; polled, for at most 5 s.
        static const char *script =
            "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
            "ask() { dbus-send --session --print-reply \"$@\" 2>/dev/null; }; tries=0; "
            "until ask --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
            "string:org.freedesktop.secrets | grep -q true && ask --dest=org.freedesktop.secrets "
            "/org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default | grep -q collection/; "
            "do tries=$((tries + 1)); [ $tries -ge 500 ] && break; sleep 0.01; done; exec \"$0\" \"$@\"";
        std::vector<char *> args;
        args.push_back(const_cast<char *>("dbus-run-session"));
        args.push_back(const_cast<char *>("--"));
        args.push_back(const_cast<char *>("sh"));
        args.push_back(const_cast<char *>("-c"));
        args.push_back(const_cast<char *>(script));
        for (int i = 0; i < argc; ++i) {
            args.push_back(argv[i]);
        }
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        std::perror("dbus-run-session");
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

} // namespace

int main(int argc, char **argv)
{
    const bool listing = listingOnly(argc, argv);
    const bool ownsHome = std::getenv("BRAMBLET_TEST_HOME") == nullptr;
    const std::string home = makeHome();
    bool privateBus = std::getenv("BRAMBLET_PRIVATE_BUS") != nullptr;
    prepareEnvironment(home, privateBus);

#ifdef BRAMBLET_TEST_NEEDS_SECRET_SERVICE
    if (!privateBus && !listing) {
        const int status = runInPrivateSession(argc, argv, home);
        removeHome(home);
        return status;
    }
#endif
    (void)listing;

    int status = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Bramblet"));
        QCoreApplication::setApplicationName(QStringLiteral("Bramblet"));
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (ownsHome) {
        removeHome(home);
    }
    return status;
}
