#include "ui/editor/unsendable.h"

#include <cstdio>

#include "platform/text.h"

namespace fennel {
namespace {

constexpr std::string_view kGeta = "\x81\xAC";

// The length of the UTF-8 character at s[i] (1 for a stray byte).
size_t CharLength(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return i + n <= s.size() ? n : 1;
}

uint32_t CodePoint(const std::string& ch) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(ch.data());
  switch (ch.size()) {
    case 1: return p[0];
    case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    case 4: return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    default: return 0xFFFD;
  }
}

// Whether the converted text holds a geta mark (read character by
// character: its bytes may sit across two other characters).
bool HoldsGeta(const std::string& cp932) {
  for (size_t i = 0; i < cp932.size();) {
    if (IsCp932LeadByte(static_cast<unsigned char>(cp932[i])) && i + 1 < cp932.size()) {
      if (cp932.compare(i, 2, kGeta) == 0) return true;
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

bool Sendable(const std::string& ch) {
  if (ch == "\xE3\x80\x93") return true;  // U+3013, the geta mark itself
  const std::string c = Utf8ToCp932(ch);
  return !c.empty() && c != kGeta;
}

}  // namespace

std::vector<UnsendableChar> FindUnsendable(const std::vector<FormText>& fields) {
  std::vector<UnsendableChar> found;
  for (size_t f = 0; f < fields.size(); ++f) {
    const std::string& text = fields[f].utf8;
    // Most text converts whole; only a field that does not is gone through.
    if (!HoldsGeta(Utf8ToCp932(text))) continue;
    int line = 1;
    int column = 0;
    for (size_t i = 0; i < text.size();) {
      const size_t n = CharLength(text, i);
      const std::string ch = text.substr(i, n);
      i += n;
      if (ch == "\n") {
        ++line;
        column = 0;
        continue;
      }
      if (n == 1 && static_cast<unsigned char>(ch[0]) < 0x80) {
        ++column;
        continue;
      }
      if (!Sendable(ch)) {
        UnsendableChar u;
        u.place = fields[f].multiLine ? fields[f].place + " " + std::to_string(line) + " 行目" : fields[f].place;
        u.utf8Char = ch;
        u.line = line;
        u.column = column;
        u.fieldIndex = static_cast<int>(f);
        found.push_back(std::move(u));
      }
      column += n == 4 ? 2 : 1;
    }
  }
  return found;
}

std::string CodePointName(const std::string& utf8Char) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(CodePoint(utf8Char)));
  return buf;
}

std::string UnsendableMessage(const std::vector<UnsendableChar>& found, size_t limit) {
  std::string text = kUnsendableHead;
  for (size_t i = 0; i < found.size() && i < limit; ++i)
    text += "\r\n" + found[i].place + ": " + CodePointName(found[i].utf8Char);
  if (found.size() > limit) text += "\r\nほか " + std::to_string(found.size() - limit) + " 文字";
  return text;
}

}  // namespace fennel
