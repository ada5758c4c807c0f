/*
 * Holds, per account, the server's unique ids with their sizes and the Message-IDs already met,
 * and reads and writes them as a tab-separated text file. Keys pair a lowercased host with the
 * account name as given. Load fills the map from the file; Find and Set read and replace an
 * account's record, with Set marking the state dirty; Save rewrites the file only when dirty. Set
 * drops values that Load would refuse, so what is saved reads back the same.
 */
#include "store/pop_seen.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fs.h"

namespace fennel {
namespace {

constexpr const char* kFirstLine = "fennel-seen 1";

// A field may hold anything but the separators of the file.
bool Plain(const std::string& s) {
  // Allows 1 to 1000 characters with no tab, CR or LF.
  return !s.empty() && s.size() <= 1000 && s.find_first_of("\t\r\n") == std::string::npos;
}

// Keeps empty fields and never returns an empty vector, so f[0] can always be read. For example,
// "a\t\tb" gives {"a", "", "b"}.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

}  // namespace

bool PopSeen::Storable(const std::string& text) {
  if (text.empty() || text.size() > 512) return false;
  // Accepts 1 to 512 printable ASCII characters, with no space.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

PopSeen::Key PopSeen::MakeKey(const std::string& server, const std::string& account) {
  // Host names are the same in any letter case; account names are not.
  std::string host = server;
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return {host, account};
}

void PopSeen::Load() {
  // Cleared first, so any early return leaves an empty, clean state.
  accounts_.clear();
  dirty_ = false;
  std::string text;
  if (path_.empty() || !ReadWholeFile(path_, text)) return;
  size_t at = 0;
  Account* current = nullptr;
  bool first = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();  // a last line without its end: a cut file
    const std::string line = text.substr(at, end - at);
    const bool whole = end < text.size();
    at = end + 1;
    if (first) {
      if (line != kFirstLine) return;  // not ours, or another version: nothing is trusted
      first = false;
      continue;
    }
    // A last line with no newline is dropped.
    if (!whole) break;
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "a" && f.size() == 3 && Plain(f[1]) && Plain(f[2])) {
      // A repeated "a" line for the same key continues the same account. Lines of "u" and "m"
      // before any "a" line are passed over.
      current = &accounts_[MakeKey(f[1], f[2])];
    } else if (current && f[0] == "u" && f.size() == 3 && Storable(f[2])) {
      errno = 0;
      char* stop = nullptr;
      const long long size = std::strtoll(f[1].c_str(), &stop, 10);
      // The size field must be wholly a number in range, or the line is skipped. Any negative size
      // is stored as -1, e.g. "-5".
      if (errno == 0 && stop && *stop == 0 && !f[1].empty()) current->uids[f[2]] = size < 0 ? -1 : size;
    } else if (current && f[0] == "m" && f.size() == 2 && Plain(f[1])) {
      current->messageIds.insert(f[1]);
    }
  }
}

bool PopSeen::Save() {
  if (path_.empty() || !dirty_) return true;
  std::string out = std::string(kFirstLine) + "\n";
  for (const auto& [key, record] : accounts_) {
    // Empty accounts, and keys that would not read back, are left out of the file.
    if (record.uids.empty() && record.messageIds.empty()) continue;
    if (!Plain(key.first) || !Plain(key.second)) continue;
    out += "a\t" + key.first + "\t" + key.second + "\n";
    // Sorted, so that the same state is the same file.
    std::vector<std::pair<std::string, int64_t>> uids(record.uids.begin(), record.uids.end());
    std::sort(uids.begin(), uids.end());
    for (const auto& [uid, size] : uids) out += "u\t" + std::to_string(size) + "\t" + uid + "\n";
    std::vector<std::string> ids(record.messageIds.begin(), record.messageIds.end());
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) out += "m\t" + id + "\n";
  }
  if (!WriteFileAtomic(path_, out)) return false;
  // After a failed write dirty stays set, so the next Save tries again.
  dirty_ = false;
  return true;
}

const PopSeen::Account& PopSeen::Find(const std::string& server, const std::string& account) const {
  // A static empty record, so the reference returned stays valid after the call.
  static const Account kNone;
  auto it = accounts_.find(MakeKey(server, account));
  return it == accounts_.end() ? kNone : it->second;
}

void PopSeen::Set(const std::string& server, const std::string& account, Account record) {
  // Only what can be read back is kept.
  for (auto it = record.uids.begin(); it != record.uids.end();)
    it = Storable(it->first) ? std::next(it) : record.uids.erase(it);
  for (auto it = record.messageIds.begin(); it != record.messageIds.end();)
    it = Plain(*it) ? std::next(it) : record.messageIds.erase(it);
  Account& slot = accounts_[MakeKey(server, account)];
  // An unchanged record leaves dirty as it was, so Save skips the write.
  if (slot.uids == record.uids && slot.messageIds == record.messageIds) return;
  slot = std::move(record);
  dirty_ = true;
}

}  // namespace fennel
