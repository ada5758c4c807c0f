// The logons of SMTP AUTH and POP3 AUTH (SASL): which mechanism to take from
// what the server offers, and the client's answers of each.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace fennel {

enum class SaslMechanism { None, CramMd5, Plain, Login, XOAuth2, OAuthBearer };

// The name on the wire ("CRAM-MD5", ...).
const char* SaslName(SaslMechanism m);

// The mechanisms a server named, upper-case ("AUTH PLAIN LOGIN" or the old
// "AUTH=PLAIN" of an EHLO line; a POP3 CAPA "SASL ..." line).
std::set<std::string> ParseMechanisms(const std::string& words);

// The mechanism for a password: over an encrypted connection (or where
// the user allowed it for this server) PLAIN, else LOGIN; otherwise only
// CRAM-MD5, which never puts the password itself on the line. None when
// nothing offered may be used.
SaslMechanism ChoosePasswordMechanism(const std::set<std::string>& offered, bool encrypted, bool plainAllowed);
// For an OAuth2 token: XOAUTH2, else OAUTHBEARER; None when neither.
SaslMechanism ChooseTokenMechanism(const std::set<std::string>& offered);

// Initial responses, base64 (RFC 4616, 7628 and Google's XOAUTH2).
std::string PlainResponse(const std::string& user, const std::string& password);
std::string XOAuth2Response(const std::string& user, const std::string& token);
std::string OAuthBearerResponse(const std::string& user, const std::string& host, int port, const std::string& token);
// The answer to a CRAM-MD5 challenge (base64 in, base64 out; RFC 2195).
std::string CramMd5Response(const std::string& user, const std::string& password, const std::string& challenge);
// base64 of a text (the LOGIN answers).
std::string Base64Of(const std::string& text);

// The OAuth2 access token: the first line the user's command prints (the
// loop runs meanwhile; a minute at most). Empty, with why set in words for
// the user, when there is none. The token is never kept.
std::string OAuth2Token(EventLoop& loop, const std::string& command, std::string& why);

}  // namespace fennel
