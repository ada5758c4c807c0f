// What the program knows of a server's certificate when the system does not
// trust it, and who decides whether to go on: the user, asked once for that
// server and port, whose yes is remembered by the certificate's fingerprint.
#pragma once

#include <string>

namespace fennel {

struct CertificateInfo {
  // Why the system does not trust it.
  enum class Problem { None, UnknownIssuer, SelfSigned, Expired, NotYetValid, OtherHost, Other };
  Problem problem = Problem::None;
  std::string detail;     // OpenSSL's own words, for the curious
  std::string subject;    // "CN=mail.example.jp, O=..."
  std::string issuer;
  std::string notBefore;  // "2026-01-01 00:00:00 UTC"
  std::string notAfter;
  std::string sha256;     // upper-case hex, no colons
};

class CertificateTrust {
 public:
  virtual ~CertificateTrust() = default;
  // A certificate the system does not trust, from host:port. True to go on
  // with the connection (the user trusts it, now or before).
  virtual bool Accept(const std::string& host, int port, const CertificateInfo& cert) = 0;
};

// The words for a problem ("発行者を確認できません" and the like), CP932.
std::string CertificateProblemText(CertificateInfo::Problem problem);
// The question shown to the user, with the certificate's details.
std::string CertificateQuestionText(const std::string& host, int port, const CertificateInfo& cert);
// A fingerprint as typed (any case, with or without colons) in the stored
// form; empty when it is not 64 hex digits.
std::string NormalizeFingerprint(const std::string& text);

}  // namespace fennel
