#include "transport/send_driver.h"

#include "platform/messages.h"
#include "store/folder_detail.h"

namespace fennel {

bool SendConditionsHold(const CMailApp& app) {
  const CUserInfo& u = app.user();
  return app.transfer.idle && u.smtpPort > 0 && !u.smtpServer.empty() && !u.mailDir.empty();
}

CSendDriver::CSendDriver(CMailApp& app, CReceiveDriver& receive, SendHost& host)
    : app_(app), transfer_(app.transfer), receive_(receive), host_(host) {
  receive_.SetPopAuthListener(this);
}

CSendDriver::~CSendDriver() {
  receive_.SetPopAuthListener(nullptr);
  if (held_) held_->Leave();
}

bool CSendDriver::CanBatchSend() const {
  const CFolderDetail* unsent = app_.user().store.FindFolder(kUnsentFolder);
  return SendConditionsHold(app_) && unsent && !unsent->mails.empty();
}

void CSendDriver::StartBatch() {
  // 1.
  if (!app_.user().store.FindFolder(kUnsentFolder)) return;
  // 2.
  transfer_.batchSend = true;
  batchPos_ = 0;
  // 3.
  WalkBatch();
}

void CSendDriver::WalkBatch() {
  for (;;) {
    CFolderDetail* unsent = app_.user().store.FindFolder(kUnsentFolder);
    if (!unsent || batchPos_ >= unsent->mails.size()) break;
    const CMailDetail& mail = *unsent->mails[batchPos_++];
    if (mail.state != CMailDetail::kComposed) continue;
    Window* view = host_.OpenStoredMail(mail.filePath);
    if (!view) continue;  // a mail that cannot be opened stays where it is
    // The view sends, and asks for the next one with WM_SEND_NEXT.
    batchView_ = view;
    view->SendMessage(WM_SEND_NOW, 0, 0);
    return;
  }
  EndBatch();
}

void CSendDriver::EndBatch() {
  transfer_.batchSend = false;
  batchView_ = nullptr;
  if (held_) LetGo(std::move(held_));
}

std::unique_ptr<CSmtpSocket> CSendDriver::TakeHeldConnection() {
  std::erase_if(leaving_, [](const auto& s) { return !s->inStep() && s->state() == CSmtpSocket::State::Ended; });
  return std::move(held_);
}

void CSendDriver::HoldConnection(std::unique_ptr<CSmtpSocket> session) {
  if (!session) return;
  if (!transfer_.batchSend) return LetGo(std::move(session));
  if (held_) LetGo(std::move(held_));
  held_ = std::move(session);
}

void CSendDriver::LetGo(std::unique_ptr<CSmtpSocket> session) {
  session->Leave();
  leaving_.push_back(std::move(session));
}

void CSendDriver::Forget(Window* view) {
  if (requester_ == view) requester_ = nullptr;
  if (batchView_ == view) batchView_ = nullptr;
}

intptr_t CSendDriver::SendMessage(unsigned msg, uintptr_t wParam, intptr_t) {
  switch (msg) {
    case WM_POPAUTH_REQUEST:
      requester_ = reinterpret_cast<Window*>(wParam);
      if (!transfer_.popAuth) return SendMessage(WM_POPAUTH_DONE, 0, 0);
      // A failed connect has shown its box; the send does not go ahead.
      if (!receive_.StartAuthRun()) return SendMessage(WM_POPAUTH_DONE, 1, 0);
      return 0;
    case WM_POPAUTH_DONE:
      if (requester_) requester_->SendMessage(WM_POPAUTH_DONE, wParam, 0);
      return 0;
    case WM_SEND_NEXT:
      // Only the end of the batch's own mail walks on: a mail sent by
      // itself must not set off the unsent folder, nor wake a batch that
      // stopped on the way (that one is over).
      if (!transfer_.batchSend) return 0;
      if (requester_ != batchView_ || !batchView_) {
        EndBatch();
        return 0;
      }
      if (app_.user().store.FindFolder(kUnsentFolder))
        WalkBatch();
      else
        EndBatch();
      return 0;
    default:
      return 0;
  }
}

}  // namespace fennel
