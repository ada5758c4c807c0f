#include "ui/editor/mailto.h"

#include <vector>

#include "message/line_ends.h"
#include "platform/text.h"

namespace fennel {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualsAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

void Append(std::string& list, const std::string& more) {
  if (more.empty()) return;
  if (!list.empty()) list += ",";
  list += more;
}

}  // namespace

bool PercentDecode(std::string_view in, std::string& out) {
  std::string bytes;
  bool ok = true;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
      int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
      ok = false;
    }
    bytes += in[i];
  }
  if (!IsValidUtf8(bytes)) {
    out.assign(in);
    return false;
  }
  out = std::move(bytes);
  return ok;
}

MailtoFields ParseMailto(std::string_view text) {
  MailtoFields f;
  // Blanks around a link pasted from somewhere.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  if (text.size() >= 7 && EqualsAscii(text.substr(0, 7), "mailto:")) text.remove_prefix(7);
  const size_t q = text.find('?');
  auto decode = [&f](std::string_view part) {
    std::string out;
    if (!PercentDecode(part, out)) f.broken = true;
    return out;
  };
  f.to = decode(text.substr(0, q));
  if (q == std::string_view::npos) return f;
  for (std::string_view field : Split(text.substr(q + 1), '&')) {
    if (field.empty()) continue;
    const size_t eq = field.find('=');
    if (eq == std::string_view::npos) {
      f.broken = true;  // a field without a value: no place to put it
      continue;
    }
    const std::string_view name = field.substr(0, eq);
    const std::string value = decode(field.substr(eq + 1));
    if (EqualsAscii(name, "to"))
      Append(f.to, value);
    else if (EqualsAscii(name, "cc"))
      Append(f.cc, value);
    else if (EqualsAscii(name, "bcc"))
      Append(f.bcc, value);
    else if (EqualsAscii(name, "subject"))
      f.subject = value;
    else if (EqualsAscii(name, "body"))
      f.body = ToCrLf(value);
    else if (EqualsAscii(name, "in-reply-to"))
      f.inReplyTo = value;
    // Other header fields of a link (RFC 6068 allows any) are not taken:
    // a link must not set what the user does not see.
  }
  return f;
}

}  // namespace fennel
