// One TCP connection to a mail server, driven by the event loop: connecting
// and sending wait without freezing the program, and received bytes are cut
// into lines handed to the session one at a time, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <memory>

#include "platform/certificate_trust.h"
#include "platform/event_loop.h"
#include "platform/prompter.h"
#include "transport/line_buffer.h"
#include "transport/tls.h"

namespace fennel {

// Where a connection's lines go.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // One reply line without its CR LF (partial: a piece of an overlong line).
  virtual void OnLine(const std::string& line, bool partial) = 0;
  // The server closed the connection (or it broke).
  virtual void OnClosed() {}
  // Bytes came from the server or were taken by it (a line or not).
  virtual void OnActivity() {}
};

// How the start of TLS on a connection ended.
enum class TlsResult {
  Ok,
  Failed,    // no TLS: the handshake failed, or the server is gone
  Refused,   // TLS is up but its certificate is not trusted (QUIT may still go)
  TimedOut,  // the handshake did not end in time
};

// What a session needs of its connection; tests put a fake in its place.
class LineChannel {
 public:
  virtual ~LineChannel() = default;
  // Shows the connection error box and returns false when it cannot connect.
  virtual bool Connect(const std::string& host, int port) = 0;
  virtual void Send(std::string_view bytes) = 0;
  virtual void Close() = 0;
  // Starts TLS on the open connection, for the host and port it was opened
  // to: at once (implicit TLS) or after the server said yes to STLS or
  // STARTTLS. why tells what went wrong, in words for the user.
  virtual TlsResult StartTls(std::string& why) {
    why = "TLS に対応していません。";
    return TlsResult::Failed;
  }
  virtual bool encrypted() const { return false; }
  // The address of this end of the connection as an address literal
  // ("[127.0.0.1]", "[IPv6:::1]"); empty when not connected.
  virtual std::string LocalAddressLiteral() const { return {}; }
};

// The socket error codes the connection error box knows.
enum SocketError : int {
  kErrFault = 10014,
  kErrInvalid = 10022,  // also: the host name does not resolve
  kErrNoFiles = 10024,
  kErrWouldBlock = 10035,
  kErrInProgress = 10036,
  kErrNotSocket = 10038,
  kErrDestAddrReq = 10039,
  kErrAfNoSupport = 10047,
  kErrAddrInUse = 10048,
  kErrAddrNotAvail = 10049,
  kErrNetDown = 10050,
  kErrNetUnreach = 10051,
  kErrNoBufs = 10055,
  kErrIsConn = 10056,
  kErrTimedOut = 10060,
  kErrConnRefused = 10061,
  kErrNotInitialised = 10093,
};

// The code of an errno value from connect() or socket().
int SocketErrorOf(int err);
// The box text for a code; empty when no box is shown.
std::string ConnectionErrorText(int code, const std::string& host, int port);

class Connection : public LineChannel {
 public:
  // The longest a connect may take before it counts as timed out.
  static constexpr int64_t kConnectTimeoutMs = 30000;

  // The longest a TLS handshake may take.
  static constexpr int64_t kHandshakeTimeoutMs = 30000;

  // trust decides on certificates the system does not trust (none: refused).
  Connection(EventLoop& loop, Prompter& prompter, LineSink& sink, CertificateTrust* trust = nullptr)
      : loop_(loop), prompter_(prompter), sink_(sink), trust_(trust) {}
  ~Connection() override;

  bool Connect(const std::string& host, int port) override;
  // Sends all of bytes; a slow reader is waited for with the loop running.
  void Send(std::string_view bytes) override;
  void Close() override;
  std::string LocalAddressLiteral() const override;
  TlsResult StartTls(std::string& why) override;
  bool encrypted() const override { return tls_ != nullptr; }
  bool connected() const { return fd_ >= 0; }
  int64_t connectTimeoutMs = kConnectTimeoutMs;
  int64_t handshakeTimeoutMs = kHandshakeTimeoutMs;

 private:
  void OnReadable();
  void WatchReadable();
  // Bytes OpenSSL holds decrypted are read from the loop: no readiness of
  // the socket tells of them.
  void ReadPendingLater();
  // Waits, the loop running, until fd_ is ready for events (or closed, or
  // the time is up); false when it is not ready.
  bool WaitFor(int events, int64_t timeoutMs);
  // Connects without showing anything; the socket error code on failure.
  int TryConnect(const std::string& host, int port);

  EventLoop& loop_;
  Prompter& prompter_;
  LineSink& sink_;
  CertificateTrust* trust_;
  LineBuffer buffer_;
  std::unique_ptr<TlsStream> tls_;
  std::string host_;
  int port_ = 0;
  int fd_ = -1;
  uint64_t generation_ = 0;  // changes at every connect and close
};

// Opens a separate connection and closes it at once: is the server there?
// Shows the connection error box when it is not.
bool ProbeServer(EventLoop& loop, Prompter& prompter, const std::string& host, int port);

}  // namespace fennel
