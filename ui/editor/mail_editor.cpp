/*
 * Holds the mail window's logic: loading stored or received mails into the public form fields,
 * turning them into replies, forwards and receipts, storing for later, and sending. Sending runs
 * as a message chain. SendNow asks the main frame for the POP logon, and the answer reaches
 * OnPopAuthDone. That step validates, copies attachments, has the outbox store and compose the
 * mail, and then starts or continues a CSmtpSocket, whose end comes back through WM_SMTP_DONE to
 * OnSmtpDone. sendState_ gates every step, and sessions that were replaced wait in retired_ until
 * no step runs in them.
 */
#include "ui/editor/mail_editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/settings_report.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "store/folder_detail.h"
#include "store/outbox.h"
#include "store/store_file_name.h"
#include "transport/send_driver.h"
#include "ui/editor/received_mail.h"
#include "message/display.h"

namespace fennel {
namespace {

// Opens a file for reading; errno on failure, 0 when it opened. A
// directory opens, but is no file to attach.
int TryOpen(const std::string& path) {
  int fd = open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  // An errno of 0 after a failed open becomes EIO, so a failure never reads as success.
  if (fd < 0) return errno == 0 ? EIO : errno;
  struct stat st;
  // A directory opens read-only but is reported as EISDIR. A failing fstat returns its own errno.
  int err = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  close(fd);
  return err;
}

}  // namespace

std::string BareAddress(const std::string& from) {
  std::string a = from;
  size_t lt = a.find('<');
  if (lt != std::string::npos) a = a.substr(lt + 1);
  size_t gt = a.find('>');
  if (gt != std::string::npos) a = a.substr(0, gt);
  return a;
}

CMailEditor::CMailEditor(CMailApp& app, EventLoop& loop, Window& mainFrame, EditorHost& host, ChannelFactory channels)
    : app_(app),
      transfer_(app.transfer),
      loop_(loop),
      mainFrame_(mainFrame),
      host_(host),
      channels_(std::move(channels)),
      keeper_(dynamic_cast<SmtpConnectionKeeper*>(&mainFrame)),
      animation_(loop, app.prompter(), host.animationView()) {
  date = CurrentClock().Now();
}

CMailEditor::~CMailEditor() {
  loop_.KillTimers(this);
  if (auto* sender = dynamic_cast<CSendDriver*>(&mainFrame_)) sender->Forget(this);
  if (session_ && sendState_ == SendState::Sending) {
    // The window goes while its mail is on the way: the run is dropped and
    // the mail stays unsent.
    session_->Close();
    // As in HandleNoResponse, the shared transfer state is marked idle again.
    transfer_.idle = true;
  }
}

bool CMailEditor::OpenComposed(const std::string& path) {
  ComposedMail m;
  if (!LoadComposedMail(path, m)) {
    app_.prompter().Show("メール " + path + " を開けませんでした。", MbIcon::Stop);
    return false;
  }
  attachments = m.attachments;
  bcc = m.bcc;
  cc = m.cc;
  subject = m.subject;
  to = m.to;
  body = m.body;
  inReplyTo = m.inReplyTo;
  references = m.references;
  date = m.date;
  // The stored flags are integers; any non-zero value counts as set.
  receiptRequest = m.receiptRequest != 0;
  templateFlag = m.templateFlag != 0;
  replyTo = m.replyTo;
  scramble = m.scramble != 0;
  documentPath_ = path;
  return true;
}

bool CMailEditor::ShowReceived(const std::string& path) {
  if (!FileExists(path)) {
    app_.prompter().Show("メール " + path + " を開けませんでした。", MbIcon::Stop);
    return false;
  }
  ReceivedMail m = LoadReceivedMail(path, app_.user().mailDir, CurrentClock().Now());
  // View mode: to holds the sender, which Reply, Forward and the receipt then read.
  composeMode = false;
  to = m.from;
  cc = m.cc;
  bcc = m.bcc;
  subject = m.subject;
  inReplyTo = m.inReplyTo;
  references = m.references;
  receivedTo = m.to;
  replyTo = m.replyTo;
  date = m.date;
  body = std::move(m.body);
  attachments = std::move(m.attachments);
  receivedPath_ = path;
  // An unparsed mail still returns true, and its header fields are shown with the warning.
  if (!m.parsed) app_.prompter().Show(kCannotDisplay);
  return true;
}

bool CMailEditor::OpenMail(const std::string& path) {
  return IsReceivedPath(path) ? ShowReceived(path) : OpenComposed(path);
}

void CMailEditor::Reply() {
  // The old To (the sender in view mode) is kept before it is overwritten, for the quote. For
  // example, replyTo "a@x" wins over "b@y"; with an empty replyTo the mail goes to "b@y".
  const std::string from = to;
  composeMode = true;
  to = replyTo.empty() ? from : replyTo;
  replyTo.clear();
  cc.clear();
  bcc.clear();
  subject = "Re:" + subject;
  attachments.clear();
  body = QuotedBody(from, app_.profile().QuoteHeader(app_.user().userId), body, app_.prompter());
}

void CMailEditor::Forward() {
  const std::string from = to;
  composeMode = true;
  to.clear();
  cc.clear();
  bcc.clear();
  replyTo.clear();
  subject = "Fwd:" + subject;
  body = QuotedBody(from, app_.profile().QuoteHeader(app_.user().userId), body, app_.prompter());
}

void CMailEditor::SendReceipt() {
  composeMode = true;
  // Passes the shown sender and subject to the overload, which fills the form and sends at once.
  SendReceipt(to, subject);
}

void CMailEditor::AppendSignature(int which) {
  const CUserInfo& u = app_.user();
  // Any value other than 1 or 2 selects the third signature.
  const std::string& sig = which == 1 ? u.sigOfficial : which == 2 ? u.sigPersonal : u.sigOther;
  body += "\r\n" + sig;
}

std::vector<std::string> CMailEditor::AddressCandidates() const {
  std::vector<std::string> out;
  for (const auto& a : app_.user().store.addresses)
    if (a->kind != CAddressDetail::kFolder && !a->mailAddress.empty()) out.push_back(a->mailAddress);
  return out;
}

std::string CMailEditor::TakeCommandLineParameter() {
  const AppProfile profile = app_.profile();
  std::string value = profile.CommandLineParameter();
  // Both the profile's null marker and an empty value mean that no parameter is waiting.
  if (value == kProfileNull || value.empty()) return {};
  profile.SetCommandLineParameter(kProfileNull);
  // Taken: the same link handed over again later opens a window again.
  app_.commandLineParameter = kProfileNull;
  return value;
}

bool CMailEditor::CanSendNow() const { return composeMode && SendConditionsHold(app_); }

void CMailEditor::SendNow() {
  // 1. Pre-check, then the main frame decides about the POP logon.
  if (!CanSendNow()) {
    app_.prompter().Show(kCannotSendNow);
    return;
  }
  // The state is set before the request goes out, since OnPopAuthDone ignores any answer unless
  // this state holds.
  sendState_ = SendState::WaitingForLogon;
  mainFrame_.SendMessage(WM_POPAUTH_REQUEST, reinterpret_cast<uintptr_t>(static_cast<Window*>(this)), 0);
}

void CMailEditor::SendReceipt(const std::string& receivedFrom, const std::string& receivedSubject) {
  to = BareAddress(receivedFrom);
  cc.clear();
  bcc.clear();
  subject = "受信確認：" + receivedSubject;
  attachments.clear();
  const std::string& text = app_.user().receiptText;
  // An empty receipt text in the user record falls back to the default text.
  body = text.empty() ? kDefaultReceiptText : text;
  receiptRequest = false;
  templateFlag = false;
  scramble = false;
  SendNow();
}

void CMailEditor::InsertSettingsReport() { body += SettingsReportForMail(app_); }

bool CMailEditor::ShouldAskToSave(bool fieldsModified) const {
  // Until the mail has been saved or sent, field edits count; afterwards only dirty does. For
  // example, clean with fieldsModified true and dirty false asks nothing.
  if (!clean) return fieldsModified || dirty;
  return dirty;
}

intptr_t CMailEditor::SendMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_SEND_NOW:
      SendNow();
      return 0;
    case WM_POPAUTH_DONE:
      OnPopAuthDone(wParam);
      return 0;
    case WM_SMTP_DONE:
      // lParam carries the SMTP end code; other messages are ignored.
      OnSmtpDone(static_cast<int32_t>(lParam));
      return 0;
    default:
      return 0;
  }
}

