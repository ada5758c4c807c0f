/*
 * Cuts a mail body at its HTML, BODY and /BODY marks so that only the page reaches the editor,
 * then glues the pieces back and lists the picture paths. Each mark is matched in three fixed
 * casings only.
 */
#include "ui/editor/html_edit.h"

#include "platform/text.h"

namespace fennel {
namespace {

// Returns the first mark in list order that occurs anywhere, not the earliest position among the
// marks. length gets that mark's byte count.
size_t FindFirst(const std::string& s, std::initializer_list<const char*> marks, size_t from, size_t* length = nullptr) {
  for (const char* m : marks) {
    const size_t at = s.find(m, from);
    if (at != std::string::npos) {
      if (length) *length = std::char_traits<char>::length(m);
      return at;
    }
  }
  return std::string::npos;
}

}  // namespace

HtmlParts SplitForHtmlEdit(const std::string& body) {
  HtmlParts p;
  std::string source = body;
  const size_t html = FindFirst(body, {"<HTML", "<Html", "<html"}, 0);
  if (html != std::string::npos) {
    p.leading = body.substr(0, html);
    source = body.substr(html);
  }
  source = TrimCp932Space(source);
  // Only the part from <HTML on is trimmed; leading keeps its text unchanged.
  if (source.empty()) source = "NO TEXT";
  const size_t open = FindFirst(source, {"<BODY", "<Body", "<body"}, 0);
  if (open != std::string::npos) {
    p.head = source.substr(0, open);
    source = source.substr(open);
  }
  size_t closeLength = 0;
  const size_t close = FindFirst(source, {"</BODY>", "</Body>", "</body>"}, 0, &closeLength);
  if (close != std::string::npos) {
    p.tail = source.substr(close + closeLength);
    // source keeps the closing tag, and tail holds only what follows it.
    source = source.substr(0, close + closeLength);
  }
  p.source = source;
  return p;
}

std::string JoinAfterHtmlEdit(const HtmlParts& parts, const std::string& edited) {
  std::string body = parts.leading + parts.head + edited + parts.tail;
  for (const char* scheme : {"file://", "FILE://", "File://"}) ReplaceAll(body, scheme, "");
  return body;
}

std::vector<std::string> PicturePaths(const std::string& body) {
  std::vector<std::string> paths;
  size_t from = 0;
  for (;;) {
    size_t length = 0;
    size_t best = std::string::npos;
    for (const char* m : {"src=", "SRC=", "Src="}) {
      const size_t at = body.find(m, from);
      // Here the earliest of the three casings wins. npos compares largest, so a missing mark
      // never wins.
      if (at < best) {
        best = at;
        length = 4;
      }
    }
    if (best == std::string::npos) return paths;
    // The path starts after the quote that follows "=".
    const size_t start = best + length + 1;
    if (start > body.size()) return paths;
    const size_t end = body.find('"', start);
    if (end == std::string::npos) return paths;
    paths.push_back(body.substr(start, end - start));
    // The search resumes after the closing quote, so paths come out in body order.
    from = end + 1;
  }
}

}  // namespace fennel
