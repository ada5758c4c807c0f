#include "message/outgoing_header.h"

#include "message/base64.h"
#include "message/jis.h"
#include "platform/text.h"

namespace fennel {
namespace {

// A header line is folded before a word that would take it past this.
constexpr size_t kFoldAt = 78;
// The bytes an encoded word carries: 48 characters of base64, so a word
// stays within 75 characters and also fits the first line after a field
// name ("Subject: " + "=?ISO-2022-JP?B?" + 48 + "?=" is 75).
constexpr size_t kJisWordBytes = 36;
constexpr size_t kUtf8WordBytes = 36;

// A word of a field and the white space before it; no white space means no
// place to fold.
struct Token {
  std::string space;
  std::string text;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The length of the character at i of a CP932 text.
size_t CharLength(std::string_view s, size_t i) {
  return IsCp932LeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

bool IsJapanese(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  return CharLength(s, i) == 2 || c >= 0x80;
}

bool AllAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string WordBytes(std::string_view cp932, OutgoingCharset cs) {
  return cs == OutgoingCharset::Utf8 ? Cp932ToUtf8(cp932) : SjisToJis(cp932);
}

// Plain text as words, each with the white space before it.
void AddPlainWords(std::string_view text, std::string space, std::vector<Token>& out) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) space += text[i++];
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) {
      out.push_back({space, std::string(text.substr(start, i - start))});
      space.clear();
    }
  }
}

void AddEncodedWords(std::string_view cp932, std::string space, OutgoingCharset cs, std::vector<Token>& out) {
  for (std::string& w : EncodedWords(cp932, cs)) {
    out.push_back({space, std::move(w)});
    space = " ";  // readers drop the blank between two encoded words
  }
}

// Text as plain words and encoded words: a Japanese run takes the plain
// characters that touch it up to the next blank (so "写真.bin" stays one
// word), and runs with only blanks between them go into one.
void AddText(std::string_view text, std::string space, OutgoingCharset cs, std::vector<Token>& out) {
  // The pieces: [start, end) and whether each is to be encoded.
  struct Piece {
    size_t start, end;
    bool encoded;
  };
  std::vector<Piece> pieces;
  size_t i = 0;
  while (i < text.size()) {
    // The next word: up to a blank.
    const size_t wordStart = i;
    bool japanese = false;
    while (i < text.size() && !IsBlank(text[i])) {
      japanese = japanese || IsJapanese(text, i);
      i += CharLength(text, i);
    }
    const size_t wordEnd = i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (wordEnd == wordStart) continue;
    if (japanese && !pieces.empty() && pieces.back().encoded) {
      pieces.back().end = wordEnd;  // with the blanks between, into one run
    } else {
      pieces.push_back({wordStart, wordEnd, japanese});
    }
  }
  size_t at = 0;  // the text before a piece is its white space
  for (const Piece& p : pieces) {
    std::string before = at == 0 ? space + std::string(text.substr(0, p.start)) : std::string(text.substr(at, p.start - at));
    if (p.encoded)
      AddEncodedWords(text.substr(p.start, p.end - p.start), before, cs, out);
    else
      AddPlainWords(text.substr(p.start, p.end - p.start), before, out);
    at = p.end;
  }
}

std::string Fold(std::string_view name, const std::vector<Token>& tokens) {
  std::string out(name);
  out += ":";
  size_t line = out.size();
  bool any = false;
  for (const Token& t : tokens) {
    if (any && !t.space.empty() && line + t.space.size() + t.text.size() > kFoldAt) {
      out += "\r\n";
      line = 0;
    }
    out += t.space;
    out += t.text;
    line += t.space.size() + t.text.size();
    any = true;
  }
  return out;
}

std::string Trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// A display name as a phrase: as it is, quoted, or encoded words.
void AddPhrase(std::string_view display, OutgoingCharset cs, std::vector<Token>& out) {
  if (!AllAscii(display)) {
    AddEncodedWords(display, " ", cs, out);
    return;
  }
  if (display.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos) {
    AddPlainWords(display, " ", out);
    return;
  }
  std::string quoted = "\"";
  for (char c : display) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += "\"";
  out.push_back({" ", quoted});
}

