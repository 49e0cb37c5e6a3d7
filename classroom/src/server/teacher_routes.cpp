/*
 * Answers the teacher's requests by method and path: reads give JSON, SVG or CSV, and posts end or
 * restart a run. A student's name from the query or the form is first matched against the roster,
 * and the run is then found under the class's prefix followed by that name. The report alone takes
 * a detour: its rows are gathered here, its files are read on a worker pool, and the finished text
 * is posted back to the I/O context for the reply.
 */
#include "server/teacher_routes.hpp"

#include <boost/asio/post.hpp>

#include "roster/student_name.hpp"
#include "server/class_report.hpp"
#include "server/http_text.hpp"
#include "server/log.hpp"
#include "server/pages.hpp"
#include "server/screen_picture.hpp"
#include "server/teacher_view.hpp"

namespace classroom {

namespace http = boost::beast::http;

namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain; charset=utf-8";

// The part after the first '?', still encoded: "/teacher/screen.svg?student=Ann" gives
// "student=Ann", and a target without '?' gives an empty string.
std::string query_of(const Request& req) {
  std::string_view target(req.target().data(), req.target().size());
  auto q = target.find('?');
  return q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

// The student a request names (?student= or a form's student=), when on the roster.
std::optional<std::string> named_student(const std::vector<Member>& members, std::string_view fields_text) {
  auto fields = form_fields(fields_text);
  if (!fields || !fields->count("student")) return std::nullopt;
  // The name is normalised before the exact comparison below, so the roster has to hold names in
  // that same form.
  auto name = normal_name((*fields)["student"]);
  if (!name) return std::nullopt;
  // A teacher's name fails the role test and is answered like an unknown one, so no action can be
  // aimed at a teacher's run.
  for (const Member& m : members)
    if (m.name == *name && m.role == Role::Student) return name;
  return std::nullopt;
}

// The message is escaped because it can carry a student's name, which must not end the JSON string
// early.
Response json_answer(const Request& req, http::status s, const std::string& message) {
  return make_response(req, s, kJson, "{\"message\":\"" + json_escape(message) + "\"}");
}

void act_on_run(App& app, const Request& req, bool afresh, const std::string& peer, const Reply& reply,
                const std::vector<Member>& members) {
  // The teacher's own page sends these; another site's page may not.
  auto origin = req[http::field::origin];
  // A request without an Origin header reads as empty text here and has to pass the same
  // comparison. The test comes before the student is looked up, so a refused request learns
  // nothing about who is in the class.
  if (std::string(origin.data(), origin.size()) != app.own_origin(req)) {
    log_line("refused a teacher's action from " + peer + ": it did not come from the teacher's page");
    return reply(
        json_answer(req, http::status::forbidden, "Refused: use the teacher's page of this classroom."));
  }
  auto student = named_student(members, req.body());
  if (!student)
    return reply(json_answer(req, http::status::not_found, "There is no such student in the class."));
  switch (app.runs.end_by_teacher(app.place.run_prefix + *student, afresh)) {
    case TeacherAction::Ended:
      return reply(json_answer(req, http::status::ok, "The run of " + *student + " is ending."));
    case TeacherAction::Restarting:
      return reply(json_answer(req, http::status::ok,
                               "The run of " + *student + " is ending; a new one starts in its place."));
    case TeacherAction::Started:
      return reply(json_answer(req, http::status::ok, "A new run of " + *student + " has started."));
    case TeacherAction::NoRun:
      // Leaves the switch for the conflict answer below; the other outcomes have already replied.
      break;
  }
  return reply(json_answer(
      req, http::status::conflict,
      *student + " has no run going now; a new one starts when " + *student + " opens the classroom."));
}

// The proration tables are files: read on the worker pool.
void send_report(App& app, const Request& req, bool csv, const Reply& reply,
                 const std::vector<Member>& members) {
  // Must come before report_rows, which copies the states as the run manager holds them at that
  // moment.
  app.runs.refresh_states();
  auto rows = report_rows(members, app.runs, app.place.run_prefix);
  // The rows move into the job, and the roster is not captured, since it is the caller's and may
  // be gone when the pool gets to it. The lambda is mutable so that each row's table can be filled
  // in.
  boost::asio::post(app.hashing, [&app, req, csv, reply, rows = std::move(rows)]() mutable {
    for (auto& row : rows) row.table = read_proration_table(app.class_dir.student(row.name) / "PRORAT.DAT");
    std::string body = csv ? report_csv(rows) : report_json(rows);
    // Only the finished body travels back; reply is called on the I/O context, not on the pool's
    // thread.
    boost::asio::post(app.io, [req, csv, reply, body = std::move(body)]() mutable {
      Response res =
          make_response(req, http::status::ok, csv ? "text/csv; charset=utf-8" : kJson, std::move(body));
      if (csv) res.set(http::field::content_disposition, "attachment; filename=\"class-report.csv\"");
      reply(std::move(res));
    });
  });
}

}  // namespace

void teacher_route(App& app, const Request& req, const std::string& path, const std::string& peer,
                   const Reply& reply, const std::vector<Member>& members) {
  // HEAD is routed like GET. A GET of /teacher/end matches no branch and gets the 404 at the end,
  // so following a link cannot end a run.
  const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
  const bool post = req.method() == http::verb::post;
  if (get && path == "/teacher/class.json") {
    app.runs.refresh_states();
    return reply(
        make_response(req, http::status::ok, kJson, class_json(members, app.runs, app.place.run_prefix)));
  }
  if (get && path == "/teacher/screen.svg") {
    auto student = named_student(members, query_of(req));
    if (student)
      for (const RunPicture& p : app.runs.pictures(app.place.run_prefix))
        if (p.student == *student)
          return reply(
              make_response(req, http::status::ok, "image/svg+xml", screen_picture(*p.screen, *student)));
    // An unknown student and one without a run get the same answer.
    return reply(make_response(req, http::status::not_found, kText, "That student has no run.\n"));
  }
  if (get && (path == "/teacher/report.csv" || path == "/teacher/report.json"))
    return send_report(app, req, path.ends_with(".csv"), reply, members);
  if (post && (path == "/teacher/end" || path == "/teacher/restart"))
    return act_on_run(app, req, path == "/teacher/restart", peer, reply, members);
  reply(make_response(req, http::status::not_found, "text/html; charset=utf-8",
                      message_page(app.place.root, "Not found", "There is no such page here.")));
}

}  // namespace classroom
