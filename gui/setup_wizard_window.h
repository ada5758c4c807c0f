// The setup wizard as a QWizard of five pages over its presenter.
#pragma once

#include <QWizard>

#include "config/mail_app.h"
#include "ui/dialogs/setup_wizard.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace fennel {

class SetupWizardWindow : public QWizard {
 public:
  SetupWizardWindow(CMailApp& app, const WizardValues& start, const std::string& completionText,
                    QWidget* parent = nullptr);

  // After Finish: the values typed (the security is in presenter()).
  WizardValues values();
  CSetupWizard& presenter() { return presenter_; }
  void initializePage(int id) override;

 private:
  void OnPageShown(int id);
  void Collect();

  CMailApp& app_;
  CSetupWizard presenter_;
  QLineEdit* fullName_;
  QLineEdit* address_;
  QLineEdit* popServer_;
  QLineEdit* smtpServer_;
  QComboBox* popSecurity_;
  QComboBox* smtpSecurity_;
  QLineEdit* account_;
  QLineEdit* password_;
  QPlainTextEdit* completion_;
};

}  // namespace fennel
