// The phrase book: the list "文例一覧" (categories at the top level, the
// phrases of one category at a time) and the phrase dialog "文例". The list
// works on copies of the current category's records and writes them back
// when it leaves the category, before the text file is saved or read, and
// on OK. Opened from a mail window, its OK hands the selected phrase's body
// to that window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "store/list_info.h"
#include "ui/dialogs/address_book.h"

namespace fennel {

struct PhraseRow {
  std::string title;
  std::string body;
  std::string category;
  int32_t isCategory = 0;
  int count = 0;  // of a category: the phrases in it
};

struct PhraseFields {
  std::string title;
  std::string body;
  bool isCategory = false;
  std::string category;
};

class CPhraseDialog {
 public:
  static constexpr const char* kCaption = "文例";
  static constexpr const char* kTitleLabel = "題名";
  static constexpr const char* kBodyLabel = "本文";
  static constexpr const char* kFolderText = "Folder";
  static constexpr const char* kCategoryLabel = "カテゴリ";

  // listCategory: the list's current category. Categories exist only at
  // the top level, so "Folder" can be checked only there.
  CPhraseDialog(const CListInfo& store, const std::string& listCategory, PhraseFields start);
  PhraseFields fields;
  bool folderEnabled() const { return folderEnabled_; }
  // The drop-down list: the top level (empty) and every category.
  const std::vector<std::string>& categories() const { return categories_; }

 private:
  bool folderEnabled_;
  std::vector<std::string> categories_;
};

class CPhraseList {
 public:
  static constexpr const char* kCaption = "文例一覧";
  static constexpr const char* kTitlePrefix = "文例一覧-";
  static constexpr const char* kAddText = "一覧に追加...";
  static constexpr const char* kPropertiesText = "プロパティ...";
  static constexpr const char* kDeleteText = "一覧から削除";
  static constexpr const char* kDuplicateText = "複製...";
  static constexpr const char* kUpText = "▲";
  static constexpr const char* kSaveText = "テキストに保存...";
  static constexpr const char* kLoadText = "テキストを読込...";
  static const DialogColumn kColumns[3];

  // forMail: opened by a mail window, whose body gets the phrase on OK.
  CPhraseList(CListInfo& store, bool forMail);

  const std::vector<PhraseRow>& rows() const { return rows_; }
  const std::string& currentCategory() const { return current_; }
  std::string title() const { return kTitlePrefix + current_; }
  bool upEnabled() const { return !current_.empty(); }
  std::string CellText(int row, int column) const;

  void SortBy(int column);
  enum class Opened { Nothing, EnteredCategory, EditRow };
  Opened Open(int row);
  void Up();

  PhraseFields NewFields() const;
  PhraseFields RowFields(int row) const;
  // OK of the phrase dialog after "一覧に追加..." or "複製...".
  bool Add(const PhraseFields& f, Prompter& prompter);
  // OK of the phrase dialog after "プロパティ...".
  bool Update(int row, const PhraseFields& f, Prompter& prompter);
  bool Delete(std::vector<int> selected, Prompter& prompter);

  bool SaveText(const std::string& path, Prompter& prompter);
  bool LoadText(const std::string& path, Prompter& prompter);

  // OK: the rows written back; the body to put into the mail when opened
  // by one and a phrase (not a category) is selected.
  std::optional<std::string> OnOK(int selectedRow);
  void WriteBack();

 private:
  void Fill();
  void Enter(const std::string& category);
  bool Acceptable(const PhraseFields& f, int exceptRow, Prompter& prompter) const;

  CListInfo& store_;
  bool forMail_;
  std::string current_;
  std::vector<PhraseRow> rows_;
};

}  // namespace fennel
