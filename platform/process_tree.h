#pragma once
#include <sys/types.h>

// True when `pid` is `ancestor` or one of its children, grandchildren and so on, as the
// process table says now (a child whose parent has ended belongs to init from then on).
bool Descends_From(pid_t pid, pid_t ancestor);
