// The mail window in compose mode, without its window: the fields of the
// form, storing a mail for later (or as a template), sending it now through
// the POP logon, the composer and the SMTP session, and what the window
// does with the result. The window layer renders it and feeds it commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/mail_app.h"
#include "platform/event_loop.h"
#include "store/composed_mail.h"
#include "store/outbox.h"
#include "transport/animation.h"
#include "transport/smtp_socket.h"

namespace fennel {

// Command ids of the mail window.
enum : unsigned {
  ID_MAIL_SEND = 32775,
  ID_MAIL_SEND_LATER = 32782,
};

// What the presenter asks of its window.
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  // Closes the mail window. The presenter may still be on the stack: the
  // window goes once the current message has been handled, never at once.
  virtual void CloseEditor() = 0;
  // Every mailbox window shows the store afresh.
  virtual void RefreshMailboxes() = 0;
  // The transfer animation's drawing (null: none).
  virtual AnimationView* animationView() { return nullptr; }
};

inline constexpr const char* kCannotSendNow = "メールが送信できません。設定を見直すか、すこししてから、再送信してください。";
inline constexpr const char* kCannotSendCaption = "メールを送れません！";
inline constexpr const char* kNoRecipient = "メールの宛先フィールドに入力してください。";
inline constexpr const char* kSaveForLaterQuestion = "後で一括送信するために、未送信フォルダへメールを保存します。";
inline constexpr const char* kSmtpNoResponse = "メールサーバーからの応答がありません。";
inline constexpr const char* kRefusedRecipients = "次の宛先には送信できませんでした：";
inline constexpr const char* kDefaultReceiptText = "確かに受信を確認しました。";

class CMailEditor : public SmtpOwner {
 public:
  // How the last send went (for the command line and tests).
  enum class SendState { None, WaitingForLogon, Sending, Done, Stopped };

  // mainFrame takes WM_POPAUTH_REQUEST and WM_SEND_NEXT.
  CMailEditor(CMailApp& app, EventLoop& loop, Window& mainFrame, EditorHost& host, ChannelFactory channels = {});
  ~CMailEditor() override;

  // Opens a stored composed mail: its fields come into the form, which
  // stays in compose mode. False (with a box) when it cannot be read.
  bool OpenComposed(const std::string& path);
  // Shows a received mail (view mode): the To field holds its From, the
  // body its decoded text, the attachments are saved into the mail
  // directory. A file that cannot be parsed shows kCannotDisplay (the
  // header fields still come in); false only when the file cannot be read.
  bool ShowReceived(const std::string& path);
  // Opens the mail of a record: received mail in view mode, mail written
  // here in compose mode.
  bool OpenMail(const std::string& path);
  // The shown mail becomes a reply (to its Reply-To, else its From) or a
  // forward (no recipient, the attachments kept): compose mode, "Re:" or
  // "Fwd:" before the subject, the old body quoted under a head line.
  void Reply();
  void Forward();
  // The shown mail's receipt notice, sent at once.
  void SendReceipt();
  // The three signatures (1 標準, 2 個人, 3 その他) go to the end of the body.
  void AppendSignature(int which);
  // Completion candidates of the address fields: the address book's
  // addresses (folders are no addresses).
  std::vector<std::string> AddressCandidates() const;
  // mailto: text (the command-line parameter) into the form; what it
  // holds is UTF-8 for the window, so nothing is set here: the caller
  // fills its fields. Reads the profile's parameter and sets it back to
  // "NULL"; empty when there is none.
  std::string TakeCommandLineParameter();

  // The form.
  std::string to;
  std::string cc;
  std::string bcc;
  std::string subject;
  std::string body;  // CR LF line ends
  std::vector<std::string> attachments;
  std::string replyTo;
  std::string inReplyTo;
  std::string references;
  bool receiptRequest = false;
  bool templateFlag = false;
  bool scramble = false;
  int64_t date = 0;

  bool composeMode = true;
  std::string receivedTo;  // view mode: the mail's To

  bool clean = false;  // saved or handed to sending
  bool dirty = false;  // changed in a way the edit fields do not track

  // '▲送信' is enabled while this holds.
  bool CanSendNow() const;
  // 32775, button 1011, WM_SEND_NOW.
  void SendNow();
  // 32782, Ctrl+S, button 1013: asks first. True when the mail was stored.
  bool SaveForLater();
  // The receipt notice for a received mail: filled in and sent at once.
  void SendReceipt(const std::string& receivedFrom, const std::string& receivedSubject);
  // 32817 '設定を書き込む': the settings report (no password) appended to
  // the body.
  void InsertSettingsReport();
  // Closing the window: whether to ask "メールを保存しますか？", given
  // whether any of the edit fields was modified.
  bool ShouldAskToSave(bool fieldsModified) const;

  intptr_t SendMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  void OnTimer(unsigned id) override;
  void OnServerSilent() override { HandleNoResponse(); }
  void ShowSendAnimation() override;
  void OnMessageAccepted() override;

  SendState sendState() const { return sendState_; }
  // A send asked for and not ended yet (waiting for the logon or running).
  bool sendPending() const { return sendState_ == SendState::WaitingForLogon || sendState_ == SendState::Sending; }
  int32_t lastEndCode() const { return lastEndCode_; }
  const std::vector<std::string>& lastRefused() const { return lastRefused_; }
  // The file this document was opened from (empty for a new mail).
  const std::string& documentPath() const { return documentPath_; }
  // The file of the mail shown or being written: the received file in view
  // mode (also after a reply or forward was made from it), else the
  // document's. Empty for a new mail not stored yet.
  const std::string& sourcePath() const { return receivedPath_.empty() ? documentPath_ : receivedPath_; }
  CSmtpSocket* session() { return session_.get(); }

 private:
  void OnPopAuthDone(uintptr_t stop);
  void OnSmtpDone(int32_t code);
  void HandleNoResponse();
  // The box for a mail that cannot be sent; false when something is wrong.
  bool Validate();
  // Copies the attachments into the mail directory; the list then names
  // the copies (and the body refers to them).
  void CopyAttachments();
  // Every attachment path followed by CR LF, as the mail record keeps them.
  ComposedMail FormAsFile() const;
  COutbox Outbox();
  // Stores one record in folder with the form's file; false with a box.
  void Stop();
  // Drops sessions no step runs in any more.
  void DropRetired();

  CMailApp& app_;
  TransferState& transfer_;
  EventLoop& loop_;
  Window& mainFrame_;
  EditorHost& host_;
  ChannelFactory channels_;
  // The batch's connection keeper (the main frame's sending part), if the
  // main frame keeps one.
  SmtpConnectionKeeper* keeper_ = nullptr;
  AnimationWindow animation_;
  std::unique_ptr<CSmtpSocket> session_;
  std::vector<std::unique_ptr<CSmtpSocket>> retired_;
  std::string documentPath_;
  std::string receivedPath_;
  // The file of the mail on its way to the server.
  std::string sendingPath_;
  SendState sendState_ = SendState::None;
  int32_t lastEndCode_ = 0;
  std::vector<std::string> lastRefused_;
};

// The bare address of a From text: after the first "<", before the first ">".
std::string BareAddress(const std::string& from);

}  // namespace fennel
