/*
 * Drives the main window presenter and the server list dialog without a display. CMainFrame is
 * built over a CMailApp with a scripted prompter, a fake shell that records what it is asked to
 * open, and a fake host that counts raises, compose windows, about boxes and closes. The tests
 * call OnCommand, SendMessage, OnCreate and OnClose, and check the resulting host calls, prompts
 * and profile values. A command-line parameter travels through the profile: the value written by
 * SetCommandLineParameter is read when WM_OPEN_PARAMETER arrives. The dialog test builds
 * CCommonDetail entries and checks the delete questions and the marks set on the entries.
 */
#include "ui/mailbox/main_frame.h"
#include "ui/dialogs/server_list_dialog.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/messages.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// Records each target and reports success, so nothing outside the test is started.
class FakeShell : public Shell {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

// Counts each call from the frame. canCompose decides whether a compose window may be opened; it
// starts false, so such requests are refused unless a test sets it.
class FakeFrameHost : public MainFrameHost {
 public:
  void RaiseMainWindow() override { ++raised; }
  void OpenComposeWindow() override { ++composed; }
  bool CanOpenComposeWindow() const override { return canCompose; }
  bool canCompose = false;
  void ShowAbout() override { ++about; }
  void CloseMainWindow() override { ++closed; }
  int raised = 0, composed = 0, about = 0, closed = 0;
};

class MainFrameTest : public testing::Test {
 protected:
  // env is declared first, so the profile path and home directory exist when profile and app are
  // built. The frame comes last, over app, shell and host.
  MainFrameTest() : profile(JoinPath(env.profileDir(), "Fennel.ini")), app({profile, prompter, env.home()}),
                    frame(app, shell, host) {
    app.user().userId = "taro";
    app.user().logonDir = env.home();
  }
  test::TempEnvironment env;
  Profile profile;
  test::ScriptedPrompter prompter;
  CMailApp app;
  FakeShell shell;
  FakeFrameHost host;
  CMainFrame frame;
};

TEST_F(MainFrameTest, MenusCarryTheCommandsAndOnlyWorkingOnesAreEnabled) {
  // Items with id 0 are skipped, and every listed command must appear somewhere in the menus.
  std::vector<unsigned> ids;
  for (const Menu& m : CMainFrame::Menus())
    for (const MenuItem& i : m.items)
      if (i.id) ids.push_back(i.id);
  for (unsigned id : {ID_FILE_NEW_MAIL, ID_FILE_OPEN_MAILBOX, ID_SEND_UNSENT, ID_MAIL_SETTINGS, ID_MAIL_WIZARD, ID_SUPPORT_PAGE,
                      ID_ONLINE_HELP, ID_APP_ABOUT, ID_APP_EXIT})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  // This checks a fixed position, the eighth item of the first menu, so reordering that menu
  // breaks the test.
  EXPECT_EQ(CMainFrame::Menus()[0].items[7].text, std::string("ﾒｰﾙの設定をする"));
  EXPECT_FALSE(frame.IsEnabled(ID_MAIL_SETTINGS));
  EXPECT_TRUE(frame.IsEnabled(ID_APP_EXIT));
  frame.OnCommand(ID_MAIL_SETTINGS);  // disabled: nothing happens
  EXPECT_TRUE(prompter.shown.empty());
}

// With no local help file, the first click warns. On Cancel nothing opens, and on OK the default
// start page opens. Once FennelHP/index.htm exists under the home directory, that file opens
// without a further prompt, so the count stays at two.
TEST_F(MainFrameTest, OnlineHelpFallsBackToTheSupportPage) {
  prompter.answers = {MbAnswer::Cancel};
  frame.OnCommand(ID_ONLINE_HELP);
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].text, "ﾍﾙﾌﾟﾌｧｲﾙが見つかりません。ｻﾎﾟｰﾄﾎｰﾑﾍﾟｰｼﾞよりﾀﾞｳﾝﾛｰﾄﾞしてください。");
  EXPECT_EQ(prompter.shown[0].icon, MbIcon::Exclamation);
  EXPECT_TRUE(shell.opened.empty());

  frame.OnCommand(ID_ONLINE_HELP);  // OK: the support page instead
  EXPECT_EQ(shell.opened, std::vector<std::string>{kDefaultStartPage});

  MakeDirs(JoinPath(env.home(), "FennelHP"));
  test::WriteFile(JoinPath(env.home(), "FennelHP/index.htm"), "<html></html>");
  frame.OnCommand(ID_ONLINE_HELP);
  EXPECT_EQ(shell.opened.back(), env.home() + "/FennelHP/index.htm");
  EXPECT_EQ(prompter.shown.size(), 2u);
}

