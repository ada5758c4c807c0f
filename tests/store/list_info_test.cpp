// The store across its folders: folder lookup and removal, mail lookup and
// its index, moves, replies, paths, and the address book.
#include "store/list_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crand.h"
#include "platform/fs.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

using test::ScriptedPrompter;
using test::TempDir;
using test::WriteFile;

// Add gives the folder ownership of a new record through AddMail and returns the pointer the
// folder now holds. The state defaults to kRead, which every lookup here treats as live. With no
// path given, the file path is "/nowhere/" plus the id, so Add(f, "<x>") gets "/nowhere/<x>", the
// path that the by-path lookup in the Message-ID test searches for.
CMailDetail* Add(CFolderDetail* f, const std::string& id, int32_t state = CMailDetail::kRead,
                 const std::string& path = "") {
  auto m = std::make_unique<CMailDetail>();
  m->messageId = id;
  m->state = state;
  m->filePath = path.empty() ? "/nowhere/" + id : path;
  return f->AddMail(std::move(m));
}

// Lists the folder names in the store's own order, so comparing with a vector checks both which
// folders remain and the order they are in.
std::vector<std::string> Names(const CListInfo& store) {
  std::vector<std::string> out;
  for (const auto& f : store.folders) out.push_back(f->name);
  return out;
}

TEST(StoreFolderTest, InboxAndOthersAreMadeOnDemandAndLookupSkipsDeletedFolders) {
  CListInfo store;
  EXPECT_TRUE(store.folders.empty());
  // A lookup on an empty store returns nullptr and creates nothing; only FolderOrCreate adds a
  // folder.
  EXPECT_EQ(store.FindFolder("受信フォルダ"), nullptr);
  CFolderDetail* inbox = store.FolderOrCreate("受信フォルダ");
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(inbox->name, "受信フォルダ");
  // A folder made on demand has empty sort text and an empty parent, like the folders that
  // TopLevelFolders lists in the tree test.
  EXPECT_TRUE(inbox->sortText.empty());
  EXPECT_TRUE(inbox->parent.empty());
  // A second call with the same name returns the same pointer and adds nothing, as the size check
  // confirms.
  EXPECT_EQ(store.FolderOrCreate("受信フォルダ"), inbox);
  EXPECT_EQ(store.folders.size(), 1u);

  CFolderDetail* first = store.AddFolder("仕事");
  // AddFolder does not refuse a name already in use, so two folders named the same can exist side
  // by side. FindFolder returns the first one in list order that is not being deleted.
  CFolderDetail* second = store.AddFolder("仕事");
  EXPECT_EQ(store.FindFolder("仕事"), first);
  first->state = CFolderDetail::kBeingDeleted;
  EXPECT_EQ(store.FindFolder("仕事"), second);
  second->state = CFolderDetail::kBeingDeleted;
  EXPECT_EQ(store.FindFolder("仕事"), nullptr);
  // A folder being deleted does not count as there: a new one is made.
  CFolderDetail* third = store.FolderOrCreate("仕事");
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  // Matching is by the exact string, so a different string for the same word finds nothing.
  EXPECT_EQ(store.FindFolder("しごと"), nullptr);
}

// The fixture puts real files in a temporary directory so that deletions can be seen on disk. Its
// scripted prompter records any question shown to the user.
class StoreFilesTest : public ::testing::Test {
 protected:
  // Writes a one-byte file and adds a record whose Message-ID is the file name in angle brackets
  // and whose path points at that file. FindMailById("<name>") and Exists(name) therefore refer to
  // the same mail.
  CMailDetail* AddWithFile(CFolderDetail* f, const std::string& name, int32_t state = CMailDetail::kRead) {
    WriteFile(dir_ / name, "x");
    return Add(f, "<" + name + ">", state, dir_ / name);
  }
  bool Exists(const std::string& name) const { return FileExists(dir_ / name); }

  TempDir dir_;
  CListInfo store_;
  ScriptedPrompter prompter_;
};

