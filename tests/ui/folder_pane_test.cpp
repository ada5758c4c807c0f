// The folder pane presenter, driven without a display.
#include "ui/mailbox/folder_pane.h"
#include "ui/dialogs/folder_dialog.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/messages.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/mailbox_rig.h"

namespace fennel {
namespace {

// Builds the values that a properties dialog returns, with the arguments in the same order as
// FolderValues' fields; the tests queue these in host.answers.
FolderValues Values(const std::string& name, int32_t condition = 0, int32_t thread = 0, const std::string& sortText = "",
                    const std::string& parent = "", bool applyNow = false) {
  FolderValues v;
  v.name = name;
  v.sortCondition = condition;
  v.threadView = thread;
  v.sortText = sortText;
  v.parent = parent;
  v.applyNow = applyNow;
  return v;
}

// The pane's host without windows: each properties dialog is recorded and answered from the front
// of answers, and an empty list answers Cancel.
class FakePaneHost : public FolderPaneHost {
 public:
  std::optional<FolderValues> RunFolderProperties(const FolderValues& start, bool nameFixed) override {
    dialogs.push_back({start, nameFixed});
    if (answers.empty()) return std::nullopt;
    std::optional<FolderValues> a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  void OpenProgress(const std::string& text, int range) override { progress.push_back({text, range}); }
  // steps counts every step over the whole test, so cancelAfter must be set relative to it;
  // cancelAfter -1 never cancels.
  bool StepProgress() override {
    ++steps;
    return cancelAfter >= 0 && steps >= cancelAfter;
  }
  void CloseProgress() override { ++closes; }
  void SetTitle(const std::string& t) override { title = t; }

  struct Dialog {
    FolderValues start;
    bool nameFixed;
  };
  std::vector<Dialog> dialogs;
  std::vector<std::optional<FolderValues>> answers;  // nullopt: Cancel
  std::vector<std::pair<std::string, int>> progress;
  int steps = 0;
  int cancelAfter = -1;
  int closes = 0;
  std::string title;
};

// Remembers what the other panes heard.
class Ear : public MailboxListener {
 public:
  // Keeps the order in which the document announced things, so a test can check a selection
  // followed by a refresh.
  void OnFullRefresh() override { heard.push_back("refresh"); }
  void OnFolderSelected(const std::string& name) override { heard.push_back("folder " + name); }
  std::vector<std::string> heard;
};

class FolderPaneTest : public testing::Test, public test::MailboxRig {
 protected:
  FolderPaneTest() {
    doc.AddListener(&ear);
  }
  // A mail in a folder, unread unless told.
  CMailDetail* Mail(const std::string& folder, const std::string& id, int32_t state = CMailDetail::kUnread) {
    // The path is set but no file is written; only the delete test writes one. The returned record
    // belongs to the folder.
    auto m = std::make_unique<CMailDetail>();
    m->messageId = id;
    m->subject = "件名 " + id;
    m->filePath = JoinPath(app.user().mailDir, "RCV" + id + ".tmp");
    m->state = state;
    return store().FolderOrCreate(folder)->AddMail(std::move(m));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const FolderRow& r : pane.rows()) n.push_back(r.name);
    return n;
  }

