// Characters a mail cannot carry. The window's fields hold Unicode; the
// mail is CP932 inside and ISO-2022-JP on the wire, so a character CP932
// lacks (an emoji, 𠮷, other scripts) would be lost on the way. They are
// found with their place before a send or a save, and the user changes them.
#pragma once

#include <string>
#include <vector>

namespace fennel {

inline constexpr const char* kUnsendableHead =
    "次の文字はメールで送ることができません。該当する箇所を直してから、もう一度操作してください。";

// One field of the form as the window holds it.
struct FormText {
  std::string place;  // CP932: "宛先", "件名", "本文" ...
  std::string utf8;
  bool multiLine = false;  // places are given with their line number
};

struct UnsendableChar {
  std::string place;     // CP932: "件名", "本文 12 行目"
  std::string utf8Char;  // the character
  int line = 0;          // from 1
  int column = 0;        // in UTF-16 units from the start of the line, as the window counts
  int fieldIndex = 0;    // index in the fields given
};

// Every character of the fields that the CP932 conversion would lose, in
// order. U+3013 (the geta mark) itself is CP932.
std::vector<UnsendableChar> FindUnsendable(const std::vector<FormText>& fields);

// "U+1F600": how a box in CP932 names a character it cannot show.
std::string CodePointName(const std::string& utf8Char);

// The box text: the head, then one line per character (at most limit,
// then how many more), each as place + ": " + its code point.
std::string UnsendableMessage(const std::vector<UnsendableChar>& found, size_t limit = 10);

}  // namespace fennel
