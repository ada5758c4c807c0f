// The charsets of received text and how each is turned into Shift-JIS.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "message/jis.h"

namespace fennel {

// The names the program has always accepted for body text.
bool IsKnownCharset(std::string_view name);

inline constexpr const char* kUnknownCharsetNotice =
    "This message body part uses an unknown or unsupported character set.  It may notdisplay correctly.";

enum class CharsetKind {
  Jis,        // ISO-2022-JP and what needs no conversion (Shift-JIS, ASCII)
  Converted,  // converted by the system's converters (UTF-8, EUC-JP, ...)
  Unknown,    // nobody knows it: the bytes pass as they are
};

CharsetKind ClassifyCharset(std::string_view name);

// The charset of text bytes by their look: UTF-8 when they are valid UTF-8
// with some 8-bit byte, ISO-2022-JP when they are 7-bit (with its escapes
// or plain ASCII), else EUC-JP or Shift_JIS, whichever reads with fewer
// broken characters.
std::string GuessCharset(std::string_view bytes);

// The charset to read a text part's bytes with: its label, unless the
// label is missing or the bytes cannot be in it (8-bit bytes under a 7-bit
// label, broken UTF-8 under UTF-8); then the guess. sample gives the first
// bytes of the part; it is asked only when the label needs checking.
std::string CharsetForText(const std::string* label, const std::function<std::string()>& sample);

// Turns decoded text bytes of a charset into Shift-JIS, line by line: a
// multi-byte character is never cut, because only whole lines are converted.
class TextDecoder {
 public:
  TextDecoder(std::string charset, JisConverter& jis);
  // Appends bytes; complete lines are converted and appended to out.
  void Feed(std::string_view bytes, std::string& out);
  // The rest, at the end of the part.
  void Finish(std::string& out);
  // One whole line, converted at once.
  void ConvertLine(std::string_view line, std::string& out);
  CharsetKind kind() const { return kind_; }

 private:
  std::string charset_;
  CharsetKind kind_;
  JisConverter& jis_;
  std::string pending_;
};

}  // namespace fennel
