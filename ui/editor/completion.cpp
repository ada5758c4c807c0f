/*
 * Finds the word being typed in CP932 text and keeps a sorted, capped, duplicate-free list of
 * candidates. OnTyped and OnFocusOut both pass the last word of the trimmed text to Add, and
 * OnTyped then matches the untrimmed last word as a prefix.
 */
#include "ui/editor/completion.h"

#include <algorithm>

#include "platform/text.h"

namespace fennel {
namespace {

bool IsSeparator(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

}  // namespace

std::string LastWord(const std::string& text) {
  // Walked character by character: the second byte of a two-byte
  // character may have the value of a separator.
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A lead byte at the very end has no second byte, so it is tested as a single byte.
    if (IsCp932LeadByte(c) && i + 1 < text.size()) {
      // The full-width space separates words too.
      if (c == 0x81 && static_cast<unsigned char>(text[i + 1]) == 0x40) start = i + 2;
      i += 2;
      continue;
    }
    if (IsSeparator(c)) start = i + 1;
    ++i;
  }
  return text.substr(start);
}

bool CompletionList::Add(const std::string& word) {
  if (word.size() < kMinLength || words_.size() >= kMaxCandidates) return false;
  // lower_bound keeps words_ in byte order and lands on an equal word if there is one, so a
  // duplicate is found without a scan.
  auto at = std::lower_bound(words_.begin(), words_.end(), word);
  if (at != words_.end() && *at == word) return false;
  words_.insert(at, word);
  return true;
}

std::string CompletionList::OnTyped(const std::string& text, char typed) {
  if (typed == '\b') return {};
  // For example, with text "abc " and a typed space, "abc" is added. LastWord(text) is then empty,
  // so nothing is offered.
  if (typed == ' ' || typed == '\n' || typed == '\r') Add(LastWord(TrimCp932Space(text)));
  const std::string word = LastWord(text);
  if (word.empty()) return {};
  // The list is sorted, so the match is the smallest candidate with that prefix. For example, "ab"
  // against "abc" and "abd" returns "c".
  for (const std::string& c : words_)
    if (c.compare(0, word.size(), word) == 0) return c.substr(word.size());
  return {};
}

void CompletionList::OnFocusOut(const std::string& text) { Add(LastWord(TrimCp932Space(text))); }

}  // namespace fennel
