/*
 * Builds and drives the mail list. Rebuild fills rows_ from the chosen folder, adds thread replies
 * from the whole store when the folder's threadView is 1, and then sorts them by the folder's
 * saved key. Rows hold MailHandles that are resolved against the store on each use, so a mail that
 * is gone yields null rather than a stale pointer. selection_ holds row indices and is emptied
 * whenever rows_ is rebuilt. Commands read the selection through SelectedMails, so thread reply
 * rows are skipped. Every change to the store ends in Announce for a single row or in a full
 * refresh through the document.
 */
#include "ui/mailbox/mail_list.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "message/decode_leaf.h"
#include "message/display.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace fennel {
namespace {

// Less-than of two CP932 texts, ASCII letters folded (never the second
// byte of a two-byte character).
bool LessNoCase(const std::string& a, const std::string& b) {
  // Only the common prefix is compared byte by byte; when it matches, the shorter text is less, so
  // "ab" is less than "abc".
  const size_t n = std::min(a.size(), b.size());
  bool second = false;  // the byte is the second of a two-byte character
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if (!second) {
      if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
      if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    }
    if (x != y) return x < y;
    // The next byte is a trail byte only when this byte is a lead byte and was not itself a trail
    // byte. CP932 trail bytes can fall in 'A'-'Z', and folding them would change the character.
    // Example: "ABC" against "abd" folds to a=a, b=b, then c<d, so the result is true.
    second = !second && IsCp932LeadByte(static_cast<unsigned char>(a[i]));
  }
  return a.size() < b.size();
}

// Priorities outside 0-10 read as 0 (none) wherever they are shown, sorted or checked: 7 stays 7,
// while 12 and -1 become 0.
int32_t ShownPriority(int32_t p) { return p >= 0 && p <= 10 ? p : 0; }

// The Message-IDs ("<...>") named in a header value.
void IdsIn(const std::string& value, std::vector<std::string>& out) {
  // Each "<...>" pair is taken whole with its brackets, so "<a@x> <b@y>" gives two ids. A '<' with
  // no later '>' ends the scan, and text without '<' adds nothing.
  size_t at = 0;
  while ((at = value.find('<', at)) != std::string::npos) {
    size_t end = value.find('>', at);
    if (end == std::string::npos) return;
    out.push_back(value.substr(at, end - at + 1));
    at = end + 1;
  }
}

// Bounds the recursion of the thread builder: replies deeper than this are left out.
constexpr int kMaxThreadDepth = 16;

}  // namespace

// The heading, the default width used while the profile holds no width, and whether the column is
// centred.
const CMailList::Column CMailList::kColumns[4] = {
    {"差出人(宛先)", 114, false},
    {"☆", 24, true},
    {"件名", 320, false},
    {"日付", 98, true},
};

std::string PriorityMark(int32_t priority) {
  static const char* const marks[] = {"①", "②", "③", "④", "⑤", "⑥", "⑦", "⑧", "⑨", "⑩"};
  const int32_t p = ShownPriority(priority);
  // marks is indexed from 0, so priority 3 gives marks[2]; priority 0 gives a single space.
  return p == 0 ? " " : marks[p - 1];
}

std::string MailDateText(int64_t date) {
  // -1 stands for the current clock time.
  const time_t t = static_cast<time_t>(date == -1 ? CurrentClock().Now() : date);
  struct tm lt {};
  localtime_r(&t, &lt);
  // A 12-hour clock: tm_hour 0 shows as 12a, 12 as 12p and 13 as 1p; the year keeps only its last
  // two digits.
  const int hour = lt.tm_hour % 12 == 0 ? 12 : lt.tm_hour % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%02d/%02d (%d:%02d%c)", lt.tm_mon + 1, lt.tm_mday, lt.tm_year % 100, hour,
                lt.tm_min, lt.tm_hour < 12 ? 'a' : 'p');
  return buf;
}

