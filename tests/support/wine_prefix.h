#pragma once
#include <filesystem>
#include <string>

// A Wine prefix of the test's own, copied from the one prepared for the test run
// (wine_prefix.sh), its large system folders hard-linked. Its Wine processes end with it.
class WinePrefix {
 public:
  // Why no prefix can be had here ("wine is not installed", ...); "" when one can.
  static std::string Missing(const std::filesystem::path& prepared);

  explicit WinePrefix(const std::filesystem::path& prepared);
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  bool Made() const { return made_; }
  std::string Path() const { return (folder_ / "prefix").string(); }

 private:
  std::filesystem::path folder_;
  bool made_ = false;
};
