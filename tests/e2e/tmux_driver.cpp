#include "tests/e2e/tmux_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string Run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("popen failed: " + cmd);
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int st = pclose(p);
    if (status) *status = st;
    return out;
}

// The server's only settings: the pane stays when its program ends (so its last screen
// can be read), and no status line takes a row. One file per test process, removed at
// its exit.
std::string configPath;
void RemoveConfigFile() {
    unlink(configPath.c_str());
}

std::string ConfigFile() {
    std::string& path = configPath;
    if (path.empty()) {
        char tmpl[] = "/tmp/kora-tmux-XXXXXX";
        int fd = mkstemp(tmpl);
        const char conf[] =
            "set -g remain-on-exit on\nset -g status off\nset -g default-terminal tmux-256color\n";
        if (fd < 0 || write(fd, conf, sizeof conf - 1) < 0) throw std::runtime_error("tmux conf");
        close(fd);
        path = tmpl;
        std::atexit(RemoveConfigFile);
    }
    return path;
}

std::string Tmux(const TmuxSession& s, const std::string& args, int* status = nullptr) {
    return Run("tmux -u -f " + ConfigFile() + " -L " + s.socket + " " + args + " 2>&1", status);
}

} // namespace

std::string BuildDir() {
    const char* dir = std::getenv("KORA_TEST_BIN");
    return dir ? dir : ".";
}

void StartTmux(TmuxSession& s, const std::string& workDir, const std::string& command) {
    static int counter = 0;
    s.socket = "kora-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    s.workDir = workDir;
    // tmux sometimes marks a pane dead before it has collected the exit status, and then
    // never reports one: the shell around the program writes the status to a file of the
    // driver's own instead.
    s.statusFile = "/tmp/" + s.socket + ".status";
    unlink(s.statusFile.c_str());
    std::string inner = "cd " + Quote(workDir) +
                        " && export TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8; " + command +
                        "; echo $? > " + Quote(s.statusFile);
    int st = 0;
    std::string out =
        Tmux(s, "new-session -d -x 80 -y 25 -s e2e " + Quote("sh -c " + Quote(inner)), &st);
    if (st != 0) throw std::runtime_error("tmux new-session failed: " + out);
    s.started = true;
}

void StopTmux(TmuxSession& s) {
    if (s.started) Tmux(s, "kill-server");
    if (!s.statusFile.empty()) unlink(s.statusFile.c_str());
    s.started = false;
}

void SendKeys(TmuxSession& s, const std::string& keys, bool literal) {
    Tmux(s, std::string("send-keys -t e2e ") + (literal ? "-l " : "") + Quote(keys));
    // A lone Esc is told from an Alt prefix by the pause after it: give the program that
    // pause before the next key.
    if (!literal && keys == "Escape") std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::vector<std::string> CaptureScreen(TmuxSession& s) {
    std::string out = Tmux(s, "capture-pane -p -t e2e");
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string row = out.substr(start, end - start);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
        start = end + 1;
    }
    rows.resize(25);
    return rows;
}

std::string CaptureScreenWithAttributes(TmuxSession& s) {
    return Tmux(s, "capture-pane -p -e -t e2e");
}

std::string ScreenDump(TmuxSession& s) {
    std::string dump;
    for (const std::string& row : CaptureScreen(s)) dump += row + "\n";
    return dump;
}

bool WaitForText(TmuxSession& s, const std::string& text, int timeoutMs, bool history) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string capture = history ? "capture-pane -p -S - -t e2e" : "capture-pane -p -t e2e";
    do {
        if (Tmux(s, capture).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

int WaitForExit(TmuxSession& s, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        FILE* f = std::fopen(s.statusFile.c_str(), "r");
        if (f) {
            int status = -1;
            int n = std::fscanf(f, "%d", &status);
            std::fclose(f);
            if (n == 1) return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

void SignalProgram(TmuxSession& s, const std::string& name, int sig) {
    std::string pid = Tmux(s, "display-message -p -t e2e '#{pane_pid}'");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    // The pane's shell leads a session of its own: the program is found in it by name.
    Run("pkill -" + std::to_string(sig) + " -s " + pid + " -x " + name);
}

void ResizeTmux(TmuxSession& s, int cols, int rows) {
    Tmux(s, "resize-window -t e2e -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

void RecordPaneOutput(TmuxSession& s, const std::string& file) {
    Tmux(s, "pipe-pane -o -t e2e " + Quote("cat >> " + Quote(file)));
}

void ExpectCleanScreenAfterExit(TmuxSession& s) {
    // Read while the shell is still there: tmux rewrites a pane whose program has ended.
    ASSERT_TRUE(WaitForText(s, "mark")) << ScreenDump(s);
    std::vector<std::string> screen = CaptureScreen(s);
    EXPECT_EQ(screen[0], "mark") << ScreenDump(s);
    for (size_t row = 1; row < screen.size(); ++row)
        EXPECT_EQ(screen[row], "") << "row " << row + 1 << "\n" << ScreenDump(s);
    SendKeys(s, "Enter");
    EXPECT_EQ(WaitForExit(s), 0);
}