TEST_F(StoreFilesTest, DeleteFolderDeletesTheFilesOfItsMails) {
  CFolderDetail* work = store_.AddFolder("仕事");
  CFolderDetail* other = store_.AddFolder("私用");
  AddWithFile(work, "SNDaaaaa.tmp");
  AddWithFile(work, "SNDbbbbb.tmp", CMailDetail::kDeleted);
  AddWithFile(other, "SNDccccc.tmp");
  // DeleteFolder removes the folder and deletes the files of its records that are not in the
  // deleted state. A record already marked deleted keeps its file, and a mail in another folder is
  // left alone.
  store_.DeleteFolder("仕事", &prompter_);
  EXPECT_EQ(Names(store_), std::vector<std::string>{"私用"});
  EXPECT_FALSE(Exists("SNDaaaaa.tmp"));
  EXPECT_TRUE(Exists("SNDbbbbb.tmp"));  // state 2: someone else's file now
  EXPECT_TRUE(Exists("SNDccccc.tmp"));
  EXPECT_EQ(store_.FindMailById("<SNDaaaaa.tmp>"), nullptr);
  EXPECT_NE(store_.FindMailById("<SNDccccc.tmp>"), nullptr);
  // Nothing was shown through the prompter, so this deletion asks the user nothing.
  EXPECT_TRUE(prompter_.shown.empty());
}

// Also with a second folder of the same name, as restoring a folder file
// may leave behind: no message file is deleted.
TEST_F(StoreFilesTest, DeleteFolderKeepingFilesLeavesEveryFile) {
  CFolderDetail* work = store_.AddFolder("仕事");
  store_.AddFolder("私用");
  CFolderDetail* twin = store_.AddFolder("仕事");
  AddWithFile(work, "RCVaaaaa.tmp", CMailDetail::kUnread);
  AddWithFile(work, "RCVbbbbb.tmp");
  AddWithFile(twin, "RCVccccc.tmp");
  // Both folders named 仕事 go, including the twin, and every file stays on disk. Neither folder's
  // records answer id lookups afterwards.
  store_.DeleteFolderKeepingFiles("仕事", &prompter_);
  EXPECT_EQ(Names(store_), std::vector<std::string>{"私用"});
  EXPECT_TRUE(Exists("RCVaaaaa.tmp"));
  EXPECT_TRUE(Exists("RCVbbbbb.tmp"));
  EXPECT_TRUE(Exists("RCVccccc.tmp"));
  EXPECT_EQ(store_.FindMailById("<RCVaaaaa.tmp>"), nullptr);
  EXPECT_EQ(store_.FindMailById("<RCVccccc.tmp>"), nullptr);
}

TEST(StoreMailTest, FindMailByIdTakesTheFirstLiveOneInFolderThenListOrder) {
  CListInfo store;
  CFolderDetail* a = store.AddFolder("A");
  CFolderDetail* b = store.AddFolder("B");
  CFolderDetail* c = store.AddFolder("C");
  // Added to the later folder first: folder order decides, not age.
  CMailDetail* inC = Add(c, "<x>");
  // Within B the first record is deleted, so B's first live match is inB2. An unread record counts
  // as live just as a read one does.
  CMailDetail* inB1 = Add(b, "<x>", CMailDetail::kDeleted);
  CMailDetail* inB2 = Add(b, "<x>", CMailDetail::kUnread);
  CMailDetail* inB3 = Add(b, "<x>");
  CMailDetail* inA = Add(a, "<x>");
  // The store walks folders in list order A, B, C and returns the first live match, so A's record
  // wins although it was added last.
  EXPECT_EQ(store.FindMailById("<x>"), inA);
  EXPECT_EQ(b->FindMailById("<x>"), inB2);
  // Marking a folder as being deleted hides all of its mails from store lookups, so the search
  // falls through to B.
  a->state = CFolderDetail::kBeingDeleted;
  EXPECT_EQ(store.FindMailById("<x>"), inB2);
  inB2->state = CMailDetail::kDeleted;
  EXPECT_EQ(store.FindMailById("<x>"), inB3);
  EXPECT_EQ(b->FindMailById("<x>"), inB3);
  EXPECT_EQ(b->FindMailByPath("/nowhere/<x>"), inB1);  // by path: any state
  inB3->state = CMailDetail::kDeleted;
  // With every B record now deleted, the only live match left is the one in C.
  EXPECT_EQ(store.FindMailById("<x>"), inC);
  EXPECT_FALSE(store.HasMessageId("<y>"));

  std::vector<std::string> ids;
  Add(c, "<z>");
  // A is still marked as being deleted, so this id stays out of the collected list.
  Add(a, "<in-deleted-folder>");
  // All of B's records are deleted and A is being deleted, so only C contributes: its "<x>" and
  // then "<z>", in the order they were added.
  store.CollectMessageIds(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"<x>", "<z>"}));
}

