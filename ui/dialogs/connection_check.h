// "接続テスト": logs on to the POP3 server and to the SMTP server with the
// values on screen (not yet stored), and tells in plain words what worked
// and what did not. Nothing is received and nothing is sent: POP3 ends
// after the logon with QUIT, SMTP after EHLO, STARTTLS and AUTH with QUIT,
// never reaching MAIL FROM.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/security_settings.h"
#include "platform/certificate_trust.h"
#include "platform/event_loop.h"
#include "transport/connection.h"
#include "transport/pop_socket.h"  // ChannelFactory

namespace fennel {

struct ConnectionCheckTarget {
  std::string popServer;  // empty: POP3 is not tried
  int popPort = 110;
  std::string account;
  std::string password;
  std::string smtpServer;  // empty: SMTP is not tried
  int smtpPort = 25;
  AccountSecurity security;
};

struct ConnectionCheckResult {
  bool popTried = false, popOk = false;
  bool smtpTried = false, smtpOk = false;
  std::vector<std::string> lines;  // CP932, one step each
  // The lines and a closing sentence, joined with CR LF.
  std::string Text() const;
};

class CConnectionCheck {
 public:
  // The longest wait for one reply of a server.
  static constexpr int64_t kReplyTimeoutMs = 30000;
  static constexpr const char* kCaption = "接続テスト";

  // trust decides on certificates the system does not trust (the user is
  // asked, as when mail is received). channels: tests put fakes here.
  CConnectionCheck(EventLoop& loop, CertificateTrust* trust, ChannelFactory channels = {});
  ~CConnectionCheck();

  // Starts with POP3, then SMTP. done() once both ended.
  void Start(const ConnectionCheckTarget& target);
  bool done() const;
  const ConnectionCheckResult& result() const { return result_; }
  // Start, and the loop kept running until done (bounded by the reply
  // time-outs of every step).
  ConnectionCheckResult Run(const ConnectionCheckTarget& target);

  // The name SMTP greets with; empty: this machine's.
  std::string heloName;

  class Probe;

 private:
  void StartSmtp();
  void ProbeEnded();

  EventLoop& loop_;
  CertificateTrust* trust_;
  ChannelFactory channels_;
  ConnectionCheckTarget target_;
  ConnectionCheckResult result_;
  std::unique_ptr<Probe> probe_;
  std::vector<std::unique_ptr<Probe>> finished_;
  int stage_ = 0;  // 0 not started, 1 POP3, 2 SMTP, 3 done
  // What the loop is asked to run later checks this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace fennel