// WM_OPEN_PARAMETER copies the parameter from the profile into app.commandLineParameter and raises
// the window. canCompose is still false here, so no compose window is opened.
TEST_F(MainFrameTest, OpenParameterRaisesTheWindow) {
  AppProfile(profile).SetCommandLineParameter("/tmp/x.eml");
  frame.SendMessage(WM_OPEN_PARAMETER, 0, 0);
  EXPECT_EQ(host.raised, 1);
  EXPECT_EQ(app.commandLineParameter, "/tmp/x.eml");
  EXPECT_EQ(host.composed, 0) << "no mail window can be made here";
}

TEST_F(MainFrameTest, NewMailAndHandedOverLinkOpenAMailWindow) {
  host.canCompose = true;
  ASSERT_TRUE(frame.IsEnabled(ID_FILE_NEW_MAIL));
  frame.OnCommand(ID_FILE_NEW_MAIL);
  EXPECT_EQ(host.composed, 1);
  AppProfile(profile).SetCommandLineParameter("mailto:jiro@example.jp");
  frame.SendMessage(WM_OPEN_PARAMETER, 0, 0);
  EXPECT_EQ(host.composed, 2);
  // The profile value is unchanged, so a second message opens no second window.
  frame.SendMessage(WM_OPEN_PARAMETER, 0, 0);
  EXPECT_EQ(host.composed, 2) << "the same hand-off, not taken yet: no second window";
}

// OnCreate reads popAuth for user "taro" into app.transfer. OnClose writes the status bar and
// popAuth flags back under that user only, which leaves "hanako" showing the status bar. It also
// stores the width and height in the user info.
TEST_F(MainFrameTest, LayoutAndPopAuthPersistPerUser) {
  AppProfile(profile).SetPopAuth("taro", true);
  FrameLayout l = frame.OnCreate();
  EXPECT_TRUE(app.transfer.popAuth);
  EXPECT_TRUE(l.toolBar);
  EXPECT_TRUE(l.statusBar);
  l.statusBar = false;
  l.width = 1024;
  l.height = 768;
  app.transfer.popAuth = false;
  frame.OnClose(l);
  EXPECT_FALSE(AppProfile(profile).StatusBar("taro"));
  EXPECT_TRUE(AppProfile(profile).StatusBar("hanako"));
  EXPECT_FALSE(AppProfile(profile).PopAuth("taro"));
  EXPECT_EQ(app.user().mainWidth, 1024);
  EXPECT_EQ(app.user().mainHeight, 768);
}

}  // namespace
}  // namespace fennel

namespace fennel {
namespace {

// Each entry's i[0], s[0], s[1] and i[2] become a row's four texts; for example, entry 2 gives
// "2", "from2", "件名2" and "200". OnDelete asks one question, naming the subject for a single row
// and using a general text for several. Cancel returns false and leaves i[1] at 0. OK sets i[1] to
// 2 on the chosen entries and drops their rows, so only entry 2 remains.
TEST(ServerListDialogTest, DeleteAsksAndMarks) {
  std::vector<std::unique_ptr<CCommonDetail>> entries;
  for (int i = 1; i <= 3; ++i) {
    auto e = std::make_unique<CCommonDetail>();
    e->s[0] = "from" + std::to_string(i);
    e->s[1] = "件名" + std::to_string(i);
    e->i[0] = i;
    e->i[2] = 100 * i;
    entries.push_back(std::move(e));
  }
  test::ScriptedPrompter prompter;
  CServerListDialog dlg(entries, prompter);
  ASSERT_EQ(dlg.rows().size(), 3u);
  EXPECT_EQ(dlg.RowTexts(1), (std::vector<std::string>{"2", "from2", "件名2", "200"}));

  prompter.answers = {MbAnswer::Cancel};
  EXPECT_FALSE(dlg.OnDelete({0}));
  EXPECT_EQ(prompter.shown[0].text, "件名：件名1　を削除してもいいですか？");
  EXPECT_EQ(prompter.shown[0].icon, MbIcon::Exclamation);
  EXPECT_EQ(entries[0]->i[1], 0);

  EXPECT_TRUE(dlg.OnDelete({0, 2}));
  EXPECT_EQ(prompter.shown[1].text, "選択された件名を本当に削除してもいいですか？");
  EXPECT_EQ(entries[0]->i[1], 2);
  EXPECT_EQ(entries[1]->i[1], 0);
  EXPECT_EQ(entries[2]->i[1], 2);
  ASSERT_EQ(dlg.rows().size(), 1u);
  EXPECT_EQ(dlg.rows()[0]->i[0], 2);
}

}  // namespace
}  // namespace fennel
