/*
 * Holds the logic behind the address book dialogs, working on a shared CListInfo store.
 * CAddressBook copies the entries of one folder (category) into rows_ with Fill, sorts them, and
 * edits only those copies. WriteBack replaces every stored entry of that folder with the rows; it
 * runs before another folder is entered, before each import or export, and on OK, so until then
 * the store lags behind the list. Duplicate checks read rows_ for the current folder and the store
 * for every other folder. SenderEntryOf and SaveSenderEntry edit the store directly, and
 * CAddressPicker lists or searches the whole store to fill a mail's To, Cc or Bcc with nicknames.
 */
#include "ui/dialogs/address_book.h"

#include <algorithm>

#include "platform/fs.h"
#include "platform/text.h"
#include "store/text_files.h"
#include "store/vcard.h"

namespace fennel {
namespace {

// ASCII letters folded, never the second byte of a two-byte character.
std::string FoldCase(const std::string& s) {
  std::string out = s;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // A CP932 trail byte can fall in 'A'..'Z', so a trail byte of 0x41 after a lead byte is left
    // alone, while a plain 'Q' becomes 'q'.
    if (IsCp932LeadByte(c)) ++i;
    else if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
  }
  return out;
}

bool HasComma(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsCp932LeadByte(static_cast<unsigned char>(s[i]))) ++i;
    else if (s[i] == ',') return true;
  }
  return false;
}

// Drops out-of-range rows, then sorts and removes duplicates: {3, -1, 1, 3, 9} with size 5 gives
// {1, 3}. Delete relies on the ascending order to erase from the back, and MailTo uses it to pick
// the first row.
std::vector<int> Valid(std::vector<int> selected, size_t size) {
  std::erase_if(selected, [size](int r) { return r < 0 || static_cast<size_t>(r) >= size; });
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  return selected;
}

// Each comma-separated term of a search field.
bool AnyTermIn(const std::string& field, const std::string& text) {
  // An empty search field matches everything, so fields left blank do not narrow the result.
  if (field.empty()) return true;
  size_t start = 0;
  // The <= reaches a term that follows the last comma. Empty terms are skipped, so "ab,,cd" tries
  // ab and cd, and a field of commas only matches nothing.
  while (start <= field.size()) {
    size_t comma = field.find(',', start);
    if (comma == std::string::npos) comma = field.size();
    const std::string term = field.substr(start, comma - start);
    // A plain byte substring test, so case matters.
    if (!term.empty() && text.find(term) != std::string::npos) return true;
    start = comma + 1;
  }
  return false;
}

constexpr const char* kReadFailed = "ファイルを読み込めませんでした。";
constexpr const char* kWriteFailed = "ファイルに保存できませんでした。";

}  // namespace

const DialogColumn CAddressBook::kColumns[5] = {
    {"ﾆｯｸﾈｰﾑ", 120}, {"ﾒｰﾙｱﾄﾞﾚｽ", 180}, {"ﾌﾙﾈｰﾑ", 120}, {"ﾒﾓ", 224}, {"人", 20}};
const DialogColumn CAddressPicker::kColumns[4] = {{"ﾆｯｸﾈｰﾑ", 120}, {"ﾌﾙﾈｰﾑ", 120}, {"ｶﾃｺﾞﾘ", 100}, {"ｱﾄﾞﾚｽ", 200}};

// ---- The entry dialog

CAddressEntryDialog::CAddressEntryDialog(const CListInfo& store, AddressFields start) : fields(std::move(start)) {
  // The empty category, meaning the top level, comes first in the drop-down.
  categories_.push_back("");
  store.AddressFolders(categories_);
}

CAddressEntryDialog::CAddressEntryDialog(std::vector<std::string> categories, AddressFields start)
    : fields(std::move(start)), categories_(std::move(categories)) {}

// ---- The book

