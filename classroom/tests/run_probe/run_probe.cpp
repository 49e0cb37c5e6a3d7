/* A run's program for the server's tests: it reports what it sees from
   inside its run, one line per fact, then waits; named "flood" it clears its
   screen and writes 2,000 numbered lines without end instead, and named
   "deaf" it says READY and never reads a key. Plain C without sanitizers, so that a run's memory
   limit holds it. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

/* The names in a directory, sorted, on one line; or only how many there are. */
static void list(const char* label, const char* path, int counted = 0) {
  char names[64][256];
  int count = 0;
  DIR* d = opendir(path);
  if (d) {
    struct dirent* e;
    while ((e = readdir(d)) != NULL && count < 64) {
      if (e->d_name[0] == '.') continue;
      snprintf(names[count++], sizeof names[0], "%s", e->d_name);
    }
    closedir(d);
  }
  qsort(names, (size_t)count, sizeof names[0], (int (*)(const void*, const void*))strcmp);
  printf("%s", label);
  if (!d)
    printf(" (none)");
  else if (counted)
    printf(" %d", count);
  else
    for (int i = 0; i < count; ++i) printf(" %s", names[i]);
  printf("\r\n");
}

static int numbered_entries(const char* path) {
  int n = 0;
  DIR* d = opendir(path);
  if (!d) return -1;
  struct dirent* e;
  while ((e = readdir(d)) != NULL)
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9') ++n;
  closedir(d);
  return n;
}

static int net_devices(void) {
  FILE* f = fopen("/proc/net/dev", "r");
  if (!f) return -1;
  char line[256];
  int n = 0;
  while (fgets(line, sizeof line, f))
    if (strchr(line, ':')) ++n;
  fclose(f);
  return n;
}

int main(int argc, char** argv) {
  (void)argc;
  const char* name = strrchr(argv[0], '/');
  name = name ? name + 1 : argv[0];
  if (strcmp(name, "flood") == 0) {
    for (;;) {
      char text[16 * 2000 + 16];
      int at = snprintf(text, sizeof text, "\033[2J\033[H");
      for (int i = 1; i <= 2000; ++i) at += snprintf(text + at, sizeof text - (size_t)at, "%d\r\n", i);
      if (write(1, text, (size_t)at) < 0) return 1;
    }
  }
  if (strcmp(name, "deaf") == 0) {
    printf("READY\r\n");
    fflush(stdout);
    for (;;) pause();
  }
  /* The data directory is the class's students/NAME. */
  printf("%s\r\n", access("../../roster.db", F_OK) == 0 ? "ROSTER-SEEN" : "ROSTER-HIDDEN");
  list("STUDENTS", "..");
  list("TEMPLATE", "../../template", 1);
  list("USR", "/usr");
  list("USRLIB", "/usr/lib");
  list("ROOT", "/");
  int fd = open("/usr/classroom-probe", O_WRONLY | O_CREAT, 0644);
  printf("%s\r\n", fd >= 0 ? "USR-WRITABLE" : "USR-READONLY");
  FILE* here = fopen("here.txt", "w");
  printf("%s\r\n", here && fputs("ok\n", here) >= 0 && fclose(here) == 0 ? "HERE-WRITTEN" : "HERE-REFUSED");
  struct rlimit files, memory;
  getrlimit(RLIMIT_NOFILE, &files);
  getrlimit(RLIMIT_AS, &memory);
  struct winsize ws {};
  ioctl(0, TIOCGWINSZ, &ws);
  const char* term = getenv("TERM");
  printf("NET %d PROCESSES %d PID %d\r\n", net_devices(), numbered_entries("/proc"), (int)getpid());
  printf("FILES %ld MEMORY %ld TERM %s SIZE %d %d\r\n", (long)files.rlim_cur,
         memory.rlim_cur == RLIM_INFINITY ? -1L : (long)(memory.rlim_cur / 1024), term ? term : "", ws.ws_row,
         ws.ws_col);
  printf("PROBED\r\n");
  fflush(stdout);
  for (;;) pause();
}
