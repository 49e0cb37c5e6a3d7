#pragma once
// The teacher's requests: the class list, one student's screen full size,
// ending a run or starting it afresh, and the class report.
#include <string>
#include <vector>

#include "server/app.hpp"

namespace classroom {

// Answers a request under /teacher from a signed-in teacher, with the
// roster as the database gave it.
void teacher_route(App& app, const Request& req, const std::string& path, const std::string& peer,
                   const Reply& reply, const std::vector<Member>& members);

}  // namespace classroom
