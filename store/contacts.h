// Contacts brought in from other programs' address books (vCard files, CSV
// exports) and how they become address book entries: the plan shown before
// anything is added, then the additions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/list_info.h"

namespace fennel {

// One person as another program keeps them. Texts are CP932, line ends of
// the note CR LF.
struct Contact {
  std::string fullName;
  std::string nickname;
  std::vector<std::string> emails;
  std::string note;
  std::vector<std::string> categories;
  int32_t kind = CAddressDetail::kMale;  // 女性 when the file says so
};

struct ContactReadResult {
  std::vector<Contact> contacts;
  // Lines, cards or rows that could not be read (the rest was taken).
  int problems = 0;
  // Why nothing could be read at all (the program's own words); empty when
  // the file was read.
  std::string error;
};

// The bytes of a file from elsewhere as CP932: a UTF-8 or UTF-16 byte order
// mark says which, else text that is valid UTF-8 is taken as UTF-8, and
// anything else as Shift-JIS.
std::string ForeignTextToCp932(std::string_view bytes);

// A vCard file ("BEGIN:VCARD" in it) or else a CSV file.
ContactReadResult ReadContacts(std::string_view bytes);

// What the import will do with each address of each contact.
enum class ImportStatus {
  Add,           // a new entry
  NewFolder,     // a folder made for a category
  KnownAddress,  // the address is in the book already: left out
  NoAddress,     // a contact without a mail address: left out
};

struct ImportRow {
  ImportStatus status = ImportStatus::Add;
  std::string nickname;  // made unique in the book
  std::string mailAddress;
  std::string fullName;
  std::string memo;
  std::string category;  // the folder it goes into
  int32_t kind = CAddressDetail::kMale;
};

struct ImportPlan {
  std::vector<ImportRow> rows;
  int added = 0;
  int folders = 0;
  int known = 0;
  int noAddress = 0;
};

// One entry per address of a contact. A nickname already in the book (or
// given earlier in the plan) gets "(2)", "(3)"... after it; a contact's
// first category becomes the folder of its entries, made when missing.
ImportPlan PlanContactImport(const CListInfo& store, const std::vector<Contact>& contacts);
// Adds the plan's new folders and entries; returns the number of entries.
int ApplyContactImport(CListInfo& store, const ImportPlan& plan);
// The text of a status for the preview.
const char* ImportStatusText(ImportStatus status);

}  // namespace fennel
