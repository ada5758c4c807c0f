/*
 * Picks a SASL mechanism from what a server offers and builds the client's base64 answers for it.
 * ParseMechanisms turns a capability line into an upper-case set, the Choose functions pick from
 * that set, and each Response function encodes one mechanism's reply; OAuth2Token supplies the
 * token the token mechanisms send. Nothing is kept between calls.
 */
#include "transport/sasl.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>

#include "message/base64.h"
#include "platform/run_command.h"

namespace fennel {

const char* SaslName(SaslMechanism m) {
  switch (m) {
    case SaslMechanism::CramMd5: return "CRAM-MD5";
    case SaslMechanism::Plain: return "PLAIN";
    case SaslMechanism::Login: return "LOGIN";
    case SaslMechanism::XOAuth2: return "XOAUTH2";
    case SaslMechanism::OAuthBearer: return "OAUTHBEARER";
    case SaslMechanism::None: break;
  }
  return "";
}

// Splits at spaces, tabs and '=' and upper-cases each word, so "AUTH=plain LOGIN plain" gives
// {LOGIN, PLAIN}; the set drops repeats, and the AUTH and SASL keywords are erased afterwards.
std::set<std::string> ParseMechanisms(const std::string& words) {
  std::set<std::string> out;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) out.insert(word);
    word.clear();
  };
  for (char c : words) {
    if (c == ' ' || c == '\t' || c == '=') {
      flush();
    } else {
      word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  flush();
  out.erase("AUTH");
  out.erase("SASL");
  return out;
}

SaslMechanism ChoosePasswordMechanism(const std::set<std::string>& offered, bool encrypted, bool plainAllowed) {
  // Inside TLS the password itself is safe, and PLAIN is what servers do
  // best; without it, CRAM-MD5 keeps the password off the line.
  if (encrypted || plainAllowed) {
    // PLAIN wins over LOGIN when both are offered; without encryption or permission both are
    // skipped, leaving only CRAM-MD5.
    if (offered.count("PLAIN")) return SaslMechanism::Plain;
    if (offered.count("LOGIN")) return SaslMechanism::Login;
  }
  if (offered.count("CRAM-MD5")) return SaslMechanism::CramMd5;
  return SaslMechanism::None;
}

SaslMechanism ChooseTokenMechanism(const std::set<std::string>& offered) {
  if (offered.count("XOAUTH2")) return SaslMechanism::XOAuth2;
  if (offered.count("OAUTHBEARER")) return SaslMechanism::OAuthBearer;
  return SaslMechanism::None;
}

std::string Base64Of(const std::string& text) { return Base64Encode(text); }

std::string OAuth2Token(EventLoop& loop, const std::string& command, std::string& why) {
  // Waits at most 60000 ms for the command's first line.
  const CommandLine token = FirstLineOfCommand(loop, command, 60000);
  if (!token.ok) why = "OAuth2 のトークンを得られませんでした（" + token.error + "）。";
  return token.ok ? token.line : std::string();
}

std::string PlainResponse(const std::string& user, const std::string& password) {
  // An empty authorization identity, then user and password, each after a NUL byte.
  return Base64Encode(std::string(1, '\0') + user + std::string(1, '\0') + password);
}

std::string XOAuth2Response(const std::string& user, const std::string& token) {
  // Fields are separated by 0x01, and two of them end the message.
  return Base64Encode("user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01");
}

std::string OAuthBearerResponse(const std::string& user, const std::string& host, int port, const std::string& token) {
  return Base64Encode("n,a=" + user + ",\x01" + "host=" + host + "\x01" + "port=" + std::to_string(port) + "\x01" +
                      "auth=Bearer " + token + "\x01\x01");
}

std::string CramMd5Response(const std::string& user, const std::string& password, const std::string& challenge) {
  std::string decoded;
  Base64Decoder().DecodeAppend(challenge, decoded);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC-MD5 keyed by the password over the decoded challenge; len returns as 16.
  HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
       reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size(), md, &len);
  static const char* hex = "0123456789abcdef";
  std::string digest;
  // Two lower-case hex digits per byte, so the 16-byte digest gives 32 characters.
  for (unsigned int i = 0; i < len; ++i) {
    digest.push_back(hex[md[i] >> 4]);
    digest.push_back(hex[md[i] & 15]);
  }
  return Base64Encode(user + " " + digest);
}

}  // namespace fennel
