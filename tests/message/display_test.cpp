// Real-looking messages through the parser and the display texts.
#include "message/display.h"

#include <gtest/gtest.h>

#include <filesystem>


#include "message/decode_leaf.h"
#include "message/mime_part.h"
#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// Joins the compile-time fixture directory and the file name with "/".
std::string Fixture(const std::string& name) { return std::string(FENNEL_FIXTURES_DIR) + "/" + name; }

// Each test gets its own directory, and the views save attachments there.
class DisplayTest : public testing::Test {
 protected:
  // The text view of a fixture, saving its attachments into dir.
  std::string TextView(const std::string& name) { return TextViewOfFile(Fixture(name), dir.path()); }
  test::TempDir dir;
};

// With no attachments, the view ends the text with two more CR LFs.
TEST_F(DisplayTest, IsoTwoThousandTwentyTwoText) {
  EXPECT_EQ(TextView("jis_plain.eml"), "こんにちは。\r\n来週の会議は①番会議室です。\r\n\r\n\r\n");
}

TEST_F(DisplayTest, AttachmentWithJapaneseNameIsSavedByteForByte) {
  std::string shown = TextView("mixed_attachment.eml");
  EXPECT_EQ(shown.rfind("資料を添付します。\r\n", 0), 0u) << shown;
  EXPECT_NE(shown.find("\r\n\r\n--添付ファイル--\r\n見積書.pdf\r\n\r\n"), std::string::npos) << shown;
  // The attachment is saved under its decoded Japanese name.
  std::string pdf = test::ReadFile(ToFsPath(dir / "見積書.pdf"));
  ASSERT_GT(pdf.size(), 1000u);
  EXPECT_EQ(pdf.substr(0, 8), "%PDF-1.4");
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  // Checks that a byte of value 255 is kept as it is.
  EXPECT_EQ(static_cast<unsigned char>(pdf[9 + 255]), 255);
}

// A saved attachment never replaces a file it did not write for this mail:
// a name taken by other bytes gets " (2)", " (3)" before its extension,
// also for two attachments of one mail, and names that are no names ("",
// ".", "..") each get a file of their own. Showing the mail again makes no
// new files.
TEST_F(DisplayTest, SavedAttachmentsNeverReplaceOtherFiles) {
  // Builds one 7bit octet-stream part. The CR LF before the next "--b" ends up in the saved file,
  // as the expected "first\r\n" shows.
  auto part = [](const std::string& name, const std::string& body) {
    return "--b\r\nContent-Type: application/octet-stream; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + body + "\r\n";
  };
  const std::string mail = "Message-ID: <a@x>\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n" +
                           part("keep.txt", "first") + part("keep.txt", "second") + part("", "empty name") +
                           part(".", "dot") + part("..", "dot dot") + "--b--\r\n";
  const std::string file = dir / "RCVaaaaa.tmp";
  test::WriteFile(file, mail);
  test::TempDir out;
  // The user's file already holds the name the first attachment asks for.
  test::WriteFile(out / "keep.txt", "the user's own file");
  const std::string shown = TextViewOfFile(file, out.path());
  EXPECT_EQ(test::ReadFile(out / "keep.txt"), "the user's own file");
  EXPECT_EQ(test::ReadFile(out / "keep (2).txt"), "first\r\n");
  EXPECT_EQ(test::ReadFile(out / "keep (3).txt"), "second\r\n");
  EXPECT_EQ(test::ReadFile(out / "attachment"), "empty name\r\n");
  EXPECT_EQ(test::ReadFile(out / "attachment (2)"), "dot\r\n");
  EXPECT_EQ(test::ReadFile(out / "attachment (3)"), "dot dot\r\n");
  // The attachment list gives each file under the name it was saved as, suffix included.
  EXPECT_NE(shown.find("keep (2).txt\r\nkeep (3).txt\r\nattachment\r\n"), std::string::npos)
      << "the list names the files as saved: " << shown;
  // Counts every entry in the output directory.
  auto count = [&] {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(out.path()); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
  };
  // The user's file plus the five attachments.
  EXPECT_EQ(count(), 6u);
  // Shown a second time, the view writes no new files and names the same ones.
  EXPECT_EQ(TextViewOfFile(file, out.path()), shown) << "shown again: the same files";
  EXPECT_EQ(count(), 6u);
}

