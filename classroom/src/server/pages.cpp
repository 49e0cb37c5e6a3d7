/*
 * Builds whole HTML pages as strings, with no state kept between calls. Each public function puts
 * together a body, and for some pages script tags, and hands them to one shared frame that adds
 * the head and the stylesheet. Text from the caller is escaped at the place where it enters the
 * markup. The root goes in front of each path as it is, with no slash added, so it must end in
 * one.
 */
#include "server/pages.hpp"

#include "server/http_text.hpp"

namespace classroom {

namespace {

// A file of the page's, under the root.
std::string asset(const std::string& root, const char* file) { return html_escape(root) + "assets/" + file; }

// The title is escaped here, so callers pass it plain; escaping it before the call would show the
// escapes to the reader. The body and the scripts go in as markup, untouched, so whoever builds
// them must escape the values inside.
std::string page(const std::string& root, const std::string& title, const std::string& body,
                 const std::string& scripts = {}) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         html_escape(title) +
         "</title>"
         "<link rel=\"icon\" href=\"" +
         asset(root, "favicon.svg") +
         "\" type=\"image/svg+xml\">"
         "<link rel=\"stylesheet\" href=\"" +
         asset(root, "classroom.css") + "\">" + scripts + "</head>\n<body>\n" + body + "\n</body></html>\n";
}

// A form and not a link, because signing out is sent as a POST. With the root "/a/" the action
// becomes "/a/signout".
std::string sign_out_form(const std::string& root) {
  return "<form class=\"signout\" method=\"post\" action=\"" + html_escape(root) +
         "signout\"><button type=\"submit\">Sign out</button></form>";
}

}  // namespace

// An empty message leaves the whole notice out, so no empty alert is put on the page. The message
// is plain text: any markup in it is escaped.
std::string sign_in_page(const std::string& root, const std::string& message) {
  std::string notice =
      message.empty() ? "" : "<p class=\"refusal\" role=\"alert\">" + html_escape(message) + "</p>";
  return page(
      root, "Corvelle classroom: sign in",
      "<main class=\"signin\"><h1>CORVELLE FASHIONS LTD</h1><p>The classroom: sign in to your run.</p>" +
          notice + "<form method=\"post\" action=\"" + html_escape(root) +
          "signin\">"
          "<label>Name <input name=\"name\" autocomplete=\"username\" required autofocus></label>"
          "<label>Password <input name=\"password\" type=\"password\" autocomplete=\"current-password\" "
          "required></label>"
          "<button type=\"submit\">Sign in</button></form></main>");
}

// The name is passed plain for the title, which the frame escapes, but is escaped here for the
// header. The library scripts have no defer, so they run in order while the head is read;
// terminal.js is deferred, so it runs after them, once the elements of the body exist.
std::string student_page(const std::string& root, const std::string& name) {
  return page(
      root, "Corvelle classroom: " + name,
      "<header><span class=\"who\">Signed in as <b>" + html_escape(name) + "</b></span>" +
          sign_out_form(root) +
          "</header>"
          "<div id=\"banner\" role=\"alert\" hidden></div>"
          "<main class=\"desk\"><h1 class=\"visually-hidden\">Your run</h1>"
          "<div class=\"frame\"><div class=\"monitor\"><div class=\"bezel\"><div id=\"terminal\"></div>"
          "</div><div class=\"badge\" aria-hidden=\"true\">CORVELLE</div></div></div>"
          "<div id=\"touch-keys\" hidden><button type=\"button\" data-bytes=\"13\">ENTER</button>"
          "<button type=\"button\" data-bytes=\"27\">ESC</button>"
          "<button type=\"button\" data-bytes=\"127\">Backspace</button></div>"
          "<div id=\"status\" role=\"status\"></div>"
          "<div id=\"page-text\" class=\"visually-hidden\" aria-live=\"polite\"></div>"
          "<p class=\"hint\">The keys go to the screen; Shift+Tab goes to the page's buttons.</p></main>",
      "<link rel=\"stylesheet\" href=\"" + asset(root, "xterm.css") +
          "\">"
          "<script src=\"" +
          asset(root, "xterm.js") +
          "\"></script>"
          "<script src=\"" +
          asset(root, "addon-webgl.js") +
          "\"></script>"
          "<script src=\"" +
          asset(root, "addon-unicode11.js") +
          "\"></script>"
          "<script src=\"" +
          asset(root, "terminal.js") + "\" defer></script>");
}

// The only value about a person put in here is the teacher's name. The summary, the grid and the
// dialog leave empty, and the sandbox warning is in every copy of the page but hidden, whatever
// the server's settings.
std::string teacher_page(const std::string& root, const std::string& name) {
  return page(root, "Corvelle classroom: the class",
              "<header><span class=\"who\">Teacher: <b>" + html_escape(name) + "</b></span>" +
                  sign_out_form(root) +
                  "</header><main class=\"class\"><h1>The class</h1>"
                  "<p id=\"summary\" role=\"status\"></p>"
                  "<p id=\"sandbox\" class=\"refusal\" hidden>This class is served with --no-sandbox: the "
                  "students' runs are not kept apart from each other or from this machine.</p>"
                  "<p class=\"report\">Class report: <a href=\"" +
                  html_escape(root) +
                  "teacher/report.csv\" download>CSV</a> "
                  "<a href=\"" +
                  html_escape(root) +
                  "teacher/report.json\">JSON</a></p>"
                  "<p id=\"action\" role=\"status\"></p><div id=\"grid\"></div>"
                  "<dialog id=\"full\" aria-labelledby=\"full-title\"><div class=\"full-head\">"
                  "<h2 id=\"full-title\"></h2><button type=\"button\" id=\"full-close\">Close</button></div>"
                  "<img id=\"full-screen\" alt=\"\"></dialog></main>",
              "<script src=\"" + asset(root, "teacher.js") + "\" defer></script>");
}

// The title is used twice, and each use needs its own escaping: the heading's is done here, the
// head's in the frame. The link back goes to the root itself.
std::string message_page(const std::string& root, const std::string& title, const std::string& text) {
  return page(root, "Corvelle classroom: " + title,
              "<main class=\"signin\"><h1>" + html_escape(title) + "</h1><p class=\"refusal\">" +
                  html_escape(text) + "</p><p><a href=\"" + html_escape(root) +
                  "\">Back to the sign-in page</a></p></main>");
}

}  // namespace classroom
