// The texts of the new-mail notice and the tray, and when there is a notice.
#include "ui/mailbox/new_mail_notice.h"

#include <gtest/gtest.h>

#include "store/folder_detail.h"

namespace fennel {
namespace {

// Builds n mails numbered from 1, each with sender "m<i>@ex.jp" and subject "件名<i>".
std::vector<FiledMail> Mails(int n) {
  std::vector<FiledMail> v;
  for (int i = 1; i <= n; ++i) v.push_back({"m" + std::to_string(i) + "@ex.jp", "件名" + std::to_string(i)});
  return v;
}

// No notice is made while the main window is active, even if mail came, nor when the count is 0.
TEST(NewMailNoticeTest, NoNoticeWhileTheWindowIsActiveOrNothingCame) {
  EXPECT_FALSE(MakeNewMailNotice(2, Mails(2), /*windowActive=*/true));
  EXPECT_FALSE(MakeNewMailNotice(0, {}, false));
}

// The body names at most three mails, one per line with sender then subject, and counts the rest:
// 12 came and 9 are known, so three are named and 12 - 3 = 9 more are counted. Empty fields get
// placeholders. Each CR, LF and tab of a folded subject becomes one space, so "\r\n\t" becomes
// three spaces.
TEST(NewMailNoticeTest, CountAndTheFirstSendersAndSubjects) {
  struct Case {
    const char* what;
    int count;
    std::vector<FiledMail> first;
    std::string summary;
    std::string body;
  };
  const Case cases[] = {
      {"one", 1, Mails(1), "新着メールが1通あります", "m1@ex.jp：件名1"},
      {"three, all named", 3, Mails(3), "新着メールが3通あります", "m1@ex.jp：件名1\nm2@ex.jp：件名2\nm3@ex.jp：件名3"},
      {"twelve: three named, the rest counted", 12, Mails(9), "新着メールが12通あります",
       "m1@ex.jp：件名1\nm2@ex.jp：件名2\nm3@ex.jp：件名3\nほか9通"},
      {"fewer known than came", 2, Mails(1), "新着メールが2通あります", "m1@ex.jp：件名1\nほか1通"},
      {"no From, no Subject", 1, {{"", ""}}, "新着メールが1通あります", "（差出人なし）：（件名なし）"},
      {"a folded subject is one line", 1, {{"山田 <y@ex.jp>", "会議の\r\n\t件"}}, "新着メールが1通あります",
       "山田 <y@ex.jp>：会議の   件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto n = MakeNewMailNotice(c.count, c.first, false);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->summary, c.summary);
    EXPECT_EQ(n->body, c.body);
  }
}

TEST(NewMailNoticeTest, LongSubjectIsCutBetweenCharacters) {
  std::string subject;
  for (int i = 0; i < 40; ++i) subject += "あ";  // 80 bytes
  // The cut stops at 59 bytes, because a 30th two-byte character would end at 61.
  auto n = MakeNewMailNotice(1, {{"x@ex.jp", "x" + subject}}, false);
  ASSERT_TRUE(n);
  // 60 bytes: "x" and 29 whole characters, then the ellipsis.
  EXPECT_EQ(n->body, "x@ex.jp：x" + subject.substr(0, 58) + "…");
}

// UnreadMailCount counts kUnread mails in every folder except the search folder, whose records are
// copies. Here the total is two in the inbox plus one in "仕事", which makes 3. A count of 0 gets
// its own tooltip text.
TEST(NewMailNoticeTest, UnreadCountLeavesOutTheSearchFoldersCopies) {
  CListInfo store;
  auto add = [&](const char* folder, int state) {
    auto m = std::make_unique<CMailDetail>();
    m->state = state;
    store.FolderOrCreate(folder)->AddMail(std::move(m));
  };
  EXPECT_EQ(UnreadMailCount(store), 0);
  EXPECT_EQ(TrayToolTip(0), "Fennel - 未読メールはありません");
  add(kInboxFolder, CMailDetail::kUnread);
  add(kInboxFolder, CMailDetail::kUnread);
  add(kInboxFolder, CMailDetail::kRead);
  add("仕事", CMailDetail::kUnread);
  add(kSearchFolder, CMailDetail::kUnread);
  add(kSentFolder, CMailDetail::kComposed);
  EXPECT_EQ(UnreadMailCount(store), 3);
  EXPECT_EQ(TrayToolTip(3), "Fennel - 未読メール 3通");
}

}  // namespace
}  // namespace fennel
