#pragma once
#include <string_view>

// Writes all of `data` to the open file `fd`, going on after short writes and interruptions;
// false on the first error.
[[nodiscard]] bool Write_All(int fd, std::string_view data);
