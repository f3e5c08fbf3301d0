// The goals of the comparing benchmarks, one row a figure: what is measured, the goal,
// the figure as measured (a ratio's median and range over the rounds), and whether the
// median meets the goal. Each benchmark prints its own rows as a table; given a file, it
// also adds them there, so that `make bench` prints the goals of all in one table.
#pragma once
#include "bench/harness.h"

#include <string>
#include <vector>

struct GoalRow {
    std::string figure, goal, measured;
    bool met = false;
};

// A ratio whose median must reach at least / at most target.
GoalRow GoalAtLeast(const std::string& figure, const Spread& ratio, double target);
GoalRow GoalAtMost(const std::string& figure, const Spread& ratio, double target);

void PrintGoalTable(const std::vector<GoalRow>& rows);
// Adds the rows to the table in the file at path, with its heading if the file is new or
// empty.
void AddGoalRows(const std::string& path, const std::vector<GoalRow>& rows);
