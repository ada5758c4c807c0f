/*
 * Turns contacts read from other programs into a plan of address book entries, then applies that
 * plan. ReadContacts converts the first bytes to CP932 to tell a vCard file from CSV, and hands
 * the raw bytes to the matching parser. PlanContactImport only reads the book. It seeds a
 * NicknameSet with every nickname already there and collects the known mail addresses, then walks
 * the contacts, putting each new folder row before the entry rows that refer to it.
 * ApplyContactImport replays the rows in that order, so a folder exists before its members are
 * added.
 */
#include "store/contacts.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/text.h"
#include "store/contacts_csv.h"
#include "store/vcard.h"

namespace fennel {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// ASCII blanks only: a CP932 second byte is never one.
std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// A nickname is a recipient: recipients are joined with commas, so a comma
// in it would split it; a line break has no place in a one-line field.
std::string CleanNickname(const std::string& s) {
  std::string out;
  // Replacing single bytes is enough here: a CP932 second byte is never a comma, tab, CR or LF, so
  // no two-byte character is damaged.
  for (char c : s) out.push_back(c == ',' ? ' ' : (c == '\r' || c == '\n' || c == '\t') ? ' ' : c);
  return TrimCp932Space(out);
}

// Like CleanNickname but keeps commas, since a full name is not a recipient.
std::string CleanLine(const std::string& s) {
  std::string out;
  for (char c : s) out.push_back(c == '\r' || c == '\n' || c == '\t' ? ' ' : c);
  return TrimCp932Space(out);
}

// "Taro <taro@example.jp>", "mailto:taro@example.jp", " taro@example.jp "
// all give the bare address; text without "@" gives nothing.
std::string BareMailAddress(const std::string& text) {
  std::string s = TrimBlanks(text);
  const size_t lt = s.find('<');
  const size_t gt = s.find('>', lt == std::string::npos ? 0 : lt);
  if (lt != std::string::npos && gt != std::string::npos) s = TrimBlanks(s.substr(lt + 1, gt - lt - 1));
  for (const char* prefix : {"mailto:", "MAILTO:", "MailTo:"})
    if (StartsWith(s, prefix)) s = s.substr(std::string_view(prefix).size());
  if (s.find('@') == std::string::npos) return {};
  // A bare address holds no blank, comma or line break; any of them means the text was not one
  // address.
  for (char c : s)
    if (c == ' ' || c == ',' || c == '\r' || c == '\n') return {};
  return s;
}

// Nicknames handed out so far: a taken one gets "(2)", "(3)"...
class NicknameSet {
 public:
  bool Has(const std::string& n) const { return taken_.count(n) != 0; }
  void Take(const std::string& n) { taken_.insert(n); }
  // Returns base when it is free, otherwise the numbered forms from a counter kept per base, which
  // resumes where the last search stopped. After "taro" and "taro(2)" are taken, the next "taro"
  // tries "taro(3)" first. Every name returned is also taken.
  std::string Unique(const std::string& base) {
    if (!Has(base)) {
      Take(base);
      return base;
    }
    int& next = next_[base];
    // Numbering starts at 2, because the bare base counts as the first.
    if (next < 2) next = 2;
    // Each try takes a new number; at most as many tries as names taken.
    for (size_t guard = 0; guard <= taken_.size(); ++guard) {
      std::string candidate = base + "(" + std::to_string(next++) + ")";
      if (!Has(candidate)) {
        Take(candidate);
        return candidate;
      }
    }
    return base;  // not reached: there are fewer names than numbers
  }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, int> next_;
};

}  // namespace

// A byte order mark is checked first and stripped; UTF-16 that iconv cannot convert gives an empty
// string. Unmarked text is taken as UTF-8 only if it validates, so plain ASCII also goes through
// Utf8ToCp932. Anything else is returned unchanged as Shift-JIS.
std::string ForeignTextToCp932(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return Utf8ToCp932(bytes.substr(3));
  if (StartsWith(bytes, "\xFF\xFE")) return ToCp932(bytes.substr(2), "UTF-16LE").value_or(std::string());
  if (StartsWith(bytes, "\xFE\xFF")) return ToCp932(bytes.substr(2), "UTF-16BE").value_or(std::string());
  if (IsValidUtf8(bytes)) return Utf8ToCp932(bytes);
  return std::string(bytes);
}

ContactReadResult ReadContacts(std::string_view bytes) {
  // The first bytes tell a vCard file; UTF-16 is looked at as text.
  const std::string head = ForeignTextToCp932(bytes.substr(0, std::min<size_t>(bytes.size(), 4096) & ~size_t{1}));
  std::string upper;
  // ASCII upper-casing lets "begin:vcard" match as well. The parsers get the whole bytes, not the
  // head.
  for (char c : head) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  if (upper.find("BEGIN:VCARD") != std::string::npos) return ParseVCards(bytes);
  return ParseContactsCsv(bytes);
}

