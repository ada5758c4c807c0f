/*
 * CMailApp holds the app's services, the record of the user who is logged on (CUserInfo), a
 * single-instance guard, a lock on the user's store, and two helpers, the receive journal and the
 * certificate trust, which are built lazily and rebuilt when the user changes. Start writes the
 * command-line parameter to the profile and takes the guard; HandOff later reads that parameter
 * back, and ExitInstance releases the guard and the lock and writes the record back. The settings
 * and wizard methods copy values between the record, the profile and plain value structs.
 * SaveUserRecord and FileJournaledMail share the journal: received files it lists are filed into
 * folders, and the journal is cleared once the record holding them is on disk.
 */
#include "config/mail_app.h"

#include <sys/socket.h>
#include <unistd.h>

#include "config/record_file.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "store/receive_journal.h"

namespace fennel {
namespace {

// Shown by Start when the guard can neither be taken nor handed over.
const char* kGuardFailed =
    "２重起動のチェックに失敗しました。もしくは前回の終了処理が終わっていません。しばらくしてから再度起動してください。";

void ReportNotDeleted(Prompter& prompter, const std::string& path) {
  prompter.Show("File " + path + "は削除されませんでした。");
}

}  // namespace

std::string StoreInUseText(const std::string& userId) {
  return "ユーザー「" + userId + "」の Fennel が実行中です。終了してから実行してください。";
}

CMailApp::CMailApp(Services services) : services_(std::move(services)), user_(std::make_unique<CUserInfo>()) {}

CMailApp::~CMailApp() = default;

// The parameter is written before the guard is tried, so on AlreadyRunning the instance that owns
// the guard can read it from the profile once PostOpenParameter signals it. Only the Failed result
// shows a box.
CMailApp::StartResult CMailApp::Start(const std::string& fileArgument, const std::string& guardDir) {
  // 1. The parameter goes to the profile, where a running instance finds it.
  profile().SetCommandLineParameter(fileArgument);
  commandLineParameter = fileArgument;
  // 2. An empty record until the logon fills it.
  user_ = std::make_unique<CUserInfo>();
  // 3-4. One instance per profile.
  switch (guard_.Acquire(guardDir)) {
    case SingleInstanceGuard::Result::Owner:
      return StartResult::Owner;
    case SingleInstanceGuard::Result::AlreadyRunning:
      guard_.PostOpenParameter();
      return StartResult::HandedOver;
    case SingleInstanceGuard::Result::Failed:
      break;
  }
  prompter().Show(kGuardFailed);
  return StartResult::GuardFailed;
}

// Checks the socket layer by opening and at once closing a TCP socket; no socket stays open either
// way.
bool CMailApp::InitSocketLayer() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  prompter().Show("Windows ｿｹｯﾄの初期化に失敗しました。", MbIcon::Stop);
  return false;
}

int CMailApp::PublishMainWindow() { return guard_.Publish(); }

// True only for a parameter that differs from the last one seen and is neither empty nor
// kProfileNull. The value is remembered even when false is returned, so the same value is never
// reported twice.
bool CMailApp::HandOff() {
  std::string value = profile().CommandLineParameter();
  if (value == commandLineParameter) return false;
  commandLineParameter = value;
  return !value.empty() && value != kProfileNull;
}

std::string CMailApp::LogonDirectory() const {
  std::string dir = profile().RuntimeDir();
  // kProfileNull means no run-time directory is set, and the application directory is used
  // instead.
  if (dir == kProfileNull) return services_.appDir;
  return AbsolutePath(dir);
}

std::string CMailApp::IdFilePath(const std::string& dir, const std::string& userName) {
  return JoinPath(dir, userName + ".id");
}

// The lock file sits beside the ID file: user "u1" in dir gives dir/u1.id.lock.
FileLock::Result CMailApp::LockUserStore(const std::string& dir, const std::string& userName) {
  return storeLock_.Acquire(IdFilePath(dir, userName) + ".lock");
}