  FakePaneHost host;
  Ear ear;
  // This pane has no event loop or timer target; SearchRun builds its own pane with both.
  CFolderPane pane{app, doc, host};
};

// Special folders first in their fixed order, then the others in store
// order; children only under an expanded parent, shown collapsed.
TEST_F(FolderPaneTest, RefillOrder) {
  store().AddFolder("仕事");
  store().AddFolder("検索フォルダ");
  store().AddFolder("趣味");
  // Parents are named by their fourth-level argument; here 会議 goes under 仕事 and 孫 under 会議, two
  // levels down.
  store().AddFolder("会議", 0, 0, "", "仕事");
  store().AddFolder("受信フォルダ");
  store().AddFolder("古い", 0, 0, "", "趣味");
  store().AddFolder("孫", 0, 0, "", "会議");
  store().FindFolder("会議")->expanded = 1;
  pane.Refill();
  // 受信フォルダ was added fifth yet comes first, and 検索フォルダ follows it; the children of the collapsed
  // 仕事 and 趣味 stay hidden.
  EXPECT_EQ(Names(), (std::vector<std::string>{"受信フォルダ", "検索フォルダ", "仕事", "趣味"}));
  store().FindFolder("仕事")->expanded = 1;
  pane.Refill();
  EXPECT_EQ(Names(), (std::vector<std::string>{"受信フォルダ", "検索フォルダ", "仕事", "会議", "趣味"}));
  // The refill resets the flag set on the child at 572, so 孫 stays hidden.
  EXPECT_EQ(store().FindFolder("会議")->expanded, 0) << "a child is shown collapsed: its children never show";
  EXPECT_TRUE(pane.rows()[3].isChild());
  struct Row {
    const char* name;
    int image;
  };
  const std::vector<std::string> names = Names();
  // Rows are looked up by name, because inserting children shifts their positions.
  for (const Row& r : std::vector<Row>{{"受信フォルダ", 16}, {"検索フォルダ", 4}, {"仕事", 2}, {"会議", 2}, {"趣味", 2}})
    EXPECT_EQ(pane.rows()[static_cast<size_t>(std::find(names.begin(), names.end(), r.name) - names.begin())].image,
              r.image)
        << r.name;
  EXPECT_TRUE(ear.heard.empty()) << "nothing selected, nothing announced";
}

TEST_F(FolderPaneTest, ImagesOfEveryKind) {
  const struct {
    const char* name;
    int plain;
  } kinds[] = {{"検索フォルダ", 4}, {"送信フォルダ", 8}, {"未送信フォルダ", 12}, {"受信フォルダ", 16}, {"テンプレート", 20}, {"私", 0}};
  for (const auto& k : kinds) {
    // With both flags set, the index rises by 3 for every kind, e.g. 16 to 19 for 受信フォルダ.
    EXPECT_EQ(CFolderPane::ImageIndex(k.name, false, false), k.plain) << k.name;
    EXPECT_EQ(CFolderPane::ImageIndex(k.name, true, true), k.plain + 3) << k.name;
  }
}

// Counts, the red mark and the title; the unsent folder never has unread
// mail; children's unread mail reddens the parent.
TEST_F(FolderPaneTest, CountsAndTitle) {
  // Of the three inbox mails, the deleted one is not counted, which leaves 2 mails with 1 unread.
  Mail(kInboxFolder, "a");
  Mail(kInboxFolder, "b", CMailDetail::kRead);
  Mail(kInboxFolder, "c", CMailDetail::kDeleted);
  Mail(kUnsentFolder, "d", CMailDetail::kComposed);
  Mail(kUnsentFolder, "e", CMailDetail::kUnread);
  store().AddFolder("親");
  store().AddFolder("子", 0, 0, "", "親");
  Mail("子", "f");
  pane.Refill();
  // 子 is hidden under its collapsed parent, yet its unread mail still counts toward the parent's
  // row.
  ASSERT_EQ(Names(), (std::vector<std::string>{"受信フォルダ", "未送信フォルダ", "親"}));
  EXPECT_EQ(pane.rows()[0].mailCount, 2);
  EXPECT_EQ(pane.rows()[0].unread, 1);
  EXPECT_EQ(pane.rows()[1].mailCount, 1);
  EXPECT_EQ(pane.rows()[1].unread, 0);
  EXPECT_FALSE(pane.rows()[1].red());
  EXPECT_EQ(pane.rows()[2].childrenUnread, 1);
  EXPECT_TRUE(pane.rows()[2].red());

  // Column 1 is the name: clicking it selects the row and announces the folder.
  pane.Click(0, 1);
  EXPECT_EQ(host.title, "受信フォルダ          2通のメール(1通の未読メールがあります。)");
  EXPECT_EQ(ear.heard, std::vector<std::string>{"folder 受信フォルダ"});
  pane.Click(1, 1);
  EXPECT_EQ(host.title, "未送信フォルダ          1通のメール") << "no parenthesis without unread mail";
  EXPECT_TRUE(pane.rows()[1].selected());
  EXPECT_FALSE(pane.rows()[0].selected());
}

// The icon of a parent opens and closes it; its name only selects it.
TEST_F(FolderPaneTest, ClickExpandsOnTheIconOnly) {
  store().AddFolder("親");
  store().AddFolder("子", 0, 0, "", "親");
  pane.Refill();
  pane.Click(0, 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"親"});
  ear.heard.clear();
  // Column 0 is the icon: clicking it expands and refills the pane, which announces the selection
  // again and then a full refresh.
  pane.Click(0, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"親", "子"}));
  EXPECT_EQ(ear.heard, (std::vector<std::string>{"folder 親", "refresh"}))
      << "the refill announces the selection again; the others refresh";
  pane.Click(0, 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"親"});
  pane.Click(-1, 0);
  EXPECT_EQ(pane.selected(), -1);
}

