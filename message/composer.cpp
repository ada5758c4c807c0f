#include "message/composer.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

#include "message/base64.h"
#include "message/charset.h"
#include "message/header_words.h"
#include "message/jis.h"
#include "message/outgoing_header.h"
#include "message/scramble_text.h"
#include "platform/clock.h"
#include "platform/crand.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace fennel {
namespace {

uint32_t g_messageIdCounter = 0;

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::string_view kBoundaryPrefix = "=_ Boundary ";
constexpr std::string_view kBoundaryChars =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,-./:=?";

// Attachments are read this many bytes at a time: whole 51-byte groups, so
// every block but the last encodes to whole 68-character lines.
constexpr size_t kGroupBytes = 51;
constexpr size_t kReadBlock = kGroupBytes * 1024;
constexpr size_t kLineChars = 68;
constexpr size_t kFileBuffer = 256 * 1024;

struct TypeEntry {
  const char* extension;
  const char* type;
};
constexpr TypeEntry kContentTypes[] = {
    {"jar", "application/java-archive"},
    {"hqx", "application/mac-binhex40"},
    {"doc", "application/msword"},
    {"pdf", "application/pdf"},
    {"ai", "application/postscript"},
    {"eps", "application/postscript"},
    {"ps", "application/postscript"},
    {"rtf", "application/rtf"},
    {"tbt", "application/timbuktu"},
    {"toc", "application/toc"},
    {"hlp", "application/winhlp"},
    {"zip", "application/zip"},
    {"nar", "application/zip"},
    {"au", "audio/basic"},
    {"snd", "audio/basic"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"bmp", "image/bmp"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"jpz", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"pnz", "image/png"},
    {"tiff", "image/tiff"},
    {"tif", "image/tiff"},
    {"dwg", "image/vnd"},
    {"svf", "image/vnd"},
    {"css", "text/css"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"txt", "text/plain"},
    {"rtx", "text/richtext"},
    {"tsv", "text/tab-separated-values"},
    {"xml", "text/xml"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpe", "video/mpeg"},
    {"avi", "video/msvideo"},
    {"qt", "video/quicktime"},
    {"mov", "video/quicktime"},
    {"vdo", "video/vdo"},
};

struct tm LocalTime(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&tt, &tm);
  return tm;
}

bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// The envelope address of an item that is not a nickname.
std::string BareAddress(const std::string& item) {
  size_t open = item.find('<');
  if (open != std::string::npos) {
    size_t close = item.find('>', open + 1);
    // An unclosed "<" takes the rest of the item.
    return item.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  size_t paren = item.find('(');
  if (paren != std::string::npos) return item.substr(0, paren);
  return item;
}

// The body as its lines: CR LF, a lone CR and a lone LF each end a line.
std::vector<std::string_view> BodyLines(std::string_view body) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\r' && body[i] != '\n') continue;
    lines.push_back(body.substr(start, i - start));
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(body.substr(start));
  return lines;
}

// The message file. Every write is checked; after the first failure the
// rest is skipped and the composition reports the file as not written.
class MessageWriter {
 public:
  explicit MessageWriter(const std::string& path) : buffer_(new char[kFileBuffer]) {
    file_ = std::fopen(ToFsPath(path).c_str(), "wb");
    if (file_) std::setvbuf(file_, buffer_.get(), _IOFBF, kFileBuffer);
  }
  ~MessageWriter() {
    if (file_) std::fclose(file_);
  }
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;

  bool opened() const { return file_ != nullptr; }

