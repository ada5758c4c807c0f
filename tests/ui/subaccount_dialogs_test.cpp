// The sub-account list and editor: rows from the store, sorting, add, edit
// and delete with their questions, OK writing back (with the connection
// settings) and Cancel leaving everything as it was.
#include "ui/dialogs/subaccount_dialogs.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "store/common_detail.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// The store starts with two rows: Hanako on port 110 with both flags 0, and jiro on port 995 with
// both flags 1.
class SubAccountTest : public testing::Test {
 protected:
  SubAccountTest() : profile(JoinPath(env.profileDir(), "Fennel.ini")), app({profile, prompter, env.home()}) {
    app.user().userId = "taro";
    app.user().store.AddSubAccount("pop.b.example.jp", "Hanako", "pw1", 110, 0, 0);
    app.user().store.AddSubAccount("POP.a.example.jp", "jiro", "pw2", 995, 1, 1);
  }
  // Reads the store rather than a list, so it shows only what a list's OnOK wrote back.
  std::vector<std::string> StoredAccounts() const {
    std::vector<std::string> out;
    for (const auto& r : app.user().store.subAccounts) out.push_back(AsSubAccount(*r).account());
    return out;
  }
  test::TempEnvironment env;
  Profile profile;
  test::ScriptedPrompter prompter;
  CMailApp app;
};

// The booleans are inverted in the row: leaveOnServer true becomes deleteFromServer 0, enabled
// false becomes disabled 1, and the port text "110" becomes 110.
TEST(SubAccountDialog, NewOneIsPort110LeftOnServerAndNotEnabled) {
  CSubAccountDialog dlg;
  EXPECT_EQ(dlg.fields.port, "110");
  EXPECT_TRUE(dlg.fields.leaveOnServer);
  EXPECT_FALSE(dlg.fields.enabled);
  test::ScriptedPrompter p;
  // The server check applies only to an enabled sub-account, so an empty disabled one passes.
  ASSERT_EQ(dlg.OnOK(p), CSubAccountDialog::Result::Ok) << "an empty disabled one may be kept";
  const SubAccountRow r = dlg.Row();
  EXPECT_EQ(r.port, 110);
  EXPECT_EQ(r.deleteFromServer, 0);
  EXPECT_EQ(r.disabled, 1);
}

// Each case starts from a dialog with a server filled in, so only its own edit can fail a check; a
// refusal keeps the dialog open, focuses the control given by id (0 for OAuth2) and shows exactly
// one message.
TEST(SubAccountDialog, ChecksRefuseWithTheirMessages) {
  struct Case {
    const char* name;
    void (*edit)(SubAccountFields&);
    int focus;
    const char* message;
  } cases[] = {
      {"port text", [](SubAccountFields& f) { f.port = "pop"; }, 1017, "整数を入力してください。"},
      {"port 0", [](SubAccountFields& f) { f.port = "0"; }, 1017, "1 から 65535 までの整数を入力してください。"},
      {"port 70000", [](SubAccountFields& f) { f.port = "70000"; }, 1017, "1 から 65535 までの整数を入力してください。"},
      {"enabled without server",
       [](SubAccountFields& f) {
         f.enabled = true;
         f.server.clear();
       },
       1015, "有効にするサブアカウントには、POP3サーバーを入力してください。"},
      {"oauth2 without command", [](SubAccountFields& f) { f.login = PopLogin::OAuth2; }, 0,
       "OAuth2 を使うときは、トークンを出力するコマンドを入力してください。"},
  };
  for (const Case& c : cases) {
    CSubAccountDialog dlg;
    dlg.fields.server = "pop.example.jp";
    c.edit(dlg.fields);
    // The fields are copied before OnOK, so the check below can prove that a refusal does not
    // rewrite what was typed.
    const SubAccountFields typed = dlg.fields;
    test::ScriptedPrompter p;
    EXPECT_EQ(dlg.OnOK(p), CSubAccountDialog::Result::StayOpen) << c.name;
    EXPECT_EQ(dlg.focus(), c.focus) << c.name;
    ASSERT_EQ(p.shown.size(), 1u) << c.name;
    EXPECT_EQ(p.shown[0].text, c.message) << c.name;
    EXPECT_EQ(dlg.fields.port, typed.port) << "what was typed stays";
  }
}

// Tls replaces the proposed 110 with 995; once 1995 has been typed, switching to None leaves it
// alone.
TEST(SubAccountDialog, SecurityProposesThePort) {
  CSubAccountDialog dlg;
  dlg.SetSecurity(Security::Tls);
  EXPECT_EQ(dlg.fields.port, "995");
  dlg.fields.port = "1995";
  dlg.SetSecurity(Security::None);
  EXPECT_EQ(dlg.fields.port, "1995");
}

