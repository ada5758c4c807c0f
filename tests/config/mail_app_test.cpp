/*
 * Tests CMailApp against a temporary home and profile, with a scripted prompter that records every
 * message box and replays queued answers. The tests cover the wizard's closing summary, making the
 * mail directory, applying the settings dialog's values to the user record, the profile and the
 * auto-check timer, and single-instance start. In a single-instance start, a second launch leaves
 * its command-line parameter in the shared profile and the running owner picks it up through
 * HandOff. Each test builds its own fixture, so profile keys and prompter history start empty.
 */
#include "config/mail_app.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/messages.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// Records the id of each timer tick, so a test can count how often the event loop fired it.
class CountingTarget : public TimerTarget {
 public:
  void OnTimer(unsigned id) override { ticks.push_back(id); }
  std::vector<unsigned> ticks;
};

// Members are initialized in declaration order: env must exist before its paths build profile, and
// app is handed profile and prompter, so it comes after both.
class MailAppTest : public testing::Test {
 protected:
  MailAppTest() : profile(JoinPath(env.profileDir(), "Fennel.ini")), app({profile, prompter, env.home()}) {
    // Per-user profile keys are read under this id, and mailDir appears in the wizard text.
    app.user().userId = "taro";
    app.user().mailDir = JoinPath(env.home(), "mail");
  }
  test::TempEnvironment env;
  Profile profile;
  test::ScriptedPrompter prompter;
  CMailApp app;
};

TEST_F(MailAppTest, WizardCompletionTextLines) {
  // Ports are written in full-width digits and every line ends in CRLF. The mail directory and
  // default page are spliced in from the fixture, not fixed here.
  const std::string expected = "メールディレクトリの作成＝" + app.user().mailDir +
                               "\r\n"
                               "ＳＭＴＰサーバーポート＝２５\r\n"
                               "ＰＯＰサーバーポート＝１１０\r\n"
                               "サーバーにメッセージを残す＝ＯＮ\r\n"
                               "自動監視機能（メールチェック）＝ＯＦＦ\r\n"
                               "受信メールリストを取得してから本文を受信する（迷惑メール対応）＝ＯＦＦ\r\n"
                               "HTMLメールを表示可能にする＝ＯＦＦ\r\n"
                               "デフォルトページ＝" +
                               std::string(kDefaultStartPage) +
                               "\r\n"
                               "受信確認を要求するメールを受信した際の返信文＝確かに受信しました。\r\n";
  // An exact comparison, so any change of order, punctuation or line ending fails.
  EXPECT_EQ(app.WizardCompletionText(), expected);
}

