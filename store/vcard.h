// vCard files (RFC 2426 version 3.0, RFC 6350 version 4.0, and the 2.1
// cards phones still write): reading the parts an address book needs, and
// writing the book as version 4.0.
//
// Reading is lenient: folded lines, quoted-printable values (with their
// soft line breaks), base64 text, a CHARSET parameter, UTF-8 or Shift-JIS
// files. A line that cannot be read is counted and left out; a card
// without its END line ends where the next one begins or the file ends.
#pragma once

#include <string>
#include <string_view>

#include "store/contacts.h"

namespace fennel {

ContactReadResult ParseVCards(std::string_view bytes);

// The book as version 4.0 cards in UTF-8: one card per entry (folders are
// no cards; an entry's folder is its CATEGORIES), CR LF line ends, lines
// folded at 75 bytes.
std::string ExportVCards(const CListInfo& store);

}  // namespace fennel
