#include "transport/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text.h"
#include "transport/tls.h"

namespace fennel {

int SocketErrorOf(int err) {
  switch (err) {
    case EFAULT: return kErrFault;
    case EINVAL: return kErrInvalid;
    case EMFILE:
    case ENFILE: return kErrNoFiles;
    case EWOULDBLOCK: return kErrWouldBlock;
    case EALREADY: return kErrInProgress;
    case ENOTSOCK: return kErrNotSocket;
    case EDESTADDRREQ: return kErrDestAddrReq;
    case EAFNOSUPPORT: return kErrAfNoSupport;
    case EADDRINUSE: return kErrAddrInUse;
    case EADDRNOTAVAIL: return kErrAddrNotAvail;
    case ENETDOWN: return kErrNetDown;
    case ENETUNREACH:
    case EHOSTUNREACH: return kErrNetUnreach;
    case ENOBUFS:
    case ENOMEM: return kErrNoBufs;
    case EISCONN: return kErrIsConn;
    case ETIMEDOUT: return kErrTimedOut;
    case ECONNREFUSED: return kErrConnRefused;
    default: return 0;
  }
}

std::string ConnectionErrorText(int code, const std::string& host, int port) {
  const std::string hp = "ｻｰﾊﾞｰ" + host + "ﾎﾟｰﾄ" + std::to_string(port);
  switch (code) {
    case kErrFault: return hp + "引数 nSockAddrLen が不正です。";
    case kErrInvalid: return "ソケットはまだアドレス" + host + "にバインドされていません。";
    case kErrNoFiles: return "利用できるファイル ディスクリプタがありません。";
    case kErrWouldBlock: return hp + "ソケットが非ブロッキングになっていて、接続が完了できません。";
    case kErrInProgress: return hp + "実行中の Windows ソケット操作がブロッキングされています。";
    case kErrNotSocket: return hp + "ディスクリプタがソケットではありません。";
    case kErrDestAddrReq: return "宛先アドレスが必要です。";
    case kErrAfNoSupport: return "ｻｰﾊﾞｰ" + host + "指定したアドレス ファミリは、このソケットではサポートしていません。";
    case kErrAddrInUse: return "指定したアドレス" + host + "は使用中です。";
    case kErrAddrNotAvail: return "指定したアドレス" + host + "は、ローカル マシンからは利用できません。";
    case kErrNetDown:
      return hp + "Windows ソケットのインプリメントが、ネットワーク サブシステムの異常を検出しました。";
    case kErrNetUnreach: return "ｻｰﾊﾞｰ" + host + "現時点で、ホストからネットワークに到達できません。";
    case kErrNoBufs: return "利用できるバッファ領域がありません。ソケットは接続できません。";
    case kErrTimedOut: return hp + "に接続を試みましたが、タイムアウトで接続を確立できませんでした。";
    case kErrConnRefused: return hp + "に接続を試みましたが、リジェクトされました。";
    case kErrNotInitialised:
      return hp + "この API を使う前に AfxSocketInit の呼び出しが正常終了していることが必要です。";
    default: return {};
  }
}

namespace {

// Connects fd to addr, waiting with the loop running; 0 or a socket error code.
int ConnectOne(EventLoop& loop, int fd, const sockaddr* addr, socklen_t len, int64_t timeoutMs) {
  if (::connect(fd, addr, len) == 0) return 0;
  if (errno != EINPROGRESS) return SocketErrorOf(errno);
  bool ready = false;
  loop.WatchFd(fd, EventLoop::kWritable, [&ready](int) { ready = true; });
  bool done = loop.Wait([&ready] { return ready; }, timeoutMs);
  loop.UnwatchFd(fd);
  if (!done) return kErrTimedOut;
  int err = 0;
  socklen_t errLen = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) return SocketErrorOf(errno);
  return err == 0 ? 0 : SocketErrorOf(err);
}

// A connected, non-blocking socket to host:port, or -1 with code set.
int OpenSocket(EventLoop& loop, const std::string& host, int port, int64_t timeoutMs, int& code) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (port <= 0 || port > 65535 || getaddrinfo(Cp932ToUtf8(host).c_str(), service.c_str(), &hints, &list) != 0) {
    code = kErrInvalid;  // a name that does not resolve
    return -1;
  }
  code = kErrInvalid;
  int fd = -1;
  for (addrinfo* a = list; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      code = SocketErrorOf(errno);
      continue;
    }
    code = ConnectOne(loop, fd, a->ai_addr, a->ai_addrlen, timeoutMs);
    if (code == 0) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

}  // namespace