// Mail as common programs write it: the text shown, every attachment saved
// under its name, no byte of an attachment in the text.
TEST_F(DisplayTest, AttachmentsAndTextsAsOtherProgramsWriteThem) {
  // Built with an explicit length of 11 so the NUL byte is kept.
  const std::string pdf = std::string("%PDF-1.4\0\x01\x02", 11) + "binary\xff";
  struct Case {
    const char* what;
    std::string parts;         // between the first "--b" and the closing one
    std::string text;          // the text view's text before the attachment list
    std::string savedName;     // the saved file ("" for none)
    std::string savedBytes;
  };
  // pdf as one base64 line. Each case that has one saves it.
  const std::string pdf64 = "JVBERi0xLjQAAQJiaW5hcnn/\r\n";
  const Case cases[] = {
      {"name only in Content-Disposition",
       "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=report.pdf\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n" + pdf64,
       "", "report.pdf", pdf},
      {"RFC 2231 name in sections",
       "Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
       " filename*0*=UTF-8''%E5%A0%B1%E5%91%8A;\r\n filename*1*=%E6%9B%B8.pdf\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n" + pdf64,
       "", "報告書.pdf", pdf},
      {"encoded word in the quotes of filename",
       "Content-Type: application/octet-stream\r\n"
       "Content-Disposition: attachment; filename=\"=?UTF-8?B?5aCx5ZGK5pu4LnBkZg==?=\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n" + pdf64,
       "", "報告書.pdf", pdf},
      {"a PDF without any name",
       "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" + pdf64, "", "添付1.pdf", pdf},
      {"a delimiter in the middle of a line is text",
       "Content-Type: text/plain; charset=us-ascii\r\n\r\nthis text mentions --b in the middle\r\nand goes on\r\n",
       "this text mentions --b in the middle\r\nand goes on\r\n", "", ""},
      {"base64 text without a last line break",
       "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "5pys5paH44Gn44GZ\r\n--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nsecond part\r\n",
       "本文です\r\nsecond part\r\n", "", ""},
      // A charset label missing or wrong: the bytes tell.
      {"unlabelled UTF-8", "Content-Type: text/plain\r\n\r\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n", "日本語\r\n", "", ""},
      {"unlabelled EUC-JP", "Content-Type: text/plain\r\n\r\n\xC6\xFC\xCB\xDC\xB8\xEC\r\n", "日本語\r\n", "", ""},
      {"unlabelled Shift_JIS", "Content-Type: text/plain\r\n\r\n\x93\xFA\x96\x7B\x8C\xEA\r\n", "日本語\r\n", "", ""},
      {"UTF-8 under an ISO-2022-JP label",
       "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n", "日本語\r\n", "",
       ""},
      {"base64 HTML reads like 7bit HTML",
       "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "PGh0bWw+PGJvZHk+aGk8L2JvZHk+PC9odG1sPg==\r\n",
       kHtmlNotice, "", ""},
  };
  // Numbering gives each case its own file, and each case also gets a fresh output directory.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / ("RCVcase" + std::to_string(++n) + ".tmp");
    test::WriteFile(file, "Message-ID: <a@x>\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n" +
                              c.parts + "--b--\r\n");
    test::TempDir out;
    DecodedMessage m = DecodeMessageFile(file, out.path(), false);
    // m.attachments lists the saved names, each followed by CR LF.
    EXPECT_EQ(m.text, c.text);
    // Without a saved file, the attachment list must be empty.
    if (c.savedName.empty()) {
      EXPECT_EQ(m.attachments, "");
      continue;
    }
    EXPECT_EQ(m.attachments, c.savedName + "\r\n");
    EXPECT_EQ(test::ReadFile(ToFsPath(out / c.savedName)), c.savedBytes);
  }
}

