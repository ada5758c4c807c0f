// The SMTP session: hands one composed message to the server (greeting,
// HELO, MAIL FROM, one RCPT TO per recipient, DATA, the text with
// dot-stuffing, the end of data, QUIT). It tells the mail window that asked
// for the send the moment the server has accepted the message (the window
// files it as sent), and the end with a code that picks the box shown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/mail_app.h"
#include "config/security_settings.h"
#include "transport/sasl.h"
#include "message/composer.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "transport/connection.h"
#include "transport/pop_socket.h"
#include "transport/silence_watch.h"

namespace fennel {

// The window that asked for the send: it takes WM_SMTP_DONE and the timers
// TIMER_SMTP_TIMEOUT and TIMER_PROBE.
class SmtpOwner : public Window {
 public:
  // The transfer animation in send mode over the window.
  virtual void ShowSendAnimation() = 0;
  // No byte came from the server, and it took none, for the time-out.
  virtual void OnServerSilent() = 0;
  // The server answered the end of the data with success: the message is
  // its now, whatever happens to the rest of the run.
  virtual void OnMessageAccepted() = 0;
};

class CSmtpSocket : public LineSink {
 public:
  enum EndCode : int32_t {
    SMTP_END_NONE = 0,
    SMTP_END_OK = 7,
    SMTP_CONNECT_NG = 11,
    SMTP_HELO_NG = 12,
    SMTP_MAIL_NG = 13,
    SMTP_REJECTED = 14,
    SMTP_RCPT_DATA_NG = 15,
    SMTP_DATA_NG = 16,
    SMTP_QUIT_NG = 17,
    SMTP_EHLO_NG = 18,      // EHLO refused where HELO will not do (TLS or AUTH is needed)
    SMTP_STARTTLS_NG = 19,  // STARTTLS not offered or refused
    SMTP_AUTH_NG = 20,      // the logon refused, or no way to log on safely
    SMTP_TLS_NG = 21,       // the handshake failed, or the certificate was not trusted
  };
  // Text: the message text is going out (after the reply to DATA).
  // Held: the mail was accepted and the connection stays open for the next
  // mail of a batch; Rset: the next mail's transaction is being opened;
  // Leaving: QUIT sent for a held connection that nobody needs any more.
  enum class State {
    Idle = 0, Greeting, Helo, MailFrom, Rcpt, Data, Text, EndOfData, Quit, Ended,
    Ehlo, StartTls, Auth, Held, Rset, Leaving,
  };

  CSmtpSocket(CMailApp& app, EventLoop& loop, ChannelFactory channels = {});
  ~CSmtpSocket() override;

  // Connects to the server of the settings. False (and idle again) when it
  // cannot; the connection error box has then been shown.
  bool Start(SmtpOwner& owner, const ComposedMessage& message);
  // A held connection to the server the settings name now (the batch's
  // next mail may go over it).
  bool CanContinue() const;
  // The next mail over the held connection: RSET, then the envelope as
  // after a logon. The owner hears of it as of a run begun by Start.
  void Continue(SmtpOwner& owner, const ComposedMessage& message);
  // A held connection is not needed any more: QUIT, and the connection
  // closes when the server answers (or goes). Nobody is told.
  void Leave();

  void OnLine(const std::string& line, bool partial) override;
  void Step(const std::string& line) { OnLine(line, false); }
  void OnClosed() override;
  void OnActivity() override { silence_.Touch(); }
  // Closes the connection and drops the run without a report (the owner's
  // no-response handling).
  void Close();

