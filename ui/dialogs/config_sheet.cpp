/*
 * Backs the settings sheet. OnInitDialog copies the application's settings into values, with
 * numbers as editable text, and the pages edit those values. CheckPage and OnOK validate them page
 * by page and show a box for the first failure. Apply turns values back into SettingsValues and
 * commits them together with the connection security, a moved mail directory and the certificate
 * removals queued during the session. Removals and the directory move are only remembered until
 * Apply, so a cancelled sheet leaves the profile and the stored record paths untouched.
 */
#include "ui/dialogs/config_sheet.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "config/profile_keys.h"

namespace fennel {
namespace {

// Replaces the first "%1" and then the first "%2" in text with the given values, two characters
// each; a missing mark leaves the text as it is. Example: "%1 から %2 まで" with "1" and "10" gives "1
// から 10 まで".
std::string Fill(std::string text, const std::string& one, const std::string& two = {}) {
  auto put = [&text](const char* mark, const std::string& value) {
    const size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, 2, value);
  };
  put("%1", one);
  put("%2", two);
  return text;
}

// Strips trailing slashes but never the last character, so "/home/mail//" becomes "/home/mail" and
// "/" stays "/".
std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Two trust entries are the same only when host, port and fingerprint all match; Apply and
// TrustedList use this to hide the entries queued in removed_.
bool SameTrust(const TrustedCertificate& a, const TrustedCertificate& b) {
  return a.host == b.host && a.port == b.port && a.sha256 == b.sha256;
}

}  // namespace

std::string IntegerRangeText(int low, int high) {
  return Fill("%1 から %2 までの整数を入力してください。", std::to_string(low), std::to_string(high));
}

std::string MaxCharsText(int limit) { return Fill("%1 文字以内で入力してください。", std::to_string(limit)); }

