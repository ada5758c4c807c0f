/*
 * A dialog that shows a mail's HTML either in an editable rich-text editor or in a read-only
 * MailHtmlView, depending on the edit flag. Only the editor's content comes back, through
 * bodyHtml, which trims Qt's whole page to its body element with BodyElementOf. The editor's
 * document is an OfflineDocument, so resources named by the page are never fetched.
 */
#include "gui/html_edit_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "gui/html_view.h"
#include "gui/qt_text.h"

namespace fennel {
namespace {

// A rich-text editor that fetches nothing: a picture of the mail's page
// that names a file or a remote place shows as a blank, never loaded.
class OfflineDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  // Every resource request gets an empty QVariant, whatever its type or address, so nothing is
  // read from disk or the network.
  QVariant loadResource(int type, const QUrl& name) override {
    (void)type, (void)name;
    return {};
  }
};

}  // namespace

// Takes the first "<body" and the last "</body>"; 7 is the length of "</body>", so the end tag is
// kept. For example, in "<html><body x>hi</body></html>" open is 6 and close is 16, giving 16 + 7
// - 6 = 17 characters, "<body x>hi</body>".
std::string BodyElementOf(const std::string& page) {
  const size_t open = page.find("<body");
  const size_t close = page.rfind("</body>");
  // If either tag is missing, or the end tag comes before the start, the text is returned
  // unchanged.
  if (open == std::string::npos || close == std::string::npos || close < open) return page;
  return page.substr(open, close + 7 - open);
}

HtmlEditDialog::HtmlEditDialog(const std::string& source, bool edit, const std::string& mailDir, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("htmlEditDialog"));
  setWindowTitle(Qs(kHtmlEditTitle));
  setAccessibleName(Qs(kHtmlEditTitle));
  auto* layout = new QVBoxLayout(this);
  if (edit) {
    edit_ = new QTextEdit;
    edit_->setObjectName(QStringLiteral("htmlEditor"));
    edit_->setAccessibleName(Qs("HTML本文"));
    // Set before setHtml so that loading goes through the offline document; the document is
    // parented to the editor and is deleted with it.
    edit_->setDocument(new OfflineDocument(edit_));
    edit_->setAcceptRichText(true);
    edit_->setHtml(Qs(source));
    layout->addWidget(edit_, 1);
  } else {
    view_ = new MailHtmlView;
    view_->setAccessibleName(Qs("HTML本文"));
    view_->ShowPage(source, mailDir);
    layout->addWidget(view_, 1);
  }
  // View mode gets only OK, so button(Cancel) below returns null and the caption step is skipped.
  auto* buttons = new QDialogButtonBox(edit ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok);
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  if (QPushButton* c = buttons->button(QDialogButtonBox::Cancel)) {
    c->setText(Qs("ｷｬﾝｾﾙ"));
    c->setAccessibleName(Qs("ｷｬﾝｾﾙ"));
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(640, 480);
}

std::string HtmlEditDialog::bodyHtml() const {
  // In view mode there is no editor, so the result is empty.
  if (!edit_) return {};
  // toHtml writes a whole page; it is converted with Cp and only its body element is returned.
  return BodyElementOf(Cp(edit_->toHtml()));
}

}  // namespace fennel