TEST(StoreMailTest, LiveRecordsByPathAndKeysThatChange) {
  CListInfo store;
  CFolderDetail* a = store.AddFolder("A");
  CFolderDetail* b = store.AddFolder("B");
  // Two records share one file path: a deleted one in A and a live one in B. The store's
  // live-by-path lookup passes over the deleted one.
  Add(a, "<g>", CMailDetail::kDeleted, "/mail/SNDaaaaa.tmp");
  CMailDetail* live = Add(b, "<l>", CMailDetail::kRead, "/mail/SNDaaaaa.tmp");
  EXPECT_EQ(store.FindLiveMailByPath("/mail/SNDaaaaa.tmp"), live);
  EXPECT_EQ(a->FindLiveMailByPath("/mail/SNDaaaaa.tmp"), nullptr) << "only a deleted one there";
  EXPECT_EQ(b->FindLiveMailByPath("/mail/SNDaaaaa.tmp"), live);
  // A record that gets a new file and a new Message-ID is found under them
  // (the index was built by the lookups above).
  store.SetFilePath(live, "/mail/SNDbbbbb.tmp");
  store.SetMessageId(live, "<new>");
  EXPECT_EQ(store.FindLiveMailByPath("/mail/SNDbbbbb.tmp"), live);
  // Changing the keys through the store moves the record in the index. The old path and the old
  // Message-ID no longer find it, either in the store or in its folder.
  EXPECT_EQ(b->FindLiveMailByPath("/mail/SNDaaaaa.tmp"), nullptr);
  EXPECT_EQ(store.FindMailById("<new>"), live);
  EXPECT_EQ(store.FindMailById("<l>"), nullptr);
  EXPECT_EQ(b->FindMailById("<new>"), live);
}

TEST(StoreMailTest, MoveMailCopiesAndMarksTheOriginal) {
  CListInfo store;
  CFolderDetail* inbox = store.AddFolder("受信フォルダ");
  CFolderDetail* work = store.AddFolder("仕事");
  CMailDetail* m = Add(inbox, "<m>", CMailDetail::kUnread, "/mail/RCVaaaaa.tmp");
  m->subject = "件名";
  m->receiptRequest = 1;
  m->priority = 4;
  // MoveMail adds a copy to the target folder and returns it. The original stays in the source
  // list marked deleted, so both folders hold a record naming the same file.
  CMailDetail* moved = store.MoveMail(m, work);
  ASSERT_NE(moved, nullptr);
  ASSERT_EQ(work->mails.size(), 1u);
  EXPECT_EQ(work->mails[0].get(), moved);
  EXPECT_EQ(moved->subject, "件名");
  EXPECT_EQ(moved->filePath, "/mail/RCVaaaaa.tmp");
  EXPECT_EQ(moved->state, CMailDetail::kUnread);
  // The priority the user set and the receipt still to be asked go along.
  EXPECT_EQ(moved->receiptRequest, 1);
  // CopyOf resets receiptRequest and priority to 0, as the mail copy test shows, yet the moved
  // record keeps both values.
  EXPECT_EQ(moved->priority, 4);
  EXPECT_EQ(m->state, CMailDetail::kDeleted);
  EXPECT_EQ(inbox->mails.size(), 1u);
  // FolderOf reports the folder that now holds the copy, not the one the original came from.
  EXPECT_EQ(store.FolderOf(moved), work);
  EXPECT_EQ(store.FindMailById("<m>"), moved);
  // Purge drops the deleted original from the inbox list. The copy in work is untouched and is
  // still found by its id.
  inbox->Purge();
  EXPECT_TRUE(inbox->mails.empty());
  EXPECT_EQ(store.FindMailById("<m>"), moved);
}

