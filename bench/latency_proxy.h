// A TCP relay on 127.0.0.1 that holds every piece of data for a fixed time
// in each direction: a server that far away, for the transfer benchmarks.
// One thread per connection and direction; bytes are never changed, so TLS
// goes through as it is.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/bench_support.h"

namespace fennel::bench {

class LatencyProxy {
 public:
  LatencyProxy(int targetPort, int delayMs) : target_(targetPort), delay_(delayMs) {
    listener_ = ListenOnLoopback(port, 16);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~LatencyProxy() {
    stop_ = true;
    acceptor_.join();
    close(listener_);
    for (std::thread& t : pipes_) t.join();
  }
  int port = 0;

 private:
  using Clock = std::chrono::steady_clock;

  void Accept() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(target_));
      if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(client);
        close(server);
        continue;
      }
      int one = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Each direction ends by closing its writing side; the later of the
      // two closes the sockets.
      auto ends = std::make_shared<std::atomic<int>>(2);
      pipes_.emplace_back([this, client, server, ends] { Pipe(client, server, ends); });
      pipes_.emplace_back([this, server, client, ends] { Pipe(server, client, ends); });
    }
  }

  // Reads from `from`, writes to `to` delay_ ms later (a reader and a
  // writer in one thread, by poll time-outs).
  void Pipe(int from, int to, std::shared_ptr<std::atomic<int>> ends) {
    struct Piece {
      Clock::time_point due;
      std::string bytes;
    };
    std::deque<Piece> queue;
    bool eof = false;
    while (!(eof && queue.empty())) {
      int wait = 50;
      if (!queue.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().due - Clock::now());
        wait = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      pollfd p{from, static_cast<short>(eof ? 0 : POLLIN), 0};
      const int n = poll(&p, 1, eof ? wait : std::min(wait, 50));
      if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[65536];
        const ssize_t got = read(from, buf, sizeof buf);
        if (got > 0)
          queue.push_back({Clock::now() + std::chrono::milliseconds(delay_), std::string(buf, static_cast<size_t>(got))});
        else
          eof = true;
      }
      while (!queue.empty() && queue.front().due <= Clock::now()) {
        const std::string& b = queue.front().bytes;
        size_t at = 0;
        while (at < b.size()) {
          const ssize_t put = write(to, b.data() + at, b.size() - at);
          if (put <= 0) {
            eof = true;
            queue.clear();
            break;
          }
          at += static_cast<size_t>(put);
        }
        if (!queue.empty()) queue.pop_front();
      }
      if (stop_ && queue.empty()) break;
    }
    shutdown(to, SHUT_WR);
    if (--*ends == 0) {
      close(from);
      close(to);
    }
  }

  int target_;
  int delay_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::list<std::thread> pipes_;
};

}  // namespace fennel::bench
