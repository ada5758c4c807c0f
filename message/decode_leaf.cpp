#include "message/decode_leaf.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "message/base64.h"
#include "message/charset.h"
#include "message/header_words.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace fennel {
namespace {

// The value of a parameter in its RFC 2231 form (base*=, or sections
// base*0*=, base*1=, ... in the order of their numbers), as one
// "charset'language'%XX..." text; false when there is none.
bool JoinRfc2231(const ParamList& list, std::string_view base, std::string& joined) {
  struct Section {
    int index;
    bool encoded;
    std::string value;
  };
  std::vector<Section> sections;
  for (const auto& [n, v] : list) {
    std::string_view nv(n);
    const size_t star = nv.find('*');
    if (star == std::string_view::npos || !EqualsNoCaseCp932(nv.substr(0, star), base)) continue;
    std::string_view rest = nv.substr(star + 1);  // "", "0*", "1", ...
    const bool encoded = rest.empty() || rest.back() == '*';
    if (!rest.empty() && rest.back() == '*') rest.remove_suffix(1);
    int index = 0;
    for (char c : rest) index = c >= '0' && c <= '9' && index < 100000 ? index * 10 + (c - '0') : index;
    sections.push_back({index, encoded, v});
  }
  if (sections.empty()) return false;
  std::stable_sort(sections.begin(), sections.end(), [](const Section& x, const Section& y) { return x.index < y.index; });
  joined.clear();
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (i == 0 && !s.encoded) joined += "''";  // no charset: the bytes as they are
    if (s.encoded) {
      joined += s.value;
      continue;
    }
    for (unsigned char c : s.value) {
      if (c == '%' || c == '\'' || c >= 0x80) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        joined += hex;
      } else {
        joined.push_back(static_cast<char>(c));
      }
    }
  }
  return true;
}

// The file name a part gives itself: the filename of its Content-Disposition
// or the name of its Content-Type, in the RFC 2231 form or as a plain value
// (an encoded word in it decoded).
bool AttachmentName(const MimePart& p, JisConverter& jis, std::string& name) {
  const std::pair<const ParamList*, const char*> places[] = {{&p.contentDisposition, "filename"},
                                                             {&p.contentType, "name"},
                                                             {&p.contentType, "filename"}};
  for (const auto& [list, base] : places) {
    std::string joined;
    if (JoinRfc2231(*list, base, joined)) {
      name = DecodeRfc2231Value(joined, jis);
      jis.Reset();
      return true;
    }
    for (const auto& [n, v] : *list) {
      if (!EqualsNoCaseCp932(n, base)) continue;
      name = DecodeHeaderWords(v, jis);
      jis.Reset();
      return true;
    }
  }
  return false;
}

// The first bytes of a text part, decoded from its transfer encoding: what
// its charset is told by when its label is missing or wrong.
std::string TextSample(MimePart& p, bool base64, bool qp) {
  constexpr size_t kSample = 1024;
  std::string sample, line;
  Base64Decoder b64;
  QpDecoder qpd;
  for (bool more = p.FirstBodyLine(line); more && sample.size() < kSample; more = p.NextBodyLine(line)) {
    if (base64)
      b64.DecodeAppend(line, sample);
    else if (qp)
      qpd.DecodeLine(line, sample);
    else
      sample += line;
  }
  return sample;
}

