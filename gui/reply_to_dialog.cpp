/*
 * A modal dialog that edits one reply-to address, with completion from the given candidates. It
 * closes on OK only once the text passes the unsendable check.
 */
#include "gui/reply_to_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/mail_window.h"
#include "gui/qt_text.h"
#include "ui/editor/unsendable.h"

namespace fennel {

ReplyToDialog::ReplyToDialog(const std::string& replyTo, const std::vector<std::string>& candidates,
                             Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
  setObjectName(QStringLiteral("replyToDialog"));
  setWindowTitle(Qs(kReplyToTitle));
  setAccessibleName(Qs(kReplyToTitle));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(Qs("返信先アドレス"));
  edit_ = new AddressEdit;
  edit_->setObjectName(QStringLiteral("replyToEdit"));
  edit_->setAccessibleName(Qs("返信先アドレス"));
  label->setBuddy(edit_);
  // Every candidate is offered to the field's completion before the preset text is set.
  for (const std::string& c : candidates) edit_->completion().Add(c);
  edit_->setText(Qs(replyTo));
  layout->addWidget(label);
  layout->addWidget(edit_);
  auto* note = new QLabel(Qs(kReplyToNote));
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs("ｷｬﾝｾﾙ"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(Qs("ｷｬﾝｾﾙ"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Only the width is fixed; the height stays what the layout gives.
  resize(420, height());
}

void ReplyToDialog::accept() {
  // The check gets the untrimmed text. On failure a warning shows and the dialog stays open with
  // value_ unchanged.
  const auto bad = FindUnsendable({{"返信先", edit_->text().toStdString(), false}});
  if (!bad.empty()) {
    prompter_.Show(UnsendableMessage(bad), MbIcon::Exclamation);
    return;
  }
  // Surrounding spaces are dropped before the text is kept in CP932, and replyTo() stays empty
  // until this runs.
  value_ = Cp(edit_->text().trimmed());
  QDialog::accept();
}

}  // namespace fennel
