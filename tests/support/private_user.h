#pragma once
#include <cstdlib>
#include <filesystem>

// Points HOME and the user's XDG folders into `folder` (home, data, config, cache, state,
// runtime under it), for this process and the programs it starts: everything a program writes
// for the user lands there.
inline void Use_Private_User_Folders(const std::filesystem::path& folder) {
  const struct {
    const char* variable;
    const char* sub;
  } places[] = {{"HOME", "home"},
                {"XDG_DATA_HOME", "data"},
                {"XDG_CONFIG_HOME", "config"},
                {"XDG_CACHE_HOME", "cache"},
                {"XDG_STATE_HOME", "state"},
                {"XDG_RUNTIME_DIR", "runtime"}};
  for (const auto& place : places) {
    std::filesystem::create_directories(folder / place.sub);
    setenv(place.variable, (folder / place.sub).c_str(), 1);
  }
  std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
}
