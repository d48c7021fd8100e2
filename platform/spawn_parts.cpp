/*
 * Builds the C-style inputs of posix_spawn from C++ strings and a flag set.
 */
#include "platform/spawn_parts.h"

#include <csignal>

std::vector<char*> Spawn_Array(const std::vector<std::string>& texts) {
  std::vector<char*> array;
  array.reserve(texts.size() + 1);
  // No text is copied: changing a string in `texts` afterwards may leave its pointer dangling.
  for (const auto& text : texts) array.push_back(const_cast<char*>(text.c_str()));
  array.push_back(nullptr);
  return array;
}

void Init_Spawn_Attributes(posix_spawnattr_t& attributes, short flags) {
  posix_spawnattr_init(&attributes);
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  // The mask and the default set count only when their flags are set.
  posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}
