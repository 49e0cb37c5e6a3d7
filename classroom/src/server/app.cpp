/*
 * Answers the classroom's HTTP requests, signs people in and out, and decides who may open a
 * WebSocket. handle() passes a request to route(), which replies at once or asks the roster store
 * and replies from its callback, so whatever a callback needs is copied into it. A sign-in goes
 * from the limits to the roster, then to the hashing executor, back to io and to the store once
 * more before the cookie is sent. The failure limits and the counts of waiting checks are shared
 * by all sign-ins, and each count taken must be given back on the path that ends the check.
 */
#include "server/app.hpp"

#include <boost/asio/post.hpp>

#include "auth/client_address.hpp"
#include "auth/passwords.hpp"
#include "auth/sessions.hpp"
#include "roster/student_name.hpp"
#include "server/http_text.hpp"
#include "server/log.hpp"
#include "server/pages.hpp"
#include "server/teacher_routes.hpp"

namespace classroom {

namespace http = boost::beast::http;

namespace {

constexpr int kMaxChecksWaiting = 64;  // password checks queued at once; more are told to wait

// Adding 999 ms rounds part of a second up, so 1.2 s reads "2 seconds". From 120 s on it gives
// minutes, also rounded up: 121 s becomes (121 + 59) / 60 = 3 minutes.
std::string wait_text(Clock::duration d) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d + std::chrono::milliseconds(999)).count();
  if (seconds <= 1) return "a second";
  if (seconds < 120) return std::to_string(seconds) + " seconds";
  return std::to_string((seconds + 59) / 60) + " minutes";
}

// See Other makes the browser fetch the target with GET, so reloading after a sign-in does not
// send the form again.
Response redirect(const Request& req, const std::string& to) {
  Response res = make_response(req, http::status::see_other, "text/plain; charset=utf-8", "See " + to + "\n");
  res.set(http::field::location, to);
  return res;
}

std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

// A missing field gives an empty string, so callers cannot tell it from one sent empty.
std::string header_of(const Request& req, http::field f) {
  auto v = req[f];
  return std::string(v.data(), v.size());
}

std::string forwarded_for(const Request& req) {
  auto v = req["X-Forwarded-For"];
  return std::string(v.data(), v.size());
}

std::optional<std::string> session_token(const Request& req) {
  return cookie_value(header_of(req, http::field::cookie), kSessionCookie);
}

Response busy(const Request& req, const std::string& root) {
  return make_response(req, http::status::service_unavailable, "text/html; charset=utf-8",
                       message_page(root, "Busy", "The classroom is busy just now. Try again in a moment."));
}

}  // namespace

// Callers may still change headers on the result, as route() does for the assets' caching.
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
  // Must follow the body, because it sets the length header from it.
  res.prepare_payload();
  return res;
}

// Each take that returns true needs one give_back. With a cap of 3 the third connection is let in
// and the fourth refused; a cap of 0 or less sets no limit.
bool ConnectionCounts::take(const std::string& address, int cap) {
  int& n = open_[address];
  if (cap > 0 && n >= cap) {
    if (n == 0) open_.erase(address);
    return false;
  }
  ++n;
  ++total_;
  return true;
}

void ConnectionCounts::give_back(const std::string& address) {
  auto it = open_.find(address);
  // An address with nothing open leaves the total alone, too.
  if (it == open_.end()) return;
  --total_;
  // The entry goes with its last connection, so the map holds no more addresses than are
  // connected.
  if (--it->second <= 0) {
    open_.erase(it);
    noted_.erase(address);
  }
  // Waits until the total is below nine tenths of the cap, so that a total hovering at the cap
  // does not clear the flag each time: with a cap of 100, it is cleared at 89.
  if (total_noted_ && total_ < capped_at_ * 9 / 10) total_noted_ = false;
}