CMailList::CMailList(CMailApp& app, CMailBoxDoc& doc, MailListHost& host) : app_(app), doc_(doc), host_(host) {
  // Registered here and removed in the destructor, so the document never calls a list that is
  // gone.
  doc_.AddListener(this);
  const std::string& user = app_.user().userId;
  const ListColumn columns[] = {ListColumn::Sender, ListColumn::Priority, ListColumn::Subject, ListColumn::Date};
  // A width of 0 from the profile means none is stored, and ColumnWidth then falls back to
  // kColumns.
  for (int c = 0; c < 4; ++c) widths_[c] = app_.profile().ColumnWidth(columns[c], user);
}

CMailList::~CMailList() { doc_.RemoveListener(this); }

int CMailList::ColumnWidth(int column) const {
  if (column < 0 || column > 3) return 0;
  // Example: a stored width of 0 for column 2 gives its default of 320; columns out of range give
  // 0.
  return widths_[column] > 0 ? widths_[column] : kColumns[column].defaultWidth;
}

void CMailList::SetColumnWidth(int column, int width) {
  // Widths of zero or below are ignored, so a stored 0 can only come from the profile.
  if (column >= 0 && column <= 3 && width > 0) widths_[column] = width;
}

void CMailList::SaveColumnWidths() const {
  const std::string& user = app_.user().userId;
  const ListColumn columns[] = {ListColumn::Sender, ListColumn::Priority, ListColumn::Subject, ListColumn::Date};
  // The value of ColumnWidth is saved, so a column that was never resized writes its default back
  // rather than 0.
  for (int c = 0; c < 4; ++c) app_.profile().SetColumnWidth(columns[c], user, ColumnWidth(c));
}

CMailDetail* CMailList::Mail(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  // Each call resolves the handle anew. A row whose mail moved or went gives null, as does an
  // index outside rows_.
  return rows_[static_cast<size_t>(row)].mail.Resolve(app_.user().store);
}

std::string CMailList::Text(int row, int column) const {
  const CMailDetail* m = Mail(row);
  if (!m) return {};
  switch (column) {
    // A thread reply row shows its prepared replyText in column 0; other rows show the From text
    // cut by TruncateCp932 at 100.
    case 0: return rows_[static_cast<size_t>(row)].reply() ? rows_[static_cast<size_t>(row)].replyText
                                                         : TruncateCp932(m->from, 100);
    case 1: return PriorityMark(m->priority);
    case 2: return TruncateCp932(m->subject, 100);
    case 3: return MailDateText(m->date);
    default: return {};
  }
}

int CMailList::Image(int row, bool selected) const {
  const CMailDetail* m = Mail(row);
  // 4 is the unselected image for state 0 with no attachment, used for a row without a record.
  if (!m) return 4;
  const int state = m->state >= 0 && m->state <= 3 ? m->state : 0;
  // States outside 0-3 count as 0. Example: state 2 with the attachment mark, not selected, gives
  // 2 + 8 + 4 = 14.
  return state + (m->attachFlag == CMailDetail::kAttachmentMark ? 8 : 0) + (selected ? 0 : 4);
}

bool CMailList::Unread(int row) const {
  const CMailDetail* m = Mail(row);
  return m && m->state == CMailDetail::kUnread;
}

