#pragma once
// The server's HTML pages. Everything they load comes from this server, under
// the class's root (a URL path ending in '/'), which every link starts with.
#include <string>

namespace classroom {

std::string sign_in_page(const std::string& root, const std::string& message);
std::string student_page(const std::string& root, const std::string& name);
std::string teacher_page(const std::string& root, const std::string& name);
std::string message_page(const std::string& root, const std::string& title, const std::string& text);

// For every page: nothing from elsewhere, no framing by other sites.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "connect-src 'self'; frame-ancestors 'none'; form-action 'self'; base-uri 'none'";

}  // namespace classroom
