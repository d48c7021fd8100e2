#pragma once
#include <string>
#include <string_view>

// Joins the lines of a format=flowed text (lines ending with LF) back into its paragraphs: a
// line that ends with a blank goes on in the next line of the same quote depth; `delete_space`
// (DelSp=yes) drops that blank as well. The stuffed blank of a line is removed, quote marks
// are written as ">" per level and one blank; the signature line "-- " stays a line of its own.
std::string Join_Flowed(std::string_view text, bool delete_space);
