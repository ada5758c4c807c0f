// The store's side of sending: what a send or a keep-for-later leaves in the
// folders and in the mail directory, also when a file cannot be written, and
// the move to the sent folder.
#include "store/outbox.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "store/folder_detail.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

class OutboxTest : public testing::Test {
 protected:
  // Creates the mail directory under the temporary directory and fills the form and the identity
  // that every test sends from.
  OutboxTest() {
    MakeDirs(mailDir());
    form.to = "jiro@example.jp";
    form.subject = "件名";
    form.body = "本文\r\n";
    form.date = 1700000000;
    identity.userId = "taro";
    identity.mailAddress = "taro@example.jp";
    identity.smtpServer = "smtp.example.jp";
  }
  std::string mailDir() const { return dir / "mail"; }
  // Each COutbox gets a commit callback that counts its calls and always reports success, so tests
  // can check how often the index would be written.
  COutbox Outbox(const std::string& mail) {
    return COutbox(store, mail, [this] {
      ++commits;
      return true;
    });
  }
  // Counts the records that are not deleted in the named folder, and gives 0 when the folder does
  // not exist.
  size_t Live(const std::string& folder) {
    size_t n = 0;
    if (CFolderDetail* f = store.FindFolder(folder))
      for (auto& m : f->mails) n += m->state != CMailDetail::kDeleted;
    return n;
  }
  size_t FilesInMailDir() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(mailDir())) n += e.is_regular_file();
    return n;
  }

  test::TempDir dir;
  CListInfo store;
  ComposedMail form;
  ComposeInput identity;
  int commits = 0;
};

TEST_F(OutboxTest, SendingAgainGivesTheSameEntryAFreshFile) {
  COutbox outbox = Outbox(mailDir());
  COutbox::Prepared first = outbox.PrepareSend("", form, identity);
  ASSERT_EQ(first.failure, COutbox::Failure::None);
  ASSERT_TRUE(first.created);
  // The record's from field holds the recipient, not the sender.
  EXPECT_EQ(first.record->from, "jiro@example.jp");
  EXPECT_EQ(first.record->messageId, first.message.messageId);
  EXPECT_EQ(first.message.recipients, std::vector<std::string>{"jiro@example.jp"});
  EXPECT_EQ(commits, 1) << "the unsent mail is in the index on disk before it goes";
  const std::string firstFile = first.record->filePath;

  form.subject = "直した件名";
  // Passing the earlier file path reuses the same record: nothing is created, the pointer is
  // unchanged, the file name is new and the subject follows the edited form.
  COutbox::Prepared again = outbox.PrepareSend(firstFile, form, identity);
  ASSERT_EQ(again.failure, COutbox::Failure::None);
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.record, first.record);
  EXPECT_NE(again.record->filePath, firstFile);
  EXPECT_EQ(again.record->subject, "直した件名");
  EXPECT_EQ(Live(kUnsentFolder), 1u);

  outbox.FileAsSent(again.record->filePath);
  EXPECT_EQ(Live(kUnsentFolder), 0u);
  ASSERT_EQ(Live(kSentFolder), 1u);
  // The filing moves the record from the unsent folder to the sent one, and by now two more
  // commits have happened since the first send.
  EXPECT_EQ(commits, 3);
  // The user deleted it meanwhile: nothing is filed, nothing is written.
  outbox.FileAsSent(firstFile);
  EXPECT_EQ(Live(kSentFolder), 1u);
  EXPECT_EQ(commits, 3);
}

TEST_F(OutboxTest, MailDirectoryThatTakesNoFileLeavesTheFoldersAsTheyWere) {
  COutbox ok = Outbox(mailDir());
  ASSERT_EQ(ok.PrepareSend("", form, identity).failure, COutbox::Failure::None);
  const std::string kept = store.FindFolder(kUnsentFolder)->mails[0]->filePath;

  COutbox gone = Outbox(dir / "no-such-dir");
  // On a directory that does not exist no file name can be made, so no record is created. Retrying
  // the kept mail fails the same way and leaves its record and path unchanged.
  COutbox::Prepared p = gone.PrepareSend("", form, identity);
  EXPECT_EQ(p.failure, COutbox::Failure::NoFileName);
  EXPECT_EQ(p.record, nullptr);
  p = gone.PrepareSend(kept, form, identity);
  EXPECT_EQ(p.failure, COutbox::Failure::NoFileName);
  EXPECT_EQ(Live(kUnsentFolder), 1u);
  EXPECT_EQ(store.FindFolder(kUnsentFolder)->mails[0]->filePath, kept) << "still names its file";

  COutbox::Kept k = gone.KeepForLater(form);
  // KeepForLater fails there too, with ok false and no path.
  EXPECT_FALSE(k.ok);
  EXPECT_TRUE(k.firstPath.empty());
  EXPECT_EQ(Live(kUnsentFolder), 1u);
}

TEST_F(OutboxTest, TemplateKeepsNoRecipientAndGivesOneUnsentMailEach) {
  form.templateFlag = 1;
  form.to = "jiro@example.jp, hanako@example.jp";
  form.inReplyTo = "<a@example.jp>";
  // A template keeps a record with no from and no In-Reply-To, and a file with no recipients. Each
  // of the two recipients also gets an unsent mail that keeps the reply header, which makes three
  // files in all and a single commit.
  COutbox::Kept k = Outbox(mailDir()).KeepForLater(form);
  ASSERT_TRUE(k.ok);
  ASSERT_EQ(Live(kTemplateFolder), 1u);
  const CMailDetail& t = *store.FindFolder(kTemplateFolder)->mails[0];
  EXPECT_EQ(t.filePath, k.firstPath);
  EXPECT_TRUE(t.from.empty());
  EXPECT_TRUE(t.inReplyTo.empty());
  ComposedMail onDisk;
  ASSERT_TRUE(LoadComposedMail(k.firstPath, onDisk));
  EXPECT_TRUE(onDisk.to.empty());
  EXPECT_EQ(onDisk.templateFlag, 1);
  ASSERT_EQ(Live(kUnsentFolder), 2u);
  EXPECT_EQ(store.FindFolder(kUnsentFolder)->mails[1]->from, "hanako@example.jp");
  EXPECT_EQ(store.FindFolder(kUnsentFolder)->mails[1]->inReplyTo, "<a@example.jp>");
  EXPECT_EQ(FilesInMailDir(), 3u);
  EXPECT_EQ(commits, 1);
}

}  // namespace
}  // namespace fennel