CAddressBook::CAddressBook(CListInfo& store, AppProfile profile, std::string userId)
    : store_(store), profile_(profile), userId_(std::move(userId)) {
  // A stored value outside 0..4 is pulled to the nearest column; 7 sorts by column 4.
  sortColumn_ = std::clamp(profile_.AddressSort(userId_), 0, 4);
  Fill();
  Sort();
}

void CAddressBook::Fill() {
  // Rows are rebuilt from scratch, so edits not yet written back are lost.
  rows_.clear();
  for (const auto& a : store_.addresses) {
    if (a->category != current_) continue;
    AddressRow r;
    r.nickname = a->nickname;
    r.mailAddress = a->mailAddress;
    r.fullName = a->fullName;
    r.memo = a->memo;
    r.kind = a->kind;
    rows_.push_back(std::move(r));
  }
  // Folder counts come from the store after copying and are never written back.
  for (AddressRow& r : rows_)
    if (r.kind == CAddressDetail::kFolder) r.count = store_.CountInCategory(r.nickname);
}

void CAddressBook::WriteBack() {
  // Removes every stored entry of the current folder and re-adds the rows, so rows deleted from
  // the list leave the store here.
  std::erase_if(store_.addresses, [this](const auto& a) { return a->category == current_; });
  for (const AddressRow& r : rows_) store_.AddAddress(r.nickname, r.mailAddress, r.fullName, r.memo, r.kind, current_);
}

void CAddressBook::Enter(const std::string& folder) {
  // Must come before current_ changes; otherwise the rows would replace the entries of the new
  // folder.
  WriteBack();
  current_ = folder;
  Fill();
  Sort();
}

std::string CAddressBook::CellText(int row, int column) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  const AddressRow& r = rows_[static_cast<size_t>(row)];
  switch (column) {
    case 0: return r.nickname;
    case 1: return r.mailAddress;
    case 2: return r.fullName;
    case 3: {
      // One line in the list.
      std::string m = r.memo;
      // Memo line breaks become spaces so the memo fits on one list line.
      ReplaceAll(m, "\r\n", " ");
      return m;
    }
    case 4: return r.kind == CAddressDetail::kFolder ? std::to_string(r.count) : std::string();
  }
  return {};
}

void CAddressBook::Sort() {
  const int c = sortColumn_;
  // stable_sort keeps the earlier order among equal keys. Column 4 sorts by count, largest first,
  // and non-folder rows count 0.
  std::stable_sort(rows_.begin(), rows_.end(), [c](const AddressRow& a, const AddressRow& b) {
    switch (c) {
      case 1: return FoldCase(a.mailAddress) < FoldCase(b.mailAddress);
      case 2: return FoldCase(a.fullName) < FoldCase(b.fullName);
      case 3: return FoldCase(a.memo) < FoldCase(b.memo);
      case 4: return a.count > b.count;
      default: return FoldCase(a.nickname) < FoldCase(b.nickname);
    }
  });
}

void CAddressBook::SortBy(int column) {
  if (column < 0 || column > 4) return;
  sortColumn_ = column;
  // The column is kept per user in the profile, and the constructor reads it back.
  profile_.SetAddressSort(userId_, column);
  Sort();
}

CAddressBook::Opened CAddressBook::Open(int row) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return Opened::Nothing;
  // A non-folder row is not changed here; the caller opens the entry dialog.
  if (rows_[static_cast<size_t>(row)].kind != CAddressDetail::kFolder) return Opened::EditRow;
  Enter(rows_[static_cast<size_t>(row)].nickname);
  return Opened::EnteredFolder;
}

void CAddressBook::Up() { Enter(""); }

AddressFields CAddressBook::NewFields() const {
  AddressFields f;
  f.category = current_;
  return f;
}

AddressFields CAddressBook::RowFields(int row) const {
  AddressFields f;
  f.category = current_;
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return f;
  const AddressRow& r = rows_[static_cast<size_t>(row)];
  f.nickname = r.nickname;
  f.mailAddress = r.mailAddress;
  f.fullName = r.fullName;
  f.memo = r.memo;
  f.kind = r.kind;
  return f;
}

