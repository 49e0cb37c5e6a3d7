/*
 * Checks a certificate and its key in the order a person would mend them: each file opens, each
 * parses, and the two match. The first failure is returned as a sentence and the later steps are
 * not tried. Files and OpenSSL objects sit in unique_ptrs, so every early return releases them.
 */
#include "server/tls_files.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace classroom {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes problem only on failure; the caller tests the returned handle and then passes the text
// on.
File open_for_reading(const std::string& path, std::string& problem, const char* what) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f)
    problem = std::string("cannot read the ") + what + " " + path + ": " + std::strerror(errno) +
              " (the server's user must be able to read it)";
  return f;
}

// A key under a passphrase is refused, never asked for on the terminal.
int no_passphrase(char*, int, int, void*) { return 0; }

}  // namespace

std::string tls_files_problem(const std::string& cert_file, const std::string& key_file) {
  std::string problem;
  File cert_in = open_for_reading(cert_file, problem, "certificate");
  if (!cert_in) return problem;
  // Reads just the first certificate in the file, so a fault in the chain after it is not noticed
  // here.
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_X509(cert_in.get(), nullptr, no_passphrase, nullptr), X509_free);
  if (!cert)
    return "the certificate " + cert_file +
           " holds no PEM certificate (give the certificate with its chain in PEM, the server's own first)";
  File key_in = open_for_reading(key_file, problem, "private key");
  if (!key_in) return problem;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PrivateKey(key_in.get(), nullptr, no_passphrase, nullptr), EVP_PKEY_free);
  // A null key means either no PEM key or one under a passphrase, hence the wording.
  if (!key)
    return "the private key " + key_file + " holds no PEM private key without a passphrase (give the key " +
           "that was made with the certificate)";
  if (X509_check_private_key(cert.get(), key.get()) != 1)
    return "the private key " + key_file + " does not belong to the certificate " + cert_file +
           " (give the key that was made with it)";
  return {};
}

}  // namespace classroom
