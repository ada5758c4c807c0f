// What a receive remembers of the mail each account leaves on its server,
// so that a check does not look at every message again and a mail the user
// deleted here does not come back: per account (server and account name),
// the unique ids the server gives its messages (UIDL) with their sizes, and
// for servers without UIDL the Message-IDs met there.
//
// It lives in "<user>.id.seen" beside the ID file, a small text file:
//   fennel-seen 1
//   a <TAB> server <TAB> account
//   u <TAB> size <TAB> unique id        (size -1: not known)
//   m <TAB> Message-ID
// written whole to a temporary file and renamed, so it is either the old or
// the new one. A missing or unreadable file is no loss: the check then
// compares Message-IDs, as it always could.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace fennel {

class PopSeen {
 public:
  struct Account {
    std::unordered_map<std::string, int64_t> uids;  // unique id -> size
    std::unordered_set<std::string> messageIds;
  };

  // An empty path keeps nothing on disk.
  explicit PopSeen(std::string path = {}) : path_(std::move(path)) {}

  // Reads the file; a missing file is an empty state. Lines that do not
  // read are passed over.
  void Load();
  // Writes the file when anything changed since it was read or written.
  // False when it could not be written (the old file stays).
  bool Save();

  // The account's record (empty when it has none).
  const Account& Find(const std::string& server, const std::string& account) const;
  // Replaces the account's record.
  void Set(const std::string& server, const std::string& account, Account record);

  const std::string& path() const { return path_; }

  // Whether a unique id can be written and read back (RFC 1939: 1 to 70
  // characters 0x21-0x7E; longer ones are taken too, up to a bound).
  static bool Storable(const std::string& text);

 private:
  using Key = std::pair<std::string, std::string>;
  static Key MakeKey(const std::string& server, const std::string& account);

  std::string path_;
  std::map<Key, Account> accounts_;
  bool dirty_ = false;
};

}  // namespace fennel