// Rows come in store order, and a row past the end gives an empty cell; sorting by server ignores
// case, so POP.a comes before pop.b.
TEST_F(SubAccountTest, RowsAndSorting) {
  CSubAccountList list(app);
  ASSERT_EQ(list.rows().size(), 2u);
  EXPECT_EQ(list.CellText(0, 0), "pop.b.example.jp");
  EXPECT_EQ(list.CellText(0, 1), "Hanako");
  EXPECT_EQ(list.rows()[1].disabled, 1);
  EXPECT_EQ(list.CellText(5, 0), "");
  list.SortBy(0);
  EXPECT_EQ(list.CellText(0, 0), "POP.a.example.jp") << "case-insensitive";
  list.SortBy(1);
  EXPECT_EQ(list.CellText(0, 1), "Hanako");
  EXPECT_STREQ(CSubAccountList::kColumns[0].title, "POPｻｰﾊﾞｰｱﾄﾞﾚｽ");
  EXPECT_EQ(CSubAccountList::kColumns[1].width, 173);
}

TEST_F(SubAccountTest, EditorShowsARowAndGivesItBack) {
  CSubAccountList list(app);
  CSubAccountDialog dlg(list.rows()[1]);
  EXPECT_EQ(dlg.fields.port, "995");
  EXPECT_FALSE(dlg.fields.leaveOnServer) << "delete-from-server 1";
  EXPECT_FALSE(dlg.fields.enabled) << "disabled 1";
  dlg.fields.enabled = true;
  dlg.fields.leaveOnServer = true;
  dlg.fields.account = "jiro2";
  test::ScriptedPrompter p;
  ASSERT_EQ(dlg.OnOK(p), CSubAccountDialog::Result::Ok);
  // Update puts the edited row in place; the password, left alone in the dialog, stays pw2.
  list.Update(1, dlg.Row());
  EXPECT_EQ(list.CellText(1, 1), "jiro2");
  EXPECT_EQ(list.rows()[1].disabled, 0);
  EXPECT_EQ(list.rows()[1].deleteFromServer, 0);
  EXPECT_EQ(list.rows()[1].password, "pw2");
}

// A single selected row is asked about by its account name, several rows by one general question;
// Cancel keeps every row.
TEST_F(SubAccountTest, DeleteAsksByAccountOrForAll) {
  CSubAccountList list(app);
  prompter.answers = {MbAnswer::Cancel};
  EXPECT_FALSE(list.Delete({0}, prompter));
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].text, "アカウント：Hanako　を削除してもいいですか？");
  EXPECT_EQ(prompter.shown[0].buttons, MbButtons::OkCancel);
  EXPECT_EQ(prompter.shown[0].icon, MbIcon::Exclamation);
  EXPECT_EQ(list.rows().size(), 2u);

  EXPECT_FALSE(list.Delete({}, prompter)) << "nothing selected asks nothing";
  EXPECT_EQ(prompter.shown.size(), 1u);

  // Indices may come in any order: 1 then 0 removes both rows.
  EXPECT_TRUE(list.Delete({1, 0}, prompter));
  EXPECT_EQ(prompter.shown.back().text, "選択されたアカウントを本当に削除してもいいですか？");
  EXPECT_TRUE(list.rows().empty());
}

// A list dropped without OnOK leaves the store as it was, whatever was added to it or deleted from
// it.
TEST_F(SubAccountTest, OkWritesBackAndCancelChangesNothing) {
  {
    // Cancel: the list goes without OnOK.
    CSubAccountList list(app);
    list.Add(CSubAccountDialog().Row());
    list.Delete({0}, prompter);
  }
  EXPECT_EQ(StoredAccounts(), (std::vector<std::string>{"Hanako", "jiro"}));

  CSubAccountList list(app);
  CSubAccountDialog dlg;
  dlg.fields.server = "pop.c.example.jp";
  dlg.fields.account = "saburo";
  dlg.fields.password = "pw3";
  dlg.fields.enabled = true;
  dlg.SetSecurity(Security::Tls);
  ASSERT_EQ(dlg.OnOK(prompter), CSubAccountDialog::Result::Ok);
  list.Add(dlg.Row());
  prompter.answers = {MbAnswer::Ok};
  // Deleting Hanako and adding saburo at the end gives the store order jiro, saburo once OnOK
  // writes back.
  ASSERT_TRUE(list.Delete({0}, prompter));
  list.OnOK();
  ASSERT_EQ(StoredAccounts(), (std::vector<std::string>{"jiro", "saburo"}));
  const auto added = AsSubAccount(*app.user().store.subAccounts[1]);
  EXPECT_EQ(added.server(), "pop.c.example.jp");
  EXPECT_EQ(added.password(), "pw3");
  EXPECT_EQ(added.port(), 995);
  // enabled true and the default leaveOnServer true are stored as disabled 0 and deleteFromServer
  // 0.
  EXPECT_EQ(added.deleteFromServer(), 0);
  EXPECT_EQ(added.disabled(), 0);
  // OnOK also stores the connection security, looked up by server and account.
  EXPECT_EQ(app.SubAccountSecurity("pop.c.example.jp", "saburo").pop, Security::Tls);
  // Opened again, the connection settings come back with the row.
  CSubAccountList again(app);
  EXPECT_EQ(again.rows()[1].security.pop, Security::Tls);
}

}  // namespace
}  // namespace fennel
