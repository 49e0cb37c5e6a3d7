#pragma once
// What every connection shares: the class, its roster, the signed-in
// sessions, the sign-in counters and the runs. Used from the one I/O thread
// only; password checks run on a small pool and come back to it.
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http.hpp>

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "auth/rate_limit.hpp"
#include "auth/sessions.hpp"
#include "classdir/class_dir.hpp"
#include "roster/roster.hpp"
#include "server/run_manager.hpp"
#include "server/settings.hpp"
#include "server/static_files.hpp"

namespace classroom {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;
using Reply = std::function<void(Response)>;

struct App {
  App(boost::asio::io_context& io, const ServerSettings& settings, KeeperLink keeper);

  // Every request but a WebSocket upgrade; `reply` may be called later.
  void handle(Request req, const std::string& peer, Reply reply);
  // A WebSocket upgrade on /ws: the signed-in student and their data directory,
  // or the refusal to send.
  struct Admitted {
    std::string student;
    std::string data_dir;
    std::string problem;  // when not empty: told to the student in place of a run
  };
  std::variant<Admitted, Response> admit(const Request& req, const std::string& peer);

  std::optional<SessionInfo> session_of(const Request& req);
  std::string own_origin(const Request& req) const;

  boost::asio::io_context& io;
  const ServerSettings& settings;
  ClassDir class_dir;
  Roster roster;
  Sessions sessions;
  FailureCounter account_failures;
  FailureCounter address_failures;
  StaticFiles files;
  RunManager runs;
  boost::asio::thread_pool hashing{2};
  int checks_waiting = 0;

 private:
  void route(Request req, const std::string& peer, Reply reply);
  std::variant<Admitted, Response> admit_checked(const Request& req, const std::string& peer);
  void sign_in(const Request& req, const std::string& peer, Reply reply);
};

// A page or message response with the headers every response carries.
Response make_response(const Request& req, boost::beast::http::status status, std::string content_type,
                       std::string body);

}  // namespace classroom
