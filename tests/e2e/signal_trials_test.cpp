// Randomized signal trials: the real programs in a pseudo-terminal of their own, ended by
// SIGTERM, SIGHUP, SIGINT or the key Ctrl-C at a random moment: while starting, while
// drawing, while waiting for a key, while leaving at Quit, on the message of a terminal
// too small, in a storm of resizes. After each trial the terminal's modes are those it
// had before the program started, as `stty -g` would show them.
//
// The trials are split in shards that CTest runs side by side; each shard takes its own
// fixed seed, so a failure names the trial that can be run again (KORA_TRIAL_SEED sets
// the seed of every shard).
#include "tests/e2e/tmux_driver.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Shards = 20, TrialsPerShard = 25;

// The modes of a terminal as `stty -g` prints them: the four flag words, the line
// discipline, the control characters and the speeds.
std::string Modes(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return "tcgetattr failed";
    char part[32];
    std::string out;
    for (tcflag_t flags : {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag}) {
        std::snprintf(part, sizeof part, "%x:", unsigned(flags));
        out += part;
    }
    std::snprintf(part, sizeof part, "%x", unsigned(t.c_line));
    out += part;
    for (cc_t c : t.c_cc) {
        std::snprintf(part, sizeof part, ":%x", unsigned(c));
        out += part;
    }
    std::snprintf(part, sizeof part, ":%x:%x", unsigned(cfgetispeed(&t)),
                  unsigned(cfgetospeed(&t)));
    return out + part;
}

// A program on a pseudo-terminal that the test holds both ends of: the slave end stays
// open after the program has ended, so its modes can be read then.
struct PtyRun {
    int master = -1, slave = -1;
    pid_t pid = -1;
    std::string output;
    std::string modesBefore; // the terminal's modes before the program started

    ~PtyRun() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    // Starts the program in dir with the environment, on a terminal of rows x cols, the
    // controlling terminal of a session of its own.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir, const std::vector<std::string>& env, int rows, int cols) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
        modesBefore = Modes(slave);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // The program starts as from a shell, with the signals at their defaults: a test
        // run in the background of a script hands SIGINT on ignored. They are held across
        // the fork, so that one sent at once waits for the child's defaults.
        sigset_t terminating, before;
        sigemptyset(&terminating);
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&terminating, sig);
        sigprocmask(SIG_BLOCK, &terminating, &before);
        pid = fork();
        if (pid != 0) sigprocmask(SIG_SETMASK, &before, nullptr);
        if (pid < 0) return false;
        if (pid == 0) {
            for (int sig : {SIGTERM, SIGHUP, SIGINT}) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            close(master);
            close(slave);
            if (chdir(dir.c_str()) != 0) _exit(126);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return true;
    }

    // Reads what the program writes for up to ms milliseconds, or until one of the texts
    // has appeared (when there are any); whether one did.
    bool Pump(int ms, const std::vector<std::string>& until = {}) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (const std::string& text : until)
                if (output.find(text) != std::string::npos) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return until.empty();
            pollfd in{master, POLLIN, 0};
            if (poll(&in, 1, int(left)) > 0 && (in.revents & POLLIN)) {
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) output.append(buf, size_t(n));
            }
        }
    }

    void Type(const std::string& keys) const {
        ssize_t n = write(master, keys.data(), keys.size());
        (void)n;
    }

    // Waits for the program to end, reading what it writes meanwhile (a restore that
    // drains its output must not wait for the test). The wait status, or -1.
    int Wait(int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                Pump(20);
                return status;
            }
            Pump(10);
        }
        return -1;
    }
};

enum class Moment { Starting, Drawing, Waiting, Quitting, TooSmall, Resizing, UpdaterLeaving };
constexpr const char* MomentNames[] = {"starting",  "drawing",  "waiting",        "quitting",
                                       "too small", "resizing", "updater leaving"};

struct SignalTrials : ::testing::TestWithParam<int> {
    TempDir product{false};
    TempDir release{false};

    void SetUp() override {
        for (const char* name : {"KORA.EXE", "KORA.DX", "KORATOOL.EXE"})
            WriteBytes(release / name, std::string(100, 'x'));
    }
    // A configured KORA.CFG, so that koratool starts at its menu bar.
    void WriteConfig() {
        std::string cfg(272, '\0');
        cfg[0] = 1;
        cfg[66] = 1;
        WriteBytes(product / "KORA.CFG", cfg);
    }
};

