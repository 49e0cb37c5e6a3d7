/*
 * Carries out the subcommands of the program. Each one runs its arguments through parse, refuses
 * wrong use before it changes anything, and returns the exit status: kUsageStatus for a wrong
 * command line, 1 for a failure, 0 when done, or whatever the server returns for serve. Those that
 * work on an existing class go through open_class, and then the Roster does the storing.
 * command_serve only fills in and checks a ServerSettings before handing it over.
 */
#include "cli/commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "auth/passwords.hpp"
#include "classdir/class_dir.hpp"
#include "cli/csv_roster.hpp"
#include "cli/password_prompt.hpp"
#include "cli/plain_errors.hpp"
#include "roster/roster.hpp"
#include "roster/student_name.hpp"
#include "server/school.hpp"
#include "server/server.hpp"

#include <boost/asio/ip/address.hpp>

#ifndef CLASSROOM_WEB_DIR
// The build may set its own path; it is used when shipped finds nothing installed beside the
// program.
#define CLASSROOM_WEB_DIR "/usr/share/corvelle/classroom/web"
#endif
#ifndef CLASSROOM_FELLOWSHIP_TEXT
#define CLASSROOM_FELLOWSHIP_TEXT "/usr/share/corvelle/FAMS.TXT"
#endif

namespace classroom {

namespace {

namespace fs = std::filesystem;

// For a command line that cannot be understood: it points to the help and has its own status, so
// scripts can tell it from failed, which is for a sound command that did not work.
int wrong_use(const std::string& why) {
  std::fprintf(stderr, "corvelle-classroom: %s\n", why.c_str());
  std::fprintf(stderr, "Try: corvelle-classroom --help\n");
  return kUsageStatus;
}

int failed(const std::string& why) {
  std::fprintf(stderr, "corvelle-classroom: %s\n", why.c_str());
  return 1;
}

// Options as "--name value" or "--name=value"; what is left are the operands.
struct Parsed {
  // Kept in the order given and with repeats, which get and all depend on.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> flags;
  Args operands;
  // Empty when parsing went well. Check it first, as parsing stops at the first error and the
  // other fields are then incomplete.
  std::string error;

  std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> out;
    for (auto& [k, v] : options)
      if (k == name) out.push_back(v);
    return out;
  }
  // The last one given wins, so "--port 1 --port 2" yields 2; an option that was not given yields
  // nullopt.
  std::optional<std::string> get(const std::string& name) const {
    std::optional<std::string> out;
    for (auto& [k, v] : options)
      if (k == name) out = v;
    return out;
  }
  bool has(const std::string& flag) const {
    for (auto& f : flags)
      if (f == flag) return true;
    return false;
  }
};

// Options and operands may be mixed in any order. With "--class" in with_value, both "--class x
// amy" and "amy --class=x" give the option x and the operand amy. A word with a single dash counts
// as an operand.
Parsed parse(const Args& args, const std::vector<std::string>& with_value,
             const std::vector<std::string>& flags) {
  Parsed p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0 || a == "--") {
      p.operands.push_back(a);
      continue;
    }
    std::string name = a, value;
    bool inline_value = false;
    // Only the first '=' splits, so a value may contain more of them.
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inline_value = true;
    }
    bool takes = std::find(with_value.begin(), with_value.end(), name) != with_value.end();
    bool flag = std::find(flags.begin(), flags.end(), name) != flags.end();
    // A flag written with a value, as "--no-sandbox=1", does not match here and ends up reported
    // as an unknown option.
    if (flag && !inline_value) {
      p.flags.push_back(name);
    } else if (takes) {
      if (!inline_value) {
        if (i + 1 >= args.size()) {
          p.error = name + " needs a value";
          return p;
        }
        // The next word is taken whatever it looks like, even when it starts with "--"; the
        // increment keeps the loop from reading it again.
        value = args[++i];
      }
      p.options.emplace_back(name, value);
    } else {
      p.error = "unknown option " + name;
      return p;
    }
  }
  return p;
}