std::vector<std::string> CAddressBook::Folders() const {
  // Folders of other folders are read from the store and folders of the current folder from the
  // rows, so a folder added or renamed here shows under its new name before WriteBack.
  std::vector<std::string> out{""};
  for (const auto& a : store_.addresses)
    if (a->kind == CAddressDetail::kFolder && a->category != current_) out.push_back(a->nickname);
  for (const AddressRow& r : rows_)
    if (r.kind == CAddressDetail::kFolder) out.push_back(r.nickname);
  return out;
}

// exceptRow is the row being edited, or -1 for a new entry. The store's copy of the current folder
// is skipped because rows_ stands in for it.
bool CAddressBook::NicknameTaken(const std::string& nickname, int exceptRow) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (static_cast<int>(i) != exceptRow && rows_[i].nickname == nickname) return true;
  for (const auto& a : store_.addresses)
    if (a->category != current_ && a->nickname == nickname) return true;
  return false;
}

bool CAddressBook::AddressTaken(const std::string& address, int exceptRow) const {
  // Folders are skipped because their mailAddress holds their own name.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (static_cast<int>(i) != exceptRow && rows_[i].kind != CAddressDetail::kFolder &&
        rows_[i].mailAddress == address)
      return true;
  for (const auto& a : store_.addresses)
    if (a->category != current_ && a->kind != CAddressDetail::kFolder && a->mailAddress == address) return true;
  return false;
}

// What every entry needs: a nickname, the name it is sent to, that a
// comma would split in two.
bool CAddressBook::Acceptable(const AddressFields& f, Prompter& prompter) const {
  if (f.nickname.empty()) {
    prompter.Show("ニックネームを入力してください。", MbIcon::Stop);
    return false;
  }
  if (HasComma(f.nickname)) {
    prompter.Show("ニックネームに半角カンマ（,）は使えません。", MbIcon::Stop);
    return false;
  }
  return true;
}

bool CAddressBook::Add(const AddressFields& f, Prompter& prompter) {
  if (!Acceptable(f, prompter)) return false;
  if (NicknameTaken(f.nickname, -1)) {
    prompter.Show("同じニックネームの登録は出来ません", MbIcon::Stop);
    return false;
  }
  // An empty address is never treated as a duplicate.
  if (f.kind != CAddressDetail::kFolder && !f.mailAddress.empty() && AddressTaken(f.mailAddress, -1)) {
    prompter.Show("同じメールアドレスの登録は出来ません", MbIcon::Stop);
    return false;
  }
  // When the dialog picked another folder, that folder is entered first (writing this one back),
  // and the new row joins its rows, appended unsorted at the end.
  if (f.category != current_) Enter(f.category);
  AddressRow r;
  r.nickname = f.nickname;
  // A folder's address field holds its own name.
  r.mailAddress = f.kind == CAddressDetail::kFolder ? f.nickname : f.mailAddress;
  r.fullName = f.fullName;
  r.memo = f.memo;
  r.kind = f.kind;
  if (r.kind == CAddressDetail::kFolder) r.count = store_.CountInCategory(r.nickname);
  rows_.push_back(std::move(r));
  return true;
}

