#pragma once
// What is wrong with a TLS certificate and key, said so that a teacher knows
// what to mend, before the TLS library gets them (its own messages name its
// functions, not the files).
#include <string>

namespace classroom {

// Empty when the certificate (PEM, the server's first, its chain after it)
// and the private key (PEM) can be read and belong together.
std::string tls_files_problem(const std::string& cert_file, const std::string& key_file);

}  // namespace classroom
