// The store's side of sending a written mail: its entry in "未送信フォルダ"
// with a fresh file, the message as it goes to the server, and its move to
// "送信フォルダ" once the server has taken it. The SMTP session only speaks
// the protocol and the mail window only presents; both come here for what
// the store must remember, and every change is written to the index on disk
// at once (the commit), so a crash cannot show a sent mail as unsent or lose
// one that was not sent.
#pragma once

#include <functional>
#include <string>

#include "message/composer.h"
#include "store/composed_mail.h"
#include "store/list_info.h"

namespace fennel {

class COutbox {
 public:
  // commit writes the index to disk; false when it could not.
  COutbox(CListInfo& store, std::string mailDir, std::function<bool()> commit);

  enum class Failure {
    None,
    NoFileName,   // no new file could be made in the mail directory
    NotSaved,     // the mail's file could not be written (path: that file)
    NotComposed,  // the message for the server could not be written (path)
  };
  struct Prepared {
    Failure failure = Failure::None;
    std::string path;
    // The entry in the unsent folder (null after a failure) and whether it
    // was made now; the message to hand to the server.
    CMailDetail* record = nullptr;
    bool created = false;
    ComposedMessage message;
  };

  // Before a send: the mail of documentPath (or a new entry when none has
  // it) takes the fields of the form, under a fresh "SND" file written with
  // the form, and the message for the server is composed from the form and
  // the sender of identity (its recipient, text and attachment fields are
  // ignored). After a failure the unsent folder is as it was.
  Prepared PrepareSend(const std::string& documentPath, const ComposedMail& form, const ComposeInput& identity);

  struct Kept {
    bool ok = false;
    std::string firstPath;  // the file of the mail itself, when it was kept
  };
  // Keeps the form for later: in "テンプレート" when it is a template
  // (without its To, In-Reply-To and References), else in "未送信フォルダ".
  // A template with recipients also gives one unsent mail for each of them,
  // its text led by the recipient's memo in the address book. Stops at the
  // first file that cannot be written; what was kept stays.
  Kept KeepForLater(const ComposedMail& form);

  // The server took the mail stored under recordPath: it is read, in
  // "送信フォルダ" (made again when the user deleted it). Nothing happens
  // when the user removed the mail meanwhile.
  void FileAsSent(const std::string& recordPath);

 private:
  // A new "SND" file holding form, or "" when none could be written.
  std::string StoreFile(const ComposedMail& form);

  CListInfo& store_;
  std::string mailDir_;
  std::function<bool()> commit_;
};

// The attachment field of a record: each path followed by CR LF.
std::string AttachmentListText(const std::vector<std::string>& attachments);

}  // namespace fennel
