#pragma once
#include <string>
#include <string_view>

// The handheld's character set is Windows-1252. Turns UTF-8 text into bytes the handheld can
// show: a character 1252 has becomes its byte; one it lacks is transliterated (a letter with
// marks to the plain letter, "‥" to "..", "→" to "->", "Ж" to "Zh"); marks and zero-width
// characters that follow or join letters are dropped; anything else, an invalid sequence and a
// control character other than tab and the line ends, becomes "?", so nothing vanishes unseen.
// The line and paragraph separators become LF.
std::string Utf8_To_Cp1252(std::string_view utf8);

// A byte that Windows-1252 defines and the handheld shows: printable ASCII, tab, CR, LF, and
// every byte from 0x80 on except the five 1252 leaves undefined.
bool Is_Shown_Cp1252(unsigned char byte);
