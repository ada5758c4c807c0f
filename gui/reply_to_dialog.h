// The reply-to dialog: one address field (completed from the address book)
// preset with the mail's reply-to address.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "platform/prompter.h"

namespace fennel {

class AddressEdit;

inline constexpr const char* kReplyToTitle = "返信先";
inline constexpr const char* kReplyToNote = "＊返信先アドレスがブランクの場合は、設定ダイアログのメールアドレスになります。";

class ReplyToDialog : public QDialog {
 public:
  ReplyToDialog(const std::string& replyTo, const std::vector<std::string>& candidates, Prompter& prompter,
                QWidget* parent = nullptr);
  void accept() override;
  // The text entered (CP932); set on OK.
  const std::string& replyTo() const { return value_; }
  AddressEdit* edit() const { return edit_; }

 private:
  Prompter& prompter_;
  AddressEdit* edit_;
  std::string value_;
};

}  // namespace fennel
