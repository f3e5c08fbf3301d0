/*
 * Turns a measured ratio into a row of text with a verdict, and writes such rows as a Markdown
 * table to stdout or to the end of a file. Both outputs go through the same heading and row
 * printer, so their columns agree.
 */
#include "bench/goal_table.h"

#include <cstdio>

namespace {

const char Heading[] = "| Figure | Goal | Measured | Met |\n|---|---|---|---|\n";

GoalRow RatioGoal(const std::string& figure, const Spread& ratio, const char* sense, double target,
                  bool met) {
    char goal[32];
    std::snprintf(goal, sizeof goal, "%s %.2f", sense, target);
    return {figure, goal, SpreadText(ratio), met};
}

void PrintRows(std::FILE* to, const std::vector<GoalRow>& rows) {
    for (const GoalRow& r : rows)
        std::fprintf(to, "| %s | %s | %s | %s |\n", r.figure.c_str(), r.goal.c_str(),
                     r.measured.c_str(), r.met ? "yes" : "**no**");
}

} // namespace

GoalRow GoalAtLeast(const std::string& figure, const Spread& ratio, double target) {
    // The unrounded median is compared: 1.996 prints as 2.00 yet misses a goal of 2.0.
    return RatioGoal(figure, ratio, ">=", target, ratio.median >= target);
}

GoalRow GoalAtMost(const std::string& figure, const Spread& ratio, double target) {
    return RatioGoal(figure, ratio, "<=", target, ratio.median <= target);
}

void PrintGoalTable(const std::vector<GoalRow>& rows) {
    std::fputs(Heading, stdout);
    PrintRows(stdout, rows);
}

void AddGoalRows(const std::string& path, const std::vector<GoalRow>& rows) {
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) BenchFail("goals file", path);
    if (std::ftell(f) == 0) std::fputs(Heading, f);
    PrintRows(f, rows);
    // Closing writes out what is still buffered, so a full disk may show only here.
    if (std::fclose(f) != 0) BenchFail("goals file", path);
}
