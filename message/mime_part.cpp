/*
 * Parses a message file into a tree of MimePart: ParsePart reads each header with ReadHeader, then
 * Split cuts a multipart body at its boundary delimiters and a message part gets one child
 * spanning its body, each child parsed in turn until kMaxDepth. Parts hold byte ranges into the
 * tree's one open file and a pointer to it. Body text is read on demand through FirstBodyLine and
 * NextBodyLine, which share the cursor cur_. FirstLeaf and then repeated NextLeaf calls walk the
 * leaves in file order, using current_ and each child's index.
 */
#include "message/mime_part.h"

#include <algorithm>

#include "message/header_words.h"
#include "message/mime_tokenizer.h"
#include "platform/text.h"

namespace fennel {
namespace {

// A body line longer than kMaxLine - 1 bytes is cut there, and the rest comes back as the next
// line.
constexpr size_t kMaxLine = 204800;
// Bounds the header block each part collects; a field that would reach it is left out.
constexpr size_t kMaxMessageHeader = 16384;

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// ";" name "=" value, repeated. Values are tokens or quoted strings; an
// unquoted value that holds special characters (an encoded word, say) is
// taken up to the next ";" rather than rejected.
bool ReadParams(MimeTokenizer& t, ParamList& out) {
  // Returns false at the first token out of place; pairs read before that stay in out.
  while (true) {
    MimeTokenizer::Token semi = t.NextSignificant();
    if (semi.kind == MimeTokenizer::Kind::End) return true;
    if (semi.kind != MimeTokenizer::Kind::Special || semi.text != ";") return false;
    MimeTokenizer::Token name = t.NextSignificant();
    if (name.kind == MimeTokenizer::Kind::End) return true;  // a trailing ";"
    if (name.kind != MimeTokenizer::Kind::Atom) return false;
    MimeTokenizer::Token eq = t.NextSignificant();
    if (eq.kind != MimeTokenizer::Kind::Special || eq.text != "=") return false;
    std::string raw = t.RawUntil(';');
    std::string value;
    // A value that starts with a quote is read again by a second tokenizer and its first token
    // kept; any other raw text is stored as read.
    if (!raw.empty() && raw.front() == '"') {
      MimeTokenizer q(raw, MimeTokenizer::Specials::Rfc2045);
      value = q.Next().text;
    } else {
      value = raw;
    }
    out.emplace_back(name.text, value);
  }
}

}  // namespace

// Case-insensitive linear search: with duplicates the first wins, and null means absent.
const std::string* FindParam(const ParamList& list, std::string_view name) {
  for (const auto& [n, v] : list)
    if (EqualsNoCaseCp932(n, name)) return &v;
  return nullptr;
}

bool MimePart::IsMultipart() const { return EqualsNoCaseCp932(type, "multipart"); }
bool MimePart::IsMessage() const { return EqualsNoCaseCp932(type, "message"); }

// The message part this part lies in: the parent itself, or the grandparent when the parent is a
// multipart; null at the root or under anything else.
const MimePart* MimePart::EnclosingMessage() const {
  if (!parent) return nullptr;
  if (!parent->IsMultipart()) return parent->IsMessage() ? parent : nullptr;
  const MimePart* grand = parent->parent;
  return grand && grand->IsMessage() ? grand : nullptr;
}

// The part whose header holds the enclosed message's fields: itself when its parent is a message,
// or its multipart parent when that multipart sits in a message.
const MimePart* MimePart::MessageHeaderPart() const {
  if (!parent) return nullptr;
  if (!parent->IsMultipart()) return parent->IsMessage() ? this : nullptr;
  return parent->parent && parent->parent->IsMessage() ? parent : nullptr;
}

// Reads from cur_ through the next CR LF, or to end when there is none; false only with no file or
// at end.
bool MimePart::ReadLine(std::string& line) {
  line.clear();
  if (!file_ || cur_ >= end) return false;
  int64_t crlf = file_->FindCrLf(cur_, end);
  int64_t stop = crlf < 0 ? end : crlf + 2;
  // A 300000-byte line comes back as 204799 bytes without its CR LF, and the next call continues
  // from there.
  if (stop - cur_ > static_cast<int64_t>(kMaxLine - 1)) stop = cur_ + static_cast<int64_t>(kMaxLine - 1);
  file_->Append(cur_, stop, line);
  cur_ = stop;
  return true;
}

bool MimePart::FirstBodyLine(std::string& line) {
  cur_ = bodyStart;
  return NextBodyLine(line);
}

bool MimePart::NextBodyLine(std::string& line) {
  if (!ReadLine(line)) return false;
  // An encoded word broken over two lines is read as one line. Once the
  // open word is known, only what each joined line adds is searched for its
  // "?="; the line is searched again (from that word on) only when the word
  // closes, so a word left open over many lines costs no more than reading
  // them.
  std::string more;
  size_t from = 0;                  // the open word is at or after this
  size_t open = std::string::npos;  // its "=?", while it stays open
  size_t textStart = 0;             // where its text begins
  // Joining goes on only while the line ends in CR LF, stays under the cap and body text remains.
  while (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0 && line.size() < kMaxLine - 1 &&
         cur_ < end) {
    // With no word open, the search starts at from; finding no open word means the line is
    // complete.
    if (open == std::string::npos && !FindOpenBWord(line, from, open, textStart)) break;
    line.resize(line.size() - 2);
    const size_t joint = line.size();
    if (!ReadLine(more)) break;
    line += more;
    // A "?=" may also straddle the joint.
    if (line.find("?=", std::max(textStart, joint > 0 ? joint - 1 : 0)) != std::string::npos) {
      // The next open word must start after this word's "=?".
      from = open + 2;
      open = std::string::npos;
    }
  }
  return true;
}

// bodyStart starts at end, so a part whose header has not been read has an empty body; file_
// points into the tree, so parts cannot outlive it.
std::unique_ptr<MimePart> MimeTree::NewPart(MimePart* parent, int64_t start, int64_t end) {
  auto p = std::make_unique<MimePart>();
  p->parent = parent;
  p->start = start;
  p->end = end;
  p->bodyStart = end;
  p->depth = parent ? parent->depth + 1 : 0;
  p->file_ = &file_;
  return p;
}

bool MimeTree::Parse(const std::string& path) {
  path_ = path;
  current_ = nullptr;
  if (!file_.Open(path)) {
    // Even when the file does not open, root_ is an empty part, so callers always find a root.
    root_ = NewPart(nullptr, 0, 0);
    return false;
  }
  root_ = NewPart(nullptr, 0, file_.size());
  return ParsePart(*root_);
}

void MimeTree::ReadHeader(MimePart& part) {
  int64_t pos = part.start;
  bool sawType = false, sawEncoding = false, sawDisposition = false;
  while (pos < part.end) {
    // One field: up to its CR LF, with the folded lines after it.
    int64_t crlf = file_.FindCrLf(pos, part.end);
    int64_t lineEnd = crlf < 0 ? part.end : crlf;
    int64_t next = crlf < 0 ? part.end : crlf + 2;
    // A blank line ends the header; when none is found, bodyStart is clamped to end and the body
    // is empty.
    if (lineEnd == pos) {  // the empty line
      pos = next;
      break;
    }
    // Lines that start with a space or tab are folded continuations of the same field.
    while (next < part.end && (file_.At(next) == ' ' || file_.At(next) == '\t')) {
      crlf = file_.FindCrLf(next, part.end);
      lineEnd = crlf < 0 ? part.end : crlf;
      next = crlf < 0 ? part.end : crlf + 2;
    }
    std::string raw;
    // Only the first kMaxHeaderField bytes of a field are kept; pos still moves past the whole
    // field.
    file_.Append(pos, std::min(lineEnd, pos + static_cast<int64_t>(kMaxHeaderField)), raw);
    pos = next;
    std::string field;
    field.reserve(raw.size());
    // Each CR LF inside a folded field becomes one space.
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
        field.push_back(' ');
        ++i;
      } else {
        field.push_back(raw[i]);
      }
    }
    field = TrimRight(field);
    // A line of only blanks also ends the header, with the body after it.
    if (field.empty()) break;

