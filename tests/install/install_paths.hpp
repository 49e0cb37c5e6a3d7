#pragma once
// Where this build installs what, and the tools the install tests call; all
// given by CMake when the tests are built.
#include <string>

namespace corvelle::install_test {

inline const std::string kSourceDir = CORVELLE_SOURCE_DIR;
inline const std::string kBuildDir = CORVELLE_BUILD_DIR;
inline const std::string kCmake = CORVELLE_CMAKE;
inline const std::string kCtest = CORVELLE_CTEST;
inline const std::string kCxxCompiler = CORVELLE_CXX_COMPILER;
inline const std::string kPkgConfig = CORVELLE_PKG_CONFIG;
inline const std::string kDpkgDeb = CORVELLE_DPKG_DEB;
inline const std::string kPackageDir = CORVELLE_PACKAGE_DIR;     // where make package leaves the .debs
inline const std::string kGamesDir = CORVELLE_INSTALL_GAMESDIR;  // under the prefix, this build
inline const std::string kLibDir = CORVELLE_INSTALL_LIBDIR;      // under the prefix, this build

}  // namespace corvelle::install_test