bool CMailEditor::Validate() {
  if (to.empty() && cc.empty() && bcc.empty()) {
    app_.prompter().Show(kNoRecipient, kCannotSendCaption, MbIcon::Stop, MbButtons::Ok);
    return false;
  }
  for (const std::string& path : attachments) {
    // Each attachment is tried as given, then under the mail directory. The second error wins
    // unless it is ENOENT, so EACCES then ENOENT reports "cannot open", not "not found".
    int err = TryOpen(path);
    if (err != 0) {
      int again = TryOpen(JoinPath(app_.user().mailDir, path));
      if (again == 0) continue;
      if (again != ENOENT) err = again;
    }
    if (err == 0) continue;
    const char* text = err == ENOENT ? "添付ファイルが見つかりません。"
                       : (err == EMFILE || err == ENFILE) ? "これ以上ファイルが開けません。"
                                                          : "添付ファイルが開けません。";
    app_.prompter().Show(text, kCannotSendCaption, MbIcon::Stop, MbButtons::Ok);
    return false;
  }
  return true;
}

void CMailEditor::CopyAttachments() {
  const std::string& dir = app_.user().mailDir;
  std::string ownDir;  // for names already taken by other files
  for (std::string& path : attachments) {
    std::string final;
    // A path that does not open as given counts as relative to the mail directory and is not
    // copied.
    if (TryOpen(path) != 0) {
      final = JoinPath(dir, path);
    } else if (path.rfind(dir + "/", 0) == 0) {
      final = path;  // copied by an earlier store of this mail
    } else {
      final = JoinPath(dir, FileNameOfPath(path));
      // A different file of that name (an earlier mail's attachment, a
      // message file) is never overwritten: this copy goes into a
      // directory of its own, under its own name.
      if (!SamePath(path, final) && FileExists(final) && !SameFileBytes(path, final)) {
        // One own directory is made per call and shared by every clashing name. It is named after
        // a fresh store file name without its last four characters.
        if (ownDir.empty()) {
          std::string stem = MakeStoreFileName(dir, "ATT");
          ownDir = JoinPath(dir, stem.substr(0, stem.size() - 4));
          MakeDirs(ownDir);
        }
        final = JoinPath(ownDir, FileNameOfPath(path));
      }
      // If the copy fails, the original path stays. If it succeeds, the body's mentions of the old
      // path are rewritten to the copy.
      if (!CopyFileOver(path, final)) {
        // Sent from where it is; the stored mail keeps naming it there.
        final = path;
      } else if (final != path) {
        ReplaceAll(body, path, final);
      }
    }
    path = final;
  }
}

