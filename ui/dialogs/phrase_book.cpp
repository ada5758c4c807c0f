/*
 * Shows the phrase book one category at a time. Fill copies the store's records whose category
 * equals current_ into rows_, and edits change only rows_. WriteBack then replaces that category's
 * records in the store with the rows. Enter, SaveText, LoadText and OnOK all call WriteBack before
 * they refill or read the store, so unsaved edits reach it first. Categories are records with an
 * empty category, so they appear only among the top-level rows, and a phrase names its category by
 * that category's title.
 */
#include "ui/dialogs/phrase_book.h"

#include <algorithm>

#include "platform/text.h"
#include "store/text_files.h"

namespace fennel {
namespace {

// Lowercases ASCII A to Z for case-blind sorting. A byte after a CP932 lead byte is the second
// half of a double-byte character and may fall in the A to Z range, so the loop steps over it
// unchanged.
std::string FoldCase(const std::string& s) {
  std::string out = s;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsCp932LeadByte(c)) ++i;
    else if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

const DialogColumn CPhraseList::kColumns[3] = {{"題名", 125}, {"本文", 400}, {"通", 20}};

CPhraseDialog::CPhraseDialog(const CListInfo& store, const std::string& listCategory, PhraseFields start)
    : fields(std::move(start)), folderEnabled_(listCategory.empty()) {
  // The empty entry stands for the top level and comes ahead of the categories the store adds.
  categories_.push_back("");
  store.PhraseCategories(categories_);
}

CPhraseList::CPhraseList(CListInfo& store, bool forMail) : store_(store), forMail_(forMail) { Fill(); }

void CPhraseList::Fill() {
  rows_.clear();
  for (const auto& rec : store_.phrases) {
    const auto p = AsPhrase(static_cast<const CCommonDetail&>(*rec));
    if (p.category() != current_) continue;
    PhraseRow r{p.title(), p.body(), p.category(), p.isCategory(), 0};
    // The count comes from the store, since a category's phrases are never among the top-level
    // rows.
    if (r.isCategory) r.count = store_.CountPhrasesInCategory(r.title);
    rows_.push_back(std::move(r));
  }
}

void CPhraseList::WriteBack() {
  // Every record of the current category is removed and the rows are appended, so deleted rows
  // vanish and this category's records move to the end of the store.
  std::erase_if(store_.phrases, [this](const auto& rec) {
    return AsPhrase(static_cast<const CCommonDetail&>(*rec)).category() == current_;
  });
  for (const PhraseRow& r : rows_) store_.AddPhrase(r.title, r.body, r.category, r.isCategory);
}

void CPhraseList::Enter(const std::string& category) {
  // Written back before current_ changes, since Fill rebuilds rows_ from the store and would drop
  // any edit not yet written.
  WriteBack();
  current_ = category;
  Fill();
}

std::string CPhraseList::CellText(int row, int column) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  const PhraseRow& r = rows_[static_cast<size_t>(row)];
  switch (column) {
    case 0: return r.title;
    case 1: {
      std::string b = r.body;
      ReplaceAll(b, "\r\n", " ");
      return b;
    }
    case 2: return r.isCategory ? std::to_string(r.count) : std::string();
  }
  return {};
}

void CPhraseList::SortBy(int column) {
  std::stable_sort(rows_.begin(), rows_.end(), [column](const PhraseRow& a, const PhraseRow& b) {
    switch (column) {
      case 1: return FoldCase(a.body) < FoldCase(b.body);
      // Descending by count. Phrases have count 0, so they tie with empty categories and keep
      // their order under the stable sort.
      case 2: return a.count > b.count;
      default: return FoldCase(a.title) < FoldCase(b.title);
    }
  });
}

CPhraseList::Opened CPhraseList::Open(int row) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return Opened::Nothing;
  if (!rows_[static_cast<size_t>(row)].isCategory) return Opened::EditRow;
  Enter(rows_[static_cast<size_t>(row)].title);
  return Opened::EnteredCategory;
}

void CPhraseList::Up() { Enter(""); }

PhraseFields CPhraseList::NewFields() const {
  PhraseFields f;
  f.category = current_;
  return f;
}

PhraseFields CPhraseList::RowFields(int row) const {
  PhraseFields f;
  f.category = current_;
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return f;
  const PhraseRow& r = rows_[static_cast<size_t>(row)];
  f.title = r.title;
  f.body = r.body;
  f.isCategory = r.isCategory != 0;
  return f;
}

// A category needs a title of its own: an empty one would be the top level
// and a second of the same title would share its phrases.
bool CPhraseList::Acceptable(const PhraseFields& f, int exceptRow, Prompter& prompter) const {
  if (!f.isCategory) return true;
  if (f.title.empty()) {
    prompter.Show("カテゴリの題名を入力してください。", MbIcon::Stop);
    return false;
  }
  // The edited row is skipped, so a category may keep its own title.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (static_cast<int>(i) != exceptRow && rows_[i].isCategory && rows_[i].title == f.title) {
      prompter.Show("同じ題名のカテゴリがあります。", MbIcon::Stop);
      return false;
    }
  // Inside a category, rows_ holds no categories, so the store's records are searched. At the top
  // level, rows_ already holds the categories, including edits not yet written back.
  if (!current_.empty()) {
    for (const auto& rec : store_.phrases) {
      const auto p = AsPhrase(static_cast<const CCommonDetail&>(*rec));
      if (p.isCategory() && p.title() == f.title) {
        prompter.Show("同じ題名のカテゴリがあります。", MbIcon::Stop);
        return false;
      }
    }
  }
  return true;
}

