#pragma once
// The Debian packages that `make package` leaves: finding one, reading its
// control fields, unpacking it into a root.
#include <filesystem>
#include <optional>
#include <string>

namespace corvelle::install_test {

// The newest package of that name in the package directory.
std::optional<std::filesystem::path> package_file(const std::string& name);
std::string control_field(const std::filesystem::path& deb, const std::string& field);
// dpkg -x into `root`; the failure's description, or empty.
std::string unpack(const std::filesystem::path& deb, const std::filesystem::path& root);

}  // namespace corvelle::install_test