ComposedMail CMailEditor::FormAsFile() const {
  ComposedMail m;
  m.attachments = attachments;
  m.bcc = bcc;
  m.cc = cc;
  m.subject = subject;
  m.to = to;
  m.body = body;
  m.inReplyTo = inReplyTo;
  m.references = references;
  m.date = date;
  m.receiptRequest = receiptRequest;
  m.templateFlag = templateFlag;
  m.replyTo = replyTo;
  m.scramble = scramble;
  return m;
}

void CMailEditor::Stop() {
  dirty = true;
  sendState_ = SendState::Stopped;
}

void CMailEditor::OnPopAuthDone(uintptr_t stop) {
  if (sendState_ != SendState::WaitingForLogon) return;  // not asked by this window
  // 2.
  if (stop != 0) return Stop();
  // 3.
  if (!Validate()) {
    sendState_ = SendState::Stopped;
    return;
  }
  // 4.
  clean = true;
  dirty = false;
  // 5-8: the entry in the unsent folder, a fresh file, the attachments
  // copied into the mail directory first, so the stored mail names them.
  date = CurrentClock().Now();
  CopyAttachments();
  const CUserInfo& u = app_.user();
  ComposeInput identity;
  identity.userId = u.userId;
  identity.userName = u.fullName;
  identity.mailAddress = u.mailAddress;
  identity.popAccount = u.account;
  identity.smtpServer = u.smtpServer;
  const std::string charset = app_.profile().MailCharset(u.userId);
  // Any charset setting other than UTF-8 or auto composes as ISO-2022-JP.
  identity.charset = charset == kMailCharsetUtf8   ? ComposeInput::Charset::Utf8
                     : charset == kMailCharsetAuto ? ComposeInput::Charset::Auto
                                                   : ComposeInput::Charset::Iso2022Jp;
  COutbox::Prepared p = Outbox().PrepareSend(documentPath_, FormAsFile(), identity);
  switch (p.failure) {
    case COutbox::Failure::None:
      break;
    case COutbox::Failure::NoFileName:
      app_.prompter().Show("メールディレクトリ " + p.path + " にメールを保存できませんでした。", MbIcon::Stop);
      return Stop();
    case COutbox::Failure::NotSaved:
      app_.prompter().Show("メール " + p.path + " を保存できませんでした。", MbIcon::Stop);
      return Stop();
    case COutbox::Failure::NotComposed:
      // The record already exists, so the document follows it and the mailboxes refresh before the
      // box is shown.
      documentPath_ = p.record->filePath;
      if (p.created) host_.RefreshMailboxes();
      app_.prompter().Show("送信するメールを " + p.path + " に書き込めませんでした。", MbIcon::Stop);
      return Stop();
  }
  documentPath_ = p.record->filePath;
  if (p.created) host_.RefreshMailboxes();
  // The previous session is parked rather than destroyed, since a step may still be running in it.
  DropRetired();
  if (session_) retired_.push_back(std::move(session_));
  sendState_ = SendState::Sending;
  sendingPath_ = documentPath_;
  // A batch sends its mails over one connection: the one the last mail
  // left open, when it is still there.
  const bool batch = transfer_.batchSend && keeper_;
  if (batch) {
    session_ = keeper_->TakeHeldConnection();
    if (session_ && session_->CanContinue()) return session_->Continue(*this, p.message);
    if (session_) keeper_->HoldConnection(std::move(session_));  // let go
  }
  session_ = std::make_unique<CSmtpSocket>(app_, loop_, channels_);
  // In a batch, a new session is held after acceptance, so the next mail can use it.
  session_->holdAfterAccept = batch;
  // A session that cannot start ends the send at once.
  if (!session_->Start(*this, p.message)) Stop();
}