std::string CMailApp::UserSideFile(const char* suffix) const {
  const CUserInfo& u = *user_;
  // Empty while nobody is logged on; otherwise, for suffix ".journal", it is
  // logonDir/userId.id.journal.
  return u.logonDir.empty() || u.userId.empty() ? std::string() : IdFilePath(u.logonDir, u.userId) + suffix;
}

ReceiveJournal& CMailApp::journal() {
  const std::string path = UserSideFile(".journal");
  // Rebuilt whenever the path changes, for example after another user logs on, so one user's
  // journal is never read for another.
  if (!journal_ || journal_->path() != path) journal_ = std::make_unique<ReceiveJournal>(path);
  return *journal_;
}

CertificateTrust& CMailApp::certificateTrust() {
  // Rebuilt when the user changes, because stored trust is keyed by user id. The question goes to
  // the askCertificate hook when one is set; otherwise a Yes/No box defaulting to No, where only
  // Yes accepts the certificate.
  if (!trust_ || trustUser_ != user_->userId) {
    trustUser_ = user_->userId;
    trust_ = std::make_unique<StoredCertificateTrust>(
        services_.profile, trustUser_, [this](const std::string& host, int port, const CertificateInfo& cert) {
          if (askCertificate) return askCertificate(host, port, cert);
          return prompter().Show(CertificateQuestionText(host, port, cert), MbIcon::Exclamation,
                                   MbButtons::YesNoDefaultNo) ==
                 MbAnswer::Yes;
        });
  }
  return *trust_;
}

AccountSecurity CMailApp::MainSecurity() const { return LoadAccountSecurity(services_.profile, user_->userId); }

AccountSecurity CMailApp::SubAccountSecurity(const std::string& server, const std::string& account) const {
  return LoadAccountSecurity(services_.profile, SubAccountKey(user_->userId, server, account));
}

// For each name still in the journal, files the received message unless the index already holds
// it. When nothing new is filed, the journal is cleared and no record is written. Otherwise the
// file system is synced before the record is saved, and that save clears the journal while no
// transfer runs.
int CMailApp::FileJournaledMail() {
  CUserInfo& u = *user_;
  const std::vector<std::string> names = journal().Names();
  if (names.empty()) return 0;
  int count = 0;
  for (const std::string& name : names) {
    const std::string path = JoinPath(u.mailDir, name);
    if (u.store.FindLiveMailByPath(path)) continue;  // filed before the crash
    if (FileReceivedMessage(u.store, path, &prompter())) ++count;
  }
  if (count == 0) {
    journal().Clear();
    return 0;
  }
  SyncFileSystemOf(u.mailDir);
  SaveUserRecord();
  prompter().Show("前回の受信で保存したまま整理されていなかったメッセージを" + std::to_string(count) +
                      "通、フォルダに入れました。",
                  MbIcon::Information);
  return count;
}

WizardValues CMailApp::WizardStartValues() const {
  const CUserInfo& u = *user_;
  return WizardValues{u.fullName, u.mailAddress, u.popServer, u.smtpServer, u.account, u.mailPassword};
}

std::string CMailApp::WizardCompletionText() const {
  // Lines are joined with CR LF for display in a box.
  std::string t;
  t += "メールディレクトリの作成＝" + user_->mailDir + "\r\n";
  t += "ＳＭＴＰサーバーポート＝２５\r\n";
  t += "ＰＯＰサーバーポート＝１１０\r\n";
  t += "サーバーにメッセージを残す＝ＯＮ\r\n";
  t += "自動監視機能（メールチェック）＝ＯＦＦ\r\n";
  t += "受信メールリストを取得してから本文を受信する（迷惑メール対応）＝ＯＦＦ\r\n";
  t += "HTMLメールを表示可能にする＝ＯＦＦ\r\n";
  t += std::string("デフォルトページ＝") + kDefaultStartPage + "\r\n";
  t += std::string("受信確認を要求するメールを受信した際の返信文＝") + kReceiptReplyText + "\r\n";
  return t;
}

