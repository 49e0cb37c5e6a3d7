/*
 * Routes each HTTP request to the class its path falls under and keeps the table of classes,
 * filled once for a class directory and read again by rescan for a school. The classes share one
 * run manager, one set of figures and the static files; a run key's prefix, empty or "NAME/",
 * tells their runs apart. A request is tried against the server-wide pages first, then the
 * classes, then the roots that lack their last slash, and else gets a 404.
 */
#include "server/school.hpp"

#include <boost/asio/post.hpp>

#include <filesystem>
#include <stdexcept>

#include "classdir/school_dir.hpp"
#include "ops/health.hpp"
#include "server/log.hpp"
#include "server/pages.hpp"

namespace classroom {

namespace http = boost::beast::http;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* kPlainText = "text/plain; charset=utf-8";

std::string path_of(const Request& req) {
  std::string_view target(req.target().data(), req.target().size());
  return std::string(target.substr(0, target.find('?')));
}

std::string query_of(const Request& req) {
  std::string_view target(req.target().data(), req.target().size());
  auto q = target.find('?');
  // The '?' stays on, so the result can be put straight after a redirect's path.
  return q == std::string_view::npos ? "" : std::string(target.substr(q));
}

// The callbacks hold the school by reference, so they are good only as long as it lives.
RunEvents run_events(School& school, std::function<std::string(const std::string&)> class_of) {
  return {
      [&school, class_of](const std::string& key) { school.metrics.run_started(class_of(key)); },
      [&school, class_of](const std::string& key, RunEnding how) {
        school.metrics.run_ended(class_of(key), how);
      },
      [&school, class_of](const std::string& key, std::chrono::steady_clock::duration took) {
        school.metrics.key_echoed(class_of(key), took);
      },
  };
}

}  // namespace

// "" becomes "/" and "school" becomes "/school/". The front slash goes in first, so back() never
// sees an empty string. The last slash keeps "/school/" from matching "/schoolyard/" in find.
std::string normal_base_path(const std::string& given) {
  std::string out = given;
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  if (out.back() != '/') out += '/';
  return out;
}

School::School(boost::asio::io_context& io, const ServerSettings& settings, KeeperLink keeper)
    : io_(io),
      settings_(settings),
      single_(is_class_dir(settings.class_dir)),
      files_(load_static_files(settings.web_dir)),
      runs_(io, settings, keeper,
            run_events(*this, [this](const std::string& key) { return class_of_run(key); })) {
  if (single_) {
    check_class(ClassDir{settings.class_dir});
    // "/srv/7A/" has an empty filename because of its last slash; its parent path is then
    // "/srv/7A", which gives "7A".
    std::string name = fs::path(settings.class_dir).lexically_normal().filename().string();
    if (name.empty())
      name = fs::path(settings.class_dir).lexically_normal().parent_path().filename().string();
    classes_[name] = std::make_shared<App>(
        io_, settings_, ClassPlace{name, settings.class_dir, settings.base_path, ""}, runs_, metrics, files_);
    return;
  }
  if (!fs::is_directory(settings.class_dir))
    throw std::runtime_error(settings.class_dir + " is neither a class directory nor a directory of classes");
  rescan();
}

std::string School::class_of_run(const std::string& key) const {
  if (single_) return classes_.empty() ? std::string() : classes_.begin()->first;
  // "7A/ann" gives "7A"; a key with no slash comes back whole.
  return key.substr(0, key.find('/'));
}

std::shared_ptr<App> School::open_class(const std::string& name, const std::string& dir) {
  // With the base "/school/", class 7A gets the root "/school/7A/" and the run prefix "7A/". The
  // slash in the prefix keeps 7A's count and hang-up off the runs of 7AB.
  return std::make_shared<App>(io_, settings_,
                               ClassPlace{name, dir, settings_.base_path + name + "/", name + "/"}, runs_,
                               metrics, files_);
}

// The new tables are built aside and put in place at the end, so a listing that fails changes
// nothing.
void School::rescan() {
  if (single_) return;
  SchoolListing listing;
  try {
    listing = list_school(settings_.class_dir);
  } catch (const std::exception& e) {
    log_line(std::string("cannot read the school again; its classes stay as they were: ") + e.what());
    return;
  }
  for (const std::string& skipped : listing.skipped) log_line("not served: " + skipped);
  std::map<std::string, std::shared_ptr<App>> kept;
  std::map<std::string, std::string> unavailable;
  for (const FoundClass& c : listing.classes) {
    auto it = classes_.find(c.name);
    // An unchanged class keeps its App, and with it the state that App holds; the same name at
    // another directory is opened anew.
    if (it != classes_.end() && it->second->place.dir == c.dir.string()) {
      kept[c.name] = it->second;
      continue;
    }
    try {
      kept[c.name] = open_class(c.name, c.dir.string());
      log_line("serving class " + c.name + " at " + settings_.base_path + c.name + "/");
    } catch (const std::exception& e) {
      // One class that fails does not stop the others; the reason is kept for the health check,
      // which then answers 503.
      unavailable[c.name] = e.what();
      log_line("cannot serve class " + c.name + ": " + e.what());
    }
  }
  // This must come before the tables are replaced: the run prefix is read from the old App.
  for (const auto& [name, app] : classes_)
    if (!kept.count(name)) {
      log_line("class " + name + " is no longer served here: its runs get SIGHUP");
      runs_.hang_up_all(app->place.run_prefix);
    }
  classes_ = std::move(kept);
  unavailable_ = std::move(unavailable);
}

