// Sorting rules, applying a rule to the inbox, and the search folder.
#include "store/sorting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

using test::TempDir;
using test::WriteFile;

// Cases name only the leading fields they need. The rest default to empty text, a read state and a
// file path whose name begins with SND; in the body-rule test, a mail under such a name is matched
// by its record's body text, not by a file.
struct MailFields {
  const char* id;
  const char* from;
  const char* subject = "";
  const char* to = "";
  const char* body = "";
  const char* path = "/m/SNDaaaaa.tmp";
  int32_t state = CMailDetail::kRead;
};

// Builds a mail record from the fields and passes ownership to the folder through AddMail. It
// returns the pointer AddMail gives back, so a case can still set fields that MailFields lacks,
// such as priority or a message id built at run time.
CMailDetail* Add(CFolderDetail* f, const MailFields& s) {
  auto m = std::make_unique<CMailDetail>();
  m->messageId = s.id;
  m->from = s.from;
  m->subject = s.subject;
  m->to = s.to;
  m->bodyText = s.body;
  m->filePath = s.path;
  m->state = s.state;
  return f->AddMail(std::move(m));
}

// Lists the folder's message ids in stored order, so one comparison checks both which mails a
// folder holds and their order.
std::vector<std::string> Ids(const CFolderDetail& f) {
  std::vector<std::string> out;
  for (const auto& m : f.mails) out.push_back(m->messageId);
  return out;
}

// Text is split at every comma and empty pieces are kept. So "a,,b" gives three keywords and ","
// gives two empty ones, while empty text gives no keyword at all; the two multibyte keywords show
// the split works on whole characters.
TEST(SortingTest, SplitKeywords) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V keywords;
  };
  const Case cases[] = {
      {"", V{}},           {"a", V{"a"}},           {"a,,b", V{"a", "", "b"}},
      {"a,", V{"a", ""}},  {",", V{"", ""}},        {"山田,会議", V{"山田", "会議"}},
  };
  // Streaming the text names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(SplitKeywords(c.text), c.keywords) << c.text;
}

// SortMail walks the folders in the order they were added and returns the first whose rule
// matches. The plain first folder, the search folder and the folder being deleted all come before
// the matching folder yet are passed over: the search folder's keyword matches case 1, but the
// later folder is returned.
TEST(SortingTest, SortMailTakesTheFirstFolderWhoseRuleMatches) {
  CListInfo store;
  store.AddFolder("受信フォルダ");
  store.AddFolder("検索フォルダ", CFolderDetail::kByFrom, 0, "山田");
  store.AddFolder("削除中", CFolderDetail::kByFrom, 0, "山田")->state = CFolderDetail::kBeingDeleted;
  store.AddFolder("山田さん", CFolderDetail::kByFrom, 0, "山田,yamada");
  store.AddFolder("会議", CFolderDetail::kBySubject, 0, "会議");
  store.AddFolder("チーム", CFolderDetail::kByTo, 0, "team@");
  store.AddFolder("請求", CFolderDetail::kByBody, 0, "請求");
  struct Case {
    MailFields mail;
    const char* folder;  // nullptr: no rule takes it
  };
  // Case 2 matches both the sender rule and the later subject rule, so the earlier folder takes
  // it. Case 3 differs from a keyword only in letter case and is not matched. Case 7 spells out
  // the default path and empty fields and matches no rule.
  const Case cases[] = {
      {{"<1>", "山田 <y@example.jp>"}, "山田さん"},
      {{"<2>", "yamada@example.jp", "会議の件"}, "山田さん"},  // first folder wins
      {{"<3>", "YAMADA@example.jp"}, nullptr},               // case matters
      {{"<4>", "s@example.jp", "定例会議"}, "会議"},
      {{"<5>", "s@example.jp", "", "team@example.jp"}, "チーム"},
      {{"<6>", "s@example.jp", "", "", "請求書を送ります"}, "請求"},
      {{"<7>", "s@example.jp", "", "", "", "/m/SNDaaaaa.tmp"}, nullptr},
  };
  for (const Case& c : cases) {
    // The mail is never added to the store; SortMail only reads it and returns a folder or
    // nullptr.
    CMailDetail m;
    m.from = c.mail.from;
    m.subject = c.mail.subject;
    m.to = c.mail.to;
    m.bodyText = c.mail.body;
    m.filePath = c.mail.path;
    CFolderDetail* f = SortMail(store, m);
    // Both sides become strings, with "(none)" for nullptr, so a wrong folder shows up by name.
    EXPECT_EQ(f ? f->name : "(none)", c.folder ? c.folder : "(none)") << c.mail.id;
  }
}

