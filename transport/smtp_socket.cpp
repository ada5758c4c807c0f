#include "transport/smtp_socket.h"

#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "store/folder_detail.h"

namespace fennel {
namespace {

// The longest message line the session sends; the file is written by the
// composer, whose lines are far shorter.
constexpr size_t kMaxTextLine = 20477;
// Lines are sent in blocks of about this size.
constexpr size_t kSendBlock = 256 * 1024;

std::string ToUpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

std::string SmtpEndText(int32_t code) {
  switch (code) {
    case CSmtpSocket::SMTP_END_OK: return "メールを送信しました。";
    case CSmtpSocket::SMTP_CONNECT_NG: return "[CONNECT_NG]メールを送信に失敗しました。";
    case CSmtpSocket::SMTP_HELO_NG: return "[HELO_NG]メールを送信に失敗しました。";
    case CSmtpSocket::SMTP_MAIL_NG: return "[MAIL_NG]メールを送信に失敗しました。";
    case CSmtpSocket::SMTP_REJECTED: return "[RCPT_NG]メールを送信に失敗しました。一度、メールの受信を行ってください。";
    case CSmtpSocket::SMTP_RCPT_DATA_NG: return "[RCPT_DATA_NG]メールを送信に失敗しました。";
    case CSmtpSocket::SMTP_DATA_NG: return "[DATA_NG]メールを送信に失敗しました。";
    case CSmtpSocket::SMTP_QUIT_NG: return "[QUIT_NG]メールを送信に失敗しました。";
    case CSmtpSocket::SMTP_EHLO_NG:
      return "[EHLO_NG]メールを送信に失敗しました。サーバーが EHLO に応じないため、暗号化や認証を使えません。";
    case CSmtpSocket::SMTP_STARTTLS_NG:
      return "[STARTTLS_NG]メールを送信に失敗しました。サーバーとの接続を STARTTLS で暗号化できませんでした。";
    case CSmtpSocket::SMTP_AUTH_NG:
      return "[AUTH_NG]メールを送信に失敗しました。SMTP 認証に失敗しました。ユーザー名とパスワード（または"
             "トークン）、認証の設定をご確認ください。";
    case CSmtpSocket::SMTP_TLS_NG:
      return "[TLS_NG]メールを送信に失敗しました。サーバーとの安全な接続を確立できませんでした。";
    default: return "メールを送信に失敗しました。";
  }
}

std::string ThisMachinesFqdn() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !*host) return {};
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  std::string name = host;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
    if (found && found->ai_canonname) name = found->ai_canonname;
    freeaddrinfo(found);
  }
  return name;
}