// Keys: Up and Down move and announce, clamped; Return opens the
// properties; Delete deletes a folder without children.
TEST_F(FolderPaneTest, Keys) {
  store().AddFolder("一");
  store().AddFolder("二");
  pane.Refill();
  // Down from no selection goes to row 0; Up at row 0 stays there.
  pane.OnKey(CFolderPane::Key::Down);
  EXPECT_EQ(pane.selected(), 0) << "from no selection down to the first row";
  pane.OnKey(CFolderPane::Key::Up);
  EXPECT_EQ(pane.selected(), 0);
  pane.OnKey(CFolderPane::Key::Down);
  pane.OnKey(CFolderPane::Key::Down);
  EXPECT_EQ(pane.selected(), 1);
  EXPECT_EQ(ear.heard.back(), "folder 二");
  // With no answers queued, the dialog is cancelled, and only its starting values are checked.
  pane.OnKey(CFolderPane::Key::Return);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].start.name, "二");
  // The delete confirmation is answered Ok.
  prompter.answers = {MbAnswer::Ok};
  pane.OnKey(CFolderPane::Key::Delete);
  EXPECT_EQ(store().FindFolder("二"), nullptr);
}

TEST_F(FolderPaneTest, AddAndPropertiesRefuseTakenNames) {
  store().AddFolder("仕事");
  pane.Refill();
  // The first answer reuses an existing name and is refused; the second creates 私用 with condition
  // 1, thread view 1 and sort text a,b.
  host.answers = {Values("仕事"), Values("私用", 1, 1, "a,b", "", false)};
  pane.OnCommand(CFolderPane::ID_FOLDER_ADD);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{kAddFolderFailed});
  pane.OnCommand(CFolderPane::ID_FOLDER_ADD);
  ASSERT_NE(store().FindFolder("私用"), nullptr);
  EXPECT_EQ(store().FindFolder("私用")->sortText, "a,b");
  EXPECT_EQ(Names(), (std::vector<std::string>{"仕事", "私用"}));
  EXPECT_EQ(host.dialogs[0].start, FolderValues{}) << "add opens empty";

  // Renaming onto a taken name changes nothing; the same name is fine.
  pane.Click(1, 1);
  prompter.shown.clear();
  // The rename onto 仕事 is refused and leaves condition 1; keeping the name 私用 with condition 3 is
  // accepted.
  host.answers = {Values("仕事", 2), Values("私用", 3, 0, "x", "", false)};
  pane.OnCommand(CFolderPane::ID_FOLDER_PROPERTIES);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{kChangeFolderFailed});
  EXPECT_EQ(store().FindFolder("私用")->sortCondition, 1);
  pane.OnCommand(CFolderPane::ID_FOLDER_PROPERTIES);
  EXPECT_EQ(store().FindFolder("私用")->sortCondition, 3);
  // dialogs[1] is the second add dialog, whose name is not locked.
  EXPECT_FALSE(host.dialogs[1].nameFixed);

  // Special folders and parents keep their names.
  store().AddFolder("子", 0, 0, "", "仕事");
  // Rows are now 受信フォルダ, 仕事 (its child hidden) and 私用, which is why the next clicks use rows 0 and
  // 1.
  store().FolderOrCreate(kInboxFolder);
  pane.Refill();
  pane.Click(0, 1);  // 受信フォルダ
  pane.OnCommand(CFolderPane::ID_FOLDER_PROPERTIES);
  EXPECT_TRUE(host.dialogs.back().nameFixed);
  pane.Click(1, 1);  // 仕事
  EXPECT_FALSE(pane.IsEnabled(CFolderPane::ID_FOLDER_DELETE)) << "a folder with children is not deleted";
  pane.OnCommand(CFolderPane::ID_FOLDER_PROPERTIES);
  EXPECT_TRUE(host.dialogs.back().nameFixed);
}

