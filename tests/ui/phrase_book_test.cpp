// The phrase list and the phrase dialog: categories and their counts, the
// refusals and questions with their texts, writing back, and what OK hands
// to the mail window.
#include "ui/dialogs/phrase_book.h"

#include <gtest/gtest.h>

#include "store/text_files.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// The last AddPhrase argument 1 makes a category, and the third argument names a phrase's
// category. The store gets "挨拶" with two phrases, the empty category "空", and the top-level phrase
// "署名".
class PhraseBookTest : public testing::Test {
 protected:
  PhraseBookTest() {
    store.AddPhrase("挨拶", "", "", 1);
    store.AddPhrase("お礼", "ありがとうございました。", "挨拶", 0);
    store.AddPhrase("お詫び", "申し訳ありません。", "挨拶", 0);
    store.AddPhrase("空", "", "", 1);
    store.AddPhrase("署名", "山田\r\n太郎", "", 0);
  }
  // Returns the index of the first row in the current view with this title, or -1 if there is
  // none. Tests look rows up by title because sorting and adding change the order.
  int RowOf(const CPhraseList& l, const std::string& title) {
    for (size_t i = 0; i < l.rows().size(); ++i)
      if (l.rows()[i].title == title) return static_cast<int>(i);
    return -1;
  }
  std::vector<std::string> Titles(const CPhraseList& l) {
    std::vector<std::string> out;
    for (const PhraseRow& r : l.rows()) out.push_back(r.title);
    return out;
  }
  CListInfo store;
  test::ScriptedPrompter prompter;
};

// Column 2 holds a category's phrase count and is empty for a phrase. Column 1 shows a phrase's
// body with its CRLF as a space. Opening a phrase means editing it. Opening a category enters it
// and puts its name in the title, and Up returns to the top.
TEST_F(PhraseBookTest, TwoLevelsWithCountsTitleAndUp) {
  CPhraseList l(store, false);
  EXPECT_EQ(l.title(), "文例一覧-");
  EXPECT_FALSE(l.upEnabled());
  EXPECT_EQ(Titles(l), (std::vector<std::string>{"挨拶", "空", "署名"}));
  EXPECT_EQ(l.CellText(0, 2), "2");
  EXPECT_EQ(l.CellText(2, 2), "");
  EXPECT_EQ(l.CellText(2, 1), "山田 太郎");
  l.SortBy(2);
  EXPECT_EQ(l.rows()[0].title, "挨拶");
  EXPECT_EQ(l.Open(RowOf(l, "署名")), CPhraseList::Opened::EditRow);
  ASSERT_EQ(l.Open(RowOf(l, "挨拶")), CPhraseList::Opened::EnteredCategory);
  EXPECT_EQ(l.title(), "文例一覧-挨拶");
  EXPECT_TRUE(l.upEnabled());
  EXPECT_EQ(Titles(l), (std::vector<std::string>{"お礼", "お詫び"}));
  l.Up();
  EXPECT_EQ(l.currentCategory(), "");
}

// The category choices start with "" for the top level. The folder box is enabled only when the
// dialog opens at the top level.
TEST_F(PhraseBookTest, PhraseDialogOffersCategoriesAndFolderOnlyAtTheTop) {
  CPhraseDialog top(store, "", PhraseFields{});
  EXPECT_TRUE(top.folderEnabled());
  EXPECT_EQ(top.categories(), (std::vector<std::string>{"", "挨拶", "空"}));
  CPhraseDialog inside(store, "挨拶", PhraseFields{});
  EXPECT_FALSE(inside.folderEnabled());
}

TEST_F(PhraseBookTest, AddingIntoAnotherCategoryGoesThereAndCategoriesStayAtTheTop) {
  CPhraseList l(store, false);
  // Adding into a category other than the current one moves the view there, with the new phrase
  // last. Back at the top, the category counts 3.
  ASSERT_TRUE(l.Add({"よろしく", "よろしくお願いします。", false, "挨拶"}, prompter));
  EXPECT_EQ(l.currentCategory(), "挨拶");
  EXPECT_EQ(Titles(l), (std::vector<std::string>{"お礼", "お詫び", "よろしく"}));
  l.Up();
  EXPECT_EQ(l.CellText(RowOf(l, "挨拶"), 2), "3");
  // A category is refused without a title or with one already used; one
  // with a category chosen still goes to the top level.
  EXPECT_FALSE(l.Add({"", "", true, ""}, prompter));
  EXPECT_FALSE(l.Add({"挨拶", "", true, ""}, prompter));
  EXPECT_EQ(prompter.Texts(),
            (std::vector<std::string>{"カテゴリの題名を入力してください。", "同じ題名のカテゴリがあります。"}));
  // The view returns to the top, where the new category is the last row.
  ASSERT_TRUE(l.Add({"仕事", "", true, "挨拶"}, prompter));
  EXPECT_EQ(l.currentCategory(), "");
  EXPECT_TRUE(l.rows().back().isCategory);
}