std::string HeloDomain(const std::string& hostName, const std::string& localAddressLiteral) {
  const bool qualified = hostName.find('.') != std::string::npos && hostName.rfind("localhost", 0) != 0 &&
                         hostName.find_first_not_of(
                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") == std::string::npos;
  if (qualified) return hostName;
  if (!localAddressLiteral.empty()) return localAddressLiteral;
  return "localhost";
}

CSmtpSocket::CSmtpSocket(CMailApp& app, EventLoop& loop, ChannelFactory channels)
    : app_(app), transfer_(app.transfer), loop_(loop), channels_(std::move(channels)), silence_(loop, TIMER_SMTP_SILENT, [this] {
        if (owner_ && state_ != State::Ended && state_ != State::Idle) owner_->OnServerSilent();
      }) {
  if (!channels_) {
    channels_ = [this](LineSink& sink) {
      return std::unique_ptr<LineChannel>(new Connection(loop_, app_.prompter(), sink, &app_.certificateTrust()));
    };
  }
}

CSmtpSocket::~CSmtpSocket() {
  if (owner_) {
    loop_.KillTimer(owner_, TIMER_SMTP_TIMEOUT);
    loop_.KillTimer(owner_, TIMER_PROBE);
  }
}

void CSmtpSocket::ResetTransaction(SmtpOwner& owner, const ComposedMessage& message) {
  owner_ = &owner;
  message_ = message;
  nextRecipient_ = 0;
  refused_.clear();
  lastReply_.clear();
  replyDone_ = false;
  endCode_ = SMTP_END_NONE;
  pipelined_.clear();
  skipReplies_ = 0;
  ++run_;
}

void CSmtpSocket::ArmTimers() {
  // The time-out bounds the phase up to the HELO reply (MAIL FROM stops
  // it); the probe watches the rest.
  const int32_t t = app_.user().serverTimeout;
  const int64_t minute = app_.timeoutMinuteMs;
  const int64_t period = t > 0 ? int64_t{t} * minute : minute;
  loop_.SetTimer(owner_, TIMER_SMTP_TIMEOUT, period);
  loop_.SetTimer(owner_, TIMER_PROBE, period / 2);
  // A server that goes quiet after the logon (or stops taking the text) is
  // not left to hold the send: no byte either way for that long ends it.
  silence_.Start(period);
}

bool CSmtpSocket::Start(SmtpOwner& owner, const ComposedMessage& message) {
  ResetTransaction(owner, message);
  const CUserInfo& u = app_.user();
  server_ = u.smtpServer;
  port_ = u.smtpPort;
  security_ = app_.MainSecurity();
  capabilities_.clear();
  mechanisms_.clear();
  ehloRefused_ = false;
  mechanism_ = SaslMechanism::None;
  authStep_ = 0;
  token_.clear();
  // 1.
  transfer_.idle = false;
  // 2.
  if (connected_) Disconnect();  // a held connection is not begun again
  if (!channel_) channel_ = channels_(*this);
  if (!channel_->Connect(server_, port_)) {
    transfer_.idle = true;
    state_ = State::Ended;
    return false;
  }
  connected_ = true;
  // 3.
  state_ = State::Greeting;
  ArmTimers();
  // 4.
  owner_->ShowSendAnimation();
  if (security_.smtp == Security::Tls) {
    // Implicit TLS: the handshake comes before the greeting, from the loop.
    const uint64_t run = run_;
    loop_.Post([this, run] {
      if (run == run_ && state_ == State::Greeting) BeginTls();
    });
  }
  return true;
}

bool CSmtpSocket::CanContinue() const {
  const CUserInfo& u = app_.user();
  return state_ == State::Held && connected_ && server_ == u.smtpServer && port_ == u.smtpPort;
}

void CSmtpSocket::Continue(SmtpOwner& owner, const ComposedMessage& message) {
  ResetTransaction(owner, message);
  transfer_.idle = false;
  ArmTimers();
  owner_->ShowSendAnimation();
  // C: RSET  (RFC 5321 section 4.1.1.5: a clean transaction; the logon
  // and the encryption of the connection stay). A pipelining server takes
  // the envelope in the same go (RFC 2920 lets RSET open a group).
  if (capabilities_.count("PIPELINING") && !ehloRefused_) {
    SendMailFrom("RSET\r\n");
    state_ = State::Rset;
    return;
  }
  Send("RSET\r\n");
  state_ = State::Rset;
}

void CSmtpSocket::Leave() {
  if (state_ != State::Held) return;
  ++run_;
  if (!connected_) {
    state_ = State::Ended;
    return;
  }
  Send("QUIT\r\n");
  state_ = State::Leaving;
}

void CSmtpSocket::BeginTls() {
  ++depth_;
  std::string why;
  const TlsResult r = channel_->StartTls(why);
  if (state_ == State::Ended || state_ == State::Idle) {
    --depth_;
    return;  // given up meanwhile
  }
  if (r == TlsResult::Ok) {
    // Over TLS everything is asked again (RFC 3207): a STARTTLS is
    // followed by a new EHLO; implicit TLS waits for the greeting.
    if (state_ == State::StartTls) {
      capabilities_.clear();
      mechanisms_.clear();
      SendEhlo();
    }
  } else {
    Refuse(SMTP_TLS_NG, why, r == TlsResult::Refused);
  }
  --depth_;
}

void CSmtpSocket::Send(const std::string& command) {
  if (channel_ && connected_) channel_->Send(command);
}

void CSmtpSocket::Disconnect() {
  connected_ = false;
  if (channel_) channel_->Close();
}

void CSmtpSocket::Close() {
  ++run_;
  if (state_ != State::Idle) state_ = State::Ended;
  silence_.Stop();
  if (owner_) {
    loop_.KillTimer(owner_, TIMER_SMTP_TIMEOUT);
    loop_.KillTimer(owner_, TIMER_PROBE);
  }
  Disconnect();
}

CSmtpSocket::EndCode CSmtpSocket::FailureCodeOfState() const {
  switch (state_) {
    case State::Greeting: return SMTP_CONNECT_NG;
    case State::Helo: return SMTP_HELO_NG;
    case State::Ehlo: return SMTP_EHLO_NG;
    case State::StartTls: return SMTP_STARTTLS_NG;
    case State::Auth: return SMTP_AUTH_NG;
    case State::Rset:
    case State::MailFrom: return SMTP_MAIL_NG;
    case State::Rcpt:
    case State::Data: return SMTP_RCPT_DATA_NG;
    case State::Text:
    case State::EndOfData: return SMTP_DATA_NG;
    default: return SMTP_QUIT_NG;
  }
}

void CSmtpSocket::OnLine(const std::string& line, bool partial) {
  if (state_ == State::Ended || state_ == State::Idle || waitingForToken_) return;
  if (state_ == State::Held) return;  // nothing asked (a 421 is followed by the close)
  if (state_ == State::Leaving) {
    if (!partial && !IsContinuation(line)) {
      state_ = State::Ended;
      Disconnect();
    }
    return;
  }
  ++depth_;
  silence_.Touch();
  if (skipReplies_ > 0 && !partial) {
    if (!IsContinuation(line)) --skipReplies_;
    --depth_;
    return;
  }
  if (partial) {
    // A reply longer than the buffer: no server that means well sends one.
    Fail(FailureCodeOfState());
  } else if (IsContinuation(line)) {
    if (state_ != State::Quit) AddReplyLine(line);
    if (state_ == State::Ehlo && line.size() > 4) capabilities_.insert(ToUpperAscii(line.substr(4)));
  } else {
    const int cls = ReplyClass(line);
    if (state_ != State::Quit) AddReplyLine(line);
    if (state_ != State::Quit && (cls == 2 || cls == 3)) lastReply_.clear();
    if (state_ == State::Ehlo && cls == 2 && line.size() > 4) capabilities_.insert(ToUpperAscii(line.substr(4)));
    if (state_ == State::Quit) {
      // Whatever the server says to QUIT, the run is over.
      EndRun();
    } else if (state_ == State::Ehlo && cls == 5 && security_.smtp == Security::None &&
               security_.smtpAuth == SmtpAuth::None) {
      // An old server: HELO, as it always was.
      ehloRefused_ = true;
      Send("HELO " + HeloName() + "\r\n");
      state_ = State::Helo;
    } else if (state_ == State::Auth && cls == 3) {
      OnAuthChallenge(line);
    } else if (cls == 2) {
      Advance();
    } else if (cls == 3) {
      SendMessageText();
    } else if (cls == 5 && state_ == State::Rcpt) {
      // A refused recipient is passed over; the others still get the mail.
      refused_.push_back(currentRecipient_);
      Advance();
    } else if (cls == 5) {
      // A refusal ends the run politely. Refused at DATA after the
      // server refused recipients: it took none (the relay needs a POP
      // logon first, typically); elsewhere the phase's own code.
      endCode_ = state_ == State::Data && !refused_.empty() ? SMTP_REJECTED : FailureCodeOfState();
      // The replies to what was sent with a refused RSET or MAIL FROM come
      // first.
      if (state_ == State::MailFrom) skipReplies_ = pipelined_.size();
      if (state_ == State::Rset) skipReplies_ = pipelined_.empty() ? 0 : pipelined_.size() + 1;
      Send("QUIT\r\n");
      state_ = State::Quit;
    } else {
      // A temporary failure (or no reply code at all): nothing more will
      // come of this run, so it ends now and the mail stays unsent.
      Fail(FailureCodeOfState());
    }
  }
  --depth_;
}

void CSmtpSocket::OnClosed() {
  if (state_ == State::Ended || state_ == State::Idle) return;
  if (state_ == State::Held || state_ == State::Leaving) {
    // The server let a held connection go: the next mail connects anew.
    connected_ = false;
    state_ = State::Ended;
    return;
  }
  ++depth_;
  connected_ = false;
  if (state_ == State::Quit)
    EndRun();
  else
    Fail(FailureCodeOfState());
  --depth_;
}

void CSmtpSocket::AddReplyLine(const std::string& line) {
  // The reply as the user is shown it: the lines of one reply, control
  // characters and bytes a terminal cannot show left out, a bounded length.
  if (replyDone_) {
    lastReply_.clear();
    replyDone_ = false;
  }
  std::string clean;
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) clean.push_back(c);
  if (lastReply_.size() + clean.size() > 400) return;
  if (!lastReply_.empty()) lastReply_ += "\r\n";
  lastReply_ += clean;
  if (!IsContinuation(line)) replyDone_ = true;
}