// A name for a part that gives none: "添付N" and an extension from its type.
std::string UnnamedAttachmentName(const MimePart& p, int n) {
  struct Ext {
    const char* type;
    const char* ext;
  };
  static const Ext kExts[] = {
      {"application/pdf", "pdf"},     {"application/zip", "zip"},      {"application/msword", "doc"},
      {"application/rtf", "rtf"},     {"image/jpeg", "jpg"},           {"image/png", "png"},
      {"image/gif", "gif"},           {"image/bmp", "bmp"},            {"image/tiff", "tif"},
      {"audio/mpeg", "mp3"},          {"video/mp4", "mp4"},            {"text/plain", "txt"},
      {"text/html", "html"},          {"text/csv", "csv"},             {"message/rfc822", "eml"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
      {"application/vnd.ms-excel", "xls"},
  };
  const std::string type = p.type + "/" + p.subtype;
  std::string ext = "bin";
  for (const Ext& e : kExts)
    if (EqualsNoCaseCp932(type, e.type)) ext = e.ext;
  return "添付" + std::to_string(n) + "." + ext;
}

// A saved attachment, written through a buffer of 64 KB into a temporary
// file of the directory; it gets its name only once it is complete.
class OutputFile {
 public:
  ~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  bool Create(const std::string& dir) {
    std::string tmpl = ToFsPath(JoinPath(dir, ".attachment-XXXXXX"));
    fd_ = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    temp_ = tmpl;
    return true;
  }
  void Write(const std::string& bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kBuffer) Flush();
  }
  // Closes the file; false when a write failed.
  bool Finish() {
    Flush();
    bool ok = ok_ && close(fd_) == 0;
    fd_ = -1;
    return ok;
  }
  // The temporary file (UTF-8 path); it is removed with the object unless
  // Keep() was called.
  const std::string& temp() const { return temp_; }
  void Keep() { temp_.clear(); }

 private:
  static constexpr size_t kBuffer = 65536;
  void Flush() {
    const char* p = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0 && fd_ >= 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    buffer_.clear();
  }
  int fd_ = -1;
  bool ok_ = true;
  std::string temp_;
  std::string buffer_;
};

// "name (k).ext" for the k-th file of one name (k = 1: the name itself).
std::string NumberedName(const std::string& name, int k) {
  if (k == 1) return name;
  size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(k) + ")" + name.substr(dot);
}

// Decodes the part into dir under fileName. A file of that name that holds
// other bytes is never replaced (an earlier file of the user, another
// attachment of this mail): the part gets "name (2).ext", "name (3).ext", ...
// A file with the very same bytes (this mail shown before) is used as it is.
bool SaveAttachment(MimePart& part, bool base64, bool qp, const std::string& dir, const std::string& fileName,
                    std::string& outPath) {
  OutputFile out;
  if (!out.Create(dir)) return false;
  Base64Decoder b64;
  QpDecoder qpd;
  std::string line, decoded;
  for (bool more = part.FirstBodyLine(line); more; more = part.NextBodyLine(line)) {
    decoded.clear();
    if (base64)
      b64.DecodeAppend(line, decoded);
    else if (qp)
      qpd.DecodeLine(line, decoded);
    else
      decoded = line;
    out.Write(decoded);
  }
  if (qp) {
    decoded.clear();
    qpd.Flush(decoded);
    out.Write(decoded);
  }
  if (!out.Finish()) return false;
  const std::string temp = FromFsPath(out.temp());
  for (int k = 1; k <= 1000; ++k) {
    const std::string path = JoinPath(dir, NumberedName(fileName, k));
    if (RenameNoReplace(temp, path)) {
      out.Keep();
      outPath = path;
      return true;
    }
    if (errno != EEXIST) return false;
    if (SameFileBytes(temp, path)) {
      outPath = path;
      return true;  // the temporary copy goes with out
    }
  }
  return false;
}

}  // namespace

std::string SafeFileName(const std::string& name) {
  std::string s;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (IsCp932LeadByte(c) && i + 1 < name.size()) {
      // "\" (0x5C) may be the second byte of a two-byte character.
      s.push_back(name[i]);
      s.push_back(name[++i]);
      continue;
    }
    if (c == '/' || c == '\\') {
      s.clear();  // only the last path component counts
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;
    s.push_back(static_cast<char>(c));
  }
  size_t b = s.find_first_not_of(' ');
  s = b == std::string::npos ? std::string() : s.substr(b);
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  if (s.empty() || s == "." || s == "..") s = "attachment";
  return s;
}

