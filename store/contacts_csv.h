// Address books exported as CSV by other mail programs and webmail: RFC 4180
// quoting (quoted commas, quotes and line breaks), a comma, semicolon or tab
// separator, UTF-8 with or without a byte order mark, UTF-16, Shift-JIS.
// The header line names the columns; the usual titles of name, nickname,
// mail address, notes and groups are recognised in English and Japanese.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/contacts.h"

namespace fennel {

// The records of a CSV text (CP932): fields unquoted. A quote inside an
// unquoted field is text; text after a closing quote joins the field.
std::vector<std::vector<std::string>> ParseCsvRecords(std::string_view text, char separator);

ContactReadResult ParseContactsCsv(std::string_view bytes);

}  // namespace fennel