std::string CSmtpSocket::HeloName() const {
  return heloName.empty() ? HeloDomain(ThisMachinesFqdn(), channel_->LocalAddressLiteral()) : heloName;
}

void CSmtpSocket::SendEhlo() {
  // C: EHLO  (RFC 5321 section 4.1.1.1; its reply lists what the server can)
  Send("EHLO " + HeloName() + "\r\n");
  state_ = State::Ehlo;
}

void CSmtpSocket::SendMailFrom(const char* before) {
  std::string commands = std::string(before) + "MAIL FROM:<" + app_.user().mailAddress + ">\r\n";
  pipelined_.clear();
  if (capabilities_.count("PIPELINING") && !ehloRefused_) {
    // RFC 2920: the envelope in one go, the replies taken in order; DATA
    // waits for them. The recipients are those the session would send one
    // by one: the first always, the rest up to an empty one.
    pipelined_.push_back(TrimCp932Space(message_.recipients.empty() ? std::string() : message_.recipients[0]));
    for (size_t i = 1; i < message_.recipients.size(); ++i) {
      std::string next = TrimCp932Space(message_.recipients[i]);
      if (next.empty()) break;
      pipelined_.push_back(next);
    }
    for (const std::string& r : pipelined_) commands += "RCPT TO:<" + r + ">\r\n";
  }
  Send(commands);
  loop_.KillTimer(owner_, TIMER_SMTP_TIMEOUT);
  state_ = State::MailFrom;
}

