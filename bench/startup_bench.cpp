// Start-up of KORATOOL to its main menu: the real binary on a pseudo-terminal, in a
// configured product directory, with "q" already typed, so the run is start-up, the main
// menu bar, one key and the exit. Prints the median and the fastest of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_bench <koratool> [runs]\n");
        return 2;
    }
    std::string program = std::filesystem::absolute(argv[1]).string();
    int runs = argc > 2 ? std::atoi(argv[2]) : 50;
    char tmpl[] = "/tmp/kora-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string cfg(272, '\0');
    cfg[0] = 1;
    cfg[66] = 1;
    std::ofstream(dir + "/KORA.CFG", std::ios::binary).write(cfg.data(), long(cfg.size()));

    std::vector<double> ms;
    for (int i = 0; i < runs; i++) {
        struct winsize size = {25, 80, 0, 0};
        int master = -1;
        auto start = std::chrono::steady_clock::now();
        pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("TERM", "xterm-256color", 1);
            execl(program.c_str(), program.c_str(), (char*)nullptr);
            _exit(127);
        }
        if (write(master, "q", 1) != 1) return 1;
        char buf[4096];
        for (;;) { // drain the output so the program never blocks on a full terminal
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        close(master);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "koratool ended with status %d\n", status);
            return 1;
        }
    }
    std::filesystem::remove_all(dir);
    std::sort(ms.begin(), ms.end());
    std::printf("koratool start-up to the main menu and Quit: median %.2f ms, fastest %.2f ms "
                "(%d runs)\n",
                ms[ms.size() / 2], ms.front(), runs);
}
