/*
 * Builds what the three views of a mail show: the header strip, the text view and the HTML page.
 * Received mail, told by its path, is parsed and decoded leaf by leaf through DecodeLeaf, and
 * named attachments are saved on the way. Mail written here is laid out from its record's body and
 * attachment list instead. Both kinds end in TextViewLayout or HtmlLayout, which add an attachment
 * section only when the list names something. WriteMailView can then store the HTML page.
 */
#include "message/display.h"

#include <ctime>

#include "message/decode_leaf.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace fennel {
namespace {

// A list that is only CR LF counts as empty, so no attachment heading is shown for it.
bool HasAttachments(const std::string& list) { return !list.empty() && list != "\r\n"; }

std::string HtmlLayout(std::string text, const std::string& attachments, bool received) {
  bool iso2022 = false;
  if (received) {
    size_t notice = text.find(kHtmlNotice);
    // Everything before and including the HTML notice is replaced by a paragraph break, so the
    // page starts at the HTML itself; text without the notice stays whole.
    if (notice != std::string::npos) text.replace(0, notice + std::string(kHtmlNotice).size(), "<p>\r\n");
    // The heading is Japanese for received text only when it names ISO-2022-JP in one of these
    // spellings; written mail always gets it.
    for (const char* spelling :
         {"iso-2022-jp", "Iso-2022-Jp", "ISO-2022-JP", "iso_2022_jp", "Iso_2022_Jp", "ISO_2022_JP"})
      if (text.find(spelling) != std::string::npos) iso2022 = true;
  }
  // Joins a tag that a line break cut right after its "<".
  ReplaceAll(text, "<\r\n", "<");
  std::string page = text + "<BR>\r\n<BR>\r\n";
  if (HasAttachments(attachments)) {
    page += (!received || iso2022) ? "<b>--添付ファイル--" : "<b>--Attachment File--";
    page += "</b><BR>\r\n" + attachments + "<BR>\r\n";
  }
  return page;
}

}  // namespace

DecodedMessage DecodeMessageFile(const std::string& path, const std::string& saveDir, bool includeHtml,
                                 bool saveAttachments) {
  DecodedMessage m;
  MimeTree tree;
  m.parsed = tree.Parse(path);
  // A failed parse still decodes whatever leaves the tree yields, after this notice.
  if (!m.parsed) m.text = std::string(kCannotDisplay) + (includeHtml ? "<p>\r\n" : "\r\n");
  LeafContext ctx;
  ctx.saveDir = saveDir;
  ctx.includeHtml = includeHtml;
  ctx.saveAttachments = saveAttachments;
  // One context serves every leaf, so the unnamed-attachment counter and the JIS converter's state
  // carry from leaf to leaf.
  for (MimePart* leaf = tree.FirstLeaf(); leaf; leaf = tree.NextLeaf()) DecodeLeaf(tree, m.text, m.attachments, ctx);
  return m;
}

bool IsReceivedPath(const std::string& path) {
  // Only three characters, 12 from the end, are compared: "x/RCV123456789" is received, while any
  // path shorter than 12 is not.
  return path.size() >= 12 && path.compare(path.size() - 12, 3, "RCV") == 0;
}

std::string HeaderViewText(const ShownMail& mail) {
  std::string t;
  // For written mail the from field holds the recipients, so it is shown under 宛先.
  if (IsReceivedPath(mail.filePath))
    t += "差出人:" + mail.from + " " + "宛先:" + mail.to + "\r\n";
  else
    t += "宛先:" + mail.from + "\r\n";
  t += "件名:" + mail.subject + " ";
  t += IsReceivedPath(mail.filePath) ? "受信時刻:" : "送信時刻:";
  t += FormatLocalTime(mail.date, "%Y/%m/%d %H:%M:%S");
  return t;
}

std::string TextViewLayout(std::string text, const std::string& attachments) {
  std::string shown = std::move(text);
  shown += "\r\n\r\n";
  if (HasAttachments(attachments)) shown += "--添付ファイル--\r\n" + attachments + "\r\n";
  return shown;
}

std::string TextViewOfFile(const std::string& path, const std::string& saveDir) {
  // HTML is left out here, but attachments are still saved into saveDir.
  DecodedMessage m = DecodeMessageFile(path, saveDir, false);
  return TextViewLayout(std::move(m.text), m.attachments);
}

std::string TextViewText(const ShownMail& mail, const std::string& saveDir) {
  if (IsReceivedPath(mail.filePath)) return TextViewOfFile(mail.filePath, saveDir);
  return TextViewLayout(mail.bodyText, mail.attachmentPaths);
}

std::string HtmlPageOfText(const DecodedMessage& m) { return HtmlLayout(m.text, m.attachments, true); }

std::string HtmlPageOfFile(const std::string& path, const std::string& saveDir) {
  return HtmlPageOfText(DecodeMessageFile(path, saveDir, true));
}

std::string HtmlPage(const ShownMail& mail, const std::string& saveDir) {
  if (IsReceivedPath(mail.filePath)) return HtmlPageOfFile(mail.filePath, saveDir);
  return HtmlLayout(mail.bodyText, mail.attachmentPaths, false);
}

std::string WriteMailView(const std::string& dir, const std::string& page) {
  const std::string path = JoinPath(dir, kMailViewFile);
  WriteFileAtomic(path, page, 0600);
  return path;
}

}  // namespace fennel
