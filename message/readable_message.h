#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The most a message file may hold, its closing CR LF included: what a handheld keeps of one.
inline constexpr size_t Message_File_Limit = size_t{32} * 1024;

// The readable form of a message file: what Compose_Message writes, from the message decoded.
// `header` is the message's header as received (every line with its CR LF, folded lines and
// all), `body` its body as the mailbox stores it (from the empty line on, lines still stuffed).
// The From and Subject lines are the header lines unfolded, their encoded words decoded; the
// body is the message's text (the plain alternative where there is one, else the HTML as
// text; transfer encodings, charsets and flowed lines undone), each attachment one line
// "[attachment: name, size]". Everything is in Windows-1252 (Utf8_To_Cp1252), every body line
// ends with CR LF, and with the CR LF that Save_Text adds the file holds at most
// Message_File_Limit bytes: a longer body is cut at a line end, its last line then
// "[message cut: N KB more]". A From or Subject line longer than Header_Line_Limit is cut and
// ends with "...".
std::string Compose_Readable_Message(std::string_view header, std::string_view body, bool note);

inline constexpr size_t Header_Line_Limit = 998;  // the longest line mail allows
