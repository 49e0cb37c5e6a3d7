/*
 * Checks the rules that carry names between DOS and the host, with tables of cases that share no
 * state and touch no files. host_name turns a DOS name into host path components, and short_name
 * goes the other way, from a host name to its 8.3 form, the form wildcard_match compares with a
 * pattern. The two sides differ in encoding: é is the single byte 0x82 in a DOS name and the two
 * bytes C3 A9 in a host name.
 */
#include "dos/dos_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelle {
namespace {

TEST(DosNames, HostComponents) {
  struct Case {
    std::string dos;
    bool absolute;
    std::vector<std::string> components;
  };
  // A name is absolute only when it starts with a separator; a drive such as E: is an ordinary
  // first component. The explicit length 5 is needed to get the NUL and the bytes behind it into
  // the string at all.
  const Case cases[] = {
      {"PRORAT.DAT", false, {"PRORAT.DAT"}},
      {"E:\\PATH\\ARAPMGT.DAT", false, {"E:", "PATH", "ARAPMGT.DAT"}},
      {"/home/ann/data/", true, {"home", "ann", "data"}},
      {"\\sim\\x", true, {"sim", "x"}},
      {"data\\sub/f.dat", false, {"data", "sub", "f.dat"}},
      {"a\\\\b//c", false, {"a", "b", "c"}},
      {"", false, {}},
      {std::string("caf\x82\\DATA", 9), false, {"caf\xc3\xa9", "DATA"}},  // é as code page 437
      {std::string("ab\0cd", 5), false, {"ab"}},                          // DOS stops at NUL
  };
  for (const auto& c : cases) {
    HostName n = host_name(c.dos);
    EXPECT_EQ(n.absolute, c.absolute) << c.dos;
    EXPECT_EQ(n.components, c.components) << c.dos;
  }
}

TEST(DosNames, LengthLimitIs255Bytes) {
  EXPECT_FALSE(name_too_long(std::string(255, 'A')));
  EXPECT_TRUE(name_too_long(std::string(256, 'A')));
}

// The separator stays with the directory, so the two parts joined give the pattern back; without a
// separator the directory is empty.
TEST(DosNames, PatternSplitsAfterLastSeparator) {
  struct Case {
    std::string pattern, directory, name;
  };
  const Case cases[] = {
      {"C:\\SIM\\*.*", "C:\\SIM\\", "*.*"},
      {"C:\\SIM*.*", "C:\\", "SIM*.*"},
      {"*.*", "", "*.*"},
      {"data/*.*", "data/", "*.*"},
      {"/", "/", ""},
  };
  for (const auto& c : cases) {
    PatternParts p = split_pattern(c.pattern);
    EXPECT_EQ(p.directory, c.directory) << c.pattern;
    EXPECT_EQ(p.name, c.name) << c.pattern;
  }
}

TEST(DosNames, CaseBlindComparison) {
  EXPECT_TRUE(same_name_case_blind("arapmgt.dat", "ARAPMGT.DAT"));
  EXPECT_TRUE(same_name_case_blind("Caf\xc3\xa9", "CAF\xc3\x89"));  // é and É
  // Case is folded beyond ASCII, but an accent is never dropped.
  EXPECT_FALSE(same_name_case_blind("cafe", "caf\xc3\xa9"));
  EXPECT_FALSE(same_name_case_blind("abc", "abcd"));
  EXPECT_FALSE(same_name_case_blind("a\xff", "a\xfe"));  // not UTF-8: bytes compared
}

TEST(DosNames, ShortNames) {
  struct Case {
    std::string host, name83;
  };
  // A change of case alone adds no "~1"; losing or replacing a character does. "longfilename.txt"
  // is cut to six characters, LONGFI, and "~1" fills the eight. The last dot starts the extension
  // and earlier ones vanish, so "a.b.c" gives AB~1.C.
  const Case cases[] = {
      {"PRORAT.DAT", "PRORAT.DAT"},
      {"prorat.dat", "PRORAT.DAT"},
      {"README", "README"},
      {"longfilename.txt", "LONGFI~1.TXT"},
      {"data.html", "DATA~1.HTM"},
      {"my file.dat", "MYFILE~1.DAT"},
      {"a.b.c", "AB~1.C"},
      {"a+b.dat", "A_B~1.DAT"},
      {"caf\xc3\xa9.dat", "CAF\x90.DAT"},  // é → É in code page 437
      {"\xe2\x82\xac.txt", "_~1.TXT"},     // € is not in code page 437
      {"name.", "NAME~1"},
      {"12345678.123", "12345678.123"},
      {"123456789", "123456~1"},
      // Dots, blanks and the characters beyond ASCII, wherever they stand.
      {".profile", "PROFIL~1"},
      {"..", "_~1"},
      {"a..b", "A~1.B"},
      {"x.tar.gz", "XTAR~1.GZ"},
      {" lead", "LEAD~1"},
      {"trail ", "TRAIL~1"},
      {"a.b c", "A~1.BC"},
      {"file.TXT.", "FILETX~1"},
      {"\xff.dat", "_~1.DAT"},
      {"\xc3.dat", "_~1.DAT"},  // a cut sequence never takes the dot
      {"abc.\xc3\xa9x", "ABC.\x90X"},
      {"9\xce\xb1.TXT", "9\xe0.TXT"},  // α is 224 in code page 437
      {"ABCDEFGH", "ABCDEFGH"},
      {"ABCDEFGHI", "ABCDEF~1"},
      {"abc.defg", "ABC~1.DEF"},
      {"a+.d*t", "A_~1.D_T"},
      {"", "_~1"},
      {"\x7f", "_~1"},
  };
  for (const auto& c : cases) {
    std::string s(short_name(c.host).view());
    EXPECT_EQ(s, c.name83) << c.host;
    EXPECT_LE(s.size(), 12u) << c.host;
  }
}

TEST(DosNames, WildcardMatch) {
  struct Case {
    const char* name83;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"ARAPMGT.DAT", "*.*", true},
      {"README", "*.*", true},
      {"SIMDATA.DAT", "SIM*.*", true},
      {"SIM", "SIM*.*", true},
      {"SI.DAT", "SIM*.*", false},
      {"ABC.DAT", "A?C.DAT", true},
      {"AXC.DAT", "a?c.dat", true},  // case-blind
      {"AC.DAT", "A?C.DAT", false},
      {"A.DAT", "A??.DAT", true},  // "?" also matches the padding
      {"ABC.DAX", "A?C.DAT", false},
      {"README", "*", true},
      {"README.TXT", "*", false},  // no dot: no extension
      {"X.TXT", "*X.*", true},     // after "*" the field is ignored
      {"ANY.TXT", "", false},
      {"LONGFI~1.TXT", "LONGFILENAME.TXT", false},
      {"LONGFILE.TXT", "LONGFILENAME.TXT", true},  // fields cut to 8 and 3
      {"CAF\x90.DAT", "caf\x82.*", true},          // é matches É
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcard_match(c.name83, c.pattern), c.match) << c.name83 << " ~ " << c.pattern;
}

}  // namespace
}  // namespace corvelle