std::optional<School::Found> School::find(std::string_view path) const {
  const std::string& base = settings_.base_path;
  if (path.substr(0, base.size()) != base) return std::nullopt;
  // The base's last slash is cut off with the base, so one is put back: "/school/x" gives "/x".
  if (single_) return Found{classes_.begin()->second, "/" + std::string(path.substr(base.size()))};
  std::string_view rest = path.substr(base.size());
  auto slash = rest.find('/');
  // "/school/7A" ends here without a match; handle redirects it to "/school/7A/".
  if (slash == std::string_view::npos) return std::nullopt;
  auto it = classes_.find(std::string(rest.substr(0, slash)));
  if (it == classes_.end()) return std::nullopt;
  return Found{it->second, std::string(rest.substr(slash))};
}

std::string School::describe() const {
  if (single_) return "the class in " + settings_.class_dir;
  return std::to_string(classes_.size()) + (classes_.size() == 1 ? " class" : " classes") +
         " of the school in " + settings_.class_dir;
}

void School::handle(Request req, const std::string& peer, Reply reply) {
  const std::string path = path_of(req);
  const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
  // The fixed paths go before the classes, since with the base "/" a single class would match them
  // too.
  if (get && path == "/healthz") return health(req, std::move(reply));
  if (get && path == "/metrics") {
    std::vector<ClassNow> now;
    for (const auto& [name, app] : classes_)
      now.push_back({name, runs_.live_runs(app->place.run_prefix), app->open_terminals});
    return reply(make_response(req, http::status::ok, kMetricsType, metrics.render(now, process_now())));
  }
  if (get && path == "/classes") {
    std::string body;
    if (!single_)
      for (const auto& [name, app] : classes_) body += name + "\n";
    return reply(make_response(req, http::status::ok, kPlainText, body));
  }
  if (auto found = find(path)) {
    LogClass named(found->app->place.name);
    return found->app->handle(std::move(req), found->path, peer, std::move(reply));
  }
  // A class's root without its last slash: the relative links need it.
  if (get && !single_ && path.size() > settings_.base_path.size() &&
      path.rfind(settings_.base_path, 0) == 0 && classes_.count(path.substr(settings_.base_path.size()))) {
    // "/school/7A?x=1" is sent on to "/school/7A/?x=1".
    Response res = make_response(req, http::status::moved_permanently, kPlainText, "See " + path + "/\n");
    res.set(http::field::location, path + "/" + query_of(req));
    return reply(std::move(res));
  }
  if (get && single_ && path + "/" == settings_.base_path) {
    Response res = make_response(req, http::status::moved_permanently, kPlainText, "See " + path + "/\n");
    res.set(http::field::location, settings_.base_path);
    return reply(std::move(res));
  }
  reply(
      make_response(req, http::status::not_found, "text/html; charset=utf-8",
                    message_page(settings_.base_path, "Not found", "There is no such class or page here.")));
}

// The check opens databases, so it runs on the pool's one thread and leaves the event loop free.
// What it needs is copied first, as a rescan may change the classes meanwhile.
void School::health(const Request& req, Reply reply) {
  std::vector<ClassDatabase> databases;
  for (const auto& [name, app] : classes_) databases.push_back({name, app->class_dir.roster().string()});
  std::string unavailable;
  for (const auto& [name, why] : unavailable_)
    unavailable += "unavailable: class " + name + " cannot be served: " + why + "\n";
  bool accepting_now = accepting;
  // The request is only borrowed here, so the version and keep-alive are carried over for the
  // later answer.
  Request head;
  head.version(req.version());
  head.keep_alive(req.keep_alive());
  boost::asio::post(checks_, [this, databases, unavailable, accepting_now, head, reply]() {
    Health h = check_health(accepting_now, databases);
    // An unserved class makes the whole answer a failure; a good check's text is dropped, a bad
    // one's stays in front.
    if (!unavailable.empty()) h = {false, (h.ok ? "" : h.text) + unavailable};
    // The reply goes back through the event loop, so it is not called from the pool's thread.
    boost::asio::post(io_, [h, head, reply]() {
      reply(make_response(head, h.ok ? http::status::ok : http::status::service_unavailable, kPlainText,
                          h.text));
    });
  });
}

}  // namespace classroom
