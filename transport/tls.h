// TLS over a connected non-blocking socket (OpenSSL): TLS 1.2 or newer, the
// system's trusted certificates, SNI and the host name checked against the
// certificate. Nothing here waits: each call does what it can and says what
// it needs (the socket readable or writable) to go on; the connection waits
// for that with the event loop running.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/certificate_trust.h"

namespace fennel {

class TlsStream {
 public:
  enum class Io { Done, WantRead, WantWrite, Closed, Failed };

  // A client end over fd (which stays the caller's) for host, the name the
  // user set up (an address literal is checked as an address). Null, with
  // error set, when OpenSSL cannot be set up.
  static std::unique_ptr<TlsStream> Client(int fd, const std::string& host, std::string& error);
  ~TlsStream();

  Io Handshake();
  // Reads into buf; got is how much came (Done with got > 0).
  Io Read(char* buf, size_t size, size_t& got);
  // Writes from data; put is how much went (Done with put > 0).
  Io Write(const char* data, size_t size, size_t& put);
  // Bytes already decrypted and waiting (no socket readiness will tell).
  bool Pending() const;
  // Tells the server the end (best effort, never waits).
  void Shutdown();

  // After the handshake: whether the system trusts the certificate for
  // this host, and what it is.
  bool Verified() const;
  CertificateInfo Peer() const;
  // Why the last call Failed (OpenSSL's words, for the box).
  const std::string& error() const { return error_; }

 private:
  TlsStream() = default;
  Io Result(int ret, const char* what);

  struct State;
  std::unique_ptr<State> s_;
  std::string error_;
};

// The certificate authorities trusted beyond the system's: a file named by
// FENNEL_TEST_CA_FILE when it is set (the tests' own authority; never a
// change to the machine's store).
std::string ExtraTrustedAuthorities();

}  // namespace fennel
