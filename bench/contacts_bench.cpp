// Importing 10,000 contacts from another program: a vCard file and a CSV
// file (UTF-8 and Shift-JIS), read, planned against a book of 1,000
// entries and added; the book's own text file for comparison. Prints the
// best of three runs; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_timing.h"
#include "platform/text.h"
#include "store/contacts.h"
#include "store/text_files.h"

using namespace fennel;

namespace {

// Ten family and ten given names; Name joins family i%10 with given (i/10)%10, so the 100 pairs
// repeat every 100 entries and the appended number keeps each name distinct. For example,
// Name(123) is kFamily[3] + " " + kGiven[2] + "123".
const char* const kFamily[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤"};
const char* const kGiven[] = {"太郎", "花子", "一郎", "次郎", "美咲", "健太", "陽子", "翔", "結衣", "大輔"};

std::string Name(int i) { return std::string(kFamily[i % 10]) + " " + kGiven[(i / 10) % 10] + std::to_string(i); }

// Each card has FN, N, NICKNAME and one INTERNET address. Every third card (i%3==0) gets a second
// WORK address, so 3,334 of 10,000 cards carry two.
std::string VCardFile(int count) {
  std::string cp;
  for (int i = 0; i < count; ++i) {
    cp += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + Name(i) + "\r\nN:" + kFamily[i % 10] + ";" + kGiven[(i / 10) % 10] +
          ";;;\r\nNICKNAME:nick" + std::to_string(i) + "\r\nEMAIL;TYPE=INTERNET:user" + std::to_string(i) +
          "@example.jp\r\n";
    if (i % 3 == 0) cp += "EMAIL;TYPE=WORK:user" + std::to_string(i) + "@work.example.jp\r\n";
    // The NOTE holds escaped \n and \, and goes on in a line that begins with a space, a folded
    // line the reader has to join. CATEGORIES cycles through 20 groups.
    cp += "NOTE:取引先の担当者です。\\n会議は毎週月曜日\\, 午前十時から。長いメモは七十五バイトを超えると\r\n"
          " 折り返されます。\r\nCATEGORIES:グループ" +
          std::to_string(i % 20) + "\r\nEND:VCARD\r\n";
  }
  return Cp932ToUtf8(cp);
}

// The Notes field is quoted and holds both a CRLF and a comma, so a quoted field must be kept
// whole across lines. The text is returned without conversion; main reports it as the Shift-JIS
// case and converts a copy for the UTF-8 one.
std::string CsvFile(int count) {
  std::string cp = "First Name,Last Name,Nickname,E-mail Address,E-mail 2 Address,Notes,Categories\r\n";
  for (int i = 0; i < count; ++i)
    cp += std::string(kGiven[(i / 10) % 10]) + std::to_string(i) + "," + kFamily[i % 10] + ",nick" +
          std::to_string(i) + ",user" + std::to_string(i) + "@example.jp," +
          (i % 3 == 0 ? "user" + std::to_string(i) + "@work.example.jp" : std::string()) +
          ",\"取引先の担当者です。\r\n会議は毎週月曜日, 午前十時から。\",グループ" + std::to_string(i % 20) + "\r\n";
  return cp;
}

// Gives the book 1,000 entries with display names Name(0..999), the same names the first 1,000
// imported contacts carry, but with other nicknames and addresses.
void FillBook(CListInfo& store) {
  for (int i = 0; i < 1000; ++i)
    store.AddAddress("old" + std::to_string(i), "old" + std::to_string(i) + "@example.jp", Name(i), "", 0, "");
}

// Runs three times and keeps the shortest; 1e9 is only a start value that the first run always
// beats.
template <typename F>
double Best(F run) {
  double best = 1e9;
  for (int k = 0; k < 3; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, bench::Seconds(t0));
  }
  return best;
}

void Report(const char* what, size_t bytes, double seconds, int entries) {
  std::printf("%-34s %7.1f KB  %6.3f s  %d entries\n", what, bytes / 1024.0, seconds, entries);
}

}  // namespace

int main() {
  const int count = 10000;
  int added = 0;
  const std::string vcard = VCardFile(count);
  // The book is rebuilt inside the lambda so each of the three runs starts from the same 1,000
  // entries; added keeps the last run's count.
  double s = Best([&] {
    CListInfo store;
    FillBook(store);
    const ContactReadResult r = ReadContacts(vcard);
    added = ApplyContactImport(store, PlanContactImport(store, r.contacts));
  });
  Report("vCard 3.0, UTF-8", vcard.size(), s, added);

  const std::string csvSjis = CsvFile(count);
  // The three bytes are the UTF-8 byte order mark put before the converted text, so the reader
  // sees a marked file.
  const std::string csvUtf8 = "\xEF\xBB\xBF" + Cp932ToUtf8(csvSjis);
  s = Best([&] {
    CListInfo store;
    FillBook(store);
    const ContactReadResult r = ReadContacts(csvUtf8);
    added = ApplyContactImport(store, PlanContactImport(store, r.contacts));
  });
  Report("CSV (Outlook titles), UTF-8 BOM", csvUtf8.size(), s, added);
  s = Best([&] {
    CListInfo store;
    FillBook(store);
    const ContactReadResult r = ReadContacts(csvSjis);
    added = ApplyContactImport(store, PlanContactImport(store, r.contacts));
  });
  Report("CSV (Outlook titles), Shift-JIS", csvSjis.size(), s, added);

  // The book's own file: every line looks its address up in the book.
  CListInfo source;
  // Each of the 10,000 entries gets a memo with a comma and a CRLF; they are exported once,
  // outside the timing, and only the import into a 1,000-entry book is timed.
  for (int i = 0; i < count; ++i)
    source.AddAddress("nick" + std::to_string(i), "user" + std::to_string(i) + "@example.jp", Name(i),
                      "取引先, 担当者\r\n二行目", 0, "");
  const std::string text = ExportText(source, TextFileKind::Address);
  s = Best([&] {
    CListInfo store;
    FillBook(store);
    added = ImportText(store, TextFileKind::Address, text);
  });
  Report("myAddress.txt", text.size(), s, added);
  std::printf("peak memory %ld KB\n", bench::MaxRssKb());
  return 0;
}
