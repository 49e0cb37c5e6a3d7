#pragma once
// One HTTPS request to the server on loopback, accepting its test certificate.
#include "classroom_harness.hpp"

namespace classroom::testing {

HttpReply https_request(unsigned short port, const std::string& method, const std::string& target,
                        const std::string& body = "", const Headers& headers = {});

// A self-signed certificate and key for 127.0.0.1 in `dir` (cert.pem, key.pem),
// made with the openssl command, with `name` as its subject's common name;
// false when it cannot be made.
bool make_test_certificate(const fs::path& dir, const std::string& name = "127.0.0.1");

// The subject of the certificate the server shows a new connection.
std::string served_certificate_subject(unsigned short port);

}  // namespace classroom::testing