void CSmtpSocket::Refuse(EndCode code, const std::string& why, bool quit) {
  lastReply_ = why;
  replyDone_ = false;
  if (quit && connected_) {
    endCode_ = code;
    Send("QUIT\r\n");
    state_ = State::Quit;
    return;
  }
  // No QUIT: without the TLS that failed, nothing more may be said.
  endCode_ = code;
  EndRun();
}

void CSmtpSocket::AfterEhlo() {
  for (const std::string& c : capabilities_)
    if (c.rfind("AUTH ", 0) == 0 || c.rfind("AUTH=", 0) == 0) {
      const std::set<std::string> more = ParseMechanisms(c.substr(5));
      mechanisms_.insert(more.begin(), more.end());
    }
  if (security_.smtp == Security::StartTls && !channel_->encrypted()) {
    // Never on without it: a server that does not offer STARTTLS (or
    // someone between who took it out) gets no password and no mail.
    if (!capabilities_.count("STARTTLS"))
      return Refuse(SMTP_STARTTLS_NG, "サーバーが STARTTLS に対応していません。", true);
    // C: STARTTLS  (RFC 3207)
    Send("STARTTLS\r\n");
    state_ = State::StartTls;
    return;
  }
  if (security_.smtpAuth != SmtpAuth::None) return BeginAuth();
  SendMailFrom();
}