// The place parameter is moved into the member of the same name, so later initialisers must read
// this->place. unknown_name_hash is a real hash of a random password, which gives check_password()
// something equally slow to test when the name is unknown.
App::App(boost::asio::io_context& io, const ServerSettings& settings, ClassPlace place, RunManager& runs,
         Metrics& metrics, const StaticFiles& files)
    : io(io),
      settings(settings),
      place(std::move(place)),
      class_dir{this->place.dir},
      store(io, ClassDir{this->place.dir}.roster().string()),
      account_failures(settings.account_limit),
      address_failures(settings.address_limit),
      files(files),
      runs(runs),
      metrics(metrics),
      unknown_name_hash(hash_password(random_password())),
      session_watch_(io) {
  // Runs once at start; the empty callback means a failure here does not stop the server from
  // starting.
  store.ask(
      [](Roster& r) {
        r.forget_expired(WallClock::now());
        return true;
      },
      [](Outcome<bool>) {});
}

// Other results are not refusals and count nothing.
void App::attached(AttachResult result) {
  if (result == AttachResult::Full) refused(Refusal::RunsFull);
  if (result == AttachResult::Failed) refused(Refusal::RunCannotStart);
}

std::string App::own_origin(const Request& req) const {
  if (!settings.public_origin.empty()) return settings.public_origin;
  return std::string(settings.tls() ? "https://" : "http://") + header_of(req, http::field::host);
}

// A request that changes something comes from the classroom's own page: a
// browser always says where a POST or a WebSocket comes from.
bool App::origin_allowed(const Request& req, bool required) const {
  std::string origin = header_of(req, http::field::origin);
  // A missing Origin passes for a POST, where route() gives required as false, but not for a
  // WebSocket, where admit() gives true. When present it must match exactly: scheme, host and
  // port.
  if (origin.empty()) return !required;
  return origin == own_origin(req);
}

// The callback gets a session, or nothing with an empty error when nobody is signed in, or nothing
// with an error text when the store could not answer. Callers must test the error first, or a
// store failure would look like a signed-out visitor.
void App::with_session(const Request& req,
                       std::function<void(std::optional<SessionInfo>, std::string error)> then) {
  auto token = session_token(req);
  // Without a cookie the store is not asked, and the callback runs before this function returns.
  if (!token) return then(std::nullopt, {});
  // The store is asked by hash; the token itself does not go there.
  std::string hash = token_hash(*token);
  store.ask([hash](Roster& r) { return r.find_session(hash, WallClock::now()); },
            [hash, then = std::move(then)](Outcome<std::optional<StoredSession>> out) {
              // The outer value tells whether the store answered, the inner one whether it found a
              // session.
              if (!out.value) return then(std::nullopt, out.error);
              if (!*out.value) return then(std::nullopt, {});
              then(SessionInfo{(*out.value)->name, (*out.value)->role, hash}, {});
            });
}

void App::handle(Request req, const std::string& path, const std::string& peer, Reply reply) {
  try {
    // The reply is copied here, not moved, because the catch block still needs it. The try covers
    // what route() does before it returns, not the store callbacks that run afterwards.
    route(std::move(req), path, peer, reply);
  } catch (const std::exception& e) {
    log_line("could not answer a request from " + peer + ": " + e.what());
    // The original request has been moved away, so the answer is built from an empty one marked as
    // HTTP/1.1.
    Request plain;
    plain.version(11);
    reply(make_response(plain, http::status::internal_server_error, "text/plain; charset=utf-8",
                        "The server cannot answer that just now. Tell your teacher.\n"));
  }
}

