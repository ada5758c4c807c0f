// The real mail servers of the integration tests, started once for a test
// program by scripts/mailservers on 127.0.0.1 and stopped at its end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/loopback.h"

namespace fennel::test {

class MailServers : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  static bool available() { return available_; }
  static int pop3Port() { return pop3Port_; }
  static int smtpPort() { return smtpPort_; }
  static const std::string& runDir() { return runDir_; }
  // The port of one of the servers by the name of its port file
  // ("pop3s", "smtp-starttls", "smtp-bad-expired", ...); 0 when there is none.
  static int Port(const std::string& name);
  // The tests' own certificate authority, and the fingerprint of one of
  // the servers' certificates ("good", "wronghost", "expired", "selfsigned").
  static std::string CaFile() { return runDir_ + "/tls/ca.pem"; }
  static std::string Fingerprint(const std::string& certificate);
  // The envelope file (.json) of an accepted message, as text.
  static std::string EnvelopeOf(const std::string& emlPath);

  static void AddUser(const std::string& user, const std::string& password);
  // Puts a message (bytes as written) into the user's mailbox; messages are
  // numbered in the order of their names.
  static void AddMessage(const std::string& user, const std::string& bytes, const std::string& name);
  // Messages waiting for the user on the server.
  static int Count(const std::string& user);
  // Many messages at once, written straight into the user's mailbox (its
  // earlier messages go first).
  static void ReplaceMailbox(const std::string& user, const std::vector<std::string>& messages);
  // The Message-IDs of the messages waiting for the user.
  static std::vector<std::string> MessageIds(const std::string& user);
  // How each of the user's POP3 sessions ended, as Dovecot logged it,
  // oldest first: "top=T/bytes, retr=R/bytes, del=D/M, size=S". Waits
  // (bounded) until there are at least `sessions` of them: the log is
  // written a moment after the client's QUIT.
  static std::vector<std::string> PopLogouts(const std::string& user, size_t sessions);
  // The messages the SMTP server accepted so far, oldest first: the paths
  // of their .eml files (each has its envelope in the .json beside it).
  static std::vector<std::string> Accepted();

 private:
  static bool available_;
  static int pop3Port_;
  static int smtpPort_;
  static std::string runDir_;
};


// Skips the test when the servers could not be started here.
#define REQUIRE_MAIL_SERVERS()                                                 \
  do {                                                                         \
    if (!::fennel::test::MailServers::available()) GTEST_SKIP() << "no mail servers"; \
  } while (0)

}  // namespace fennel::test
