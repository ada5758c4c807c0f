// Header fields of mail written here, as other programs must read them
// (RFC 5322 and RFC 2047): Japanese text in encoded words of at most 75
// characters, each a whole ISO-2022-JP (or UTF-8) sequence of whole
// characters; in address fields only the display names encoded, each
// address readable; lines folded at 78 characters where the text allows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fennel {

// The charset of a mail as it goes out.
enum class OutgoingCharset { Iso2022Jp, Utf8 };

// The MIME name of the charset ("ISO-2022-JP", "UTF-8").
const char* CharsetName(OutgoingCharset cs);

// The text (CP932) as encoded words, whole characters each.
std::vector<std::string> EncodedWords(std::string_view cp932, OutgoingCharset cs);

// "Name: value" for an unstructured field (Subject): ASCII words as they
// are, Japanese runs (with the ASCII that touches them) as encoded words,
// folded with CR LF and a blank. No final line break, no trailing blank.
std::string UnstructuredField(std::string_view name, std::string_view cp932, OutgoingCharset cs);

// "Name: a, b, ..." for an address list: items separated by "," as the
// mail window holds them ("name <address>", "\"name\"<address>",
// "address (comment)", "address"). A display name becomes a quoted string
// or encoded words; a Japanese comment encoded words in its parentheses;
// addresses, commas and angle brackets stay as they are.
// The items of an address list: split at the commas outside double quotes
// (a quoted display name may hold one), as they stand.
std::vector<std::string> SplitAddressList(std::string_view items);

std::string AddressListField(std::string_view name, std::string_view items, OutgoingCharset cs);

}  // namespace fennel