  void Write(std::string_view bytes) {
    if (!file_ || failed_ || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
  }
  void Line(std::string_view text) {
    Write(text);
    Write("\r\n");
  }

  // Closes the file; true when every byte reached it.
  bool Close() {
    if (!file_) return false;
    bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed && !failed_;
  }

 private:
  std::unique_ptr<char[]> buffer_;  // must outlive file_
  FILE* file_ = nullptr;
  bool failed_ = false;
};

// The file's bytes as base64 lines of 68 characters. A file that cannot be
// opened (or read) gives no lines.
void WriteBase64File(MessageWriter& out, const std::string& path) {
  FILE* in = std::fopen(ToFsPath(path).c_str(), "rb");
  if (!in) return;
  std::unique_ptr<char[]> block(new char[kReadBlock]);
  std::string text;
  for (;;) {
    // Fill the whole block unless the file ends: only the last block may
    // hold a partial group, so only the last line carries "=" padding.
    size_t got = 0;
    while (got < kReadBlock) {
      size_t n = std::fread(block.get() + got, 1, kReadBlock - got, in);
      if (n == 0) break;
      got += n;
    }
    if (got == 0) break;
    std::string encoded = Base64Encode(std::string_view(block.get(), got));
    text.clear();
    text.reserve(encoded.size() + encoded.size() / kLineChars * 2 + 2);
    for (size_t i = 0; i < encoded.size(); i += kLineChars) {
      text.append(encoded, i, kLineChars);
      text += "\r\n";
    }
    out.Write(text);
    if (got < kReadBlock) break;
  }
  std::fclose(in);
}

// A line of a message may hold 998 characters; a text with a longer line
// goes in base64, which keeps every line as it is.
constexpr size_t kMaxLine = 998;
constexpr size_t kBase64Line = 76;

void WriteTextPart(MessageWriter& out, const std::string& body, bool scramble, OutgoingCharset cs) {
  std::vector<std::string> lines;
  bool longLine = false;
  for (std::string_view line : BodyLines(body)) {
    if (cs == OutgoingCharset::Utf8) {
      lines.push_back(Cp932ToUtf8(line));
    } else {
      std::string jis = SjisToJis(line);
      lines.push_back(scramble ? ScrambleText(jis) : jis);
    }
    longLine = longLine || lines.back().size() > kMaxLine;
  }
  out.Line(std::string(BodyLooksHtml(body) ? "Content-Type: text/html; charset=" : "Content-Type: text/plain; charset=") +
           CharsetName(cs));
  // UTF-8 has bytes with the eighth bit set, which a server greeted with
  // HELO need not take: base64 then, as for a line too long.
  if (!longLine && cs == OutgoingCharset::Iso2022Jp) {
    out.Line("Content-Transfer-Encoding: 7bit");
    out.Line("");
    // A line that starts with "." goes as it is: the SMTP session doubles
    // the dot when it sends the file.
    for (const std::string& line : lines) out.Line(line);
    return;
  }
  out.Line("Content-Transfer-Encoding: base64");
  out.Line("");
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  const std::string encoded = Base64Encode(text);
  for (size_t i = 0; i < encoded.size(); i += kBase64Line) out.Line(std::string_view(encoded).substr(i, kBase64Line));
}

// The charset of a text file to attach, by its first bytes (US-ASCII for
// plain ASCII).
std::string TextFileCharset(const std::string& path) {
  std::string head;
  if (FILE* f = std::fopen(ToFsPath(path).c_str(), "rb")) {
    head.resize(64 * 1024);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
  }
  const std::string guess = GuessCharset(head);
  return guess == "ISO-2022-JP" && head.find('\x1b') == std::string::npos ? "US-ASCII" : guess;
}

// RFC 2231 parameter sections of a CP932 value in UTF-8, each of at most
// about 60 characters and cut only between characters:
// "filename*0*=UTF-8''...;" "filename*1*=...;".
std::vector<std::string> Rfc2231Sections(const std::string& param, const std::string& cp932) {
  std::vector<std::string> encoded(1);
  for (size_t i = 0; i < cp932.size();) {
    const size_t len = IsCp932LeadByte(static_cast<unsigned char>(cp932[i])) && i + 1 < cp932.size() ? 2 : 1;
    std::string piece;
    for (unsigned char b : Cp932ToUtf8(std::string_view(cp932).substr(i, len))) {
      if (std::isalnum(b) || std::strchr("-._~!$&+^`|", b)) {
        piece.push_back(static_cast<char>(b));
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", b);
        piece += hex;
      }
    }
    if (encoded.back().size() + piece.size() > 60) encoded.emplace_back();
    encoded.back() += piece;
    i += len;
  }
  std::vector<std::string> sections;
  for (size_t n = 0; n < encoded.size(); ++n)
    sections.push_back(param + "*" + (encoded.size() > 1 ? std::to_string(n) + "*" : "") + "=" +
                       (n == 0 ? "UTF-8''" : "") + encoded[n]);
  return sections;
}

// The file name parameters of an attachment: a plain name as it is; any
// other in the RFC 2231 form (filename*=, continued when long), with the
// quoted encoded words that older readers understand in name=.
void WriteNameParameters(MessageWriter& out, const std::string& name, bool filename, OutgoingCharset cs) {
  const bool plain = name.find_first_of("\"\\") == std::string::npos &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
                     });
  if (plain) {
    out.Line(std::string("\t") + (filename ? "filename" : "name") + "=\"" + name + "\"");
    return;
  }
  if (!filename) {
    std::string words;
    for (const std::string& w : EncodedWords(name, cs)) words += (words.empty() ? "" : " ") + w;
    out.Line("\tname=\"" + words + "\"");
    return;
  }
  const std::vector<std::string> sections = Rfc2231Sections("filename", name);
  for (size_t n = 0; n < sections.size(); ++n) out.Line("\t" + sections[n] + (n + 1 < sections.size() ? ";" : ""));
}

