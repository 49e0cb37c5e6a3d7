#pragma once
// When a screen comparison fails: the expected and the actual screen as pictures, side by
// side, in the test's output directory, so the difference can be seen at a glance.
#include <filesystem>
#include <string>

#include "expected_screens.hpp"
#include "pty_session.hpp"

namespace corvelle::e2e {

// <build dir>/test-output/<suite>.<test>/ (CORVELLE_TEST_OUTPUT_DIR replaces the first
// part), created when needed.
std::filesystem::path test_output_dir();

// Writes N-expected.svg, N-actual.svg and N-side-by-side.svg (N counts the test's
// failures) with the differing cells framed, and returns a line naming them; the expected
// screen holds text only and is drawn light grey on black. A picture that cannot be
// written is named with the reason instead.
std::string write_failure_pictures(const PtySession& s, const expected::Screen& want);

}  // namespace corvelle::e2e