bool CAddressBook::Update(int row, const AddressFields& f, Prompter& prompter) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  AddressRow& r = rows_[static_cast<size_t>(row)];
  if (!Acceptable(f, prompter)) return false;
  // Keeping the same nickname skips the duplicate check.
  if (f.nickname != r.nickname && NicknameTaken(f.nickname, row)) {
    prompter.Show("同じニックネームへの変更は出来ません", MbIcon::Stop);
    return false;
  }
  if (f.kind != CAddressDetail::kFolder && f.mailAddress != r.mailAddress && !f.mailAddress.empty() &&
      AddressTaken(f.mailAddress, row)) {
    prompter.Show("同じメールアドレスへの変更は出来ません", MbIcon::Stop);
    return false;
  }
  // A folder that has entries cannot be renamed or turned into a person; an empty folder can be.
  if (r.kind == CAddressDetail::kFolder && store_.CountInCategory(r.nickname) > 0 &&
      (f.nickname != r.nickname || f.kind != CAddressDetail::kFolder)) {
    prompter.Show("フォルダにメールがある場合、フォルダ名の変更、フォルダから男性／女性への変更は出来ません。",
                  MbIcon::Stop);
    return false;
  }
  r.nickname = f.nickname;
  r.mailAddress = f.kind == CAddressDetail::kFolder ? f.nickname : f.mailAddress;
  r.fullName = f.fullName;
  r.memo = f.memo;
  r.kind = f.kind;
  r.count = r.kind == CAddressDetail::kFolder ? store_.CountInCategory(r.nickname) : 0;
  if (f.category != current_) {
    // Another folder chosen: the entry goes there (a row is always of the
    // folder shown, so it would otherwise come back here).
    AddressRow moved = r;
    // Erased before WriteBack so the current folder is stored without the entry, which is then
    // added to the chosen folder. Counts are recomputed because a move into a folder listed here
    // raises its count by one.
    rows_.erase(rows_.begin() + row);
    WriteBack();
    store_.AddAddress(moved.nickname, moved.mailAddress, moved.fullName, moved.memo, moved.kind, f.category);
    for (AddressRow& other : rows_)
      if (other.kind == CAddressDetail::kFolder) other.count = store_.CountInCategory(other.nickname);
  }
  return true;
}

bool CAddressBook::Delete(std::vector<int> selected, Prompter& prompter, bool byKey) {
  selected = Valid(std::move(selected), rows_.size());
  if (selected.empty()) return false;
  // Several rows take one confirmation and never delete folders.
  if (selected.size() > 1) {
    if (prompter.Show("選択されたメールアドレスを本当に削除してもいいですか？フォルダは個別に削除してください。",
                      MbIcon::Exclamation, MbButtons::OkCancel) != MbAnswer::Ok)
      return false;
    std::vector<int> gone;
    for (int r : selected) {
      if (rows_[static_cast<size_t>(r)].kind == CAddressDetail::kFolder) {
        // With rows {1, 2, 4} selected and row 2 a folder, the button removes rows 1 and 4, while
        // the Delete key removes only row 1.
        if (byKey) break;  // the key stops at the first folder
        continue;
      }
      gone.push_back(r);
    }
    // Erasing from the highest index down keeps the lower indexes valid.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) rows_.erase(rows_.begin() + *it);
    return !gone.empty();
  }
  const AddressRow& r = rows_[static_cast<size_t>(selected[0])];
  const bool folder = r.kind == CAddressDetail::kFolder;
  // The count comes from the store, not from the rows.
  const int inside = folder ? store_.CountInCategory(r.nickname) : 0;
  std::string question = (folder ? "フォルダ：" + r.nickname : "メールアドレス：" + r.mailAddress) + "　を削除してもいいですか？";
  if (inside > 0)
    question += "メールアドレス " + std::to_string(inside) + "人あります。まず、そのフォルダの中身を削除してください。";
  if (prompter.Show(question, MbIcon::Exclamation, MbButtons::OkCancel) != MbAnswer::Ok) return false;
  // Even after OK, a folder that holds entries is kept and false is returned; the question already
  // told the user to empty it first.
  if (inside > 0) return false;  // a folder with entries stays
  rows_.erase(rows_.begin() + selected[0]);
  return true;
}

CAddressBook::NewMail CAddressBook::MailTo(std::vector<int> selected) const {
  NewMail m;
  selected = Valid(std::move(selected), rows_.size());
  for (int i : selected) {
    const AddressRow& r = rows_[static_cast<size_t>(i)];
    // A folder expands to its members as the store lists them; an empty part adds nothing, so no
    // stray comma appears.
    const std::string part = r.kind == CAddressDetail::kFolder ? store_.Members(r.nickname) : r.nickname;
    if (part.empty()) continue;
    m.to += (m.to.empty() ? "" : ",") + part;
  }
  // The body is the memo of the lowest selected row, even when that row gave no recipient.
  if (!selected.empty()) m.body = rows_[static_cast<size_t>(selected[0])].memo;
  return m;
}

