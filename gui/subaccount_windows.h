// The sub-account list and editor windows, and the small helpers the
// settings windows share: input-method hints, the connection test's report.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>

#include "config/mail_app.h"
#include "gui/presenter_list_model.h"
#include "ui/dialogs/config_sheet.h"
#include "ui/dialogs/connection_check.h"
#include "ui/dialogs/subaccount_dialogs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace fennel {

// The input method as a field wants it: off (with Latin hints) for ASCII
// data, on for Japanese text.
void ApplyInputKind(QWidget* field, InputKind kind);
// A combo box of the three connection securities, or of the logons.
QComboBox* SecurityCombo();
QComboBox* PopLoginCombo();

// Runs the connection test with the loop kept running (the window that
// asked is disabled meanwhile) and shows its report.
void RunConnectionTest(QWidget* owner, CMailApp& app, const ConnectionCheckTarget& target);

// The rows of the sub-account list presenter.
class SubAccountListModel : public PresenterListModel<CSubAccountList> {
 public:
  using PresenterListModel::PresenterListModel;

 protected:
  QVariant Extra(size_t row, int column, int role) const override;
};

// "サブアカウント": one sub-account.
class SubAccountWindow : public QDialog {
 public:
  SubAccountWindow(CMailApp& app, CSubAccountDialog& presenter, QWidget* parent = nullptr);
  void accept() override;

 private:
  void Collect();
  CMailApp& app_;
  CSubAccountDialog& presenter_;
  QLineEdit* server_;
  QLineEdit* account_;
  QLineEdit* password_;
  QLineEdit* port_;
  QCheckBox* leave_;
  QCheckBox* enabled_;
  QComboBox* security_;
  QComboBox* login_;
  QLineEdit* token_;
};

// "サブアカウントの一覧": OK writes the rows back, Cancel changes nothing.
class SubAccountListWindow : public QDialog {
 public:
  SubAccountListWindow(CMailApp& app, QWidget* parent = nullptr);
  void accept() override;
  SubAccountListModel* model() const { return model_; }
  QTreeView* view() const { return view_; }

  void OnAdd();
  void OnProperties();
  void OnDelete();

 private:
  CMailApp& app_;
  CSubAccountList presenter_;
  SubAccountListModel* model_;
  QTreeView* view_;
};

}  // namespace fennel
