// The settings sheet "メールの設定": four pages (メイン, 接続, 保存, その他)
// over a copy of the user's settings. The pages hold what is typed as text;
// the checks run when a page is left and when the sheet is confirmed, and
// only OK hands the values to the application object. The signatures and
// the sub-account list are stored by their own dialogs at once.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/mail_app.h"
#include "config/security_settings.h"
#include "platform/event_loop.h"
#include "platform/prompter.h"

namespace fennel {

inline constexpr const char* kConfigSheetCaption = "メールの設定";
inline constexpr const char* kFolderPickerTitle = "フォルダを選択してください";
inline constexpr const char* kRestartAfterDirChange =
    "この項目を変更された場合は、ダイアログをＯＫボタンで閉じた後、何も操作せずにメーラーの再起動をお願いします。";
inline constexpr const char* kIntegerRequired = "整数を入力してください。";
// "%1 から %2 までの整数を入力してください。" with the bounds put in.
std::string IntegerRangeText(int low, int high);
// "%1 文字以内で入力してください。" with the limit put in.
std::string MaxCharsText(int limit);

// A typed integer: blanks around it, an optional sign and decimal digits
// that fit in 32 bits. Anything else is not an integer.
std::optional<int> ParseTypedInteger(const std::string& text);

// How a field wants the input method: off for ASCII data (servers, ports,
// accounts, addresses), on for Japanese text (names, phrases); None leaves
// it as it is (buttons, and paths, which may hold Japanese names).
enum class InputKind { None, Ascii, Japanese };

enum class ConfigPage { Main = 0, Connect, Save, Other };
inline constexpr int kConfigPageCount = 4;
const char* ConfigPageCaption(ConfigPage page);

enum class ConfigField {
  // メイン
  SmtpServer, SmtpPort, PopServer, PopPort, LeaveOnServer, PopAuth, FullName, MailAddress, Account, Password,
  SubAccounts, PopSecurity, PopLogin, SmtpSecurity, SmtpAuth, SmtpUser, PlainAuth, TokenCommand, TrustedList,
  RemoveTrusted, ConnectionTest,
  // 接続
  CheckInterval, ServerTimeout, HeaderListMode, Animation,
  // 保存
  MailDir, BrowseMailDir, RuntimeDir, BrowseRuntimeDir, SaveLogon,
  // その他
  SignatureOfficial, SignaturePersonal, SignatureOther, HtmlAuto, HtmlAlways, HtmlNever, DefaultPage, ReceiptText,
  QuoteHeader,
};

// One control of a page: its label (or button text), help text and input.
struct ConfigControl {
  ConfigField field;
  ConfigPage page;
  int id;             // the control's number (0: one this program added)
  const char* label;  // CP932
  const char* help;
  InputKind input;
};
const std::vector<ConfigControl>& ConfigControls();
const ConfigControl& ConfigControlOf(ConfigField field);

// Extra texts of the pages (group titles and the words around a field).
inline constexpr const char* kCheckIntervalCaption = "自動監視機能（ﾒｰﾙﾁｪｯｸ）";
inline constexpr const char* kCheckIntervalUnit = "分間隔でメールをチェックする（0は自動監視しない）";
inline constexpr const char* kServerTimeoutCaption = "サーバータイムアウト";
inline constexpr const char* kServerTimeoutUnit = "分間サーバーから応答がなければ接続を止める";
inline constexpr const char* kHtmlGroupCaption = "HTMLﾒｰﾙの表示方法";
inline constexpr const char* kSecurityGroupCaption = "接続の保護と認証";
inline constexpr const char* kSignatureCaption = "署名（Signature）";

// The limits of the checks.
inline constexpr int kMinPort = 1;
inline constexpr int kMaxPort = 65535;
inline constexpr int kMinTimeout = 1;
inline constexpr int kMaxTimeout = 10;
inline constexpr int kMaxCheckInterval = 1440;  // a day
inline constexpr int kMaxTextChars = 1000000;

// What the pages show, as typed.
struct ConfigSheetValues {
  // メイン
  std::string smtpServer, smtpPort, popServer, popPort;
  std::string fullName, mailAddress, account, password;
  bool leaveOnServer = true;
  bool popAuth = false;
  AccountSecurity security;
  // 接続
  std::string checkInterval, serverTimeout;
  bool headerListMode = false;
  bool animation = true;
  // 保存
  std::string mailDir, runtimeDir;
  bool saveLogon = true;
  // その他
  std::string defaultPage, receiptText, quoteHeader;
  int htmlMode = 0;
};

// Whether the settings sheet and the wizard may open: a transfer exists
// (the automatic check is armed again on OK) and no session runs.
inline bool SettingsCommandEnabled(const CMailApp& app, bool transferAvailable) {
  return transferAvailable && app.transfer.idle;
}

class CConfigSheet {
 public:
  enum class Result { StayOpen, Ok };
  // A check that failed: the page to show and the field to focus.
  struct Refusal {
    ConfigPage page;
    ConfigField field;
  };

  CConfigSheet(CMailApp& app, FilePicker& picker);

  // The sheet's initialisation: every page filled from the record and the
  // profile (a server time-out of 0 is shown as 1).
  void OnInitDialog();

  // The checks of one page, as when it is left: the first failure is shown
  // in a box and returned; nothing is changed.
  std::optional<Refusal> CheckPage(ConfigPage page, Prompter& prompter) const;
  // OK: the page in front is checked first, then the others in order.
  // StayOpen (with refusal() telling where) when one fails.
  Result OnOK(ConfigPage active, Prompter& prompter);
  const std::optional<Refusal>& refusal() const { return refusal_; }
  // After OnOK said Ok: the values for the settings command.
  SettingsValues Settings() const;
  // The settings command with the sheet's values: the record, the profile,
  // the connection settings, the trusted certificates the user removed,
  // the stored paths of a moved mail directory, and the automatic check
  // (its timer on autoCheckOwner).
  void Apply(EventLoop* loop, TimerTarget* autoCheckOwner);

  // A connection security chosen: the ports follow it when they still
  // hold what the previous security proposed (a port the user typed stays).
  void SetPopSecurity(Security s);
  void SetSmtpSecurity(Security s);

  // "..." beside the mail directory and the run-time directory.
  void OnBrowseMailDir(Prompter& prompter);
  void OnBrowseRuntimeDir(Prompter& prompter);

  // The signatures: 0 標準, 1 個人, 2 その他. Stored in the record at once
  // (the signature dialog's OK), whatever becomes of the sheet.
  std::string Signature(int which) const;
  void StoreSignature(int which, const std::string& text);

  // The certificates the user trusted (for the list), without those
  // removed in this sheet; removal takes effect on OK.
  std::vector<TrustedCertificate> TrustedList() const;
  void RemoveTrusted(const TrustedCertificate& t);
  static std::string TrustedText(const TrustedCertificate& t);

  ConfigSheetValues values;

 private:
  std::optional<Refusal> Refuse(Prompter& prompter, const std::string& text, ConfigField field) const;
  std::optional<Refusal> CheckInteger(Prompter& prompter, const std::string& text, ConfigField field, int low,
                                      int high) const;

  CMailApp& app_;
  FilePicker& picker_;
  std::string openedMailDir_;
  std::vector<TrustedCertificate> removed_;
  std::optional<Refusal> refusal_;
};

}  // namespace fennel
