// What the sessions, the drivers and the mail windows share about the
// transfer under way: whether one runs, what kind of run it is, how far a
// receive has come, and the server mail list of header-list receiving. One
// object, owned by the application and handed to whoever takes part in a
// transfer; nobody else writes it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "store/common_detail.h"

namespace fennel {

// A flag whose changes are told to whoever listens (the window layer's
// enable rules), so nothing has to poll it.
class ObservedFlag {
 public:
  explicit ObservedFlag(bool value) : value_(value) {}
  ObservedFlag(const ObservedFlag&) = delete;
  ObservedFlag& operator=(const ObservedFlag&) = delete;
  ObservedFlag& operator=(bool value) {
    if (value == value_) return *this;
    value_ = value;
    if (onChange) onChange();
    return *this;
  }
  operator bool() const { return value_; }
  std::function<void()> onChange;

 private:
  bool value_;
};

struct TransferState {
  // Clear while a POP3 or SMTP session runs.
  ObservedFlag idle{true};
  // The running receive was started by the automatic-check timer.
  bool autoCheck = false;
  // The unsent folder is being sent, one mail after the other.
  bool batchSend = false;
  // The user's setting: log on to POP3 before every send.
  bool popAuth = false;
  int progressTotal = 0;  // messages of the running receive
  int progressPos = 0;
  // The server mail list of header-list receiving; it exists from a list
  // run until the receive that follows it (or a plain receive) deletes it.
  std::vector<std::unique_ptr<CCommonDetail>> pendingServerList;
  bool serverListExists = false;
};

}  // namespace fennel