// The ports come from MainSecurity, so the account's connection security must already be in the
// profile when this runs.
void CMailApp::ApplyWizardFinish(const WizardValues& v) {
  CUserInfo& u = *user_;
  u.fullName = v.fullName;
  u.mailAddress = v.mailAddress;
  u.popServer = v.popServer;
  u.smtpServer = v.smtpServer;
  u.account = v.account;
  u.mailPassword = v.mailPassword;
  // The standard ports, 25 and 110, or those of the connection security
  // the wizard stored for the account.
  const AccountSecurity security = MainSecurity();
  u.smtpPort = ProposedSmtpPort(security.smtp);
  u.popPort = ProposedPopPort(security.pop);
  u.leaveOnServer = 1;
  u.checkInterval = 0;
  u.serverTimeout = 1;
  u.headerListMode = 0;
  u.headerListPending = 0;
  u.defaultPage = kDefaultStartPage;
  u.receiptText = kReceiptReplyText;
  u.keepLogon = 0;
  EnsureMailDirectory(u.mailDir);
}

void CMailApp::EnsureMailDirectory(const std::string& dir) {
  // Asks only when the directory is missing. Cancel leaves it missing; an empty name or a failed
  // MakeDir shows a box and nothing more.
  if (DirExists(dir)) return;
  if (prompter().Show(dir + "ディレクトリが存在しません。作成しますか。", MbIcon::Question, MbButtons::OkCancel) !=
      MbAnswer::Ok)
    return;
  if (dir.empty() || !MakeDir(dir)) prompter().Show("ディレクトリの作成に失敗しました。", MbIcon::Stop);
}

SettingsValues CMailApp::CurrentSettings() const {
  const CUserInfo& u = *user_;
  SettingsValues s;
  s.smtpServer = u.smtpServer;
  s.smtpPort = u.smtpPort;
  s.popServer = u.popServer;
  s.popPort = u.popPort;
  s.fullName = u.fullName;
  s.mailAddress = u.mailAddress;
  s.account = u.account;
  s.mailPassword = u.mailPassword;
  s.leaveOnServer = u.leaveOnServer != 0;
  s.popAuth = transfer.popAuth;
  s.checkInterval = u.checkInterval;
  s.serverTimeout = u.serverTimeout;
  s.headerListMode = u.headerListMode != 0;
  s.animation = profile().Animation(u.userId);
  s.mailDir = u.mailDir;
  s.runtimeDir = profile().RuntimeDir(kRuntimeDirUnset);
  // Inverted: keepLogon 0 means the logon is remembered, which ExitInstance does by writing
  // past.fnl.
  s.saveLogon = u.keepLogon == 0;
  s.defaultPage = u.defaultPage;
  s.receiptText = u.receiptText;
  s.quoteHeader = profile().QuoteHeader(u.userId);
  s.htmlMode = u.htmlMode;
  return s;
}

// The auto-check timer is stopped before anything changes and is restarted only for a nonzero
// interval, given in minutes: 5 gives 300000 ms. Without a loop or frame, only the values are
// applied.
void CMailApp::ApplySettings(const SettingsValues& s, EventLoop* loop, TimerTarget* mainFrame) {
  if (loop && mainFrame) loop->KillTimer(mainFrame, TIMER_AUTOCHECK);
  EnsureMailDirectory(s.mailDir);

  CUserInfo& u = *user_;
  u.smtpServer = s.smtpServer;
  u.smtpPort = s.smtpPort;
  u.popServer = s.popServer;
  u.popPort = s.popPort;
  u.fullName = s.fullName;
  u.mailAddress = s.mailAddress;
  u.account = s.account;
  u.mailPassword = s.mailPassword;
  u.leaveOnServer = s.leaveOnServer ? 1 : 0;
  transfer.popAuth = s.popAuth;
  u.checkInterval = s.checkInterval;
  u.serverTimeout = s.serverTimeout;
  u.headerListMode = s.headerListMode ? 1 : 0;
  u.mailDir = s.mailDir;
  // Kept in the member as well as the profile, because ExitInstance writes the record to this
  // directory.
  runtimeDir = s.runtimeDir;
  u.keepLogon = s.saveLogon ? 0 : 1;
  u.defaultPage = s.defaultPage;
  u.receiptText = s.receiptText;
  u.htmlMode = s.htmlMode;
  u.headerListPending = 0;

  profile().SetRuntimeDir(runtimeDir);
  profile().SetQuoteHeader(u.userId, s.quoteHeader);
  profile().SetAnimation(u.userId, s.animation);

  if (loop && mainFrame && u.checkInterval != 0)
    loop->SetTimer(mainFrame, TIMER_AUTOCHECK, int64_t{u.checkInterval} * 60000);
}