// An attachment part; an empty content ID makes it "attachment" rather than
// "inline".
void WriteAttachmentPart(MessageWriter& out, const std::string& path, const std::string& contentId,
                         OutgoingCharset cs) {
  const std::string name = FileNameOfPath(path);
  std::string type = ContentTypeForFile(path);
  if (type.rfind("text/", 0) == 0) type += "; charset=" + TextFileCharset(path);
  out.Line("Content-Type: " + type + ";");
  WriteNameParameters(out, name, false, cs);
  out.Line(contentId.empty() ? "Content-Disposition: attachment;" : "Content-Disposition: inline;");
  WriteNameParameters(out, name, true, cs);
  if (!contentId.empty()) out.Line("Content-ID: <" + contentId + ">");
  out.Line("Content-Transfer-Encoding: base64");
  out.Line("");
  WriteBase64File(out, path);
}

}  // namespace

bool NeedsBeyondJis(std::string_view cp932) {
  for (size_t i = 0; i < cp932.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (!IsCp932LeadByte(c) || i + 1 >= cp932.size()) continue;
    if (c == 0x87 || c == 0xED || c == 0xEE || c >= 0xFA) return true;
    ++i;
  }
  return false;
}

RecipientField ParseRecipients(const std::string& field,
                               const std::function<std::optional<std::string>(const std::string&)>& nicknameAddress) {
  RecipientField result;
  if (field.empty()) return result;
  const std::vector<std::string> items = SplitAddressList(field);
  for (size_t n = 0; n < items.size(); ++n) {
    const std::string& item = items[n];
    if (n > 0) result.header += ",";
    std::optional<std::string> address;
    if (nicknameAddress) address = nicknameAddress(item);
    if (address) {
      result.header += "\"" + item + "\"<" + *address + ">";
    } else {
      result.header += item;
      address = BareAddress(item);
    }
    // An empty item ("a,,b", a trailing ",") keeps its place in the header
    // but sends to nobody.
    if (!IsBlank(*address)) result.addresses.push_back(*address);
  }
  return result;
}

std::string FormatDate() { return FormatDate(CurrentClock().Now()); }

std::string FormatDate(int64_t t) {
  struct tm tm = LocalTime(t);
  long offset = tm.tm_gmtoff / 60;  // minutes east of UTC
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kWeekdays[tm.tm_wday % 7],
                tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign,
                offset / 60, offset % 60);
  return buf;
}

const std::string& MessageIdProcessPart() {
  // Drawn once per process from the system's random source: two programs
  // that write mail in the same second (their counters both start at 0)
  // still give different identifiers.
  static const std::string part = [] {
    uint32_t r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
      r = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(CurrentClock().Now());
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", r);
    return std::string(buf);
  }();
  return part;
}

std::string MakeMessageId(const std::string& domain) {
  struct tm tm = LocalTime(CurrentClock().Now());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d.%lu.", tm.tm_mon + 1, tm.tm_mday, tm.tm_year, tm.tm_hour,
                tm.tm_min, tm.tm_sec, static_cast<unsigned long>(g_messageIdCounter));
  ++g_messageIdCounter;
  return buf + MessageIdProcessPart() + "@" + domain;
}

void ResetMessageIdCounter(uint32_t value) { g_messageIdCounter = value; }

std::string MakeBoundary(int length) {
  std::string boundary(kBoundaryPrefix);
  for (int i = static_cast<int>(kBoundaryPrefix.size()); i < length - 1; ++i)
    boundary += kBoundaryChars[static_cast<size_t>(CrtRand()) % kBoundaryChars.size()];
  return boundary;
}

std::string ContentTypeForFile(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot != std::string::npos) {
    std::string_view extension = std::string_view(path).substr(dot + 1);
    for (const TypeEntry& e : kContentTypes)
      if (EqualsNoCaseCp932(extension, e.extension)) return e.type;
  }
  return "application/octet-stream";
}

bool BodyLooksHtml(const std::string& body) {
  for (const char* tag : {"<HTML", "<Html", "<html", "<body", "<Body", "<BODY"})
    if (body.find(tag) != std::string::npos) return true;
  return false;
}