void CMailList::Rebuild(const std::string& name) {
  // 1.
  rows_.clear();
  // Indices of the old rows would point at other mails, so the selection always starts empty.
  selection_.clear();
  folder_ = name;
  CListInfo& store = app_.user().store;
  CFolderDetail* f = store.FindFolder(name);
  if (!f) {
    folder_.clear();  // a folder that vanished is no folder: an empty list
    return;
  }
  // Read before the listing starts; it decides whether replies are gathered and whether the
  // folder's own sort key is used.
  threadView_ = f->threadView;
  // 2.
  f->Purge();
  // 3-4. Newest first.
  const bool composedOnly = f->IsUnsentOrTemplate();
  // Maps a Message-ID to each live mail that names it in In-Reply-To or References. It is built
  // once, so each lookup below is a hash find rather than a scan of the store.
  std::unordered_map<std::string, std::vector<CMailDetail*>> replies;
  if (threadView_ == 1) {
    // Who replies to whom, read once from every folder the threads draw on.
    for (const auto& other : store.folders) {
      // Folders being deleted, the unsent folder and the templates never supply replies.
      if (other->state == CFolderDetail::kBeingDeleted || other->IsUnsentOrTemplate()) continue;
      for (const auto& m : other->mails) {
        if (m->state == CMailDetail::kDeleted) continue;
        std::vector<std::string> ids;
        IdsIn(m->inReplyTo, ids);
        IdsIn(m->references, ids);
        // Sorting and then removing duplicates lists a mail that names the same id in both headers
        // only once under that id.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const std::string& id : ids) replies[id].push_back(m.get());
      }
    }
  }
  // Walks the mails from the back of the folder's list to the front.
  for (auto it = f->mails.rbegin(); it != f->mails.rend(); ++it) {
    CMailDetail& m = **it;
    if (m.state == CMailDetail::kDeleted) continue;
    if (composedOnly && (m.state == CMailDetail::kRead || m.state == CMailDetail::kUnread)) continue;
    rows_.push_back(MailRow{MailHandle{f->name, m.seq()}, 0, {}});
    // Only a top-level mail that has a Message-ID gets replies beneath it.
    if (threadView_ != 1 || m.messageId.empty()) continue;
    // Depth first, each reply under the top-level row it belongs to, once
    // (a reply that names its root twice, a ring of mails naming each
    // other, or a copy of a reply in the search folder would come again):
    // once per Message-ID, and a reply without one once per record.
    std::vector<MailHandle> underRoot;
    std::unordered_set<std::string> idsUnderRoot;
    // Recursive: each reply found is added as a row right after its parent, followed by its own
    // replies at depth + 1, so the rows come out depth first.
    std::function<void(const CMailDetail&, int)> add = [&](const CMailDetail& parent, int depth) {
      if (depth > kMaxThreadDepth) return;
      std::vector<CMailDetail*> found;
      // A bracketed id is looked up in the map; any other id goes to store.CollectReplies.
      if (parent.messageId.front() == '<') {
        auto r = replies.find(parent.messageId);
        if (r != replies.end()) found = r->second;
      } else {
        found = store.CollectReplies(parent.messageId);  // an id without brackets: by substring
      }
      for (CMailDetail* reply : found) {
        const MailHandle h = MailHandle::Of(*reply, store);
        // The root itself is skipped, and so is a mail already shown under this root, even when
        // another id or folder leads to it again.
        if (reply == &m || std::find(underRoot.begin(), underRoot.end(), h) != underRoot.end()) continue;
        if (!reply->messageId.empty() && !idsUnderRoot.insert(reply->messageId).second) continue;
        underRoot.push_back(h);
        // Each reply that is shown records the top-level mail's Message-ID as its thread root.
        reply->threadRoot = m.messageId;
        // The indent doubles with each level; past the sixth it stays.
        const std::string indent(static_cast<size_t>(2) << std::min(depth, 6), ' ');
        // Example: depth 1 indents 2 << 1 = 4 spaces, depth 3 gives 16, and depth 6 or deeper
        // gives 128.
        rows_.push_back(MailRow{h, depth, indent + "┗" + TruncateCp932(reply->from, 100) + m.messageId});
        add(*reply, depth + 1);
      }
    };
    // Depth starts at 1, which matches MailRow::depth for a direct reply.
    add(m, 1);
  }
  // 5.
  Sort(threadView_ == 1 ? kSortThread : f->listSortKey);
}

