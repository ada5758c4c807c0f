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
  enum class State {
    Idle = 0, Greeting, Helo, MailFrom, Rcpt, Data, Text, EndOfData, Quit, Ended,
    Ehlo, StartTls, Auth,
  };

  CSmtpSocket(CMailApp& app, EventLoop& loop, ChannelFactory channels = {});
  ~CSmtpSocket() override;

  // Connects to the server of the settings. False (and idle again) when it
  // cannot; the connection error box has then been shown.
  bool Start(SmtpOwner& owner, const ComposedMessage& message);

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

 private:
  void Send(const std::string& command);
  void SendEhlo();
  // After the last EHLO: STARTTLS, the logon, or the mail.
  void AfterEhlo();
  void BeginTls();
  void BeginAuth();
  void OnAuthChallenge(const std::string& line);
  void SendMailFrom();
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

// The end box text of an end code.
std::string SmtpEndText(int32_t code);

// The name this machine greets a server with: its fully qualified name when
// it has one (a name with a dot that is not "localhost"), else the address
// literal of the connection's local end, else "localhost".
std::string HeloDomain(const std::string& hostName, const std::string& localAddressLiteral);
// This machine's fully qualified name, or "" when it has none.
std::string ThisMachinesFqdn();

}  // namespace fennel