fs::path own_dir() {
  std::error_code ec;
  // The link names the running program itself, however it was started, so lookups do not depend on
  // PATH or argv[0]. Where it cannot be read, the current directory stands in.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// A program that ships beside this one (in the build tree, or installed).
std::string sibling(const std::string& name) {
  fs::path dir = own_dir();
  for (const fs::path& p :
       {dir / name, dir.parent_path() / name, dir.parent_path() / "games" / name,
        dir.parent_path() / "lib/corvelle" / name, dir.parent_path() / "libexec/corvelle" / name})
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  // Nothing runnable was found, so the first place looked in is returned; callers test the path
  // themselves and can then name it in their message.
  return (dir / name).string();
}

// A file that ships with the server: where an install put it (beside the
// program, under share/corvelle), else where the build tree has it.
std::string shipped(const std::string& installed, const std::string& built) {
  // For a program in /usr/bin this looks below /usr/share/corvelle, and a leading "../" in the
  // name steps out of it: "../doc/corvelle/FAMS.TXT" ends at /usr/share/doc/corvelle/FAMS.TXT.
  fs::path p = own_dir().parent_path() / "share/corvelle" / installed;
  std::error_code ec;
  return fs::exists(p, ec) ? p.string() : built;
}

// Prints the reason itself when it returns nullopt, so callers just return 1.
std::optional<ClassDir> open_class(const Parsed& p) {
  ClassDir dir{p.get("--class").value_or(".")};
  try {
    check_class(dir);
  } catch (const std::exception& e) {
    failed(e.what());
    return std::nullopt;
  }
  return dir;
}

// "https://host" or "http://host:port": what a browser sends as Origin.
bool is_origin(const std::string& v) {
  std::string rest;
  if (v.rfind("https://", 0) == 0)
    rest = v.substr(8);
  else if (v.rfind("http://", 0) == 0)
    rest = v.substr(7);
  else
    return false;
  return !rest.empty() && rest.find_first_of("/?# ") == std::string::npos;
}

// Both limits are included, and out is left alone on failure, so a default there survives.
bool parse_number(const std::string& text, long low, long high, long& out) {
  try {
    std::size_t used = 0;
    long v = std::stol(text, &used);
    // stol stops quietly at the first character it cannot use: "80x" gives 80 with used = 2 of 3,
    // which is refused here. Empty and overflowing text throw and land in the catch below.
    if (used != text.size() || v < low || v > high) return false;
    out = v;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void print_usage(std::FILE* to) {
  std::fputs(
      "corvelle-classroom: the simulation for a whole class, in the browser\n"
      "\n"
      "  corvelle-classroom init CLASSDIR [--next-module PROGRAM] [--fellowship-text FILE]\n"
      "  corvelle-classroom add-student [--class CLASSDIR] NAME [--random-password]\n"
      "  corvelle-classroom add-student [--class CLASSDIR] --from-csv FILE\n"
      "  corvelle-classroom add-teacher [--class CLASSDIR] NAME [--random-password]\n"
      "  corvelle-classroom remove-student [--class CLASSDIR] NAME\n"
      "  corvelle-classroom reset-password [--class CLASSDIR] NAME [--random-password]\n"
      "  corvelle-classroom list [--class CLASSDIR]\n"
      "  corvelle-classroom serve CLASSDIR|SCHOOLDIR [--port N] [--address A]\n"
      "        [--tls-cert FILE --tls-key FILE] [--max-runs N] [--reconnect-window SECONDS]\n"
      "        [--run-memory MIB] [--program PATH] [--web DIR] [--no-sandbox]\n"
      "        [--base-path /PATH/] [--trusted-proxy ADDRESS]... [--public-origin URL]\n"
      "        [--max-connections-per-address N]\n"
      "  corvelle-classroom school-map [--out FILE] [--ca-file FILE] SERVER...\n"
      "        (each SERVER as http(s)://HOST:PORT, or HOST:PORT=SCHOOLDIR)\n"
      "  corvelle-classroom --help | --version\n"
      "\n"
      "The class directory defaults to the current directory. A password is typed\n"
      "twice and not shown; a CSV file holds name,password lines. A school directory\n"
      "holds class directories, each served under /NAME/.\n",
      to);
}

int command_init(const Args& args) {
  Parsed p = parse(args, {"--next-module", "--fellowship-text"}, {});
  if (!p.error.empty()) return wrong_use(p.error);
  if (p.operands.size() != 1) return wrong_use("init takes one class directory");
  ClassDir dir{p.operands[0]};
  TemplateSources sources{
      p.get("--next-module").value_or(sibling("press-demo")),
      p.get("--fellowship-text").value_or(shipped("../doc/corvelle/FAMS.TXT", CLASSROOM_FELLOWSHIP_TEXT))};
  std::error_code ec;
  // Tested here so that the message can name the option to give. The fellowship text has no such
  // test, and a missing one is reported when init_class reads it.
  if (!fs::is_regular_file(sources.next_module_program, ec))
    return failed("the next module's program " + sources.next_module_program.string() +
                  " is not there (give --next-module PROGRAM)");
  try {
    init_class(dir, sources);
  } catch (const std::exception& e) {
    return failed("cannot make the class " + dir.root.string() + ": " + plain_reason(e));
  }
  std::printf("A new class in %s: add students with\n  corvelle-classroom add-student --class %s NAME\n",
              dir.root.c_str(), dir.root.c_str());
  return 0;
}

// People come either from a CSV file or as one name with a typed or random password; from there
// both ways share the same code. It is all or nothing: one bad line or one name already taken
// means nobody is added.
int command_add(const Args& args, bool teacher) {
  Parsed p = parse(args, {"--class", "--from-csv"}, {"--random-password"});
  if (!p.error.empty()) return wrong_use(p.error);
  auto dir = open_class(p);
  if (!dir) return 1;
  Role role = teacher ? Role::Teacher : Role::Student;
  std::vector<CsvStudent> people;
  bool random = p.has("--random-password");
  if (auto csv = p.get("--from-csv")) {
    if (!p.operands.empty() || random) return wrong_use("--from-csv takes the names from the file only");
    std::ifstream in(*csv);
    if (!in) return failed("cannot read " + *csv);
    CsvResult read = read_csv_roster(in);
    for (auto& problem : read.problems)
      std::fprintf(stderr, "corvelle-classroom: %s: %s\n", csv->c_str(), problem.c_str());
    // Every problem has been printed by now, so the file can be mended in one go.
    if (!read.problems.empty()) return failed("nobody added: mend the file and try again");
    people = std::move(read.students);
  } else {
    if (p.operands.size() != 1) return wrong_use("give one name");
    auto name = normal_name(p.operands[0]);
    if (!name) return failed("'" + p.operands[0] + "' is not a name: " + name_rule());
    std::optional<std::string> password = random ? std::optional(random_password()) : ask_new_password(*name);
    if (!password) return 1;
    people.push_back({*name, *password, 0});
  }
  try {
    Roster roster(dir->roster().string(), false);
    // Asked before the hashing, so a name already taken is refused without the slow work.
    for (auto& person : people)
      if (roster.find(person.name)) return failed(person.name + " is already on the roster; nobody added");
    // The hashes first (the slow part, with its progress on the terminal),
    // then everyone in one transaction: an import stopped half way adds no one.
    std::vector<Member> members;
    // A redirected stderr gets no progress, as its carriage returns are only of use on a terminal.
    bool show_progress = people.size() > 1 && ::isatty(STDERR_FILENO);
    for (auto& person : people) {
      members.push_back({person.name, hash_password(person.password), role});
      if (show_progress)
        std::fprintf(stderr, "\rcorvelle-classroom: %zu of %zu passwords hashed", members.size(),
                     people.size());
    }
    if (show_progress) std::fputs("\n", stderr);
    // Hashing takes time, and another command may have added one of these names since the first
    // look, so the result is checked again here.
    auto taken = roster.add_all(members);
    if (!taken.empty()) return failed(taken.front() + " is already on the roster; nobody added");
    std::size_t added = members.size();
    // Only the hash is stored, so this is the one time a random password can be read. It is
    // printed after the roster has taken the members, so no password is shown for someone who was
    // not added.
    if (random)
      for (auto& person : people)
        std::printf("%s %s password: %s\n", teacher ? "teacher" : "student", person.name.c_str(),
                    person.password.c_str());
    else
      std::printf("added %zu %s\n", added,
                  teacher ? (added == 1 ? "teacher" : "teachers") : (added == 1 ? "student" : "students"));
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  return 0;
}

int command_remove(const Args& args) {
  Parsed p = parse(args, {"--class"}, {});
  if (!p.error.empty()) return wrong_use(p.error);
  if (p.operands.size() != 1) return wrong_use("give one name");
  auto dir = open_class(p);
  if (!dir) return 1;
  auto name = normal_name(p.operands[0]);
  try {
    Roster roster(dir->roster().string(), false);
    // Text that cannot be a name gets the same answer as an unknown one, and testing name first
    // keeps the empty optional from being read. Past the try block, name is known to hold a value.
    if (!name || !roster.remove(*name)) return failed("'" + p.operands[0] + "' is not on the roster");
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  std::printf("removed %s and signed them out; their data directory %s is kept\n", name->c_str(),
              dir->student(*name).c_str());
  return 0;
}

int command_reset_password(const Args& args) {
  Parsed p = parse(args, {"--class"}, {"--random-password"});
  if (!p.error.empty()) return wrong_use(p.error);
  if (p.operands.size() != 1) return wrong_use("give one name");
  auto dir = open_class(p);
  if (!dir) return 1;
  auto name = normal_name(p.operands[0]);
  try {
    Roster roster(dir->roster().string(), false);
    // Looked up before asking for a password, so nobody types one twice for a name that is not
    // there.
    if (!name || !roster.find(*name)) return failed("'" + p.operands[0] + "' is not on the roster");
    bool random = p.has("--random-password");
    std::optional<std::string> password = random ? std::optional(random_password()) : ask_new_password(*name);
    // No new password was obtained, and the old hash is still in place.
    if (!password) return 1;
    roster.set_password_hash(*name, hash_password(*password));
    if (random)
      std::printf("%s password: %s\n", name->c_str(), password->c_str());
    else
      std::printf("password of %s changed; they are signed out\n", name->c_str());
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  return 0;
}

int command_list(const Args& args) {
  Parsed p = parse(args, {"--class"}, {});
  if (!p.error.empty()) return wrong_use(p.error);
  auto dir = open_class(p);
  if (!dir) return 1;
  try {
    Roster roster(dir->roster().string(), false);
    for (auto& m : roster.members())
      std::printf("%s%s\n", m.name.c_str(), m.role == Role::Teacher ? " (teacher)" : "");
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  return 0;
}

// Turns the options into ServerSettings and starts the server. An option that is not given leaves
// the default in ServerSettings, or gets a fallback further down; each value is checked before
// serve is called, so a mistake stops the command before the server starts.
int command_serve(const Args& args) {
  Parsed p = parse(args,
                   {"--port", "--address", "--tls-cert", "--tls-key", "--max-runs", "--reconnect-window",
                    "--run-memory", "--program", "--web", "--hangup-grace", "--output-buffer", "--echo-wait",
                    "--trusted-proxy", "--public-origin", "--max-connections-per-address", "--base-path"},
                   {"--no-sandbox"});
  if (!p.error.empty()) return wrong_use(p.error);
  if (p.operands.size() != 1)
    return wrong_use("serve takes one class directory, or one directory of classes");
  ServerSettings s;
  try {
    // The runs' directories are bound into their sandboxes by full name; a
    // directory that is not there is said so as any other non-class is. A
    // directory of classes is a school.
    std::error_code missing;
    fs::path real = fs::canonical(p.operands[0], missing);
    // A path that is missing or is no directory goes to check_class for its usual message. An
    // existing directory is not tested further here, since it may be a class or a school.
    if (missing || !fs::is_directory(real)) check_class(ClassDir{missing ? fs::path(p.operands[0]) : real});
    // Reached only if check_class accepts a path that canonical could not resolve; the system's
    // reason is given then.
    if (missing) return failed(p.operands[0] + ": " + missing.message());
    s.class_dir = real.string();
  } catch (const std::exception& e) {
    return failed(plain_reason(e));
  }
  long n = 0;
  if (auto v = p.get("--port")) {
    if (!parse_number(*v, 0, 65535, n)) return wrong_use("--port takes 0 to 65535");
    s.port = static_cast<unsigned short>(n);
  }
  if (auto v = p.get("--max-runs")) {
    if (!parse_number(*v, 1, 100000, n)) return wrong_use("--max-runs takes 1 to 100000");
    s.max_runs = static_cast<int>(n);
  }
  if (auto v = p.get("--reconnect-window")) {
    // A week is 604800 seconds.
    if (!parse_number(*v, 1, 7 * 24 * 3600, n))
      return wrong_use("--reconnect-window takes seconds, 1 to a week");
    s.reconnect_window = std::chrono::seconds(n);
  }
  if (auto v = p.get("--hangup-grace")) {
    if (!parse_number(*v, 1, 3600, n)) return wrong_use("--hangup-grace takes 1 to 3600 seconds");
    s.hangup_grace = std::chrono::seconds(n);
  }
  if (auto v = p.get("--run-memory")) {
    if (!parse_number(*v, 0, 1 << 20, n)) return wrong_use("--run-memory takes MiB (0: no limit)");
    s.run_limits.memory_mib = n;
  }
  if (auto v = p.get("--echo-wait")) {
    if (!parse_number(*v, 0, 10000, n))
      return wrong_use("--echo-wait takes 0 to 10000 microseconds (0: sleep at once)");
    s.echo_wait = std::chrono::microseconds(n);
  }
  if (auto v = p.get("--output-buffer")) {
    if (!parse_number(*v, 4096, 16 << 20, n))
      return wrong_use("--output-buffer takes 4096 to 16777216 bytes");
    s.output_buffer = static_cast<std::size_t>(n);
  }
  if (auto v = p.get("--max-connections-per-address")) {
    if (!parse_number(*v, 1, 100000, n)) return wrong_use("--max-connections-per-address takes 1 to 100000");
    s.connections_per_address = static_cast<int>(n);
  }
  // The one option read with all, so each repeat adds a proxy instead of replacing the one before.
  for (const std::string& proxy : p.all("--trusted-proxy")) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(proxy, ec);
    if (ec) return wrong_use("--trusted-proxy takes an IP address, not " + proxy);
    // Stored as the library writes it, so different spellings become one: "0:0:0:0:0:0:0:1" is
    // kept as "::1".
    s.trusted_proxies.push_back(address.to_string());
  }
  if (auto v = p.get("--public-origin")) {
    if (!is_origin(*v))
      return wrong_use("--public-origin takes a scheme and a host, as https://class.example.org");
    s.public_origin = *v;
  }
  if (auto v = p.get("--base-path")) {
    s.base_path = normal_base_path(*v);
    // Tested after normal_base_path, on the text that will be used. Quotes, angle brackets, '?'
    // and '#' have a meaning of their own in HTML or in a URL, and empty or dot segments would let
    // one path be written in several ways.
    if (s.base_path.find_first_of("\"'<>\\?#% ") != std::string::npos ||
        s.base_path.find("//") != std::string::npos || s.base_path.find("/../") != std::string::npos ||
        s.base_path.find("/./") != std::string::npos)
      return wrong_use("--base-path takes a plain URL path, like /school/");
  }
  s.address = p.get("--address").value_or("");
  s.tls_cert = p.get("--tls-cert").value_or("");
  s.tls_key = p.get("--tls-key").value_or("");
  // True when exactly one of the two is given; both or neither is fine.
  if (s.tls_cert.empty() != s.tls_key.empty()) return wrong_use("--tls-cert and --tls-key go together");
  // Without TLS, passwords and session cookies would cross the network readable. The address is
  // compared as text, so "localhost" is refused too; leaving it out passes.
  if (!s.tls() && !s.address.empty() && s.address != "127.0.0.1" && s.address != "::1")
    return wrong_use("without TLS the server listens on the loopback address only");
  s.program = p.get("--program").value_or(sibling("corvelle"));
  s.web_dir = p.get("--web").value_or(shipped("classroom/web", CLASSROOM_WEB_DIR));
  // The sandbox is on unless it is expressly turned off.
  s.sandbox = !p.has("--no-sandbox");
  // sibling returns a path even when it finds nothing, so a missing program is noticed here and
  // not at the first student's run.
  if (::access(s.program.c_str(), X_OK) != 0)
    return failed("cannot run the program " + s.program + " (give --program PATH)");
  return serve(s);
}

}  // namespace classroom
