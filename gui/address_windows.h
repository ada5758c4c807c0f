// The address book windows over their presenters: the book "アドレス帳",
// the entry "ｱﾄﾞﾚｽ", the picker "アドレス帳からコピー", the search
// "アドレス検索", and the preview of contacts from another program.
//
// The mail window's entry points are RunAddressPicker (its 宛先 / 写し /
// 秘写 buttons) and RunAddressBook (the main menu).
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <functional>
#include <optional>

#include "config/mail_app.h"
#include "gui/presenter_list_model.h"
#include "platform/prompter.h"
#include "ui/dialogs/address_book.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace fennel {

// The picker over the user's book, the field preset to the button that
// opened it. On OK the chosen nicknames are in fields (To, Cc or Bcc, and
// the memo before the body as the picker does it); false on Cancel.
bool RunAddressPicker(QWidget* parent, CMailApp& app, PickTarget field, PickedRecipients& fields);

// The mail window's "差出人(FROM)..." in view mode: the entry dialog over
// the sender's entry, or a new one; true when the book changed.
bool RunAddSender(QWidget* parent, CMailApp& app, const std::string& from);

// The book, modal. newMail: "メール送信..." asks for a mail to these
// recipients with this body (the book has closed with OK by then).
// True when it ended with OK (the store changed).
bool RunAddressBook(QWidget* parent, CMailApp& app,
                    std::function<void(const std::string& to, const std::string& body)> newMail = {});

// The icon of an entry's kind.
QIcon AddressKindIcon(int32_t kind);

class AddressBookModel : public PresenterListModel<CAddressBook> {
 public:
  using PresenterListModel::PresenterListModel;

 protected:
  QVariant Extra(size_t row, int column, int role) const override;
};

class AddressPickerModel : public PresenterListModel<CAddressPicker> {
 public:
  using PresenterListModel::PresenterListModel;

 protected:
  QVariant Extra(size_t row, int column, int role) const override;
};

class ImportPlanModel : public QAbstractTableModel {
 public:
  explicit ImportPlanModel(const ImportPlan& plan, QObject* parent = nullptr)
      : QAbstractTableModel(parent), plan_(plan) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const ImportPlan& plan_;
};

// "ｱﾄﾞﾚｽ": OK asks accept (the book's rules); a refusal keeps the window
// open with what was typed.
class AddressEntryWindow : public QDialog {
 public:
  AddressEntryWindow(CAddressEntryDialog& presenter, std::function<bool(const AddressFields&)> acceptFields,
                     QWidget* parent = nullptr);
  void accept() override;
  AddressFields Collect() const;
  QLineEdit* nicknameEdit() const { return nickname_; }
  QLineEdit* addressEdit() const { return address_; }
  QLineEdit* fullNameEdit() const { return fullName_; }
  QPlainTextEdit* memoEdit() const { return memo_; }
  QComboBox* categoryCombo() const { return category_; }
  QRadioButton* kindButton(int32_t kind) const { return kinds_[kind]; }

 private:
  CAddressEntryDialog& presenter_;
  std::function<bool(const AddressFields&)> accept_;
  QLineEdit* nickname_;
  QLineEdit* address_;
  QLineEdit* fullName_;
  QPlainTextEdit* memo_;
  QRadioButton* kinds_[3];
  QComboBox* category_;
};

// "アドレス検索".
class AddressSearchWindow : public QDialog {
 public:
  explicit AddressSearchWindow(QWidget* parent = nullptr);
  AddressSearch search() const;
  QLineEdit* field(int i) const { return fields_[i]; }

 private:
  QLineEdit* fields_[4];
};

// What a contacts file will give, to be confirmed.
class ContactsPreviewWindow : public QDialog {
 public:
  ContactsPreviewWindow(const CAddressBook::ContactsPreview& preview, QWidget* parent = nullptr);
  ImportPlanModel* model() const { return model_; }
  QTreeView* view() const { return view_; }
  // "追加 12 件、..." as shown above the list.
  static std::string Summary(const CAddressBook::ContactsPreview& preview);

 private:
  ImportPlanModel* model_;
  QTreeView* view_;
};

class AddressBookWindow : public QDialog {
 public:
  AddressBookWindow(CMailApp& app, QWidget* parent = nullptr);
  void accept() override;

  CAddressBook& presenter() { return presenter_; }
  AddressBookModel* model() const { return model_; }
  QTreeView* view() const { return view_; }
  QPushButton* upButton() const { return up_; }

  // The buttons.
  void OnAdd();
  void OnProperties();
  void OnDuplicate();
  void OnDelete(bool byKey = false);
  void OnUp();
  void OnOpen(int row);
  void OnNewMail();
  void OnSaveText();
  void OnLoadText();
  void OnImportContacts();
  void OnSaveVCard();

  // Hooks a test answers: the entry dialog, the file to save or read, the
  // preview; by default the windows run.
  std::function<std::optional<AddressFields>(CAddressEntryDialog&, const std::function<bool(const AddressFields&)>&)>
      runEntry;
  std::function<std::optional<std::string>(bool save, const std::string& defaultName, const std::string& filter)>
      pickFile;
  std::function<bool(const CAddressBook::ContactsPreview&)> confirmImport;
  // "メール送信...": set by whoever can open a mail window.
  std::function<void(const std::string& to, const std::string& body)> newMail;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<int> SelectedRows() const;
  void Refresh();
  std::optional<AddressFields> RunEntry(const AddressFields& start, const std::function<bool(const AddressFields&)>& ok);
  std::optional<std::string> PickFile(bool save, const std::string& defaultName, const std::string& filter);

  CMailApp& app_;
  CAddressBook presenter_;
  AddressBookModel* model_;
  QTreeView* view_;
  QPushButton* up_;
};

class AddressPickerWindow : public QDialog {
 public:
  AddressPickerWindow(CMailApp& app, PickTarget field, QWidget* parent = nullptr);
  void accept() override;
  // The fields to fill (set before exec; filled on OK).
  PickedRecipients fields;

  CAddressPicker& presenter() { return presenter_; }
  AddressPickerModel* model() const { return model_; }
  QTreeView* view() const { return view_; }
  QRadioButton* fieldButton(PickTarget f) const { return radios_[static_cast<int>(f)]; }

  void OnSearch();
  void OnAddressBook();
  // Hooks a test answers.
  std::function<std::optional<AddressSearch>()> runSearch;
  std::function<void()> runAddressBook;

 private:
  CMailApp& app_;
  CAddressPicker presenter_;
  AddressPickerModel* model_;
  QTreeView* view_;
  QRadioButton* radios_[3];
};

}  // namespace fennel