TEST(StoreMailTest, CollectRepliesSkipsUnsentAndTemplates) {
  CListInfo store;
  const char* folders[] = {"受信フォルダ", "未送信フォルダ", "テンプレート", "送信フォルダ"};
  for (const char* name : folders) {
    // Every folder gets one reply to "<root>", each with a Message-ID that names its folder, so
    // the result shows which folders were searched.
    CMailDetail* m = Add(store.AddFolder(name), std::string("<re-") + name + ">");
    m->inReplyTo = "<root>";
  }
  std::vector<std::string> ids;
  for (CMailDetail* m : store.CollectReplies("<root>")) ids.push_back(m->messageId);
  // Only the replies in the inbox and the sent folder come back, in folder order; the unsent and
  // template folders are skipped.
  EXPECT_EQ(ids, (std::vector<std::string>{"<re-受信フォルダ>", "<re-送信フォルダ>"}));
}

TEST(StoreMailTest, ReplaceInPathsRewritesFileAndAttachmentPaths) {
  CListInfo store;
  CFolderDetail* f = store.AddFolder("送信フォルダ");
  CMailDetail* m = Add(f, "<m>", CMailDetail::kRead, "/old/mail/SNDaaaaa.tmp");
  m->attachmentPaths = "/old/mail/a.pdf\r\n/old/mail/b.pdf\r\n";
  CMailDetail* other = Add(f, "<o>", CMailDetail::kRead, "/elsewhere/SNDbbbbb.tmp");
  // The lookup comes before the rewrite so that an entry under the old path already exists; the
  // last check then shows that ReplaceInPaths moved it rather than leaving it behind.
  EXPECT_EQ(f->FindMailByPath("/old/mail/SNDaaaaa.tmp"), m);  // indexed under the old path
  // The new prefix still contains the old one, yet each path is rewritten only once:
  // "/old/mail/a.pdf" becomes "/new/old/mail/a.pdf" and grows no further. Every CR LF separated
  // attachment path is rewritten, and paths without the prefix stay as they were.
  store.ReplaceInPaths("/old/mail", "/new/old/mail");
  EXPECT_EQ(m->filePath, "/new/old/mail/SNDaaaaa.tmp");
  EXPECT_EQ(m->attachmentPaths, "/new/old/mail/a.pdf\r\n/new/old/mail/b.pdf\r\n");
  EXPECT_EQ(other->filePath, "/elsewhere/SNDbbbbb.tmp");
  EXPECT_EQ(f->FindMailByPath("/new/old/mail/SNDaaaaa.tmp"), m);
  EXPECT_EQ(f->FindMailByPath("/old/mail/SNDaaaaa.tmp"), nullptr);
}