// Delete asks with the count, keeps the message files, and the selection
// stays by index.
TEST_F(FolderPaneTest, DeleteFolderKeepsTheFiles) {
  store().AddFolder("一");
  store().AddFolder("二");
  CMailDetail* m = Mail("一", "a");
  test::WriteFile(m->filePath, "Subject: a\r\n\r\nbody\r\n");
  const std::string file = m->filePath;
  pane.Refill();
  pane.Click(0, 1);
  // Cancel keeps the folder, but the question has already been shown with the mail count.
  prompter.answers = {MbAnswer::Cancel};
  pane.OnCommand(CFolderPane::ID_FOLDER_DELETE);
  EXPECT_EQ(prompter.Texts().back(),
            "メールボックス：一　を削除してもいいですか？1　通のメールがあります。それらも削除されます。");
  EXPECT_NE(store().FindFolder("一"), nullptr);
  pane.OnCommand(CFolderPane::ID_FOLDER_DELETE);
  EXPECT_EQ(store().FindFolder("一"), nullptr);
  // The folder is gone, but the file of its mail is still on disk.
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(Names(), std::vector<std::string>{"二"});
  EXPECT_EQ(pane.selected(), 0) << "the folder that moved into the index is selected";
  // Deleting the last folder leaves no rows and clears the selection.
  pane.OnCommand(CFolderPane::ID_FOLDER_DELETE);
  EXPECT_TRUE(pane.rows().empty());
  EXPECT_EQ(pane.selected(), -1);
}

