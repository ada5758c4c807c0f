// The settings sheet "メールの設定" as a tabbed dialog: it draws the four
// pages of its presenter, checks a page as it is left, and applies the
// values on OK.
#pragma once

#include <QDialog>
#include <map>

#include "gui/qt_services.h"
#include "ui/dialogs/config_sheet.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace fennel {

// "署名（Signature）": one signature's text.
class SignatureWindow : public QDialog {
 public:
  SignatureWindow(const std::string& text, QWidget* parent = nullptr);
  std::string text() const;

 private:
  QPlainTextEdit* edit_;
};

class ConfigSheetWindow : public QDialog {
 public:
  // loop and autoCheckOwner: where the automatic check's timer is armed
  // again on OK (none: not armed).
  ConfigSheetWindow(CMailApp& app, EventLoop* loop, TimerTarget* autoCheckOwner, QWidget* parent = nullptr);
  void accept() override;

  CConfigSheet& presenter() { return presenter_; }
  QTabWidget* tabs() const { return tabs_; }
  // The control of a field (for tests and focus).
  QWidget* control(ConfigField field) const;

 private:
  QWidget* BuildMain();
  QWidget* BuildConnect();
  QWidget* BuildSave();
  QWidget* BuildOther();
  QLineEdit* Edit(ConfigField field, const std::string& text);
  QCheckBox* Check(ConfigField field, bool on);
  QPushButton* Button(ConfigField field);
  void Register(ConfigField field, QWidget* w);
  // Widgets -> presenter, and the trusted list from the presenter.
  void Collect();
  void FillTrusted();
  void OnPageChanged(int index);
  void ShowRefusal(const CConfigSheet::Refusal& r);
  void EditSignature(int which);
  void TestConnection();

  CMailApp& app_;
  EventLoop* loop_;
  TimerTarget* autoCheckOwner_;
  QtFilePicker picker_;
  CConfigSheet presenter_;
  QTabWidget* tabs_;
  int page_ = 0;
  bool switching_ = false;
  std::map<ConfigField, QWidget*> controls_;
  QButtonGroup* html_ = nullptr;
  QListWidget* trusted_ = nullptr;
};

}  // namespace fennel