void DecodeLeaf(MimeTree& tree, std::string& text, std::string& attachments, LeafContext& ctx) {
  MimePart* p = tree.current();
  if (!p) return;
  if (!tree.opened()) {
    text += kCannotOpenPart;
    return;
  }
  // A part is an attachment when it says so or names a file, and so is
  // every part that is neither text nor a message: its bytes never go into
  // the text. Text is shown whatever its transfer encoding.
  // A multipart left as a leaf (nested too deep) shows nothing.
  if (EqualsNoCaseCp932(p->type, "multipart")) return;
  std::string givenName;
  const bool named = AttachmentName(*p, ctx.jis, givenName);
  const bool textPart = EqualsNoCaseCp932(p->type, "text");
  const bool messagePart = EqualsNoCaseCp932(p->type, "message");
  int kind = textPart ? 1 : 3;
  if (named || EqualsNoCaseCp932(p->disposition, "attachment") || (!textPart && !messagePart)) kind = 2;

  const MimePart* message = p->EnclosingMessage();
  const bool base64 = EqualsNoCaseCp932(p->transferEncoding, "base64");
  const bool qp = EqualsNoCaseCp932(p->transferEncoding, "quoted-printable");

  if (kind == 2) {
    std::string name = named ? SafeFileName(givenName) : UnnamedAttachmentName(*p, ++ctx.unnamed);
    std::string fileName;
    for (char c : name)
      if (c != '\t') fileName.push_back(c);
    std::string outPath;
    if (ctx.saveAttachments && !SaveAttachment(*p, base64, qp, ctx.saveDir, fileName, outPath)) {
      text += kCannotCreateAttachment;
      return;
    }
    // The name shown is the one the file got.
    if (ctx.saveAttachments) name = FileNameOfPath(outPath);
    if (message) text += "\t (See attachment file=" + name + ")\r\n";
    attachments += name + "\r\n";
    if (!ctx.saveAttachments) return;
    std::string id;
    for (char c : p->contentId)
      if (c != '<' && c != '>' && c != ' ') id.push_back(c);
    if (!id.empty()) ReplaceAll(text, "cid:" + id, outPath);
    return;
  }

  // Kinds 1 and 3: text to show.
  if (kind == 1 && message) text += p->MessageHeaderPart()->messageHeader;
  const std::string* cs = FindParam(p->contentType, "charset");
  const std::string charset = CharsetForText(cs, [&] { return TextSample(*p, base64, qp); });
  TextDecoder textDecoder(charset, ctx.jis);
  if (!IsKnownCharset(charset) && textDecoder.kind() == CharsetKind::Unknown) text += kUnknownCharsetNotice;

  bool suppress = false;
  const std::string& sub = p->subtype;
  if (!(EqualsNoCaseCp932(sub, "plain") || EqualsNoCaseCp932(sub, "enriched") || EqualsNoCaseCp932(sub, "octet-stream") ||
        EqualsNoCaseCp932(sub, "rfc822-headers"))) {
    if (EqualsNoCaseCp932(sub, "html")) {
      text += kHtmlNotice;
      suppress = !ctx.includeHtml;
    } else {
      text += "メールの本文が正しく認識できない形式(" + std::string(kind == 1 ? "text" : "message") + "/" + sub +
              ")を含んでいます。正しく表示できないかもしれません。";
    }
  }

  const bool indent = kind == 1 && message;
  const size_t shownFrom = text.size();
  const bool jisKind = textDecoder.kind() != CharsetKind::Converted;
  auto emit = [&](const std::string& s) {
    if (suppress || s.empty()) return;
    if (!indent) {
      text += s;
      return;
    }
    // One tab before each line.
    size_t start = 0;
    while (start < s.size()) {
      size_t lf = s.find('\n', start);
      size_t stop = lf == std::string::npos ? s.size() : lf + 1;
      text += "\t";
      text.append(s, start, stop - start);
      start = stop;
    }
  };

  Base64Decoder b64;
  QpDecoder qpd;
  std::string line, bytes, decoded;
  for (bool more = p->FirstBodyLine(line); more; more = p->NextBodyLine(line)) {
    decoded.clear();
    if (base64) {
      bytes.clear();
      b64.DecodeAppend(line, bytes);
      textDecoder.Feed(bytes, decoded);
    } else if (qp) {
      bytes.clear();
      qpd.DecodeLine(line, bytes);
      if (!bytes.empty()) textDecoder.ConvertLine(bytes, decoded);
    } else if (jisKind) {
      decoded = DecodeHeaderWords(line, ctx.jis);
    } else {
      std::string converted;
      textDecoder.ConvertLine(line, converted);
      decoded = DecodeHeaderWords(converted, ctx.jis);
    }
    emit(decoded);
  }
  decoded.clear();
  if (qp) {
    bytes.clear();
    qpd.Flush(bytes);
    if (!bytes.empty()) textDecoder.ConvertLine(bytes, decoded);
  }
  textDecoder.Finish(decoded);
  emit(decoded);
  // The next part's text starts on a line of its own, also after a part
  // (base64 text, say) whose last line has no line break.
  if (!suppress && shownFrom < text.size() && text.back() != '\n') text += "\r\n";
}

}  // namespace fennel
