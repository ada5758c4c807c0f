// Per-account connection settings and the certificates the user trusted.
#include "config/security_settings.h"

#include <gtest/gtest.h>

#include "config/mail_app.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// Loading a key that was never saved gives the defaults: no encryption, password login for POP, no
// SMTP authentication.
TEST(SecuritySettingsTest, EachAccountKeepsItsOwnAndTodaysIsTheDefault) {
  test::TempDir dir;
  Profile profile(dir / "Fennel.ini");
  const AccountSecurity none = LoadAccountSecurity(profile, "taro");
  EXPECT_EQ(none.pop, Security::None);
  EXPECT_EQ(none.popLogin, PopLogin::Password);
  EXPECT_EQ(none.smtp, Security::None);
  EXPECT_EQ(none.smtpAuth, SmtpAuth::None);
  AccountSecurity a;
  a.pop = Security::Tls;
  a.smtp = Security::StartTls;
  a.smtpAuth = SmtpAuth::OAuth2;
  a.smtpUser = "taro@example.jp";
  a.plainAuthAllowed = true;
  // Quotes and a pipe must come back unchanged, so the profile has to store the command verbatim.
  a.tokenCommand = "oauth2-helper --account 'taro' | head -1";
  ASSERT_TRUE(SaveAccountSecurity(profile, "taro", a));
  AccountSecurity sub;
  sub.pop = Security::StartTls;
  sub.popLogin = PopLogin::OAuth2;
  // SubAccountKey combines user, server and account into a key of its own, so the sub-account's
  // values do not overwrite the main account's.
  ASSERT_TRUE(SaveAccountSecurity(profile, SubAccountKey("taro", "pop2.example.jp", "jiro"), sub));
  const AccountSecurity back = LoadAccountSecurity(profile, "taro");
  EXPECT_EQ(back.pop, Security::Tls);
  EXPECT_EQ(back.smtp, Security::StartTls);
  EXPECT_EQ(back.smtpAuth, SmtpAuth::OAuth2);
  EXPECT_EQ(back.smtpUser, "taro@example.jp");
  EXPECT_TRUE(back.plainAuthAllowed);
  EXPECT_EQ(back.tokenCommand, a.tokenCommand);
  const AccountSecurity subBack = LoadAccountSecurity(profile, SubAccountKey("taro", "pop2.example.jp", "jiro"));
  EXPECT_EQ(subBack.pop, Security::StartTls);
  EXPECT_EQ(subBack.popLogin, PopLogin::OAuth2);
  // Another user's key is untouched by both saves.
  EXPECT_EQ(LoadAccountSecurity(profile, "hanako").pop, Security::None);
  // Implicit TLS proposes 995 and 465, while STARTTLS keeps 110 and 587 and upgrades on the same
  // port.
  EXPECT_EQ(ProposedPopPort(Security::Tls), 995);
  EXPECT_EQ(ProposedPopPort(Security::StartTls), 110);
  EXPECT_EQ(ProposedSmtpPort(Security::Tls), 465);
  EXPECT_EQ(ProposedSmtpPort(Security::StartTls), 587);
}

// Asked once per server, port and certificate: a yes is remembered, a
// changed certificate asks again, a no is not remembered.
TEST(SecuritySettingsTest, TrustIsAskedOnceForEachCertificate) {
  test::TempDir dir;
  Profile profile(dir / "Fennel.ini");
  std::vector<std::string> asked;
  bool answer = true;
  // The callback logs host, port and the first four fingerprint characters for each question, and
  // returns whatever answer currently holds, so the test can switch the user's reply.
  StoredCertificateTrust trust(profile, "taro", [&](const std::string& host, int port, const CertificateInfo& c) {
    asked.push_back(host + ":" + std::to_string(port) + " " + c.sha256.substr(0, 4));
    return answer;
  });
  CertificateInfo first;
  // 64 characters, the length of a hex SHA-256 fingerprint.
  first.sha256 = std::string(64, 'A');
  CertificateInfo second;
  second.sha256 = std::string(64, 'B');
  EXPECT_TRUE(trust.Accept("mail.example.jp", 995, first));
  EXPECT_TRUE(trust.Accept("mail.example.jp", 995, first));
  EXPECT_EQ(asked.size(), 1u) << "remembered";
  answer = false;
  // Trust is keyed by host and port, so the same certificate on 465 is a new question.
  EXPECT_FALSE(trust.Accept("mail.example.jp", 465, first)) << "another port is another question";
  EXPECT_FALSE(trust.Accept("mail.example.jp", 995, second)) << "a changed certificate asks again";
  EXPECT_EQ(asked.size(), 3u);
  // The earlier yes for port 995 with the first certificate still stands, so nothing is asked and
  // the count stays 3.
  EXPECT_TRUE(trust.Accept("mail.example.jp", 995, first)) << "a no did not replace the yes";
  answer = true;
  // A yes for the changed certificate replaces the stored one for port 995. The refused port 465
  // was never stored, so one entry remains.
  EXPECT_TRUE(trust.Accept("mail.example.jp", 995, second));
  const std::vector<TrustedCertificate> list = TrustedCertificates(profile, "taro");
  ASSERT_EQ(list.size(), 1u) << "one certificate per server and port";
  EXPECT_EQ(list[0].sha256, second.sha256);
  EXPECT_TRUE(TrustedCertificates(profile, "hanako").empty());
  // Colons are dropped and hex is upper-cased: "ab:" plus 62 c gives "AB" plus 62 C, 64
  // characters. Input that is not a fingerprint gives an empty string.
  EXPECT_EQ(NormalizeFingerprint("ab:" + std::string(62, 'c')), "AB" + std::string(62, 'C'));
  EXPECT_EQ(NormalizeFingerprint("xyz"), "");
}

}  // namespace
}  // namespace fennel

namespace fennel {
namespace {

// The window's question: no is the safe answer (Enter, or a prompter that
// answers by itself), the words name the problem and the fingerprint.
TEST(CertificateQuestionTest, AskedWithNoAsTheSafeAnswer) {
  test::TempDir dir;
  Profile profile(dir / "Fennel.ini");
  test::ScriptedPrompter prompter;
  CMailApp app({profile, prompter, dir.path()});
  app.user().userId = "taro";
  CertificateInfo cert;
  cert.problem = CertificateInfo::Problem::SelfSigned;
  cert.sha256 = std::string(64, 'C');
  // With no queued answer the question is refused, and the list below shows that nothing was
  // stored.
  EXPECT_FALSE(app.certificateTrust().Accept("pop.example.jp", 995, cert));
  ASSERT_EQ(prompter.shown.size(), 1u);
  // No is the default button, so pressing Enter refuses.
  EXPECT_EQ(prompter.shown[0].buttons, MbButtons::YesNoDefaultNo);
  // The text names the self-signed problem and carries the full fingerprint.
  EXPECT_NE(prompter.shown[0].text.find("自己署名"), std::string::npos);
  EXPECT_NE(prompter.shown[0].text.find(cert.sha256), std::string::npos);
  EXPECT_TRUE(TrustedCertificates(profile, "taro").empty());
  prompter.answers = {MbAnswer::Yes};
  EXPECT_TRUE(app.certificateTrust().Accept("pop.example.jp", 995, cert));
  EXPECT_TRUE(app.certificateTrust().Accept("pop.example.jp", 995, cert));
  // The first refused question, one more question answered yes, and then none.
  EXPECT_EQ(prompter.shown.size(), 2u) << "asked once more, then remembered";
}

}  // namespace
}  // namespace fennel
