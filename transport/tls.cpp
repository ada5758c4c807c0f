/*
 * Wraps an OpenSSL client connection over a socket the caller owns and keeps. Client builds the
 * SSL object from one process-wide context, which is rebuilt only when the extra authority file
 * changes, and sets the name or IP address the certificate is checked against. Handshake, Read and
 * Write each clear the OpenSSL error queue and make one attempt; Result maps a failure to
 * WantRead, WantWrite, Closed or Failed and keeps the message in error_. The handshake does not
 * stop on an untrusted certificate, so Verified and Peer read the stored verification result
 * afterwards and describe the peer certificate.
 */
#include "transport/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace fennel {
namespace {

// One context for the program: the trusted authorities are read once.
SSL_CTX* NewContext(const std::string& extra) {
  // Null when OpenSSL cannot allocate the context; SharedContext turns that into the error
  // message.
  SSL_CTX* c = SSL_CTX_new(TLS_client_method());
  if (!c) return c;
  // Servers offering only protocols older than TLS 1.2 fail the handshake.
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(c);
  // Return values are not checked, so a file that cannot be loaded leaves only the system store.
  if (!extra.empty()) SSL_CTX_load_verify_locations(c, extra.c_str(), nullptr);
  // The handshake always ends; whether the certificate is trusted is
  // looked at afterwards, so that the user can be shown why not.
  SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
  // Partial writes let Write return Done with put smaller than size. A moving buffer lets a write
  // retried after WantWrite come from another address, as long as it carries the same bytes.
  SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return c;
}

// One context for the process, made again only when the extra authority
// changes (a test that names its own after another made the context).
// Connections keep a reference to the context they were made with.
SSL_CTX* SharedContext(std::string& error) {
  static SSL_CTX* ctx = nullptr;
  static std::string madeWith;
  const std::string extra = ExtraTrustedAuthorities();
  // Example: the first call with the variable unset builds with an empty madeWith; a later call
  // with FENNEL_TEST_CA_FILE set frees that context and builds a new one.
  if (!ctx || extra != madeWith) {
    if (ctx) SSL_CTX_free(ctx);
    ctx = NewContext(extra);
    madeWith = extra;
  }
  // error is written only on failure; on success the caller's string is left as it was.
  if (!ctx) error = "TLS を準備できませんでした。";
  return ctx;
}

std::string OpenSslErrors() {
  std::string text;
  // Drains the whole queue, oldest entry first, joining entries with "; "; the result is empty
  // when nothing was queued.
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

std::string NameText(X509_NAME* name) {
  if (!name) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  // The one-line form without high-bit escaping, so bytes above 0x7F in names are printed as they
  // are instead of as escapes.
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // A memory BIO's data is not NUL-terminated, so the returned length is used; zero or negative
  // gives an empty string.
  std::string text(data, static_cast<size_t>(n > 0 ? n : 0));
  BIO_free(bio);
  return text;
}

std::string TimeText(const ASN1_TIME* t) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  char buf[32];
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char buf[16];
  // 16 bytes fits an IPv6 address, the larger form; the parsed bytes are thrown away and only
  // success matters.
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

std::string ExtraTrustedAuthorities() {
  const char* file = std::getenv("FENNEL_TEST_CA_FILE");
  // Unset and set-but-empty both give "", which NewContext reads as no extra file.
  return file && *file ? file : "";
}

struct TlsStream::State {
  SSL* ssl = nullptr;
  ~State() {
    if (ssl) SSL_free(ssl);
  }
};

std::unique_ptr<TlsStream> TlsStream::Client(int fd, const std::string& host, std::string& error) {
  SSL_CTX* ctx = SharedContext(error);
  if (!ctx) return nullptr;
  std::unique_ptr<TlsStream> t(new TlsStream);
  t->s_ = std::make_unique<State>();
  SSL* ssl = SSL_new(ctx);
  if (!ssl) {
    error = "TLS を準備できませんでした。" + OpenSslErrors();
    return nullptr;
  }
  t->s_->ssl = ssl;
  SSL_set_fd(ssl, fd);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // SNI carries only names, so an address literal is checked against the certificate's IP entries
  // and is sent without SNI.
  if (IsAddressLiteral(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    // A wildcard may only be a whole leftmost label: *.b.c matches a.b.c, while x*.b.c matches
    // nothing.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl, host.c_str());
  }
  SSL_set_connect_state(ssl);
  return t;
}

TlsStream::~TlsStream() = default;

TlsStream::Io TlsStream::Result(int ret, const char* what) {
  // Must follow the failing call directly, with its return value, before anything else touches the
  // error queue.
  const int e = SSL_get_error(s_->ssl, ret);
  switch (e) {
    case SSL_ERROR_WANT_READ: return Io::WantRead;
    case SSL_ERROR_WANT_WRITE: return Io::WantWrite;
    case SSL_ERROR_ZERO_RETURN: return Io::Closed;
    case SSL_ERROR_SYSCALL: {
      const std::string more = OpenSslErrors();
      // An EOF with no queued reason counts as the peer closing, not as a failure; the message is
      // still kept.
      if (more.empty() && ret == 0) {
        error_ = std::string(what) + ": 接続が切れました。";
        return Io::Closed;
      }
      error_ = std::string(what) + ": " + (more.empty() ? "接続が切れました。" : more);
      return Io::Failed;
    }
    default:
      error_ = std::string(what) + ": " + OpenSslErrors();
      return Io::Failed;
  }
}

TlsStream::Io TlsStream::Handshake() {
  // Cleared first so that SSL_get_error and OpenSslErrors see only this call's errors.
  ERR_clear_error();
  const int r = SSL_do_handshake(s_->ssl);
  return r == 1 ? Io::Done : Result(r, "TLS handshake");
}

TlsStream::Io TlsStream::Read(char* buf, size_t size, size_t& got) {
  got = 0;
  ERR_clear_error();
  // The _ex calls return 1 or 0; on 0 the same value goes to SSL_get_error through Result.
  const int r = SSL_read_ex(s_->ssl, buf, size, &got) == 1 ? 1 : 0;
  return r == 1 ? Io::Done : Result(r, "TLS read");
}

TlsStream::Io TlsStream::Write(const char* data, size_t size, size_t& put) {
  put = 0;
  ERR_clear_error();
  const int r = SSL_write_ex(s_->ssl, data, size, &put) == 1 ? 1 : 0;
  return r == 1 ? Io::Done : Result(r, "TLS write");
}

bool TlsStream::Pending() const { return SSL_pending(s_->ssl) > 0; }

void TlsStream::Shutdown() {
  ERR_clear_error();
  // Sends close_notify once and does not wait for the peer's reply; its result and its errors are
  // dropped.
  SSL_shutdown(s_->ssl);
  ERR_clear_error();
}

bool TlsStream::Verified() const {
  // The reference taken by get1 is released at once. The check is needed because the verify result
  // is X509_V_OK even when no certificate was sent.
  X509* cert = SSL_get1_peer_certificate(s_->ssl);
  if (!cert) return false;
  X509_free(cert);
  return SSL_get_verify_result(s_->ssl) == X509_V_OK;
}

CertificateInfo TlsStream::Peer() const {
  CertificateInfo info;
  X509* cert = SSL_get1_peer_certificate(s_->ssl);
  if (!cert) {
    info.problem = CertificateInfo::Problem::Other;
    info.detail = "no certificate";
    return info;
  }
  const long v = SSL_get_verify_result(s_->ssl);
  switch (v) {
    case X509_V_OK: info.problem = CertificateInfo::Problem::None; break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: info.problem = CertificateInfo::Problem::SelfSigned; break;
    case X509_V_ERR_CERT_HAS_EXPIRED: info.problem = CertificateInfo::Problem::Expired; break;
    case X509_V_ERR_CERT_NOT_YET_VALID: info.problem = CertificateInfo::Problem::NotYetValid; break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: info.problem = CertificateInfo::Problem::OtherHost; break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: info.problem = CertificateInfo::Problem::UnknownIssuer; break;
    default: info.problem = CertificateInfo::Problem::Other; break;
  }
  // detail stays empty for a trusted certificate.
  if (v != X509_V_OK) info.detail = X509_verify_cert_error_string(v);
  info.subject = NameText(X509_get_subject_name(cert));
  info.issuer = NameText(X509_get_issuer_name(cert));
  info.notBefore = TimeText(X509_get0_notBefore(cert));
  info.notAfter = TimeText(X509_get0_notAfter(cert));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // SHA-256 gives 32 bytes, written as 64 uppercase hex digits with no separators (byte 0xA7 gives
  // "A7"); sha256 stays empty if the digest fails.
  if (X509_digest(cert, EVP_sha256(), md, &len) == 1) {
    static const char* hex = "0123456789ABCDEF";
    for (unsigned int i = 0; i < len; ++i) {
      info.sha256.push_back(hex[md[i] >> 4]);
      info.sha256.push_back(hex[md[i] & 15]);
    }
  }
  // Releases the reference taken by SSL_get1_peer_certificate.
  X509_free(cert);
  return info;
}

}  // namespace fennel
