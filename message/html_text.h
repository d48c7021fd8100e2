#pragma once
#include <string>
#include <string_view>

// The readable text of an HTML document, UTF-8 in and out: the words as a browser would lay
// them out, runs of blanks as one, a line end for each break and block, an empty line between
// paragraphs, headings, lists and tables, "* " before a list item, an image's alternative text;
// scripts, styles, the document's head and every tag dropped, entities decoded. Lines end with
// LF; no empty line begins or ends the text. Broken markup is read as a browser would, as far
// as it can be. Only the first 4 MiB of markup are read, and no element deeper than 256 levels:
// the text up to there is kept.
std::string Html_To_Text(std::string_view html);
