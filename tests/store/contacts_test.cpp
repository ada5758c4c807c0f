// Contacts from other programs: vCard and CSV files as they come (folded,
// quoted-printable, Shift-JIS, with a byte order mark, broken here and
// there), the plan of what is added, and vCard export read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "store/contacts.h"
#include "store/contacts_csv.h"
#include "store/vcard.h"

namespace fennel {
namespace {

// Test texts are written in CP932; files from elsewhere are mostly UTF-8.
std::string Utf8(const std::string& cp932) { return Cp932ToUtf8(cp932); }

// Two cards, one in version 3.0 with CR LF ends and one in version 4.0 with bare LF ends, are read
// from a single UTF-8 file; the test shows that the line-end style may change between cards.
TEST(VCardTest, ReadsVersion3And4CardsWithFoldingAndSeveralAddresses) {
  const std::string file = Utf8(
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "FN:山田 太郎\r\n"
      "N:山田;太郎;;;\r\n"
      "NICKNAME:たろう,タロ\r\n"
      "EMAIL;TYPE=INTERNET,HOME:taro@example.jp\r\n"
      "item1.EMAIL;TYPE=\"work,pref\":taro@work.example.jp\r\n"
      "NOTE:一行目\\n二行目\\, コンマ\\; セミコロン \\\\ 終わり。とても長いメモは\r\n"
      "  折り返されます\r\n"
      "CATEGORIES:友人,仕事\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\n"
      "VERSION:4.0\n"
      "N:Sato;Hanako;;;\n"
      "GENDER:F\n"
      "EMAIL:hanako@example.jp\n"
      "END:VCARD\n");
  const ContactReadResult r = ParseVCards(file);
  EXPECT_EQ(r.problems, 0);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.contacts.size(), 2u);
  const Contact& taro = r.contacts[0];
  EXPECT_EQ(taro.fullName, "山田 太郎");
  // The NICKNAME value lists two names separated by a comma, and only the first one is kept.
  EXPECT_EQ(taro.nickname, "たろう");
  // The preferred address comes first.
  EXPECT_EQ(taro.emails, (std::vector<std::string>{"taro@work.example.jp", "taro@example.jp"}));
  EXPECT_EQ(taro.note, "一行目\r\n二行目, コンマ; セミコロン \\ 終わり。とても長いメモは 折り返されます");
  EXPECT_EQ(taro.categories, (std::vector<std::string>{"友人", "仕事"}));
  EXPECT_EQ(taro.kind, CAddressDetail::kMale);
  const Contact& hanako = r.contacts[1];
  // With no FN line, the name comes from N: the family and given parts "Sato;Hanako" are joined as
  // "Hanako Sato".
  EXPECT_EQ(hanako.fullName, "Hanako Sato");  // from N: given name first
  EXPECT_EQ(hanako.kind, CAddressDetail::kFemale);
}

// The parameters are written in several forms: CHARSET with ENCODING, a bare QUOTED-PRINTABLE, and
// a lower-case ENCODING=b. Each form must be recognised, and the leading byte order mark must be
// skipped.
TEST(VCardTest, PhoneCardsInShiftJisAndQuotedPrintable) {
  // Version 2.1 as phones write it: Shift-JIS bytes, and quoted-printable
  // with soft line breaks, some in UTF-8 by their CHARSET.
  const std::string file =
      "\xEF\xBB\xBF"  // a byte order mark before it all
      "BEGIN:VCARD\r\n"
      "VERSION:2.1\r\n"
      "N;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:=8E=52=93=63;=89=D4=8E=71\r\n"
      "NOTE;CHARSET=UTF-8;QUOTED-PRINTABLE:=E3=81=82=E3=81=84=\r\n"
      "=E3=81=86\r\n"
      "EMAIL;INTERNET:hanako@example.jp\r\n"
      "NICKNAME;ENCODING=b;CHARSET=UTF-8:" +
      std::string("44Gv44Gq44GT") +  // "はなこ" in base64 of UTF-8
      "\r\nEND:VCARD\r\n";
  // The NOTE value ends in "=", which is a soft break, so it continues on the next physical line
  // and the two parts decode to a single value.
  const ContactReadResult r = ParseVCards(file);
  ASSERT_EQ(r.contacts.size(), 1u);
  EXPECT_EQ(r.contacts[0].fullName, "山田 花子");
  EXPECT_EQ(r.contacts[0].note, "あいう");
  EXPECT_EQ(r.contacts[0].nickname, "はなこ");

  // A whole file in Shift-JIS, a "ソ" whose second byte is a backslash.
  const std::string sjis = "BEGIN:VCARD\r\nFN:ソフト 太郎\r\nEMAIL:soft@example.jp\r\nEND:VCARD\r\n";
  // This text is passed without the Utf8 helper, so ParseVCards has to recognise Shift-JIS input
  // by itself. The trailing backslash byte of "ソ" must not be taken as a vCard escape.
  const ContactReadResult s = ParseVCards(sjis);
  ASSERT_EQ(s.contacts.size(), 1u);
  EXPECT_EQ(s.contacts[0].fullName, "ソフト 太郎");
}

// The file holds junk before the first card, a line without a colon, a card cut short by a new
// BEGIN, a stray END and a final card with no END. Every card that can be recovered is still
// returned.
TEST(VCardTest, BrokenCardsAreCountedAndTheRestIsRead) {
  const std::string file = Utf8(
      "ゴミの行\r\n"
      "BEGIN:VCARD\r\n"
      "FN:終わりのないカード\r\n"
      "EMAIL:first@example.jp\r\n"
      "コロンのない行\r\n"
      "BEGIN:VCARD\r\n"
      "FN:次のカード\r\n"
      "EMAIL:second@example.jp\r\n"
      "END:VCARD\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\r\n"
      "FN:最後\r\n"
      "EMAIL:third@example.jp\r\n");
  // The card without END keeps the lines it had read before the next BEGIN, so its e-mail address
  // survives.
  const ContactReadResult r = ParseVCards(file);
  ASSERT_EQ(r.contacts.size(), 3u);
  EXPECT_EQ(r.contacts[0].emails[0], "first@example.jp");
  EXPECT_EQ(r.contacts[1].fullName, "次のカード");
  EXPECT_EQ(r.contacts[2].emails[0], "third@example.jp");
  // The line without a colon, the card without END, the stray END, the
  // last card cut off.
  EXPECT_EQ(r.problems, 4);

  // When a file yields no contact, because its only card is empty, the error text is set. The test
  // checks only that it is not empty.
  EXPECT_FALSE(ParseVCards("BEGIN:VCARD\r\nEND:VCARD\r\n").error.empty());
}

TEST(VCardTest, ExportIsVersion4AndReadsBackTheSameEntries) {
  CListInfo store;
  store.AddAddress("友人", "友人", "", "", CAddressDetail::kFolder, "");
  // The arguments are nickname, address, full name, memo, kind and category. This memo contains
  // every character that the export has to escape.
  store.AddAddress("はなこ", "hanako@example.jp", "佐藤 花子", "メモ, \"引用\";\r\n二行目\\終わり", 1, "友人");
  store.AddAddress("たろう", "taro@example.jp", "山田 太郎とても長い名前がここに続いてさらに続いて折り返しを越えるまで", "",
                   0, "");
  // The export has to produce UTF-8, even though the store's text is CP932, which is why
  // IsValidUtf8 is checked below.
  const std::string out = ExportVCards(store);
  EXPECT_EQ(out.find("BEGIN:VCARD\r\nVERSION:4.0\r\n"), 0u);
  // A comma becomes \,, a semicolon \;, CR LF becomes \n and a backslash becomes \\, while double
  // quotes pass unchanged.
  EXPECT_NE(out.find(Utf8("NOTE:メモ\\, \"引用\"\\;\\n二行目\\\\終わり\r\n")), std::string::npos);
  EXPECT_TRUE(IsValidUtf8(out));
  size_t start = 0;
  // The very long full name forces folding. ASSERT_NE also requires that every line, including the
  // last one, ends with CR LF.
  while (start < out.size()) {  // no line longer than 75 bytes
    const size_t end = out.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 75u);
    start = end + 2;
  }
  const ContactReadResult r = ParseVCards(out);
  ASSERT_EQ(r.contacts.size(), 2u);  // the folder is no card
  CListInfo back;
  // The target store is given the same folder first. Import then finds category 友人 already
  // present, so it adds only the two contacts and no folder.
  back.AddAddress("友人", "友人", "", "", CAddressDetail::kFolder, "");
  const ImportPlan plan = PlanContactImport(back, r.contacts);
  EXPECT_EQ(ApplyContactImport(back, plan), 2);
  ASSERT_EQ(back.addresses.size(), 3u);
  // Index 0 is the folder in both stores, so entries 1 and 2 compare field by field, in the order
  // in which they were added.
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.addresses[i]->nickname, store.addresses[i]->nickname);
    EXPECT_EQ(back.addresses[i]->mailAddress, store.addresses[i]->mailAddress);
    EXPECT_EQ(back.addresses[i]->fullName, store.addresses[i]->fullName);
    EXPECT_EQ(back.addresses[i]->memo, store.addresses[i]->memo);
    EXPECT_EQ(back.addresses[i]->kind, store.addresses[i]->kind);
    EXPECT_EQ(back.addresses[i]->category, store.addresses[i]->category);
  }
}

