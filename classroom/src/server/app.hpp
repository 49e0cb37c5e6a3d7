#pragma once
// What every connection shares: the class, its database, the sign-in
// counters, the open connections and the runs. Used from the one I/O thread
// only; the database and the password checks run on workers of their own
// and post their outcomes back to it.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <optional>
#include <string>
#include <variant>

#include "auth/rate_limit.hpp"
#include "auth/sign_in_throttle.hpp"
#include "classdir/class_dir.hpp"
#include "roster/roster.hpp"
#include "server/class_store.hpp"
#include "server/live_sessions.hpp"
#include "server/run_manager.hpp"
#include "server/settings.hpp"
#include "server/static_files.hpp"

namespace classroom {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;
using Reply = std::function<void(Response)>;

struct SessionInfo {
  std::string name;
  Role role = Role::Student;
  std::string token_hash;
};

// Open connections per address, for the per-address cap.
class ConnectionCounts {
 public:
  bool take(const std::string& address, int cap);  // false when the address is at its cap (0: none)
  void give_back(const std::string& address);
  int total() const { return total_; }
  // True the first time a cap is met since the address (or the server) last
  // had room to spare: the moment to say so in the log.
  bool note_address_cap(const std::string& address) { return noted_.insert(address).second; }
  bool note_total_cap(int cap) {
    capped_at_ = cap;
    return !std::exchange(total_noted_, true);
  }

 private:
  std::map<std::string, int> open_;
  std::set<std::string> noted_;
  int total_ = 0;
  bool total_noted_ = false;
  int capped_at_ = 0;
};

// Where a class sits: its name (the metrics' label), its directory, the URL
// path it is served under (ends in '/': the cookie's path too), and what its
// run keys start with ("" alone, "NAME/" in a school).
struct ClassPlace {
  std::string name;
  std::string dir;
  std::string root;
  std::string run_prefix;
};

struct App {
  App(boost::asio::io_context& io, const ServerSettings& settings, ClassPlace place, RunManager& runs,
      Metrics& metrics, const StaticFiles& files);

  // Every request but a WebSocket upgrade, its target's path taken relative
  // to the class's root (`path` starts with '/'); `reply` may be called later.
  void handle(Request req, const std::string& path, const std::string& peer, Reply reply);
  // A WebSocket upgrade on /ws: the signed-in student and their data
  // directory, or the refusal to send, given to `done` later.
  struct Admitted {
    std::string student;
    std::string run;  // the run's key
    std::string data_dir;
    std::string token_hash;
    std::string problem;  // when not empty: told to the student in place of a run
  };
  using Admission = std::variant<Admitted, Response>;
  void admit(const Request& req, const std::string& peer, std::function<void(Admission)> done);

  std::string own_origin(const Request& req) const;
  // A terminal connection to sign out when its session ends elsewhere.
  void watch(const std::string& token_hash, const std::shared_ptr<SignedIn>& who) {
    sockets.add(token_hash, who);
    watch_sessions();
  }
  // A run started, refused or failed for a connection: counted.
  void attached(AttachResult result);

  boost::asio::io_context& io;
  const ServerSettings& settings;
  const ClassPlace place;
  ClassDir class_dir;
  ClassStore store;
  SignInThrottle account_failures;
  FailureCounter address_failures;
  const StaticFiles& files;
  RunManager& runs;
  Metrics& metrics;
  LiveSessions sockets;
  int open_terminals = 0;  // this class's open terminal connections
  boost::asio::thread_pool hashing{2};
  int checks_waiting = 0;
  std::map<std::string, int> checks_by_address;
  std::string unknown_name_hash;  // checked against for a name not on the roster: the same work

 private:
  void route(Request req, const std::string& path, const std::string& peer, Reply reply);
  void refused(Refusal why) { metrics.refused(place.name, why); }
  void with_session(const Request& req,
                    std::function<void(std::optional<SessionInfo>, std::string error)> then);
  void sign_in(const Request& req, const std::string& peer, Reply reply);
  void check_password(const Request& req, const std::string& client, const std::string& account,
                      std::optional<Member> member, const std::string& password, Reply reply);
  bool origin_allowed(const Request& req, bool required) const;
  void watch_sessions();
  boost::asio::steady_timer session_watch_;
  bool watching_ = false;
};

// A page or message response with the headers every response carries.
Response make_response(const Request& req, boost::beast::http::status status, std::string content_type,
                       std::string body);

}  // namespace classroom
