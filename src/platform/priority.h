// Lowering a child's scheduling priority for a while and giving it back.
//
// On Linux the nice value belongs to each thread, and a thread starts with its creator's value; an
// unprivileged process may raise a value back only as far as RLIMIT_NICE allows. So a priority is
// lowered only when it can be given back, and then for every thread the child has.
#pragma once

#include <sys/types.h>

// Our own nice value (the one a child starts with).
int current_nice();

// Whether this process may set a nice value back to `nice` after raising it (RLIMIT_NICE, or the
// CAP_SYS_NICE capability).
bool may_restore_nice(int nice);

// Sets the nice value of every thread of the process; threads it creates later inherit it from
// their creator. Threads that are gone meanwhile are skipped.
void set_process_nice(pid_t pid, int nice);