    size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = TrimRight(field.substr(0, colon));
    const std::string value = field.substr(colon + 1);
    auto is = [&](const char* n) { return EqualsNoCaseCp932(name, n); };

    // These fields are decoded with the shared jis_ state, which is reset after each field.
    if (is("Date") || is("From") || is("To") || is("Cc") || is("Bcc") || is("Subject")) {
      std::string decoded = DecodeHeaderWords(field, jis_);
      jis_.Reset();
      // The block is shown before every text part of the message: bounded,
      // so a hostile message cannot multiply a huge header many times.
      if (part.messageHeader.size() + decoded.size() < kMaxMessageHeader)
        part.messageHeader += "\t" + decoded + "\r\n";
    } else if (is("Content-Type")) {
      sawType = true;
      MimeTokenizer t(value, MimeTokenizer::Specials::Rfc2045);
      MimeTokenizer::Token type = t.NextSignificant();
      MimeTokenizer::Token slash = t.NextSignificant();
      MimeTokenizer::Token sub = t.NextSignificant();
      if (type.kind == MimeTokenizer::Kind::Atom && slash.kind == MimeTokenizer::Kind::Special && slash.text == "/" &&
          sub.kind == MimeTokenizer::Kind::Atom) {
        part.type = type.text;
        part.subtype = sub.text;
        // Malformed parameters make the part text/plain, but the parameters read before the error
        // stay in contentType.
        if (!ReadParams(t, part.contentType)) {
          part.type = "text";
          part.subtype = "plain";
        }
      } else {
        part.type = "text";
        part.subtype = "plain";
      }
    } else if (is("Content-Transfer-Encoding")) {
      MimeTokenizer t(value, MimeTokenizer::Specials::Rfc2045);
      MimeTokenizer::Token tok = t.NextSignificant();
      if (tok.kind == MimeTokenizer::Kind::Atom) {
        part.transferEncoding = tok.text;
        sawEncoding = true;
      }
    } else if (is("Content-Disposition")) {
      MimeTokenizer t(value, MimeTokenizer::Specials::Rfc2045);
      MimeTokenizer::Token tok = t.NextSignificant();
      if (tok.kind == MimeTokenizer::Kind::Atom) {
        part.disposition = tok.text;
        sawDisposition = true;
        ReadParams(t, part.contentDisposition);
      }
    } else if (is("Content-ID")) {
      // contentId keeps the last Content-ID seen; contentIds keeps every one.
      part.contentId = value;
      part.contentIds.emplace_back(name, value);
    }
  }
  part.bodyStart = std::min(pos, part.end);
  // Appended even when no display field was found.
  part.messageHeader += kAttachmentMessageEnd;
  if (!sawType) {
    part.type = "text";
    part.subtype = "plain";
  }
  if (!sawEncoding) part.transferEncoding = "7bit";
  if (!sawDisposition) part.disposition = "not-attachment";
}

