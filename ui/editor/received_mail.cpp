#include "ui/editor/received_mail.h"

#include "message/display.h"
#include "message/header_field.h"
#include "message/header_words.h"
#include "message/mail_date.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace fennel {
namespace {

constexpr const char* kHtmlMarkers[] = {"<HTML", "<Html", "<html", "<body", "<Body", "<BODY"};

}  // namespace

ReceivedMail LoadReceivedMail(const std::string& path, const std::string& mailDir, int64_t now) {
  ReceivedMail m;
  const std::vector<std::string> f = ReadHeaderFields(
      path, {"From:", "Cc:", "Bcc:", "Subject:", "Message-ID:", "References:", "To:", "Reply-To:", "Date:"});
  JisConverter jis;
  auto decode = [&jis](const std::string& v) {
    std::string d = DecodeHeaderWords(v, jis);
    jis.Reset();
    return d;
  };
  m.from = decode(f[0]);
  m.cc = decode(f[1]);
  m.bcc = decode(f[2]);
  for (char c : decode(f[3]))
    if (c != '\t') m.subject.push_back(c);
  m.inReplyTo = f[4];
  m.references = f[5].empty() ? f[4] : f[5] + " " + f[4];
  m.to = decode(f[6]);
  m.replyTo = decode(f[7]);
  m.date = now;
  if (!f[8].empty()) {
    const int64_t t = ParseMailDate(f[8]);
    if (t >= 0) m.date = t;
  }
  DecodedMessage d = DecodeMessageFile(path, mailDir, true);
  m.parsed = d.parsed;
  m.body = std::move(d.text);
  size_t start = 0;
  while (start < d.attachments.size()) {
    size_t end = d.attachments.find("\r\n", start);
    if (end == std::string::npos) end = d.attachments.size();
    if (end > start) m.attachments.push_back(JoinPath(mailDir, d.attachments.substr(start, end - start)));
    start = end + 2;
  }
  return m;
}

std::string QuoteText(const std::string& oldBody, Prompter& prompter) {
  size_t cut = std::string::npos;
  for (const char* marker : kHtmlMarkers) {
    cut = oldBody.find(marker);
    if (cut != std::string::npos) break;
  }
  std::string text = oldBody;
  if (cut != std::string::npos) {
    if (prompter.Show(kHtmlQuoteQuestion, MbIcon::Information, MbButtons::OkCancel) != MbAnswer::Ok) return oldBody;
    text = oldBody.substr(0, cut);
  }
  ReplaceAll(text, "\r\n", "\r\n>");
  return ">" + text;
}

std::string QuotedBody(const std::string& from, const std::string& quoteHead, const std::string& oldBody,
                       Prompter& prompter) {
  return from + quoteHead + "\r\n" + QuoteText(oldBody, prompter);
}

}  // namespace fennel
