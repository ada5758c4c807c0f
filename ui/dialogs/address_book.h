// The address book dialogs: the book "アドレス帳" (one folder at a time,
// with add, edit, duplicate, delete, the text file and contacts from other
// programs, and a mail to the selected entries), the entry "ｱﾄﾞﾚｽ", the
// picker "アドレス帳からコピー" that fills To, Cc or Bcc of a mail, and
// its search "アドレス検索". Recipients are nicknames; the composer looks
// their addresses up.
//
// The book works on copies of the current folder's entries and writes them
// back when it leaves the folder, before an import or export, and on OK.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/profile_keys.h"
#include "platform/prompter.h"
#include "store/contacts.h"
#include "store/list_info.h"

namespace fennel {

struct DialogColumn {
  const char* title;
  int width;
};

// One row of the book: a copy of an entry of the current folder.
struct AddressRow {
  std::string nickname;
  std::string mailAddress;
  std::string fullName;
  std::string memo;
  int32_t kind = CAddressDetail::kMale;
  int count = 0;  // of a folder: the entries in it (worked out, not kept)
};

// The entry dialog's fields.
struct AddressFields {
  std::string nickname;
  std::string mailAddress;
  std::string fullName;
  std::string memo;
  int32_t kind = CAddressDetail::kMale;
  std::string category;
};

class CAddressEntryDialog {
 public:
  static constexpr const char* kCaption = "ｱﾄﾞﾚｽ";
  static constexpr const char* kNicknameLabel = "ニックネーム";
  static constexpr const char* kAddressLabel = "メールアドレス(＊純粋にメールアドレスだけにしてください)";
  static constexpr const char* kFullNameLabel = "フルネーム（本名）";
  static constexpr const char* kMemoLabel = "メモ：メールを送るときに挿入されます。";
  static constexpr const char* kMaleText = "男性";
  static constexpr const char* kFemaleText = "女性";
  static constexpr const char* kFolderText = "Folder";
  static constexpr const char* kCategoryLabel = "カテゴリー";

  CAddressEntryDialog(const CListInfo& store, AddressFields start);
  // With the folders the book offers (its own rows' folders included).
  CAddressEntryDialog(std::vector<std::string> categories, AddressFields start);
  AddressFields fields;
  // The drop-down list: the top level (empty) and every folder.
  const std::vector<std::string>& categories() const { return categories_; }

 private:
  std::vector<std::string> categories_;
};

class CAddressBook {
 public:
  static constexpr const char* kCaption = "アドレス帳";
  static constexpr const char* kTitlePrefix = "ｱﾄﾞﾚｽ帳-";
  static constexpr const char* kAddText = "一覧に追加...";
  static constexpr const char* kPropertiesText = "プロパティ...";
  static constexpr const char* kDeleteText = "一覧から削除";
  static constexpr const char* kDuplicateText = "複製...";
  static constexpr const char* kUpText = "▲";
  static constexpr const char* kMailText = "メール送信...";
  static constexpr const char* kSaveText = "テキストに保存...";
  static constexpr const char* kLoadText = "テキストを読込...";
  static constexpr const char* kImportContactsText = "他のソフトから読込...";
  static constexpr const char* kExportVCardText = "vCardに保存...";
  static constexpr const char* kTextFilter = "ﾃｷｽﾄﾌｧｲﾙ (*.txt;*.csv)|*.txt; *.csv|全て (*.*)|*.*||";
  static constexpr const char* kContactsFilter = "連絡先 (*.vcf;*.vcard;*.csv;*.txt)|*.vcf; *.vcard; *.csv; *.txt|全て (*.*)|*.*||";
  static constexpr const char* kVCardFilter = "vCard (*.vcf)|*.vcf|全て (*.*)|*.*||";
  static const DialogColumn kColumns[5];

  // Opens at the top level, sorted by the column the profile keeps.
  CAddressBook(CListInfo& store, AppProfile profile, std::string userId);

  const std::vector<AddressRow>& rows() const { return rows_; }
  const std::string& currentFolder() const { return current_; }
  std::string title() const { return kTitlePrefix + current_; }
  bool upEnabled() const { return !current_.empty(); }
  std::string CellText(int row, int column) const;
  int sortColumn() const { return sortColumn_; }

  // A column header clicked: sorts and keeps the column in the profile.
  void SortBy(int column);

  // A double click: a folder is entered, another row is to be edited.
  enum class Opened { Nothing, EnteredFolder, EditRow };
  Opened Open(int row);
  // "▲": back to the top level.
  void Up();