// A folder whose condition is 9 with empty text is passed over, since the scan still reaches the
// folder after it once the broken folder is repaired. A condition of 4 or -1 ends the whole sort
// with nullptr, even when a later folder would match.
TEST(SortingTest, ConditionOutsideTheRangeEndsTheSort) {
  CListInfo store;
  store.AddFolder("先", CFolderDetail::kByFrom, 0, "first");
  store.AddFolder("空", 9, 0, "");  // no rule: passed over
  store.AddFolder("壊れ", 4, 0, "zzz");
  store.AddFolder("後", CFolderDetail::kBySubject, 0, "later");
  store.AddFolder("全部", CFolderDetail::kBySubject, 0, "nothing,");
  CMailDetail m;
  m.from = "first@example.jp";
  // The first folder matches before the scan reaches the broken folder, so the broken condition
  // has no effect here.
  EXPECT_EQ(SortMail(store, m), store.folders[0].get());
  m.from = "x@example.jp";
  m.subject = "later";
  // The subject would match the folder after the broken one, but condition 4 stops the scan first.
  EXPECT_EQ(SortMail(store, m), nullptr);
  store.folders[2]->sortCondition = -1;
  // A negative condition stops the scan just as 4 does.
  EXPECT_EQ(SortMail(store, m), nullptr);
  store.folders[2]->sortCondition = CFolderDetail::kByTo;
  // With a valid condition whose keyword "zzz" does not match, the scan goes on and the next
  // folder takes the mail.
  EXPECT_EQ(SortMail(store, m), store.folders[3].get());
  // An empty keyword matches every mail.
  m.subject = "other";
  // "nothing," splits into "nothing" and an empty keyword, and the empty keyword matches the
  // subject "other".
  EXPECT_EQ(SortMail(store, m), store.folders[4].get());
}

// The body of a received mail is decoded from its file; the record's body
// text is not looked at.
TEST(SortingTest, BodyRuleOnAReceivedMailReadsTheFile) {
  TempDir dir;
  const std::string path = dir / "RCVbody1.tmp";
  // The body is written as escape-coded ISO-2022-JP bytes under 7bit encoding, so the keyword can
  // only be found if SortMail decodes the file rather than comparing raw bytes.
  WriteFile(path,
            "From: a@example.jp\r\nSubject: test\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
            "\x1b$BF|K\\8lK\\J8$G$9\x1b(B\r\n");
  CListInfo store;
  store.AddFolder("本文", CFolderDetail::kByBody, 0, "本文です");
  CMailDetail received;
  received.filePath = path;
  // The record's own body text differs from the file's text; the match that follows can only come
  // from the file.
  received.bodyText = "記録の文";
  EXPECT_EQ(SortMail(store, received), store.folders[0].get());
  // This keyword occurs only in the record's text, so no match shows that the record text is
  // ignored for this mail.
  store.folders[0]->sortText = "記録";
  EXPECT_EQ(SortMail(store, received), nullptr);
  // Written here: the record's text counts, the file is not read.
  CMailDetail written;
  // The path names a file that is never written, and its name begins with SND rather than RCV. The
  // record's body text matches the keyword set just before.
  written.filePath = dir / "SNDbody1.tmp";
  written.bodyText = "記録の文";
  EXPECT_EQ(SortMail(store, written), store.folders[0].get());
}

// ApplyRule copies each inbox mail that matches the folder's rule into that folder. It marks the
// inbox original kDeleted and leaves it in place, and returns the number copied. The sent folder's
// mail matches the same subject rule but is neither copied nor marked. Copies keep priority, state
// and file path, and FindMailById finds the copy.
TEST(SortingTest, ApplyRuleMovesMatchingInboxMailsOnly) {
  CListInfo store;
  CFolderDetail* inbox = store.AddFolder("受信フォルダ");
  CFolderDetail* sent = store.AddFolder("送信フォルダ");
  CFolderDetail* work = store.AddFolder("仕事", CFolderDetail::kBySubject, 0, "会議");
  Add(inbox, {"<1>", "a", "会議の件", "", "", "/m/RCVaaaaa.tmp", CMailDetail::kUnread});
  Add(inbox, {"<2>", "b", "雑談"});
  Add(inbox, {"<3>", "c", "会議室"})->priority = 7;
  Add(sent, {"<4>", "d", "会議"});
  EXPECT_EQ(ApplyRule(store, *work), 2);
  EXPECT_EQ(Ids(*work), (std::vector<std::string>{"<1>", "<3>"}));
  EXPECT_EQ(work->mails[1]->priority, 7) << "a moved mail keeps its priority";
  EXPECT_EQ(work->mails[0]->state, CMailDetail::kUnread);
  EXPECT_EQ(work->mails[0]->filePath, "/m/RCVaaaaa.tmp");
  EXPECT_EQ(inbox->mails[0]->state, CMailDetail::kDeleted);
  EXPECT_EQ(inbox->mails[1]->state, CMailDetail::kRead);
  EXPECT_EQ(inbox->mails[2]->state, CMailDetail::kDeleted);
  EXPECT_EQ(sent->mails[0]->state, CMailDetail::kRead);
  EXPECT_EQ(store.FindMailById("<1>"), work->mails[0].get());
  // Applied again before a purge: nothing is copied twice.
  EXPECT_EQ(ApplyRule(store, *work), 0);
  EXPECT_EQ(work->mails.size(), 2u);
}

