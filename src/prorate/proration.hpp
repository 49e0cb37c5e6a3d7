#pragma once
// The proration table: eleven pairs of digits 1-9 from the random source,
// written to PRORAT.DAT in the data path as "d,d" CR LF lines.
#include <functional>
#include <string_view>

#include "console/errors.hpp"
#include "console/runtime.hpp"
#include "prorate/random_source.hpp"

namespace corvelle {

constexpr int kProrationPairs = 11;

struct ProrationTable {
  float first[kProrationPairs] = {};
  float second[kProrationPairs] = {};
};

// Draws all eleven pairs from `next` (values in [0, 1)). A zero digit is
// drawn again; a zero second digit throws its pair's first digit away too.
// A digit outside the 16-bit range raises error 34.
void draw_proration_table(Runtime& rt, ProrationTable& table, const std::function<double()>& next);

// Draws the table in memory, then writes data_path + "PRORAT.DAT" afresh
// through file number 1; the screen is the output channel again afterwards.
// String space running out in the pass is error 2 at `where`.
void write_proration_table(Runtime& rt, std::string_view data_path, ProrationTable& table,
                           RandomSource& random, Where where = Where::current());

}  // namespace corvelle
