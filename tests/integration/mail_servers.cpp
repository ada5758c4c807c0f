/*
 * Starts the test program's mail servers once through scripts/mailservers in a fresh run
 * directory, and gives tests helpers that read and change what those servers hold. SetUp makes the
 * directory, asks the script to start, and reads the POP3 and SMTP port files it leaves;
 * available_ turns true only when both ports parse as positive. Every helper builds its paths from
 * runDir_, so it relies on a SetUp that got as far as creating the directory. TearDown stops the
 * servers and deletes the directory. ReplaceMailbox and MessageIds work on the Maildir folders
 * directly, while users, deliveries and counts go through the script.
 */
#include "tests/integration/mail_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fennel::test {

// Shared by every helper and the accessors; available_ stays false whenever any SetUp step fails,
// which is what makes REQUIRE_MAIL_SERVERS skip.
bool MailServers::available_ = false;
int MailServers::pop3Port_ = 0;
int MailServers::smtpPort_ = 0;
std::string MailServers::runDir_;

namespace {

const std::string kScript = std::string(FENNEL_SOURCE_DIR) + "/scripts/mailservers";

// Runs one script subcommand, passing 20000 as RunProcess's last argument, and reports only exit
// code 0 as success; on failure it prints the subcommand (args[0], so args must not be empty) with
// the script's stderr.
bool Script(const std::vector<std::string>& args) {
  ProcessResult r = RunProcess(kScript, args, "", {}, 20000);
  if (r.exitCode != 0) std::fprintf(stderr, "mailservers %s failed: %s\n", args[0].c_str(), r.err.c_str());
  return r.exitCode == 0;
}

}  // namespace

void MailServers::SetUp() {
  // Without root, Dovecot or python3 nothing starts and runDir_ stays empty, so TearDown does
  // nothing and every test that needs the servers is skipped.
  if (geteuid() != 0 || !std::filesystem::exists("/usr/sbin/dovecot") || !std::filesystem::exists("/usr/bin/python3")) {
    std::fprintf(stderr, "mail server tests need root, Dovecot and python3-aiosmtpd (./scripts/deps installs them)\n");
    return;
  }
  // Dovecot's socket paths must stay short. Under scripts/test the run
  // directory goes below FENNEL_TEST_SERVERS, whose servers the script
  // stops at its end even when this program dies.
  const char* base = std::getenv("FENNEL_TEST_SERVERS");
  // An unset or empty FENNEL_TEST_SERVERS falls back to /tmp, giving "/tmp/fnl-XXXXXX", 15
  // characters; mkdtemp replaces the six X's.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fnl-XXXXXX";
  // mkdtemp writes into its argument, so the template is copied into a writable, NUL-terminated
  // buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // A template over 40 characters, from a long FENNEL_TEST_SERVERS, leaves the servers unavailable
  // instead of starting them.
  if (tmpl.size() > 40 || !mkdtemp(buf.data())) return;
  runDir_ = buf.data();
  // mkdtemp creates the directory with mode 0700; this widens it so other users can enter.
  chmod(runDir_.c_str(), 0755);
  if (base && *base) chmod(base, 0755);  // Dovecot's own users walk through it
  if (!Script({"start", runDir_})) return;
  // atoi yields 0 for an empty or unreadable port file, which keeps available_ false below.
  pop3Port_ = std::atoi(ReadFile(runDir_ + "/pop3.port").c_str());
  smtpPort_ = std::atoi(ReadFile(runDir_ + "/smtp.port").c_str());
  available_ = pop3Port_ > 0 && smtpPort_ > 0;
}

void MailServers::TearDown() {
  // Empty means SetUp returned before creating a directory, so there is nothing to stop or remove.
  if (runDir_.empty()) return;
  Script({"stop", runDir_});
  // The error_code overload keeps a failed removal from throwing during teardown.
  std::error_code ec;
  std::filesystem::remove_all(runDir_, ec);
}

void MailServers::AddUser(const std::string& user, const std::string& password) {
  // ASSERT_TRUE in a void function returns from this helper only and marks the calling test
  // failed.
  ASSERT_TRUE(Script({"add-user", runDir_, user, password}));
}

void MailServers::AddMessage(const std::string& user, const std::string& bytes, const std::string& name) {
  // The same staging file is reused on every call; the script gets its path and the name the
  // message is delivered under.
  const std::string file = runDir_ + "/incoming.tmp";
  WriteFile(file, bytes);
  ASSERT_TRUE(Script({"add-message", runDir_, user, file, name}));
}

