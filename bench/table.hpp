#pragma once
// The benchmark table: each figure a ratio against a baseline measured in
// the same run, with its goal. A figure past its goal is OVER; one whose
// page never came, or whose time came out below zero, fails as well.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Figure {
  Figure(std::string name_, std::string value_, std::string baseline_, double ratio_, double goal_,
         bool below_, std::string runs_)
      : name(std::move(name_)),
        value(std::move(value_)),
        baseline(std::move(baseline_)),
        ratio(ratio_),
        goal(goal_),
        below(below_),
        runs(std::move(runs_)) {}
  std::string name;
  std::string value;     // the program's figure, with its unit
  std::string baseline;  // the baseline's, with what it is
  double ratio = 0;      // value / baseline
  double goal = 1;       // the ratio allowed
  bool below = false;    // the goal is strictly below (else at most)
  std::string runs;
  std::string missing;    // the page that did not come, if one did not
  bool negative = false;  // a time of the figure came out below zero
};

enum class Verdict { Pass, Over, Missing, Negative };

Verdict verdict(const Figure& f);
const char* verdict_text(Verdict v);

// A timed figure: its ratio, and NEGATIVE when either time is below zero.
void set_times(Figure& f, double value, double baseline);

void print_table(std::FILE* out, const std::vector<Figure>& figures);

// True when every figure passes.
bool all_pass(const std::vector<Figure>& figures);

std::string fixed(double v, int places, const char* unit);

}  // namespace bench
