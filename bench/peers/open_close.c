/* A plain loop that opens and closes each named file in a directory once:
   open_close DIR/ NAME...; prints its time in nanoseconds. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  char path[4096];
  long long t0 = now_ns();
  for (int i = 2; i < argc; ++i) {
    snprintf(path, sizeof path, "%s%s", argv[1], argv[i]);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    close(fd);
  }
  long long t1 = now_ns();
  printf("%lld\n", t1 - t0);
  return 0;
}
