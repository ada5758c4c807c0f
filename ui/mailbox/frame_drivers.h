// What the main frame's commands drive: receiving with its animation,
// sending, and the maintenance commands. The application object makes them
// for the window that shows their work (it is their host) and hands them to
// it, so the window creates no collaborator of its own. They report to the
// window, so they go before it; as they go, the window lets go of them.
#pragma once

#include <functional>
#include <memory>

#include "config/mail_app.h"
#include "platform/event_loop.h"
#include "platform/prompter.h"
#include "transport/animation.h"
#include "transport/receive_driver.h"
#include "transport/send_driver.h"
#include "ui/mailbox/maintenance.h"

namespace fennel {

// The window side of the drivers.
struct FrameHosts {
  ReceiveHost& receive;
  SendHost& send;
  MaintenanceHost& maintenance;
  FilePicker& picker;
  AnimationView* animationView = nullptr;
};

class CFrameDrivers {
 public:
  // Without a loop there is no transfer: only the maintenance commands.
  CFrameDrivers(CMailApp& app, EventLoop* loop, const FrameHosts& hosts);
  ~CFrameDrivers();
  CFrameDrivers(const CFrameDrivers&) = delete;
  CFrameDrivers& operator=(const CFrameDrivers&) = delete;

  EventLoop* loop() const { return loop_; }
  CReceiveDriver* receive() const { return receive_.get(); }
  CSendDriver* send() const { return send_.get(); }
  CMaintenance& maintenance() const { return *maintenance_; }

  // Called first as they go: the window they were handed to lets go of
  // them (closes what uses them).
  void SetBeforeGoing(std::function<void()> detach) { beforeGoing_ = std::move(detach); }

 private:
  EventLoop* loop_;
  std::unique_ptr<AnimationWindow> animation_;
  std::unique_ptr<CReceiveDriver> receive_;
  std::unique_ptr<CSendDriver> send_;
  std::unique_ptr<CMaintenance> maintenance_;
  std::function<void()> beforeGoing_;
};

}  // namespace fennel
