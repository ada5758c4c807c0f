// fennel-cli end to end: the program run as a user would run it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/record_file.h"
#include "config/scramble.h"
#include "platform/text.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// Runs the command-line program against a fresh temporary directory for each test. Cli puts --home
// and --profile-dir first, so every run reads and writes only inside that directory.
class CliTest : public testing::Test {
 protected:
  test::ProcessResult Cli(std::vector<std::string> args, const std::string& input = "",
                          std::map<std::string, std::string> env = {}) {
    std::vector<std::string> all = {"--home", home, "--profile-dir", profile};
    all.insert(all.end(), args.begin(), args.end());
    // emplace leaves in place a password the test passed and otherwise sets an empty one, so a
    // value from the runner's own environment never reaches the program.
    env.emplace("FENNEL_PASSWORD", "");
    return test::RunProcess(FENNEL_CLI_PATH, all, input, env);
  }
  test::TempDir dir;
  std::string home = dir / "home";
  std::string profile = dir / "profile";
};

// Gives four bytes, least significant first: Le32(110) is 0x6E, 0, 0, 0.
std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}
// Gives one length byte, then the bytes: Str("taro") is the byte 4 followed by "taro", and Str("")
// is a single zero byte.
std::string Str(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

TEST_F(CliTest, CreatedUserFileHasTheRecordLayout) {
  auto r = Cli({"--user", "taro", "--password-stdin", "create-user"}, "secret\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string bytes = test::ReadFile(home + "/taro.id");

  // Assembled by hand, field by field, independently of the archive code.
  std::string expect = Str("taro") + Str(ScramblePassword("secret"));
  // This makes sure the four time bytes exist before they are read from the file itself; their
  // value depends on the clock, so they are taken as they stand.
  ASSERT_GT(bytes.size(), expect.size() + 4);
  const std::string time = bytes.substr(expect.size(), 4);  // the creation time, whatever it is
  expect += time;
  expect += Str("") + Str("") + Str("taro") + Str("") + Str("taro") + Str("secret") + Str(home + "/taro");
  expect += Le32(25) + Le32(110) + Le32(1) + Le32(0);  // ports, leave on server, interval
  expect += Str("") + Str("") + Str("") + Str("") + Str("");  // signatures, default page, receipt text
  for (int i = 0; i < 10; ++i) expect += Le32(0);           // time-out .. message window width
  expect += std::string(14, '\0');                          // seven empty lists
  EXPECT_EQ(bytes, expect);
  // past.fnl must hold exactly the same bytes as the new ID file.
  EXPECT_EQ(test::ReadFile(home + "/past.fnl"), expect);
  struct stat st;
  ASSERT_EQ(stat((home + "/taro.id").c_str(), &st), 0);
  // The ID file holds the plain password as well as the scrambled one, and only the owner may read
  // or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CliTest, SettingsSetAndRefusals) {
  ASSERT_EQ(Cli({"--user", "taro", "--password-stdin", "create-user"}, "secret\n").exitCode, 0);

  // The password comes from FENNEL_PASSWORD rather than stdin, and the full name is passed as
  // UTF-8, the way a terminal passes it.
  auto r = Cli({"--user", "taro", "set", "pop_server=pop.example.jp", "pop_port=995", Cp932ToUtf8("full_name=山田 太郎"),
                "pop_auth=1"},
               "", {{"FENNEL_PASSWORD", "secret"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // A separate run reads the settings back, so the values set above must have been saved to disk,
  // not just held in memory.
  r = Cli({"--user", "taro", "--password-stdin", "settings"}, "secret\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("pop_server = pop.example.jp\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pop_port = 995\n"), std::string::npos);
  EXPECT_NE(r.out.find(Cp932ToUtf8("full_name = 山田 太郎\n")), std::string::npos);
  EXPECT_NE(r.out.find("mail_password = ********\n"), std::string::npos);
  EXPECT_NE(r.out.find("pop_auth = 1\n"), std::string::npos) << "kept in the profile";
  // pop_auth takes a number; a word is a usage error with exit code 2.
  EXPECT_EQ(Cli({"--user", "taro", "set", "pop_auth=yes"}, "", {{"FENNEL_PASSWORD", "secret"}}).exitCode, 2);
  // The charset of outgoing mail, per user in the profile.
  EXPECT_NE(r.out.find("mail_charset = ISO-2022-JP\n"), std::string::npos) << "the default";
  ASSERT_EQ(Cli({"--user", "taro", "set", Cp932ToUtf8("mail_charset=自動")}, "", {{"FENNEL_PASSWORD", "secret"}}).exitCode, 0);
  EXPECT_NE(Cli({"--user", "taro", "settings"}, "", {{"FENNEL_PASSWORD", "secret"}}).out.find(Cp932ToUtf8("mail_charset = 自動\n")),
            std::string::npos);
  // Only the charsets the program knows are taken; an unknown one is refused with 2.
  EXPECT_EQ(Cli({"--user", "taro", "set", "mail_charset=latin1"}, "", {{"FENNEL_PASSWORD", "secret"}}).exitCode, 2);
  // r.out is still the output of the settings run above, and the password must appear nowhere in
  // it.
  EXPECT_EQ(r.out.find("secret"), std::string::npos) << "passwords are masked";
  // The ID file holds the name in CP932.
  EXPECT_NE(test::ReadFile(home + "/taro.id").find("山田 太郎"), std::string::npos);

  // A wrong password fails with exit code 1, an error message on stderr and nothing on stdout.
  r = Cli({"--user", "taro", "--password-stdin", "settings"}, "wrong\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(Cp932ToUtf8("ﾊﾟｽﾜｰﾄﾞが正しくありません。")), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());

  // A user with no ID file fails with 1.
  r = Cli({"--user", "hanako", "settings"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(Cp932ToUtf8("ユーザーＩＤファイルが存在しません。")), std::string::npos) << r.err;
}

// The connection settings: words checked before anything is touched, ports
// that follow the security while they are at its proposal, a sub-account's
// own, the trusted certificates as a list.
TEST_F(CliTest, SecuritySettings) {
  const std::map<std::string, std::string> pw = {{"FENNEL_PASSWORD", "secret"}};
  // Puts the user before the given arguments and passes the password through the environment.
  auto cli = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--user", "taro"});
    return Cli(args, "", pw);
  };
  ASSERT_EQ(cli({"create-user"}).exitCode, 0);
  // Plain port numbers are set first, so the next command can show the ports moving with the
  // security.
  ASSERT_EQ(cli({"set", "pop_port=110", "smtp_port=25"}).exitCode, 0);
  ASSERT_EQ(cli({"set", "pop_security=tls", "smtp_security=starttls", "smtp_auth=password"}).exitCode, 0);
  std::string out = cli({"settings"}).out;
  // Setting tls moved the POP port from 110 to 995, and starttls moved the SMTP port from 25 to
  // 587.
  for (const char* line : {"pop_port = 995\n", "smtp_port = 587\n", "pop_security = tls\n",
                           "smtp_security = starttls\n", "smtp_auth = password\n", "smtp_plain_auth = 0\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  // A port of the user's own stays.
  ASSERT_EQ(cli({"set", "smtp_port=2525"}).exitCode, 0);
  // SMTP keeps 2525 when its security changes, because that port was set by hand; a port given in
  // the same command as the security, here 1110, wins as well.
  ASSERT_EQ(cli({"set", "smtp_security=tls", "pop_security=starttls", "pop_port=1110"}).exitCode, 0);
  out = cli({"settings"}).out;
  EXPECT_NE(out.find("smtp_port = 2525\n"), std::string::npos) << out;
  EXPECT_NE(out.find("pop_port = 1110\n"), std::string::npos) << out;
  // Refusals, and nothing of a refused command is kept.
  for (std::vector<std::string> bad : {std::vector<std::string>{"set", "pop_security=ssl"},
                                       {"set", "smtp_auth=kerberos"},
                                       {"set", "subaccount.1.smtp_auth=password"},
                                       {"set", "trusted_certificates=host:995=1234"},
                                       {"--trust-fingerprint", "abc", "settings"},
                                       {"set", "pop_login=oauth2", "pop_security=maybe"}})
    EXPECT_EQ(cli(bad).exitCode, 2) << bad.back();
  // The last refused case paired a valid pop_login with an invalid pop_security. pop_login still
  // reads password, so a refused command keeps none of its assignments.
  EXPECT_NE(cli({"settings"}).out.find("pop_login = password\n"), std::string::npos);

  // A fingerprint is 64 hexadecimal digits; lower-case input is shown back in upper case, and two
  // entries are separated by a space.
  const std::string fp(64, 'a');
  ASSERT_EQ(cli({"set", "trusted_certificates=mail.example.jp:995=" + fp + " smtp.example.jp:465=" + fp}).exitCode, 0);
  out = cli({"settings"}).out;
  EXPECT_NE(out.find("trusted_certificates = mail.example.jp:995=" + std::string(64, 'A') + " smtp.example.jp:465="),
            std::string::npos)
      << out;
  // An empty value clears the list.
  ASSERT_EQ(cli({"set", "trusted_certificates="}).exitCode, 0);
  EXPECT_NE(cli({"settings"}).out.find("trusted_certificates = \n"), std::string::npos);
  // The setting name is valid, but with no sub-account the command fails at run time with 1, not
  // as a usage error with 2.
  EXPECT_EQ(cli({"set", "subaccount.1.pop_security=tls"}).exitCode, 1) << "there is no sub-account yet";
}

TEST_F(CliTest, UsageErrorsChangeNothing) {
  ASSERT_EQ(Cli({"--user", "taro", "--password-stdin", "create-user"}, "secret\n").exitCode, 0);
  // Snapshot of the ID file; every refused command below must leave it unchanged byte for byte.
  const std::string before = test::ReadFile(home + "/taro.id");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--user", "taro"},
      {"settings"},
      {"--user", "taro", "frobnicate"},
      {"--user", "taro", "--password", "secret", "settings"},
      {"--user", "taro", "set"},
      {"--user", "taro", "set", "no_such_field=1"},
      {"--user", "taro", "set", "pop_port=abc"},
      {"--user", "taro", "set", "user_id=jiro"},
      {"--user", "taro", "settings", "extra"},
  };
  for (const auto& args : cases) {
    auto r = Cli(args, "", {{"FENNEL_PASSWORD", "secret"}});
    // Each case is a usage error with exit code 2, even though the correct password is in the
    // environment.
    EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args) << r.err;
  }
  EXPECT_EQ(test::ReadFile(home + "/taro.id"), before);
}

// show prints readable Japanese whatever the mail's charset; a file with
// LF line ends is read as its stored CR LF form.
TEST_F(CliTest, ShowPrintsTheTextViewInUtf8) {
  const std::string fixtures = FENNEL_FIXTURES_DIR;
  // Each fixture comes with a text the printed view must contain; u8 literals are UTF-8 by the
  // language, whatever charset the mail uses.
  struct Case {
    const char* file;
    const char8_t* expect;  // UTF-8, in the output
  };
  const Case cases[] = {
      {"jis_plain.eml", u8"来週の会議は①番会議室です。\n"},
      {"sjis.eml", u8"シフトJISの本文①です。\n"},
      {"utf8.eml", u8"日本語の本文です。"},
      {"mixed_attachment.eml", u8"--添付ファイル--\n見積書.pdf\n"},
  };
  for (const Case& c : cases) {
    // Runs without a user or home; --save-dir says where attachments are written.
    auto r = test::RunProcess(FENNEL_CLI_PATH, {"show", "--save-dir", dir / "att", fixtures + "/" + c.file});
    EXPECT_EQ(r.exitCode, 0) << c.file << r.err;
    EXPECT_NE(r.out.find(reinterpret_cast<const char*>(c.expect)), std::string::npos) << c.file << "\n" << r.out;
    // The output has LF line ends only, whatever the mail used.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
  // The attachment of the multipart fixture is saved under its decoded Japanese name.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir / "att") / u8"見積書.pdf"));

  // LF line ends.
  std::string crlf = test::ReadFile(fixtures + "/rfc822.eml");
  std::string lf;
  for (char ch : crlf)
    if (ch != '\r') lf.push_back(ch);
  // Every CR is stripped and a "From " envelope line is put in front, and show must still find the
  // Subject header.
  test::WriteFile(dir / "lf.eml", "From sender@example.jp Mon Dec  7 09:00:00 2026\n" + lf);
  auto r = test::RunProcess(FENNEL_CLI_PATH, {"show", "--save-dir", dir / "att", dir / "lf.eml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find(reinterpret_cast<const char*>(u8"\tSubject: 元の件名\n")), std::string::npos) << r.out;

  auto html = test::RunProcess(FENNEL_CLI_PATH, {"show", "--html", "--save-dir", dir / "att",
                                                 fixtures + "/alternative_html.eml"});
  EXPECT_EQ(html.exitCode, 0);
  // With --html the output begins with "<p>\n<html>".
  EXPECT_EQ(html.out.rfind("<p>\n<html>", 0), 0u) << html.out;

  // A missing mail file fails at run time with 1; no file argument at all is a usage error, 2.
  EXPECT_EQ(test::RunProcess(FENNEL_CLI_PATH, {"show", dir / "missing.eml"}).exitCode, 1);
  EXPECT_EQ(test::RunProcess(FENNEL_CLI_PATH, {"show"}).exitCode, 2);
}

// With a user, attachments go into the user's mail directory.
TEST_F(CliTest, ShowSavesIntoTheMailDirectoryOfTheUser) {
  ASSERT_EQ(Cli({"--user", "taro", "--password-stdin", "create-user"}, "secret\n").exitCode, 0);
  // The user's mail directory under home; run with a user, show puts the fixture's attachment
  // there.
  std::filesystem::create_directories(home + "/taro");
  auto r = Cli({"--user", "taro", "show", std::string(FENNEL_FIXTURES_DIR) + "/hostile_name.eml"}, "",
               {{"FENNEL_PASSWORD", "secret"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(home + "/taro/evil.txt"));
}

// The store commands on a store with two received mails in the inbox.
TEST_F(CliTest, StoreCommands) {
  ASSERT_EQ(Cli({"--user", "taro", "--password-stdin", "create-user"}, "secret\n").exitCode, 0);
  const std::string mailDir = home + "/taro";
  std::filesystem::create_directories(mailDir);
  {
    // The store is built through the library rather than the program. The two fixtures are copied
    // into the mail directory under RCV names, added to the inbox, and then saved to the ID file.
    CUserInfo u;
    ASSERT_EQ(LoadRecordFile(home + "/taro.id", u, false), RecordLoad::Ok);
    CFolderDetail* inbox = u.store.FolderOrCreate(kInboxFolder);
    for (auto [fixture, name] : {std::pair{"jis_plain.eml", "RCVaaaaa.tmp"}, std::pair{"utf8.eml", "RCVbbbbb.tmp"}}) {
      std::filesystem::copy_file(std::string(FENNEL_FIXTURES_DIR) + "/" + fixture, mailDir + "/" + name);
      inbox->AddMail(CMailDetail::FromFile(mailDir + "/" + name));
    }
    // A folder whose rule looks for its keyword in the subject.
    u.store.AddFolder("会議", CFolderDetail::kBySubject, 0, "会議");
    ASSERT_TRUE(SaveRecordFile(home + "/taro.id", u));
  }
  const std::map<std::string, std::string> pw = {{"FENNEL_PASSWORD", "secret"}};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--user", "taro"});
    return Cli(args, "", pw);
  };

  auto r = run({"folders"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One line per folder: its name and two counts, separated by tabs, in UTF-8.
  EXPECT_EQ(r.out, Cp932ToUtf8("受信フォルダ\t2\t2\n会議\t0\t0\n"));

  r = run({"list", Cp932ToUtf8("受信フォルダ")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Newest first: the UTF-8 mail is dated a few days after the other.
  EXPECT_EQ(r.out.find(Cp932ToUtf8("unread")), 0u);
  EXPECT_LT(r.out.find(Cp932ToUtf8("ＵＴＦ－８のメール①")), r.out.find(Cp932ToUtf8("会議の日程について（再送）")))
      << r.out;

  // The body search finds the mail whose body holds the phrase and leaves out the other one.
  r = run({"search", "--cond", "body", Cp932ToUtf8("①番会議室")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(Cp932ToUtf8("山田太郎")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(Cp932ToUtf8("鈴木")), std::string::npos);

  // Only the mail whose subject holds the keyword moves, and the number moved is printed;
  // afterwards each folder shows one mail.
  r = run({"sort-apply", Cp932ToUtf8("会議")});
  EXPECT_EQ(r.out, "1\n");
  r = run({"folders"});
  EXPECT_NE(r.out.find(Cp932ToUtf8("受信フォルダ\t1\t1\n会議\t1\t1\n")), std::string::npos) << r.out;

  // Export and import: the file is CP932 with CR LF.
  const std::string file = dir / "folders.txt";
  ASSERT_EQ(run({"export", "folder", file}).exitCode, 0);
  // Only a prefix of the header line is compared.
  EXPECT_EQ(test::ReadFile(file).substr(0, 38), std::string("ﾌｫﾙﾀﾞ名,振分文字,親ﾌｫﾙﾀﾞ,振分条件,ｽﾚｯﾄﾞ\r\n").substr(0, 38));
  // The memo's "^^" becomes CR LF on import and goes back to "^^" on export. Kind 1 and the empty
  // category survive too, so the export must equal this file byte for byte.
  test::WriteFile(dir / "addresses.txt",
                  "メールアドレス,ニックネーム,フルネーム,メモ,性別,カテゴリー\r\nhanako@example.jp,はな,佐藤花子,一行^^二行,1,\r\n");
  r = run({"import", "address", dir / "addresses.txt"});
  EXPECT_EQ(r.out, "1\n");
  ASSERT_EQ(run({"export", "address", dir / "back.txt"}).exitCode, 0);
  EXPECT_EQ(test::ReadFile(dir / "back.txt"), test::ReadFile(dir / "addresses.txt"));

  // Failures at run time give 1: an unknown folder, an unreadable import file, an unwritable
  // export path. An unknown file kind or search condition is a usage error, 2.
  EXPECT_EQ(run({"list", "nothing"}).exitCode, 1);
  EXPECT_EQ(run({"import", "address", dir / "missing.txt"}).exitCode, 1);
  EXPECT_EQ(run({"export", "address", dir / "no/dir/x.txt"}).exitCode, 1);
  EXPECT_EQ(run({"export", "people", file}).exitCode, 2);
  EXPECT_EQ(run({"search", "--cond", "size", "x"}).exitCode, 2);
}

}  // namespace
}  // namespace fennel

namespace fennel {
namespace {

// The maintenance commands: import .eml files, rebuild, report, backup and
// restore.
TEST_F(CliTest, MaintenanceCommands) {
  ASSERT_EQ(Cli({"--user", "taro", "--password-stdin", "create-user"}, "secret\n").exitCode, 0);
  const std::map<std::string, std::string> pw = {{"FENNEL_PASSWORD", "secret"}};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--user", "taro"});
    return Cli(args, "", pw);
  };
  const std::string mailDir = home + "/taro";
  std::filesystem::create_directories(mailDir);
  // The mail directory is set inside the test home, and a mail password is set so the report below
  // can be checked for it.
  ASSERT_EQ(run({"set", "mail_dir=" + mailDir, "mail_password=pop-secret"}).exitCode, 0);

  // Every mail file in the fixtures directory is taken in; stdout holds only the count and stderr
  // the message.
  auto r = run({"import-eml", FENNEL_FIXTURES_DIR});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const int imported = std::atoi(r.out.c_str());
  EXPECT_GT(imported, 5);
  EXPECT_NE(r.err.find(Cp932ToUtf8("通取り込みました。")), std::string::npos) << r.err;
  r = run({"list", Cp932ToUtf8("受信フォルダ")});
  EXPECT_NE(r.out.find(Cp932ToUtf8("会議の日程について（再送）")), std::string::npos) << r.out;

  // The index is complete: a rebuild finds nothing new.
  r = run({"rebuild", "--read"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
  // Lost index: a new user on the same mail directory gets it all back.
  ASSERT_EQ(Cli({"--user", "jiro", "--password-stdin", "create-user"}, "secret\n").exitCode, 0);
  ASSERT_EQ(Cli({"--user", "jiro", "set", "mail_dir=" + mailDir}, "", pw).exitCode, 0);
  r = Cli({"--user", "jiro", "rebuild", "--unread"}, "", pw);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::atoi(r.out.c_str()), imported);

  // The report file starts with the user name line and must not contain the mail password.
  r = run({"report", dir / "myConfig.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string report = test::ReadFile(dir / "myConfig.txt");
  EXPECT_EQ(report.rfind("ユーザー名 = ", 0), 0u);
  EXPECT_EQ(report.find("pop-secret"), std::string::npos);

  // The folder-list backup holds the inbox name and is restored into the second user.
  ASSERT_EQ(run({"backup", "folder", dir / "myFolder.txt"}).exitCode, 0);
  EXPECT_NE(test::ReadFile(dir / "myFolder.txt").find("受信フォルダ"), std::string::npos);
  r = Cli({"--user", "jiro", "restore", "folder", dir / "myFolder.txt"}, "", pw);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // These two are refused as usage errors with 2; a restore from a missing file fails at run time
  // with 1.
  EXPECT_EQ(run({"rebuild"}).exitCode, 2);
  EXPECT_EQ(run({"backup", "phrase", "x"}).exitCode, 2);
  EXPECT_EQ(run({"restore", "folder", dir / "missing.txt"}).exitCode, 1);
}

}  // namespace
}  // namespace fennel