void CMailList::Sort(int key) {
  int column;
  switch (key) {
    // Each sort key maps to the column it orders by; keys that share a column also share the
    // comparison below.
    case 1100: case 1200: column = 0; break;
    case 2010: case 2020: column = 1; break;
    case 1010: case 1020: column = 2; break;
    case 1001: case 1002: column = 3; break;
    default: return;  // unsorted (a thread folder keeps its order)
  }
  // Each record is looked up once, not at every comparison.
  CListInfo& store = app_.user().store;
  // Pairs each row with its resolved record; the rows are moved in here and moved back after
  // sorting.
  std::vector<std::pair<const CMailDetail*, MailRow>> keyed;
  keyed.reserve(rows_.size());
  for (MailRow& r : rows_) keyed.emplace_back(r.mail.Resolve(store), std::move(r));
  // A mail that is gone compares as a default-constructed record.
  static const CMailDetail none;
  auto rec = [](const CMailDetail* m) -> const CMailDetail& { return m ? *m : none; };
  auto less = [&](const auto& a, const auto& b) {
    const CMailDetail& x = rec(a.first);
    const CMailDetail& y = rec(b.first);
    switch (column) {
      case 0: return LessNoCase(x.from, y.from);
      // Priority and date put larger values first: priority 10 comes before 1, and a later date
      // before an earlier one.
      case 1: return ShownPriority(x.priority) > ShownPriority(y.priority);
      case 2: return LessNoCase(x.subject, y.subject);
      default: return x.date > y.date;
    }
  };
  // stable_sort keeps rows with equal keys in their previous order.
  std::stable_sort(keyed.begin(), keyed.end(), less);
  rows_.clear();
  for (auto& k : keyed) rows_.push_back(std::move(k.second));
}

void CMailList::ColumnClick(int column) {
  // Maps the column index to its sort key: 0 From, 1 priority, 2 subject, 3 date.
  static const int keys[4] = {kSortFrom, kSortPriority, kSortSubject, kSortDate};
  if (column < 0 || column > 3) return;
  // The selected rows stay selected where the sort puts them.
  std::vector<MailRow> chosen;
  // The rows are copied, not their indices, because Sort reorders rows_.
  for (int r : selection_) chosen.push_back(rows_[static_cast<size_t>(r)]);
  selection_.clear();
  Sort(keys[column]);
  // A row is selected again when its mail, depth and reply text all match a copied row.
  for (size_t i = 0; i < rows_.size(); ++i)
    for (const MailRow& c : chosen)
      if (rows_[i].mail == c.mail && rows_[i].depth == c.depth && rows_[i].replyText == c.replyText) {
        selection_.push_back(static_cast<int>(i));
        break;
      }
  if (threadView_ == 1) return;  // threads break up for now; the folder keeps its order
  // Outside thread view the key is stored on the folder, so the next Rebuild sorts the same way.
  if (CFolderDetail* f = app_.user().store.FindFolder(folder_)) f->listSortKey = keys[column];
}

void CMailList::SetSelection(std::vector<int> rows) {
  // Rows out of range are dropped, then the rest are sorted and deduplicated: with 4 rows, {5, 2,
  // 2, -1} becomes {2}.
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [this](int r) { return r < 0 || r >= static_cast<int>(rows_.size()); }),
             rows.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  selection_ = std::move(rows);
}

void CMailList::Announce(int row) {
  // An index outside rows_ announces no mail. In both cases this list is passed as the source.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return doc_.SelectMail(nullptr, this);
  const MailHandle h = rows_[static_cast<size_t>(row)].mail;
  doc_.SelectMail(&h, this);
}

void CMailList::Click() {
  if (selection_.empty()) return;
  // Only the first selected row is shown, even when several are selected.
  const CMailDetail* m = Mail(selection_.front());
  if (!m) return;
  // htmlMode 0 chooses the body pane for each mail; any other mode leaves doc_.bodyPane as it is.
  if (app_.user().htmlMode == 0) {
    // Automatic: the body pane follows what the mail holds.
    std::string text = m->bodyText;
    // A received mail is judged by its decoded message file rather than by bodyText.
    if (m->IsReceived()) text = DecodeMessageFile(m->filePath, app_.user().mailDir, false, false).text;
    bool html = text.find(kHtmlNotice) != std::string::npos;
    // Only these spellings of the tags, or kHtmlNotice, mark the text as HTML.
    for (const char* tag : {"<HTML", "<Html", "<html", "<body", "<Body", "<BODY"})
      html = html || text.find(tag) != std::string::npos;
    doc_.bodyPane = html ? BodyPane::Html : BodyPane::Text;
  }
  Announce(selection_.front());
}

