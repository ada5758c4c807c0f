/*
 * Keeps the store's records of written mail in step with their files. PrepareSend points an unsent
 * record at a new "SND" file, saves the form there and composes the server message; KeepForLater
 * files the form as new records; FileAsSent moves a record to the sent folder. Both PrepareSend
 * and KeepForLater save a form through StoreFile or SaveComposedMail before the record counts as
 * kept. The commit_ callback then writes the index; PrepareSend calls it only once the form is
 * saved.
 */
#include "store/outbox.h"

#include "platform/fs.h"
#include "platform/text.h"
#include "store/folder_detail.h"
#include "store/sorting.h"
#include "store/store_file_name.h"

namespace fennel {

// For example, {"a.txt", "b.doc"} gives "a.txt\r\nb.doc\r\n", and an empty list gives "".
std::string AttachmentListText(const std::vector<std::string>& attachments) {
  std::string text;
  for (const std::string& p : attachments) text += p + "\r\n";
  return text;
}

COutbox::COutbox(CListInfo& store, std::string mailDir, std::function<bool()> commit)
    : store_(store), mailDir_(std::move(mailDir)), commit_(std::move(commit)) {}

COutbox::Prepared COutbox::PrepareSend(const std::string& documentPath, const ComposedMail& form,
                                       const ComposeInput& identity) {
  Prepared out;
  CFolderDetail* unsent = store_.FolderOrCreate(kUnsentFolder);
  // An empty documentPath skips the lookup and always makes a new record.
  CMailDetail* record = documentPath.empty() ? nullptr : unsent->FindLiveMailByPath(documentPath);
  const bool created = record == nullptr;
  // A fresh file every time: the one sent is never the one being edited.
  const std::string name = MakeStoreFileName(mailDir_, "SND");
  // Returns before any record is made or changed.
  if (name.empty()) {
    out.failure = Failure::NoFileName;
    out.path = mailDir_;
    return out;
  }
  if (created) {
    auto fresh = std::make_unique<CMailDetail>();
    fresh->state = CMailDetail::kComposed;
    // The new record is added before the file is saved, so a failed save must take it out again.
    record = unsent->AddMail(std::move(fresh));
  }
  const std::string oldPath = record->filePath;
  // The new path is set through the store, not by assigning filePath.
  store_.SetFilePath(record, JoinPath(mailDir_, name));
  record->from = form.to;
  record->subject = form.subject;
  record->date = form.date;
  record->inReplyTo = form.inReplyTo;
  record->references = form.references;
  record->bodyText = form.body;
  record->scrambleFlag = form.scramble;
  record->receiptRequest = form.receiptRequest;
  record->templateFlag = form.templateFlag;
  record->attachFlag = form.attachments.empty() ? 0 : CMailDetail::kAttachmentMark;
  record->attachmentPaths = AttachmentListText(form.attachments);
  if (!SaveComposedMail(record->filePath, form)) {
    out.failure = Failure::NotSaved;
    out.path = record->filePath;
    RemoveFile(record->filePath);  // the name claimed above
    // A record made by this call is taken back out; an existing one gets its old path back. The
    // fields written above are not restored.
    if (created)
      unsent->TakeMail(record);
    else
      store_.SetFilePath(record, oldPath);
    return out;
  }

  // The copy of identity keeps the sender; every recipient, text, thread and attachment field is
  // then replaced from the form.
  ComposeInput in = identity;
  in.to = form.to;
  in.cc = form.cc;
  in.bcc = form.bcc;
  in.subject = form.subject;
  in.body = form.body;
  in.attachments = form.attachments;
  in.replyTo = form.replyTo;
  in.inReplyTo = form.inReplyTo;
  in.references = form.references;
  in.receiptRequest = form.receiptRequest != 0;
  in.scramble = form.scramble != 0;
  in.mailDir = mailDir_;
  // Captures this, so nickname lookups during composing go to this outbox's store and give nullopt
  // for an unknown nickname.
  in.nicknameAddress = [this](const std::string& nick) -> std::optional<std::string> {
    if (const CAddressDetail* a = store_.FindByNickname(nick)) return a->mailAddress;
    return std::nullopt;
  };
  out.message = ComposeMessage(in);
  out.record = record;
  out.created = created;
  if (!out.message.ok) {
    // The mail stays in the unsent folder, saved, to be sent later.
    out.failure = Failure::NotComposed;
    out.path = out.message.path;
    commit_();
    return out;
  }
  // The record takes the composed Message-ID only when composing succeeded.
  store_.SetMessageId(record, out.message.messageId);
  // The mail is in "未送信フォルダ" now: so is it in the index on disk.
  commit_();
  return out;
}

std::string COutbox::StoreFile(const ComposedMail& form) {
  const std::string name = MakeStoreFileName(mailDir_, "SND");
  if (name.empty()) return {};
  const std::string path = JoinPath(mailDir_, name);
  // A failed save removes whatever was written under the new name, so no stray file stays behind.
  if (SaveComposedMail(path, form)) return path;
  RemoveFile(path);
  return {};
}

COutbox::Kept COutbox::KeepForLater(const ComposedMail& form) {
  Kept kept;
  // A template goes to the template folder with no recipient or thread; anything else goes to the
  // unsent folder with the form's own.
  const bool isTemplate = form.templateFlag != 0;
  CFolderDetail* target = store_.FolderOrCreate(isTemplate ? kTemplateFolder : kUnsentFolder);
  const std::string attachmentText = AttachmentListText(form.attachments);
  // One mail of the form with the recipient, text and thread given.
  auto keep = [&](CFolderDetail* folder, const std::string& to, bool asTemplate, const std::string& text,
                  const std::string& inReplyTo, const std::string& references) -> std::string {
    ComposedMail m = form;
    m.to = to;
    m.body = text;
    m.inReplyTo = inReplyTo;
    m.references = references;
    m.templateFlag = asTemplate ? 1 : 0;
    // Records are added only after their file is written, so a failed write leaves no record
    // behind.
    const std::string path = StoreFile(m);
    if (path.empty()) return {};
    auto r = std::make_unique<CMailDetail>();
    r->state = CMailDetail::kComposed;
    r->filePath = path;
    r->date = form.date;
    r->attachFlag = form.attachments.empty() ? 0 : CMailDetail::kAttachmentMark;
    r->attachmentPaths = attachmentText;
    r->from = to;
    r->inReplyTo = inReplyTo;
    r->references = references;
    r->templateFlag = m.templateFlag;
    r->subject = form.subject;
    r->bodyText = text;
    r->receiptRequest = form.receiptRequest;
    r->scrambleFlag = form.scramble;
    folder->AddMail(std::move(r));
    return path;
  };
  kept.firstPath = isTemplate ? keep(target, "", true, form.body, "", "")
                              : keep(target, form.to, false, form.body, form.inReplyTo, form.references);
  kept.ok = !kept.firstPath.empty();
  if (kept.ok && isTemplate && !form.to.empty()) {
    CFolderDetail* unsent = store_.FolderOrCreate(kUnsentFolder);
    // Items are split at commas and trimmed, and empty items are skipped. For example, "a@x, bob"
    // gives "a@x" and "bob"; if "bob" is a nickname whose memo is "Dear Bob", that mail's text is
    // "Dear Bob\r\n" followed by the body.
    for (const std::string& item : SplitKeywords(form.to)) {
      const std::string address = TrimCp932Space(item);
      if (address.empty()) continue;
      const CAddressDetail* entry = store_.FindByAddress(address);
      if (!entry) entry = store_.FindByNickname(address);
      const std::string text = entry ? entry->memo + "\r\n" + form.body : form.body;
      if (keep(unsent, address, false, text, form.inReplyTo, form.references).empty()) {
        kept.ok = false;
        break;
      }
    }
  }
  // Runs even after a failure, so the mails already kept reach the index on disk.
  commit_();
  return kept;
}

void COutbox::FileAsSent(const std::string& recordPath) {
  CFolderDetail* unsent = store_.FindFolder(kUnsentFolder);
  CMailDetail* record = unsent && !recordPath.empty() ? unsent->FindLiveMailByPath(recordPath) : nullptr;
  if (!record) return;  // the user removed it meanwhile: nothing to file
  CFolderDetail* sent = store_.FolderOrCreate(kSentFolder);
  record->state = CMailDetail::kRead;
  // The state is set before the move and again on what MoveMail returns, so the sent entry is read
  // either way.
  if (CMailDetail* moved = store_.MoveMail(record, sent)) moved->state = CMailDetail::kRead;
  // The mail is sent: the index on disk must say so before anything else.
  commit_();
}

}  // namespace fennel
