#pragma once
// What /proc tells about the processes under test, for what a session does not hand out:
// the program's process id, its state, and its terminal for a change of size.
#include <sys/types.h>

namespace corvelle::e2e {

// The one living child of `parent` (0 when there is none or more than one).
pid_t only_child_of(pid_t parent);

// The process state letter of /proc/<pid>/stat ('S' sleeping, 'T' stopped, ...); 0 if gone.
char process_state(pid_t pid);

// The foreground process group of the terminal that `pid` has as its controlling terminal.
pid_t terminal_foreground_group(pid_t pid);

// Sets the window size of the terminal on `pid`'s standard input, as a terminal window
// does when it is resized: the kernel then sends SIGWINCH to the foreground group.
bool resize_terminal_of(pid_t pid, int rows, int cols);

}  // namespace corvelle::e2e
