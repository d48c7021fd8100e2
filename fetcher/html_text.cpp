#include "html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstring>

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
  static constexpr const char* lines[] = {"div",     "li",     "tr",     "dt",   "dd",    "address", "section",
                                          "article", "header", "footer", "nav",  "aside", "main",    "figure",
                                          "center",  "form",   "caption", "body", "html",  "fieldset"};
  return std::any_of(std::begin(lines), std::end(lines), [name](const char* l) { return std::strcmp(name, l) == 0; });
}

// Lays out the text: blanks wait until a word follows, so that no line begins or ends with
// one, and line ends wait as the most that any block between two words asked for.
class Layout {
 public:
  void Word_Text(const char* text, bool preformatted) {
    for (const char* c = text; *c != '\0'; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      const bool no_break_space = byte == 0xC2 && static_cast<unsigned char>(c[1]) == 0xA0;
      if (preformatted && byte == '\n') {
        Flush_Breaks();
        Line_End();
      } else if (!preformatted && (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f')) {
        blank_ = true;
      } else if (byte != '\r') {
        Flush_Breaks();
        if (blank_) Put_Blank();
        if (no_break_space) ++c;  // shown as the blank it is, never run together with others
        text_ += no_break_space ? ' ' : *c;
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

const char* Name_Of(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

void Open_Element(const xmlNode* node, Layout& layout) {
  const char* name = Name_Of(node);
  if (std::strcmp(name, "br") == 0) return layout.Hard_Break();
  if (Is_Paragraph(name)) layout.Block_Break(2);
  else if (Is_Line(name)) layout.Block_Break(1);
  if (std::strcmp(name, "li") == 0) layout.Word_Text("* ", false);
  if (std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0) layout.Word_Text(" ", false);
  if (std::strcmp(name, "img") == 0) {
    xmlChar* alt = xmlGetProp(node, reinterpret_cast<const xmlChar*>("alt"));
    if (alt != nullptr) {
      layout.Word_Text(" ", false);
      layout.Word_Text(reinterpret_cast<const char*>(alt), false);
      layout.Word_Text(" ", false);
      xmlFree(alt);
    }
  }
}

void Close_Element(const xmlNode* node, Layout& layout) {
  const char* name = Name_Of(node);
  if (Is_Paragraph(name)) layout.Block_Break(2);
  else if (Is_Line(name)) layout.Block_Break(1);
}

bool Is_Preformatted(const xmlNode* node) {
  for (; node != nullptr; node = node->parent)
    if (node->type == XML_ELEMENT_NODE && std::strcmp(Name_Of(node), "pre") == 0) return true;
  return false;
}

}  // namespace

std::string Html_To_Text(std::string_view html) {
  if (html.empty()) return {};
  const int size = static_cast<int>(std::min<size_t>(html.size(), INT_MAX));
  htmlDocPtr document = htmlReadMemory(html.data(), size, nullptr, "UTF-8",
                                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                           HTML_PARSE_NONET | HTML_PARSE_COMPACT);
  if (document == nullptr) return {};

  // Walked without recursion: the depth of the markup is the sender's to choose.
  Layout layout;
  const xmlNode* node = document->children;
  while (node != nullptr) {
    bool enter = false;
    if (node->type == XML_ELEMENT_NODE && !Is_Hidden(Name_Of(node))) {
      Open_Element(node, layout);
      enter = node->children != nullptr;
      if (!enter) Close_Element(node, layout);
    } else if (node->type == XML_TEXT_NODE && node->content != nullptr) {
      layout.Word_Text(reinterpret_cast<const char*>(node->content), Is_Preformatted(node->parent));
    }
    if (enter) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node != nullptr && node->type == XML_ELEMENT_NODE) Close_Element(node, layout);
      if (node == reinterpret_cast<const xmlNode*>(document)) node = nullptr;
    }
    if (node != nullptr) node = node->next;
  }
  xmlFreeDoc(document);
  return layout.Finish();
}
