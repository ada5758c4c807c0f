/*
 * Carries the main frame's menus and commands: a fixed menu table, the window layout read from and
 * written back to the user's profile, and the rules for enabling and dispatching each command.
 * Maintenance commands go to the maintenance object, transfer commands to the receive and send
 * drivers, and window actions to the host. The receive and send drivers can be null, so each
 * command goes through IsEnabled, which tests them.
 */
#include "ui/mailbox/main_frame.h"

#include "platform/fs.h"
#include "platform/messages.h"

namespace fennel {

const std::vector<Menu>& CMainFrame::Menus() {
  // Built once on the first call and shared after that; entries with id 0 and empty texts carry no
  // command.
  static const std::vector<Menu> menus = {
      {"ファイル(&F)",
       {
           {ID_FILE_NEW_MAIL, "新しいﾒｰﾙを作成する(&N)", "Ctrl+N"},
           {ID_FILE_OPEN_MAILBOX, "ﾒｰﾙﾎﾞｯｸｽを開く(&O)", "Ctrl+O"},
           {0, "", ""},
           {ID_RECEIVE, "ﾒｰﾙを受け取る(&G)", "Ctrl+Shift+G"},
           {ID_RECEIVE_LIST, "ﾒｰﾙﾘｽﾄを受け取る(&G)", ""},
           {ID_SEND_UNSENT, "未送信ﾌｫﾙﾀﾞ一括送信", ""},
           {0, "", ""},
           {ID_MAIL_SETTINGS, "ﾒｰﾙの設定をする", "Ctrl+M"},
           {ID_MAIL_WIZARD, "ﾒｰﾙの設定ｳｲｻﾞｰﾄﾞ", ""},
           {0, "", ""},
           {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", ""},
       }},
      {"特別(&S)",
       {
           {ID_REBUILD, "ﾒｰﾙを取り込む", ""},
           {ID_IMPORT_EML, "外部ﾒｰﾙｲﾝﾎﾟｰﾄ(.eml)...", ""},
           {0, "", ""},
           {ID_WRITE_REPORT, "設定を書き出す...(&C)", ""},
           {0, "", ""},
           {ID_BACKUP_SUBACCOUNTS, "ｻﾌﾞｱｶｳﾝﾄをﾊﾞｯｸｱｯﾌﾟする...(&S)", ""},
           {ID_BACKUP_FOLDERS, "ﾌｫﾙﾀﾞをﾊﾞｯｸｱｯﾌﾟする...(&F)", ""},
           {ID_RESTORE_SUBACCOUNTS, "ｻﾌﾞｱｶｳﾝﾄをﾘｽﾄｱする...(&T)", ""},
           {ID_RESTORE_FOLDERS, "ﾌｫﾙﾀﾞをﾘｽﾄｱする...(&G)", ""},
           {0, "", ""},
           {ID_ADDRESS_BOOK, "ｱﾄﾞﾚｽ帳...(&A)", "Ctrl+Shift+A"},
           {ID_PHRASE_BOOK, "文例...(&B)", ""},
       }},
      {"ﾍﾙﾌﾟ(&H)",
       {
           {ID_SUPPORT_PAGE, "ｻﾎﾟｰﾄﾎｰﾑﾍﾟｰｼﾞ", ""},
           {ID_ONLINE_HELP, "ｵﾝﾗｲﾝﾍﾙﾌﾟ", ""},
           {0, "", ""},
           {ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(Fennel04) (&A)...", ""},
       }},
  };
  return menus;
}

FrameLayout CMainFrame::OnCreate() {
  const std::string& user = app_.user().userId;
  // The POP setting is read into the transfer state here and written back from it in OnClose.
  app_.transfer.popAuth = app_.profile().PopAuth(user);
  FrameLayout l;
  l.toolBar = app_.profile().ToolBar(user);
  l.statusBar = app_.profile().StatusBar(user);
  l.width = app_.user().mainWidth;
  l.height = app_.user().mainHeight;
  return l;
}

void CMainFrame::OnClose(const FrameLayout& l) {
  const std::string& user = app_.user().userId;
  // Without a user id, nothing is written to the profile or the user record.
  if (user.empty()) return;
  app_.profile().SetToolBar(user, l.toolBar);
  app_.profile().SetStatusBar(user, l.statusBar);
  app_.profile().SetPopAuth(user, app_.transfer.popAuth);
  app_.user().mainWidth = l.width;
  app_.user().mainHeight = l.height;
}

bool CMainFrame::IsEnabled(unsigned id) const {
  // The maintenance menu; not while a transfer runs (the store is being
  // filled).
  if (CMaintenance::IsCommand(id)) return maintenance_ && app_.transfer.idle && maintenance_->IsEnabled(id);
  switch (id) {
    case ID_SUPPORT_PAGE:
    case ID_ONLINE_HELP:
    case ID_APP_ABOUT:
    case ID_APP_EXIT:
    case ID_ADDRESS_BOOK:
    case ID_PHRASE_BOOK:
      return true;
    case ID_RECEIVE:
    case ID_RECEIVE_LIST:
      // receive_ and send_ are checked for null, so these commands stay disabled when the drivers
      // are absent.
      return receive_ && receive_->CanReceive();
    case ID_SEND_UNSENT:
      return send_ && send_->CanBatchSend();
    case ID_FILE_OPEN_MAILBOX:
      return host_.CanOpenMailbox();
    case ID_FILE_NEW_MAIL:
      return host_.CanOpenComposeWindow();
    default:
      // The settings sheet and the wizard are the main window's own.
      return false;
  }
}

void CMainFrame::OnCommand(unsigned id) {
  // Every command is checked again here, so the driver pointers used below are non-null.
  if (!IsEnabled(id)) return;
  if (CMaintenance::IsCommand(id)) {
    if (maintenance_) maintenance_->OnCommand(id);
    return;
  }
  switch (id) {
    case ID_SUPPORT_PAGE:
      shell_.Open(kDefaultStartPage);
      break;
    case ID_ONLINE_HELP:
      OnOnlineHelp();
      break;
    case ID_APP_ABOUT:
      host_.ShowAbout();
      break;
    case ID_APP_EXIT:
      host_.CloseMainWindow();
      break;
    case ID_RECEIVE:
      receive_->StartRun(CReceiveDriver::Run::Receive);
      break;
    case ID_RECEIVE_LIST:
      receive_->StartRun(CReceiveDriver::Run::List);
      break;
    case ID_SEND_UNSENT:
      send_->StartBatch();
      break;
    case ID_FILE_OPEN_MAILBOX:
      host_.OpenMailbox();
      break;
    case ID_FILE_NEW_MAIL:
      host_.OpenComposeWindow();
      break;
    default:
      break;
  }
}

void CMainFrame::OnOnlineHelp() {
  const std::string help = app_.user().logonDir + kHelpPage;
  // The local help page is used when it exists and opens; otherwise the user is asked, and OK
  // opens the support page.
  if (FileExists(help) && shell_.Open(help)) return;
  if (app_.prompter().Show("ﾍﾙﾌﾟﾌｧｲﾙが見つかりません。ｻﾎﾟｰﾄﾎｰﾑﾍﾟｰｼﾞよりﾀﾞｳﾝﾛｰﾄﾞしてください。", MbIcon::Exclamation,
                           MbButtons::OkCancel) == MbAnswer::Ok)
    shell_.Open(kDefaultStartPage);
}

intptr_t CMainFrame::SendMessage(unsigned msg, uintptr_t, intptr_t) {
  if (msg == WM_OPEN_PARAMETER) {
    host_.RaiseMainWindow();
    // The main window is always raised, but a compose window opens only when HandOff returns true
    // and composing is allowed. The result is always 0.
    if (app_.HandOff() && IsEnabled(ID_FILE_NEW_MAIL)) host_.OpenComposeWindow();
  }
  return 0;
}

}  // namespace fennel