Connection::~Connection() { Close(); }

int Connection::TryConnect(const std::string& host, int port) {
  int code = 0;
  int fd = OpenSocket(loop_, host, port, connectTimeoutMs, code);
  if (fd < 0) return code == 0 ? kErrInvalid : code;
  fd_ = fd;
  WatchReadable();
  return 0;
}

void Connection::WatchReadable() {
  loop_.WatchFd(fd_, EventLoop::kReadable, [this](int) { OnReadable(); });
}

bool Connection::WaitFor(int events, int64_t timeoutMs) {
  const int fd = fd_;
  bool ready = false;
  loop_.UnwatchFd(fd);
  loop_.WatchFd(fd, events, [&ready](int) { ready = true; });
  const bool done = loop_.Wait([&] { return ready || fd_ != fd; }, timeoutMs);
  if (fd_ == fd) {
    loop_.UnwatchFd(fd);
    WatchReadable();
  }
  return done && fd_ == fd;
}

void Connection::ReadPendingLater() {
  if (!tls_ || !tls_->Pending()) return;
  const uint64_t generation = generation_;
  loop_.Post([this, generation] {
    if (generation == generation_) OnReadable();
  });
}

TlsResult Connection::StartTls(std::string& why) {
  if (fd_ < 0) {
    why = "サーバーとの接続が切れました。";
    return TlsResult::Failed;
  }
  if (buffer_.size() > 0) {
    // Bytes after the server's yes and before the handshake would be taken
    // as if they had come encrypted: a server (or someone between) that
    // sends them is not talked to.
    why = "サーバーが暗号化の前に余分なデータを送りました。";
    return TlsResult::Failed;
  }
  tls_ = TlsStream::Client(fd_, host_, why);
  if (!tls_) return TlsResult::Failed;
  const int64_t start = loop_.clock().MonotonicMs();
  for (;;) {
    const TlsStream::Io io = tls_->Handshake();
    if (io == TlsStream::Io::Done) break;
    if (io == TlsStream::Io::WantRead || io == TlsStream::Io::WantWrite) {
      const int64_t left = handshakeTimeoutMs - (loop_.clock().MonotonicMs() - start);
      const int fd = fd_;
      if (left > 0 && WaitFor(io == TlsStream::Io::WantRead ? EventLoop::kReadable : EventLoop::kWritable, left))
        continue;
      if (fd_ != fd) {
        why = "サーバーとの接続が切れました。";
        tls_.reset();
        return TlsResult::Failed;
      }
      why = "サーバーが時間内に暗号化の手続きを終えませんでした。";
      tls_.reset();
      return TlsResult::TimedOut;
    }
    why = "暗号化の手続きに失敗しました（" + tls_->error() + "）。";
    tls_.reset();
    return TlsResult::Failed;
  }
  if (!tls_->Verified()) {
    const CertificateInfo info = tls_->Peer();
    // While the user is asked (a box whose loop runs), nothing the server
    // sends may reach the session: it would log on to a server not trusted.
    const int fd = fd_;
    loop_.UnwatchFd(fd);
    const bool trusted = trust_ && trust_->Accept(host_, port_, info);
    if (fd_ != fd) {
      why = "サーバーとの接続が切れました。";
      return TlsResult::Failed;
    }
    WatchReadable();
    if (!trusted) {
      why = "サーバーの証明書を信頼できないため、接続を中止しました。" + CertificateProblemText(info.problem);
      return TlsResult::Refused;
    }
  }
  // What the last handshake read may already hold the server's first line.
  ReadPendingLater();
  return TlsResult::Ok;
}

