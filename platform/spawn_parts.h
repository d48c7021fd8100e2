#pragma once
#include <string>
#include <vector>

#include <spawn.h>

// The argument (or environment) array posix_spawn takes: pointers into `texts`, which must
// outlive it, then a null pointer.
std::vector<char*> Spawn_Array(const std::vector<std::string>& texts);

// Makes posix_spawn's attributes for a program that starts with the default signal handling and
// no signal blocked (what we block or ignore stays ours), with `flags` besides. The caller
// destroys them.
void Init_Spawn_Attributes(posix_spawnattr_t& attributes, short flags);