  State state() const { return state_; }
  EndCode endCode() const { return endCode_; }
  // The last reply of the server that refused or failed something (its
  // lines joined with CR LF); empty after a run that went well.
  const std::string& serverReply() const { return lastReply_; }
  // The recipients the server refused, in the order sent.
  const std::vector<std::string>& refused() const { return refused_; }
  const std::string& server() const { return server_; }
  int port() const { return port_; }
  // True while one of its steps runs (it must not be destroyed then).
  bool inStep() const { return depth_ > 0; }
  // The HELO name; empty: HeloDomain of this machine and connection.
  std::string heloName;
  // After the server accepts the mail the connection stays open (Held)
  // instead of QUIT: a batch sends its next mail over it.
  bool holdAfterAccept = false;

 private:
  void Send(const std::string& command);
  void SendEhlo();
  // After the last EHLO: STARTTLS, the logon, or the mail.
  void AfterEhlo();
  void BeginTls();
  void BeginAuth();
  void OnAuthChallenge(const std::string& line);
  // MAIL FROM (with the recipients when the server pipelines), after the
  // commands in before.
  void SendMailFrom(const char* before = "");
  // The state of one mail's transaction, cleared for the next.
  void ResetTransaction(SmtpOwner& owner, const ComposedMessage& message);
  // Arms the time-out, the probe and the silence watch for a run.
  void ArmTimers();
  // A failure told with our own words (lastReply_) and QUIT when possible.
  void Refuse(EndCode code, const std::string& why, bool quit);
  std::string HeloName() const;
  void Disconnect();
  void Advance();
  void SendRecipientOrData();
  void SendMessageText();
  void AddReplyLine(const std::string& line);
  // Ends the run at once: no more commands, the connection closed.
  void Fail(EndCode code);
  void EndRun();
  // The mail went; the connection stays for the next one.
  void Hold();
  EndCode FailureCodeOfState() const;

  CMailApp& app_;
  TransferState& transfer_;
  EventLoop& loop_;
  ChannelFactory channels_;
  std::unique_ptr<LineChannel> channel_;
  SmtpOwner* owner_ = nullptr;

  ComposedMessage message_;
  size_t nextRecipient_ = 0;
  std::string currentRecipient_;
  State state_ = State::Idle;
  EndCode endCode_ = SMTP_END_NONE;
  std::vector<std::string> refused_;
  std::string lastReply_;
  bool replyDone_ = false;
  std::string server_;
  int port_ = 0;
  bool connected_ = false;
  int depth_ = 0;
  SilenceWatch silence_;
  AccountSecurity security_;
  std::set<std::string> capabilities_;  // EHLO keywords, upper-case
  std::set<std::string> mechanisms_;    // of its AUTH line
  bool ehloRefused_ = false;
  SaslMechanism mechanism_ = SaslMechanism::None;
  int authStep_ = 0;
  std::string token_;
  uint64_t run_ = 0;  // changes with every start and close
  bool waitingForToken_ = false;  // the OAuth2 token command runs
  std::vector<std::string> pipelined_;  // recipients sent with MAIL FROM (PIPELINING)
  size_t nextPipelined_ = 0;
  size_t skipReplies_ = 0;              // replies to drop before QUIT's
};

// Keeps the connection of a batch between its mails (the main frame's
// sending part does): a mail window takes it for the next mail and gives
// it back once the server has taken that one, so the batch logs on once.
class SmtpConnectionKeeper {
 public:
  virtual ~SmtpConnectionKeeper() = default;
  // The held connection (null when there is none); it is the caller's now.
  virtual std::unique_ptr<CSmtpSocket> TakeHeldConnection() = 0;
  // A session whose mail went and whose connection is open.
  virtual void HoldConnection(std::unique_ptr<CSmtpSocket> session) = 0;
};

// The end box text of an end code.
std::string SmtpEndText(int32_t code);

// The name this machine greets a server with: its fully qualified name when
// it has one (a name with a dot that is not "localhost"), else the address
// literal of the connection's local end, else "localhost".
std::string HeloDomain(const std::string& hostName, const std::string& localAddressLiteral);
// This machine's fully qualified name, or "" when it has none.
std::string ThisMachinesFqdn();

}  // namespace fennel
