// The address book, its entry dialog, the picker and the search: folders,
// the refusals and questions with their texts, writing back, sorting kept
// in the profile, a mail to the selected entries, the picker filling the
// mail's fields, and the files.
#include "ui/dialogs/address_book.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/profile.h"
#include "store/text_files.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// Fixture holding one store shared by every book a test builds: a top-level entry Hanako, a folder
// 友人 with the entries たろう and じろう, and an empty folder 空. Folder rows use the kFolder kind, their
// own name as the address and an empty category, which places them at the top level.
class AddressBookTest : public testing::Test {
 protected:
  // The profile's initializer reads env.profileDir(), so env must stay declared before profile;
  // the store is filled only in the body, after every member exists.
  AddressBookTest() : profile(JoinPath(env.profileDir(), "Fennel.ini")) {
    store.AddAddress("友人", "友人", "", "", CAddressDetail::kFolder, "");
    // The memo 太郎さんへ is what the picker later puts before an empty body.
    store.AddAddress("たろう", "taro@example.jp", "山田太郎", "太郎さんへ", 0, "友人");
    store.AddAddress("じろう", "jiro@example.jp", "山田次郎", "", 0, "友人");
    store.AddAddress("Hanako", "hanako@example.jp", "佐藤花子", "花子様", 1, "");
    store.AddAddress("空", "空", "", "", CAddressDetail::kFolder, "");
  }
  // Each call builds a fresh book over the same store and profile for user taro. The sort column
  // is kept in the profile under that key, and a book dropped without OK leaves the store
  // untouched.
  CAddressBook Book() { return CAddressBook(store, AppProfile(profile), "taro"); }
  // Returns the index of the first shown row with that nickname, or -1 when the row is not in the
  // current folder; several tests use -1 to prove a row has gone or moved.
  int RowOf(const CAddressBook& b, const std::string& nickname) {
    for (size_t i = 0; i < b.rows().size(); ++i)
      if (b.rows()[i].nickname == nickname) return static_cast<int>(i);
    return -1;
  }
  // Nicknames in display order, so the comparisons also check the sort.
  std::vector<std::string> Nicknames(const CAddressBook& b) {
    std::vector<std::string> out;
    for (const AddressRow& r : b.rows()) out.push_back(r.nickname);
    return out;
  }
  // Must stay declared before profile, whose initializer uses it.
  test::TempEnvironment env;
  Profile profile;
  CListInfo store;
  test::ScriptedPrompter prompter;
};

TEST_F(AddressBookTest, FoldersTitleUpButtonAndCounts) {
  CAddressBook b = Book();
  // At the top level the title ends with the empty folder name after the dash.
  EXPECT_EQ(b.title(), "ｱﾄﾞﾚｽ帳-");
  EXPECT_FALSE(b.upEnabled());
  EXPECT_EQ(Nicknames(b), (std::vector<std::string>{"Hanako", "空", "友人"}));  // sorted by nickname
  // Column 4 is the entry count of a folder: "2" for 友人's two entries, "0" for the empty folder,
  // and blank for an ordinary entry.
  EXPECT_EQ(b.CellText(RowOf(b, "友人"), 4), "2");
  EXPECT_EQ(b.CellText(RowOf(b, "空"), 4), "0");
  EXPECT_EQ(b.CellText(RowOf(b, "Hanako"), 4), "");
  // Opening an entry asks for its edit dialog, while opening a folder enters it and changes the
  // title, the Up button and the rows.
  EXPECT_EQ(b.Open(RowOf(b, "Hanako")), CAddressBook::Opened::EditRow);
  ASSERT_EQ(b.Open(RowOf(b, "友人")), CAddressBook::Opened::EnteredFolder);
  EXPECT_EQ(b.title(), "ｱﾄﾞﾚｽ帳-友人");
  EXPECT_TRUE(b.upEnabled());
  EXPECT_EQ(Nicknames(b), (std::vector<std::string>{"じろう", "たろう"}));
  b.Up();
  EXPECT_EQ(b.currentFolder(), "");
}

