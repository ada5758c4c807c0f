// create-user, settings, set.
#include <cstdlib>
#include <optional>
#include <utility>

#include "cli/cli_command.h"
#include "config/mail_app.h"
#include "config/security_settings.h"
#include "config/user_fields.h"
#include "platform/text.h"

namespace fennel {
namespace {

// The POP logon before a send ("POP認証を行う" of the settings sheet).
constexpr const char* kPopAuthName = "pop_auth";
// The charset of outgoing mail: ISO-2022-JP, UTF-8 or 自動.
constexpr const char* kMailCharsetName = "mail_charset";

// The connection settings, by the names the command line gives them. A
// sub-account's are "subaccount.N.NAME" (N from 1, in the list's order).
enum class SecurityName { PopSecurity, PopLogin, SmtpSecurity, SmtpAuth, SmtpUser, PlainAuth, TokenCommand };
// One row per command-line name. subAccount marks the names that are also accepted and printed as
// subaccount.N.NAME, which holds only for pop_security, pop_login and oauth2_command.
struct SecurityField {
  const char* name;
  SecurityName which;
  bool subAccount;  // also a sub-account's
};
// The order here is the order in which "settings" prints them.
constexpr SecurityField kSecurityFields[] = {
    {"pop_security", SecurityName::PopSecurity, true},   {"pop_login", SecurityName::PopLogin, true},
    {"smtp_security", SecurityName::SmtpSecurity, false}, {"smtp_auth", SecurityName::SmtpAuth, false},
    {"smtp_user", SecurityName::SmtpUser, false},         {"smtp_plain_auth", SecurityName::PlainAuth, false},
    {"oauth2_command", SecurityName::TokenCommand, true},
};
// The trusted certificates of the main user id, set as one whole list.
constexpr const char* kTrustedName = "trusted_certificates";

// Any value other than Tls or StartTls prints as "none".
const char* SecurityWord(Security s) {
  return s == Security::Tls ? "tls" : s == Security::StartTls ? "starttls" : "none";
}

// Gives the same words SetSecurityValue accepts, so a line printed by "settings" can be handed
// back to "set"; plainAuthAllowed prints as 0 or 1.
std::string SecurityValue(const AccountSecurity& a, SecurityName which) {
  switch (which) {
    case SecurityName::PopSecurity: return SecurityWord(a.pop);
    case SecurityName::PopLogin: return a.popLogin == PopLogin::OAuth2 ? "oauth2" : "password";
    case SecurityName::SmtpSecurity: return SecurityWord(a.smtp);
    case SecurityName::SmtpAuth:
      return a.smtpAuth == SmtpAuth::OAuth2 ? "oauth2" : a.smtpAuth == SmtpAuth::Password ? "password" : "none";
    case SecurityName::SmtpUser: return a.smtpUser;
    case SecurityName::PlainAuth: return a.plainAuthAllowed ? "1" : "0";
    case SecurityName::TokenCommand: return a.tokenCommand;
  }
  // Reached only for a value outside the enum, and gives an empty string.
  return {};
}

// The three lowercase words are checked first; any other spelling is left to ParseSecurity, whose
// result decides.
bool ParseSecurityWord(const std::string& v, Security& s) {
  if (v == "none") s = Security::None;
  else if (v == "starttls") s = Security::StartTls;
  else if (v == "tls") s = Security::Tls;
  else return ParseSecurity(v, s);
  return true;
}

// Sets one value; false with error when the value is not one of its words.
bool SetSecurityValue(AccountSecurity& a, SecurityName which, const std::string& v, std::string& error) {
  // Parse calls this on a throwaway AccountSecurity only to check the word; Run calls it again on
  // the values loaded from the profile. smtp_user and oauth2_command take any text, empty
  // included.
  switch (which) {
    case SecurityName::PopSecurity:
    case SecurityName::SmtpSecurity:
      // One parser serves both, writing into pop or smtp depending on which.
      if (ParseSecurityWord(v, which == SecurityName::PopSecurity ? a.pop : a.smtp)) return true;
      error = "is none, starttls or tls";
      return false;
    case SecurityName::PopLogin:
      if (v == "password" || v == "oauth2") {
        a.popLogin = v == "oauth2" ? PopLogin::OAuth2 : PopLogin::Password;
        return true;
      }
      error = "is password or oauth2";
      return false;
    case SecurityName::SmtpAuth:
      if (v == "none" || v == "password" || v == "oauth2") {
        // "password" gives SmtpAuth::Password; a word outside the three leaves a.smtpAuth
        // untouched.
        a.smtpAuth = v == "oauth2" ? SmtpAuth::OAuth2 : v == "password" ? SmtpAuth::Password : SmtpAuth::None;
        return true;
      }
      error = "is none, password or oauth2";
      return false;
    case SecurityName::SmtpUser: a.smtpUser = v; return true;
    case SecurityName::PlainAuth:
      if (v == "0" || v == "1") {
        a.plainAuthAllowed = v == "1";
        return true;
      }
      error = "is 0 or 1";
      return false;
    case SecurityName::TokenCommand: a.tokenCommand = v; return true;
  }
  return false;
}

// Exact, case-sensitive match. nullptr means the name is no security setting, and Parse goes on to
// the user fields.
const SecurityField* FindSecurityField(const std::string& name) {
  for (const SecurityField& f : kSecurityFields)
    if (name == f.name) return &f;
  return nullptr;
}

// Run only returns kExitOk; CreatesUser returning true is what sets this command apart.
class CreateUserCommand : public CliCommand {
 public:
  bool Parse(const std::vector<std::string>& args, std::string& error) override {
    if (!args.empty()) error = "create-user takes no arguments";
    return args.empty();
  }
  bool CreatesUser() const override { return true; }
  int Run(CMailApp*, const CliIo&) override { return kExitOk; }
};

class SettingsCommand : public CliCommand {
 public:
  bool Parse(const std::vector<std::string>& args, std::string& error) override {
    if (!args.empty()) error = "settings takes no arguments";
    return args.empty();
  }
  int Run(CMailApp* app, const CliIo& io) override {
    // One "name = text" line per user field, in the order UserFields gives.
    for (const UserField& f : UserFields()) {
      std::fprintf(io.out, "%s = ", f.name);
      PrintText(io.out, UserFieldText(app->user(), f, true) + "\n");
    }
    // Kept in the profile file, not in the record.
    std::fprintf(io.out, "%s = %d\n", kPopAuthName, app->profile().PopAuth(app->user().userId) ? 1 : 0);
    std::fprintf(io.out, "%s = ", kMailCharsetName);
    PrintText(io.out, app->profile().MailCharset(app->user().userId) + "\n");
    // The main account's security is loaded from the profile under the plain user id.
    const AccountSecurity main = app->MainSecurity();
    for (const SecurityField& f : kSecurityFields) {
      std::fprintf(io.out, "%s = ", f.name);
      PrintText(io.out, SecurityValue(main, f.which) + "\n");
    }
    const auto& subs = app->user().store.subAccounts;
    // Numbered from 1 to match what "set" expects: the first sub-account prints as
    // subaccount.1.pop_security.
    for (size_t i = 0; i < subs.size(); ++i) {
      const auto v = AsSubAccount(*subs[i]);
      const AccountSecurity sub = app->SubAccountSecurity(v.server(), v.account());
      for (const SecurityField& f : kSecurityFields) {
        if (!f.subAccount) continue;
        std::fprintf(io.out, "subaccount.%zu.%s = ", i + 1, f.name);
        PrintText(io.out, SecurityValue(sub, f.which) + "\n");
      }
    }
    std::fprintf(io.out, "%s = ", kTrustedName);
    // Printed in the form "set trusted_certificates=" takes back.
    PrintText(io.out, TrustedCertificatesText(TrustedCertificates(app->services().profile, app->user().userId)) + "\n");
    return kExitOk;
  }
};

// NAME=VALUE pairs, all checked before anything is touched.
class SetCommand : public CliCommand {
 public:
  // Every pair is checked and stored in the members here; one bad pair rejects the whole command,
  // and Run does no word checking of its own.
  bool Parse(const std::vector<std::string>& args, std::string& error) override {
    if (args.empty()) {
      error = "set needs NAME=VALUE";
      return false;
    }
    for (const std::string& a : args) {
      size_t eq = a.find('=');
      if (eq == std::string::npos) {
        error = "not NAME=VALUE: " + a;
        return false;
      }
      // pop_auth and mail_charset live in the profile, not the user record, so they are caught
      // before the field lookup.
      if (a.substr(0, eq) == kPopAuthName) {
        const std::string v = a.substr(eq + 1);
        if (v != "0" && v != "1") {
          error = std::string(kPopAuthName) + " is 0 or 1";
          return false;
        }
        popAuth_ = v == "1" ? 1 : 0;
        continue;
      }
      if (a.substr(0, eq) == kMailCharsetName) {
        // Compared after conversion to CP932, the encoding the constants are held in; the error
        // converts the automatic word back to UTF-8 for the terminal.
        const std::string v = Utf8ToCp932(a.substr(eq + 1));
        if (v != kMailCharsetJis && v != kMailCharsetUtf8 && v != kMailCharsetAuto) {
          error = std::string(kMailCharsetName) + " is ISO-2022-JP, UTF-8 or " + Cp932ToUtf8(kMailCharsetAuto);
          return false;
        }
        mailCharset_ = v;
        continue;
      }
      const std::string name = a.substr(0, eq);
      const std::string value = Utf8ToCp932(a.substr(eq + 1));
      if (name == kTrustedName) {
        // The whole list, as "settings" prints it ("" forgets them all).
        trusted_.emplace();
        if (!ParseTrustedCertificates(value, *trusted_)) {
          error = std::string(kTrustedName) + " is HOST:PORT=SHA256 items separated by blanks";
          return false;
        }
        continue;
      }
      size_t sub = 0;
      std::string field = name;
      // A prefix test; 11 is the length of "subaccount.". For subaccount.2.pop_login, dot is 12,
      // the number is "2" and the field is pop_login. A name with no second dot, or a non-number,
      // gives 0 from atoi and is refused.
      if (name.rfind("subaccount.", 0) == 0) {
        const size_t dot = name.find('.', 11);
        sub = static_cast<size_t>(std::atoi(name.substr(11, dot == std::string::npos ? 0 : dot - 11).c_str()));
        field = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        const SecurityField* sf = FindSecurityField(field);
        if (sub == 0 || !sf || !sf->subAccount) {
          error = "no settings field " + name + " (subaccount.N.pop_security, pop_login or oauth2_command)";
          return false;
        }
      }
      // With sub 0 this is a main-account name, and all seven security names are allowed there.
      if (const SecurityField* sf = FindSecurityField(field)) {
        AccountSecurity probe;
        std::string why;
        // Only the word is kept; it is applied in Run to the values the profile then holds.
        if (!SetSecurityValue(probe, sf->which, value, why)) {
          error = name + " " + why;
          return false;
        }
        security_.push_back({sub, sf->which, value});
        continue;
      }
      const UserField* f = FindUserField(a.substr(0, eq));
      if (!f) {
        error = "no settings field " + a.substr(0, eq);
        return false;
      }
      if (f->readOnly) {
        error = std::string(f->name) + " cannot be set";
        return false;
      }
      // SetUserField on a scratch record checks the value without touching the real user.
      CUserInfo scratch;
      if (!SetUserField(scratch, *f, value)) {
        error = std::string(f->name) + " needs a number";
        return false;
      }
      assignments_.emplace_back(f, value);
    }
    return true;
  }
  // Applied in order: user fields, pop_auth, mail_charset, security, trusted certificates. A name
  // given twice ends with the later value.
  int Run(CMailApp* app, const CliIo& io) override {
    CUserInfo& u = app->user();
    bool popPortGiven = false, smtpPortGiven = false;
    for (const auto& [field, value] : assignments_) {
      SetUserField(u, *field, value);
      // Noted so the port-follow rule below leaves a port given in the same command alone.
      popPortGiven = popPortGiven || std::string(field->name) == "pop_port";
      smtpPortGiven = smtpPortGiven || std::string(field->name) == "smtp_port";
    }
    if (popAuth_ >= 0) app->profile().SetPopAuth(u.userId, popAuth_ == 1);
    if (!mailCharset_.empty()) app->profile().SetMailCharset(u.userId, mailCharset_);
    const Profile& profile = app->services().profile;
    for (const SecurityAssignment& s : security_) {
      std::string key = u.userId;
      int32_t* popPort = &u.popPort;
      if (s.sub > 0) {
        auto& subs = u.store.subAccounts;
        // The number of sub-accounts is known only here, so an index past the list is refused at
        // run time.
        if (s.sub > subs.size()) {
          std::fprintf(io.err, "fennel-cli: there is no sub-account %zu\n", s.sub);
          return kExitRefused;
        }
        auto v = AsSubAccount(*subs[s.sub - 1]);
        key = SubAccountKey(u.userId, v.server(), v.account());
        popPort = &v.port();
      }
      // Each assignment loads, changes and saves its own account, so two security fields for one
      // account both stick.
      AccountSecurity a = LoadAccountSecurity(profile, key);
      const AccountSecurity before = a;
      std::string why;
      SetSecurityValue(a, s.which, s.value, why);
      // A port left at the one the old security proposes follows the new.
      if (a.pop != before.pop && (s.sub > 0 || !popPortGiven) && *popPort == ProposedPopPort(before.pop))
        *popPort = ProposedPopPort(a.pop);
      // SMTP settings exist only for the main account, so only u.smtpPort can follow.
      if (a.smtp != before.smtp && !smtpPortGiven && u.smtpPort == ProposedSmtpPort(before.smtp))
        u.smtpPort = ProposedSmtpPort(a.smtp);
      if (!SaveAccountSecurity(profile, key, a)) {
        std::fprintf(io.err, "fennel-cli: the profile file cannot be written\n");
        return kExitRefused;
      }
    }
    // Written only when trusted_certificates was among the pairs.
    if (trusted_ && !SetTrustedCertificates(profile, u.userId, *trusted_)) {
      std::fprintf(io.err, "fennel-cli: the profile file cannot be written\n");
      return kExitRefused;
    }
    return kExitOk;
  }

 private:
  // A security change waiting for Run; value holds the CP932 text that was checked in Parse.
  struct SecurityAssignment {
    size_t sub;  // 0: the main account
    SecurityName which;
    std::string value;
  };
  std::vector<SecurityAssignment> security_;
  std::optional<std::vector<TrustedCertificate>> trusted_;
  // 1 or 0 once pop_auth is given.
  int popAuth_ = -1;  // not given
  std::string mailCharset_;  // not given when empty
  std::vector<std::pair<const UserField*, std::string>> assignments_;
};

}  // namespace

// Returns nullptr for any other command name.
std::unique_ptr<CliCommand> MakeSettingsCommand(const std::string& name) {
  if (name == "create-user") return std::make_unique<CreateUserCommand>();
  if (name == "settings") return std::make_unique<SettingsCommand>();
  if (name == "set") return std::make_unique<SetCommand>();
  return nullptr;
}

}  // namespace fennel