TEST_F(MailAppTest, MailDirectoryQuestionAndFailure) {
  // Cancel: nothing made.
  prompter.answers = {MbAnswer::Cancel};
  // Cancel declines the creation question, so the directory stays absent.
  app.EnsureMailDirectory(app.user().mailDir);
  EXPECT_FALSE(DirExists(app.user().mailDir));
  // Only one level is made: a missing parent is a failure.
  const std::string deep = JoinPath(env.home(), "a/b");
  app.EnsureMailDirectory(deep);
  // Three boxes: the cancelled question, the question for the deep path (no queued answer is left,
  // yet a creation is attempted), and the Stop failure that follows because the parent does not
  // exist.
  ASSERT_EQ(prompter.shown.size(), 3u);
  EXPECT_EQ(prompter.shown[2].text, "ディレクトリの作成に失敗しました。");
  EXPECT_EQ(prompter.shown[2].icon, MbIcon::Stop);
  // An existing directory asks nothing.
  prompter.shown.clear();
  app.EnsureMailDirectory(env.home());
  EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(MailAppTest, SettingsCommandAppliesValuesProfileAndTimer) {
  ManualClock clock;
  ManualEventLoop loop(clock);
  CountingTarget frame;
  // A 5-minute auto-check timer exists beforehand, so the test can see ApplySettings replace it
  // rather than add a second one.
  loop.SetTimer(&frame, TIMER_AUTOCHECK, 5 * 60000);
  // Set so the test can check that applying settings clears it.
  app.user().headerListPending = 1;

  // With nothing configured, the runtime directory reads as a "not set" text, and the quote header
  // and animation take their defaults.
  SettingsValues s = app.CurrentSettings();
  EXPECT_EQ(s.runtimeDir, "設定されていません。");
  EXPECT_EQ(s.quoteHeader, "によって書かれました。");
  EXPECT_TRUE(s.animation);
  s.popServer = "pop.example.jp";
  s.popAuth = true;
  s.checkInterval = 2;
  s.serverTimeout = 5;
  // The test expects saveLogon false to give keepLogon 1.
  s.saveLogon = false;
  s.animation = false;
  s.quoteHeader = "さんが書きました：";
  s.runtimeDir = env.home();
  s.mailDir = env.home();
  app.ApplySettings(s, &loop, &frame);

  EXPECT_EQ(app.user().popServer, "pop.example.jp");
  EXPECT_TRUE(app.transfer.popAuth);
  EXPECT_EQ(app.user().keepLogon, 1);
  EXPECT_EQ(app.user().headerListPending, 0);
  EXPECT_EQ(app.runtimeDir, env.home());
  // A fresh AppProfile over the same Profile shows that the values reached the profile, not only
  // the in-memory user record.
  AppProfile p(profile);
  EXPECT_EQ(p.RuntimeDir(), env.home());
  EXPECT_EQ(p.QuoteHeader("taro"), "さんが書きました：");
  EXPECT_EQ(p.QuoteHeader("hanako"), "によって書かれました。") << "per-user keys stay apart";
  EXPECT_FALSE(p.Animation("taro"));

  // The old 5-minute timer is gone; the new one ticks every 2 minutes.
  loop.Advance(5 * 60000);
  // At 2 minutes over 5 minutes, ticks come at 2 and 4, which makes 2. A surviving 5-minute timer
  // would have added a third.
  EXPECT_EQ(frame.ticks.size(), 2u);

  // An interval of 0 turns auto-check off: an hour passes with no new tick.
  s.checkInterval = 0;
  app.ApplySettings(s, &loop, &frame);
  loop.Advance(60 * 60000);
  EXPECT_EQ(frame.ticks.size(), 2u);
}

TEST_F(MailAppTest, HandOffTakesOnlyAChangedParameter) {
  test::TempDir guardDir;
  ASSERT_EQ(app.Start("", guardDir.path()), CMailApp::StartResult::Owner);
  EXPECT_EQ(AppProfile(profile).CommandLineParameter(), "");
  // HandOff reports true only when the profile's parameter differs from the one last taken, so an
  // empty value at start opens nothing.
  EXPECT_FALSE(app.HandOff());

  AppProfile(profile).SetCommandLineParameter("/tmp/a.eml");
  EXPECT_TRUE(app.HandOff());
  EXPECT_EQ(app.commandLineParameter, "/tmp/a.eml");
  EXPECT_FALSE(app.HandOff()) << "the same value again opens nothing";

  // "NULL" is still taken as the latest value, yet HandOff reports nothing to open.
  AppProfile(profile).SetCommandLineParameter("NULL");
  EXPECT_FALSE(app.HandOff());
  EXPECT_EQ(app.commandLineParameter, "NULL");
}

TEST_F(MailAppTest, SecondStartHandsOverAndEnds) {
  test::TempDir guardDir;
  ASSERT_EQ(app.Start("", guardDir.path()), CMailApp::StartResult::Owner);
  // The owner publishes its window before the second start, whose message it counts below. Any
  // non-negative result is accepted.
  ASSERT_GE(app.PublishMainWindow(), 0);

  CMailApp second({profile, prompter, env.home()});
  // The same guard directory is already held, so the second instance leaves its parameter in the
  // profile and reports HandedOver.
  EXPECT_EQ(second.Start("mailto:hanako@example.jp", guardDir.path()), CMailApp::StartResult::HandedOver);
  EXPECT_EQ(app.TakeOpenParameterMessages(), 1);
  EXPECT_TRUE(app.HandOff());
  EXPECT_EQ(app.commandLineParameter, "mailto:hanako@example.jp");
  // A handover shows no message box.
  EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(MailAppTest, GuardThatCannotBeSetUpIsReported) {
  test::TempDir dir;
  test::WriteFile(dir / "file", "x");
  // The guard path runs through a regular file, so the guard cannot be created.
  EXPECT_EQ(app.Start("", dir / "file/guard"), CMailApp::StartResult::GuardFailed);
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].text,
            "２重起動のチェックに失敗しました。もしくは前回の終了処理が終わっていません。しばらくしてから再度起動して"
            "ください。");
}

}  // namespace
}  // namespace fennel
