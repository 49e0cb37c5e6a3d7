#pragma once
// The teacher's class list: every student on the roster, where their run
// stands and since when, whether they are connected, their last key, and
// their run's screen as a small picture.
#include <string>
#include <vector>

#include "roster/roster.hpp"
#include "server/class_report.hpp"
#include "server/run_manager.hpp"

namespace classroom {

// The runs are those whose keys start with `run_prefix`: this class's only.
std::string class_json(const std::vector<Member>& members, const RunManager& runs,
                       const std::string& run_prefix);

// The report's rows, without the proration tables (read off the I/O thread).
std::vector<ReportRow> report_rows(const std::vector<Member>& members, const RunManager& runs,
                                   const std::string& run_prefix);

}  // namespace classroom