TEST(StoreFolderTest, TreeCounts) {
  CListInfo store;
  CFolderDetail* inbox = store.AddFolder("受信フォルダ");
  // The last argument names the parent folder. 下 hangs under 仕事, which makes it a grandchild of
  // the inbox.
  CFolderDetail* work = store.AddFolder("仕事", 0, 0, "", "受信フォルダ");
  CFolderDetail* club = store.AddFolder("部活", 0, 0, "", "受信フォルダ");
  CFolderDetail* deep = store.AddFolder("下", 0, 0, "", "仕事");
  store.AddFolder("送信フォルダ");
  Add(inbox, "<i>", CMailDetail::kUnread);
  Add(work, "<w1>", CMailDetail::kUnread);
  Add(work, "<w2>", CMailDetail::kUnread);
  Add(work, "<w3>", CMailDetail::kRead);
  Add(club, "<c1>", CMailDetail::kUnread);
  Add(deep, "<d1>", CMailDetail::kUnread);
  std::vector<std::string> top;
  store.TopLevelFolders(top);
  // Only folders with no parent are listed, in list order.
  EXPECT_EQ(top, (std::vector<std::string>{"受信フォルダ", "送信フォルダ"}));
  // Only direct children are counted: the inbox has 仕事 and 部活, and 下 is not counted for it.
  EXPECT_EQ(store.CountChildren("受信フォルダ"), 2);
  EXPECT_EQ(store.CountChildren("仕事"), 1);
  EXPECT_EQ(store.CountChildren("送信フォルダ"), 0);
  // For the inbox, 3 = 2 unread in 仕事 + 1 in 部活. The inbox's own unread mail, the grandchild's
  // unread mail and the read w3 are not counted. For 仕事 the 1 comes from 下.
  EXPECT_EQ(store.ChildrenUnread("受信フォルダ"), 3);
  EXPECT_EQ(store.ChildrenUnread("仕事"), 1);
}

TEST(StoreAddressTest, LookupsCategoriesAndMembers) {
  CListInfo store;
  // A kFolder entry with no address serves as a category, and the other entries name their
  // category in the last argument. はなこ names 仕事 before the 仕事 entry itself is added.
  store.AddAddress("友人", "", "", "", CAddressDetail::kFolder, "");
  store.AddAddress("たろう", "taro@example.jp", "山田太郎", "", CAddressDetail::kMale, "友人");
  store.AddAddress("はなこ", "hanako@example.jp", "佐藤花子", "", CAddressDetail::kFemale, "仕事");
  store.AddAddress("じろう", "jiro@example.jp", "山田次郎", "", CAddressDetail::kMale, "友人");
  store.AddAddress("仕事", "", "", "", CAddressDetail::kFolder, "");
  ASSERT_NE(store.FindByNickname("はなこ"), nullptr);
  EXPECT_EQ(store.FindByNickname("はなこ")->mailAddress, "hanako@example.jp");
  EXPECT_EQ(store.FindByAddress("taro@example.jp")->nickname, "たろう");
  // Address lookup is exact: a different letter case or a trailing blank finds nothing, and a
  // nickname must match in full.
  EXPECT_EQ(store.FindByAddress("Taro@example.jp"), nullptr);
  EXPECT_EQ(store.FindByAddress("taro@example.jp "), nullptr);
  EXPECT_EQ(store.FindByNickname("たろ"), nullptr);
  EXPECT_EQ(store.CountInCategory("友人"), 2);
  // An unknown category counts 0 rather than failing.
  EXPECT_EQ(store.CountInCategory("家族"), 0);
  std::vector<std::string> folders;
  store.AddressFolders(folders);
  // Category entries come back in the order they were added.
  EXPECT_EQ(folders, (std::vector<std::string>{"友人", "仕事"}));
  // Members joins the nicknames of a category with commas and no blanks, in the order they were
  // added. An unknown category gives an empty string, and はなこ counts for 仕事 although she was added
  // before the category entry.
  EXPECT_EQ(store.Members("友人"), "たろう,じろう");
  EXPECT_EQ(store.Members("仕事"), "はなこ");
  EXPECT_EQ(store.Members("家族"), "");
}

// ---- The index kept in step with the folders

