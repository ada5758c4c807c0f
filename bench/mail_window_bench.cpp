// The mail window, offscreen: opening a received 10 MB mail in it (view
// mode, until it is painted), a 1 MB body typed into it and sent through
// the project's SMTP server until the window closes, and attaching a
// 20 MB file (how long the window's loop is held, and the send after).
// Figures only.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench/bench_support.h"
#include "gui/app.h"
#include "gui/mail_window.h"
#include "gui/main_window.h"
#include "gui/qt_services.h"
#include "gui/qt_text.h"
#include "platform/fs.h"
#include "ui/editor/editor_form.h"

using namespace fennel;

namespace {

double Ms(QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// A 10 MB received mail: a text part of 5 MB and a 5 MB attachment.
std::string BigMail() {
  std::string text;
  while (text.size() < 5'000'000) text += "This is line of a long mail, written to be read in the mail window.\r\n";
  std::string b64;
  while (b64.size() < 5'000'000) b64 += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx\r\n";
  return "Message-ID: <big@example.jp>\r\nFrom: jiro@example.jp\r\nTo: taro@example.jp\r\nSubject: big\r\n"
         "Date: Thu, 10 Dec 2026 09:00:00 +0900\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" +
         text + "--b\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         b64 + "--b--\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  PrepareQt();
  QApplication qapp(argc, argv);
  const std::string dir = (std::filesystem::temp_directory_path() / "fennel-mail-window-bench").string();
  std::filesystem::remove_all(dir);
  MakeDirs(dir + "/mail");
  Profile profile(dir + "/Fennel.ini");
  bench::QuietPrompter prompter;
  CMailApp app{{profile, prompter, dir}};
  CUserInfo& u = app.user();
  u.userId = "bench";
  u.logonDir = dir;
  u.mailDir = dir + "/mail";
  u.fullName = "bench";
  u.mailAddress = "bench@example.jp";
  u.serverTimeout = 1;
  QtEventLoop loop;
  MainWindow window(app);
  CFrameDrivers drivers(app, &loop, window.hosts());
  window.Attach(drivers);
  window.show();
  std::printf("mail window (offscreen)\n");

  // Opening a received 10 MB mail.
  const std::string big = u.mailDir + "/RCVbiggg.tmp";
  {
    std::ofstream(big, std::ios::binary) << BigMail();
  }
  std::vector<double> opens, decodes;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    MailWindow* w = window.NewMailWindow();
    QElapsedTimer d;
    d.start();
    w->editor().OpenMail(big);
    decodes.push_back(Ms(d));
    w->ShowForm();
    w->parentWidget()->show();
    w->repaint();
    QApplication::processEvents();
    opens.push_back(Ms(t));
    delete w->parentWidget();
  }
  std::printf("  open a received 10 MB mail     %7.0f ms (median of 5; reading and decoding it %.0f ms)\n",
              bench::Median(opens), bench::Median(decodes));

  bench::Servers servers;
  if (!servers.ok()) {
    std::printf("  (the project's servers did not start: run as root with ./scripts/deps done)\n");
    return 0;
  }
  u.smtpServer = "127.0.0.1";
  u.smtpPort = servers.smtp;
  auto sendAndWait = [&](MailWindow* w) {
    QElapsedTimer t;
    t.start();
    w->OnCommand(ID_MAIL_SEND);
    // Until the window closes on the result, at most a minute.
    while (!window.mailWindows().empty() && t.elapsed() < 60000)
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const bool closed = window.mailWindows().empty();
    return std::make_pair(Ms(t), closed);
  };

  // A 1 MB body typed in (set as the widget holds it), sent end to end.
  {
    QString body;
    while (body.size() < 500'000) body += QString::fromUtf8(u8"日本語の本文です。1 MB の本文を送ります。\n");
    MailWindow* w = window.NewMailWindow();
    w->parentWidget()->show();
    w->toEdit()->setText(QStringLiteral("jiro@example.jp"));
    w->subjectEdit()->setText(QStringLiteral("1 MB"));
    w->bodyEdit()->setPlainText(body);
    const auto [ms, closed] = sendAndWait(w);
    std::printf("  send a 1 MB typed body         %7.0f ms (%s, %.1f MB in CP932)\n", ms, closed ? "sent" : "FAILED",
                Cp(body).size() / 1e6);
  }

  // Attaching a 20 MB file: the window's loop is held only while the path
  // is added; the file is read when the mail goes.
  {
    const std::string file = dir + "/big20.bin";
    {
      std::ofstream out(file, std::ios::binary);
      std::string chunk(1 << 20, '\0');
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 % 251);
      for (int i = 0; i < 20; ++i) out << chunk;
    }
    MailWindow* w = window.NewMailWindow();
    w->parentWidget()->show();
    w->toEdit()->setText(QStringLiteral("jiro@example.jp"));
    w->subjectEdit()->setText(QStringLiteral("20 MB"));
    QElapsedTimer t;
    t.start();
    w->AddAttachments({Qs(file)});
    QApplication::processEvents();
    std::printf("  attach a 20 MB file            %7.2f ms the window waits\n", Ms(t));
    const auto [ms, closed] = sendAndWait(w);
    std::printf("  send it                        %7.0f ms (%s)\n", ms, closed ? "sent" : "FAILED");
  }
  window.Detach();
  std::filesystem::remove_all(dir);
  return 0;
}
