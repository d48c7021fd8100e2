#pragma once
#include <string>

// The executable file `name` in one of PATH's folders (absolute ones only: a relative entry
// names a folder relative to wherever we are, which is not trusted), or "" when there is none.
std::string Find_On_Path(const std::string& name);
