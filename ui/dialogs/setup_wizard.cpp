/*
 * Holds the wizard's state: the values and security being edited, the page shown and the buttons
 * it offers. It builds the page texts and the completion text, and on Finish it writes the
 * security to the profile, then hands the values to the app.
 */
#include "ui/dialogs/setup_wizard.h"

namespace fennel {
namespace {

// Only the first match is replaced; without one, the text stays as it was.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

std::string FullWidthNumber(int n) {
  static const char* const kDigits[10] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  std::string out;
  // Each ASCII digit becomes its full-width form and any other character, such as a minus sign, is
  // kept; 110 gives "１１０".
  for (char c : std::to_string(n)) out += c >= '0' && c <= '9' ? kDigits[c - '0'] : std::string(1, c);
  return out;
}

CSetupWizard::CSetupWizard(const WizardValues& start, std::string completionText, AccountSecurity sec)
    : values(start), security(std::move(sec)), completionText_(std::move(completionText)) {}

const WizardPageTexts& CSetupWizard::Texts(int page) {
  static const WizardPageTexts pages[kWizardPageCount] = {
      {"［名前の設定］１／５",
       {"電子メール設定ウイザードへようこそ",
        "このウイザードでは、Fennel でメールを送受信するための設定を順番に行います。",
        "電子メールを送信するときに、名前が［送信者］のフィールドに表示されます。表示したい名前を入力してください。",
        "例：山田　太郎"}},
      {"［電子メールアドレスの設定］２／５",
       {"電子メールアドレスは、ほかのユーザーがあなたに電子メールを送信するために使います。",
        "例：taro@example.jp"}},
      {"［電子メールサーバーの設定］３／５",
       {"ＰＯＰ３サーバーは電子メールを受信するときに使用するサーバーです。",
        "ＳＭＴＰサーバーは電子メールを送信するときに使用するサーバーです。",
        "例：pop.example.jp、smtp.example.jp"}},
      {"［電子メールログオンの設定］４／５",
       {"インターネットサービスプロバイダから提供されたアカウント名およびパスワードを入力してください。",
        "ほかにもアカウントをお持ちの場合にはこのボタンを押してください"}},
      {"［設定の終了］５／５",
       {"電子メールの設定ウイザードを終了します。この設定終了後、変更したい場合には[ファイル]メニューの[メールの設定]によっても変更することが可能です。",
        "完了ボタンを押すと下記の項目が自動設定されます。"}},
  };
  // A page outside 0 to 4 gets the texts of the first page.
  return pages[page < 0 || page >= kWizardPageCount ? 0 : page];
}

std::string CSetupWizard::Caption(int page) { return std::string(kCaptionStart) + Texts(page).caption; }

void CSetupWizard::OnSetActive(int page) {
  page_ = page;
  switch (page) {
    case 0: buttons_ = {false, true, false}; break;
    case 3: buttons_ = {true, true, false}; break;
    case 4: buttons_ = {true, false, true}; break;
    // Indices 1 and 2 keep the previous page's buttons: reached from index 0 they offer Next only,
    // and reached back from index 3 they offer Back and Next.
    default: break;  // pages 2 and 3 keep the buttons as they were
  }
}

std::string CSetupWizard::CompletionText() const {
  std::string t = completionText_;
  // A default port line is replaced only when its server uses some security, and only if the text
  // holds that exact line ending in CR LF.
  if (security.smtp != Security::None)
    ReplaceOnce(t, "ＳＭＴＰサーバーポート＝２５\r\n",
                "ＳＭＴＰサーバーポート＝" + FullWidthNumber(ProposedSmtpPort(security.smtp)) + "（" +
                    SecurityText(security.smtp) + "）\r\n");
  if (security.pop != Security::None)
    ReplaceOnce(t, "ＰＯＰサーバーポート＝１１０\r\n",
                "ＰＯＰサーバーポート＝" + FullWidthNumber(ProposedPopPort(security.pop)) + "（" +
                    SecurityText(security.pop) + "）\r\n");
  return t;
}

void CSetupWizard::SaveSecurity(CMailApp& app) const {
  // Starts from the main account's saved security so its other settings stay; only the two server
  // choices are replaced.
  AccountSecurity kept = app.MainSecurity();
  kept.pop = security.pop;
  kept.smtp = security.smtp;
  SaveAccountSecurity(app.services().profile, app.user().userId, kept);
}

void CSetupWizard::ApplyFinish(CMailApp& app) const {
  SaveSecurity(app);
  app.ApplyWizardFinish(values);
}

}  // namespace fennel