// What the lookups must answer, found by walking the lists.
CMailDetail* ScanById(const CListInfo& store, const std::string& id) {
  // This gives the reference answer: folders being deleted are skipped, and the first record in
  // list order with a matching id that is not deleted is returned.
  for (const auto& f : store.folders) {
    if (f->state == CFolderDetail::kBeingDeleted) continue;
    for (const auto& m : f->mails)
      if (m->messageId == id && m->state != CMailDetail::kDeleted) return m.get();
  }
  return nullptr;
}
// Applies the same rule within one folder without looking at the folder's own state, matching what
// the folder-level FindMailById is expected to return.
CMailDetail* ScanInFolderById(const CFolderDetail& f, const std::string& id) {
  for (const auto& m : f.mails)
    if (m->messageId == id && m->state != CMailDetail::kDeleted) return m.get();
  return nullptr;
}
// Matches records in any state, deleted ones included, as the folder's FindMailByPath does.
CMailDetail* ScanInFolderByPath(const CFolderDetail& f, const std::string& path) {
  for (const auto& m : f.mails)
    if (m->filePath == path) return m.get();
  return nullptr;
}

// Drives a store through random operations from a seeded CRand, so each seed replays the same
// sequence. After every step, Check compares each indexed lookup with a plain scan of the lists.
class IndexWalk {
 public:
  explicit IndexWalk(uint32_t seed) : rng_(seed) {}

  // Gives a value in [0, n), and 0 when n is 0 or less, so no division by zero happens; callers
  // check for empty lists before indexing.
  int Pick(int n) { return n <= 0 ? 0 : rng_.Next() % n; }
  // Only six ids and ten paths (two directories times five names) are used, so duplicate keys come
  // up often. Check probes exactly this set.
  std::string Id() { return "<id" + std::to_string(Pick(6)) + ">"; }
  // The "/d0/" and "/d1/" parts are what the ReplaceInPaths case swaps, so a rewrite moves a
  // record between two paths that Check probes.
  std::string Path() { return root_ + "/d" + std::to_string(Pick(2)) + "/RCVm" + std::to_string(Pick(5)) + ".tmp"; }
  CFolderDetail* Folder(CListInfo& s) {
    return s.folders.empty() ? nullptr : s.folders[Pick(static_cast<int>(s.folders.size()))].get();
  }
  // Picks a random folder, then a random record in it. It returns nullptr when the store has no
  // folders or the chosen folder is empty.
  CMailDetail* Mail(CListInfo& s) {
    CFolderDetail* f = Folder(s);
    if (!f || f->mails.empty()) return nullptr;
    return f->mails[Pick(static_cast<int>(f->mails.size()))].get();
  }