// Neither the inbox nor a second folder with the inbox's name is treated as a rule folder. Both
// calls return 0, and the mails stay where they are with their read state.
TEST(SortingTest, ApplyRuleToTheInboxDoesNothing) {
  CListInfo store;
  CFolderDetail* inbox = store.AddFolder("受信フォルダ", CFolderDetail::kBySubject, 0, "会議");
  Add(inbox, {"<1>", "a", "会議の件"});
  // A second folder of the same name, as restoring a folder file leaves.
  CFolderDetail* twin = store.AddFolder("受信フォルダ", CFolderDetail::kBySubject, 0, "会議");
  Add(twin, {"<2>", "b", "会議室"});
  EXPECT_EQ(ApplyRule(store, *inbox), 0);
  EXPECT_EQ(ApplyRule(store, *twin), 0);
  EXPECT_EQ(Ids(*inbox), std::vector<std::string>{"<1>"});
  EXPECT_EQ(Ids(*twin), std::vector<std::string>{"<2>"});
  EXPECT_EQ(inbox->mails[0]->state, CMailDetail::kRead);
  EXPECT_EQ(twin->mails[0]->state, CMailDetail::kRead);
}

// Counts every Step and Cancelled call. A positive cancelAfterSteps raises cancel once that many
// steps have passed; zero leaves cancel to be set directly, for example before the search starts.
class CountingProgress : public SearchProgress {
 public:
  void Step() override {
    ++steps;
    if (cancelAfterSteps > 0 && steps >= cancelAfterSteps) cancel = true;
  }
  bool Cancelled() override {
    ++asked;
    return cancel;
  }
  int steps = 0;
  int asked = 0;
  int cancelAfterSteps = 0;
  bool cancel = false;
};

// The search folder's sender rule has two keywords. The inbox also holds a mail marked deleted.
// The search folder already holds one earlier result, whose file exists in the temporary directory
// so tests can check it stays on disk.
class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    inbox_ = store_.AddFolder("受信フォルダ");
    search_ = store_.AddFolder("検索フォルダ", CFolderDetail::kByFrom, 0, "山田,yamada");
    sent_ = store_.AddFolder("送信フォルダ");
    work_ = store_.AddFolder("仕事");
    // This sender contains both keywords yet must appear in the results only once.
    Add(inbox_, {"<1>", "山田 <yamada@example.jp>"});  // both keywords
    Add(inbox_, {"<2>", "佐藤 <sato@example.jp>", "", "", "", "/m/RCVbbbbb.tmp", CMailDetail::kDeleted});
    Add(sent_, {"<3>", "yamada2@example.jp"});
    Add(work_, {"<4>", "佐藤"});
    Add(work_, {"<5>", "山田花子"});
    // What the last search left.
    WriteFile(dir_ / "RCVold00.tmp", "x");
    Add(search_, {"<old>", "山田", "", "", "", (dir_ / "RCVold00.tmp").c_str()});
  }

  TempDir dir_;
  CListInfo store_;
  CFolderDetail *inbox_, *search_, *sent_, *work_;
};

// The return value counts every mail examined outside the search folder: two in the inbox,
// including the deleted one, one in the sent folder and two in the work folder, giving 5, with one
// step each. Matches are copied in folder order, and the inbox keeps both mails. The old result
// leaves the store, but its file remains.
TEST_F(SearchTest, CopiesEachMatchOnceAndCountsEveryMail) {
  CountingProgress progress;
  EXPECT_EQ(Search(store_, *search_, &progress), 5);
  EXPECT_EQ(Ids(*search_), (std::vector<std::string>{"<1>", "<3>", "<5>"}));
  EXPECT_EQ(progress.steps, 5);
  EXPECT_TRUE(FileExists(dir_ / "RCVold00.tmp"));
  EXPECT_EQ(inbox_->mails.size(), 2u);
  EXPECT_EQ(store_.FindMailById("<old>"), nullptr);
}