void AddAddressItem(std::string_view item, OutgoingCharset cs, std::vector<Token>& out) {
  const size_t lt = item.find('<');
  if (lt != std::string_view::npos) {
    const size_t gt = item.find('>', lt + 1);
    std::string display = Trimmed(item.substr(0, lt));
    if (display.size() >= 2 && display.front() == '"' && display.back() == '"')
      display = display.substr(1, display.size() - 2);
    const std::string address =
        Trimmed(item.substr(lt + 1, gt == std::string_view::npos ? std::string_view::npos : gt - lt - 1));
    if (!display.empty()) AddPhrase(display, cs, out);
    out.push_back({" ", "<" + address + ">"});
    return;
  }
  const size_t paren = item.find('(');
  if (paren != std::string_view::npos) {
    out.push_back({" ", Trimmed(item.substr(0, paren))});
    const size_t close = item.rfind(')');
    const std::string_view comment =
        item.substr(paren + 1, close == std::string_view::npos || close < paren ? std::string_view::npos
                                                                                 : close - paren - 1);
    if (AllAscii(comment)) {
      out.push_back({" ", "(" + std::string(comment) + ")"});
    } else {
      std::vector<std::string> words = EncodedWords(comment, cs);
      for (size_t w = 0; w < words.size(); ++w)
        out.push_back({" ", (w == 0 ? "(" : "") + words[w] + (w + 1 == words.size() ? ")" : "")});
    }
    return;
  }
  out.push_back({" ", Trimmed(item)});
}

}  // namespace

const char* CharsetName(OutgoingCharset cs) { return cs == OutgoingCharset::Utf8 ? "UTF-8" : "ISO-2022-JP"; }

std::vector<std::string> EncodedWords(std::string_view cp932, OutgoingCharset cs) {
  const size_t limit = cs == OutgoingCharset::Utf8 ? kUtf8WordBytes : kJisWordBytes;
  const std::string prefix = std::string("=?") + CharsetName(cs) + "?B?";
  std::vector<std::string> words;
  size_t start = 0;
  while (start < cp932.size()) {
    // As many whole characters as the word holds (at least one).
    size_t end = start + CharLength(cp932, start);
    std::string bytes = WordBytes(cp932.substr(start, end - start), cs);
    while (end < cp932.size()) {
      const size_t next = end + CharLength(cp932, end);
      std::string more = WordBytes(cp932.substr(start, next - start), cs);
      if (more.size() > limit) break;
      bytes = std::move(more);
      end = next;
    }
    words.push_back(prefix + Base64Encode(bytes) + "?=");
    start = end;
  }
  return words;
}

std::string UnstructuredField(std::string_view name, std::string_view cp932, OutgoingCharset cs) {
  std::vector<Token> tokens;
  AddText(cp932, " ", cs, tokens);
  return Fold(name, tokens);
}

std::vector<std::string> SplitAddressList(std::string_view items) {
  std::vector<std::string> out;
  std::string item;
  bool quoted = false;
  for (size_t i = 0; i < items.size(); i += CharLength(items, i)) {
    const char c = items[i];
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      out.push_back(std::move(item));
      item.clear();
      continue;
    }
    item.append(items.substr(i, CharLength(items, i)));
  }
  out.push_back(std::move(item));
  return out;
}

std::string AddressListField(std::string_view name, std::string_view items, OutgoingCharset cs) {
  std::vector<Token> tokens;
  for (const std::string& raw : SplitAddressList(items)) {
    const std::string item = Trimmed(raw);
    if (item.empty()) continue;
    if (!tokens.empty()) tokens.back().text += ",";
    AddAddressItem(item, cs, tokens);
  }
  return Fold(name, tokens);
}

}  // namespace fennel