// The order of the tests matters. Assets need no session and come first, the origin check stands
// before every POST handler, and the final 404 takes what nothing above matched, such as a POST to
// "/".
void App::route(Request req, const std::string& path, const std::string& peer, Reply reply) {
  const std::string& root = place.root;
  // HEAD takes the same path as GET.
  const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
  const bool post = req.method() == http::verb::post;
  auto html = [](const Request& req, http::status s, std::string body) {
    return make_response(req, s, "text/html; charset=utf-8", std::move(body));
  };
  // The database could not be asked (held by another process too long, say).
  auto unanswered = [peer, root](const Request& req, const Reply& reply, const std::string& error) {
    log_line("could not check a session for " + peer + ": " + error);
    reply(busy(req, root));
  };

  if (get && path.rfind("/assets/", 0) == 0) {
    // The whole path is the key in a table of files, so a request cannot name anything outside
    // that table.
    auto it = files.find(path);
    if (it == files.end())
      return reply(
          make_response(req, http::status::not_found, "text/plain; charset=utf-8", "No such file.\n"));
    Response res = make_response(req, http::status::ok, it->second.content_type, it->second.body);
    // Replaces no-store: the browser may keep the file but must ask again before using it.
    res.set(http::field::cache_control, "no-cache");
    return reply(std::move(res));
  }
  if (post && !origin_allowed(req, false)) {
    log_event(LogKind::RefusedRequest, "refused a POST to " + path + " from " + peer +
                                           ": it came from another site (Origin " +
                                           in_quotes(header_of(req, http::field::origin)) + ")");
    if (path == "/signin") refused(Refusal::SignInOtherSite);
    return reply(path == "/signin"
                     ? make_response(req, http::status::forbidden, "text/html; charset=utf-8",
                                     sign_in_page(root, "Sign-in from another site is refused."))
                     : html(req, http::status::forbidden,
                            message_page(root, "Refused", "This request came from another site.")));
  }
  if (path == "/" && get) {
    return with_session(req, [this, req, reply, html, unanswered](auto who, std::string error) {
      const std::string& root = place.root;
      if (!error.empty()) return unanswered(req, reply, error);
      if (!who) return reply(html(req, http::status::ok, sign_in_page(root, "")));
      if (who->role == Role::Teacher) return reply(redirect(req, root + "teacher"));
      reply(html(req, http::status::ok, student_page(root, who->name)));
    });
  }
  if (path == "/signin" && get) return reply(html(req, http::status::ok, sign_in_page(root, "")));
  if (path == "/signin" && post) return sign_in(req, peer, std::move(reply));
  if (path == "/signout" && post) {
    Response res = redirect(req, root);
    // A browser removes a cookie only if the path matches the one it was set with, so this must
    // agree with the cookie in check_password().
    res.set(http::field::set_cookie, std::string(kSessionCookie) + "=; Path=" + root +
                                         "; Max-Age=0; HttpOnly; SameSite=Strict" +
                                         (settings.secure_cookies() ? "; Secure" : ""));
    auto token = session_token(req);
    if (!token) return reply(std::move(res));
    std::string hash = token_hash(*token);
    return store.ask(
        [hash](Roster& r) {
          r.close_session(hash);
          return true;
        },
        [req, reply, res = std::move(res), unanswered](Outcome<bool> out) mutable {
          // If the store fails, the busy page goes out without the clearing cookie, so the browser
          // keeps its token and can sign out again.
          if (!out.value) return unanswered(req, reply, out.error);
          reply(std::move(res));
        });
  }
  // The slash in the prefix keeps a path such as "/teachers" out.
  if (path == "/teacher" || path.starts_with("/teacher/")) {
    return with_session(
        req, [this, req, reply, path, peer, get, html, unanswered](auto who, std::string error) {
          const std::string& root = place.root;
          if (!error.empty()) return unanswered(req, reply, error);
          if (!who) return reply(redirect(req, root));
          // The role is tested once here, before both the class page and everything
          // teacher_route() handles.
          if (who->role != Role::Teacher) {
            log_event(LogKind::RefusedRequest,
                      "refused the teacher's page to " + who->name + " from " + peer + ": not a teacher");
            refused(Refusal::NotATeacher);
            return reply(html(req, http::status::forbidden,
                              message_page(root, "Not a teacher", "Only a teacher may see the class.")));
          }
          if (path == "/teacher" && get)
            return reply(html(req, http::status::ok, teacher_page(root, who->name)));
          // The teacher's pages name students: the roster first, on the worker.
          store.ask([](Roster& r) { return r.members(); },
                    [this, req, reply, path, peer, unanswered](Outcome<std::vector<Member>> out) {
                      if (!out.value) return unanswered(req, reply, out.error);
                      teacher_route(*this, req, path, peer, reply, *out.value);
                    });
        });
  }
  // Any request for this path that gets here is an ordinary one, whatever its method, and gets a
  // plain-text explanation.
  if (path == "/ws") {
    log_event(LogKind::RefusedRequest,
              "refused a request for /ws from " + peer + ": not a WebSocket upgrade");
    return reply(make_response(req, http::status::bad_request, "text/plain; charset=utf-8",
                               "This address takes a WebSocket connection only.\n"));
  }
  if (!get && !post) {
    return reply(make_response(req, http::status::method_not_allowed, "text/plain; charset=utf-8",
                               "This server answers GET and POST only.\n"));
  }
  reply(html(req, http::status::not_found, message_page(root, "Not found", "There is no such page here.")));
}