void CMailList::OnKey(Key key) {
  if (rows_.empty()) return;
  const int last = static_cast<int>(rows_.size()) - 1;
  // The keys act on the first selected row; with no selection, every key does nothing.
  const int current = selection_.empty() ? -1 : selection_.front();
  switch (key) {
    case Key::Return:
      if (current >= 0) Open();
      return;
    case Key::Delete:
      if (current >= 0) OnCommand(ID_MAIL_DELETE);
      return;
    case Key::Up:
      if (current < 0) return;
      // Up and Down collapse the selection to one row and stop at the ends: Up on row 0 stays on
      // 0, and Down on the last row stays there.
      SetSelection({std::max(current - 1, 0)});
      return Click();
    case Key::Down:
      if (current < 0) return;
      SetSelection({std::min(current + 1, last)});
      return Click();
    case Key::Other:
      return;
  }
}

void CMailList::Open(int rowUnderCursor) {
  // The selection takes precedence over the row under the cursor.
  const int row = !selection_.empty() ? selection_.front() : rowUnderCursor;
  CMailDetail* m = Mail(row);
  if (!m) return;
  bool receipt = false;
  // In the unsent folder and the templates, the state is left alone and no receipt is asked for.
  if (!InFolder(kUnsentFolder) && !InFolder(kTemplateFolder)) {
    // Taken before the state turns to read, so only an unread mail with receiptRequest 1 asks, and
    // opening it again does not ask.
    receipt = m->state == CMailDetail::kUnread && m->receiptRequest == 1;
    m->state = CMailDetail::kRead;
  }
  const MailHandle h = rows_[static_cast<size_t>(row)].mail;
  // The mail window opens before the question; on OK, a second OpenMailWindow call asks for the
  // receipt notice.
  host_.OpenMailWindow(h, MailListHost::Request::Open);
  if (receipt && app_.prompter().Show(kReceiptQuestion, MbIcon::Question, MbButtons::OkCancel) == MbAnswer::Ok)
    host_.OpenMailWindow(h, MailListHost::Request::Receipt);
  Announce(row);
}

std::vector<int> CMailList::SelectedMails() const {
  std::vector<int> out;
  // Reply rows are left out, so commands reach each mail only through top-level rows.
  for (int r : selection_)
    if (!rows_[static_cast<size_t>(r)].reply()) out.push_back(r);
  return out;
}

bool CMailList::IsEnabled(unsigned id) const {
  switch (id) {
    case ID_MAIL_REPLY:
    case ID_MAIL_FORWARD:
    case ID_MAIL_DELETE:
    case ID_MAIL_MARK_READ:
      return !selection_.empty();
    default:
      // The ten priority commands stay enabled with no selection; SetPriority then changes
      // nothing.
      return id >= ID_PRIORITY_1 && id < ID_PRIORITY_1 + 10;
  }
}

bool CMailList::IsChecked(unsigned id) const {
  if (id < ID_PRIORITY_1 || id >= ID_PRIORITY_1 + 10) return false;
  const std::vector<int> mails = SelectedMails();
  const CMailDetail* m = mails.empty() ? nullptr : Mail(mails.front());
  // Checked when the first selected top-level mail has that priority: ID_PRIORITY_1 + 2 is checked
  // for priority 3.
  return m && ShownPriority(m->priority) == static_cast<int32_t>(id - ID_PRIORITY_1 + 1);
}

void CMailList::OnCommand(unsigned id) {
  if (!IsEnabled(id)) return;
  switch (id) {
    case ID_MAIL_REPLY:
    case ID_MAIL_FORWARD:
      // Reply and forward use the first selected row, even when that row is a thread reply.
      if (Mail(selection_.front()))
        host_.OpenMailWindow(rows_[static_cast<size_t>(selection_.front())].mail,
                             id == ID_MAIL_REPLY ? MailListHost::Request::Reply : MailListHost::Request::Forward);
      return;
    case ID_MAIL_DELETE: return Delete();
    case ID_MAIL_MARK_READ: return MarkRead();
    // Only priority ids reach this point, since IsEnabled refused every other id.
    default: return SetPriority(static_cast<int>(id - ID_PRIORITY_1) + 1);
  }
}