// Drops: not onto the unsent, template and search folders; a mail moves
// (copy in the target, original marked deleted); a vanished mail is passed
// over; Message-IDs shared by two records move only the ones named.
TEST_F(FolderPaneTest, DropMovesMails) {
  store().FolderOrCreate(kUnsentFolder);
  store().FolderOrCreate(kSearchFolder);
  store().AddFolder("保存");
  CMailDetail* a = Mail(kInboxFolder, "a");
  CMailDetail* b = Mail(kInboxFolder, "b");
  pane.Refill();
  ASSERT_EQ(Names(), (std::vector<std::string>{"受信フォルダ", "未送信フォルダ", "検索フォルダ", "保存"}));
  // The unsent and search rows refuse drops, and so does a row past the end.
  EXPECT_TRUE(pane.CanDropOnRow(0));
  EXPECT_FALSE(pane.CanDropOnRow(1));
  EXPECT_FALSE(pane.CanDropOnRow(2));
  EXPECT_TRUE(pane.CanDropOnRow(3));
  EXPECT_FALSE(pane.CanDropOnRow(9));
  // The drop highlight follows the pointer over rows that take mails only.
  EXPECT_TRUE(pane.DragOver(3));
  EXPECT_EQ(pane.dropHighlight(), 3);
  // A refused row clears the highlight and does not keep the previous one.
  EXPECT_FALSE(pane.DragOver(1));
  EXPECT_EQ(pane.dropHighlight(), -1);
  EXPECT_TRUE(pane.DragOver(0));
  pane.DragLeave();
  EXPECT_EQ(pane.dropHighlight(), -1);
  // The highlight is set again so the test can see the drop clear it.
  pane.DragOver(3);
  // The handles are taken before b is deleted, so the second drop carries one handle that no
  // longer resolves.
  const MailHandle ha = MailHandle::Of(*a, store()), hb = MailHandle::Of(*b, store());
  // A drop on the unsent row moves nothing.
  EXPECT_EQ(pane.DropMails({ha}, 1), 0);
  store().FindFolder(kInboxFolder)->DeleteMail(b, nullptr, true);  // b goes meanwhile
  EXPECT_EQ(pane.DropMails({ha, hb}, 3), 1);
  EXPECT_EQ(store().FindFolder("保存")->MailCount(), 1);
  // The inbox count falls to 0 because the moved original is marked deleted.
  EXPECT_EQ(store().FindFolder(kInboxFolder)->MailCount(), 0);
  EXPECT_EQ(pane.dropHighlight(), -1) << "cleared by the drop";
  EXPECT_EQ(ear.heard.back(), "refresh");
  // The IDs are a comma list; the unknown one is passed over, so 1 mail goes back to row 0.
  EXPECT_EQ(pane.DropMessageIds("a,nosuch", 0), 1) << "by Message-ID: back to the inbox";
  EXPECT_EQ(store().FindFolder(kInboxFolder)->MailCount(), 1);
}

// The search run: refused while a transfer runs; otherwise the automatic
// check stops, a counting pass gives the range, the real pass fills the
// folder, the progress window's cancel ends it early.
TEST_F(FolderPaneTest, SearchRun) {
  // Six mails over two folders; every subject starts with 件名, and the counting pass gives 6 as the
  // range.
  for (int i = 0; i < 5; ++i) Mail(kInboxFolder, "m" + std::to_string(i));
  store().AddFolder("他");
  Mail("他", "x");
  app.user().checkInterval = 5;
  ManualClock clock;
  ManualEventLoop loop(clock);
  struct Frame : TimerTarget {
    void OnTimer(unsigned) override {}
  } frame;
  // A 300000 ms automatic check is running, so the test can see that the search stops it and
  // starts it again.
  loop.SetTimer(&frame, TIMER_AUTOCHECK, 300000);
  CFolderPane withTimer(app, doc, host, &loop, &frame);
  withTimer.Refill();

  // While a transfer runs, the command is disabled and no dialog opens.
  app.transfer.idle = false;
  host.answers = {Values(kSearchFolder, 1, 0, "件名", "", false)};
  withTimer.OnCommand(CFolderPane::ID_SEARCH);
  EXPECT_FALSE(withTimer.IsEnabled(CFolderPane::ID_SEARCH));
  EXPECT_TRUE(host.dialogs.empty()) << "disabled while a transfer runs";
  app.transfer.idle = true;
  withTimer.OnCommand(CFolderPane::ID_SEARCH);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].start.name, kSearchFolder);
  ASSERT_EQ(host.progress.size(), 1u);
  EXPECT_EQ(host.progress[0], std::make_pair(std::string(kSearchProgress), 6));
  EXPECT_EQ(store().FindFolder(kSearchFolder)->MailCount(), 6);
  EXPECT_EQ(prompter.Texts(), (std::vector<std::string>{kSearchStart, kSearchEnd}));
  EXPECT_EQ(loop.TimerPeriod(&frame, TIMER_AUTOCHECK), 300000) << "the automatic check runs again";

  // Cancelled after the first mail: the next folder is not searched.
  host.cancelAfter = host.steps + 1;
  // The cancel comes on the first step of this run. The result of 5 rather than 6 shows that the
  // folder's earlier contents were replaced, and that the mail in 他 was not searched.
  host.answers = {Values(kSearchFolder, 1, 0, "件名", "", false)};
  withTimer.OnCommand(CFolderPane::ID_SEARCH);
  EXPECT_EQ(store().FindFolder(kSearchFolder)->MailCount(), 5) << "the inbox, not the folder after it";
  // The progress window closes once per run, cancelled or not.
  EXPECT_EQ(host.closes, 2);

  // Busy when the run starts (set by the properties of the search folder).
  app.transfer.idle = false;
  // The run is started from the properties of the search folder, which answers with kSearchBusy
  // while a transfer runs.
  prompter.shown.clear();
  const std::vector<std::string> names = Names();
  withTimer.Click(static_cast<int>(std::find(names.begin(), names.end(), kSearchFolder) - names.begin()), 1);
  host.answers = {Values(kSearchFolder, 1, 0, "件名", "", false)};
  withTimer.OnCommand(CFolderPane::ID_FOLDER_PROPERTIES);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{kSearchBusy});
}