COutbox CMailEditor::Outbox() {
  // A fresh outbox is built on each call; its callback saves the user record.
  return COutbox(app_.user().store, app_.user().mailDir, [this] { return app_.SaveUserRecord(); });
}

// Uses the path recorded when sending started.
void CMailEditor::OnMessageAccepted() { Outbox().FileAsSent(sendingPath_); }

void CMailEditor::ShowSendAnimation() {
  animation_.Show(AnimationWindow::kSend, 0, "", app_.profile().Animation(app_.user().userId));
}

void CMailEditor::OnSmtpDone(int32_t code) {
  // A WM_SMTP_DONE that arrives once the state has left Sending is ignored.
  if (sendState_ != SendState::Sending) return;
  sendState_ = SendState::Done;
  lastEndCode_ = code;
  lastRefused_ = session_ ? session_->refused() : std::vector<std::string>();
  animation_.Close();
  if (code == CSmtpSocket::SMTP_END_OK) {
    // In a batch, success shows no box, so each mail does not stop the run.
    if (!transfer_.batchSend) app_.prompter().Show(SmtpEndText(code), MbIcon::Information);
  } else {
    // A failure marks the mail changed, so closing asks to save.
    dirty = true;
    // What the server said, after the text of the phase that failed.
    const std::string reply = session_ ? session_->serverReply() : std::string();
    app_.prompter().Show(SmtpEndText(code) + (reply.empty() ? "" : "\r\n\r\n" + reply), MbIcon::Stop);
  }
  // Refused recipients are listed even when the end code is OK.
  if (!lastRefused_.empty()) {
    std::string text = kRefusedRecipients;
    for (const std::string& r : lastRefused_) text += "\r\n" + r;
    app_.prompter().Show(text, MbIcon::Exclamation);
  }
  // The connection stays for the batch's next mail.
  if (keeper_ && session_ && session_->state() == CSmtpSocket::State::Held)
    keeper_->HoldConnection(std::move(session_));
  // Whatever the outcome, the main frame moves on, the window closes and the mailboxes refresh.
  mainFrame_.SendMessage(WM_SEND_NEXT, 0, 0);
  host_.CloseEditor();
  host_.RefreshMailboxes();
}

