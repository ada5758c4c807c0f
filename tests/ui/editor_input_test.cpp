// What the mail window does with text as it comes in: the address
// completion, the characters a mail cannot carry, and mailto: links.
#include <gtest/gtest.h>

#include "ui/editor/completion.h"
#include "ui/editor/html_edit.h"
#include "ui/editor/mailto.h"
#include "ui/editor/unsendable.h"

namespace fennel {
namespace {

// Text as the window hands it over: UTF-8 (plain literals here are CP932).
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(CompletionTest, CandidatesAreSortedUniqueLongEnoughAndBounded) {
  CompletionList list;
  EXPECT_TRUE(list.Add("taro@example.jp"));
  EXPECT_TRUE(list.Add("Jiro@example.jp"));
  EXPECT_TRUE(list.Add("abc"));
  EXPECT_FALSE(list.Add("ab")) << "under 3 bytes";
  EXPECT_FALSE(list.Add("taro@example.jp")) << "twice";
  EXPECT_EQ(list.candidates(), (std::vector<std::string>{"Jiro@example.jp", "abc", "taro@example.jp"}))
      << "byte order: upper case first";
  for (int i = 0; list.candidates().size() < CompletionList::kMaxCandidates; ++i)
    ASSERT_TRUE(list.Add("user" + std::to_string(i) + "@example.jp")) << i;
  EXPECT_FALSE(list.Add("zzz@example.jp")) << "full at 512";
  EXPECT_EQ(list.candidates().size(), 512u);
}

TEST(CompletionTest, TypedCharacterCompletesTheLastWord) {
  CompletionList list;
  for (const char* w : {"hanako@example.jp", "hanamura@example.jp", "jiro@example.jp"}) list.Add(w);
  struct Case {
    const char* text;
    char typed;
    const char* appended;
  } cases[] = {
      {"h", 'h', "anako@example.jp"},                    // the first in order wins
      {"hanam", 'm', "ura@example.jp"},
      {"taro@example.jp, j", 'j', "iro@example.jp"},     // after a comma and a blank
      {"taro@example.jp,j", 'j', "iro@example.jp"},
      {"山田　j", 'j', "iro@example.jp"},                  // after a full-width space
      {"x", 'x', ""},
      {"jiro@example.jp", 'p', ""},                      // whole: nothing left to add
      {"j", '\b', ""},                                   // backspace completes nothing
  };
  for (const Case& c : cases) EXPECT_EQ(list.OnTyped(c.text, c.typed), c.appended) << c.text;
}

TEST(CompletionTest, SpaceAndFocusOutKeepTheWordTyped) {
  CompletionList list;
  EXPECT_EQ(list.OnTyped("saburo@example.jp ", ' '), "");
  EXPECT_EQ(list.candidates(), std::vector<std::string>{"saburo@example.jp"});
  list.OnFocusOut("  a@b, shiro@example.jp  ");
  EXPECT_EQ(list.candidates().size(), 2u);
  EXPECT_EQ(list.OnTyped("s", 's'), "aburo@example.jp");
  // The second byte of "ソ" is 0x5C and of "＠" 0x97: no separator hides there.
  EXPECT_EQ(LastWord("ソフト部"), "ソフト部");
  EXPECT_EQ(LastWord("a b\tc"), "c");
}

std::vector<UnsendableChar> Find(const std::string& subject, const std::string& body) {
  return FindUnsendable({{"件名", subject, false}, {"本文", body, true}});
}

TEST(UnsendableTest, CharactersCp932LacksAreFoundWithTheirPlace) {
  // U+1F600 (emoji), U+20BB7 (𠮷, outside CP932), U+2603 (☃), U+00E9 (é).
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string yoshi = "\xF0\xA0\xAE\xB7";
  const std::string snow = "\xE2\x98\x83";
  auto found = Find(U8(u8"会議") + emoji, U8(u8"一行目\n二行目 ") + snow + "\n\n" + yoshi + U8(u8"と") + "\xC3\xA9");
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].place, "件名");
  EXPECT_EQ(found[0].utf8Char, emoji);
  EXPECT_EQ(found[0].column, 2);
  EXPECT_EQ(found[1].place, "本文 2 行目");
  EXPECT_EQ(found[1].column, 4);
  EXPECT_EQ(found[2].place, "本文 4 行目");
  EXPECT_EQ(found[2].utf8Char, yoshi);
  EXPECT_EQ(found[3].column, 3) << "a character outside the basic plane counts two units";
  EXPECT_EQ(found[1].fieldIndex, 1);
  const std::string msg = UnsendableMessage(found);
  EXPECT_NE(msg.find("件名: U+1F600"), std::string::npos);
  EXPECT_NE(msg.find("本文 2 行目: U+2603"), std::string::npos);
  EXPECT_NE(msg.find("本文 4 行目: U+20BB7"), std::string::npos);
  EXPECT_EQ(msg.find('?'), std::string::npos);
}

TEST(UnsendableTest, EveryCp932CharacterPasses) {
  // Windows' own characters (①, ㈱, 髙, Ⅲ), half-width kana, the geta mark
  // itself and the full-width tilde all travel.
  EXPECT_TRUE(Find(U8(u8"①㈱髙Ⅲ"), U8(u8"ｱｲｳ\n〓～\n∵¬")).empty());
  EXPECT_TRUE(Find("", "").empty());
}

