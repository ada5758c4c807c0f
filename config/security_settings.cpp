/*
 * Turns account security settings into the profile's words and back, and reads and writes them
 * under one key each. The certificates a user trusts are kept as one blank-separated profile
 * entry. StoredCertificateTrust::Accept reads that list on every call and lets a matching host,
 * port and fingerprint through; otherwise it asks, and a yes rewrites the list so each host and
 * port keeps one fingerprint.
 */
#include "config/security_settings.h"

#include <cstdlib>
#include <sstream>

namespace fennel {
namespace {

constexpr const char* kPopSecurity = "POP接続の保護";
constexpr const char* kPopLogin = "POPログオン方式";
constexpr const char* kSmtpSecurity = "SMTP接続の保護";
constexpr const char* kSmtpAuth = "SMTP認証";
constexpr const char* kSmtpUser = "SMTP認証ユーザー";
constexpr const char* kPlainAuth = "暗号化なしのパスワード認証";
constexpr const char* kTokenCommand = "OAuth2トークンコマンド";
constexpr const char* kTrusted = "信頼する証明書";

}  // namespace

const char* SecurityText(Security s) {
  switch (s) {
    case Security::None: return "なし";
    case Security::StartTls: return "STARTTLS";
    case Security::Tls: return "SSL/TLS";
  }
  return "なし";
}

// On text that matches no word, s is left as it was; LoadAccountSecurity relies on this so a
// missing or unknown entry keeps the AccountSecurity default.
bool ParseSecurity(const std::string& text, Security& s) {
  for (Security v : {Security::None, Security::StartTls, Security::Tls})
    if (text == SecurityText(v)) {
      s = v;
      return true;
    }
  return false;
}

const char* PopLoginText(PopLogin l) { return l == PopLogin::OAuth2 ? "OAuth2" : "パスワード"; }

bool ParsePopLogin(const std::string& text, PopLogin& l) {
  for (PopLogin v : {PopLogin::Password, PopLogin::OAuth2})
    if (text == PopLoginText(v)) {
      l = v;
      return true;
    }
  return false;
}

const char* SmtpAuthText(SmtpAuth a) {
  switch (a) {
    case SmtpAuth::None: return "なし";
    case SmtpAuth::Password: return "パスワード";
    case SmtpAuth::OAuth2: return "OAuth2";
  }
  return "なし";
}

bool ParseSmtpAuth(const std::string& text, SmtpAuth& a) {
  for (SmtpAuth v : {SmtpAuth::None, SmtpAuth::Password, SmtpAuth::OAuth2})
    if (text == SmtpAuthText(v)) {
      a = v;
      return true;
    }
  return false;
}

// For POP only Tls changes the port, to 995, and StartTls stays on 110; for SMTP, Tls gives 465,
// StartTls 587 and None 25.
int ProposedPopPort(Security s) { return s == Security::Tls ? 995 : 110; }
int ProposedSmtpPort(Security s) { return s == Security::Tls ? 465 : s == Security::StartTls ? 587 : 25; }

std::string SubAccountKey(const std::string& user, const std::string& server, const std::string& account) {
  return user + "|" + server + "|" + account;
}

AccountSecurity LoadAccountSecurity(const Profile& profile, const std::string& key) {
  AccountSecurity s;
  ParseSecurity(profile.GetString(kPopSecurity, key, ""), s.pop);
  ParsePopLogin(profile.GetString(kPopLogin, key, ""), s.popLogin);
  ParseSecurity(profile.GetString(kSmtpSecurity, key, ""), s.smtp);
  ParseSmtpAuth(profile.GetString(kSmtpAuth, key, ""), s.smtpAuth);
  s.smtpUser = profile.GetString(kSmtpUser, key, "");
  // Only the exact word SaveAccountSecurity writes for true turns this on; a missing entry reads
  // as false.
  s.plainAuthAllowed = profile.GetString(kPlainAuth, key, "") == "はい";
  s.tokenCommand = profile.GetString(kTokenCommand, key, "", 4096);
  return s;
}

bool SaveAccountSecurity(const Profile& profile, const std::string& key, const AccountSecurity& s) {
  // On every line the call comes before "&& ok", so all seven entries are written even after one
  // fails, and the result is false if any write failed.
  bool ok = profile.WriteString(kPopSecurity, key, SecurityText(s.pop));
  ok = profile.WriteString(kPopLogin, key, PopLoginText(s.popLogin)) && ok;
  ok = profile.WriteString(kSmtpSecurity, key, SecurityText(s.smtp)) && ok;
  ok = profile.WriteString(kSmtpAuth, key, SmtpAuthText(s.smtpAuth)) && ok;
  ok = profile.WriteString(kSmtpUser, key, s.smtpUser) && ok;
  ok = profile.WriteString(kPlainAuth, key, s.plainAuthAllowed ? "はい" : "いいえ") && ok;
  ok = profile.WriteString(kTokenCommand, key, s.tokenCommand) && ok;
  return ok;
}

std::string TrustedCertificatesText(const std::vector<TrustedCertificate>& list) {
  std::string value;
  for (const TrustedCertificate& t : list) {
    // A host with a blank, a tab or "=" is left out without notice, since it would split the item
    // or move the "=" the parser looks for.
    if (t.host.find_first_of(" \t=") != std::string::npos) continue;
    if (!value.empty()) value += " ";
    // Host "pop", port 995 and fingerprint "AB12" become "pop:995=AB12".
    value += t.host + ":" + std::to_string(t.port) + "=" + t.sha256;
  }
  return value;
}

bool ParseTrustedCertificates(const std::string& text, std::vector<TrustedCertificate>& list) {
  list.clear();
  bool ok = true;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    // The last "=" ends the port and the last ":" before it starts the port, so a host may hold
    // colons: "::1:995=AB" gives host "::1" and port 995.
    const size_t eq = item.rfind('=');
    const size_t colon = eq == std::string::npos ? std::string::npos : item.rfind(':', eq);
    TrustedCertificate t;
    if (colon != std::string::npos && colon > 0) {
      t.host = item.substr(0, colon);
      t.port = std::atoi(item.substr(colon + 1, eq - colon - 1).c_str());
      t.sha256 = NormalizeFingerprint(item.substr(eq + 1));
    }
    // An item without "=" or ":", or with an empty host, keeps port 0; like an empty fingerprint
    // after NormalizeFingerprint, it is dropped and makes the result false, while parsing goes on.
    if (t.port > 0 && !t.sha256.empty())
      list.push_back(t);
    else
      ok = false;
  }
  return ok;
}