// Nobody logged on counts as success with nothing written. The journal is cleared only while no
// transfer runs, since a receive still running may be adding names the record doesn't hold yet.
bool CMailApp::SaveUserRecord() {
  CUserInfo& u = *user_;
  if (u.logonDir.empty() || u.userId.empty()) return true;
  const std::string idPath = IdFilePath(u.logonDir, u.userId);
  if (SaveIdFile(idPath, u, idFile_) != IdSave::Failed) {
    // What the journal listed is in the index now, unless a receive is
    // still fetching more.
    if (transfer.idle) journal().Clear();
    return true;
  }
  prompter().Show("ユーザーＩＤファイル " + idPath +
                      " を書き込めませんでした（ディスクの空きが足りない可能性があります）。終了するときにもう一度書き込みます。",
                  MbIcon::Exclamation);
  return false;
}

// The record is written to runtimeDir, which falls back to the logon directory. Example: logonDir
// /a and runtimeDir /b write /b/u1.id, and only then remove /a/u1.id and its sum file. The user
// record, the ID-file state and the lock are always reset at the end.
void CMailApp::ExitInstance() {
  // 1. Another start may now become the running instance.
  guard_.Release();
  CUserInfo& u = *user_;
  // 2. No logon, nothing to write.
  if (u.logonDir.empty()) {
    user_ = std::make_unique<CUserInfo>();
    storeLock_.Release();
    return;
  }
  // 3.
  if (runtimeDir.empty()) runtimeDir = u.logonDir;
  const std::string idPath = IdFilePath(runtimeDir, u.userId);
  const bool moved = !SamePath(u.logonDir, runtimeDir);
  // 5 (before 4). Write the record where it now belongs (when it changed).
  // The old copy is removed only once the new one is safely on disk.
  IdFileState state = moved ? IdFileState{} : idFile_;
  const IdSave saved = SaveIdFile(idPath, u, state);
  const bool written = saved != IdSave::Failed;
  // Not cleared here when the write fails, so the journal still lists the received files for
  // FileJournaledMail on the next logon.
  exitWriteFailed_ = !written;
  if (!written)
    prompter().Show("ユーザーＩＤファイル " + idPath + " を書き込めませんでした。変更は保存されていません。",
                    MbIcon::Stop);
  else
    journal().Clear();
  // 4. The run-time directory moved: the ID file of the logon directory goes.
  if (written && moved) {
    std::string old = IdFilePath(u.logonDir, u.userId);
    if (!RemoveFile(old)) ReportNotDeleted(prompter(), old);
    RemoveFile(IdSumFile(old));
  }
  // 6. "past.fnl" remembers the logon, or is removed.
  const std::string past = JoinPath(u.logonDir, "past.fnl");
  if (u.keepLogon == 1) {
    if (!RemoveFile(past)) ReportNotDeleted(prompter(), past);
  } else if (saved != IdSave::Unchanged || !FileExists(past)) {
    SaveRecordFile(past, u);
  }
  // 7.
  user_ = std::make_unique<CUserInfo>();
  idFile_ = IdFileState{};
  storeLock_.Release();
}

}  // namespace fennel
