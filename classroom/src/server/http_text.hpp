#pragma once
// The small pieces of text handling around requests that the HTTP library
// leaves to its user: the cookie header, a form body, HTML escaping.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace classroom {

constexpr std::string_view kSessionCookie = "corvelle_session";

// The value of cookie `name` in a Cookie header, if present.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

// An application/x-www-form-urlencoded body; nothing for a malformed one.
std::optional<std::map<std::string, std::string>> form_fields(std::string_view body);

std::string html_escape(std::string_view text);
std::string json_escape(std::string_view text);

}  // namespace classroom
