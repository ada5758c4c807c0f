// The HTML edit dialog. In compose mode the body's HTML is edited as rich
// text and comes back as the body element's HTML; in view mode the page is
// only shown, in the safe HTML view (no script, nothing remote). A mail's
// script never runs in either: the editor is no browser.
#pragma once

#include <QDialog>
#include <string>

class QTextEdit;

namespace fennel {

class MailHtmlView;

inline constexpr const char* kHtmlEditTitle = "HTML編集";

class HtmlEditDialog : public QDialog {
 public:
  // source: CP932 HTML (a whole page or its body).
  HtmlEditDialog(const std::string& source, bool edit, const std::string& mailDir, QWidget* parent = nullptr);
  // The edited body element, "<body ...>...</body>" (CP932).
  std::string bodyHtml() const;
  QTextEdit* editor() const { return edit_; }
  MailHtmlView* view() const { return view_; }

 private:
  QTextEdit* edit_ = nullptr;
  MailHtmlView* view_ = nullptr;
};

// The body element of a whole page Qt wrote (what lies from "<body" to the
// end of "</body>"); the text as it is when there is none.
std::string BodyElementOf(const std::string& page);

}  // namespace fennel
