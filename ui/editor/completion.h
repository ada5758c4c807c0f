// Word completion of the address fields (To, Cc, Bcc and the reply-to
// field): a sorted list of candidate words, and what a typed character or a
// lost focus does with it. Texts are CP932; the window converts at its edge.
#pragma once

#include <string>
#include <vector>

namespace fennel {

// The text after the last separator (white space, or "," between
// addresses); the whole text when there is none.
std::string LastWord(const std::string& text);

class CompletionList {
 public:
  static constexpr size_t kMaxCandidates = 512;
  static constexpr size_t kMinLength = 3;  // bytes

  // Adds a candidate in byte order; refused when shorter than 3 bytes,
  // already there, or the list is full. True when added.
  bool Add(const std::string& word);
  const std::vector<std::string>& candidates() const { return words_; }

  // After a character was typed into text (text already holds it): a
  // space or a line feed first takes the last word of the trimmed text as
  // a candidate; a backspace does nothing. Returns the rest of the first
  // candidate that begins with the last word, for the field to append and
  // select (empty: nothing to complete).
  std::string OnTyped(const std::string& text, char typed);
  // The field lost the focus: the last word of its trimmed text is kept.
  void OnFocusOut(const std::string& text);

 private:
  std::vector<std::string> words_;
};

}  // namespace fennel
