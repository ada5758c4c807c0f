// mailto: links (RFC 6068) for a new mail: the addresses before "?", then
// "name=value" fields joined by "&", every part percent-encoded UTF-8.
// The result is UTF-8, as the window's fields take it; a character CP932
// lacks stays in it for the send check to name.
#pragma once

#include <string>
#include <string_view>

namespace fennel {

inline constexpr const char* kMailtoBroken =
    "mailto: リンクに読めない部分がありました。読めなかった部分はそのままの形で入れてあります。";

struct MailtoFields {
  std::string to;  // addresses joined with ","
  std::string cc;
  std::string bcc;
  std::string subject;
  std::string body;  // CR LF line ends
  std::string inReplyTo;
  // A "%" not followed by two hex digits, or bytes that are no UTF-8: that
  // part is kept as written, and the window says so once (kMailtoBroken).
  bool broken = false;
};

// text: the link (UTF-8). Without the scheme the whole text is read the
// same way (a bare address, perhaps with "?subject=...").
MailtoFields ParseMailto(std::string_view text);

// Decodes %XX escapes; false (with the text as written) when an escape is
// malformed or the bytes are no UTF-8.
bool PercentDecode(std::string_view in, std::string& out);

}  // namespace fennel
