/*
 * Reads vCard text into contacts and writes the address book back out as cards. ParseVCards picks
 * the file's encoding from its first bytes or a UTF-8 check. It breaks the text into physical
 * lines and joins folded or soft-broken quoted-printable lines into logical ones. ParseProperty
 * then splits each logical line into name, parameters and raw value. Between a BEGIN and an END
 * line, a CardBuilder collects the properties into one Contact, and DecodeValue turns each value
 * into CP932. ExportVCards goes the other way: each non-folder entry's fields are escaped and
 * converted from CP932 to UTF-8 by Escape, then folded by AppendFolded.
 */
#include "store/vcard.h"

#include <optional>
#include <vector>

#include "message/base64.h"
#include "message/line_ends.h"
#include "message/quoted_printable.h"
#include "platform/text.h"

namespace fennel {
namespace {

// Only the ASCII letters a to z change, by subtracting 32; every other byte is copied into a new
// string.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  // The prefix is compared without regard to case, so "begin:vcard" and "Begin:VCard" both match;
  // a line shorter than the prefix never matches.
  return s.size() >= prefix.size() && Upper(s.substr(0, prefix.size())) == Upper(prefix);
}

// The physical lines of the file (CR LF, LF or CR ends).
std::vector<std::string_view> PhysicalLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // A CR directly followed by LF is one line end, so "a\r\nb" gives "a" and "b", while "a\n\nb"
    // keeps the empty line between them.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last line end becomes the final line; an end at the very end of the text adds
  // no empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Where the value begins: the first ":" outside double quotes.
size_t ValueColon(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // Each double quote toggles the state, so in X-A;P="a:b":v the colon inside the quotes is
    // passed over and the one before v is returned.
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

bool IsQuotedPrintable(std::string_view line) {
  const size_t colon = ValueColon(line);
  // Only the upper-cased part before the value colon is searched, so ENCODING=quoted-printable and
  // the bare 2.1 parameter both count, but a value that merely contains the word does not.
  return colon != std::string_view::npos && Upper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

// Folded lines joined: a line that begins with a blank continues the one
// before; a quoted-printable value ending in "=" goes on on the next line.
std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> out;
  bool softBreak = false;
  for (std::string_view line : PhysicalLines(text)) {
    // The trailing "=" is removed and the whole next line is appended unchanged, leading blanks
    // included, because in quoted-printable they are data.
    if (!out.empty() && softBreak) {
      out.back().pop_back();  // the "="
      out.back().append(line);
    } else if (!out.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      // Only the single folding blank is dropped: "NOTE:ab" followed by " cd" gives "NOTE:abcd".
      out.back().append(line.substr(1));
    } else {
      if (line.empty()) {
        softBreak = false;
        continue;
      }
      out.emplace_back(line);
    }
    // This is recomputed after every kept line, so a joined line that still ends in "=" goes on
    // over a further line. The quoted-printable check keeps a plain or base64 value ending in "="
    // padding from swallowing the next property.
    softBreak = !out.back().empty() && out.back().back() == '=' && IsQuotedPrintable(out.back());
  }
  return out;
}

// One content line split into its parts. types gathers every TYPE value and every bare parameter
// that is not an encoding, each followed by a comma, e.g. "HOME,PREF,".
struct Property {
  std::string name;     // upper case, group removed
  std::string charset;  // from CHARSET=
  bool qp = false;
  bool base64 = false;
  std::string types;    // TYPE values, upper case
  std::string value;    // raw bytes
};

std::optional<Property> ParseProperty(const std::string& line) {
  const size_t colon = ValueColon(line);
  // Without a colon there is no value, and a colon in first place leaves no name; either way the
  // caller counts the line as unreadable.
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  Property p;
  p.value = line.substr(colon + 1);
  std::vector<std::string> parts;
  {
    std::string cur;
    bool quoted = false;
    // The part before the colon is split at semicolons outside double quotes, so a quoted
    // parameter value may hold a semicolon.
    for (size_t i = 0; i < colon; ++i) {
      const char c = line[i];
      if (c == '"') quoted = !quoted;
      if (c == ';' && !quoted) {
        parts.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    parts.push_back(cur);
  }
  std::string name = Upper(parts[0]);
  // A group prefix is dropped: "item1.EMAIL" becomes "EMAIL".
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
  if (name.empty()) return std::nullopt;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  p.name = name;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string param = Upper(parts[i]);
    const size_t eq = param.find('=');
    // A parameter without "=" gets an empty key and is judged by its value alone, which is how 2.1
    // cards write QUOTED-PRINTABLE, BASE64 or PREF.
    const std::string key = eq == std::string::npos ? std::string() : param.substr(0, eq);
    std::string v = eq == std::string::npos ? param : param.substr(eq + 1);
    std::erase(v, '"');
    // The charset is cut from the original text rather than the upper-cased copy, so its spelling
    // is kept; its quotes are removed after the loop.
    if (key == "CHARSET") p.charset = parts[i].substr(eq + 1);
    else if (key == "ENCODING" || key.empty()) {
      if (v == "QUOTED-PRINTABLE") p.qp = true;
      else if (v == "B" || v == "BASE64") p.base64 = true;
      else if (key.empty()) p.types += v + ",";
    } else if (key == "TYPE") {
      p.types += v + ",";
    }
  }
  std::erase(p.charset, '"');
  return p;
}

// The value as CP932: transfer encoding undone, then the charset (the
// parameter's, else the file's).
std::string DecodeValue(const Property& p, bool fileIsUtf8) {
  std::string bytes;
  if (p.qp) DecodeQpBytes(p.value, bytes);
  else if (p.base64) Base64Decoder().DecodeAppend(p.value, bytes);
  else bytes = p.value;
  // When the converter returns nothing for the named charset, the value falls back to the file's
  // own encoding below.
  if (!p.charset.empty()) {
    if (std::optional<std::string> s = ToCp932(bytes, p.charset)) return *s;
  }
  // A file that is not UTF-8 is already CP932 (a Shift-JIS file, or a UTF-16 one converted up
  // front), so its bytes are kept as they are.
  return fileIsUtf8 ? Utf8ToCp932(bytes) : bytes;
}

// Splits at unescaped sep (never inside a two-byte character) and undoes
// the escapes: "\n" a line break, "\," "\;" "\\" the character.
std::vector<std::string> SplitUnescape(const std::string& s, char sep) {
  // The result starts with one empty part, so even an empty input gives one element and Unescape's
  // [0] always exists.
  std::vector<std::string> out(1);
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Both bytes of a two-byte character are copied together, so a second byte equal to a
    // backslash or to sep is never read as an escape or a split.
    if (IsCp932LeadByte(c) && i + 1 < s.size()) {
      out.back().push_back(s[i]);
      out.back().push_back(s[++i]);
    } else if (c == '\\' && i + 1 < s.size()) {
      const char n = s[++i];
      if (n == 'n' || n == 'N') out.back() += "\r\n";
      else out.back().push_back(n);
    } else if (sep && c == static_cast<unsigned char>(sep)) {
      out.emplace_back();
    } else {
      out.back().push_back(s[i]);
    }
  }
  return out;
}

std::string Unescape(const std::string& s) { return SplitUnescape(s, 0)[0]; }

bool HasNonAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Collects one card. any marks that some property was taken, because a card with none gives no
// contact; preferredFirst lets only the first PREF address move to the front.
struct CardBuilder {
  Contact c;
  std::string nameFromN;
  bool any = false;
  bool preferredFirst = false;

  void Take(const Property& p, bool utf8) {
    const std::string v = DecodeValue(p, utf8);
    any = true;
    if (p.name == "FN") {
      if (c.fullName.empty()) c.fullName = Unescape(v);
    } else if (p.name == "N") {
      std::vector<std::string> n = SplitUnescape(v, ';');
      n.resize(5);
      const std::string& family = n[0];
      const std::string& given = n[1];
      // Japanese names family first, Western ones given first.
      const bool japanese = HasNonAscii(family) || HasNonAscii(given);
      // The last N read wins, and it is used only when no FN was seen. "N:Family;Given" gives
      // "Given Family"; a part with a byte of 0x80 or above puts the family name first.
      nameFromN = japanese ? family + (family.empty() || given.empty() ? "" : " ") + given
                           : given + (family.empty() || given.empty() ? "" : " ") + family;
    } else if (p.name == "NICKNAME") {
      if (c.nickname.empty()) c.nickname = SplitUnescape(v, ',')[0];
    } else if (p.name == "EMAIL") {
      std::string mail = Unescape(v);
      // The preferred address first.
      if (p.types.find("PREF") != std::string::npos && !preferredFirst) {
        // A PREF address goes to the front only once; a second PREF address is appended like any
        // other.
        c.emails.insert(c.emails.begin(), mail);
        preferredFirst = true;
      } else {
        c.emails.push_back(mail);
      }
    } else if (p.name == "NOTE") {
      const std::string note = ToCrLf(Unescape(v));
      // Several NOTE lines are joined with CR LF, in file order.
      c.note = c.note.empty() ? note : c.note + "\r\n" + note;
    } else if (p.name == "CATEGORIES") {
      for (std::string& cat : SplitUnescape(v, ',')) c.categories.push_back(std::move(cat));
    } else if (p.name == "GENDER" || p.name == "X-GENDER") {
      const std::string g = Upper(SplitUnescape(v, ';')[0]);
      // Only female values are recognised; anything else leaves the kind the contact already had.
      if (g == "F" || g == "FEMALE" || g == "女性") c.kind = CAddressDetail::kFemale;
    }
  }

  Contact Finish() {
    if (c.fullName.empty()) c.fullName = nameFromN;
    return std::move(c);
  }
};

void AppendFolded(std::string& out, const std::string& line) {
  // At most 75 bytes a line, never inside a UTF-8 character.
  size_t at = 0;
  size_t room = 75;
  while (line.size() - at > room) {
    size_t cut = at + room;
    while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line, at, cut - at);
    out += "\r\n ";
    at = cut;
    room = 74;
  }
  out.append(line, at, std::string::npos);
  out += "\r\n";
}

// A text value in UTF-8 with its commas, semicolons, backslashes and line
// breaks escaped.
std::string Escape(const std::string& cp932) {
  std::string s;
  for (size_t i = 0; i < cp932.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(cp932[i]);
    // Two-byte characters are copied before any escaping, so a second byte equal to a backslash
    // stays unescaped; this is why escaping runs on CP932 and the conversion to UTF-8 comes last.
    if (IsCp932LeadByte(c) && i + 1 < cp932.size()) {
      s.push_back(cp932[i]);
      s.push_back(cp932[++i]);
      continue;
    }
    if (c == '\\' || c == ';' || c == ',') {
      s.push_back('\\');
      s.push_back(static_cast<char>(c));
    } else if (c == '\r') {
      // CR LF, a lone CR and a lone LF each become one "\n" escape.
      if (i + 1 < cp932.size() && cp932[i + 1] == '\n') ++i;
      s += "\\n";
    } else if (c == '\n') {
      s += "\\n";
    } else {
      s.push_back(static_cast<char>(c));
    }
  }
  return Cp932ToUtf8(s);
}

}  // namespace

