// How each account reaches its servers: connection security, the way it
// logs on, and the certificates the user chose to trust. Kept in the
// profile under per-user keys (the ID file keeps its layout): the main
// account under the user ID, a sub-account under "user|server|account".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/certificate_trust.h"
#include "platform/profile.h"

namespace fennel {

enum class Security { None, StartTls, Tls };
enum class PopLogin { Password, OAuth2 };
enum class SmtpAuth { None, Password, OAuth2 };

struct AccountSecurity {
  Security pop = Security::None;
  PopLogin popLogin = PopLogin::Password;
  Security smtp = Security::None;
  SmtpAuth smtpAuth = SmtpAuth::None;
  std::string smtpUser;      // empty: the POP account
  bool plainAuthAllowed = false;  // PLAIN/LOGIN over an unencrypted SMTP connection
  std::string tokenCommand;  // prints the OAuth2 access token
};

// The words of the settings ("なし", "STARTTLS", "SSL/TLS"; "パスワード",
// "OAuth2"), and back (false for a word that is none of them).
const char* SecurityText(Security s);
bool ParseSecurity(const std::string& text, Security& s);
const char* PopLoginText(PopLogin l);
bool ParsePopLogin(const std::string& text, PopLogin& l);
const char* SmtpAuthText(SmtpAuth a);
bool ParseSmtpAuth(const std::string& text, SmtpAuth& a);

// The port a security proposes: 110/995 for POP3, 25 (none), 587, 465 for SMTP.
int ProposedPopPort(Security s);
int ProposedSmtpPort(Security s);

// The profile key of a sub-account's settings.
std::string SubAccountKey(const std::string& user, const std::string& server, const std::string& account);

// Reads and writes the settings of one key (a user ID or a sub-account
// key). Missing entries read as today's plain settings.
AccountSecurity LoadAccountSecurity(const Profile& profile, const std::string& key);
bool SaveAccountSecurity(const Profile& profile, const std::string& key, const AccountSecurity& s);

struct TrustedCertificate {
  std::string host;
  int port = 0;
  std::string sha256;
};
// The list as text: "host:port=FINGERPRINT" items separated by blanks.
std::string TrustedCertificatesText(const std::vector<TrustedCertificate>& list);
// Back from that text: the items that read; false when any does not.
// (Hosts with blanks or "=" are not written.)
bool ParseTrustedCertificates(const std::string& text, std::vector<TrustedCertificate>& list);
std::vector<TrustedCertificate> TrustedCertificates(const Profile& profile, const std::string& user);
bool SetTrustedCertificates(const Profile& profile, const std::string& user, const std::vector<TrustedCertificate>& list);

// The user's trust: a certificate whose fingerprint the user trusted for
// that server and port goes through; another is put to ask, whose yes is
// remembered (a changed certificate asks again).
class StoredCertificateTrust : public CertificateTrust {
 public:
  using Ask = std::function<bool(const std::string& host, int port, const CertificateInfo& cert)>;
  StoredCertificateTrust(const Profile& profile, std::string user, Ask ask)
      : profile_(profile), user_(std::move(user)), ask_(std::move(ask)) {}
  bool Accept(const std::string& host, int port, const CertificateInfo& cert) override;

 private:
  const Profile& profile_;
  std::string user_;
  Ask ask_;
};

}  // namespace fennel