// A category that holds phrases refuses both a new name and a change into a phrase, and shows the
// same message each time. The empty "空" accepts both changes, and once it is a phrase its count
// cell is empty.
TEST_F(PhraseBookTest, ACategoryWithPhrasesIsNeitherRenamedNorTurnedIntoAPhrase) {
  CPhraseList l(store, false);
  const int cat = RowOf(l, "挨拶");
  PhraseFields f = l.RowFields(cat);
  f.title = "ご挨拶";
  EXPECT_FALSE(l.Update(cat, f, prompter));
  f = l.RowFields(cat);
  f.isCategory = false;
  EXPECT_FALSE(l.Update(cat, f, prompter));
  EXPECT_EQ(prompter.Texts(),
            std::vector<std::string>(
                2, "カテゴリに文章がある場合、カテゴリ名の変更、カテゴリから文章への変更は出来ません。"));
  const int empty = RowOf(l, "空");
  f = l.RowFields(empty);
  f.title = "新しい分類";
  EXPECT_TRUE(l.Update(empty, f, prompter));
  f = l.RowFields(empty);
  f.isCategory = false;
  f.body = "本文になった";
  EXPECT_TRUE(l.Update(empty, f, prompter));
  EXPECT_EQ(l.CellText(empty, 2), "");
}

// Moving "署名" into "空" makes the view follow it into "空". At the top, "署名" is gone and "空" counts
// 1.
TEST_F(PhraseBookTest, MovingAPhraseToAnotherCategoryFollowsIt) {
  CPhraseList l(store, false);
  const int sig = RowOf(l, "署名");
  PhraseFields f = l.RowFields(sig);
  f.category = "空";
  ASSERT_TRUE(l.Update(sig, f, prompter));
  EXPECT_EQ(l.currentCategory(), "空");
  EXPECT_EQ(Titles(l), (std::vector<std::string>{"署名"}));
  l.Up();
  EXPECT_EQ(Titles(l), (std::vector<std::string>{"挨拶", "空"}));
  EXPECT_EQ(l.CellText(1, 2), "1");
}

TEST_F(PhraseBookTest, DeleteQuestionsAndNonEmptyCategoriesStay) {
  CPhraseList l(store, false);
  // A category that still holds phrases is refused, and the message gives its phrase count.
  EXPECT_FALSE(l.Delete({RowOf(l, "挨拶")}, prompter));
  EXPECT_EQ(prompter.Texts().back(), "フォルダ：挨拶　を削除してもいいですか？文例 2通あります。まず文例を削除してください。");
  prompter.answers = {MbAnswer::Cancel};
  // A single phrase is asked about with an exclamation icon, and Cancel keeps it.
  EXPECT_FALSE(l.Delete({RowOf(l, "署名")}, prompter));
  EXPECT_EQ(prompter.Texts().back(), "文例：署名　を削除してもいいですか？");
  EXPECT_EQ(prompter.shown.back().icon, MbIcon::Exclamation);
  // Several: from the top, stopping at the first category.
  EXPECT_TRUE(l.Delete({2, 1}, prompter) == false);  // 空 (a category) comes first
  EXPECT_EQ(prompter.Texts().back(), "選択された文例を本当に削除してもいいですか？");
  // Inside "挨拶" both phrases go at once. The category then counts "0" and can itself be deleted.
  l.Open(RowOf(l, "挨拶"));
  EXPECT_TRUE(l.Delete({0, 1}, prompter));
  EXPECT_TRUE(l.rows().empty());
  l.Up();
  EXPECT_EQ(l.CellText(RowOf(l, "挨拶"), 2), "0");
  EXPECT_TRUE(l.Delete({RowOf(l, "挨拶")}, prompter));
}

// OnOK returns a body only for a phrase row, and only in a list made with true. A category row
// gives nullopt.
TEST_F(PhraseBookTest, OkHandsAPhraseToTheMailButNotACategory) {
  {
    CPhraseList l(store, true);
    EXPECT_EQ(l.OnOK(RowOf(l, "挨拶")), std::nullopt);
  }
  {
    CPhraseList l(store, true);
    EXPECT_EQ(l.OnOK(RowOf(l, "署名")), std::optional<std::string>("山田\r\n太郎"));
  }
  {
    CPhraseList l(store, false);  // from the main window: nothing to insert into
    EXPECT_EQ(l.OnOK(RowOf(l, "署名")), std::nullopt);
  }
  {
    CPhraseList l(store, true);
    l.Open(RowOf(l, "挨拶"));
    ASSERT_TRUE(l.Add({"追加", "追加の本文", false, "挨拶"}, prompter));
    // Row 2 is the added phrase, after the two phrases already there.
    EXPECT_EQ(l.OnOK(2), std::optional<std::string>("追加の本文"));
  }
  // The phrase added above stays in the fixture's store after its list is gone.
  EXPECT_EQ(store.CountPhrasesInCategory("挨拶"), 3);
}

TEST_F(PhraseBookTest, TextFileWritesBackFirstAndReportsUnreadableFiles) {
  test::TempDir dir;
  CPhraseList l(store, false);
  ASSERT_TRUE(l.Add({"新しい", "一行", false, ""}, prompter));
  ASSERT_TRUE(l.SaveText(dir / "myPhrase.txt", prompter));
  // The new phrase is written as its title, body, an empty category and 0 for a phrase, separated
  // by commas.
  EXPECT_NE(test::ReadFile(dir / "myPhrase.txt").find("新しい,一行,,0"), std::string::npos);
  // A missing file makes LoadText return false and show the message, then a CRLF, then the path.
  EXPECT_FALSE(l.LoadText(dir / "none.txt", prompter));
  EXPECT_EQ(prompter.Texts().back(), "ファイルを読み込めませんでした。\r\n" + (dir / "none.txt"));
}

}  // namespace
}  // namespace fennel
