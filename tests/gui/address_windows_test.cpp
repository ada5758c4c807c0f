// Smoke tests of the address book and phrase book windows: their lists
// under Qt's model checker, names for a screen reader, and the wiring of
// buttons, hooks and the main menu. The rules are tested in tests/ui.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTextCursor>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>

#include "gui/address_windows.h"
#include "gui/mail_window.h"
#include "gui/main_window.h"
#include "gui/phrase_windows.h"
#include "gui/qt_services.h"
#include "gui/qt_text.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/editor_form.h"
#include "ui/mailbox/frame_drivers.h"

namespace fennel {
namespace {

// Top level holds a folder entry and one address. A second address sits inside the folder through
// its category, and one phrase sits under a phrase category.
class AddressWindowsTest : public testing::Test {
 protected:
  AddressWindowsTest() : profile(JoinPath(env.profileDir(), "Fennel.ini")), app({profile, prompter, env.home()}) {
    CUserInfo& u = app.user();
    u.userId = "taro";
    u.logonDir = env.home();
    u.mailDir = env.home();
    u.smtpServer = "127.0.0.1";
    u.smtpPort = 25;
    CListInfo& s = u.store;
    // The arguments are nickname, address, name, memo, kind and category. kFolder makes the entry
    // a folder that others name as their category.
    s.AddAddress("友人", "友人", "", "", CAddressDetail::kFolder, "");
    s.AddAddress("たろう", "taro@example.jp", "山田太郎", "太郎さんへ", 0, "友人");
    s.AddAddress("はなこ", "hanako@example.jp", "佐藤花子", "", 1, "");
    // The trailing 1 marks a category, and the next phrase names it as its parent.
    s.AddPhrase("挨拶", "", "", 1);
    s.AddPhrase("お礼", "ありがとうございました。", "挨拶", 0);
  }
  test::TempEnvironment env;
  Profile profile;
  test::ScriptedPrompter prompter;
  CMailApp app;
};

// The call is queued with zero delay, so it runs once the modal dialog opened by the caller's next
// statement has entered its own loop. If no modal widget is active then, it does nothing.
void OnNextModal(std::function<void(QWidget*)> fn) {
  QTimer::singleShot(0, [fn] {
    if (QWidget* w = QApplication::activeModalWidget()) fn(w);
  });
}

// Every input control must carry an accessible name. Qt's internal children, named with a qt_
// prefix, are skipped.
void ExpectAccessibleNames(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                         qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                         qobject_cast<QTreeView*>(w);
    if (!control || w->objectName().startsWith(QStringLiteral("qt_"))) continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
}

// Selects whole rows and moves the current index to the first given row without changing the
// selection, so handlers that read the current index see that row.
void Select(QTreeView* view, std::initializer_list<int> rows) {
  view->selectionModel()->clear();
  for (int r : rows)
    view->selectionModel()->select(view->model()->index(r, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  if (rows.size()) view->selectionModel()->setCurrentIndex(view->model()->index(*rows.begin(), 0),
                                                           QItemSelectionModel::NoUpdate);
}

// A linear search of column 0's display text. It returns -1 when the nickname is absent.
int RowOf(QAbstractItemModel* m, const char* nickname) {
  for (int r = 0; r < m->rowCount(); ++r)
    if (m->index(r, 0).data().toString() == Qs(nickname)) return r;
  return -1;
}

TEST_F(AddressWindowsTest, BookListsFoldersAddsEntersAndDeletesByKey) {
  AddressBookWindow book(app);
  // Fatal mode stops the test at the first model inconsistency caused by any change below.
  QAbstractItemModelTester tester(book.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ExpectAccessibleNames(&book);
  EXPECT_EQ(book.windowTitle(), Qs("ｱﾄﾞﾚｽ帳-"));
  EXPECT_FALSE(book.upButton()->isEnabled());
  // Two rows: the folder and the top-level address. The address inside the folder is not listed
  // here.
  ASSERT_EQ(book.model()->rowCount(), 2);
  // Column 4 holds the member count: the folder has 1.
  EXPECT_EQ(book.model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), Qs("人"));
  EXPECT_EQ(book.model()->index(RowOf(book.model(), "友人"), 4).data().toString(), QStringLiteral("1"));

  // The entry window: a refusal keeps it open with what was typed.
  book.runEntry = [this](CAddressEntryDialog& entry, const std::function<bool(const AddressFields&)>& ok) {
    AddressEntryWindow dlg(entry, ok);
    ExpectAccessibleNames(&dlg);
    dlg.nicknameEdit()->setText(Qs("はなこ"));
    dlg.addressEdit()->setText(QStringLiteral("new@example.jp"));
    dlg.memoEdit()->setPlainText(Qs("一行目\n二行目"));
    // The nickname is taken, so the accept is refused and the typed fields stay as they were.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Rejected) << "the nickname is taken";
    EXPECT_EQ(prompter.Texts().back(), "同じニックネームの登録は出来ません");
    dlg.nicknameEdit()->setText(Qs("じろう"));
    dlg.kindButton(CAddressDetail::kMale)->setChecked(true);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    return std::optional<AddressFields>(entry.fields);
  };
  book.OnAdd();
  // The new entry joins the top level: 2 becomes 3.
  ASSERT_EQ(book.model()->rowCount(), 3);
  book.OnOpen(RowOf(book.model(), "友人"));
  EXPECT_EQ(book.windowTitle(), Qs("ｱﾄﾞﾚｽ帳-友人"));
  EXPECT_TRUE(book.upButton()->isEnabled());
  // Going back up to the top level makes the top-level address selectable again.
  book.upButton()->click();
  Select(book.view(), {RowOf(book.model(), "はなこ")});
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  // The Delete key asks for confirmation naming the address, and the row is removed.
  QApplication::sendEvent(book.view(), &del);
  EXPECT_EQ(prompter.Texts().back(), "メールアドレス：hanako@example.jp　を削除してもいいですか？");
  EXPECT_EQ(RowOf(book.model(), "はなこ"), -1);
  book.accept();
  // The memo's LF comes back as CRLF in the store, and the deleted entry is gone.
  EXPECT_EQ(app.user().store.FindByNickname("じろう")->memo, "一行目\r\n二行目");
  EXPECT_EQ(app.user().store.FindByNickname("はなこ"), nullptr);
}

TEST_F(AddressWindowsTest, ContactsFromAFileArePreviewedThenAddedAndTheBookGoesOutAsVCard) {
  test::TempDir dir;
  // UTF-8 with a BOM and a header row: one new contact, and one whose address is already in the
  // book.
  test::WriteFile(dir / "in.csv", "\xEF\xBB\xBF" + Cp932ToUtf8("Name,Nickname,E-mail Address,Categories\r\n"
                                                                "鈴木一郎,いちろう,ichiro@example.jp,友人\r\n"
                                                                "既知,,taro@example.jp,\r\n"));
  AddressBookWindow book(app);
  std::vector<bool> saves;
  // Replaces the file dialog: the save flag picks the output or the input path, and each call is
  // logged in order.
  book.pickFile = [&](bool save, const std::string&, const std::string&) -> std::optional<std::string> {
    saves.push_back(save);
    return save ? dir / "out.vcf" : dir / "in.csv";
  };
  std::string summary;
  // Shows the real preview window over the parsed rows, keeps its summary and answers yes.
  book.confirmImport = [&](const CAddressBook::ContactsPreview& p) {
    ContactsPreviewWindow preview(p);
    QAbstractItemModelTester tester(preview.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ExpectAccessibleNames(&preview);
    EXPECT_EQ(preview.model()->rowCount(), 2);
    summary = ContactsPreviewWindow::Summary(p);
    return true;
  };
  book.OnImportContacts();
  // 1 new and 1 already registered, so only one contact is added.
  EXPECT_EQ(summary, "追加 1 件、登録済みのアドレス 1 件。取り込みますか？");
  EXPECT_EQ(app.user().store.FindByAddress("ichiro@example.jp")->category, "友人");
  // The imported category puts the new contact in the folder, so its count goes from 1 to 2.
  EXPECT_EQ(book.model()->index(RowOf(book.model(), "友人"), 4).data().toString(), QStringLiteral("2"));
  book.OnSaveVCard();
  // One open dialog for the import, then one save dialog for the vCard.
  EXPECT_EQ(saves, (std::vector<bool>{false, true}));
  EXPECT_NE(test::ReadFile(dir / "out.vcf").find("EMAIL:ichiro@example.jp"), std::string::npos);
}

TEST_F(AddressWindowsTest, PickerSearchesAndFillsTheChosenField) {
  // Opening for Bcc preselects the Bcc choice.
  AddressPickerWindow picker(app, PickTarget::Bcc);
  QAbstractItemModelTester tester(picker.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ExpectAccessibleNames(&picker);
  EXPECT_TRUE(picker.fieldButton(PickTarget::Bcc)->isChecked());
  // The picker lists all 3 entries flat, the folder included, with the category in column 2.
  EXPECT_EQ(picker.model()->rowCount(), 3);
  EXPECT_EQ(picker.model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), Qs("ｶﾃｺﾞﾘ"));
  // Comma-separated terms in the second search field match either entry, leaving 2 rows.
  picker.runSearch = [] { return std::optional<AddressSearch>(AddressSearch{"", "taro,hana", "", ""}); };
  picker.OnSearch();
  ASSERT_EQ(picker.model()->rowCount(), 2);
  picker.fieldButton(PickTarget::To)->click();
  picker.fields.body = "本文";
  Select(picker.view(), {0, 1});
  picker.accept();
  EXPECT_EQ(picker.fields.to, "たろう,はなこ");
  // Nicknames are joined with a comma in the chosen field. Only the first entry has a memo, and it
  // goes in front of the body followed by CRLF.
  EXPECT_EQ(picker.fields.body, "太郎さんへ\r\n本文");
  // "アドレス帳..." refills from the book as it now is.
  picker.runAddressBook = [this] { app.user().store.AddAddress("新", "new@example.jp", "", "", 0, ""); };
  picker.OnAddressBook();
  EXPECT_EQ(picker.model()->rowCount(), 4);

  AddressSearchWindow search;
  ExpectAccessibleNames(&search);
  search.field(0)->setText(QStringLiteral("ta,ha"));
  // The first field is read verbatim as the nickname search, commas included.
  EXPECT_EQ(search.search().nickname, "ta,ha");
}

TEST_F(AddressWindowsTest, PhraseListMakesACategoryWithPhrasesAndHandsOneToTheMail) {
  // With forMail set, accepting hands the chosen phrase's body back.
  PhraseListWindow list(app, /*forMail=*/true);
  QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ExpectAccessibleNames(&list);
  EXPECT_EQ(list.windowTitle(), Qs("文例一覧-"));
  // Column 2 counts the phrases in the category: 1.
  EXPECT_EQ(list.model()->index(0, 2).data().toString(), QStringLiteral("1"));
  int step = 0;
  // Called twice: the first run makes a category at the top level, the second makes a phrase
  // inside it.
  list.runPhrase = [&](CPhraseDialog& d, const std::function<bool(const PhraseFields&)>& ok) {
    PhraseWindow w(d, ok);
    ExpectAccessibleNames(&w);
    if (step++ == 0) {
      EXPECT_TRUE(w.folderCheck()->isEnabled());
      w.titleEdit()->setText(Qs("仕事"));
      w.folderCheck()->setChecked(true);
    } else {
      EXPECT_FALSE(w.folderCheck()->isEnabled()) << "no category inside a category";
      w.titleEdit()->setText(Qs("締め切り"));
      w.bodyEdit()->setPlainText(Qs("締め切りは金曜日です。\nよろしく。"));
    }
    w.accept();
    return std::optional<PhraseFields>(d.fields);
  };
  list.OnAdd();
  // The new category is listed after the existing one, so row 1 opens it.
  ASSERT_EQ(list.model()->rowCount(), 2);
  list.OnOpen(1);
  EXPECT_EQ(list.windowTitle(), Qs("文例一覧-仕事"));
  list.OnAdd();
  // Inside the category only its single new phrase is listed.
  ASSERT_EQ(list.model()->rowCount(), 1);
  Select(list.view(), {0});
  list.accept();
  // The body's LF comes back as CRLF.
  EXPECT_EQ(list.chosenBody(), std::optional<std::string>("締め切りは金曜日です。\r\nよろしく。"));
  EXPECT_EQ(app.user().store.CountPhrasesInCategory("仕事"), 1);
}

TEST_F(AddressWindowsTest, MainMenuOpensBothBooksAndTheBookCanStartAMail) {
  QtEventLoop loop;
  MainWindow window(app);
  // Attaching the drivers wires the menu actions, which are looked up by command id.
  CFrameDrivers drivers(app, &loop, window.hosts());
  window.Attach(drivers);
  ASSERT_NE(window.action(ID_ADDRESS_BOOK), nullptr);
  ASSERT_TRUE(window.action(ID_PHRASE_BOOK)->isEnabled());
  QString opened;
  // Records which dialog opened and rejects it, so the trigger call returns.
  OnNextModal([&opened](QWidget* w) {
    opened = w->objectName();
    static_cast<QDialog*>(w)->reject();
  });
  window.action(ID_PHRASE_BOOK)->trigger();
  EXPECT_EQ(opened, QStringLiteral("phraseListDialog"));

  OnNextModal([&opened](QWidget* w) {
    opened = w->objectName();
    auto* book = dynamic_cast<AddressBookWindow*>(w);
    ASSERT_NE(book, nullptr);
    Select(book->view(), {RowOf(book->model(), "友人")});
    // Starting a mail with the folder row selected addresses it to the folder's nickname. The
    // folder has an empty memo, so the body stays empty.
    book->OnNewMail();
  });
  window.action(ID_ADDRESS_BOOK)->trigger();
  EXPECT_EQ(opened, QStringLiteral("addressBookDialog"));
  std::vector<MailWindow*> mails;  // MailWindow has no meta-object of its own
  for (QWidget* w : window.findChildren<QWidget*>())
    if (auto* m = dynamic_cast<MailWindow*>(w)) mails.push_back(m);
  // Exactly one mail window was created.
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]->toEdit()->text(), Qs("たろう"));
  EXPECT_TRUE(mails[0]->bodyEdit()->toPlainText().isEmpty()) << "a folder has no memo";
}

TEST_F(AddressWindowsTest, MailWindowButtonsOpenThePickerAndThePhraseMenuTheList) {
  QtEventLoop loop;
  MainWindow window(app);
  CFrameDrivers drivers(app, &loop, window.hosts());
  window.Attach(drivers);
  // Opens a new mail window through the main menu.
  window.action(ID_FILE_NEW_MAIL)->trigger();
  MailWindow* mail = nullptr;
  for (QWidget* w : window.findChildren<QWidget*>())
    if (auto* m = dynamic_cast<MailWindow*>(w)) mail = m;
  ASSERT_NE(mail, nullptr);
  mail->toEdit()->setText(QStringLiteral("someone@example.jp"));

  QString opened;
  OnNextModal([&opened](QWidget* w) {
    opened = w->objectName();
    auto* picker = dynamic_cast<AddressPickerWindow*>(w);
    ASSERT_NE(picker, nullptr);
    // The Bcc button opens the picker with Bcc preselected.
    EXPECT_TRUE(picker->fieldButton(PickTarget::Bcc)->isChecked());
    Select(picker->view(), {RowOf(picker->model(), "はなこ")});
    picker->accept();
  });
  mail->button(IDC_BCC_BUTTON)->click();
  EXPECT_EQ(opened, QStringLiteral("addressPickerDialog"));
  EXPECT_EQ(mail->bccEdit()->text(), Qs("はなこ"));
  // Only Bcc receives the pick; the To text typed earlier is kept.
  EXPECT_EQ(mail->toEdit()->text(), QStringLiteral("someone@example.jp"));

  mail->bodyEdit()->setPlainText(Qs("前"));
  // The cursor sits at the end, so the phrase is inserted after the existing text.
  mail->bodyEdit()->moveCursor(QTextCursor::End);
  OnNextModal([&opened](QWidget* w) {
    opened = w->objectName();
    auto* list = dynamic_cast<PhraseListWindow*>(w);
    ASSERT_NE(list, nullptr);
    // Opens the first category, whose only phrase then sits in row 0.
    list->OnOpen(0);  // 挨拶
    Select(list->view(), {0});
    list->accept();
  });
  QAction* phraseList = mail->findChild<QAction*>(QStringLiteral("phraseList"));
  if (!phraseList) {  // the menu fills itself when it is about to show
    QMenu* menu = mail->findChild<QMenu*>(QStringLiteral("phraseMenu"));
    ASSERT_NE(menu, nullptr);
    // Emitting aboutToShow fills the menu without showing it.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    phraseList = mail->findChild<QAction*>(QStringLiteral("phraseList"));
  }
  ASSERT_NE(phraseList, nullptr);
  phraseList->trigger();
  EXPECT_EQ(opened, QStringLiteral("phraseListDialog"));
  // The phrase is inserted at the cursor with no separator.
  EXPECT_EQ(mail->bodyEdit()->toPlainText(), Qs("前ありがとうございました。"));
}

}  // namespace
}  // namespace fennel
