#pragma once
// Every class this server holds, each an App under its own root: the one
// class of a class directory at the base path, or each class of a school
// directory at BASE/NAME/. The runs, the figures and the page's files are
// shared; sign-ins, sessions, rosters and limits are each class's own.
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ops/metrics.hpp"
#include "server/app.hpp"

namespace classroom {

class School {
 public:
  // Throws std::runtime_error when the directory cannot be served at all.
  School(boost::asio::io_context& io, const ServerSettings& settings, KeeperLink keeper);

  // Reads a school directory again: a class added is served, a class gone
  // is no longer (its runs get SIGHUP). A class directory alone: nothing.
  void rescan();

  struct Found {
    std::shared_ptr<App> app;
    std::string path;  // relative to the class's root, starting with '/'
  };
  // The class `path` belongs to.
  std::optional<Found> find(std::string_view path) const;

  // Every request but a WebSocket upgrade.
  void handle(Request req, const std::string& peer, Reply reply);

  int classes() const { return static_cast<int>(classes_.size()); }
  int live_runs() const { return runs_.live_runs(); }
  bool echo_awaited() const { return runs_.echo_awaited(); }
  void hang_up_all() { runs_.hang_up_all(); }
  bool single() const { return single_; }
  std::string describe() const;  // for the start-up line

  const ServerSettings& settings() const { return settings_; }

  bool accepting = false;
  Metrics metrics;
  // Every class's connections count together; shared, as handlers left at
  // the end may outlive the school.
  std::shared_ptr<ConnectionCounts> connections = std::make_shared<ConnectionCounts>();
  int max_connections = 0;  // at once, over every address (from the descriptor limit); 0: no cap

 private:
  std::string class_of_run(const std::string& key) const;
  std::shared_ptr<App> open_class(const std::string& name, const std::string& dir);
  void health(const Request& req, Reply reply);

  boost::asio::io_context& io_;
  const ServerSettings& settings_;
  bool single_;
  StaticFiles files_;
  RunManager runs_;
  std::map<std::string, std::shared_ptr<App>> classes_;
  std::map<std::string, std::string> unavailable_;  // class -> why it is not served
  boost::asio::thread_pool checks_{1};              // the health check's database opens
};

// "/", "/school/": a base path as given, with its slashes made sure.
std::string normal_base_path(const std::string& given);

}  // namespace classroom
