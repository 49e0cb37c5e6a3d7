#include "server/app.hpp"

#include <boost/asio/post.hpp>

#include "auth/passwords.hpp"
#include "roster/student_name.hpp"
#include "server/http_text.hpp"
#include "server/log.hpp"
#include "server/pages.hpp"
#include "server/teacher_routes.hpp"

namespace classroom {

namespace http = boost::beast::http;

namespace {

constexpr int kMaxChecksWaiting = 64;  // password checks queued at once; more are told to wait

std::string path_of(const Request& req) {
  std::string_view target(req.target().data(), req.target().size());
  return std::string(target.substr(0, target.find('?')));
}

std::string minutes_text(Clock::duration d) {
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(d + std::chrono::seconds(59)).count();
  if (minutes <= 1) return "a minute";
  return std::to_string(minutes) + " minutes";
}

Response redirect(const Request& req, const std::string& to) {
  Response res = make_response(req, http::status::see_other, "text/plain; charset=utf-8", "See " + to + "\n");
  res.set(http::field::location, to);
  return res;
}

std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

}  // namespace

Response make_response(const Request& req, http::status status, std::string content_type, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::server, "corvelle-classroom");
  res.set(http::field::content_type, content_type);
  res.set(http::field::cache_control, "no-store");
  res.set("Content-Security-Policy", kContentSecurityPolicy);
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "same-origin");  // "no-referrer" would make a form's Origin "null"
  res.set("X-Frame-Options", "DENY");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

App::App(boost::asio::io_context& io, const ServerSettings& settings, KeeperLink keeper)
    : io(io),
      settings(settings),
      class_dir{settings.class_dir},
      roster(ClassDir{settings.class_dir}.roster().string(), false),
      account_failures(settings.account_limit),
      address_failures(settings.address_limit),
      files(load_static_files(settings.web_dir)),
      runs(io, settings, keeper) {}

std::string App::own_origin(const Request& req) const {
  auto host = req[http::field::host];
  return std::string(settings.tls() ? "https://" : "http://") + std::string(host.data(), host.size());
}

std::optional<SessionInfo> App::session_of(const Request& req) {
  auto header = req[http::field::cookie];
  auto token = cookie_value(std::string_view(header.data(), header.size()), kSessionCookie);
  if (!token) return std::nullopt;
  auto info = sessions.find(*token, Clock::now());
  if (!info) return std::nullopt;
  // A removed member, or one whose password was reset, is signed out.
  auto member = roster.find(info->name);
  if (!member || member->password_hash != info->password_hash) {
    sessions.close(*token);
    return std::nullopt;
  }
  return info;
}

void App::handle(Request req, const std::string& peer, Reply reply) {
  try {
    route(std::move(req), peer, reply);
  } catch (const std::exception& e) {
    log_line("could not answer a request from " + peer + ": " + e.what());
    Request plain;
    plain.version(11);
    reply(make_response(plain, http::status::internal_server_error, "text/plain; charset=utf-8",
                        "The server cannot answer that just now. Tell your teacher.\n"));
  }
}

void App::route(Request req, const std::string& peer, Reply reply) {
  const std::string path = path_of(req);
  const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
  const bool post = req.method() == http::verb::post;
  auto html = [&](http::status s, std::string body) {
    return make_response(req, s, "text/html; charset=utf-8", std::move(body));
  };

  if (get && path.rfind("/assets/", 0) == 0) {
    auto it = files.find(path);
    if (it == files.end())
      return reply(
          make_response(req, http::status::not_found, "text/plain; charset=utf-8", "No such file.\n"));
    Response res = make_response(req, http::status::ok, it->second.content_type, it->second.body);
    res.set(http::field::cache_control, "no-cache");
    return reply(std::move(res));
  }
  if (path == "/" && get) {
    auto who = session_of(req);
    if (!who) return reply(html(http::status::ok, sign_in_page("")));
    if (who->role == Role::Teacher) return reply(redirect(req, "/teacher"));
    return reply(html(http::status::ok, student_page(who->name)));
  }
  if (path == "/signin" && get) return reply(html(http::status::ok, sign_in_page("")));
  if (path == "/signin" && post) return sign_in(req, peer, std::move(reply));
  if (path == "/signout" && post) {
    auto header = req[http::field::cookie];
    if (auto token = cookie_value(std::string_view(header.data(), header.size()), kSessionCookie))
      sessions.close(*token);
    Response res = redirect(req, "/");
    res.set(http::field::set_cookie, std::string(kSessionCookie) +
                                         "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
                                         (settings.tls() ? "; Secure" : ""));
    return reply(std::move(res));
  }
  if (path == "/teacher" || path.starts_with("/teacher/")) {
    auto who = session_of(req);
    if (!who) return reply(redirect(req, "/"));
    if (who->role != Role::Teacher) {
      log_line("refused the teacher's page to " + who->name + " from " + peer + ": not a teacher");
      return reply(
          html(http::status::forbidden, message_page("Not a teacher", "Only a teacher may see the class.")));
    }
    if (path == "/teacher" && get) return reply(html(http::status::ok, teacher_page(who->name)));
    return teacher_route(*this, req, path, peer, reply);
  }
  if (path == "/ws") {
    log_line("refused a request for /ws from " + peer + ": not a WebSocket upgrade");
    return reply(make_response(req, http::status::bad_request, "text/plain; charset=utf-8",
                               "This address takes a WebSocket connection only.\n"));
  }
  if (!get && !post) {
    return reply(make_response(req, http::status::method_not_allowed, "text/plain; charset=utf-8",
                               "This server answers GET and POST only.\n"));
  }
  reply(html(http::status::not_found, message_page("Not found", "There is no such page here.")));
}