void CMailEditor::HandleNoResponse() {
  // Both timers are killed, so neither of them fires again for this send.
  loop_.KillTimer(this, TIMER_SMTP_TIMEOUT);
  loop_.KillTimer(this, TIMER_PROBE);
  if (session_) session_->Close();
  animation_.Close();
  app_.prompter().Show(kSmtpNoResponse, MbIcon::Exclamation);
  transfer_.idle = true;
  Stop();
}

void CMailEditor::OnTimer(unsigned id) {
  // Every timer tick first drops the retired sessions that have finished.
  DropRetired();
  if (id == TIMER_SMTP_TIMEOUT) {
    loop_.KillTimer(this, TIMER_SMTP_TIMEOUT);
    HandleNoResponse();
  } else if (id == TIMER_PROBE) {
    // The probe stops itself once the transfer is idle, the session is gone or the send has ended.
    if (transfer_.idle || !session_ || sendState_ != SendState::Sending) {
      loop_.KillTimer(this, TIMER_PROBE);
      return;
    }
    // A failed probe is handled like a timeout.
    if (!ProbeServer(loop_, app_.prompter(), session_->server(), session_->port())) HandleNoResponse();
  }
}

void CMailEditor::DropRetired() {
  // A retired session is kept while a step is still running in it.
  std::erase_if(retired_, [](const auto& s) { return !s->inStep(); });
}

bool CMailEditor::SaveForLater() {
  // 1.
  if (app_.prompter().Show(kSaveForLaterQuestion, MbIcon::Exclamation, MbButtons::OkCancel) != MbAnswer::Ok)
    return false;
  // 2.
  dirty = false;
  clean = true;
  date = CurrentClock().Now();
  CopyAttachments();
  // 3-5.
  const COutbox::Kept kept = Outbox().KeepForLater(FormAsFile());
  // 4. A template keeps no recipient and no thread.
  if (templateFlag) {
    to.clear();
    inReplyTo.clear();
    references.clear();
  }
  // firstPath may be set even when storing fails; the document then follows it.
  if (!kept.firstPath.empty()) documentPath_ = kept.firstPath;
  if (!kept.ok) {
    app_.prompter().Show("メールディレクトリ " + app_.user().mailDir + " にメールを保存できませんでした。", MbIcon::Stop);
    // A failure leaves dirty set, so closing asks again; the mailboxes refresh in either case.
    dirty = true;
  }
  host_.RefreshMailboxes();
  return kept.ok;
}

}  // namespace fennel