ComposedMessage ComposeMessage(const ComposeInput& input) {
  ComposedMessage result;
  result.path = JoinPath(input.mailDir, kSendingFileName);

  RecipientField to = ParseRecipients(input.to, input.nicknameAddress);
  RecipientField cc = ParseRecipients(input.cc, input.nicknameAddress);
  RecipientField bcc = ParseRecipients(input.bcc, input.nicknameAddress);
  result.toHeader = to.header;
  result.ccHeader = cc.header;
  result.bccHeader = bcc.header;
  for (const RecipientField* f : {&bcc, &cc, &to})
    result.recipients.insert(result.recipients.end(), f->addresses.begin(), f->addresses.end());

  MessageWriter out(result.path);
  if (!out.opened()) return result;

  // Phones of the carrier answer to the From address, so the reply-to
  // address stands there for them.
  const bool toCarrier = to.header.find(kMobileCarrierDomain) != std::string::npos;
  const std::string& fromAddress = toCarrier && !input.replyTo.empty() ? input.replyTo : input.mailAddress;
  const std::string& replyAddress = input.replyTo.empty() ? input.mailAddress : input.replyTo;

  OutgoingCharset cs = input.charset == ComposeInput::Charset::Utf8 ? OutgoingCharset::Utf8 : OutgoingCharset::Iso2022Jp;
  if (input.charset == ComposeInput::Charset::Auto) {
    bool beyond = false;
    for (const std::string* text : std::initializer_list<const std::string*>{&input.subject, &input.body, &input.userName, &to.header, &cc.header})
      beyond = beyond || NeedsBeyondJis(*text);
    for (const std::string& a : input.attachments) beyond = beyond || NeedsBeyondJis(FileNameOfPath(a));
    if (beyond) cs = OutgoingCharset::Utf8;
  }
  if (input.scramble) cs = OutgoingCharset::Iso2022Jp;
  out.Line("Date: " + FormatDate());
  out.Line(AddressListField("From", input.userName + " <" + fromAddress + ">", cs));
  if (!input.to.empty()) out.Line(AddressListField("To", to.header, cs));
  if (!input.cc.empty()) out.Line(AddressListField("Cc", cc.header, cs));
  // No Bcc line: every recipient would read it.
  if (!input.subject.empty()) out.Line(UnstructuredField("Subject", input.subject, cs));
  if (input.receiptRequest) out.Line(AddressListField("Disposition-Notification-To", input.mailAddress, cs));
  out.Line(AddressListField("Reply-To", input.userName + " <" + replyAddress + ">", cs));
  std::string domain = input.popAccount;
  if (input.scramble) domain += "ECR" + input.userId;
  domain += "." + input.smtpServer;
  result.messageId = MakeMessageId(domain);
  out.Line("Message-ID: <" + result.messageId + ">");
  if (!input.inReplyTo.empty()) out.Line("In-Reply-To: " + input.inReplyTo);
  if (!input.references.empty()) out.Line("References: " + input.references);
  out.Line("MIME-Version: 1.0");
  out.Line("X-Mail-Agent: Fennel");
  out.Line("X-Mail-Agent: By Quillon");

  // Empty entries (from "a,,b" in the stored list) are no attachments.
  std::vector<std::string> attachments;
  for (const std::string& a : input.attachments)
    if (!a.empty()) attachments.push_back(a);

  if (attachments.empty()) {
    WriteTextPart(out, input.body, input.scramble, cs);
  } else {
    const std::string boundary = MakeBoundary(30);
    out.Line("Content-Type: multipart/mixed;");
    out.Line("    boundary=\"" + boundary + "\"");
    out.Line("");
    out.Line("");
    out.Line("--" + boundary);

    // An HTML body that shows local files shows the attached copies instead.
    std::string body = input.body;
    std::vector<std::string> contentIds;
    const std::string idDomain = input.popAccount + "." + input.smtpServer;
    for (const std::string& path : attachments) {
      // A comma may not stand in a Content-ID; the body refers to the same
      // identifier, so it goes from both.
      std::string id = MakeMessageId(idDomain);
      ReplaceAll(id, ",", "");
      if (body.find(path) != std::string::npos) {
        ReplaceAll(body, path, "cid:" + id);
        contentIds.push_back(id);
      } else {
        contentIds.emplace_back();
      }
    }

    WriteTextPart(out, body, input.scramble, cs);
    for (size_t i = 0; i < attachments.size(); ++i) {
      out.Line("");
      out.Line("--" + boundary);
      WriteAttachmentPart(out, attachments[i], contentIds[i], cs);
    }
    out.Line("");
    out.Line("--" + boundary + "--");
  }

  result.ok = out.Close();
  return result;
}

}  // namespace fennel
