#pragma once
#include <string_view>

// Whether two texts are equal when ASCII letters are compared without their case, as POP3
// compares its keywords, capabilities and response codes.
bool Same_Case_Blind(std::string_view a, std::string_view b);
