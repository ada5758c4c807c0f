// What the desktop is told about mail, without a toolkit: the notice of an
// automatic check that brought new mail while the main window was in the
// background, and the unread count of the tray icon.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/list_info.h"
#include "transport/receive_driver.h"

namespace fennel {

// The notice's texts (CP932): a title line and a body of a few lines.
struct NewMailNotice {
  std::string summary;
  std::string body;
};

// At most this many mails are named in the body; the rest are counted.
inline constexpr size_t kNoticeMailsShown = 3;

// The notice of an automatic check that filed count mails (the first of
// them in first). None when the main window is the active one: the user
// sees the mail arrive there.
std::optional<NewMailNotice> MakeNewMailNotice(int count, const std::vector<FiledMail>& first, bool windowActive);

// The unread mails of every folder but the search folder (which holds
// copies of mails counted where they are).
int UnreadMailCount(const CListInfo& store);

// The tray icon's tooltip.
std::string TrayToolTip(int unread);

}  // namespace fennel
