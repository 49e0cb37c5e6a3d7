/*
 * Judges each figure's ratio against its goal and prints the result as a row. No verdict is
 * stored: print_table and all_pass both ask verdict(), so the printed results and the final answer
 * agree. Where a ratio is not given at construction, set_times must fill it in first.
 */
#include "table.hpp"

#include <cmath>

namespace bench {

Verdict verdict(const Figure& f) {
  // A page that never came may also leave a time of -1; the missing page says more, so it is named
  // first.
  if (!f.missing.empty()) return Verdict::Missing;
  if (f.negative) return Verdict::Negative;
  // The slack takes up rounding: with a goal of 0.7, a ratio of 0.7000000001 passes.
  bool within = f.below ? f.ratio < f.goal : f.ratio <= f.goal + 1e-9;  // NaN is never within
  return within ? Verdict::Pass : Verdict::Over;
}

const char* verdict_text(Verdict v) {
  switch (v) {
    case Verdict::Pass:
      return "PASS";
    case Verdict::Over:
      return "OVER";
    case Verdict::Missing:
      return "NO PAGE";
    case Verdict::Negative:
      return "NEGATIVE";
  }
  return "?";
}

void set_times(Figure& f, double value, double baseline) {
  f.negative = f.negative || value < 0 || baseline < 0;
  // With a baseline of zero the NAN keeps the figure from passing.
  f.ratio = baseline > 0 ? value / baseline : NAN;
}

std::string fixed(double v, int places, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %s", places, v, unit);
  return buf;
}

void print_table(std::FILE* out, const std::vector<Figure>& figures) {
  std::fprintf(out, "\n%-56s %-13s %-40s %7s %8s %8s  %s\n", "Figure", "Program", "Baseline (same run)",
               "Ratio", "Goal", "Result", "Runs");
  std::fprintf(out, "%s\n", std::string(150, '-').c_str());
  for (const auto& f : figures) {
    char goal[32];
    std::snprintf(goal, sizeof goal, "%s%.2fx", f.below ? "< " : "<= ", f.goal);
    Verdict v = verdict(f);
    std::string why = v == Verdict::Missing ? " (no " + f.missing + " page)" : "";
    std::fprintf(out, "%-56s %-13s %-40s %6.2fx %8s %8s  %s%s\n", f.name.c_str(), f.value.c_str(),
                 f.baseline.c_str(), f.ratio, goal, verdict_text(v), f.runs.c_str(), why.c_str());
  }
}

bool all_pass(const std::vector<Figure>& figures) {
  for (const auto& f : figures)
    if (verdict(f) != Verdict::Pass) return false;
  return true;
}

}  // namespace bench
