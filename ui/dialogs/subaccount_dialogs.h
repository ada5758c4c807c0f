// The sub-account list "サブアカウントの一覧" and the sub-account editor
// "サブアカウント": further POP3 mailboxes polled after the main account.
// The list works on copies of the records and writes them back on OK;
// Cancel changes nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/mail_app.h"
#include "config/security_settings.h"
#include "platform/prompter.h"

namespace fennel {

// One sub-account as the dialogs hold it.
struct SubAccountRow {
  std::string server;
  std::string account;
  std::string password;
  int32_t port = 110;
  int32_t deleteFromServer = 0;  // 1: mail is not left on the server
  int32_t disabled = 1;          // 1: not polled
  // The connection settings (only pop, popLogin and tokenCommand apply).
  AccountSecurity security;
};

// The editor's fields, as typed.
struct SubAccountFields {
  std::string server;    // 1015
  std::string account;   // 1022
  std::string password;  // 1023, masked
  std::string port;      // 1017
  bool leaveOnServer = true;  // 1048
  bool enabled = false;       // 1049 "有効"
  Security security = Security::None;
  PopLogin login = PopLogin::Password;
  std::string tokenCommand;
};

class CSubAccountDialog {
 public:
  enum class Result { StayOpen, Ok };
  static constexpr const char* kCaption = "サブアカウント";
  static constexpr const char* kServerLabel = "POP3サーバー";
  static constexpr const char* kAccountLabel = "アカウント";
  static constexpr const char* kPasswordLabel = "パスワード";
  static constexpr const char* kPortLabel = "ポート";
  static constexpr const char* kLeaveLabel = "ｻｰﾊﾞｰにﾒｯｾｰｼﾞを残す";
  static constexpr const char* kEnabledLabel = "有効";
  static constexpr const char* kSecurityLabel = "接続の保護";
  static constexpr const char* kLoginLabel = "ログオン方式";
  static constexpr const char* kTokenLabel = "OAuth2 トークンコマンド";

  // A new sub-account: port 110, mail left on the server, not yet enabled.
  CSubAccountDialog();
  // One to edit.
  explicit CSubAccountDialog(const SubAccountRow& row);

  // The port follows a new security while it holds the old one's port.
  void SetSecurity(Security s);
  // Checks what was typed; shows the message and stays open when it does
  // not do. focus() then names the field (1015 server, 1017 port, 0 token).
  Result OnOK(Prompter& prompter);
  int focus() const { return focus_; }
  // After OnOK said Ok.
  SubAccountRow Row() const;

  SubAccountFields fields;

 private:
  int focus_ = -1;
};

class CSubAccountList {
 public:
  static constexpr const char* kCaption = "サブアカウントの一覧";
  static constexpr const char* kAddText = "一覧に追加...";
  static constexpr const char* kPropertiesText = "プロパティ...";
  static constexpr const char* kDeleteText = "一覧から削除";
  struct Column {
    const char* title;
    int width;
  };
  static const Column kColumns[2];

  // Rows: copies of the user's sub-accounts, in order.
  explicit CSubAccountList(CMailApp& app);

  const std::vector<SubAccountRow>& rows() const { return rows_; }
  // The text of a cell: column 0 the server, 1 the account.
  std::string CellText(int row, int column) const;
  // Sorts by a column: case-insensitive, ascending.
  void SortBy(int column);

  // "一覧に追加...": the editor's values on its OK become a new row.
  void Add(const SubAccountRow& row);
  // "プロパティ..." or a double click: the row takes the editor's values.
  void Update(int row, const SubAccountRow& values);
  // "一覧から削除": asks first (one row: by its account; several: all of
  // them); false when the user cancelled or nothing was selected.
  bool Delete(std::vector<int> selected, Prompter& prompter);

  // OK: the rows replace the user's sub-accounts, in row order, and their
  // connection settings are kept in the profile.
  void OnOK();

 private:
  CMailApp& app_;
  std::vector<SubAccountRow> rows_;
};

}  // namespace fennel
