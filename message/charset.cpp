/*
 * Names, classifies and guesses the charsets of received body text, and turns that text into
 * Shift-JIS in whole lines. ClassifyCharset picks one of three paths for a TextDecoder: the JIS
 * converter, the system converter through ToCp932, or the bytes as they are. GuessCharset weighs
 * bytes as UTF-8, EUC-JP and Shift_JIS; CharsetForText keeps a label unless sample bytes
 * contradict it. TextDecoder keeps the unfinished last line in pending_ between Feed calls, so
 * Finish is needed at the end of a part or that line is never converted.
 */
#include "message/charset.h"

#include "platform/text.h"

namespace fennel {
namespace {

// Only ASCII letters are lowered; bytes above 0x7F stay as they are.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace

bool IsKnownCharset(std::string_view name) {
  const std::string n = Lower(name);
  for (const char* k : {"us-ascii", "us_ascii", "iso-8859-1", "iso_8859_1", "iso-2022-jp", "iso_2022_jp", "shift_jis",
                        "shift-jis", "windows-1252", "windows_1252", "utf-8", "utf_8", "default", "cp943c"})
    if (n == k) return true;
  return false;
}

CharsetKind ClassifyCharset(std::string_view name) {
  const std::string n = Lower(name);
  // The empty name is in this list, so a part with no name takes the Jis path.
  for (const char* k : {"", "iso-2022-jp", "iso_2022_jp", "csiso2022jp", "us-ascii", "us_ascii", "ascii", "default",
                        "shift_jis", "shift-jis", "sjis", "x-sjis", "cp943c", "cp932", "ms932", "windows-31j"})
    if (n == k) return CharsetKind::Jis;
  // Any other name is Converted only when ToCp932 gives a value for an empty text under that name;
  // otherwise Unknown.
  if (ToCp932("", std::string(name))) return CharsetKind::Converted;
  return CharsetKind::Unknown;
}

namespace {

// Broken characters when bytes are read as EUC-JP, and as Shift_JIS.
int EucErrors(std::string_view b) {
  int errors = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) continue;
    // d is 0 past the end, which fits no trail range, so a lead byte at the very end counts as one
    // error.
    const unsigned char d = i + 1 < b.size() ? static_cast<unsigned char>(b[i + 1]) : 0;
    if ((c >= 0xA1 && c <= 0xFE && d >= 0xA1 && d <= 0xFE) || (c == 0x8E && d >= 0xA1 && d <= 0xDF)) {
      ++i;
    } else if (c == 0x8F && i + 2 < b.size()) {
      i += 2;
    } else {
      ++errors;
    }
  }
  return errors;
}

int SjisErrors(std::string_view b) {
  int errors = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    // Half-width katakana 0xA1 to 0xDF are single bytes in Shift_JIS.
    if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
    const unsigned char d = i + 1 < b.size() ? static_cast<unsigned char>(b[i + 1]) : 0;
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && ((d >= 0x40 && d <= 0x7E) || (d >= 0x80 && d <= 0xFC)))
      ++i;
    else
      ++errors;
  }
  return errors;
}

bool HasEightBit(std::string_view b) {
  for (char c : b)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// A UTF-8 sample may end inside a character.
bool LooksUtf8(std::string_view b) {
  size_t end = b.size();
  // Drops up to three trailing continuation bytes, then the lead byte before them, so a sample cut
  // inside a character still validates: a sample ending E3 81 loses 81, then E3.
  for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(b[end - 1]) & 0xC0) == 0x80; ++k) --end;
  if (end > 0 && static_cast<unsigned char>(b[end - 1]) >= 0xC0) --end;
  return IsValidUtf8(b.substr(0, end));
}

}  // namespace

std::string GuessCharset(std::string_view bytes) {
  if (!HasEightBit(bytes)) return "ISO-2022-JP";
  if (LooksUtf8(bytes)) return "UTF-8";
  // A tie goes to Shift_JIS.
  return EucErrors(bytes) < SjisErrors(bytes) ? "EUC-JP" : "Shift_JIS";
}

std::string CharsetForText(const std::string* label, const std::function<std::string()>& sample) {
  if (!label || label->empty()) return GuessCharset(sample());
  const std::string n = Lower(*label);
  const bool sevenBit = n == "iso-2022-jp" || n == "iso_2022_jp" || n == "csiso2022jp" || n == "us-ascii" ||
                        n == "us_ascii" || n == "ascii";
  const bool utf8 = n == "utf-8" || n == "utf_8" || n == "utf8";
  if (!sevenBit && !utf8) return *label;  // nothing the bytes could prove wrong
  const std::string bytes = sample();
  if (sevenBit) return HasEightBit(bytes) ? GuessCharset(bytes) : *label;
  if (LooksUtf8(bytes)) return *label;
  // Broken UTF-8 under a UTF-8 label takes the guess instead.
  const std::string guess = GuessCharset(bytes);
  return guess == "UTF-8" ? *label : guess;
}

// kind_ is computed from charset_ after the move, which works because charset_ is declared before
// kind_.
TextDecoder::TextDecoder(std::string charset, JisConverter& jis)
    : charset_(std::move(charset)), kind_(ClassifyCharset(charset_)), jis_(jis) {}

void TextDecoder::ConvertLine(std::string_view line, std::string& out) {
  switch (kind_) {
    case CharsetKind::Jis:
      jis_.Convert(line, out, false);
      return;
    case CharsetKind::Converted:
      // A line the converter cannot turn is appended unchanged.
      out += ToCp932(line, charset_).value_or(std::string(line));
      return;
    case CharsetKind::Unknown:
      out.append(line);
      return;
  }
}

void TextDecoder::Feed(std::string_view bytes, std::string& out) {
  // Only the new bytes can hold a new line end: a long text without one is
  // never searched again from its start.
  size_t lf = bytes.rfind('\n');
  if (lf == std::string_view::npos) {
    pending_.append(bytes);
    return;
  }
  // Everything through the chunk's last line end is converted with what was pending. For example,
  // pending "ab" and Feed "c\nd" converts "abc\n" and keeps "d".
  pending_.append(bytes.substr(0, lf + 1));
  ConvertLine(pending_, out);
  pending_.assign(bytes.substr(lf + 1));
}

void TextDecoder::Finish(std::string& out) {
  // A last line without a line end is converted here; the clear leaves pending_ empty for further
  // feeding.
  if (!pending_.empty()) ConvertLine(pending_, out);
  pending_.clear();
}

}  // namespace fennel
