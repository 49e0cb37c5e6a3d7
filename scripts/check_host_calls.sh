#!/usr/bin/env bash
# Nothing but src/host/host_calls.cpp calls the operating system.
#
#   scripts/check_host_calls.sh            the sources: no system header that
#                                          declares calls, no ::call( outside
#                                          src/host/
#   scripts/check_host_calls.sh BUILD_DIR  also the built objects of the
#                                          runtime, the program and the tools:
#                                          none but host_calls.cpp.o refers to
#                                          a host call
#
# Prints every offence and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

calls='open|open64|openat|openat64|creat|read|pread|pread64|readv|write|pwrite|pwrite64|writev|close|lseek|lseek64|ftruncate|ftruncate64|fsync|fdatasync|rename|renameat|renameat2|unlink|unlinkat|mkdir|rmdir|stat|stat64|lstat|lstat64|fstat|fstat64|fstatat|fstatat64|statx|__xstat|__lxstat|__fxstat|__fxstatat|access|faccessat|opendir|fdopendir|readdir|readdir64|readdir_r|closedir|getdents|getdents64|fcntl|fcntl64|flock|lockf|poll|ppoll|select|pselect|tcgetattr|tcsetattr|tcdrain|tcflush|ioctl|isatty|pipe|pipe2|dup|dup2|dup3|memfd_create|mmap|munmap|fexecve|execve|execv|execvp|posix_spawn|fork|vfork|sigaction|signal|sigprocmask|pthread_sigmask|raise|kill|_exit|_Exit|getenv|secure_getenv|setenv|unsetenv|putenv|clock_gettime|gettimeofday|nanosleep|usleep|sleep|fopen|fopen64|fdopen|fclose|fread|fwrite|fputs|fputc|fprintf|printf|puts|putchar|fflush|fgets|perror|mkstemp|mkstemp64|tmpfile|chdir|getcwd|realpath|syscall'
# The checked forms the compiler substitutes under _FORTIFY_SOURCE.
calls+='|__open_2|__open64_2|__openat_2|__read_chk|__pread_chk|__pread64_chk|__poll_chk|__ppoll_chk|__fprintf_chk|__printf_chk|__vfprintf_chk'
headers='unistd|fcntl|termios|poll|dirent|signal|csignal|sys/ioctl|sys/mman|sys/stat|sys/file|sys/select|sys/wait|pty'

status=0

# Sources: a system header outside the host layer, or a call to the global
# namespace of one of the host's names.
if hits=$(grep -rnE "#include <($headers)(\.h)?>" src tools | grep -v '^src/host/'); then
  echo "system headers outside src/host/:"; echo "$hits"; status=1
fi
if hits=$(grep -rnE "(^|[^[:alnum:]_])::($calls)\(" src tools | grep -v '^src/host/'); then
  echo "host calls outside src/host/:"; echo "$hits"; status=1
fi

# Objects: what each one leaves for the linker to find.
if [[ $# -ge 1 ]]; then
  build=$1
  targets=(corvelle_runtime corvelle)
  for tool in tools/*/; do targets+=("$(basename "$tool")"); done
  dirs=()
  for target in "${targets[@]}"; do dirs+=("$build/CMakeFiles/$target.dir"); done
  # Tools with a build file of their own.
  for dir in "$build"/tools/*/CMakeFiles/*.dir; do dirs+=("$dir"); done
  found=0
  for dir in "${dirs[@]}"; do
    [[ -d $dir ]] || continue
    while IFS= read -r -d '' object; do
      found=$((found + 1))
      [[ $object == */src/host/host_calls.cpp.o ]] && continue
      if hits=$(nm -u "$object" | awk '{print $NF}' | sed 's/@.*//' | grep -xE "($calls)"); then
        echo "$object calls the host directly: $(echo $hits)"; status=1
      fi
    done < <(find "$dir" -name '*.o' -print0)
  done
  if [[ $found -eq 0 ]]; then
    echo "no objects under $build"; status=1
  fi
fi

exit $status
