// --help, --version and refused arguments of both programs: answered on the standard
// streams, without the screen and without any file in the current directory.
#include "tests/e2e/tmux_driver.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

namespace {

struct Result {
    int status;
    std::string out;
};

// Runs the program with stdin from /dev/null (no terminal), stdout and stderr captured
// separately (stderr after a marker).
Result RunProgram(const std::string& program, const std::string& args) {
    std::string cmd = BuildDir() + "/" + program + " " + args +
                      " </dev/null 2>stderr.txt; echo \"status=$?\"; echo ---; cat stderr.txt; "
                      "rm -f stderr.txt";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    size_t at = out.find("status=");
    int status = at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 7);
    return {status, out};
}

TEST(CommandLine, HelpVersionAndRefusedArguments) {
    for (std::string program : {"tool/koratool", "updater/koraupdate"}) {
        TempDir dir;
        std::string name = program.substr(program.find('/') + 1);
        SCOPED_TRACE(name);

        Result version = RunProgram(program, "--version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out.rfind(name + " 1.", 0), 0u) << version.out;

        Result help = RunProgram(program, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Usage: " + name), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("       " + name + " --help | --version\n"), std::string::npos)
            << help.out;
        EXPECT_NE(help.out.find("KORA_DRIVE_A"), std::string::npos);
        EXPECT_EQ(help.out.find('\x1b'), std::string::npos); // no terminal control at all

        Result refused = RunProgram(program, "--frobnicate");
        EXPECT_EQ(refused.status, 2);
        std::string err = refused.out.substr(refused.out.find("---\n") + 4);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("takes no arguments"), std::string::npos);

        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "a file was written";
    }
}

// The real koratool's --check: told in --help, run on a directory without touching the
// screen, and its exit status as the shell sees it.
TEST(CommandLine, KoratoolCheck) {
    TempDir dir;
    Result help = RunProgram("tool/koratool", "--help");
    EXPECT_NE(help.out.find("       koratool --check [--quiet] [DIRECTORY]"), std::string::npos)
        << help.out;

    Result empty = RunProgram("tool/koratool", "--check");
    EXPECT_EQ(empty.status, 1) << empty.out;
    EXPECT_EQ(empty.out.rfind("KORA.CFG: damaged: missing", 0), 0u) << empty.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "a file was written";

    Result absent = RunProgram("tool/koratool", "--check " + (dir / "absent"));
    EXPECT_EQ(absent.status, 2) << absent.out;
    EXPECT_NE(absent.out.find("not a directory that can be read"), std::string::npos);
}

// A terminal type that terminfo does not know and one that cannot address the cursor
// (dumb) are refused alike: one line naming the type, exit status 1, and nothing drawn.
TEST(CommandLine, TerminalsThatCannotAddressTheCursorAreRefused) {
    for (std::string program : {"tool/koratool", "updater/koraupdate"}) {
        for (std::string term : {"dumb", "kora-no-such-terminal"}) {
            SCOPED_TRACE(program + " with TERM=" + term);
            TempDir dir{false};
            // The updater looks for its release before the terminal: one is there.
            const bool updater = program == "updater/koraupdate";
            if (updater)
                for (const char* name : {"KORA.EXE", "KORATOOL.EXE"}) WriteBytes(dir / name, "x");
            TmuxSession tmux;
            // The terminal library keeps what a refused terminal type allocated until the
            // process ends; the leak check would report it below the message.
            StartTmux(tmux, dir.path.string(),
                      "ASAN_OPTIONS=detect_leaks=0 TERM=" + term + " " + BuildDir() + "/" +
                          program);
            const std::string message =
                "This program cannot use the terminal type \"" + term + "\".";
            EXPECT_TRUE(WaitForText(tmux, message, 15000, true)) << ScreenDump(tmux);
            EXPECT_EQ(WaitForExit(tmux), 1);
            std::string others;
            for (const std::string& row : CaptureScreen(tmux))
                if (!row.empty() && row != message && row.rfind("Pane is dead", 0) != 0)
                    others += row + "\n";
            EXPECT_EQ(others, "") << ScreenDump(tmux);
            size_t files = 0;
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path))
                files++;
            EXPECT_EQ(files, updater ? 2u : 0u) << "a file was written";
            StopTmux(tmux);
        }
    }
}

} // namespace
