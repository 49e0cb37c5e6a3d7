/* One plain walk of a directory: prints its time in nanoseconds and the
   number of entries. */
#include <dirent.h>
#include <stdio.h>
#include <time.h>

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  long long t0 = now_ns();
  DIR* d = opendir(argv[1]);
  if (!d) return 1;
  long count = 0;
  while (readdir(d)) ++count;
  closedir(d);
  long long t1 = now_ns();
  printf("%lld %ld\n", t1 - t0, count);
  return 0;
}