  // One operation; returns its name for the failure message.
  std::string Step(std::unique_ptr<CListInfo>& store) {
    // The store is taken as an owning pointer because the reload case replaces it with a newly
    // read one.
    CListInfo& s = *store;
    // Pick(12) gives 0 to 11: AddMail takes three of the twelve values so the store keeps growing,
    // and the default branch, value 11 only, reloads.
    switch (Pick(12)) {
      case 0:
      case 1:
      case 2:
        if (CFolderDetail* f = Folder(s)) {
          auto m = std::make_unique<CMailDetail>();
          m->messageId = Id();
          m->filePath = Path();
          // The state is any value from 0 to 3, so a record may start out deleted.
          m->state = Pick(4);
          f->AddMail(std::move(m));
        }
        return "AddMail";
      case 3:
        if (CMailDetail* m = Mail(s)) {
          // TakeMail hands ownership back out of the folder. Half the time the record is put into
          // a random folder, possibly the same one; otherwise it is destroyed when taken goes out
          // of scope.
          std::unique_ptr<CMailDetail> taken = s.FolderOf(m)->TakeMail(m);
          if (Pick(2) == 0) Folder(s)->AddMail(std::move(taken));  // put back somewhere
        }
        return "TakeMail";
      case 4:
        if (CFolderDetail* f = Folder(s)) {
          const char* selectors[] = {"ALL", "KENSAKU_ALL", "AFTER_ALL"};
          // One call in four passes one of the selector strings, and the rest pass a Message-ID;
          // no prompter is given.
          f->DeleteMails(Pick(4) == 0 ? std::string(selectors[Pick(3)]) : Id(), nullptr);
        }
        return "DeleteMails";
      case 5:
        if (CMailDetail* m = Mail(s)) s.FolderOf(m)->DeleteMail(m, nullptr);
        return "DeleteMail";
      case 6:
        if (CFolderDetail* f = Folder(s)) f->Purge();
        return "Purge";
      case 7:
        if (CMailDetail* m = Mail(s)) s.MoveMail(m, Folder(s));
        return "MoveMail";
      case 8:
        // Both directions are equally likely, so paths keep moving back and forth between the two
        // directories.
        if (Pick(2) == 0) s.ReplaceInPaths("/d0/", "/d1/"); else s.ReplaceInPaths("/d1/", "/d0/");
        return "ReplaceInPaths";
      case 9:
        // The state is set directly on the record, not through the store, and the Check after this
        // step requires every lookup to agree with a scan done under the new state.
        if (CMailDetail* m = Mail(s)) m->state = Pick(4);
        return "state change";
      case 10:
        // One time in three a folder is added, possibly under a name already in use. Otherwise a
        // random folder toggles between state 0 and kBeingDeleted.
        if (Pick(3) == 0) {
          const char* names[] = {"受信フォルダ", "未送信フォルダ", "仕事"};
          s.AddFolder(names[Pick(3)]);
        } else if (CFolderDetail* f = Folder(s)) {
          f->state = f->state == 0 ? CFolderDetail::kBeingDeleted : 0;
        }
        return "folder";
      default: {
        // The store is written to bytes and read back into a new CListInfo. The inner block ends
        // the writing archive's scope after Flush and before sink.bytes is read.
        StringSink sink;
        {
          CArchive out(sink);
          s.Serialize(out);
          out.Flush();
        }
        auto loaded = std::make_unique<CListInfo>();
        StringSource src(sink.bytes);
        CArchive in(src);
        loaded->Serialize(in);
        // Replacing the store destroys the old one with its records, so later steps and checks see
        // only the loaded store.
        store = std::move(loaded);
        return "reload";
      }
    }
  }

  // Every probe id is compared at store level and in each folder, and every probe path in each
  // folder. Each record must also report its own folder through FolderOf. An ASSERT failure ends
  // Check at the first mismatch.
  void Check(const CListInfo& s, const std::string& what) {
    for (int i = 0; i < 6; ++i) {
      const std::string id = "<id" + std::to_string(i) + ">";
      ASSERT_EQ(s.FindMailById(id), ScanById(s, id)) << what << " " << id;
      for (const auto& f : s.folders) ASSERT_EQ(f->FindMailById(id), ScanInFolderById(*f, id)) << what << " " << id;
    }
    for (int d = 0; d < 2; ++d)
      for (int i = 0; i < 5; ++i) {
        const std::string path = root_ + "/d" + std::to_string(d) + "/RCVm" + std::to_string(i) + ".tmp";
        for (const auto& f : s.folders)
          ASSERT_EQ(f->FindMailByPath(path), ScanInFolderByPath(*f, path)) << what << " " << path;
      }
    for (const auto& f : s.folders)
      for (const auto& m : f->mails) ASSERT_EQ(s.FolderOf(m.get()), f.get()) << what;
  }

  // Path and Check build paths from this shared prefix. Nothing here writes files, so the paths
  // need not exist.
  std::string root_ = "/nowhere";

 private:
  CRand rng_;
};

TEST(StoreIndexTest, LookupsAgreeWithAScanAfterEveryOperation) {
  for (uint32_t seed : {1u, 7u, 2024u}) {
    IndexWalk walk(seed);
    auto store = std::make_unique<CListInfo>();
    store->AddFolder("受信フォルダ");
    store->AddFolder("仕事");
    store->AddFolder("未送信フォルダ");
    // Each seed runs 600 steps, and the trace names the seed, the step and the operation.
    for (int step = 0; step < 600; ++step) {
      const std::string what = walk.Step(store);
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what);
      walk.Check(*store, what);
      // An ASSERT failure inside Check returns only from Check, so the loop tests for a fatal
      // failure and stops the whole test.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace fennel