ContactReadResult ParseVCards(std::string_view bytes) {
  ContactReadResult result;
  std::string converted;
  bool utf8 = true;
  // A leading UTF-8 byte order mark is dropped and the file is read as UTF-8.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes = bytes.substr(3);
  } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    // Text that starts with a UTF-16 byte order mark is converted to CP932 and held in converted,
    // which bytes then views; its values are not converted again.
    converted = ForeignTextToCp932(bytes);
    bytes = converted;
    utf8 = false;
  } else {
    // Without a mark, the file counts as UTF-8 only if all of it is valid UTF-8; otherwise it is
    // read as CP932.
    utf8 = IsValidUtf8(bytes);
  }
  std::optional<CardBuilder> card;
  auto finish = [&] {
    if (card && card->any) result.contacts.push_back(card->Finish());
    card.reset();
  };
  for (const std::string& line : LogicalLines(bytes)) {
    if (StartsWithNoCase(line, "BEGIN:VCARD")) {
      // A BEGIN inside an open card counts one problem, but the open card is still kept.
      if (card) ++result.problems;  // the card before had no END
      finish();
      card.emplace();
      continue;
    }
    if (StartsWithNoCase(line, "END:VCARD")) {
      if (!card) ++result.problems;
      finish();
      continue;
    }
    // Lines outside any card are skipped without being counted.
    if (!card) continue;  // text between cards
    const std::optional<Property> p = ParseProperty(line);
    if (!p) {
      ++result.problems;
      continue;
    }
    card->Take(*p, utf8);
  }
  // A file that ends inside a card counts one problem, and that card is still kept.
  if (card) ++result.problems;
  finish();
  // The error text is set whenever no contact came out, whether the file held no cards or only
  // empty ones.
  if (result.contacts.empty()) result.error = "vCard の連絡先が見つかりませんでした。";
  return result;
}

std::string ExportVCards(const CListInfo& store) {
  std::string out;
  for (const auto& a : store.addresses) {
    if (a->kind == CAddressDetail::kFolder) continue;
    out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    // FN falls back to the nickname when the full name is empty, so every card has an FN line.
    AppendFolded(out, "FN:" + Escape(a->fullName.empty() ? a->nickname : a->fullName));
    AppendFolded(out, "NICKNAME:" + Escape(a->nickname));
    if (!a->mailAddress.empty()) AppendFolded(out, "EMAIL:" + Escape(a->mailAddress));
    if (!a->memo.empty()) AppendFolded(out, "NOTE:" + Escape(a->memo));
    if (!a->category.empty()) AppendFolded(out, "CATEGORIES:" + Escape(a->category));
    // GENDER is always written: F for female entries, M for every other kind.
    out += a->kind == CAddressDetail::kFemale ? "GENDER:F\r\n" : "GENDER:M\r\n";
    out += "END:VCARD\r\n";
  }
  return out;
}

}  // namespace fennel
