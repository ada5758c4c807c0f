// The phrase book windows over their presenters: the list "文例一覧" and
// the phrase "文例".
//
// The mail window's entry point is RunPhraseList(…, forMail = true): on OK
// with a phrase selected it returns the phrase's body (CP932, CR LF) to
// insert at the caret.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <functional>
#include <optional>

#include "config/mail_app.h"
#include "gui/presenter_list_model.h"
#include "ui/dialogs/phrase_book.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace fennel {

std::optional<std::string> RunPhraseList(QWidget* parent, CMailApp& app, bool forMail);

class PhraseListModel : public PresenterListModel<CPhraseList> {
 public:
  using PresenterListModel::PresenterListModel;

 protected:
  QVariant Extra(size_t row, int column, int role) const override;
};

class PhraseWindow : public QDialog {
 public:
  PhraseWindow(CPhraseDialog& presenter, std::function<bool(const PhraseFields&)> acceptFields,
               QWidget* parent = nullptr);
  void accept() override;
  PhraseFields Collect() const;
  QLineEdit* titleEdit() const { return title_; }
  QPlainTextEdit* bodyEdit() const { return body_; }
  QCheckBox* folderCheck() const { return folder_; }
  QComboBox* categoryCombo() const { return category_; }

 private:
  CPhraseDialog& presenter_;
  std::function<bool(const PhraseFields&)> accept_;
  QLineEdit* title_;
  QPlainTextEdit* body_;
  QCheckBox* folder_;
  QComboBox* category_;
};

class PhraseListWindow : public QDialog {
 public:
  PhraseListWindow(CMailApp& app, bool forMail, QWidget* parent = nullptr);
  void accept() override;
  // After OK: the body for the mail, if any.
  const std::optional<std::string>& chosenBody() const { return chosen_; }

  CPhraseList& presenter() { return presenter_; }
  PhraseListModel* model() const { return model_; }
  QTreeView* view() const { return view_; }
  QPushButton* upButton() const { return up_; }

  void OnAdd();
  void OnProperties();
  void OnDuplicate();
  void OnDelete();
  void OnUp();
  void OnOpen(int row);
  void OnSaveText();
  void OnLoadText();

  // Hooks a test answers.
  std::function<std::optional<PhraseFields>(CPhraseDialog&, const std::function<bool(const PhraseFields&)>&)>
      runPhrase;
  std::function<std::optional<std::string>(bool save)> pickFile;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh();
  void RunPhrase(const PhraseFields& start, const std::function<bool(const PhraseFields&)>& ok);
  std::optional<std::string> PickFile(bool save);

  CMailApp& app_;
  CPhraseList presenter_;
  PhraseListModel* model_;
  QTreeView* view_;
  QPushButton* up_;
  std::optional<std::string> chosen_;
};

}  // namespace fennel
