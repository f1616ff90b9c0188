// The main of every test program: a private HOME, no display, no access to the machine's session
// bus, and the test-run switch set before anything of the application runs.

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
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
#ifdef BRAMBLET_TEST_NEEDS_DISPLAY
    // A program that shows web pages runs on its own X server (see runOnVirtualDisplay); the
    // listing of its tests needs none.
    if (std::getenv("BRAMBLET_VIRTUAL_DISPLAY") != nullptr) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // A stand-in camera and microphone, so that pages asking for them reach the permission
        // cards on a machine without devices.
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --use-fake-device-for-media-stream", 0);
        if (geteuid() == 0) {
            setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        }
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
#else
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The program's own set-up, for programs whose tests start the web engine offscreen: without a
    // sandbox as root, and without a GPU.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --use-fake-device-for-media-stream", 0);
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
#endif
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

// Ends the run when one test takes longer than its limit, and names that test: ctest runs a whole
// suite in one process, and its own time-out would only name the suite.
class TestWatchdog : public ::testing::EmptyTestEventListener {
public:
    explicit TestWatchdog(std::chrono::seconds limit)
        : m_limit(limit)
    {
        m_thread = std::thread([this] { watch(); });
    }
    ~TestWatchdog() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        std::lock_guard lock(m_mutex);
        m_test = std::string(info.test_suite_name()) + "." + info.name();
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        m_running = true;
        m_wake.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_finished) {
            if (!m_running) {
                m_wake.wait(lock);
            } else if (std::chrono::steady_clock::now() < m_deadline) {
                m_wake.wait_until(lock, m_deadline);
            } else {
                std::printf("\n[  TIMEOUT ] %s ran longer than %lld s\n", m_test.c_str(),
                            static_cast<long long>(m_limit.count()));
                std::fflush(stdout);
                std::_Exit(124);
            }
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_test;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_running = false;
    bool m_finished = false;
    std::thread m_thread;
};

// Seconds one test may take: BRAMBLET_TEST_TIMEOUT, or 120.
std::chrono::seconds testTimeLimit()
{
    const char *given = std::getenv("BRAMBLET_TEST_TIMEOUT");
    const long seconds = given != nullptr ? std::strtol(given, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 120);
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

#ifdef BRAMBLET_TEST_NEEDS_DISPLAY
// Runs this same program again under xvfb-run, on a private X server of its own. The server number
// starts from one derived from the process id so that parallel suites rarely try the same one
// (xvfb-run -a moves on past a taken number).
int runOnVirtualDisplay(int argc, char **argv, const std::string &home)
{
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        setenv("BRAMBLET_VIRTUAL_DISPLAY", "1", 1);
        setenv("BRAMBLET_TEST_HOME", home.c_str(), 1);
        const std::string serverNumber = std::to_string(100 + getpid() % 800);
        std::vector<char *> args;
        args.push_back(const_cast<char *>("xvfb-run"));
        args.push_back(const_cast<char *>("-a"));
        args.push_back(const_cast<char *>("-n"));
        args.push_back(const_cast<char *>(serverNumber.c_str()));
        args.push_back(const_cast<char *>("-s"));
        args.push_back(const_cast<char *>("-screen 0 1600x1200x24 -nolisten tcp"));
        for (int i = 0; i < argc; ++i) {
            args.push_back(argv[i]);
        }
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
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
#ifdef BRAMBLET_TEST_NEEDS_DISPLAY
    if (!listing && std::getenv("BRAMBLET_VIRTUAL_DISPLAY") == nullptr) {
        const int status = runOnVirtualDisplay(argc, argv, home);
        removeHome(home);
        return status;
    }
    // Web views share their contexts; this is set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    (void)listing;

    int status = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Bramblet"));
        QCoreApplication::setApplicationName(QStringLiteral("Bramblet"));
        ::testing::InitGoogleTest(&argc, argv);
        auto *watchdog = new TestWatchdog(testTimeLimit());
        ::testing::TestEventListeners &listeners = ::testing::UnitTest::GetInstance()->listeners();
        listeners.Append(watchdog);
        status = RUN_ALL_TESTS();
        listeners.Release(watchdog);
        delete watchdog;
    }
    if (ownsHome) {
        removeHome(home);
    }
    return status;
}