TEST_F(DisplayTest, HtmlAlternativeInTextAndHtmlViews) {
  std::string text = TextView("alternative_html.eml");
  // The plain alternative is shown with the notice, never the HTML source.
  EXPECT_NE(text.find("お知らせです。PLAIN-END\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(kHtmlNotice), std::string::npos);
  EXPECT_EQ(text.find("<html>"), std::string::npos) << "the HTML source stays out of the text view";

  std::string page = HtmlPageOfFile(Fixture("alternative_html.eml"), dir.path());
  // The HTML page begins with the HTML part.
  EXPECT_EQ(page.rfind("<p>\r\n<html>", 0), 0u) << "the plain alternative before the notice is dropped: " << page;
  // The image after the HTML part is saved and the page points at it.
  EXPECT_NE(page.find("<img src=\"" + dir.path() + "/logo.png\">"), std::string::npos) << page;
  EXPECT_NE(page.find("<b>--Attachment File--</b><BR>\r\nlogo.png\r\n<BR>\r\n"), std::string::npos);
  EXPECT_TRUE(FileExists(dir / "logo.png"));
}

// The attached message's headers sit between dashed lines, and every line is indented by a tab.
TEST_F(DisplayTest, ForwardedMessageShowsItsHeadersIndented) {
  EXPECT_EQ(TextView("rfc822.eml"),
            "転送します。\r\n"
            "\t-----Attachment Message-----\r\n"
            "\tDate: Tue, 08 Dec 2026 08:00:00 +0900\r\n"
            "\tFrom: 佐藤 <sato@example.jp>\r\n"
            "\tTo: jiro@example.jp\r\n"
            "\tSubject: 元の件名\r\n"
            "\t----------------------------\r\n"
            "\t元の本文です。\r\n"
            "\r\n\r\n");
}

TEST_F(DisplayTest, BrokenStructures) {
  // A missing closing delimiter still shows both parts.
  EXPECT_EQ(TextView("no_closing.eml"), "first\r\nsecond and last\r\n\r\n\r\n");
  EXPECT_EQ(TextView("no_boundary.eml").rfind("このメールは表示することができません。\r\n", 0), 0u);
  // Two hundred levels of nesting: no crash; below the limit the content is a leaf.
  MimeTree tree;
  EXPECT_TRUE(tree.Parse(Fixture("deep_nesting.eml")));
  // Parsing must still yield a first leaf after two hundred levels.
  MimePart* leaf = tree.FirstLeaf();
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->depth, MimeTree::kMaxDepth);
  // The deep leaf contributes no text.
  EXPECT_EQ(TextView("deep_nesting.eml"), "\r\n\r\n");
}

TEST_F(DisplayTest, CharsetsOtherThanIsoTwoThousandTwentyTwo) {
  EXPECT_EQ(TextView("base64_text.eml"), "ベース64の本文です。\r\n二行目。\r\n\r\n\r\n");
  EXPECT_EQ(TextView("sjis.eml"), "シフトJISの本文①です。\r\n\r\n\r\n");
  EXPECT_EQ(TextView("eucjp.eml"), "EUCの本文です。\r\n\r\n\r\n");
  std::string utf8 = TextView("utf8.eml");
  EXPECT_EQ(utf8.rfind("日本語の本文です。絵文字〓も。\r\n", 0), 0u) << utf8;
  EXPECT_NE(utf8.find("--添付ファイル--\r\n表.txt\r\n"), std::string::npos) << utf8;
  // The attachment keeps its raw UTF-8 bytes, with no conversion.
  EXPECT_EQ(test::ReadFile(ToFsPath(dir / "表.txt")), "\xE8\xA1\xA8\xE3\x81\xAE\xE4\xB8\xAD\xE8\xBA\xAB");
}

TEST_F(DisplayTest, HostileNameStaysInTheDirectory) {
  test::TempDir outside;
  std::string nested = outside / "a/b";
  MakeDirs(nested);
  std::string shown = TextViewOfFile(Fixture("hostile_name.eml"), nested);
  EXPECT_NE(shown.find("evil.txt"), std::string::npos);
  // The file lands in the given directory, not two levels up.
  EXPECT_TRUE(FileExists(nested + "/evil.txt"));
  EXPECT_FALSE(FileExists(outside / "evil.txt"));
  struct Case {
    std::string in, out;
  };
  // Directory parts before either slash are dropped. Control characters are removed, and names
  // that are empty or only dots become "attachment". Names are read as Shift_JIS, so a trail byte
  // 0x5C is not a separator.
  for (const Case& c : std::vector<Case>{{"../../x", "x"},
                                          {"/etc/passwd", "passwd"},
                                          {"..", "attachment"},
                                          {"", "attachment"},
                                          {"a\tb\r\n.txt", "ab.txt"},
                                          {"C:\\dir\\f.doc", "f.doc"},
                                          {"表.txt", "表.txt"},
                                          {"ソ.txt", "ソ.txt"}})  // 0x83 0x5C: not a separator
    EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
}

TEST_F(DisplayTest, MissingFileAndUncreatableAttachment) {
  // A file that can't be opened shows the cannot-display text.
  EXPECT_EQ(TextViewOfFile(dir / "none.eml", dir.path()).rfind("このメールは表示することができません。\r\n", 0), 0u);
  std::string shown = TextViewOfFile(Fixture("mixed_attachment.eml"), dir / "no/such/dir");
  // An output directory that can't be used puts an error message into the text.
  EXPECT_NE(shown.find("Could not open the output file.Error"), std::string::npos);
}

// A record of written mail is shown from its fields, without reading the file.
TEST_F(DisplayTest, WrittenMailShowsFromItsRecord) {
  ShownMail m;
  m.filePath = "/mail/SNDabcde.tmp";
  m.from = "hanako@example.jp";
  m.subject = "件名";
  m.bodyText = "本文\r\n";
  m.attachmentPaths = "/home/a.txt\r\n";
  m.date = 0;
  EXPECT_EQ(TextViewText(m, dir.path()), "本文\r\n\r\n\r\n--添付ファイル--\r\n/home/a.txt\r\n\r\n");
  // In the HTML page each line end in the blank lines and in the list becomes "<BR>", and the list
  // title is bold.
  EXPECT_EQ(HtmlPage(m, dir.path()), "本文\r\n<BR>\r\n<BR>\r\n<b>--添付ファイル--</b><BR>\r\n/home/a.txt\r\n<BR>\r\n");
  // The header view's labels depend on the file name's prefix: an SND file shows a send time, and
  // an RCV file shows sender, recipient and a receive time.
  EXPECT_EQ(HeaderViewText(m).rfind("宛先:hanako@example.jp\r\n件名:件名 送信時刻:", 0), 0u);
  m.filePath = "/mail/RCVabcde.tmp";
  m.to = "me@example.jp";
  EXPECT_EQ(HeaderViewText(m).rfind("差出人:hanako@example.jp 宛先:me@example.jp\r\n件名:件名 受信時刻:", 0), 0u);
}

// Messages of 2 MiB whose reading once took time growing with the square
// of their size are shown whole (their time is watched by the long-input
// fuzz target, not here: tests assert no wall time).
TEST_F(DisplayTest, LongMessagesAreShownWhole) {
  struct Case {
    const char* what;
    std::string header;  // with its empty line
    std::string piece;   // repeated to make the body
    std::string tail;    // once, after the pieces
    bool html;           // the HTML page rather than the text view
    std::string start;   // what the view begins with
  };
  // 54 characters, which the base64 piece of the first case encodes.
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01";
  const std::string saved = dir / "a.bin";
  // The body of 'a' characters matches every prefix of this boundary but never the whole of it.
  const std::string longBoundary(3000, 'a');
  const Case cases[] = {
      {"base64 text without a line end",
       "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: base64\r\n\r\n",
       "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx\r\n", "", false, text + text},
      {"a B word left open over many lines", "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n",
       "=?ISO-2022-JP?B?GyRC\r\na\r\n", "", false, "=?ISO-2022-JP?B?GyRCa=?ISO-2022-JP?B?GyRCa="},
      {"many references to one attachment",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n", "cid:x\r\n",
       "--b\r\nContent-Type: application/octet-stream; name=a.bin\r\nContent-ID: <x>\r\n\r\nQUJD\r\n--b--\r\n", false,
       saved + "\r\n" + saved + "\r\n"},
      {"HTML with many tags broken before the line end", "Content-Type: text/html; charset=ISO-2022-JP\r\n\r\n",
       "<\r\nab\r\n", "", true, "<p>\r\n<ab\r\n<ab\r\n"},
      {"a long boundary that the text nearly matches everywhere",
       "Content-Type: multipart/mixed; boundary=" + longBoundary + "\r\n\r\n--" + longBoundary +
           "\r\nContent-Type: text/plain\r\n\r\n",
       "a", "\r\n--" + longBoundary + "--\r\n", false, std::string(100, 'a')},
  };
  for (const Case& c : cases) {
    std::string message = c.header;
    while (message.size() < (2u << 20)) message += c.piece;
    message += c.tail;
    test::WriteFile(dir / "long.eml", message);
    const std::string shown =
        c.html ? HtmlPageOfFile(dir / "long.eml", dir.path()) : TextViewOfFile(dir / "long.eml", dir.path());
    EXPECT_EQ(shown.rfind(c.start, 0), 0u) << c.what << ": " << shown.substr(0, 80);
    // More than a million characters shown means the body was not cut off.
    EXPECT_GT(shown.size(), 1000000u) << c.what;
  }
}

}  // namespace
}  // namespace fennel