void MailServers::ReplaceMailbox(const std::string& user, const std::vector<std::string>& messages) {
  const std::string box = runDir_ + "/mail/" + user + "/Maildir";
  for (const char* sub : {"/new", "/cur"}) {
    std::error_code ec;
    // With the error_code overload a missing folder gives an empty iteration instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator(box + sub, ec)) std::filesystem::remove(e.path(), ec);
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    char name[32];
    // Six zero-padded digits keep name order equal to vector order: message 1 becomes
    // "000001.fennel", message 12 "000012.fennel".
    std::snprintf(name, sizeof name, "%06zu.fennel", i + 1);
    const std::string tmp = box + "/tmp/" + name;
    WriteFile(tmp, messages[i]);
    // On failure ASSERT_EQ returns from the method, leaving this file in tmp and the later
    // messages unwritten.
    ASSERT_EQ(chown(tmp.c_str(), 65534, 65534), 0);
    chmod(tmp.c_str(), 0644);
    // Writing in tmp and renaming into new follows Maildir delivery, so the server never sees a
    // half-written message.
    std::filesystem::rename(tmp, box + "/new/" + name);
  }
}

std::vector<std::string> MailServers::MessageIds(const std::string& user) {
  std::vector<std::string> ids;
  const std::string box = runDir_ + "/mail/" + user + "/Maildir";
  for (const char* sub : {"/new", "/cur"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(box + sub, ec)) {
      const std::string text = ReadFile(e.path().string());
      // The match is case-sensitive on "Message-ID: ", so a message whose header is spelled
      // "Message-Id:" adds no id.
      size_t at = text.find("Message-ID: ");
      if (at == std::string::npos) continue;
      size_t end = text.find("\r\n", at);
      ids.push_back(text.substr(at + 12, end - at - 12));
    }
  }
  return ids;
}

std::vector<std::string> MailServers::PopLogouts(const std::string& user, size_t sessions) {
  std::vector<std::string> out;
  const std::string who = "pop3(" + user + ")";
  // Up to 100 passes 20 ms apart, about two seconds; each pass rereads the whole log from the
  // start.
  for (int wait = 0; wait < 100; ++wait) {
    out.clear();
    std::ifstream log(runDir_ + "/dovecot/dovecot.log");
    std::string line;
    while (std::getline(log, line)) {
      size_t at = line.find("Logged out ");
      // 11 is the length of "Logged out ", so each entry starts at the figures after it.
      if (line.find(who) != std::string::npos && at != std::string::npos) out.push_back(line.substr(at + 11));
    }
    if (out.size() >= sessions) break;
    usleep(20000);
  }
  // After the last pass the list may still hold fewer than `sessions` entries; callers check the
  // size.
  return out;
}

int MailServers::Port(const std::string& name) {
  return std::atoi(ReadFile(runDir_ + "/" + name + ".port").c_str());
}

std::string MailServers::Fingerprint(const std::string& certificate) {
  std::string fp = ReadFile(runDir_ + "/tls/" + certificate + ".sha256");
  while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r')) fp.pop_back();
  return fp;
}

std::string MailServers::EnvelopeOf(const std::string& emlPath) {
  // Drops the last four characters, ".eml", and appends ".json": "spool/x.eml" becomes
  // "spool/x.json".
  return ReadFile(emlPath.substr(0, emlPath.size() - 4) + ".json");
}

int MailServers::Count(const std::string& user) {
  ProcessResult r = RunProcess(kScript, {"count", runDir_, user}, "", {}, 20000);
  // atoi of the script's stdout, so a failed or silent run reads as 0 messages.
  return std::atoi(r.out.c_str());
}

std::vector<std::string> MailServers::Accepted() {
  std::vector<std::string> files;
  std::error_code ec;
  // An .eml is counted only once its .json exists, so a message whose envelope is not yet written
  // is left out.
  for (const auto& e : std::filesystem::directory_iterator(runDir_ + "/spool", ec))
    if (e.path().extension() == ".eml" && std::filesystem::exists(e.path().string().substr(0, e.path().string().size() - 4) + ".json"))
      files.push_back(e.path().string());
  // Sorted by path; SendTest treats everything past its earlier count as new.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace fennel::test