bool CPhraseList::Add(const PhraseFields& in, Prompter& prompter) {
  PhraseFields f = in;
  if (f.isCategory) f.category.clear();  // categories live at the top level
  if (!Acceptable(f, -1, prompter)) return false;
  // Entering the target category first writes back the current rows. For example, a phrase for
  // category A added at the top level leaves the list showing A, with the new row in it.
  if (f.category != current_) Enter(f.category);
  PhraseRow r{f.title, f.body, f.category, f.isCategory ? 1 : 0, 0};
  if (r.isCategory) r.count = store_.CountPhrasesInCategory(r.title);
  rows_.push_back(std::move(r));
  return true;
}

bool CPhraseList::Update(int row, const PhraseFields& in, Prompter& prompter) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  PhraseFields f = in;
  if (f.isCategory) f.category.clear();
  PhraseRow& r = rows_[static_cast<size_t>(row)];
  // Phrases refer to their category by title, so a category that holds phrases may not be renamed
  // or turned into a phrase.
  if (r.isCategory && store_.CountPhrasesInCategory(r.title) > 0 && (f.title != r.title || !f.isCategory)) {
    prompter.Show("カテゴリに文章がある場合、カテゴリ名の変更、カテゴリから文章への変更は出来ません。", MbIcon::Stop);
    return false;
  }
  if (!Acceptable(f, row, prompter)) return false;
  r.title = f.title;
  r.body = f.body;
  r.isCategory = f.isCategory ? 1 : 0;
  r.count = r.isCategory ? store_.CountPhrasesInCategory(r.title) : 0;
  if (f.category != current_) {
    // Into another category: the list follows it there.
    PhraseRow moved = r;
    moved.category = f.category;
    // r was copied into moved first, because this erase would leave r dangling. The erase also
    // keeps the row out of the write-back that Enter does for the old category.
    rows_.erase(rows_.begin() + row);
    Enter(f.category);
    rows_.push_back(std::move(moved));
  }
  return true;
}

bool CPhraseList::Delete(std::vector<int> selected, Prompter& prompter) {
  // Out-of-range indices are dropped and the rest are sorted and made unique, so erasing from the
  // highest index down never shifts an index still to be erased.
  std::erase_if(selected, [this](int r) { return r < 0 || static_cast<size_t>(r) >= rows_.size(); });
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  if (selected.empty()) return false;
  if (selected.size() > 1) {
    if (prompter.Show("選択された文例を本当に削除してもいいですか？", MbIcon::Exclamation, MbButtons::OkCancel) !=
        MbAnswer::Ok)
      return false;
    std::vector<int> gone;
    for (int i : selected) {
      // For example, with rows 1, 3 and 4 selected and row 3 a category, only row 1 is removed.
      if (rows_[static_cast<size_t>(i)].isCategory) break;  // stops at the first category
      gone.push_back(i);
    }
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) rows_.erase(rows_.begin() + *it);
    return !gone.empty();
  }
  const PhraseRow& r = rows_[static_cast<size_t>(selected[0])];
  std::string question = std::string(r.isCategory ? "フォルダ：" : "文例：") + r.title + "　を削除してもいいですか？";
  const int inside = r.isCategory ? store_.CountPhrasesInCategory(r.title) : 0;
  if (inside > 0) question += "文例 " + std::to_string(inside) + "通あります。まず文例を削除してください。";
  if (prompter.Show(question, MbIcon::Exclamation, MbButtons::OkCancel) != MbAnswer::Ok) return false;
  // A category that still holds phrases is not deleted whatever the answer; the question only told
  // the user so.
  if (inside > 0) return false;
  rows_.erase(rows_.begin() + selected[0]);
  return true;
}

bool CPhraseList::SaveText(const std::string& path, Prompter& prompter) {
  WriteBack();
  if (ExportFile(store_, TextFileKind::Phrase, path)) return true;
  prompter.Show("ファイルに保存できませんでした。\r\n" + path, MbIcon::Stop);
  return false;
}

bool CPhraseList::LoadText(const std::string& path, Prompter& prompter) {
  WriteBack();
  // A negative count means the file could not be read. The list is refilled either way, which
  // picks up imported records of the current category.
  const int taken = ImportFile(store_, TextFileKind::Phrase, path);
  Fill();
  if (taken >= 0) return true;
  prompter.Show("ファイルを読み込めませんでした。\r\n" + path, MbIcon::Stop);
  return false;
}

std::optional<std::string> CPhraseList::OnOK(int selectedRow) {
  std::optional<std::string> body;
  // The body is taken before WriteBack, and only when the list was opened from a mail window and a
  // phrase row is selected.
  if (forMail_ && selectedRow >= 0 && static_cast<size_t>(selectedRow) < rows_.size() &&
      !rows_[static_cast<size_t>(selectedRow)].isCategory)
    body = rows_[static_cast<size_t>(selectedRow)].body;
  WriteBack();
  return body;
}

}  // namespace fennel