TEST(UnsendableTest, MessageIsBounded) {
  std::string body;
  for (int i = 0; i < 25; ++i) body += "\xF0\x9F\x98\x80\n";
  auto found = Find("", body);
  ASSERT_EQ(found.size(), 25u);
  EXPECT_EQ(found[24].place, "本文 25 行目");
  const std::string msg = UnsendableMessage(found);
  EXPECT_NE(msg.find("ほか 15 文字"), std::string::npos);
  EXPECT_EQ(msg.find("本文 11 行目"), std::string::npos);
}

TEST(MailtoTest, LinksFillTheForm) {
  struct Case {
    const char* link;
    const char* to;
    const char* cc;
    const char* subject;
    const char* body;
  } cases[] = {
      {"mailto:jiro@example.jp", "jiro@example.jp", "", "", ""},
      {"MAILTO:jiro@example.jp?subject=hello&body=line1%0D%0Aline2", "jiro@example.jp", "", "hello",
       "line1\r\nline2"},
      // Only a body: it is the body (the older reading put it into the subject).
      {"mailto:jiro@example.jp?body=only%20body", "jiro@example.jp", "", "", "only body"},
      // Percent-encoded UTF-8, a "+" that stays, names in any case, several addresses.
      {"mailto:a@example.jp,b@example.jp?Subject=%E4%BC%9A%E8%AD%B0+1&CC=c@example.jp&to=d@example.jp",
       "a@example.jp,b@example.jp,d@example.jp", "c@example.jp", "\xE4\xBC\x9A\xE8\xAD\xB0+1", ""},
      {"mailto:?to=x%40example.jp&body=a%0Ab", "x@example.jp", "", "", "a\r\nb"},
      {"  jiro@example.jp?subject=x  ", "jiro@example.jp", "", "x", ""},
      {"mailto:jiro@example.jp?x-unknown=1&subject=s", "jiro@example.jp", "", "s", ""},
  };
  for (const Case& c : cases) {
    MailtoFields f = ParseMailto(c.link);
    EXPECT_EQ(f.to, c.to) << c.link;
    EXPECT_EQ(f.cc, c.cc) << c.link;
    EXPECT_EQ(f.subject, c.subject) << c.link;
    EXPECT_EQ(f.body, c.body) << c.link;
    EXPECT_FALSE(f.broken) << c.link;
  }
}

TEST(MailtoTest, BrokenPartsAreKeptAsWrittenAndSaidOnce) {
  struct Case {
    const char* link;
    const char* to;
    const char* subject;
  } cases[] = {
      {"mailto:jiro@example.jp?subject=50%", "jiro@example.jp", "50%"},      // a "%" at the end
      {"mailto:jiro@example.jp?subject=%zz1", "jiro@example.jp", "%zz1"},    // no hex digits
      {"mailto:jiro@example.jp?subject=%82%A0", "jiro@example.jp", "%82%A0"},  // Shift-JIS bytes, no UTF-8
      {"mailto:jiro@example.jp?subject=%E4%BC", "jiro@example.jp", "%E4%BC"},  // UTF-8 cut short
      {"mailto:ji%ro@example.jp", "ji%ro@example.jp", ""},
      {"mailto:jiro@example.jp?subject", "jiro@example.jp", ""},  // a field without "="
  };
  for (const Case& c : cases) {
    MailtoFields f = ParseMailto(c.link);
    EXPECT_TRUE(f.broken) << c.link;
    EXPECT_EQ(f.to, c.to) << c.link;
    EXPECT_EQ(f.subject, c.subject) << c.link;
  }
  // An emoji comes through as UTF-8: the send check names it later.
  EXPECT_EQ(ParseMailto("mailto:a@b.jp?subject=%F0%9F%98%80").subject, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace fennel

namespace fennel {
namespace {

TEST(HtmlEditTest, BodyIsCutAroundTheEditedPartAndJoinedAgain) {
  const std::string body = "前文\r\n<HTML><HEAD><title>t</title></HEAD><BODY bgcolor=\"#fff\"><p>x</p></BODY></HTML>\r\n";
  HtmlParts p = SplitForHtmlEdit(body);
  EXPECT_EQ(p.leading, "前文\r\n");
  EXPECT_EQ(p.head, "<HTML><HEAD><title>t</title></HEAD>");
  EXPECT_EQ(p.source, "<BODY bgcolor=\"#fff\"><p>x</p></BODY>");
  EXPECT_EQ(p.tail, "</HTML>");
  EXPECT_EQ(JoinAfterHtmlEdit(p, "<body><p>y <img src=\"file:///tmp/a.png\"></p></body>"),
            "前文\r\n<HTML><HEAD><title>t</title></HEAD><body><p>y <img src=\"/tmp/a.png\"></p></body></HTML>");
  EXPECT_EQ(SplitForHtmlEdit("  \r\n").source, "NO TEXT");
  EXPECT_EQ(SplitForHtmlEdit("plain text").source, "plain text") << "no HTML: the whole body is edited";
  EXPECT_EQ(PicturePaths("<img src=\"/a/b.png\"><IMG SRC=\"c.gif\">"), (std::vector<std::string>{"/a/b.png", "c.gif"}));
  EXPECT_TRUE(PicturePaths("<img src=\"broken").empty());
}

}  // namespace
}  // namespace fennel
