#include "message/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Elements whose content is never shown.
bool Is_Hidden(const char* name) {
  static constexpr const char* hidden[] = {"head", "script", "style", "template", "title", "noscript"};
  return std::any_of(std::begin(hidden), std::end(hidden), [name](const char* h) { return std::strcmp(name, h) == 0; });
}

// Elements set apart from their neighbours by an empty line, and those that only begin a line.
bool Is_Paragraph(const char* name) {
  static constexpr const char* paragraphs[] = {"p",  "h1", "h2",         "h3",  "h4",    "h5", "h6",
                                               "ul", "ol", "blockquote", "pre", "table", "dl", "hr"};
  return std::any_of(std::begin(paragraphs), std::end(paragraphs),
                     [name](const char* p) { return std::strcmp(name, p) == 0; });
}
bool Is_Line(const char* name) {
  static constexpr const char* lines[] = {"div",     "li",     "tr",      "dt",   "dd",    "address", "section",
                                          "article", "header", "footer",  "nav",  "aside", "main",    "figure",
                                          "center",  "form",   "caption", "body", "html",  "fieldset"};
  return std::any_of(std::begin(lines), std::end(lines), [name](const char* l) { return std::strcmp(name, l) == 0; });
}

// Lays out the text: blanks wait until a word follows, so that no line begins or ends with
// one, and line ends wait as the most that any block between two words asked for.
class Layout {
 public:
  void Word_Text(std::string_view text, bool preformatted) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const bool no_break_space =
          byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0;
      if (preformatted && byte == '\n') {
        Flush_Breaks();
        Line_End();
      } else if (!preformatted && (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f')) {
        blank_ = true;
      } else if (byte != '\r') {
        Flush_Breaks();
        if (blank_) Put_Blank();
        if (no_break_space) ++i;  // shown as the blank it is, never run together with others
        text_ += no_break_space ? ' ' : text[i];
      }
    }
  }
  // A line end that a <br> asks for: it counts even after another one.
  void Hard_Break() {
    Flush_Breaks();
    Line_End();
  }
  // Ends the line, and with `lines` = 2 leaves an empty one; nothing before the first word.
  void Block_Break(int lines) { breaks_ = std::max(breaks_, lines); }

  std::string Finish() {
    while (!text_.empty() && text_.back() == '\n') text_.pop_back();
    if (!text_.empty()) text_ += '\n';
    return std::move(text_);
  }

 private:
  void Put_Blank() {
    if (!text_.empty() && text_.back() != '\n') text_ += ' ';
    blank_ = false;
  }
  void Line_End() {
    while (!text_.empty() && (text_.back() == ' ' || text_.back() == '\t')) text_.pop_back();
    text_ += '\n';
    blank_ = false;
  }
  void Flush_Breaks() {
    if (breaks_ == 0) return;
    if (!text_.empty()) {
      int have = 0;
      for (auto it = text_.rbegin(); it != text_.rend() && *it == '\n'; ++it) ++have;
      if (have == 0) Line_End(), have = 1;
      for (; have < breaks_; ++have) text_ += '\n';
    }
    breaks_ = 0;
    blank_ = false;
  }

  std::string text_;
  int breaks_ = 0;
  bool blank_ = false;
};

bool Is(const char* name, const char* wanted) { return std::strcmp(name, wanted) == 0; }

// libxml2 looks through the open elements for each end tag, so markup that opens without
// closing and then closes what is not open costs depth times tags. The parse stops at this
// depth, and after this much markup, keeping the text before the cut.
constexpr int Depth_Limit = 256;
constexpr size_t Markup_Limit = size_t{4} << 20;

// The parse's state: the layout, how deep it is inside elements, hidden and preformatted ones.
struct Walk {
  Layout layout;
  htmlParserCtxtPtr parser = nullptr;
  int depth = 0;
  int hidden = 0;
  int preformatted = 0;
};

void Start_Element(void* context, const xmlChar* element, const xmlChar** attributes) {
  Walk& walk = *static_cast<Walk*>(context);
  if (++walk.depth > Depth_Limit) {
    xmlStopParser(walk.parser);
    return;
  }
  const char* name = reinterpret_cast<const char*>(element);
  if (walk.hidden > 0 || Is_Hidden(name)) {
    ++walk.hidden;
    return;
  }
  Layout& layout = walk.layout;
  if (Is(name, "br")) return layout.Hard_Break();
  if (Is(name, "pre")) ++walk.preformatted;
  if (Is_Paragraph(name)) layout.Block_Break(2);
  else if (Is_Line(name)) layout.Block_Break(1);
  if (Is(name, "li")) layout.Word_Text("* ", false);
  if (Is(name, "td") || Is(name, "th")) layout.Word_Text(" ", false);
  if (Is(name, "img") && attributes != nullptr) {
    for (const xmlChar** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
      if (!Is(reinterpret_cast<const char*>(attribute[0]), "alt") || attribute[1] == nullptr) continue;
      layout.Word_Text(" ", false);
      layout.Word_Text(reinterpret_cast<const char*>(attribute[1]), false);
      layout.Word_Text(" ", false);
    }
  }
}

void End_Element(void* context, const xmlChar* element) {
  Walk& walk = *static_cast<Walk*>(context);
  if (walk.depth-- > Depth_Limit) return;
  if (walk.hidden > 0) {
    --walk.hidden;
    return;
  }
  const char* name = reinterpret_cast<const char*>(element);
  if (Is(name, "pre") && walk.preformatted > 0) --walk.preformatted;
  if (Is_Paragraph(name)) walk.layout.Block_Break(2);
  else if (Is_Line(name)) walk.layout.Block_Break(1);
}

void Characters(void* context, const xmlChar* text, int length) {
  Walk& walk = *static_cast<Walk*>(context);
  if (walk.hidden > 0 || length <= 0) return;
  walk.layout.Word_Text(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)),
                        walk.preformatted > 0);
}

}  // namespace

std::string Html_To_Text(std::string_view html) {
  if (html.empty()) return {};
  // Events only, no document built: the markup's size and depth are the sender's to choose.
  htmlSAXHandler handler{};
  handler.startElement = Start_Element;
  handler.endElement = End_Element;
  handler.characters = Characters;
  handler.ignorableWhitespace = Characters;
  Walk walk;
  htmlParserCtxtPtr parser = htmlCreatePushParserCtxt(&handler, &walk, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
  if (parser == nullptr) return {};
  walk.parser = parser;
  htmlCtxtUseOptions(parser, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  // The text is UTF-8 already, whatever charset a meta element names.
  xmlSwitchToEncoding(parser, xmlFindCharEncodingHandler("UTF-8"));
  constexpr size_t Chunk = 1 << 20;
  const size_t fed = std::min(html.size(), Markup_Limit);
  for (size_t at = 0; at < fed && walk.depth <= Depth_Limit; at += Chunk) {
    const size_t length = std::min(Chunk, fed - at);
    htmlParseChunk(parser, html.data() + at, static_cast<int>(length), 0);
  }
  if (walk.depth <= Depth_Limit) htmlParseChunk(parser, nullptr, 0, 1);
  htmlFreeParserCtxt(parser);
  return walk.layout.Finish();
}