const char* ImportStatusText(ImportStatus status) {
  switch (status) {
    case ImportStatus::Add: return "追加";
    case ImportStatus::NewFolder: return "フォルダを作成";
    case ImportStatus::KnownAddress: return "登録済み（取り込みません）";
    case ImportStatus::NoAddress: return "アドレスなし（取り込みません）";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

ImportPlan PlanContactImport(const CListInfo& store, const std::vector<Contact>& contacts) {
  ImportPlan plan;
  NicknameSet nicknames;
  std::unordered_set<std::string> addresses;
  std::unordered_map<std::string, std::string> folderOf;  // category -> folder nickname
  // Every existing nickname is reserved, folders included. An existing folder is matched to a
  // category by its nickname.
  for (const auto& a : store.addresses) {
    nicknames.Take(a->nickname);
    if (a->kind == CAddressDetail::kFolder) folderOf.emplace(a->nickname, a->nickname);
    else if (!a->mailAddress.empty()) addresses.insert(a->mailAddress);
  }
  for (const Contact& c : contacts) {
    std::string category;
    // Only the first category that is not empty after cleaning is used; later ones are ignored.
    for (const std::string& raw : c.categories) {
      const std::string name = CleanNickname(raw);
      if (name.empty()) continue;
      auto it = folderOf.find(name);
      if (it == folderOf.end()) {
        // A new folder; its name may be some entry's nickname already.
        ImportRow folder;
        folder.status = ImportStatus::NewFolder;
        folder.nickname = nicknames.Unique(name);
        folder.mailAddress = folder.nickname;
        folder.kind = CAddressDetail::kFolder;
        // Keyed by the cleaned category name but holding the unique nickname, so later contacts of
        // that category reuse this folder. If "Work" was already an entry's nickname, the folder
        // becomes "Work(2)", and every later "Work" contact goes there.
        it = folderOf.emplace(name, folder.nickname).first;
        plan.rows.push_back(std::move(folder));
        ++plan.folders;
      }
      category = it->second;
      break;
    }
    const std::string fullName = CleanLine(c.fullName);
    std::vector<std::string> mails;
    for (const std::string& e : c.emails) {
      std::string bare = BareMailAddress(e);
      if (bare.empty()) continue;
      bool again = false;
      for (const std::string& m : mails) again = again || m == bare;
      if (!again) mails.push_back(std::move(bare));
    }
    std::string base = CleanNickname(c.nickname);
    if (base.empty()) base = CleanNickname(fullName);
    // One row for a contact without a usable address; its nickname is not reserved, since nothing
    // will be added.
    if (mails.empty()) {
      ImportRow row;
      row.status = ImportStatus::NoAddress;
      row.nickname = base;
      row.fullName = fullName;
      row.memo = c.note;
      plan.rows.push_back(std::move(row));
      ++plan.noAddress;
      continue;
    }
    for (const std::string& mail : mails) {
      ImportRow row;
      row.mailAddress = mail;
      row.fullName = fullName;
      row.memo = c.note;
      // Any kind but female, a folder kind included, becomes male.
      row.kind = c.kind == CAddressDetail::kFemale ? CAddressDetail::kFemale : CAddressDetail::kMale;
      row.category = category;
      // Addresses added earlier in this plan count as known too, so a later contact with the same
      // address gets a KnownAddress row whose nickname is not reserved.
      if (addresses.count(mail)) {
        row.status = ImportStatus::KnownAddress;
        row.nickname = base;
        ++plan.known;
      } else {
        addresses.insert(mail);
        row.nickname = nicknames.Unique(base.empty() ? mail.substr(0, mail.find('@')) : base);
        ++plan.added;
      }
      plan.rows.push_back(std::move(row));
    }
  }
  return plan;
}

// KnownAddress and NoAddress rows are skipped. Folders are added but not counted, so for an
// unchanged plan the result equals plan.added.
int ApplyContactImport(CListInfo& store, const ImportPlan& plan) {
  int added = 0;
  for (const ImportRow& r : plan.rows) {
    if (r.status == ImportStatus::NewFolder) {
      store.AddAddress(r.nickname, r.mailAddress, "", "", CAddressDetail::kFolder, "");
    } else if (r.status == ImportStatus::Add) {
      store.AddAddress(r.nickname, r.mailAddress, r.fullName, r.memo, r.kind, r.category);
      ++added;
    }
  }
  return added;
}

}  // namespace fennel