// The folder properties dialog: parents two levels deep, the fields the
// special folders and parents keep, and the checks of OK.
TEST_F(FolderPaneTest, FolderDialogRules) {
  store().AddFolder(kInboxFolder);
  store().AddFolder(kUnsentFolder);
  store().AddFolder("仕事");
  store().AddFolder("会議", 0, 0, "", "仕事");
  store().AddFolder(kSearchFolder);
  CFolderDialog fresh(store(), FolderValues{});
  // Only folders at the top level can be parents: 会議 already has a parent, and the unsent and
  // search folders never appear.
  EXPECT_EQ(fresh.parentChoices(), (std::vector<std::string>{"", kInboxFolder, "仕事"}));
  EXPECT_TRUE(fresh.nameEnabled());
  EXPECT_TRUE(fresh.applyNowEnabled());
  // An empty name keeps the dialog open with kFolderNameRequired.
  EXPECT_EQ(fresh.OnOK(prompter), CFolderDialog::Result::StayOpen);
  EXPECT_EQ(prompter.Texts().back(), kFolderNameRequired);

  CFolderDialog parent(store(), Values("仕事"));
  EXPECT_FALSE(parent.nameEnabled()) << "a folder with children keeps its name and place";
  // 仕事 is missing from its own parent choices.
  EXPECT_EQ(parent.parentChoices(), (std::vector<std::string>{"", kInboxFolder})) << "never under itself";

  const struct {
    const char* name;
    // For each special folder, this records whether apply-now and sort text stay enabled; its name
    // is always locked.
    bool applyNow, sortText;
  } specials[] = {{kInboxFolder, false, false}, {kSentFolder, true, true}, {kUnsentFolder, false, false},
                  {kTemplateFolder, false, false}, {kSearchFolder, false, true}};
  for (const auto& sp : specials) {
    CFolderDialog d(store(), Values(sp.name));
    EXPECT_FALSE(d.nameEnabled()) << sp.name;
    EXPECT_EQ(d.applyNowEnabled(), sp.applyNow) << sp.name;
    EXPECT_EQ(d.sortTextEnabled(), sp.sortText) << sp.name;
  }
  // Sort text on the inbox is refused, and the message names the folder.
  CFolderDialog inbox(store(), Values(kInboxFolder, 0, 0, "x"));
  EXPECT_EQ(inbox.OnOK(prompter), CFolderDialog::Result::StayOpen);
  EXPECT_EQ(prompter.Texts().back(), std::string(kInboxFolder) + kNoRuleHere);
  // An ordinary new name under 仕事, with apply-now set, passes every check.
  CFolderDialog ok(store(), Values("新しい", 3, 1, "a", "仕事", true));
  EXPECT_EQ(ok.OnOK(prompter), CFolderDialog::Result::Ok);
}

}  // namespace
}  // namespace fennel