bool CAddressBook::SaveText(const std::string& path, Prompter& prompter) {
  // Written back first so the file holds the edits made in the list.
  WriteBack();
  if (ExportFile(store_, TextFileKind::Address, path)) return true;
  prompter.Show(std::string(kWriteFailed) + "\r\n" + path, MbIcon::Stop);
  return false;
}

bool CAddressBook::LoadText(const std::string& path, Prompter& prompter) {
  WriteBack();
  // A negative count means the read failed. The rows are refilled either way so they match the
  // store.
  const int taken = ImportFile(store_, TextFileKind::Address, path);
  Fill();
  Sort();
  if (taken >= 0) return true;
  prompter.Show(std::string(kReadFailed) + "\r\n" + path, MbIcon::Stop);
  return false;
}

std::optional<CAddressBook::ContactsPreview> CAddressBook::ReadContactsFile(const std::string& path,
                                                                            Prompter& prompter) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    prompter.Show(std::string(kReadFailed) + "\r\n" + path, MbIcon::Stop);
    return std::nullopt;
  }
  const ContactReadResult read = ReadContacts(bytes);
  if (!read.error.empty() || read.contacts.empty()) {
    // The reader's own error is shown if there is one; otherwise the message says the file has no
    // contacts.
    prompter.Show(read.error.empty() ? "ファイルに連絡先がありません。" : read.error, MbIcon::Exclamation);
    return std::nullopt;
  }
  WriteBack();  // the plan looks at the whole book
  ContactsPreview p;
  p.plan = PlanContactImport(store_, read.contacts);
  p.problems = read.problems;
  return p;
}

int CAddressBook::ImportContacts(const ImportPlan& plan) {
  // Written back first so the plan applies to the current store, then refilled to show what was
  // added.
  WriteBack();
  const int added = ApplyContactImport(store_, plan);
  Fill();
  Sort();
  return added;
}

bool CAddressBook::SaveVCard(const std::string& path, Prompter& prompter) {
  WriteBack();
  // Mode 0600 lets only the owner read the exported contacts.
  if (WriteFileAtomic(path, ExportVCards(store_), 0600)) return true;
  prompter.Show(std::string(kWriteFailed) + "\r\n" + path, MbIcon::Stop);
  return false;
}

// ---- The sender of a mail

SenderEntry SenderEntryOf(const CListInfo& store, const std::string& from) {
  SenderEntry e;
  // Given "N" <addr>, this yields address addr and name N; a bare address is kept whole with an
  // empty name.
  std::string address = from;
  std::string name;
  const size_t lt = from.find('<');
  if (lt != std::string::npos) {
    const size_t gt = from.find('>', lt);
    // With no closing '>' the rest of the text is taken.
    address = from.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
  }
  const size_t q1 = from.find('"');
  const size_t q2 = q1 == std::string::npos ? std::string::npos : from.find('"', q1 + 1);
  if (q2 != std::string::npos) name = from.substr(q1 + 1, q2 - q1 - 1);
  else if (lt != std::string::npos && lt >= 2) name = from.substr(0, lt - 1);
  // An entry with this address wins, and its stored fields are offered unchanged.
  if (const CAddressDetail* a = store.FindByAddress(address)) {
    e.knownNickname = a->nickname;
    e.fields = {a->nickname, a->mailAddress, a->fullName, a->memo, a->kind, a->category};
    return e;
  }
  e.fields.nickname = name;
  e.fields.fullName = name;
  e.fields.mailAddress = address;
  return e;
}

