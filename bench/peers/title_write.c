/* The least a program can do to show the title page: its bytes in one
   write, then wait for a key. */
#include <unistd.h>

#include "title_page.h"

int main(void) {
  char key;
  if (write(1, kTitleBytes, sizeof kTitleBytes) != (ssize_t)sizeof kTitleBytes) return 1;
  return read(0, &key, 1) < 0;
}