void App::sign_in(const Request& req, const std::string& peer, Reply reply) {
  auto page = [&](http::status s, const std::string& message) {
    return make_response(req, s, "text/html; charset=utf-8", sign_in_page(message));
  };
  auto origin = req[http::field::origin];
  if (!origin.empty() && std::string(origin.data(), origin.size()) != own_origin(req)) {
    log_line("refused a sign-in from " + peer + ": it came from another site (Origin " +
             in_quotes(std::string(origin.data(), origin.size())) + ")");
    return reply(page(http::status::forbidden, "Sign-in from another site is refused."));
  }
  auto fields = form_fields(req.body());
  if (!fields || !fields->count("name") || !fields->count("password")) {
    log_line("refused a sign-in from " + peer + ": the form was incomplete");
    return reply(page(http::status::bad_request, "Give your name and your password."));
  }
  const std::string typed = (*fields)["name"];
  const std::string password = (*fields)["password"];
  auto name = normal_name(typed);
  const std::string account = name ? *name : typed;
  auto now = Clock::now();
  if (auto wait = address_failures.wait_for(peer, now); wait > Clock::duration::zero()) {
    log_line("refused a sign-in from " + peer + ": too many failed sign-ins from this address");
    return reply(
        page(http::status::too_many_requests,
             "Too many failed sign-ins from this computer. Try again in " + minutes_text(wait) + "."));
  }
  if (auto wait = account_failures.wait_for(account, now); wait > Clock::duration::zero()) {
    log_line("refused a sign-in as " + in_quotes(account) + " from " + peer +
             ": too many failed sign-ins for this name");
    return reply(page(http::status::too_many_requests,
                      "Too many failed sign-ins for this name. Try again in " + minutes_text(wait) + "."));
  }
  std::optional<Member> member = name ? roster.find(*name) : std::nullopt;
  auto refuse = [this, req, peer, account, reply](const char* why) {
    auto now = Clock::now();
    account_failures.failed(account, now);
    address_failures.failed(peer, now);
    log_line("refused a sign-in as " + in_quotes(account) + " from " + peer + ": " + why);
    reply(make_response(req, http::status::unauthorized, "text/html; charset=utf-8",
                        sign_in_page("Wrong name or password.")));
  };
  if (!member) return refuse("no such name on the roster");
  if (checks_waiting >= kMaxChecksWaiting) {
    log_line("refused a sign-in as " + in_quotes(account) + " from " + peer + ": too many sign-ins at once");
    return reply(page(http::status::service_unavailable, "The server is busy. Try again in a moment."));
  }
  ++checks_waiting;
  // The hash takes a noticeable time by design: off the I/O thread.
  boost::asio::post(hashing, [this, member = *member, password, req, peer, reply, refuse]() {
    bool ok = password_matches(member.password_hash, password);
    boost::asio::post(io, [this, ok, member, req, peer, reply, refuse]() {
      --checks_waiting;
      if (!ok) return refuse("wrong password");
      account_failures.succeeded(member.name);
      std::string token = sessions.open(member, Clock::now());
      log_line("signed in " + member.name + (member.role == Role::Teacher ? " (teacher)" : "") + " from " +
               peer);
      Response res = redirect(req, "/");
      res.set(http::field::set_cookie, std::string(kSessionCookie) + "=" + token +
                                           "; Path=/; HttpOnly; SameSite=Strict" +
                                           (settings.tls() ? "; Secure" : ""));
      reply(std::move(res));
    });
  });
}

std::variant<App::Admitted, Response> App::admit(const Request& req, const std::string& peer) {
  try {
    return admit_checked(req, peer);
  } catch (const std::exception& e) {
    log_line("refused a WebSocket from " + peer + ": " + e.what());
    return make_response(req, http::status::internal_server_error, "text/plain; charset=utf-8",
                         "Refused: the server cannot check your sign-in just now. Tell your teacher.\n");
  }
}

std::variant<App::Admitted, Response> App::admit_checked(const Request& req, const std::string& peer) {
  auto refuse = [&](http::status s, const std::string& message, const std::string& why) -> Response {
    log_line("refused a WebSocket from " + peer + ": " + why);
    return make_response(req, s, "text/plain; charset=utf-8", message + "\n");
  };
  auto origin = req[http::field::origin];
  std::string origin_text(origin.data(), origin.size());
  if (origin_text != own_origin(req))
    return refuse(
        http::status::forbidden, "Refused: this connection does not come from the classroom's own page.",
        origin.empty() ? "no Origin" : "it came from another site (Origin " + in_quotes(origin_text) + ")");
  auto who = session_of(req);
  if (!who) return refuse(http::status::unauthorized, "Refused: sign in first.", "not signed in");
  if (who->role == Role::Teacher)
    return refuse(http::status::forbidden, "Refused: a teacher has no run of their own.",
                  who->name + " is a teacher");
  try {
    return Admitted{who->name, ensure_student_dir(class_dir, who->name).string(), {}};
  } catch (const std::exception& e) {
    // Told on the page's own connection, which shows it, rather than as a
    // refused upgrade, which a browser shows as a bare failure.
    log_line("no run for " + who->name + ": the data directory cannot be made: " + e.what());
    return Admitted{who->name, {}, "Your data directory cannot be made just now. Tell your teacher."};
  }
}

}  // namespace classroom