void CSmtpSocket::BeginAuth() {
  const CUserInfo& u = app_.user();
  const std::string user = security_.smtpUser.empty() ? u.account : security_.smtpUser;
  if (mechanisms_.empty())
    return Refuse(SMTP_AUTH_NG, "サーバーが SMTP 認証（AUTH）に対応していません。", true);
  authStep_ = 0;
  if (security_.smtpAuth == SmtpAuth::OAuth2) {
    mechanism_ = ChooseTokenMechanism(mechanisms_);
    if (mechanism_ == SaslMechanism::None)
      return Refuse(SMTP_AUTH_NG, "サーバーが OAuth2 の認証（XOAUTH2、OAUTHBEARER）に対応していません。", true);
    // The loop runs while the command does: a line the server sends
    // meanwhile (it has no reason to) is not taken for a reply.
    waitingForToken_ = true;
    std::string why;
    const std::string token = OAuth2Token(loop_, security_.tokenCommand, why);
    waitingForToken_ = false;
    if (state_ != State::Ehlo) return;  // given up while the command ran
    if (token.empty()) return Refuse(SMTP_AUTH_NG, why, true);
    const std::string response = mechanism_ == SaslMechanism::XOAuth2
                                     ? XOAuth2Response(user, token)
                                     : OAuthBearerResponse(user, server_, port_, token);
    Send(std::string("AUTH ") + SaslName(mechanism_) + " " + response + "\r\n");
    state_ = State::Auth;
    return;
  }
  mechanism_ = ChoosePasswordMechanism(mechanisms_, channel_->encrypted(), security_.plainAuthAllowed);
  if (mechanism_ == SaslMechanism::None)
    return Refuse(SMTP_AUTH_NG,
                  "暗号化されていない接続でパスワードをそのまま送る認証方式しかないため、認証を中止しました。"
                  "接続の保護を STARTTLS か SSL/TLS にしてください。",
                  true);
  // C: AUTH  (RFC 4954)
  if (mechanism_ == SaslMechanism::Plain)
    Send("AUTH PLAIN " + PlainResponse(user, u.mailPassword) + "\r\n");
  else
    Send(std::string("AUTH ") + SaslName(mechanism_) + "\r\n");
  state_ = State::Auth;
}

void CSmtpSocket::OnAuthChallenge(const std::string& line) {
  const CUserInfo& u = app_.user();
  const std::string user = security_.smtpUser.empty() ? u.account : security_.smtpUser;
  const std::string challenge = line.size() > 4 ? line.substr(4) : std::string();
  ++authStep_;
  switch (mechanism_) {
    case SaslMechanism::Login:
      if (authStep_ <= 2) return Send(Base64Of(authStep_ == 1 ? user : u.mailPassword) + "\r\n");
      break;
    case SaslMechanism::CramMd5:
      if (authStep_ == 1) return Send(CramMd5Response(user, u.mailPassword, challenge) + "\r\n");
      break;
    case SaslMechanism::XOAuth2:
    case SaslMechanism::OAuthBearer:
      // The server's reasons come as a challenge; an empty answer ends it
      // (with a 535 that ends the run).
      if (authStep_ == 1) return Send("\r\n");
      break;
    default:
      break;
  }
  // A challenge the mechanism has no answer to: the logon is given up.
  Send("*\r\n");
}

void CSmtpSocket::Advance() {
  switch (state_) {
    case State::Greeting:
      return SendEhlo();
    case State::Ehlo:
      return AfterEhlo();
    case State::StartTls:
      return BeginTls();
    case State::Auth:
      return SendMailFrom();
    case State::Helo:
      return SendMailFrom();
    case State::Rset:
      // The envelope went with the RSET when the server pipelines.
      if (!pipelined_.empty()) {
        state_ = State::MailFrom;
        return;
      }
      return SendMailFrom();
    case State::MailFrom: {
      state_ = State::Rcpt;
      if (!pipelined_.empty()) {
        nextPipelined_ = 1;
        currentRecipient_ = pipelined_[0];  // its RCPT went with MAIL FROM
        return;
      }
      const std::string first = message_.recipients.empty() ? std::string() : message_.recipients[0];
      nextRecipient_ = 1;
      currentRecipient_ = TrimCp932Space(first);
      Send("RCPT TO:<" + currentRecipient_ + ">\r\n");
      return;
    }
    case State::Rcpt:
      return SendRecipientOrData();
    case State::EndOfData:
      owner_->OnMessageAccepted();
      endCode_ = SMTP_END_OK;
      if (holdAfterAccept) return Hold();
      Send("QUIT\r\n");
      state_ = State::Quit;
      return;
    default:
      return;  // a stray positive reply: nothing to do
  }
}