// Empty criteria split into no keywords, so nothing matches. Every mail is still examined and
// counted.
TEST_F(SearchTest, EmptyCriteriaFindNothingButStillCount) {
  search_->sortText.clear();
  EXPECT_EQ(Search(store_, *search_), 5);
  EXPECT_TRUE(search_->mails.empty());
  EXPECT_TRUE(FileExists(dir_ / "RCVold00.tmp"));
}

// Cancel is raised after the first inbox step, but the search checks it only between folders. So
// the inbox finishes (2 steps, return 2), and its one match stays copied. With cancel set before
// the start, nothing is stepped, yet the earlier copy is still cleared from the search folder.
TEST_F(SearchTest, CancelStopsAtTheNextFolderAndKeepsTheCopies) {
  CountingProgress progress;
  progress.cancelAfterSteps = 1;  // asked for during the inbox
  EXPECT_EQ(Search(store_, *search_, &progress), 2);
  EXPECT_EQ(progress.steps, 2);
  EXPECT_EQ(Ids(*search_), std::vector<std::string>{"<1>"});

  CountingProgress atOnce;
  atOnce.cancel = true;
  EXPECT_EQ(Search(store_, *search_, &atOnce), 0);
  EXPECT_EQ(atOnce.steps, 0);
  EXPECT_TRUE(search_->mails.empty());
}

// A body search over a folder big enough to be shared out between threads
// finds exactly what decoding every mail one after the other finds, in the
// folder's order, and steps once per mail.
TEST(BodySearchTest, SharedOutSearchFindsWhatTheDecodingFinds) {
  // The files cycle through five bodies, so 60 carry the keyword in ISO-2022-JP and 60 in base64
  // UTF-8. Every 50th pass also adds a composed mail whose record text holds the keyword, 6 in
  // all. The inbox ends with 306 mails.
  TempDir dir;
  CListInfo store;
  CFolderDetail* inbox = store.AddFolder("受信フォルダ");
  CFolderDetail* search = store.AddFolder("検索フォルダ", CFolderDetail::kByBody, 0, "合言葉,パスワード");
  const std::string jisWord = "\x1b$B9g8@MU\x1b(B";  // 合言葉
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "RCV%05d.tmp", i);
    std::string body;
    switch (i % 5) {
      case 0:  // the word in ISO-2022-JP
        body = "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\nline\r\n" + jisWord + "\r\n";
        break;
      case 1:  // in UTF-8 and base64: "パスワード"
        body = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
               "44OR44K544Ov44O844OJ\r\n";
        break;
      case 2:  // its JIS bytes without the escape: not the word
        body = "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n9g8@MU\r\n";
        break;
      default:
        body = "Content-Type: text/plain\r\n\r\nnothing here\r\n";
    }
    const std::string path = dir / name;
    WriteFile(path, "Message-ID: <" + std::to_string(i) + ">\r\nSubject: s\r\n" + body);
    // The id is built at run time and set after Add, because MailFields holds only a char pointer.
    Add(inbox, {"", "a", "", "", "", path.c_str()})->messageId = "<" + std::to_string(i) + ">";
    if (i % 50 == 0) Add(inbox, {"<w>", "b", "", "", "合言葉を書いた", "/m/SNDaaaaa.tmp", CMailDetail::kComposed});
  }
  // The expected list comes from matching each mail one after another with MatchesRule, in inbox
  // order. It is the reference the shared-out search must reproduce exactly.
  std::vector<std::string> expected;
  const std::vector<std::string> keywords = SplitKeywords(search->sortText);
  for (const auto& m : inbox->mails) {
    MailTexts texts(*m);
    if (MatchesRule(keywords, CFolderDetail::kByBody, texts)) expected.push_back(m->messageId);
  }
  // 60 + 60 file matches plus 6 composed mails gives 126; this guards the fixture itself before
  // the search is compared.
  ASSERT_EQ(expected.size(), 120u + 6u);
  CountingProgress progress;
  // Search returns and steps once per inbox mail, 306. Its copies come out in inbox order, however
  // the work was divided.
  EXPECT_EQ(Search(store, *search, &progress), static_cast<int>(inbox->mails.size()));
  EXPECT_EQ(progress.steps, static_cast<int>(inbox->mails.size()));
  EXPECT_EQ(Ids(*search), expected);
}

}  // namespace
}  // namespace fennel