void App::sign_in(const Request& req, const std::string& peer, Reply reply) {
  // Captures by reference, so it may be used only before sign_in() returns; the later callbacks
  // build their pages themselves.
  auto page = [&](http::status s, const std::string& message) {
    return make_response(req, s, "text/html; charset=utf-8", sign_in_page(place.root, message));
  };
  // The limits below count by this address, so that people behind a listed proxy need not share
  // the proxy's own.
  const std::string client = client_address(peer, forwarded_for(req), settings.trusted_proxies);
  auto fields = form_fields(req.body());
  if (!fields || !fields->count("name") || !fields->count("password")) {
    log_event(LogKind::RefusedSignIn, "refused a sign-in from " + client + ": the form was incomplete");
    refused(Refusal::SignInIncomplete);
    return reply(page(http::status::bad_request, "Give your name and your password."));
  }
  const std::string typed = (*fields)["name"];
  const std::string password = (*fields)["password"];
  auto name = normal_name(typed);
  // The normal form is the key for the limit, so different spellings of one name share a count. A
  // name with no normal form is counted as typed.
  const std::string account = name ? *name : typed;
  auto now = Clock::now();
  // The address is tested before the name, and both before any hashing, so a blocked sign-in costs
  // little.
  if (auto wait = address_failures.wait_for(client, now); wait > Clock::duration::zero()) {
    log_event(LogKind::RefusedSignIn,
              "refused a sign-in from " + client + ": too many failed sign-ins from this address");
    refused(Refusal::SignInTooManyFromAddress);
    return reply(page(http::status::too_many_requests,
                      "Too many failed sign-ins from this computer. Try again in " + wait_text(wait) + "."));
  }
  if (auto wait = account_failures.wait_for(account, now); wait > Clock::duration::zero()) {
    log_event(LogKind::RefusedSignIn, "refused a sign-in as " + in_quotes(account) + " from " + client +
                                          ": too many failed sign-ins for this name; it may try again in " +
                                          wait_text(wait));
    refused(Refusal::SignInTooManyForName);
    return reply(page(http::status::too_many_requests,
                      "Too many failed sign-ins for this name. Try again in " + wait_text(wait) + "."));
  }
  // This refusal comes before the attempt is counted, so a busy server does not use up anyone's
  // tries.
  if (checks_waiting >= kMaxChecksWaiting || checks_by_address[client] >= settings.sign_ins_per_address) {
    // Reading the map with brackets has made a zero entry, which would otherwise stay for an
    // address with no check under way.
    if (checks_by_address[client] == 0) checks_by_address.erase(client);
    log_event(LogKind::RefusedSignIn, "refused a sign-in as " + in_quotes(account) + " from " + client +
                                          ": too many sign-ins at once");
    refused(Refusal::SignInBusy);
    return reply(page(http::status::service_unavailable, "The server is busy. Try again in a moment."));
  }
  // Counted before the check starts: a guess in flight holds its place.
  account_failures.attempt(account, now);
  // Recorded as a failure in advance and forgiven if the password is right or the roster cannot be
  // read. Several guesses sent at once therefore meet the limit without waiting for each other's
  // result.
  address_failures.failed(client, now);
  // Both counts are given back in the callback below when the roster cannot be read, otherwise in
  // check_password() once the hash is done.
  ++checks_waiting;
  ++checks_by_address[client];
  // A name with no normal form skips the roster but still goes through the hash, so it gets the
  // same answer as an unknown name.
  if (!name) return check_password(req, client, account, std::nullopt, password, std::move(reply));
  store.ask(
      [n = *name](Roster& r) { return r.find(n); },
      [this, req, client, account, password, reply](Outcome<std::optional<Member>> out) {
        if (!out.value) {
          log_line("could not read the roster for a sign-in as " + in_quotes(account) + ": " + out.error);
          --checks_waiting;
          if (--checks_by_address[client] <= 0) checks_by_address.erase(client);
          address_failures.forgive(client);
          return reply(busy(req, place.root));
        }
        check_password(req, client, account, *out.value, password, reply);
      });
}

