#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "settings/ini.h"

// Settings by {section, key}.
using Settings = std::map<std::pair<std::string, std::string>, std::string>;

// Writes `settings` into `file`; a write that fails fails the test.
inline void Write_Settings(const std::string& file, const Settings& settings) {
  for (const auto& [name, value] : settings)
    ASSERT_TRUE(Try_Write_Ini(name.first, name.second, value, file))
        << "[" << name.first << "] " << name.second << " into " << file;
}
