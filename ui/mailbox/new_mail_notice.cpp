/*
 * Turns the result of an automatic check into the notice's title and body, and sums unread mail
 * for the tray tooltip. Each named sender and subject passes through Field, which flattens it to
 * one line and trims it.
 */
#include "ui/mailbox/new_mail_notice.h"

#include "platform/text.h"
#include "store/folder_detail.h"

namespace fennel {
namespace {

// A sender or subject is cut to a line's worth (never half a character).
constexpr size_t kFieldBytes = 60;

std::string Field(const std::string& text) {
  std::string t = text;
  // A header folded over lines reads as one line here.
  for (char& c : t)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  std::string cut = TruncateCp932(t, kFieldBytes);
  // The ellipsis is added only when truncation actually dropped bytes.
  return cut.size() < t.size() ? cut + "…" : cut;
}

}  // namespace

std::optional<NewMailNotice> MakeNewMailNotice(int count, const std::vector<FiledMail>& first, bool windowActive) {
  if (count <= 0 || windowActive) return std::nullopt;
  NewMailNotice n;
  n.summary = "新着メールが" + std::to_string(count) + "通あります";
  size_t shown = 0;
  for (const FiledMail& m : first) {
    // Stops at kNoticeMailsShown or count, whichever comes first: with count 5 and three mails in
    // first, three lines are named and then "ほか2通" follows.
    if (shown == kNoticeMailsShown || static_cast<int>(shown) == count) break;
    if (shown > 0) n.body += "\n";
    const std::string from = m.from.empty() ? "（差出人なし）" : Field(m.from);
    const std::string subject = m.subject.empty() ? "（件名なし）" : Field(m.subject);
    n.body += from + "：" + subject;
    ++shown;
  }
  if (count > static_cast<int>(shown)) {
    if (shown > 0) n.body += "\n";
    n.body += "ほか" + std::to_string(count - static_cast<int>(shown)) + "通";
  }
  return n;
}

int UnreadMailCount(const CListInfo& store) {
  int unread = 0;
  for (const auto& f : store.folders)
    if (f->name != kSearchFolder) unread += f->UnreadCount();
  return unread;
}

std::string TrayToolTip(int unread) {
  // A zero or negative count gets the no-unread text.
  if (unread <= 0) return "Fennel - 未読メールはありません";
  return "Fennel - 未読メール " + std::to_string(unread) + "通";
}

}  // namespace fennel
