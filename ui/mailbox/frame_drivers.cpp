#include "ui/mailbox/frame_drivers.h"

namespace fennel {

CFrameDrivers::CFrameDrivers(CMailApp& app, EventLoop* loop, const FrameHosts& hosts) : loop_(loop) {
  if (loop) {
    animation_ = std::make_unique<AnimationWindow>(*loop, app.prompter(), hosts.animationView);
    receive_ = std::make_unique<CReceiveDriver>(app, *loop, hosts.receive, *animation_);
    send_ = std::make_unique<CSendDriver>(app, *receive_, hosts.send);
  }
  maintenance_ = std::make_unique<CMaintenance>(app, hosts.picker, hosts.maintenance);
}

// The send driver listens to the receive driver; the animation outlives
// the receive driver that shows it.
CFrameDrivers::~CFrameDrivers() {
  if (beforeGoing_) beforeGoing_();
  maintenance_.reset();
  send_.reset();
  receive_.reset();
  animation_.reset();
}

}  // namespace fennel
