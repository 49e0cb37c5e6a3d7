/*
 * Compares two termios settings and spells out what changed, so a test can print which mode was
 * not restored. The four flag words go through one helper that names known bits and lumps the
 * others together; control characters are compared by index. A separate check tells whether the
 * usual line-editing modes are on.
 */
#include "terminal_modes.hpp"

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace corvelle::e2e {

namespace {

struct Flag {
  std::string_view name;
  tcflag_t bit;
};

void compare(std::string& out, std::string_view field, tcflag_t before, tcflag_t after,
             std::initializer_list<Flag> named) {
  // `rest` starts as every differing bit and loses the named ones as they are reported. With
  // before 0x5, after 0x6 and only 0x1 named, the difference is 0x3: the named bit reads "before
  // on, after off" and 0x2 is left for "other bits".
  tcflag_t rest = before ^ after;
  for (const Flag& f : named) {
    if (((before ^ after) & f.bit) == 0) continue;
    rest &= ~f.bit;
    // For a mask of several bits, such as CSIZE, "on" means at least one of them is set.
    out += std::string(field) + " " + std::string(f.name) + ": before " + ((before & f.bit) ? "on" : "off") +
           ", after " + ((after & f.bit) ? "on" : "off") + "; ";
  }
  if (rest) {
    char buf[96];
    // A string_view need not end in a null, so its length is passed as the precision.
    std::snprintf(buf, sizeof buf, "%.*s other bits 0x%lx; ", static_cast<int>(field.size()), field.data(),
                  static_cast<unsigned long>(rest));
    out += buf;
  }
}

}  // namespace

std::string modes_difference(const termios& b, const termios& a) {
  std::string out;
  compare(out, "iflag", b.c_iflag, a.c_iflag,
          {{"ICRNL", ICRNL},
           {"IXON", IXON},
           {"IXOFF", IXOFF},
           {"INLCR", INLCR},
           {"IGNCR", IGNCR},
           {"ISTRIP", ISTRIP},
           {"BRKINT", BRKINT},
           {"INPCK", INPCK},
           {"IMAXBEL", IMAXBEL},
           {"IUTF8", IUTF8}});
  compare(out, "oflag", b.c_oflag, a.c_oflag, {{"OPOST", OPOST}, {"ONLCR", ONLCR}});
  compare(out, "cflag", b.c_cflag, a.c_cflag, {{"CSIZE", CSIZE}, {"PARENB", PARENB}});
  compare(out, "lflag", b.c_lflag, a.c_lflag,
          {{"ICANON", ICANON},
           {"ECHO", ECHO},
           {"ECHOE", ECHOE},
           {"ECHOK", ECHOK},
           {"ECHONL", ECHONL},
           {"ISIG", ISIG},
           {"IEXTEN", IEXTEN},
           {"ECHOCTL", ECHOCTL},
           {"ECHOKE", ECHOKE},
           {"TOSTOP", TOSTOP}});
  for (int i = 0; i < NCCS; ++i) {
    if (b.c_cc[i] == a.c_cc[i]) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "c_cc[%d]: before %d, after %d; ", i, b.c_cc[i], a.c_cc[i]);
    out += buf;
  }
  return out;
}

bool cooked(const termios& t) {
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_lflag & IEXTEN) &&
         (t.c_iflag & IXON) && (t.c_iflag & ICRNL) && (t.c_oflag & OPOST);
}

}  // namespace corvelle::e2e
