/*
 * Builds the CP932 texts shown when a certificate is not trusted, and brings typed fingerprints
 * into their stored form; CertificateQuestionText puts CertificateProblemText's sentence under the
 * host and port line, then lists the certificate's fields.
 */
#include "platform/certificate_trust.h"

#include <cctype>

namespace fennel {

std::string CertificateProblemText(CertificateInfo::Problem problem) {
  switch (problem) {
    case CertificateInfo::Problem::None: return "問題はありません。";
    case CertificateInfo::Problem::UnknownIssuer:
      return "証明書の発行者を確認できません（信頼された認証局が発行したものではありません）。";
    case CertificateInfo::Problem::SelfSigned:
      return "自己署名の証明書です（サーバー自身が発行したもので、認証局による確認がありません）。";
    case CertificateInfo::Problem::Expired: return "証明書の有効期限が切れています。";
    case CertificateInfo::Problem::NotYetValid: return "証明書の有効期間がまだ始まっていません。";
    case CertificateInfo::Problem::OtherHost: return "証明書は別のサーバーのものです（サーバー名が一致しません）。";
    case CertificateInfo::Problem::Other: return "証明書を確認できませんでした。";
  }
  // Reached only for a value outside the listed enumerators, which gives an empty text.
  return {};
}

std::string CertificateQuestionText(const std::string& host, int port, const CertificateInfo& cert) {
  std::string t = "サーバー " + host + "（ポート " + std::to_string(port) + "）の証明書は信頼できません。\n" +
                  CertificateProblemText(cert.problem) + "\n\n";
  t += "発行先: " + cert.subject + "\n";
  t += "発行者: " + cert.issuer + "\n";
  t += "有効期間: " + cert.notBefore + " から " + cert.notAfter + " まで\n";
  t += "SHA-256 フィンガープリント: " + cert.sha256 + "\n";
  if (!cert.detail.empty()) t += "（" + cert.detail + "）\n";
  t += "\nこの証明書をこのサーバーについて信頼して接続しますか。"
       "信頼すると、次回からはこの証明書である限り確認しません。";
  return t;
}

std::string NormalizeFingerprint(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Colons and spaces are dropped and letters are upper-cased, so "ab:cd:..." gives "ABCD...";
    // any other non-hex character empties the result.
    if (c == ':' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  // A SHA-256 digest is 32 bytes, or 64 hex digits; any other count, including none, gives an
  // empty string.
  return out.size() == 64 ? out : std::string();
}

}  // namespace fennel