  // The entry dialog's start for "一覧に追加...", "複製..." and
  // "プロパティ...".
  AddressFields NewFields() const;
  AddressFields RowFields(int row) const;
  // The entry dialog's folders: the top level (empty), then every folder,
  // those of the rows shown as they are now (a folder just added too).
  std::vector<std::string> Folders() const;
  // OK of the entry dialog after "一覧に追加..." or "複製...": false (the
  // message shown) when the book refuses it.
  bool Add(const AddressFields& f, Prompter& prompter);
  // OK of the entry dialog after "プロパティ...".
  bool Update(int row, const AddressFields& f, Prompter& prompter);
  // "一覧から削除" (the button), or the Delete key in the list.
  bool Delete(std::vector<int> selected, Prompter& prompter, bool byKey = false);

  // "メール送信...": the nicknames of the selected rows (a folder's
  // members for a folder) joined with ",", and the first one's memo.
  struct NewMail {
    std::string to;
    std::string body;
  };
  NewMail MailTo(std::vector<int> selected) const;

  // "テキストに保存..." / "テキストを読込...": false with a message when
  // the file cannot be written or read.
  bool SaveText(const std::string& path, Prompter& prompter);
  bool LoadText(const std::string& path, Prompter& prompter);
  // Contacts from another program: the plan to show, or nothing (with the
  // message) when the file gives none.
  struct ContactsPreview {
    ImportPlan plan;
    int problems = 0;
  };
  std::optional<ContactsPreview> ReadContactsFile(const std::string& path, Prompter& prompter);
  // The preview's OK: the plan's entries join the book.
  int ImportContacts(const ImportPlan& plan);
  bool SaveVCard(const std::string& path, Prompter& prompter);

  // OK: the rows written back.
  void OnOK() { WriteBack(); }
  // The current folder's rows into the store.
  void WriteBack();

 private:
  void Fill();
  void Sort();
  bool NicknameTaken(const std::string& nickname, int exceptRow) const;
  bool AddressTaken(const std::string& address, int exceptRow) const;
  bool Acceptable(const AddressFields& f, Prompter& prompter) const;
  void Enter(const std::string& folder);

  CListInfo& store_;
  AppProfile profile_;
  std::string userId_;
  std::string current_;
  std::vector<AddressRow> rows_;
  int sortColumn_ = 0;
};

// The search dialog's four fields; in each, commas separate alternatives.
struct AddressSearch {
  static constexpr const char* kCaption = "アドレス検索";
  static constexpr const char* kNicknameLabel = "ニックネーム";
  static constexpr const char* kAddressLabel = "AND　アドレス";
  static constexpr const char* kFullNameLabel = "AND　フルネーム";
  static constexpr const char* kMemoLabel = "AND　メモ";
  static constexpr const char* kNote = "半角ｶﾝﾏは、複数条件（OR）と判断します。";

  std::string nickname;
  std::string address;
  std::string fullName;
  std::string memo;

  // Every non-empty field has a term found (exact, case-sensitive) in its
  // part of the entry.
  bool Matches(const CAddressDetail& entry) const;
};

// The sender of a shown mail into the book (the mail window's
// "差出人(FROM)..."): the entry of its address when there is one, else a
// new one with the sender's name as nickname and full name.
struct SenderEntry {
  AddressFields fields;
  std::string knownNickname;  // the entry found; empty: a new one
};
SenderEntry SenderEntryOf(const CListInfo& store, const std::string& from);
// OK of the entry dialog: the entry updated or added; false (the message
// shown) when the nickname or the address belongs to another entry.
bool SaveSenderEntry(CListInfo& store, const SenderEntry& sender, const AddressFields& f, Prompter& prompter);

enum class PickTarget { To, Cc, Bcc };

// The mail's fields the picker fills.
struct PickedRecipients {
  std::string to;
  std::string cc;
  std::string bcc;
  std::string body;
};

class CAddressPicker {
 public:
  static constexpr const char* kCaption = "アドレス帳からコピー";
  static constexpr const char* kToText = "宛先(TO)";
  static constexpr const char* kCcText = "写し(CC)";
  static constexpr const char* kBccText = "秘写(BCC)";
  static constexpr const char* kBookText = "アドレス帳...";
  static constexpr const char* kSearchText = "検索...";
  static const DialogColumn kColumns[4];

  struct Row {
    std::string nickname;
    std::string fullName;
    std::string category;
    std::string mailAddress;
    std::string memo;
    int32_t kind = CAddressDetail::kMale;
  };

  // All entries of the book; the field is the one whose button opened it.
  CAddressPicker(const CListInfo& store, PickTarget field);
  const std::vector<Row>& rows() const { return rows_; }
  std::string CellText(int row, int column) const;
  PickTarget field;

  // After "アドレス帳...": the book again, all of it.
  void Refill();
  // After "検索...": the entries the search finds.
  void Search(const AddressSearch& search);
  // OK: each selected nickname in list order appended to the chosen field
  // (after "," when it holds something); into an empty To, the entry's
  // memo goes before the body.
  void Apply(std::vector<int> selected, PickedRecipients& fields) const;

 private:
  const CListInfo& store_;
  std::vector<Row> rows_;
};

}  // namespace fennel
