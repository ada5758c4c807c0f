// The setup wizard "電子メールの設定ウイザード": five pages (name, address,
// servers, logon, end) over the six values of the main account, with the
// connection security of the two servers. Which of Back, Next and Finish a
// page offers follows the page and the way it was reached.
#pragma once

#include <string>
#include <vector>

#include "config/mail_app.h"
#include "config/security_settings.h"

namespace fennel {

inline constexpr int kWizardPageCount = 5;

// The texts of one page.
struct WizardPageTexts {
  const char* caption;  // the part after "電子メールの設定ウイザード"
  std::vector<const char*> statics;
};

class CSetupWizard {
 public:
  static constexpr const char* kCaptionStart = "電子メールの設定ウイザード";
  static constexpr const char* kFinishText = "完了";

  struct Buttons {
    bool back = false;
    bool next = false;
    bool finish = false;
  };

  CSetupWizard(const WizardValues& start, std::string completionText, AccountSecurity security = {});

  // Pages are numbered 0 to 4.
  static const WizardPageTexts& Texts(int page);
  static std::string Caption(int page);

  // A page comes to the front: its buttons. Page 1 offers Next only, page 4
  // Back and Next, page 5 Back and Finish; pages 2 and 3 keep what the page
  // before them set.
  void OnSetActive(int page);
  int page() const { return page_; }
  const Buttons& buttons() const { return buttons_; }

  // The connection security of the servers (page 3).
  void SetPopSecurity(Security s) { security.pop = s; }
  void SetSmtpSecurity(Security s) { security.smtp = s; }
  // The text of page 5: what Finish sets, with the ports the chosen
  // security uses.
  std::string CompletionText() const;
  // Finish: the connection security into the profile (SaveSecurity), then
  // the values into the record, with the ports that go with the security.
  void ApplyFinish(CMailApp& app) const;
  void SaveSecurity(CMailApp& app) const;

  WizardValues values;
  AccountSecurity security;

 private:
  std::string completionText_;
  int page_ = -1;
  Buttons buttons_;
};

// A number in full-width digits ("１１０"), as the completion text writes ports.
std::string FullWidthNumber(int n);

}  // namespace fennel
