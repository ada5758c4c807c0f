// What the transfer benchmarks share: the project's real mail servers in a
// temporary run directory, and timing a child process (wall time and its
// peak memory).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/prompter.h"

namespace fennel::bench {

// Boxes answered OK; failures are printed, so a broken run is seen.
class QuietPrompter : public Prompter {
 public:
  using Prompter::Show;
  MbAnswer Show(const std::string& text, const std::string&, MbIcon icon, MbButtons) override {
    if (icon == MbIcon::Stop || icon == MbIcon::Exclamation) std::fprintf(stderr, "box: %s\n", text.c_str());
    return MbAnswer::Ok;
  }
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Dovecot (POP3) and the SMTP server of scripts/mailservers; stopped when
// this goes. Needs root, as the integration tests do.
class Servers {
 public:
  Servers() {
    char tmpl[] = "/tmp/fnb-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    chmod(dir_.c_str(), 0755);
    if (Script("start " + dir_) != 0) return;
    pop3 = std::atoi(ReadText(dir_ + "/pop3.port").c_str());
    smtp = std::atoi(ReadText(dir_ + "/smtp.port").c_str());
  }
  ~Servers() {
    if (dir_.empty()) return;
    Script("stop " + dir_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return pop3 > 0 && smtp > 0; }
  const std::string& dir() const { return dir_; }
  // One of the other servers, by the name of its port file ("pop3s",
  // "smtp-starttls"); their certificates come from dir()/tls/ca.pem.
  int Port(const std::string& name) const { return std::atoi(ReadText(dir_ + "/" + name + ".port").c_str()); }
  int Script(const std::string& args) const {
    return std::system((std::string(FENNEL_SOURCE_DIR) + "/scripts/mailservers " + args + " >/dev/null").c_str());
  }

  int pop3 = 0;
  int smtp = 0;

 private:
  std::string dir_;
};

// The user "bench" (password "pw-bench") of the servers, with n messages
// written straight into its mailbox, numbered in the order given.
inline void FillBenchMailbox(const Servers& servers, int n, const std::function<std::string(int)>& message) {
  servers.Script("add-user " + servers.dir() + " bench pw-bench");
  const std::string box = servers.dir() + "/mail/bench/Maildir/new/";
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.bench", i);
    std::ofstream(box + name, std::ios::binary) << message(i);
    (void)!chown((box + name).c_str(), 65534, 65534);  // Dovecot's mail user
  }
}

// A socket listening on a free port of 127.0.0.1.
inline int ListenOnLoopback(int& port, int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, backlog);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// The middle of a few timings.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// mpop, the peer of the receive benchmarks, set up in dir for the bench
// user on 127.0.0.1:port (over TLS with caFile trusted when caFile is not
// empty), keeping mail on the server and its own record of ids, delivering
// into dir/box. The command line that runs it once.
inline std::vector<std::string> MpopFor(const std::string& dir, int port, const std::string& caFile) {
  for (const char* sub : {"/box/cur", "/box/new", "/box/tmp"}) std::filesystem::create_directories(dir + sub);
  const std::string conf = dir + "/conf";
  std::ofstream(conf) << "defaults\n"
                      << (caFile.empty() ? "tls off" : "tls on\ntls_starttls off\ntls_trust_file " + caFile)
                      << "\nauth user\nkeep on\nonly_new on\naccount default\nhost 127.0.0.1\nport " << port
                      << "\nuser bench\npassword pw-bench\ndelivery maildir " << dir << "/box\nuidls_file " << dir
                      << "/uidls\n";
  chmod(conf.c_str(), 0600);
  return {"/usr/bin/mpop", "-q", "-C", conf};
}

struct ChildRun {
  int exitCode = -1;
  double seconds = 0;
  long maxRssKb = 0;
};

// Runs a program with extra environment variables; output to /dev/null.
inline ChildRun RunChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  ChildRun r;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.seconds = Seconds(t0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.maxRssKb = ru.ru_maxrss;
  return r;
}

}  // namespace fennel::bench