bool Connection::Connect(const std::string& host, int port) {
  if (fd_ >= 0) return true;  // already connected: nothing to report
  ++generation_;
  buffer_.Clear();
  tls_.reset();
  host_ = host;
  port_ = port;
  int code = TryConnect(host, port);
  if (code == 0) return true;
  std::string text = ConnectionErrorText(code, host, port);
  if (!text.empty()) prompter_.Show(text, MbIcon::Stop);
  return false;
}

void Connection::Send(std::string_view bytes) {
  const int64_t kSendTimeoutMs = 120000;
  while (!bytes.empty() && fd_ >= 0) {
    if (tls_) {
      size_t put = 0;
      const TlsStream::Io io = tls_->Write(bytes.data(), bytes.size(), put);
      if (io == TlsStream::Io::Done) {
        bytes.remove_prefix(put);
        sink_.OnActivity();
        continue;
      }
      if (io == TlsStream::Io::WantWrite || io == TlsStream::Io::WantRead) {
        if (!WaitFor(io == TlsStream::Io::WantWrite ? EventLoop::kWritable : EventLoop::kReadable, kSendTimeoutMs))
          return;
        // What OpenSSL read to go on writing may hold the server's lines,
        // which no readiness of the socket will tell of.
        ReadPendingLater();
        continue;
      }
      return;  // broken: the reader side will hear of it
    }
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      sink_.OnActivity();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A slow reader: wait until the socket takes more, the loop running.
      if (!WaitFor(EventLoop::kWritable, kSendTimeoutMs)) return;
      continue;
    }
    return;  // a broken connection: what was not sent is lost, as the server will tell
  }
}

void Connection::Close() {
  ++generation_;
  if (fd_ < 0) return;
  loop_.UnwatchFd(fd_);
  if (tls_) tls_->Shutdown();
  tls_.reset();
  close(fd_);
  fd_ = -1;
  buffer_.Clear();
}

void Connection::OnReadable() {
  if (fd_ < 0) return;
  const uint64_t generation = generation_;
  // Over TLS a record may hold more than the buffer takes: what OpenSSL
  // holds decrypted is read on, as no readiness of the socket will tell.
  for (int round = 0; round < 1024; ++round) {
    bool gone = false;
    size_t got = 0;
    if (buffer_.Room() > 0) {
      if (tls_) {
        const TlsStream::Io io = tls_->Read(buffer_.WritePtr(), buffer_.Room(), got);
        if (io == TlsStream::Io::Done) buffer_.Commit(got);
        gone = io == TlsStream::Io::Closed || io == TlsStream::Io::Failed;
      } else {
        const ssize_t n = ::recv(fd_, buffer_.WritePtr(), buffer_.Room(), 0);
        const int err = errno;
        if (n > 0) {
          buffer_.Commit(static_cast<size_t>(n));
          got = static_cast<size_t>(n);
        }
        gone = n == 0 || (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR);
      }
    }
    if (got > 0) sink_.OnActivity();
    if (generation != generation_) return;
    // Every complete line goes to the session, one step each, in order; a
    // step that closes or reconnects ends the delivery of this buffer.
    std::string line;
    bool partial = false;
    while (generation == generation_ && buffer_.NextLine(line, partial)) sink_.OnLine(line, partial);
    if (generation != generation_) return;
    if (gone) {
      // The server is gone: stop watching, or the loop would spin on it.
      loop_.UnwatchFd(fd_);
      sink_.OnClosed();
      return;
    }
    if (!tls_ || !tls_->Pending()) return;
  }
}

std::string Connection::LocalAddressLiteral() const {
  if (fd_ < 0) return {};
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, text, sizeof text);
    return "[" + std::string(text) + "]";
  }
  if (ss.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, text, sizeof text);
    return "[IPv6:" + std::string(text) + "]";
  }
  return {};
}

bool ProbeServer(EventLoop& loop, Prompter& prompter, const std::string& host, int port) {
  int code = 0;
  int fd = OpenSocket(loop, host, port, Connection::kConnectTimeoutMs, code);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  std::string text = ConnectionErrorText(code, host, port);
  if (!text.empty()) prompter.Show(text, MbIcon::Stop);
  return false;
}

}  // namespace fennel
