/* The least a raw-mode program does for a key: read it, write it back. */
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios t;
  if (tcgetattr(0, &t) != 0) return 1;
  struct termios saved = t;
  cfmakeraw(&t);
  tcsetattr(0, TCSANOW, &t);
  char buf[64];
  ssize_t n;
  while ((n = read(0, buf, sizeof buf)) > 0)
    if (write(1, buf, (size_t)n) != n) break;
  tcsetattr(0, TCSANOW, &saved);
  return 0;
}