TEST(CsvTest, RecordsFollowRfc4180AndForgiveStrayQuotes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<std::string>> records;
  };
  // The two malformed-quote cases show the parser's forgiving rules. A stray quote inside an
  // unquoted field is kept literally. Text after a closing quote is appended to the field. An open
  // quote swallows the rest of the input, line ends included.
  const Case cases[] = {
      {"plain", "a,b,c\r\nd,e,f\r\n", {{"a", "b", "c"}, {"d", "e", "f"}}},
      {"quoted comma, quote and line break", "\"a,1\",\"say \"\"hi\"\"\",\"x\r\ny\"\n",
       {{"a,1", "say \"hi\"", "x\r\ny"}}},
      {"empty fields and no final line end", ",,\r\nlast", {{"", "", ""}, {"last"}}},
      {"blank lines are no records", "a\r\n\r\n\nb\r\n", {{"a"}, {"b"}}},
      {"quote inside an unquoted field", "ab\"c,d\r\n", {{"ab\"c", "d"}}},
      {"text after the closing quote", "\"ab\"c,d\r\n", {{"abc", "d"}}},
      {"unclosed quote runs to the end", "\"ab,c\r\nd", {{"ab,c\r\nd"}}},
      {"two-byte characters", "ソ表,能\r\n", {{"ソ表", "能"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The separator is passed in by the caller; only the comma is exercised here.
    EXPECT_EQ(ParseCsvRecords(c.text, ','), c.records);
  }
}

TEST(CsvTest, ExportsOfTheUsualProgramsMapTheirColumns) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Contact> expected;  // fullName, nickname, emails, note, categories
  };
  // The helper builds an expected Contact that fills only the five fields the loop below compares.
  auto contact = [](std::string full, std::string nick, std::vector<std::string> mails, std::string note,
                    std::vector<std::string> cats) {
    Contact c;
    c.fullName = std::move(full);
    c.nickname = std::move(nick);
    c.emails = std::move(mails);
    c.note = std::move(note);
    c.categories = std::move(cats);
    return c;
  };
  // Outlook joins First, Middle and Last Name with spaces, leaves the nickname empty, and splits
  // Categories on ";". Google splits values on " ::: " and drops the "* myContacts" group. The
  // Shift-JIS file puts the family name first, and it is read as CP932 without conversion. The
  // Thunderbird file uses ";" as the separator, takes the full name from Display Name, and gives
  // no address for its empty Secondary Email.
  const Case cases[] = {
      {"Outlook, UTF-8 with a byte order mark",
       "\xEF\xBB\xBF" + Utf8("First Name,Middle Name,Last Name,E-mail Address,E-mail Type,E-mail Display Name,"
                             "E-mail 2 Address,Notes,Categories\r\n"
                             "John,Q,Smith,john@example.com,SMTP,John Smith (john@example.com),"
                             "js@example.org,\"Met at the fair, 2019\r\nCall \"\"Jack\"\"\",友人;仕事\r\n"),
       {contact("John Q Smith", "", {"john@example.com", "js@example.org"}, "Met at the fair, 2019\r\nCall \"Jack\"",
                {"友人", "仕事"})}},
      {"Google, several values in one field",
       Utf8("Name,Given Name,Family Name,Nickname,Notes,Group Membership,E-mail 1 - Type,E-mail 1 - Value\n"
            "鈴木 一郎,一郎,鈴木,いちろう,,* myContacts ::: 家族,* Home,ichiro@example.jp ::: ichi@example.jp\n"),
       {contact("鈴木 一郎", "いちろう", {"ichiro@example.jp", "ichi@example.jp"}, "", {"家族"})}},
      {"Japanese Outlook in Shift-JIS",
       "姓,名,ニックネーム,電子メール アドレス,電子メール表示名,メモ,分類項目\r\n"
       "田中,次郎,じろう,jiro@example.jp,田中 次郎,\"複数行の\r\nメモ\",同僚\r\n",
       {contact("田中 次郎", "じろう", {"jiro@example.jp"}, "複数行の\r\nメモ", {"同僚"})}},
      {"Thunderbird, semicolons",
       "First Name;Last Name;Display Name;Nickname;Primary Email;Secondary Email;Notes\n"
       "Ann;Lee;Ann Lee;ann;ann@example.com;;\n",
       {contact("Ann Lee", "ann", {"ann@example.com"}, "", {})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ContactReadResult r = ParseContactsCsv(c.bytes);
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.contacts.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(r.contacts[i].fullName, c.expected[i].fullName);
      EXPECT_EQ(r.contacts[i].nickname, c.expected[i].nickname);
      EXPECT_EQ(r.contacts[i].emails, c.expected[i].emails);
      EXPECT_EQ(r.contacts[i].note, c.expected[i].note);
      EXPECT_EQ(r.contacts[i].categories, c.expected[i].categories);
    }
  }
}

TEST(CsvTest, AFileWithoutAnAddressColumnSaysSo) {
  // The first file has rows, but none of its columns can be mapped to an e-mail address. The
  // second file is empty.
  EXPECT_FALSE(ParseContactsCsv("Name,Phone\r\nA,123\r\n").error.empty());
  EXPECT_FALSE(ParseContactsCsv("").error.empty());
  // ReadContacts tells the kinds apart by their content.
  EXPECT_EQ(ReadContacts("begin:vcard\r\nfn:A\r\nemail:a@example.jp\r\nend:vcard\r\n").contacts.size(), 1u);
  EXPECT_EQ(ReadContacts("Name,E-mail\r\nA,a@example.jp\r\n").contacts.size(), 1u);
}

TEST(ContactImportTest, PlanMakesNicknamesUniqueSkipsKnownAddressesAndMakesFolders) {
  CListInfo store;
  store.AddAddress("たろう", "taro@example.jp", "", "", 0, "");
  store.AddAddress("仕事", "仕事", "", "", CAddressDetail::kFolder, "");
  store.AddAddress("同僚", "colleague@example.jp", "", "", 0, "");  // a nickname, not a folder
  // Contact 0 has an address that is already known, an address in "Name <addr>" form, and a
  // duplicate of that address. Contact 1 has a comma in its name, a mailto: prefix, and a category
  // that clashes with a non-folder nickname. Contact 2 has no name at all. Contact 3 has nothing
  // that looks like an address. Contact 4 has a nickname that is taken.
  std::vector<Contact> contacts(5);
  contacts[0].nickname = "たろう";
  contacts[0].emails = {"taro@example.jp", "Taro <taro2@example.jp>", "taro2@example.jp"};
  contacts[0].categories = {"仕事"};
  contacts[1].fullName = "山田, 花子";  // a comma would split the recipient
  contacts[1].emails = {"mailto:hanako@example.jp"};
  contacts[1].categories = {"同僚"};
  contacts[2].emails = {"no-name@example.jp"};
  contacts[3].fullName = "アドレスなし";
  contacts[3].emails = {"not an address"};
  contacts[4].nickname = "たろう";
  contacts[4].emails = {"other@example.jp"};
  const ImportPlan plan = PlanContactImport(store, contacts);
  // Rows are counted by kind: 4 added, 1 already known, 1 folder created and 1 with no address.
  // The duplicate taro2 address produces no row of its own.
  EXPECT_EQ(plan.added, 4);
  EXPECT_EQ(plan.known, 1);
  EXPECT_EQ(plan.folders, 1);
  EXPECT_EQ(plan.noAddress, 1);
  std::vector<std::string> seen;
  for (const ImportRow& r : plan.rows)
    seen.push_back(std::string(ImportStatusText(r.status)) + "|" + r.nickname + "|" + r.mailAddress + "|" + r.category);
  // The expected rows show several rules. A taken nickname gets a "(n)" suffix, counting the names
  // the plan has already used, so the second たろう row gets (2) and contact 4 gets (3). A clashing
  // category becomes folder 同僚(2), and its row comes before the contact that uses it. The comma in
  // a name becomes a space. A contact with no name takes the part of the address before the "@" as
  // its nickname.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "登録済み（取り込みません）|たろう|taro@example.jp|仕事",
                      "追加|たろう(2)|taro2@example.jp|仕事",
                      "フォルダを作成|同僚(2)|同僚(2)|",
                      "追加|山田  花子|hanako@example.jp|同僚(2)",
                      "追加|no-name|no-name@example.jp|",
                      "アドレスなし（取り込みません）|アドレスなし||",
                      "追加|たろう(3)|other@example.jp|",
                  }));
  // The return value counts only the added addresses. The store still grows by five, because the
  // new folder is stored too: 3 existing entries plus 4 addresses plus 1 folder.
  EXPECT_EQ(ApplyContactImport(store, plan), 4);
  EXPECT_EQ(store.addresses.size(), 3u + 5u);
  EXPECT_EQ(store.CountInCategory("同僚(2)"), 1);
  EXPECT_EQ(store.FindByNickname("同僚(2)")->kind, CAddressDetail::kFolder);
}

}  // namespace
}  // namespace fennel