std::vector<TrustedCertificate> TrustedCertificates(const Profile& profile, const std::string& user) {
  // An item that does not read is passed over.
  std::vector<TrustedCertificate> out;
  ParseTrustedCertificates(profile.GetString(kTrusted, user, "", 16384), out);
  return out;
}

bool SetTrustedCertificates(const Profile& profile, const std::string& user, const std::vector<TrustedCertificate>& list) {
  return profile.WriteString(kTrusted, user, TrustedCertificatesText(list));
}

bool StoredCertificateTrust::Accept(const std::string& host, int port, const CertificateInfo& cert) {
  // A certificate without a fingerprint can neither match nor be stored, so it is refused without
  // asking.
  if (cert.sha256.empty()) return false;
  std::vector<TrustedCertificate> list = TrustedCertificates(profile_, user_);
  for (const TrustedCertificate& t : list)
    if (t.host == host && t.port == port && t.sha256 == cert.sha256) return true;
  // With no ask function, or a no, nothing is written and the certificate is refused.
  if (!ask_ || !ask_(host, port, cert)) return false;
  // One certificate per server and port: a new yes replaces the old one.
  std::vector<TrustedCertificate> kept;
  for (const TrustedCertificate& t : list)
    if (!(t.host == host && t.port == port)) kept.push_back(t);
  kept.push_back({host, port, cert.sha256});
  // The write result is not checked, so the certificate is accepted for this connection even if
  // the list could not be saved.
  SetTrustedCertificates(profile_, user_, kept);
  return true;
}

}  // namespace fennel
