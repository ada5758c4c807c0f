/*
 * Reads and rewrites the INI profile as whole-file text. Each call reads the file afresh, splits
 * it into lines without CR, and matches headers and key lines through SectionName and KeyValue.
 * GetString returns the first matching key; WriteString edits the line list and writes it back
 * atomically, and a file it cannot read counts as empty.
 */
#include "platform/profile.h"

#include <vector>

#include "platform/app_dirs.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace fennel {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Empty text gives no lines, and a final line end adds no empty line, so rewritten files do not
// gain blank lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// "[name]" -> name; empty optional otherwise.
bool SectionName(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  // Text after the closing bracket is ignored, so "[Mail] ;x" gives Mail.
  if (t.size() < 2 || t.front() != '[') return false;
  // The second byte of a two-byte character may look like ']' (0x83 0x5D).
  size_t close = std::string::npos;
  for (size_t i = 1; i < t.size(); ++i) {
    if (t[i] == ']') {
      close = i;
      break;
    }
    if (IsCp932LeadByte(static_cast<unsigned char>(t[i]))) ++i;
  }
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

bool KeyValue(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  // Lines starting with ';' are comments, and lines without '=' are ignored.
  if (t.empty() || t[0] == ';') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  // One pair of matching outer quotes is removed: 'a b' gives a b, but "a' stays as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return true;
}

}  // namespace

std::string Profile::DefaultDirectory() {
  std::string dir = GetEnvCp932("FENNEL_PROFILE_DIR");
  // A set FENNEL_PROFILE_DIR is returned as given, even when it is relative.
  if (!dir.empty()) return dir;
  const std::string base = XdgBaseDirectory("XDG_CONFIG_HOME", ".config");
  dir = JoinPath(base, "Fennel");
  // Fennel once kept its profile directly in the config directory: that
  // file stays in use (with the guard beside it) until the new place has one.
  if (!FileExists(JoinPath(dir, "Fennel.ini")) && FileExists(JoinPath(base, "Fennel.ini"))) return base;
  return dir;
}

std::string Profile::DefaultPath() { return JoinPath(DefaultDirectory(), "Fennel.ini"); }

std::string Profile::GetString(const std::string& section, const std::string& key, const std::string& def,
                               size_t bufferSize) const {
  // The default of 1023 allows 1022 bytes, and a bufferSize of 0 gives an empty result; the cut
  // falls between whole CP932 characters.
  size_t limit = bufferSize > 0 ? bufferSize - 1 : 0;
  std::string text;
  if (!ReadWholeFile(path_, text)) return TruncateCp932(def, limit);
  bool inSection = false;
  for (const std::string& line : SplitLines(text)) {
    std::string name, k, v;
    if (SectionName(line, name)) {
      // Every section with this name is searched, so a key in a repeated section is still found,
      // and the first match wins.
      inSection = EqualsNoCaseCp932(name, section);
    } else if (inSection && KeyValue(line, k, v) && EqualsNoCaseCp932(k, key)) {
      return TruncateCp932(v, limit);
    }
  }
  return TruncateCp932(def, limit);
}

bool Profile::WriteString(const std::string& section, const std::string& key, const std::string& value) const {
  std::string text;
  ReadWholeFile(path_, text);
  std::vector<std::string> lines = SplitLines(text);
  const std::string entry = key + "=" + value;

  bool inSection = false;
  bool sectionFound = false;
  size_t insertAt = lines.size();  // after the last non-empty line of the section
  bool done = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string name, k, v;
    if (SectionName(lines[i], name)) {
      // Stops at the header after the matching section, so only its first occurrence is edited.
      if (inSection) break;
      inSection = EqualsNoCaseCp932(name, section);
      if (inSection) {
        sectionFound = true;
        insertAt = i + 1;
      }
    } else if (inSection) {
      if (KeyValue(lines[i], k, v) && EqualsNoCaseCp932(k, key)) {
        // The whole line is replaced, so the key takes the spelling passed in.
        lines[i] = entry;
        done = true;
      } else if (!Trim(lines[i]).empty()) {
        // Blank lines do not move insertAt, so a blank separator stays after the new entry: in
        // "[a] x=1 (blank) [b]", y=2 goes right after x=1.
        insertAt = i + 1;
      }
    }
  }
  if (!done) {
    if (sectionFound) {
      lines.insert(lines.begin() + static_cast<long>(insertAt), entry);
    } else {
      lines.push_back("[" + section + "]");
      lines.push_back(entry);
    }
  }
  std::string out;
  // Every line, the last one included, ends with CR LF, whatever line endings the file had.
  for (const std::string& l : lines) out += l + "\r\n";
  size_t slash = path_.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirs(path_.substr(0, slash));
  return WriteFileAtomic(path_, out, 0644);
}

}  // namespace fennel
