/*
 * Edits the POP3 sub-accounts of the user. CSubAccountList copies the stored sub-account records
 * and their security into rows, and CSubAccountDialog edits one row as text fields and flags. The
 * list's OnOK replaces every stored sub-account with the rows and saves each row's receiving
 * security in the profile; nothing reaches either before that.
 */
#include "ui/dialogs/subaccount_dialogs.h"

#include <algorithm>

#include "store/common_detail.h"
#include "ui/dialogs/config_sheet.h"

namespace fennel {
namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

const CSubAccountList::Column CSubAccountList::kColumns[2] = {{"POPｻｰﾊﾞｰｱﾄﾞﾚｽ", 125}, {"POPｱｶｳﾝﾄ", 173}};

CSubAccountDialog::CSubAccountDialog() {
  // A new sub-account starts on port 110, leaves mail on the server and is not polled until it is
  // enabled.
  fields.port = "110";
  fields.leaveOnServer = true;
  fields.enabled = false;
}

CSubAccountDialog::CSubAccountDialog(const SubAccountRow& row) {
  fields.server = row.server;
  fields.account = row.account;
  fields.password = row.password;
  fields.port = std::to_string(row.port);
  // The dialog inverts the stored flags: deleteFromServer 0 means leave on server, and disabled 0
  // means enabled.
  fields.leaveOnServer = row.deleteFromServer == 0;
  fields.enabled = row.disabled == 0;
  fields.security = row.security.pop;
  fields.login = row.security.popLogin;
  fields.tokenCommand = row.security.tokenCommand;
}

void CSubAccountDialog::SetSecurity(Security s) {
  // The port follows the security only while it is empty or still the port proposed for the old
  // security, so a port the user typed is kept.
  if (fields.port == std::to_string(ProposedPopPort(fields.security)) || fields.port.empty())
    fields.port = std::to_string(ProposedPopPort(s));
  fields.security = s;
}

CSubAccountDialog::Result CSubAccountDialog::OnOK(Prompter& prompter) {
  // Each refusal shows the text, puts the given field in focus_ and keeps the dialog open. The
  // checks run in order, so only the first failure is reported.
  auto refuse = [&](const std::string& text, int field) {
    prompter.Show(text, MbIcon::Exclamation);
    focus_ = field;
    return Result::StayOpen;
  };
  const std::optional<int> port = ParseTypedInteger(fields.port);
  if (!port) return refuse(kIntegerRequired, 1017);
  if (*port < kMinPort || *port > kMaxPort) return refuse(IntegerRangeText(kMinPort, kMaxPort), 1017);
  // A sub-account to be polled needs a server to poll.
  if (fields.enabled && fields.server.empty())
    return refuse("有効にするサブアカウントには、POP3サーバーを入力してください。", 1015);
  if (fields.login == PopLogin::OAuth2 && fields.tokenCommand.empty())
    return refuse("OAuth2 を使うときは、トークンを出力するコマンドを入力してください。", 0);
  focus_ = -1;
  return Result::Ok;
}

SubAccountRow CSubAccountDialog::Row() const {
  SubAccountRow r;
  r.server = fields.server;
  r.account = fields.account;
  r.password = fields.password;
  // Falls back to 110 when the port text does not parse, which OnOK refuses.
  r.port = ParseTypedInteger(fields.port).value_or(110);
  r.deleteFromServer = fields.leaveOnServer ? 0 : 1;
  r.disabled = fields.enabled ? 0 : 1;
  r.security.pop = fields.security;
  r.security.popLogin = fields.login;
  r.security.tokenCommand = fields.tokenCommand;
  return r;
}

CSubAccountList::CSubAccountList(CMailApp& app) : app_(app) {
  for (const auto& rec : app.user().store.subAccounts) {
    const auto v = AsSubAccount(static_cast<const CCommonDetail&>(*rec));
    SubAccountRow r;
    r.server = v.server();
    r.account = v.account();
    r.password = v.password();
    r.port = v.port();
    r.deleteFromServer = v.deleteFromServer();
    r.disabled = v.disabled();
    r.security = app.SubAccountSecurity(r.server, r.account);
    rows_.push_back(std::move(r));
  }
}

std::string CSubAccountList::CellText(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return column == 0 ? rows_[static_cast<size_t>(row)].server : rows_[static_cast<size_t>(row)].account;
}

void CSubAccountList::SortBy(int column) {
  std::stable_sort(rows_.begin(), rows_.end(), [column](const SubAccountRow& a, const SubAccountRow& b) {
    // Column 0 sorts by server and any other column by account, ignoring ASCII case.
    return column == 0 ? LowerAscii(a.server) < LowerAscii(b.server) : LowerAscii(a.account) < LowerAscii(b.account);
  });
}

void CSubAccountList::Add(const SubAccountRow& row) { rows_.push_back(row); }

void CSubAccountList::Update(int row, const SubAccountRow& values) {
  if (row >= 0 && row < static_cast<int>(rows_.size())) rows_[static_cast<size_t>(row)] = values;
}

bool CSubAccountList::Delete(std::vector<int> selected, Prompter& prompter) {
  // Out-of-range indices are dropped and the rest sorted and made unique, so erasing from the back
  // keeps the remaining indices valid; the selection 2, 0, 2 erases row 2, then row 0.
  std::erase_if(selected, [this](int r) { return r < 0 || r >= static_cast<int>(rows_.size()); });
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  if (selected.empty()) return false;
  const std::string question =
      selected.size() > 1 ? std::string("選択されたアカウントを本当に削除してもいいですか？")
                          : "アカウント：" + rows_[static_cast<size_t>(selected[0])].account + "　を削除してもいいですか？";
  if (prompter.Show(question, MbIcon::Exclamation, MbButtons::OkCancel) != MbAnswer::Ok) return false;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) rows_.erase(rows_.begin() + *it);
  return true;
}

void CSubAccountList::OnOK() {
  CUserInfo& u = app_.user();
  // The stored list is rebuilt from rows_, so deleted rows are dropped and the order follows the
  // last sort.
  u.store.subAccounts.clear();
  for (const SubAccountRow& r : rows_) {
    u.store.AddSubAccount(r.server, r.account, r.password, r.port, r.deleteFromServer, r.disabled);
    // Only the receiving settings belong to a sub-account.
    AccountSecurity s = app_.SubAccountSecurity(r.server, r.account);
    s.pop = r.security.pop;
    s.popLogin = r.security.popLogin;
    s.tokenCommand = r.security.tokenCommand;
    // Saved under the row's present server and account, so a row whose server or account was
    // changed gets its security under the new pair.
    SaveAccountSecurity(app_.services().profile, SubAccountKey(u.userId, r.server, r.account), s);
  }
}

}  // namespace fennel