// SortBy(4) puts 友人 (2 entries) ahead of 空 (0) and Hanako (blank). The chosen column is written to
// section アドレスソート under the user's key, whose default is "0", and a second book reads it back.
TEST_F(AddressBookTest, SortingIsKeptInTheProfileAndTheFullestFolderComesFirst) {
  CAddressBook b = Book();
  b.SortBy(4);
  EXPECT_EQ(b.rows()[0].nickname, "友人");
  EXPECT_EQ(profile.GetString("アドレスソート", "taro", "0"), "4");
  b.SortBy(1);  // by address, letters folded
  EXPECT_EQ(Nicknames(b), (std::vector<std::string>{"Hanako", "空", "友人"}));
  CAddressBook again = Book();
  EXPECT_EQ(again.sortColumn(), 1);
}

TEST_F(AddressBookTest, AddRefusesTakenNicknamesAndAddressesWithTheirTexts) {
  CAddressBook b = Book();
  struct Case {
    const char* name;
    AddressFields fields;
    const char* message;  // empty: accepted
  };
  // The first two cases show that nicknames are unique across kinds and folders: a folder may not
  // reuse an entry's nickname, and じろう inside 友人 still blocks a top-level じろう. The last case gives
  // a folder the address "ignored", which the book replaces.
  const Case cases[] = {
      {"a folder named like an entry", {"たろう", "", "", "", CAddressDetail::kFolder, ""}, "同じニックネームの登録は出来ません"},
      {"a nickname of another folder's entry", {"じろう", "new@example.jp", "", "", 0, ""}, "同じニックネームの登録は出来ません"},
      {"an address in the book", {"新人", "taro@example.jp", "", "", 1, ""}, "同じメールアドレスの登録は出来ません"},
      {"no nickname", {"", "x@example.jp", "", "", 0, ""}, "ニックネームを入力してください。"},
      {"a comma in the nickname", {"a,b", "x@example.jp", "", "", 0, ""}, "ニックネームに半角カンマ（,）は使えません。"},
      {"a new folder", {"仕事", "ignored", "", "", CAddressDetail::kFolder, ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case so that only this case's boxes are counted.
    prompter.shown.clear();
    const size_t before = b.rows().size();
    const bool ok = b.Add(c.fields, prompter);
    // A case is accepted exactly when its message is empty.
    EXPECT_EQ(ok, *c.message == 0);
    if (*c.message) {
      // A refusal shows exactly one box with the stop icon and leaves the row count as it was.
      ASSERT_EQ(prompter.shown.size(), 1u);
      EXPECT_EQ(prompter.shown[0].text, c.message);
      EXPECT_EQ(prompter.shown[0].icon, MbIcon::Stop);
      EXPECT_EQ(b.rows().size(), before);
    }
  }
  // The accepted folder is appended at the end of the rows, not re-sorted.
  EXPECT_EQ(b.rows().back().mailAddress, "仕事");  // a folder's address is its name
  // The entry dialog offers the new folder before it is written back.
  EXPECT_EQ(b.Folders(), (std::vector<std::string>{"", "空", "友人", "仕事"}));  // as the rows are
}

// Adding with category 友人 while the top level is shown switches the book into that folder, which
// then holds じろう, たろう and the new さぶろう. The store sees the entry only after OnOK.
TEST_F(AddressBookTest, AddingIntoAnotherFolderWritesBackAndGoesThere) {
  CAddressBook b = Book();
  ASSERT_TRUE(b.Add({"さぶろう", "saburo@example.jp", "", "", 0, "友人"}, prompter));
  EXPECT_EQ(b.currentFolder(), "友人");
  EXPECT_EQ(b.rows().size(), 3u);
  b.OnOK();
  EXPECT_EQ(store.CountInCategory("友人"), 3);
  EXPECT_EQ(store.FindByNickname("さぶろう")->category, "友人");
}

// Each refusal starts again from RowFields so that it tests only one change. A folder with entries
// may be neither renamed nor turned into kind 1, and an entry may not take another's nickname or
// address. The four boxes come in the order the calls were made.
TEST_F(AddressBookTest, UpdateRulesForNicknamesAddressesAndFoldersWithEntries) {
  CAddressBook b = Book();
  const int folder = RowOf(b, "友人");
  AddressFields f = b.RowFields(folder);
  f.nickname = "友だち";
  EXPECT_FALSE(b.Update(folder, f, prompter));
  f = b.RowFields(folder);
  f.kind = 1;
  EXPECT_FALSE(b.Update(folder, f, prompter));
  const int hanako = RowOf(b, "Hanako");
  f = b.RowFields(hanako);
  f.nickname = "たろう";
  EXPECT_FALSE(b.Update(hanako, f, prompter));
  f = b.RowFields(hanako);
  f.mailAddress = "jiro@example.jp";
  EXPECT_FALSE(b.Update(hanako, f, prompter));
  EXPECT_EQ(prompter.Texts(),
            (std::vector<std::string>{
                "フォルダにメールがある場合、フォルダ名の変更、フォルダから男性／女性への変更は出来ません。",
                "フォルダにメールがある場合、フォルダ名の変更、フォルダから男性／女性への変更は出来ません。",
                "同じニックネームへの変更は出来ません", "同じメールアドレスへの変更は出来ません"}));
  // Its own values again, an empty folder renamed: fine.
  EXPECT_TRUE(b.Update(hanako, b.RowFields(hanako), prompter));
  // An empty folder may be renamed, and its address follows the new name. The row is read at the
  // old index, so the rename does not re-sort the rows.
  const int empty = RowOf(b, "空");
  f = b.RowFields(empty);
  f.nickname = "からっぽ";
  EXPECT_TRUE(b.Update(empty, f, prompter));
  EXPECT_EQ(b.rows()[static_cast<size_t>(empty)].mailAddress, "からっぽ");
}

// Picking another category in the properties takes Hanako off the top-level rows at once and
// raises 友人's count from 2 to 3; the store changes only at OnOK.
TEST_F(AddressBookTest, ChoosingAnotherFolderInThePropertiesMovesTheEntry) {
  CAddressBook b = Book();
  const int hanako = RowOf(b, "Hanako");
  AddressFields f = b.RowFields(hanako);
  f.category = "友人";
  ASSERT_TRUE(b.Update(hanako, f, prompter));
  EXPECT_EQ(RowOf(b, "Hanako"), -1);
  EXPECT_EQ(b.CellText(RowOf(b, "友人"), 4), "3");
  b.OnOK();
  EXPECT_EQ(store.FindByNickname("Hanako")->category, "友人");
}

// A folder with entries is kept even when the question is answered Ok, and the text names its
// count of 2. An ordinary entry is kept on Cancel, and the empty folder is removed after its own
// question.
TEST_F(AddressBookTest, DeleteAsksAndKeepsFoldersWithEntries) {
  CAddressBook b = Book();
  prompter.answers = {MbAnswer::Ok};
  EXPECT_FALSE(b.Delete({RowOf(b, "友人")}, prompter));
  EXPECT_EQ(prompter.Texts().back(),
            "フォルダ：友人　を削除してもいいですか？メールアドレス 2人あります。まず、そのフォルダの中身を削除してください。");
  EXPECT_NE(RowOf(b, "友人"), -1);
  prompter.answers = {MbAnswer::Cancel};
  EXPECT_FALSE(b.Delete({RowOf(b, "Hanako")}, prompter));
  EXPECT_EQ(prompter.Texts().back(), "メールアドレス：hanako@example.jp　を削除してもいいですか？");
  EXPECT_NE(RowOf(b, "Hanako"), -1);
  EXPECT_TRUE(b.Delete({RowOf(b, "空")}, prompter));
  EXPECT_EQ(prompter.Texts().back(), "フォルダ：空　を削除してもいいですか？");
  EXPECT_EQ(RowOf(b, "空"), -1);
}

// Z is added before the book is built, so the rows are Hanako, Z, 空, 友人.
TEST_F(AddressBookTest, DeletingSeveralSparesFoldersAndTheKeyStopsAtTheFirst) {
  store.AddAddress("Z", "z@example.jp", "", "", 0, "");
  {
    CAddressBook b = Book();  // Hanako, Z, 空, 友人
    ASSERT_EQ(Nicknames(b), (std::vector<std::string>{"Hanako", "Z", "空", "友人"}));
    // Indices 3, 0 and 2 select 友人, Hanako and 空: one shared question is shown, only Hanako goes,
    // and both folders stay, even the empty one.
    EXPECT_TRUE(b.Delete({3, 0, 2}, prompter));
    EXPECT_EQ(prompter.Texts().back(),
              "選択されたメールアドレスを本当に削除してもいいですか？フォルダは個別に削除してください。");
    EXPECT_EQ(Nicknames(b), (std::vector<std::string>{"Z", "空", "友人"}));
  }
  {
    CAddressBook b = Book();
    // With byKey and the indices in mixed order, both entries, Hanako and Z, go and both folders
    // stay.
    EXPECT_TRUE(b.Delete({0, 2, 3, 1}, prompter, /*byKey=*/true));
    EXPECT_EQ(Nicknames(b), (std::vector<std::string>{"空", "友人"}));
  }
}

// An Add lives only in the book until something writes it back; dropping the book without OK loses
// it.
TEST_F(AddressBookTest, CancelLeavesTheCurrentFolderAsItWasLastWrittenBack) {
  {
    CAddressBook b = Book();
    ASSERT_TRUE(b.Add({"新人", "new@example.jp", "", "", 0, ""}, prompter));
    // No OK.
  }
  EXPECT_EQ(store.FindByNickname("新人"), nullptr);
  {
    CAddressBook b = Book();
    ASSERT_TRUE(b.Add({"新人", "new@example.jp", "", "", 0, ""}, prompter));
    b.Open(RowOf(b, "友人"));  // leaving the folder writes it back
  }
  EXPECT_NE(store.FindByNickname("新人"), nullptr);
}

TEST_F(AddressBookTest, MailToTheSelectedEntriesAndFolders) {
  CAddressBook b = Book();
  // The rows are passed as 友人, Hanako, 空, yet To begins with Hanako, and the folder expands into
  // its two entries.
  const CAddressBook::NewMail m = b.MailTo({RowOf(b, "友人"), RowOf(b, "Hanako"), RowOf(b, "空")});
  EXPECT_EQ(m.to, "Hanako,たろう,じろう");  // list order; an empty folder adds nothing
  // Only Hanako's memo lands in the body, not たろう's memo from the folder.
  EXPECT_EQ(m.body, "花子様");
}

TEST_F(AddressBookTest, TextFileAndContactsFromOtherPrograms) {
  test::TempDir dir;
  CAddressBook b = Book();
  // A comma in the nickname is refused here too, because it would split the text file's fields.
  ASSERT_TRUE(b.Add({"新, 人", "x@example.jp", "", "", 0, ""}, prompter) == false);
  // A comma inside the memo must survive the text round trip below.
  ASSERT_TRUE(b.Add({"新人", "new@example.jp", "", "メモ, コンマ", 0, ""}, prompter));
  ASSERT_TRUE(b.SaveText(dir / "myAddress.txt", prompter));  // written back first
  CListInfo other;
  // A separate store reads the file back, so nothing comes from the book's own state.
  ImportFile(other, TextFileKind::Address, dir / "myAddress.txt");
  ASSERT_NE(other.FindByNickname("新人"), nullptr);
  EXPECT_EQ(other.FindByNickname("新人")->memo, "メモ, コンマ");

  prompter.shown.clear();
  EXPECT_FALSE(b.LoadText(dir / "missing.txt", prompter));
  // The failure box puts the path on a new line (CR LF) after the message.
  EXPECT_EQ(prompter.Texts(), (std::vector<std::string>{"ファイルを読み込めませんでした。\r\n" + (dir / "missing.txt")}));

  // The card carries one new address and one already in the book, with nickname たろう and category
  // 友人.
  test::WriteFile(dir / "c.vcf", "BEGIN:VCARD\r\nFN:A\r\nNICKNAME:たろう\r\nEMAIL:a@example.jp\r\nEMAIL:taro@example.jp\r\n"
                                 "CATEGORIES:友人\r\nEND:VCARD\r\n");
  const auto preview = b.ReadContactsFile(dir / "c.vcf", prompter);
  ASSERT_TRUE(preview);
  // The preview counts one address to add and one already known, before anything is imported.
  EXPECT_EQ(preview->plan.added, 1);
  EXPECT_EQ(preview->plan.known, 1);
  EXPECT_EQ(b.ImportContacts(preview->plan), 1);
  // たろう is already taken, so the new entry is stored as たろう(2) inside 友人, which raises that
  // folder's count from 2 to 3.
  EXPECT_EQ(store.FindByAddress("a@example.jp")->nickname, "たろう(2)");
  EXPECT_EQ(b.CellText(RowOf(b, "友人"), 4), "3");

  // A CSV without a mail address column is refused with exactly one box naming the missing column.
  test::WriteFile(dir / "bad.csv", "Name,Phone\r\nA,1\r\n");
  prompter.shown.clear();
  EXPECT_FALSE(b.ReadContactsFile(dir / "bad.csv", prompter));
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_NE(prompter.shown[0].text.find("メールアドレスの列が見つかりません"), std::string::npos);

  // The vCard export includes the address imported above.
  ASSERT_TRUE(b.SaveVCard(dir / "out.vcf", prompter));
  EXPECT_NE(test::ReadFile(dir / "out.vcf").find("EMAIL:a@example.jp"), std::string::npos);
}

// Three more top-level entries are added; the last case, with all terms empty, shows that results
// follow store order, folders included. The four terms are nickname, address, full name and memo.
TEST_F(AddressBookTest, SearchTermsAreOrWithinAFieldAndAndAcrossFields) {
  store.AddAddress("tanaka", "tanaka@corp.example.com", "田中", "", 0, "");
  store.AddAddress("hayashi", "hayashi@example.jp", "林", "", 0, "");
  store.AddAddress("Takeshi", "takeshi@co.example", "", "", 0, "");
  struct Case {
    AddressSearch search;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {{"ta,ha", "", "", ""}, {"tanaka", "hayashi"}},  // case counts: not Hanako, Takeshi
      {{"ta,ha", "co", "", ""}, {"tanaka"}},
      {{"", "", "山田", ""}, {"たろう", "じろう"}},
      {{"", "", "", "様"}, {"Hanako"}},
      {{"", "", "", ""}, {"友人", "たろう", "じろう", "Hanako", "空", "tanaka", "hayashi", "Takeshi"}},
  };
  for (const Case& c : cases) {
    // A new picker for each case, so no earlier search narrows the rows.
    CAddressPicker picker(store, PickTarget::To);
    picker.Search(c.search);
    std::vector<std::string> found;
    for (const auto& r : picker.rows()) found.push_back(r.nickname);
    // A failure message names the nickname and address terms of the case.
    EXPECT_EQ(found, c.found) << c.search.nickname << "/" << c.search.address;
  }
}

TEST_F(AddressBookTest, PickerAppendsNicknamesAndPutsTheMemoBeforeAnEmptyToBody) {
  // The picker rows follow store order without sorting: row 1 is たろう, and columns 0, 2 and 3 hold
  // the nickname, the folder and the address.
  CAddressPicker picker(store, PickTarget::To);
  EXPECT_EQ(picker.CellText(1, 0), "たろう");
  EXPECT_EQ(picker.CellText(1, 2), "友人");
  EXPECT_EQ(picker.CellText(1, 3), "taro@example.jp");
  PickedRecipients f;
  f.body = "本文";
  // Rows 3 (Hanako) and 1 (たろう) are picked, yet To lists たろう first, so picks follow row order
  // rather than selection order.
  picker.Apply({3, 1}, f);
  EXPECT_EQ(f.to, "たろう,Hanako");
  EXPECT_EQ(f.body, "太郎さんへ\r\n本文");  // only the first into an empty To
  picker.field = PickTarget::Bcc;
  f.bcc = "someone";
  // Bcc already holds a name, so the pick is appended after a comma.
  picker.Apply({2}, f);
  EXPECT_EQ(f.bcc, "someone,じろう");
  picker.field = PickTarget::To;
  picker.Apply({3}, f);  // To no longer empty: no memo
  // Nothing stops a nickname already in To from being added twice.
  EXPECT_EQ(f.to, "たろう,Hanako,Hanako");
  EXPECT_EQ(f.body, "太郎さんへ\r\n本文");
}

TEST_F(AddressBookTest, EntryDialogOffersTheFolders) {
  // The entry dialog lists the empty top level first and then the folders in store order (友人
  // before 空), not in the book's sort.
  CAddressEntryDialog d(store, AddressFields{});
  EXPECT_EQ(d.categories(), (std::vector<std::string>{"", "友人", "空"}));
}

TEST_F(AddressBookTest, TheSenderOfAMailIsFoundOrAdded) {
  // A known sender is found by the address inside the angle brackets and brings its stored
  // nickname and fields.
  const SenderEntry known = SenderEntryOf(store, "\"花子\" <hanako@example.jp>");
  EXPECT_EQ(known.knownNickname, "Hanako");
  EXPECT_EQ(known.fields.fullName, "佐藤花子");
  // An unknown sender proposes its display name as the nickname and the address in brackets; a
  // bare address is taken whole.
  const SenderEntry fresh = SenderEntryOf(store, "Ichiro Suzuki <ichiro@example.jp>");
  EXPECT_EQ(fresh.knownNickname, "");
  EXPECT_EQ(fresh.fields.nickname, "Ichiro Suzuki");
  EXPECT_EQ(fresh.fields.mailAddress, "ichiro@example.jp");
  EXPECT_EQ(SenderEntryOf(store, "bare@example.jp").fields.mailAddress, "bare@example.jp");

  AddressFields f = fresh.fields;
  f.nickname = "たろう";
  // Saving a new sender applies the same nickname rule as Add, with the same box.
  EXPECT_FALSE(SaveSenderEntry(store, fresh, f, prompter));
  EXPECT_EQ(prompter.Texts().back(), "同じニックネームの登録は出来ません");
  f.nickname = "いちろう";
  ASSERT_TRUE(SaveSenderEntry(store, fresh, f, prompter));
  EXPECT_EQ(store.FindByAddress("ichiro@example.jp")->nickname, "いちろう");
  AddressFields g = known.fields;
  g.memo = "新しいメモ";
  ASSERT_TRUE(SaveSenderEntry(store, known, g, prompter));
  EXPECT_EQ(store.FindByNickname("Hanako")->memo, "新しいメモ");
  // The store ends with 6 addresses, the five from the fixture plus いちろう, so updating a known
  // sender adds nothing.
  EXPECT_EQ(store.addresses.size(), 6u);
}

}  // namespace
}  // namespace fennel