void CMailList::Delete() {
  // A selection of several rows gets one question for all of them; a single row gets its own
  // question with the subject, further below.
  if (selection_.size() > 1 &&
      app_.prompter().Show(kDeleteSelectedQuestion, MbIcon::Exclamation, MbButtons::OkCancel) != MbAnswer::Ok)
    return;
  CListInfo& store = app_.user().store;
  std::vector<MailHandle> doomed;
  // The handles are collected first because rows_ changes while the mails are deleted.
  for (int r : SelectedMails()) doomed.push_back(rows_[static_cast<size_t>(r)].mail);
  const bool one = selection_.size() == 1;
  bool changed = false;
  for (const MailHandle& h : doomed) {
    CMailDetail* m = h.Resolve(store);
    if (!m) continue;
    if (one && app_.prompter().Show("件名：" + m->subject + "を本当に削除してもいいですか？", MbIcon::Exclamation,
                                    MbButtons::OkCancel) != MbAnswer::Ok)
      return;
    // The row goes, and every other row of the same mail (shown again as a
    // reply); other mails that share its Message-ID stay.
    std::erase_if(rows_, [&](const MailRow& r) { return r.mail == h; });
    changed = true;
    CFolderDetail* f = store.FolderOf(m);
    // Handled per folder: a composed mail is hidden by turning it read, a copy in the search
    // folder is only marked deleted, and any other mail is removed by its folder.
    if (m->state == CMailDetail::kComposed)
      m->state = CMailDetail::kRead;  // hidden in the unsent folder and the templates
    else if (f && f->name == kSearchFolder)
      m->state = CMailDetail::kDeleted;  // only the search result goes
    else if (f)
      f->DeleteMail(m, &app_.prompter());
  }
  selection_.clear();
  // A selection of only reply rows, or of mails that are gone, changes nothing, so nothing is
  // saved or refreshed.
  if (!changed) return;
  app_.SaveUserRecord();  // the files are gone: the index on disk says so too
  FullRefresh();
}

void CMailList::MarkRead() {
  const std::vector<int> mails = SelectedMails();
  for (int r : mails)
    if (CMailDetail* m = Mail(r)) m->state = CMailDetail::kRead;
  // A single selected row is announced again; a wider selection refreshes all views.
  if (selection_.size() == 1) Announce(selection_.front());
  else FullRefresh();
}

void CMailList::SetPriority(int k) {
  const std::vector<int> mails = SelectedMails();
  const CMailDetail* first = mails.empty() ? nullptr : Mail(mails.front());
  const int32_t current = first ? ShownPriority(first->priority) : 0;
  // Toggles based on the first mail: if it already has k, every selected mail goes to 0; otherwise
  // all get k. Example: with the first mail at 3, choosing 3 clears and choosing 5 sets 5.
  const int32_t next = current == k ? 0 : k;
  for (int r : mails)
    if (CMailDetail* m = Mail(r)) m->priority = next;
  if (selection_.size() == 1) Announce(selection_.front());
  else if (!selection_.empty()) FullRefresh();
}

bool CMailList::CanBeginDrag() const {
  // Mails may not be dragged out of the search folder, the unsent folder or the templates.
  if (InFolder(kSearchFolder) || InFolder(kUnsentFolder) || InFolder(kTemplateFolder)) return false;
  return !SelectedMails().empty();
}

std::vector<MailHandle> CMailList::DragMails() const {
  std::vector<MailHandle> out;
  // The same rule guards the handles, so DragText is empty whenever a drag may not begin.
  if (!CanBeginDrag()) return out;
  for (int r : SelectedMails()) out.push_back(rows_[static_cast<size_t>(r)].mail);
  return out;
}

std::string CMailList::DragText() const {
  std::string text;
  for (const MailHandle& h : DragMails()) {
    const CMailDetail* m = h.Resolve(app_.user().store);
    // Gone mails are skipped; two mails give "<a>,<b>".
    if (!m) continue;
    if (!text.empty()) text += ",";
    text += m->messageId;
  }
  return text;
}

}  // namespace fennel