void CSmtpSocket::SendRecipientOrData() {
  if (!pipelined_.empty()) {
    if (nextPipelined_ < pipelined_.size()) {
      currentRecipient_ = pipelined_[nextPipelined_++];
      return;  // its reply is next
    }
    nextRecipient_ = message_.recipients.size();
    Send("DATA\r\n");
    state_ = State::Data;
    return;
  }
  while (nextRecipient_ < message_.recipients.size()) {
    std::string next = TrimCp932Space(message_.recipients[nextRecipient_++]);
    if (next.empty()) break;
    currentRecipient_ = next;
    Send("RCPT TO:<" + currentRecipient_ + ">\r\n");
    return;
  }
  nextRecipient_ = message_.recipients.size();
  Send("DATA\r\n");
  state_ = State::Data;
}

void CSmtpSocket::SendMessageText() {
  state_ = State::Text;
  FILE* f = fopen(ToFsPath(message_.path).c_str(), "rb");
  if (!f) return Fail(SMTP_DATA_NG);
  std::string block;
  block.reserve(kSendBlock + kMaxTextLine + 8);
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  bool ok = true;
  while ((n = getline(&line, &cap, f)) >= 0) {
    size_t len = static_cast<size_t>(n);
    if (len > 0 && line[len - 1] == '\n') --len;
    if (len > 0 && line[len - 1] == '\r') --len;
    if (len > kMaxTextLine) {
      ok = false;
      break;
    }
    if (len > 0 && line[0] == '.') block += '.';
    const size_t at = block.size();
    block.append(line, len);
    for (size_t i = at; i < block.size(); ++i) block[i] = static_cast<char>(block[i] & 0x7F);
    block += "\r\n";
    if (block.size() >= kSendBlock) {
      Send(block);
      block.clear();
      // The window may have given up on the server meanwhile.
      if (!connected_ || state_ != State::Text) break;
    }
  }
  free(line);
  fclose(f);
  if (state_ != State::Text) return;  // ended while a block was going out
  if (!ok || !connected_) return Fail(SMTP_DATA_NG);
  block += ".\r\n";
  Send(block);
  if (state_ == State::Text) state_ = State::EndOfData;
}

void CSmtpSocket::Fail(EndCode code) {
  // In the middle of the text a QUIT would be text: the connection is
  // simply closed, and the server drops the mail.
  if (state_ != State::Text && connected_) Send("QUIT\r\n");
  endCode_ = code;
  EndRun();
}

void CSmtpSocket::Hold() {
  state_ = State::Held;
  silence_.Stop();
  loop_.KillTimer(owner_, TIMER_SMTP_TIMEOUT);
  loop_.KillTimer(owner_, TIMER_PROBE);
  transfer_.idle = true;
  // The owner may hand the connection on to the next mail while it is
  // told: it is this run's owner no more.
  SmtpOwner* owner = owner_;
  owner_ = nullptr;
  owner->SendMessage(WM_SMTP_DONE, 0, endCode_);
}

void CSmtpSocket::EndRun() {
  state_ = State::Ended;
  silence_.Stop();
  loop_.KillTimer(owner_, TIMER_SMTP_TIMEOUT);
  loop_.KillTimer(owner_, TIMER_PROBE);
  transfer_.idle = true;
  Disconnect();
  owner_->SendMessage(WM_SMTP_DONE, 0, endCode_);
}

}  // namespace fennel
