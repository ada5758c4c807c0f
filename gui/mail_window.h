// The mail window: one form for writing a mail (compose mode) and for
// reading a received one (view mode), over the CMailEditor presenter. The
// fields hold Unicode; they reach the presenter (CP932) only through the
// check that no character would be lost on the way.
#pragma once

#include <QAbstractListModel>
#include <QLineEdit>
#include <QPointer>
#include <QPrinter>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "config/mail_app.h"
#include "platform/prompter.h"
#include "ui/dialogs/address_book.h"
#include "ui/editor/completion.h"
#include "ui/editor/mail_editor.h"
#include "ui/mailbox/mail_list.h"

class QCheckBox;
class QListView;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace fennel {

class MailWindow;

// What a mail window needs of the main window.
class MailWindowOwner {
 public:
  virtual ~MailWindowOwner() = default;
  virtual void RefreshViews() = 0;
  virtual AnimationView* mailAnimationView() { return nullptr; }
  // Opens another mail window on a received mail turned into a reply or a
  // forward (view mode keeps showing the mail it shows).
  virtual void OpenMailWindow(const std::string& path, MailListHost::Request request) = 0;
};

// An address field with word completion: what is typed is completed from
// the candidates, the completed part selected.
class AddressEdit : public QLineEdit {
 public:
  explicit AddressEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
  CompletionList& completion() { return completion_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  CompletionList completion_;
};

// The attachment list: one row per path, showing its file name.
class AttachmentModel : public QAbstractListModel {
 public:
  explicit AttachmentModel(std::vector<std::string>& paths, QObject* parent = nullptr)
      : QAbstractListModel(parent), paths_(paths) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The list changed behind the model's back (the presenter rewrote it).
  void Reset();

 private:
  std::vector<std::string>& paths_;
};

class MailWindow : public QWidget, public EditorHost {
 public:
  MailWindow(CMailApp& app, EventLoop& loop, Window& mainFrame, MailWindowOwner& owner, Shell& shell,
             QWidget* parent = nullptr);
  ~MailWindow() override;

  CMailEditor& editor() { return *editor_; }

  // A stored mail: received ones in view mode, written ones in compose mode.
  bool OpenMail(const std::string& path);
  // The shown mail turned into a reply, a forward, or a receipt notice.
  void MakeReply();
  void MakeForward();
  void SendReceipt();
  // A new mail filled from the command-line parameter (a mailto: link), if
  // there is one.
  void TakeCommandLineParameter();
  // A mailto: link (UTF-8) into the fields.
  void FillFromMailto(const std::string& link);

  // The commands (menu, buttons, keys).
  void OnCommand(unsigned id);
  bool IsCommandEnabled(unsigned id) const;
  void SendNow();
  void SaveForLater();
  // Adds files as attachments (compose mode): a directory stops the rest;
  // a name a mail cannot carry is refused with its reason.
  void AddAttachments(const QStringList& paths);
  void RemoveAttachment();
  void SaveAttachment();
  void OpenAttachment();

  // The fields into the presenter, refused (with the box, the first place
  // selected) when a character would be lost. True when they went in.
  bool PullForm();
  // The presenter's fields into the window.
  void ShowForm();

  // Printing.
  class PrintDocument PrintDocumentOf() const;
  QString printTitle() const;

  // Hooks the tests (and a person) answer: files to attach, where to save.
  std::function<QStringList()> pickFiles;
  std::function<QString(const QString& name)> pickSavePath;
  // The HTML edit and the reply-to dialogs (a test answers them).
  std::function<std::optional<std::string>(const std::string& source, bool edit)> runHtmlEdit;
  std::function<std::optional<std::string>(const std::string& replyTo)> runReplyTo;
  // The address picker and the phrase list (a test answers them).
  std::function<bool(PickTarget target, PickedRecipients& fields)> runAddressPicker;
  std::function<std::optional<std::string>()> runPhraseList;

  // EditorHost.
  void CloseEditor() override;
  void RefreshMailboxes() override { owner_.RefreshViews(); }
  AnimationView* animationView() override { return owner_.mailAnimationView(); }

  // The controls, for tests and for a screen reader's names.
  AddressEdit* toEdit() const { return to_; }
  AddressEdit* ccEdit() const { return cc_; }
  AddressEdit* bccEdit() const { return bcc_; }
  QLineEdit* subjectEdit() const { return subject_; }
  QPlainTextEdit* bodyEdit() const { return body_; }
  QListView* attachmentView() const { return attachView_; }
  AttachmentModel* attachmentModel() const { return attachModel_; }
  QPushButton* button(unsigned id) const;
  QCheckBox* checkBox(unsigned id) const;
  QAction* action(unsigned id) const;
  QMenu* editMenu() const { return editMenu_; }
  QPrinter& printer() { return printer_; }
  // Whether all of the body is in the view (a long received one comes in
  // pieces).
  bool bodyComplete() const { return pendingAt_ >= pendingBody_.size(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus(QMenuBar* bar);
  void FillPhraseMenu();
  void UpdateMode();
  void UpdateEnabled();
  void OnFieldEdited();
  void HtmlEdit();
  void ChangeReplyTo();
  void ViewSource();
  void AddressButton(unsigned id);
  void ResetModified();
  void SetTitleFromDocument();

  CMailApp& app_;
  MailWindowOwner& owner_;
  Shell& shell_;
  std::unique_ptr<CMailEditor> editor_;
  AddressEdit* to_;
  AddressEdit* cc_;
  AddressEdit* bcc_;
  QLineEdit* subject_;
  QPlainTextEdit* body_;
  QListView* attachView_;
  AttachmentModel* attachModel_;
  std::map<unsigned, QPushButton*> buttons_;
  std::map<unsigned, QCheckBox*> checks_;
  std::map<unsigned, QAction*> actions_;
  QMenu* editMenu_ = nullptr;
  QMenu* phraseMenu_ = nullptr;
  QPrinter printer_;
  // A long received mail is shown from its beginning at once; the rest
  // follows in pieces while the window stays free to use.
  void FeedBody();
  std::string pendingBody_;
  size_t pendingAt_ = 0;
  class QTimer* feeder_;
  bool showing_ = false;         // the window fills its fields: no edit of the user's
  bool closingForGood_ = false;  // the presenter closes the window: no question
};

}  // namespace fennel