bool MimeTree::ParsePart(MimePart& part) {
  ReadHeader(part);
  // Depth counts from 0 at the root; a part at kMaxDepth keeps its header, but its body is not
  // split.
  if (part.depth >= kMaxDepth) return true;  // too deep: a leaf
  if (part.IsMultipart()) return Split(part);
  if (part.IsMessage()) {
    // The body of a message part is parsed as a whole message with its own header.
    part.children.push_back(NewPart(&part, part.bodyStart, part.end));
    return ParsePart(*part.children.back());
  }
  return true;
}

bool MimeTree::Split(MimePart& part) {
  const std::string* boundary = FindParam(part.contentType, "boundary");
  // With no boundary, or an empty one, the part is left without children.
  if (!boundary || boundary->empty()) return false;
  const std::string delimiter = "--" + *boundary;
  // A delimiter counts only at the start of a line: "--b" in the middle of
  // a text line is text.
  auto findDelimiter = [&](int64_t from) {
    for (int64_t m = file_.Find(delimiter, from, part.end); m >= 0; m = file_.Find(delimiter, m + 1, part.end))
      if (m == part.bodyStart || file_.At(m - 1) == '\n') return m;
    return int64_t{-1};
  };
  int64_t match = findDelimiter(part.bodyStart);
  if (match < 0) return false;

  std::vector<std::pair<int64_t, int64_t>> ranges;
  int64_t bodyStart = -1;
  while (match >= 0) {
    int64_t after = match + static_cast<int64_t>(delimiter.size());
    // With boundary "b", "--b--" closes; both dashes must lie inside the part.
    bool closing = file_.At(after) == '-' && file_.At(after + 1) == '-' && after + 1 < part.end;
    // A part's range ends where the delimiter starts, so the CR LF before the delimiter stays in
    // that part.
    if (bodyStart >= 0) ranges.emplace_back(bodyStart, match);
    if (closing) {
      // A closing delimiter before any opening one fails the split.
      if (bodyStart < 0) return false;  // the first delimiter may not close
      bodyStart = -1;
      break;
    }
    int64_t crlf = file_.FindCrLf(after, part.end);
    // A delimiter line with no CR LF after it fails the split.
    if (crlf < 0) return false;
    bodyStart = crlf + 2;
    match = findDelimiter(bodyStart);
  }
  // With no closing delimiter, the last part runs to the end of the parent.
  if (bodyStart >= 0) ranges.emplace_back(bodyStart, part.end);  // no closing delimiter

  bool ok = true;
  // Every range is parsed even after a failure; ok reports whether any failed.
  for (const auto& [begin, end] : ranges) {
    part.children.push_back(NewPart(&part, begin, end));
    // index is the child's position, which NextLeaf uses to find its next sibling.
    part.children.back()->index = part.children.size() - 1;
    if (!ParsePart(*part.children.back())) ok = false;
  }
  return ok;
}

MimePart* MimeTree::FirstLeaf() {
  MimePart* p = root_.get();
  while (p && !p->children.empty()) p = p->children.front().get();
  current_ = p;
  return p;
}

MimePart* MimeTree::NextLeaf() {
  MimePart* p = current_;
  // Climbs until some ancestor has a later sibling, then follows first children down from it;
  // after the last leaf, current_ becomes null.
  while (p && p->parent) {
    MimePart* parent = p->parent;
    size_t i = p->index;
    if (i + 1 < parent->children.size()) {
      p = parent->children[i + 1].get();
      while (!p->children.empty()) p = p->children.front().get();
      current_ = p;
      return p;
    }
    p = parent;
  }
  current_ = nullptr;
  return nullptr;
}

}  // namespace fennel