// Accepts only blanks (space or tab) around one optional sign and at least one decimal digit. "
// -12\t" gives -12; "+", "", "1e3" and "12 3" give nothing; "3000000000" fits a long long but
// exceeds INT_MAX and is rejected.
std::optional<int> ParseTypedInteger(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  std::string t = text.substr(b, e - b);
  size_t digits = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  // A lone sign or an empty string has no digit after the sign position, so it is not an integer.
  if (digits >= t.size()) return std::nullopt;
  for (size_t i = digits; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  // errno is cleared first so an ERANGE left by an earlier call cannot reject a valid number; the
  // digit scan above means strtoll only sees an optional sign and digits here.
  errno = 0;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

const char* ConfigPageCaption(ConfigPage page) {
  switch (page) {
    case ConfigPage::Main: return "メイン";
    case ConfigPage::Connect: return "接続";
    case ConfigPage::Save: return "保存";
    case ConfigPage::Other: return "その他";
  }
  // Reached only for a value outside the four enumerators, which gets an empty caption.
  return "";
}

// Built once on first use as a function-local static and returned by reference, so every caller
// shares one table; each entry's page decides where Refuse sends the user for that field.
const std::vector<ConfigControl>& ConfigControls() {
  using F = ConfigField;
  using P = ConfigPage;
  using I = InputKind;
  static const std::vector<ConfigControl> controls = {
      {F::SmtpServer, P::Main, 1019, "SMTP（送信メール）サーバー",
       "ＳＭＴＰサーバーは電子メールを送信するときに使用するサーバーです。", I::Ascii},
      {F::SmtpPort, P::Main, 1011, "ポート",
       "SMTPのポート番号ですが、標準（２５）のまま、まず変更することはありません", I::Ascii},
      {F::PopServer, P::Main, 1015, "POP（受信メール）サーバー",
       "ＰＯＰサーバーは電子メールを受信するときに使用するサーバーです。", I::Ascii},
      {F::PopPort, P::Main, 1017, "ポート",
       "POP3のポート番号ですが、標準（１１０）のまま、まず変更することはありません", I::Ascii},
      {F::LeaveOnServer, P::Main, 1048, "サーバーにメッセージを残す",
       "チェックを外すとメールを受信後、そのメールは受信メール（ＰＯＰ）サーバーから削除されます。", I::None},
      {F::PopAuth, P::Main, 1049, "POP認証を行う", "POP認証を行う場合チェックします。", I::None},
      {F::FullName, P::Main, 1020, "フルネーム（本名）",
       "電子メールを送信するときに、名前が［送信者］のフィールドに表示されます。", I::Japanese},
      {F::MailAddress, P::Main, 1021, "メールアドレス",
       "電子メールアドレスは、ほかのユーザーがあなたに電子メールを送信するために使います。", I::Ascii},
      {F::Account, P::Main, 1022, "メールボックスアカウント",
       "インターネットサービスプロバイダから提供されたアカウント名を入力してください。", I::Ascii},
      {F::Password, P::Main, 1023, "パスワード",
       "インターネットサービスプロバイダから提供されたパスワードを入力してください。", I::Ascii},
      {F::SubAccounts, P::Main, 1033, "サブアカウント．．．", "この他にメールアカウントをお持ちの場合", I::None},
      {F::PopSecurity, P::Main, 0, "受信の接続の保護",
       "受信メール（ＰＯＰ３）サーバーとの通信を暗号化するかどうかを選びます。変えるとポート番号も標準のものに変わります。",
       I::None},
      {F::PopLogin, P::Main, 0, "受信のログオン方式",
       "受信メールサーバーへのログオンに、パスワードを使うか OAuth2 のトークンを使うかを選びます。", I::None},
      {F::SmtpSecurity, P::Main, 0, "送信の接続の保護",
       "送信メール（ＳＭＴＰ）サーバーとの通信を暗号化するかどうかを選びます。変えるとポート番号も標準のものに変わります。",
       I::None},
      {F::SmtpAuth, P::Main, 0, "送信の認証",
       "送信メールサーバーにログオン（SMTP 認証）するかどうかと、その方式を選びます。", I::None},
      {F::SmtpUser, P::Main, 0, "送信の認証のユーザー名",
       "SMTP 認証に使うユーザー名です。空のときはメールボックスアカウントを使います。", I::Ascii},
      {F::PlainAuth, P::Main, 0, "暗号化しない接続でもパスワードをそのまま送る",
       "暗号化していない接続で、パスワードをそのまま送る認証（PLAIN、LOGIN）を許します。通常はチェックしないでください。",
       I::None},
      {F::TokenCommand, P::Main, 0, "OAuth2 トークンコマンド",
       "OAuth2 のアクセストークンを出力するコマンドです。出力の最初の行をトークンとして使います。", I::Ascii},
      {F::TrustedList, P::Main, 0, "信頼している証明書",
       "接続のときに「信頼する」と答えたサーバー証明書（サーバー、ポート、フィンガープリント）の一覧です。", I::None},
      {F::RemoveTrusted, P::Main, 0, "証明書の信頼を取り消す",
       "選んだ証明書の信頼を取り消します。次に接続するとき、もう一度確認します。", I::None},
      {F::ConnectionTest, P::Main, 0, "接続テスト",
       "画面の設定で受信メールサーバーと送信メールサーバーにログオンしてみます。メールは送受信しません。", I::None},
      {F::CheckInterval, P::Connect, 1018, "分間隔でメールをチェックする（0は自動監視しない）",
       "自動監視の間隔を設定します。設定後メーラーの再起動が必要です。", I::Ascii},
      {F::ServerTimeout, P::Connect, 1028, "分間サーバーから応答がなければ接続を止める",
       "サーバーからの応答がない場合、何分間待機するかを設定します。", I::Ascii},
      {F::HeaderListMode, P::Connect, 1049, "受信メールリストを取得してから本文を受信する。",
       "チェックをすると、まず差出人、件名、メールのデータ量のみを表示し、そこで選択が可能になります。", I::None},
      {F::Animation, P::Connect, 1050, "送受信時のアニメーション",
       "チェックを外すと、メールの送受信時のアニメーションが表示されなくなります。", I::None},
      {F::MailDir, P::Save, 1024, "メールディレクトリ",
       "現ユーザーのメールボックスのディレクトリを設定します。デフォルトのままで問題ありませんが、ネットワーク共有の場合に設定変更が必要です。",
       I::None},
      {F::BrowseMailDir, P::Save, 1009, "...",
       "現ユーザーのメールボックスのディレクトリを設定します。デフォルトのままで問題ありませんが、ネットワーク共有の場合に設定変更が必要です。",
       I::None},
      {F::RuntimeDir, P::Save, 1032, "実行時ディレクトリ",
       "メーラーの現在のディレクトリを設定します。デフォルトのままで問題ありません。", I::None},
      {F::BrowseRuntimeDir, P::Save, 1010, "...",
       "メーラーの現在のディレクトリを設定します。デフォルトのままで問題ありません。", I::None},
      {F::SaveLogon, P::Save, 1050, "今回のログオンを保存する。",
       "チェックを外すと、次回ログオン時に、前回ユーザーＩＤは表示しません。", I::None},
      {F::SignatureOfficial, P::Other, 1012, "標準(Official)...", "最もよく使う署名（シグネチャ）を設定します。",
       I::None},
      {F::SignaturePersonal, P::Other, 1030, "個人（Personal）...",
       "個人的なメールに使う署名（シグネチャ）を設定します。", I::None},
      {F::SignatureOther, P::Other, 1031, "その他（Other）...",
       "めったに使わない署名（シグネチャ）を設定します。", I::None},
      {F::HtmlAuto, P::Other, 1084, "自動切替",
       "チェックしますとＨＴＭＬメールの表示が可能になります。メーラの再起動後、有効になります", I::None},
      {F::HtmlAlways, P::Other, 1085, "強制表示",
       "チェックしますとＨＴＭＬメールの表示が可能になります。メーラの再起動後、有効になります", I::None},
      {F::HtmlNever, P::Other, 1086, "強制非表示",
       "チェックしますとＨＴＭＬメールの表示が可能になります。メーラの再起動後、有効になります", I::None},
      {F::DefaultPage, P::Other, 1060, "デフォルトページ",
       "ＨＴＭＬメールの表示を可能にしたときに、最初に表示されるホームページのＵＲＬを設定します。", I::Ascii},
      {F::ReceiptText, P::Other, 1061, "受信確認を要求するメールを受信した際の返信文",
       "受信確認のメールを受け取ったときに、自動で送信される文章を設定します。", I::Japanese},
      {F::QuoteHeader, P::Other, 1062, "引用文の先頭文",
       "返信及び転送の際の先頭文の文章を設定します。", I::Japanese},
  };
  return controls;
}

// Linear search of the table; a field with no entry yields the first entry rather than failing.
const ConfigControl& ConfigControlOf(ConfigField field) {
  for (const ConfigControl& c : ConfigControls())
    if (c.field == field) return c;
  return ConfigControls().front();
}

CConfigSheet::CConfigSheet(CMailApp& app, FilePicker& picker) : app_(app), picker_(picker) {}

// Numeric settings become text here, e.g. a port of 110 becomes "110"; the per-session state is
// reset so a reopened sheet starts with no queued removals and no pending refusal.
void CConfigSheet::OnInitDialog() {
  const SettingsValues s = app_.CurrentSettings();
  ConfigSheetValues& v = values;
  v.smtpServer = s.smtpServer;
  v.smtpPort = std::to_string(s.smtpPort);
  v.popServer = s.popServer;
  v.popPort = std::to_string(s.popPort);
  v.fullName = s.fullName;
  v.mailAddress = s.mailAddress;
  v.account = s.account;
  v.password = s.mailPassword;
  v.leaveOnServer = s.leaveOnServer;
  v.popAuth = s.popAuth;
  v.security = app_.MainSecurity();
  v.checkInterval = std::to_string(s.checkInterval);
  // A stored time-out of 0 is shown as 1, the lowest value CheckPage accepts (kMinTimeout), so an
  // untouched sheet passes its own check.
  v.serverTimeout = std::to_string(s.serverTimeout == 0 ? 1 : s.serverTimeout);
  v.headerListMode = s.headerListMode;
  v.animation = s.animation;
  v.mailDir = s.mailDir;
  // Never hand back the "not set" text of the profile as a directory.
  v.runtimeDir = s.runtimeDir == kRuntimeDirUnset ? app_.user().logonDir : s.runtimeDir;
  v.saveLogon = s.saveLogon;
  v.defaultPage = s.defaultPage;
  v.receiptText = s.receiptText;
  v.quoteHeader = s.quoteHeader;
  // Only 0, 1 and 2 are kept; any other stored HTML mode is shown as 0.
  v.htmlMode = s.htmlMode < 0 || s.htmlMode > 2 ? 0 : s.htmlMode;
  // Remembers the directory the sheet opened with; Apply compares it with the final one to decide
  // whether stored record paths must be rewritten.
  openedMailDir_ = s.mailDir;
  removed_.clear();
  refusal_.reset();
}

// Shows the message with an exclamation icon and returns the page that holds the field, taken from
// the control table, so the caller can bring that page to front; TokenCommand, for example, maps
// to Main.
std::optional<CConfigSheet::Refusal> CConfigSheet::Refuse(Prompter& prompter, const std::string& text,
                                                           ConfigField field) const {
  prompter.Show(text, MbIcon::Exclamation);
  return Refusal{ConfigControlOf(field).page, field};
}

// Separates text that is not an integer (kIntegerRequired) from an integer out of bounds; "70000"
// typed as a port gives the range message built from 1 and 65535.
std::optional<CConfigSheet::Refusal> CConfigSheet::CheckInteger(Prompter& prompter, const std::string& text,
                                                                 ConfigField field, int low, int high) const {
  const std::optional<int> n = ParseTypedInteger(text);
  if (!n) return Refuse(prompter, kIntegerRequired, field);
  if (*n < low || *n > high) return Refuse(prompter, IntegerRangeText(low, high), field);
  return std::nullopt;
}

// Each branch stops at its first failure, so at most one box appears per call; the assignment
// inside the double parentheses keeps the refusal so it can be returned.
std::optional<CConfigSheet::Refusal> CConfigSheet::CheckPage(ConfigPage page, Prompter& prompter) const {
  const ConfigSheetValues& v = values;
  std::optional<Refusal> r;
  switch (page) {
    case ConfigPage::Main:
      if ((r = CheckInteger(prompter, v.smtpPort, ConfigField::SmtpPort, kMinPort, kMaxPort))) return r;
      if ((r = CheckInteger(prompter, v.popPort, ConfigField::PopPort, kMinPort, kMaxPort))) return r;
      // A token command is required as soon as either the POP logon or the SMTP authentication
      // uses OAuth2.
      if ((v.security.popLogin == PopLogin::OAuth2 || v.security.smtpAuth == SmtpAuth::OAuth2) &&
          v.security.tokenCommand.empty())
        return Refuse(prompter, "OAuth2 を使うときは、トークンを出力するコマンドを入力してください。",
                      ConfigField::TokenCommand);
      return std::nullopt;
    case ConfigPage::Connect: {
      if ((r = CheckInteger(prompter, v.checkInterval, ConfigField::CheckInterval, 0, kMaxCheckInterval))) return r;
      if ((r = CheckInteger(prompter, v.serverTimeout, ConfigField::ServerTimeout, kMinTimeout, kMaxTimeout)))
        return r;
      // An automatic check of no server would fail every few minutes.
      if (ParseTypedInteger(v.checkInterval).value_or(0) > 0 && v.popServer.empty())
        return Refuse(prompter,
                      "自動監視でメールをチェックするには、メインのページで POP（受信メール）サーバーを入力してください。",
                      ConfigField::CheckInterval);
      return std::nullopt;
    }
    case ConfigPage::Save:
      // size() counts bytes, so kMaxTextChars limits the encoded length of each path.
      for (auto [text, field] : {std::pair{&v.mailDir, ConfigField::MailDir}, {&v.runtimeDir, ConfigField::RuntimeDir}})
        if (text->size() > static_cast<size_t>(kMaxTextChars)) return Refuse(prompter, MaxCharsText(kMaxTextChars), field);
      return std::nullopt;
    case ConfigPage::Other:
      for (auto [text, field] : {std::pair{&v.defaultPage, ConfigField::DefaultPage},
                                 {&v.receiptText, ConfigField::ReceiptText},
                                 {&v.quoteHeader, ConfigField::QuoteHeader}})
        if (text->size() > static_cast<size_t>(kMaxTextChars)) return Refuse(prompter, MaxCharsText(kMaxTextChars), field);
      return std::nullopt;
  }
  return std::nullopt;
}

// The active page is checked first so a failure there is reported without switching pages; the
// others follow in enum order, skipping the active one, and the loop stops at the first refusal.
// With Connect in front the order is Connect, Main, Save, Other.
CConfigSheet::Result CConfigSheet::OnOK(ConfigPage active, Prompter& prompter) {
  refusal_ = CheckPage(active, prompter);
  for (int p = 0; !refusal_ && p < kConfigPageCount; ++p)
    if (static_cast<ConfigPage>(p) != active) refusal_ = CheckPage(static_cast<ConfigPage>(p), prompter);
  return refusal_ ? Result::StayOpen : Result::Ok;
}

// After OnOK returned Ok every numeric field has passed CheckInteger, so the fallbacks 25, 110, 0
// and 1 only matter when Settings is called without that.
SettingsValues CConfigSheet::Settings() const {
  const ConfigSheetValues& v = values;
  SettingsValues s;
  s.smtpServer = v.smtpServer;
  s.smtpPort = ParseTypedInteger(v.smtpPort).value_or(25);
  s.popServer = v.popServer;
  s.popPort = ParseTypedInteger(v.popPort).value_or(110);
  s.fullName = v.fullName;
  s.mailAddress = v.mailAddress;
  s.account = v.account;
  s.mailPassword = v.password;
  s.leaveOnServer = v.leaveOnServer;
  s.popAuth = v.popAuth;
  s.checkInterval = ParseTypedInteger(v.checkInterval).value_or(0);
  s.serverTimeout = ParseTypedInteger(v.serverTimeout).value_or(1);
  s.headerListMode = v.headerListMode;
  s.animation = v.animation;
  s.mailDir = v.mailDir;
  s.runtimeDir = v.runtimeDir;
  s.saveLogon = v.saveLogon;
  s.defaultPage = v.defaultPage;
  s.receiptText = v.receiptText;
  s.quoteHeader = v.quoteHeader;
  s.htmlMode = v.htmlMode;
  return s;
}

// The stored paths are rewritten before ApplySettings; then the POP authentication flag, the
// connection security and the certificate removals are written under the current user id.
void CConfigSheet::Apply(EventLoop* loop, TimerTarget* autoCheckOwner) {
  const SettingsValues s = Settings();
  // A mail directory picked with "...": the stored records follow it (the
  // files are not moved). Only now, so that a cancelled sheet leaves every
  // record pointing where its file is.
  const std::string from = WithoutTrailingSlash(openedMailDir_);
  const std::string to = WithoutTrailingSlash(s.mailDir);
  // Both sides get one "/" appended so only whole directory components match: moving "/a/mail" to
  // "/b/mail" rewrites "/a/mail/inbox" but not "/a/mailbox". An empty side skips the rewrite.
  if (!from.empty() && !to.empty() && from != to) app_.user().store.ReplaceInPaths(from + "/", to + "/");
  // Updating the remembered directory keeps a second Apply from rewriting the same paths again.
  openedMailDir_ = s.mailDir;

  app_.ApplySettings(s, loop, autoCheckOwner);
  const std::string& user = app_.user().userId;
  // Kept at once (not only when the main window closes).
  app_.profile().SetPopAuth(user, s.popAuth);
  SaveAccountSecurity(app_.services().profile, user, values.security);
  if (!removed_.empty()) {
    // The list as it is now: a certificate trusted meanwhile (a connection
    // test) stays.
    std::vector<TrustedCertificate> kept;
    for (const TrustedCertificate& t : TrustedCertificates(app_.services().profile, user)) {
      bool gone = false;
      // Any match with a queued removal drops the entry, so duplicates in removed_ do no harm.
      for (const TrustedCertificate& r : removed_) gone = gone || SameTrust(t, r);
      if (!gone) kept.push_back(t);
    }
    SetTrustedCertificates(app_.services().profile, user, kept);
    removed_.clear();
  }
}

// The proposal for the current security is computed before security.pop changes; a port still
// equal to it, or empty, takes the new security's proposal, while any other typed port is kept.
void CConfigSheet::SetPopSecurity(Security s) {
  const std::string proposed = std::to_string(ProposedPopPort(values.security.pop));
  if (values.popPort == proposed || values.popPort.empty()) values.popPort = std::to_string(ProposedPopPort(s));
  values.security.pop = s;
}

void CConfigSheet::SetSmtpSecurity(Security s) {
  const std::string proposed = std::to_string(ProposedSmtpPort(values.security.smtp));
  if (values.smtpPort == proposed || values.smtpPort.empty()) values.smtpPort = std::to_string(ProposedSmtpPort(s));
  values.security.smtp = s;
}

// Cancelling the picker or choosing the directory already shown changes nothing and shows no
// notice; otherwise the restart notice comes first, and stored record paths follow only in Apply.
void CConfigSheet::OnBrowseMailDir(Prompter& prompter) {
  std::optional<std::string> chosen = picker_.PickFolder(kFolderPickerTitle, values.mailDir);
  if (!chosen || *chosen == values.mailDir) return;
  prompter.Show(kRestartAfterDirChange);
  values.mailDir = *chosen;
}

void CConfigSheet::OnBrowseRuntimeDir(Prompter& prompter) {
  std::optional<std::string> chosen = picker_.PickFolder(kFolderPickerTitle, values.runtimeDir);
  if (!chosen || *chosen == values.runtimeDir) return;
  prompter.Show(kRestartAfterDirChange);
  values.runtimeDir = *chosen;
}

// Any value other than 0 or 1 selects the "other" signature; StoreSignature uses the same mapping
// and writes straight into the user record, outside the sheet's OK or cancel.
std::string CConfigSheet::Signature(int which) const {
  const CUserInfo& u = app_.user();
  return which == 0 ? u.sigOfficial : which == 1 ? u.sigPersonal : u.sigOther;
}

void CConfigSheet::StoreSignature(int which, const std::string& text) {
  CUserInfo& u = app_.user();
  (which == 0 ? u.sigOfficial : which == 1 ? u.sigPersonal : u.sigOther) = text;
}

// Reads the profile afresh on each call, so certificates trusted during the session appear too,
// minus the ones queued in removed_.
std::vector<TrustedCertificate> CConfigSheet::TrustedList() const {
  std::vector<TrustedCertificate> list;
  for (const TrustedCertificate& t : TrustedCertificates(app_.services().profile, app_.user().userId)) {
    bool gone = false;
    for (const TrustedCertificate& r : removed_) gone = gone || SameTrust(t, r);
    if (!gone) list.push_back(t);
  }
  return list;
}

// Only queues the entry; the profile changes in Apply.
void CConfigSheet::RemoveTrusted(const TrustedCertificate& t) { removed_.push_back(t); }

// Formats host and port joined by ":", then two spaces, then the fingerprint.
std::string CConfigSheet::TrustedText(const TrustedCertificate& t) {
  return t.host + ":" + std::to_string(t.port) + "  " + t.sha256;
}

}  // namespace fennel