void App::check_password(const Request& req, const std::string& client, const std::string& account,
                         std::optional<Member> member, const std::string& password, Reply reply) {
  // The hash takes a noticeable time by design: off the I/O thread, and the
  // same for a name not on the roster, so names cannot be told by timing.
  std::string hash = member ? member->password_hash : unknown_name_hash;
  boost::asio::post(hashing, [this, hash, member, password, req, client, account, reply]() {
    // The hash must stand on the left: with member first, an unknown name would skip the slow work
    // and answer sooner.
    bool ok = password_matches(hash, password) && member;
    // Back to io before touching the counts and limits, which sign_in() uses without a lock.
    boost::asio::post(io, [this, ok, member, req, client, account, reply]() {
      LogClass named(place.name);
      --checks_waiting;
      if (--checks_by_address[client] <= 0) checks_by_address.erase(client);
      if (!ok) {
        // The log tells a wrong password from an unknown name; the page uses the same words for
        // both.
        log_event(LogKind::RefusedSignIn, "refused a sign-in as " + in_quotes(account) + " from " + client +
                                              ": " +
                                              (member ? "wrong password" : "no such name on the roster"));
        refused(member ? Refusal::SignInWrongPassword : Refusal::SignInUnknownName);
        return reply(make_response(req, http::status::unauthorized, "text/html; charset=utf-8",
                                   sign_in_page(place.root, "Wrong name or password.")));
      }
      // Clears the attempt recorded before the check, so that people who sign in correctly do not
      // run into the limit.
      account_failures.succeeded(member->name);
      address_failures.forgive(client);
      std::string token = new_token();
      // The session is stored before the browser gets its cookie, so a token is not handed out
      // that the roster does not know. The roster keeps the hash, the browser the token.
      store.ask(
          [hash = token_hash(token), name = member->name](Roster& r) {
            r.open_session(hash, name, WallClock::now() + kSessionLifetime);
            return true;
          },
          [this, req, reply, token, member, client](Outcome<bool> out) {
            LogClass named(place.name);
            if (!out.value) {
              log_line("could not store the session of " + member->name + ": " + out.error);
              return reply(busy(req, place.root));
            }
            log_line("signed in " + member->name + (member->role == Role::Teacher ? " (teacher)" : "") +
                     " from " + client);
            metrics.signed_in(place.name);
            Response res = redirect(req, place.root);
            // With no Max-Age the cookie lasts as long as the browser session, while the expiry
            // stored in the roster ends it on the server's side. HttpOnly keeps it from the page's
            // scripts.
            res.set(http::field::set_cookie, std::string(kSessionCookie) + "=" + token +
                                                 "; Path=" + place.root + "; HttpOnly; SameSite=Strict" +
                                                 (settings.secure_cookies() ? "; Secure" : ""));
            reply(std::move(res));
          });
    });
  });
}

