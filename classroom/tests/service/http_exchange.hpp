#pragma once
// One HTTP/1.1 request and its reply over a connected stream, plain or TLS,
// as the tests send and read them: a POST's body as a form unless a content
// type is given, the reply's header names in lower case.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <string>

#include "classroom_harness.hpp"

namespace classroom::testing {

template <class Stream>
HttpReply http_exchange(Stream& stream, unsigned short port, const std::string& method,
                        const std::string& target, const std::string& body, const Headers& headers) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (auto& [k, v] : headers) req.set(k, v);
  if (!body.empty() || method == "POST") {
    if (req[http::field::content_type].empty())
      req.set(http::field::content_type, "application/x-www-form-urlencoded");
    req.body() = body;
    req.prepare_payload();
  }
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  HttpReply out;
  out.status = static_cast<int>(res.result_int());
  for (auto& f : res) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers.emplace(name, std::string(f.value()));
  }
  out.body = res.body();
  return out;
}

}  // namespace classroom::testing
