// A received mail as the mail window shows it (view mode), and the body of
// a reply or a forward made from it: the head line and the quoted text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/prompter.h"

namespace fennel {

inline constexpr const char* kHtmlQuoteQuestion = "ＨＴＭＬ部分が含まれています。テキストのみにしますか？";
inline constexpr const char* kDefaultQuoteHead = "によって書かれました。";

struct ReceivedMail {
  std::string from;
  std::string cc;
  std::string bcc;
  std::string subject;  // without tabs
  std::string to;
  std::string replyTo;
  std::string inReplyTo;   // the mail's Message-ID
  std::string references;  // its References + " " + its Message-ID
  int64_t date = 0;
  std::string body;                      // CR LF line ends
  std::vector<std::string> attachments;  // full paths (saved into the mail directory)
  bool parsed = false;
};

// Reads the header fields and decodes the body of a received message file;
// named attachments are saved into mailDir. now stands in for a missing Date.
ReceivedMail LoadReceivedMail(const std::string& path, const std::string& mailDir, int64_t now);

// The quoted form of an old body: every line begins with ">". A body with
// HTML in it asks first whether to keep the text only (then the text before
// the HTML is quoted); Cancel keeps the old body as it is, unquoted.
std::string QuoteText(const std::string& oldBody, Prompter& prompter);

// The body of a reply or a forward: from + quoteHead + CR LF, then the
// quoted text.
std::string QuotedBody(const std::string& from, const std::string& quoteHead, const std::string& oldBody,
                       Prompter& prompter);

}  // namespace fennel