bool SaveSenderEntry(CListInfo& store, const SenderEntry& sender, const AddressFields& f, Prompter& prompter) {
  if (f.nickname.empty()) {
    prompter.Show("ニックネームを入力してください。", MbIcon::Stop);
    return false;
  }
  if (HasComma(f.nickname)) {
    prompter.Show("ニックネームに半角カンマ（,）は使えません。", MbIcon::Stop);
    return false;
  }
  // A known nickname that is no longer in the store makes the save add a new entry.
  CAddressDetail* known = sender.knownNickname.empty() ? nullptr : store.FindByNickname(sender.knownNickname);
  const CAddressDetail* byNick = store.FindByNickname(f.nickname);
  // Finding the sender's own entry by nickname is allowed, since that means the nickname did not
  // change.
  if (byNick && byNick != known) {
    prompter.Show(known ? "同じニックネームへの変更は出来ません" : "同じニックネームの登録は出来ません", MbIcon::Stop);
    return false;
  }
  const CAddressDetail* byAddress = f.mailAddress.empty() ? nullptr : store.FindByAddress(f.mailAddress);
  if (f.kind != CAddressDetail::kFolder && byAddress && byAddress != known) {
    prompter.Show(known ? "同じメールアドレスへの変更は出来ません" : "同じメールアドレスの登録は出来ません", MbIcon::Stop);
    return false;
  }
  if (!known) {
    // As in Add, a folder's address is its own nickname.
    store.AddAddress(f.nickname, f.kind == CAddressDetail::kFolder ? f.nickname : f.mailAddress, f.fullName, f.memo,
                     f.kind, f.category);
    return true;
  }
  // The same folder rule as in Update, applied to the stored entry.
  if (known->kind == CAddressDetail::kFolder && store.CountInCategory(known->nickname) > 0 &&
      (f.nickname != known->nickname || f.kind != CAddressDetail::kFolder)) {
    prompter.Show("フォルダにメールがある場合、フォルダ名の変更、フォルダから男性／女性への変更は出来ません。",
                  MbIcon::Stop);
    return false;
  }
  known->nickname = f.nickname;
  known->mailAddress = f.mailAddress;
  known->fullName = f.fullName;
  known->memo = f.memo;
  known->kind = f.kind;
  known->category = f.category;
  return true;
}

// ---- The search

bool AddressSearch::Matches(const CAddressDetail& e) const {
  // The four fields must all match (AND), while the terms within one field are alternatives (OR).
  return AnyTermIn(nickname, e.nickname) && AnyTermIn(address, e.mailAddress) && AnyTermIn(fullName, e.fullName) &&
         AnyTermIn(memo, e.memo);
}

// ---- The picker

CAddressPicker::CAddressPicker(const CListInfo& store, PickTarget f) : field(f), store_(store) { Refill(); }

void CAddressPicker::Search(const AddressSearch& search) {
  rows_.clear();
  for (const auto& a : store_.addresses) {
    // Every folder's entries are listed, folders included.
    if (!search.Matches(*a)) continue;
    rows_.push_back(Row{a->nickname, a->fullName, a->category, a->mailAddress, a->memo, a->kind});
  }
}

void CAddressPicker::Refill() { Search(AddressSearch{}); }

std::string CAddressPicker::CellText(int row, int column) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  const Row& r = rows_[static_cast<size_t>(row)];
  switch (column) {
    case 0: return r.nickname;
    case 1: return r.fullName;
    case 2: return r.category;
    // A folder's address column is left blank because its address is only its name.
    case 3: return r.kind == CAddressDetail::kFolder ? std::string() : r.mailAddress;
  }
  return {};
}

void CAddressPicker::Apply(std::vector<int> selected, PickedRecipients& f) const {
  std::string& target = field == PickTarget::To ? f.to : field == PickTarget::Cc ? f.cc : f.bcc;
  for (int i : Valid(std::move(selected), rows_.size())) {
    const Row& r = rows_[static_cast<size_t>(i)];
    // The memo is the greeting of a mail to this person.
    if (field == PickTarget::To && target.empty() && !r.memo.empty()) f.body = r.memo + "\r\n" + f.body;
    if (!target.empty()) target += ",";
    target += r.nickname;
  }
}

}  // namespace fennel