// Checks the origin, the session, the role and the data directory in that order, and each outcome
// ends in one call to done. That call may come before admit() returns, as when the origin is
// refused, or later from a store callback.
void App::admit(const Request& req, const std::string& peer, std::function<void(Admission)> done) {
  // Logs and counts the refusal as well as building it, so callers must not do so again. The
  // message goes to the client and the reason to the log.
  auto refuse = [this, req, peer](http::status s, const std::string& message, const std::string& why,
                                  Refusal counted) -> Response {
    LogClass named(place.name);
    log_event(LogKind::RefusedWebSocket, "refused a WebSocket from " + peer + ": " + why);
    refused(counted);
    return make_response(req, s, "text/plain; charset=utf-8", message + "\n");
  };
  std::string origin = header_of(req, http::field::origin);
  if (!origin_allowed(req, true))
    return done(refuse(
        http::status::forbidden, "Refused: this connection does not come from the classroom's own page.",
        origin.empty() ? "no Origin" : "it came from another site (Origin " + in_quotes(origin) + ")",
        Refusal::WebSocketOtherSite));
  with_session(req, [this, refuse, done](std::optional<SessionInfo> who, std::string error) {
    // Tested before the missing session, so a store failure is reported as 503 and not as a need
    // to sign in.
    if (!error.empty())
      return done(refuse(http::status::service_unavailable,
                         "Refused: the server cannot check your sign-in just now. Try again in a moment.",
                         "the session cannot be checked: " + error, Refusal::WebSocketUnchecked));
    if (!who)
      return done(refuse(http::status::unauthorized, "Refused: sign in first.", "not signed in",
                         Refusal::WebSocketNotSignedIn));
    if (who->role == Role::Teacher)
      return done(refuse(http::status::forbidden, "Refused: a teacher has no run of their own.",
                         who->name + " is a teacher", Refusal::WebSocketTeacher));
    // The first copy of the template is file work: on the worker too.
    store.ask([dir = class_dir, name = who->name](Roster&) { return ensure_student_dir(dir, name).string(); },
              [this, who = *who, done](Outcome<std::string> out) {
                LogClass named(place.name);
                // Made from the prefix and the name alone, so a student gets the same run name on
                // every connection.
                std::string run = place.run_prefix + who.name;
                // The empty last field means there is no problem to show; the failure below fills
                // it and leaves the directory empty.
                if (out.value) return done(Admitted{who.name, run, *out.value, who.token_hash, {}});
                // Told on the page's own connection, which shows it, rather
                // than as a refused upgrade, which a browser shows as a bare failure.
                log_line("no run for " + who.name + ": the data directory cannot be made: " + out.error);
                refused(Refusal::WebSocketNoDataDir);
                done(Admitted{who.name,
                              run,
                              {},
                              who.token_hash,
                              "Your data directory cannot be made just now. Tell your teacher."});
              });
  });
}

// Asks the roster at intervals which of the open sockets' sessions have ended, and ends those
// sockets. It stops by itself when no sockets are left, so it has to be called again once there is
// a new one.
void App::watch_sessions() {
  // Keeps a single wait on the timer however often this is called; setting a new expiry would
  // cancel the one under way.
  if (watching_) return;
  watching_ = true;
  session_watch_.expires_after(LiveSessions::kCheckEvery);
  session_watch_.async_wait([this](const boost::system::error_code& ec) {
    // Cleared before anything else, or the call at the end of the round would return at once and
    // the watch would stop.
    watching_ = false;
    if (ec || sockets.empty()) return;
    store.ask([hashes = sockets.hashes()](Roster& r) { return r.ended_sessions(hashes, WallClock::now()); },
              [this](Outcome<std::vector<std::string>> out) {
                // If the store cannot answer, no socket is ended and the next round asks again.
                if (out.value) sockets.ended(*out.value);
                // The next wait starts after the answer has come. If another call has started one
                // meanwhile, this one does nothing.
                if (!sockets.empty()) watch_sessions();
              });
  });
}

}  // namespace classroom
