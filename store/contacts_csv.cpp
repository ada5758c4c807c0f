/*
 * Reads address books exported as CSV into Contacts. ParseContactsCsv converts the bytes to CP932,
 * guesses the separator from the first line, and splits the text into records with
 * ParseCsvRecords. Each title of the first record is mapped to a Field through TitleKey and
 * FieldOfTitle. Every later record is read column by column into one Contact, and the name parts
 * are joined only when no full-name column had a value.
 */
#include "store/contacts_csv.h"

#include <optional>

#include "message/line_ends.h"
#include "platform/text.h"

namespace fennel {
namespace {

// Lower-case ASCII, blanks, "-", "_", "." and full-width spaces left out:
// "E-mail 2 Address" and "e-mail2address" are one title.
std::string TitleKey(const std::string& title) {
  // Two-byte characters are copied whole, so their second byte is never lower-cased or dropped;
  // quotes are dropped as well. "E-mail 2 Address" becomes "email2address".
  std::string k;
  for (size_t i = 0; i < title.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(title[i]);
    if (IsCp932LeadByte(c) && i + 1 < title.size()) {
      if (!(c == 0x81 && static_cast<unsigned char>(title[i + 1]) == 0x40)) {  // full-width space
        k.push_back(title[i]);
        k.push_back(title[i + 1]);
      }
      ++i;
    } else if (c == ' ' || c == '-' || c == '_' || c == '.' || c == '\t' || c == '"') {
      continue;
    } else {
      k.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
    }
  }
  return k;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool OneOf(const std::string& key, std::initializer_list<const char*> titles) {
  // Each candidate also goes through TitleKey, so it can be written in its readable form and still
  // match every spelling TitleKey folds together.
  for (const char* t : titles)
    if (key == TitleKey(t)) return true;
  return false;
}

enum class Field { None, Name, First, Last, Middle, Nickname, Mail, Note, Groups, Gender };

Field FieldOfTitle(const std::string& title) {
  const std::string k = TitleKey(title);
  if (k.empty()) return Field::None;
  // The order of the checks matters: exact titles come first and the substring test for mail comes
  // last. So "Nickname" is never taken as Name, and "E-mail Display Name" gives None rather than
  // Mail.
  if (OneOf(k, {"Nickname", "Nick Name", "ニックネーム", "愛称"})) return Field::Nickname;
  if (OneOf(k, {"Name", "Display Name", "Full Name", "Formatted Name", "表示名", "名前", "氏名", "フルネーム",
                "フルネーム（本名）"}))
    return Field::Name;
  if (OneOf(k, {"First Name", "Given Name", "名", "ファーストネーム"})) return Field::First;
  if (OneOf(k, {"Last Name", "Family Name", "Surname", "姓", "ラストネーム"})) return Field::Last;
  if (OneOf(k, {"Middle Name", "Additional Name", "ミドルネーム"})) return Field::Middle;
  if (OneOf(k, {"Notes", "Note", "Memo", "メモ", "備考", "コメント"})) return Field::Note;
  if (OneOf(k, {"Categories", "Category", "Group Membership", "Groups", "Group", "Labels", "グループ", "分類",
                "分類項目", "カテゴリ", "カテゴリー"}))
    return Field::Groups;
  if (OneOf(k, {"Gender", "性別"})) return Field::Gender;
  // "E-mail Address", "E-mail 2 Address", "E-mail 1 - Value", "Primary
  // Email", "電子メール アドレス"... but not the type or the display name
  // kept beside an address.
  if ((Contains(k, "mail") || Contains(k, "メール")) &&
      !(Contains(k, "type") || Contains(k, "display") || Contains(k, "label") || Contains(k, "表示") ||
        Contains(k, "種類")))
    return Field::Mail;
  return Field::None;
}

// Counts separators on the first line only, outside quotes. A tab wins only over fewer commas and
// no more semicolons, and a semicolon only over fewer commas; otherwise the comma is used. "a;b,c"
// gives ',', and so does empty text.
char GuessSeparator(std::string_view text) {
  int commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\r' || c == '\n') break;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  if (tabs > commas && tabs >= semicolons) return '\t';
  if (semicolons > commas) return ';';
  return ',';
}

// Several values in one field: Google's " ::: ", Outlook's ";".
std::vector<std::string> SplitValues(const std::string& v) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    const std::string t = TrimCp932Space(cur);
    if (!t.empty()) out.push_back(t);
    cur.clear();
  };
  for (size_t i = 0; i < v.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    // A two-byte character is copied whole, so its second byte is never read as a separator.
    if (IsCp932LeadByte(c) && i + 1 < v.size()) {
      cur.push_back(v[i]);
      cur.push_back(v[++i]);
    } else if (v.compare(i, 3, ":::") == 0) {
      // The three colons are skipped as one separator; the blanks around them go with the trim in
      // flush. "a@x ::: b@y" gives two values.
      flush();
      i += 2;
    } else if (c == ';') {
      flush();
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  flush();
  return out;
}

bool HasNonAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

std::string JoinName(const std::string& first, const std::string& middle, const std::string& last) {
  std::string out;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out += part;
  };
  // A Japanese name family first, a Western one given first.
  if (HasNonAscii(first) || HasNonAscii(last)) {
    add(last);
    add(first);
  } else {
    add(first);
    add(middle);
    add(last);
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> ParseCsvRecords(std::string_view text, char sep) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  size_t i = 0;
  const size_t n = text.size();
  // True once the field has a character or was quoted. A quote opens a quoted field only at the
  // very start, so ab"c keeps its quote as text, while "ab"c reads as abc.
  bool fieldStarted = false;
  auto endField = [&] {
    record.push_back(std::move(field));
    field.clear();
    fieldStarted = false;
  };
  auto endRecord = [&] {
    endField();
    // A blank line is no record.
    if (!(record.size() == 1 && record[0].empty())) records.push_back(std::move(record));
    record.clear();
  };
  while (i < n) {
    const char c = text[i];
    if (c == '"' && !fieldStarted) {
      // A quoted field: to the quote not doubled.
      ++i;
      while (i < n) {
        // A doubled quote is one quote of text; a lone one ends the field. Without a closing
        // quote, the field runs to the end of the text, line breaks included.
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(text[i++]);
      }
      fieldStarted = true;
      continue;
    }
    if (c == sep) {
      endField();
      ++i;
    } else if (c == '\r' || c == '\n') {
      endRecord();
      // CR LF counts as one line end, and a lone CR or LF ends a record too. Line ends inside
      // quotes never reach this branch.
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      ++i;
    } else {
      field.push_back(c);
      fieldStarted = true;
      ++i;
    }
  }
  // The last record needs no line end. After a final line end, record is empty and fieldStarted
  // false, so no extra record is made.
  if (fieldStarted || !record.empty()) endRecord();
  return records;
}

ContactReadResult ParseContactsCsv(std::string_view bytes) {
  ContactReadResult result;
  const std::string text = ForeignTextToCp932(bytes);
  const auto records = ParseCsvRecords(text, GuessSeparator(text));
  if (records.empty()) {
    result.error = "ファイルに連絡先がありません。";
    return result;
  }
  std::vector<Field> fields;
  bool anyMail = false;
  // The first record is always taken as the header, whatever it holds; its length bounds the
  // columns read from every later row.
  for (const std::string& title : records[0]) {
    fields.push_back(FieldOfTitle(title));
    anyMail = anyMail || fields.back() == Field::Mail;
  }
  if (!anyMail) {
    result.error = "メールアドレスの列が見つかりません。1行目に列の見出し（E-mail Address、メールアドレスなど）がある CSV ファイルを選んでください。";
    return result;
  }
  for (size_t r = 1; r < records.size(); ++r) {
    const auto& rec = records[r];
    Contact c;
    std::string first, middle, last;
    bool any = false;
    // Only columns with a title are read. A longer row is still read, and is counted once in
    // problems below.
    for (size_t col = 0; col < rec.size() && col < fields.size(); ++col) {
      // Values are trimmed, and an empty one is skipped; a row with no value at all makes no
      // contact.
      const std::string value = TrimCp932Space(rec[col]);
      if (value.empty()) continue;
      any = true;
      switch (fields[col]) {
        // Name and Nickname keep the first column with a value; First, Last and Middle keep the
        // last one; Mail and Groups gather every column.
        case Field::Name: if (c.fullName.empty()) c.fullName = value; break;
        case Field::First: first = value; break;
        case Field::Last: last = value; break;
        case Field::Middle: middle = value; break;
        case Field::Nickname: if (c.nickname.empty()) c.nickname = value; break;
        case Field::Mail:
          for (std::string& m : SplitValues(value)) c.emails.push_back(std::move(m));
          break;
        // Notes take the untrimmed value with its line ends made CR LF; several note columns are
        // joined by CR LF.
        case Field::Note: c.note = c.note.empty() ? ToCrLf(rec[col]) : c.note + "\r\n" + ToCrLf(rec[col]); break;
        case Field::Groups:
          for (std::string& g : SplitValues(value)) {
            // Google's own groups ("* myContacts", "* starred") are no folders.
            if (g.rfind("* ", 0) == 0) continue;
            c.categories.push_back(std::move(g));
          }
          break;
        case Field::Gender: {
          std::string g = value;
          for (char& ch : g) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
          // Only these values make a female contact; anything else leaves the default kind.
          if (g == "f" || g == "female" || g == "女性" || g == "女") c.kind = CAddressDetail::kFemale;
          break;
        }
        case Field::None: break;
      }
    }
    if (!any) continue;
    if (rec.size() > fields.size()) ++result.problems;  // more fields than titles: read what has a title
    // A name column wins; the parts are joined only when it was empty or missing.
    if (c.fullName.empty()) c.fullName = JoinName(first, middle, last);
    result.contacts.push_back(std::move(c));
  }
  return result;
}

}  // namespace fennel