TEST_P(SignalTrials, TheTerminalIsRestoredEveryTime) {
    const char* seedText = std::getenv("KORA_TRIAL_SEED");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 7919u;
    std::mt19937 random(seed * 1000u + unsigned(GetParam()));
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const int Signals[] = {SIGTERM, SIGHUP, SIGINT, 0}; // 0: the key Ctrl-C
    const std::string tool = BuildDir() + "/tool/koratool";
    const std::string updater = BuildDir() + "/updater/koraupdate";

    for (int trial = 0; trial < TrialsPerShard; trial++) {
        const auto moment = Moment(pick(0, 6));
        // The key Ctrl-C is typed once a screen is up: typed earlier, the terminal is
        // still in its cooked mode, which turns it into SIGINT itself (or, before the
        // program has the terminal as its own, into nothing).
        int sig = Signals[pick(0, 3)];
        if (moment == Moment::Starting && sig == 0) sig = SIGINT;
        const char* term = pick(0, 3) == 0 ? "TERM=linux" : "TERM=xterm-256color";
        const std::string what = "seed " + std::to_string(seed) + " shard " +
                                 std::to_string(GetParam()) + " trial " + std::to_string(trial) +
                                 ": " + MomentNames[int(moment)] + ", " +
                                 (sig ? strsignal(sig) : "Ctrl-C") + ", " + term;
        SCOPED_TRACE(what);
        // The updater rings three bells for every other key: it takes no burst of keys.
        const bool updating =
            moment == Moment::UpdaterLeaving || (moment != Moment::Drawing && pick(0, 4) == 0);
        // A product that is configured, or new (the first-run screen).
        if (pick(0, 3) == 0)
            std::filesystem::remove(product / "KORA.CFG");
        else
            WriteConfig();

        PtyRun run;
        const std::vector<std::string> env = {term, "HOME=" + product.path.string(),
                                              "KORA_DRIVE_C=" + product.path.string(),
                                              "ASAN_OPTIONS=detect_leaks=0", "LANG=C.UTF-8"};
        const int rows = moment == Moment::TooSmall ? 24 : 25;
        ASSERT_TRUE(run.Start(updating ? updater : tool, {},
                              updating ? release.path.string() : product.path.string(), env, rows,
                              80));
        // What the first screen shows: the updater's question, the message of a terminal
        // too small, the first-run screen, or the menu bar (drawn item by item, each
        // hot letter apart).
        const std::vector<std::string> ready =
            moment == Moment::TooSmall ? std::vector<std::string>{"Please make the terminal"}
            : updating                 ? std::vector<std::string>{"press Enter, otherwise ESC."}
                                       : std::vector<std::string>{"continue", "aintenance"};
        auto waitReady = [&] { return run.Pump(30000, ready); };
        switch (moment) {
        case Moment::Starting: run.Pump(pick(0, 120)); break;
        case Moment::Drawing:
            if (waitReady()) {
                for (int i = 0; i < 40; i++) run.Type(i % 2 ? "\x1b[C" : "\x1b[D");
                run.Pump(pick(0, 15));
            }
            break;
        case Moment::Waiting:
            waitReady();
            run.Pump(pick(0, 30));
            break;
        case Moment::Quitting:
            // Quit on the main bar; on the first-run screen a key goes on to Colours.
            if (waitReady()) run.Type(updating ? "\x1b" : "q");
            run.Pump(pick(0, 12));
            break;
        case Moment::TooSmall:
            waitReady();
            run.Pump(pick(0, 20));
            break;
        case Moment::Resizing:
            waitReady();
            for (int i = 0; i < pick(1, 12); i++) {
                winsize size{};
                size.ws_row = static_cast<unsigned short>(i % 2 ? 25 : 20 + i);
                size.ws_col = static_cast<unsigned short>(i % 2 ? 80 : 60 + i);
                ioctl(run.master, TIOCSWINSZ, &size);
                run.Pump(pick(0, 3));
            }
            break;
        case Moment::UpdaterLeaving:
            if (waitReady()) run.Type("\x1b");
            run.Pump(pick(0, 12));
            break;
        }
        if (sig)
            kill(run.pid, sig);
        else
            run.Type("\x03");
        const int status = run.Wait(60000);
        ASSERT_NE(status, -1) << "the program did not end\n" << run.output;
        ASSERT_TRUE(moment == Moment::Starting || !run.output.empty());
        const int expected = sig ? sig : SIGINT;
        if (WIFEXITED(status)) {
            const int code = WEXITSTATUS(status);
            // 0: the program ended by itself first (Quit, Esc) and the signal found it gone.
            EXPECT_TRUE(code == 128 + expected || code == 0) << "exit status " << code;
        } else {
            // A signal before the handlers are installed ends the program by its default.
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), expected);
        }
        EXPECT_EQ(Modes(run.slave), run.modesBefore)
            << "the terminal modes after the program differ";
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, SignalTrials, testing::Range(0, Shards));

} // namespace
