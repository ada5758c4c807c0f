/*
 * Tests the sheet's settings against the real servers: a POP3 logon, then an SMTP session up to
 * where a message would be sent, adding a report line for each step. CConnectionCheck runs one
 * Probe at a time; a Probe owns its channel, is fed reply lines, closes and time-outs by the event
 * loop, and advances a state machine until End posts ProbeEnded. ProbeEnded stores the stage's
 * outcome, parks the probe and starts SMTP, moving stage_ through 1, 2 and 3. Posted tasks check a
 * weak pointer to alive_ and the run_ counter, so they lapse once the owner is gone or the probe
 * has ended.
 */
#include "ui/dialogs/connection_check.h"

#include "transport/line_buffer.h"
#include "transport/sasl.h"
#include "transport/smtp_socket.h"

namespace fennel {
namespace {

// Identifier of the single reply timer; OnTimer ignores any other id.
constexpr unsigned kTimerReply = 0xF0C1;

// The connection error box of the connection becomes a line of the report.
class CollectingPrompter : public Prompter {
 public:
  using Prompter::Show;
  // Records the text instead of showing it and answers negatively, No to yes/no questions and
  // Cancel otherwise, so nothing the connection asks is accepted during a test. The using
  // declaration keeps the base class's other Show overloads visible.
  MbAnswer Show(const std::string& text, const std::string&, MbIcon, MbButtons buttons) override {
    texts.push_back(text);
    return buttons == MbButtons::YesNo || buttons == MbButtons::YesNoCancel ? MbAnswer::No : MbAnswer::Cancel;
  }
  std::vector<std::string> texts;
};

// A server's line as it may be shown: printable ASCII only, bounded.
std::string Shown(const std::string& line) {
  // Keeps bytes 0x20 to 0x7E only and stops adding after 200, so "-ERR bad\r\n" becomes "-ERR bad"
  // and binary or very long replies cannot distort the report.
  std::string out;
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F && out.size() < 200)
      out.push_back(c);
  return out;
}

// ASCII-only upper-casing, so capability names compare whatever case the server uses:
// "250-starttls" is stored as "STARTTLS".
std::string ToUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// One protocol's logon, fed one reply line at a time.
class CConnectionCheck::Probe : public LineSink, public TimerTarget {
 public:
  // POP3 runs Greeting, an optional Stls, then User and Pass or AuthToken; SMTP runs Greeting,
  // Ehlo or Helo, an optional StartTls followed by a second Ehlo, then Auth; both finish through
  // Quit to Ended.
  enum class State {
    Idle, Greeting,
    // POP3
    Stls, User, Pass, AuthToken,
    // SMTP
    Ehlo, Helo, StartTls, Auth,
    Quit, Ended,
  };

  Probe(CConnectionCheck& owner, bool smtp) : owner_(owner), smtp_(smtp) {}
  // Stops the reply timer and closes the channel so neither can call back into a destroyed probe.
  ~Probe() override {
    owner_.loop_.KillTimers(this);
    if (channel_) channel_->Close();
  }

  void Start() {
    const ConnectionCheckTarget& t = owner_.target_;
    host_ = smtp_ ? t.smtpServer : t.popServer;
    port_ = smtp_ ? t.smtpPort : t.popPort;
    security_ = smtp_ ? t.security.smtp : t.security.pop;
    Note(std::string(smtp_ ? "送信（SMTP）サーバー " : "受信（POP3）サーバー ") + host_ + ":" +
         std::to_string(port_) + "（" + SecurityText(security_) + "）");
    // A channel factory, when given, replaces the real connection; otherwise the connection
    // reports its errors to errors_, whose last text explains a failed Connect.
    if (owner_.channels_) {
      channel_ = owner_.channels_(*this);
    } else {
      channel_ = std::make_unique<Connection>(owner_.loop_, errors_, *this, owner_.trust_);
    }
    state_ = State::Greeting;
    if (!channel_->Connect(host_, port_)) {
      std::string why = errors_.texts.empty() ? "サーバーに接続できませんでした。" : errors_.texts.back();
      return End(false, why);
    }
    Good("サーバーに接続できました。");
    Arm();
    // With implicit TLS the handshake starts from a posted task after Start returns; it runs only
    // if the owner still exists, the probe has not ended since (run_ unchanged) and the state is
    // still Greeting.
    if (security_ == Security::Tls) {
      const uint64_t run = run_;
      owner_.loop_.Post([this, run, alive = std::weak_ptr<bool>(owner_.alive_)] {
        if (!alive.expired() && run == run_ && state_ == State::Greeting) BeginTls();
      });
    }
  }

  bool ended() const { return state_ == State::Ended; }
  bool ok() const { return ok_; }

  void OnLine(const std::string& line, bool partial) override {
    // Lines are ignored while the token command runs (waiting_), since the loop may deliver them
    // in the middle of that call; each accepted line restarts the reply timer.
    if (state_ == State::Ended || state_ == State::Idle || waiting_) return;
    Arm();
    // A partial line is a reply that was too long; the probe ends at once, without QUIT.
    if (partial) return Fail("サーバーの応答が長すぎます。", false);
    if (smtp_) {
      OnSmtpLine(line);
    } else {
      OnPopLine(line);
    }
  }

  void OnClosed() override {
    if (state_ == State::Ended) return;
    // A close after QUIT is the normal end and keeps the result reached so far.
    if (state_ == State::Quit) return End(ok_, {});
    End(false, "サーバーが接続を切りました。");
  }

  void OnTimer(unsigned id) override {
    if (id != kTimerReply || state_ == State::Ended) return;
    End(false, "サーバーから応答がありません。");
  }

 private:
  // ---- POP3
  void OnPopLine(const std::string& line) {
    // A POP3 reply counts as positive only when it begins with "+OK"; "-ERR" and anything else are
    // refusals.
    const bool positive = line.rfind("+OK", 0) == 0;
    switch (state_) {
      case State::Greeting:  // S: +OK ready
        if (!positive) return Fail("サーバーが接続を受け付けませんでした（" + Shown(line) + "）。", true);
        // STLS is only requested on a plain connection; once the handshake succeeds, BeginTls
        // continues with PopLogon.
        if (security_ == Security::StartTls && !channel_->encrypted()) {
          // C: STLS  (RFC 2595)
          Send("STLS");
          state_ = State::Stls;
          return;
        }
        return PopLogon();
      case State::Stls:  // S: +OK begin TLS
        if (!positive) return Fail("サーバーが STLS（暗号化）に応じませんでした。", true);
        return BeginTls();
      case State::User:  // S: +OK
        if (!positive) return Fail("アカウント名を受け付けませんでした（" + Shown(line) + "）。", true);
        // C: PASS secret  (RFC 1939)
        Send("PASS " + owner_.target_.password);
        state_ = State::Pass;
        return;
      case State::Pass:  // S: +OK logged in
        if (!positive)
          return Fail("アカウント名かパスワードが違うため、ログオンできませんでした（" + Shown(line) + "）。", true);
        Good("ログオンできました。");
        ok_ = true;
        return Quit();
      case State::AuthToken:  // S: +OK, or "+ " with the reasons, then -ERR
        // A "+" continuation carries the server's reasons; an empty reply lets the server finish
        // the exchange with "-ERR", which then fails below.
        if (line.rfind("+ ", 0) == 0 || line == "+") return Send("");
        if (!positive) return Fail("サーバーが OAuth2 のトークンを受け付けませんでした（" + Shown(line) + "）。", true);
        Good("OAuth2 でログオンできました。");
        ok_ = true;
        return Quit();
      case State::Quit:  // S: +OK bye
        return End(ok_, {});
      default:
        return;
    }
  }

  void PopLogon() {
    if (owner_.target_.security.popLogin == PopLogin::OAuth2) {
      std::string token;
      // Token has already reported the failure or found the probe ended, so nothing more is sent.
      if (!Token(token)) return;
      // C: AUTH XOAUTH2 initial-response  (RFC 5034)
      Send("AUTH XOAUTH2 " + XOAuth2Response(owner_.target_.account, token));
      state_ = State::AuthToken;
      return;
    }
    // C: USER taro  (RFC 1939)
    Send("USER " + owner_.target_.account);
    state_ = State::User;
  }

  // ---- SMTP
  void OnSmtpLine(const std::string& line) {
    // Each continuation line of the EHLO reply adds a capability from its fifth character on, e.g.
    // "250-STARTTLS" adds "STARTTLS"; in other states continuation lines are skipped until the
    // final line.
    if (IsContinuation(line)) {
      if (state_ == State::Ehlo && line.size() > 4) capabilities_.insert(ToUpper(line.substr(4)));
      return;
    }
    const int cls = ReplyClass(line);
    switch (state_) {
      case State::Greeting:  // S: 220 ready
        if (cls != 2) return Fail("サーバーが接続を受け付けませんでした（" + Shown(line) + "）。", true);
        return SendEhlo();
      case State::Ehlo:  // S: 250-name / 250-STARTTLS / 250 AUTH ...
        if (cls == 2) {
          if (line.size() > 4) capabilities_.insert(ToUpper(line.substr(4)));
          return AfterEhlo();
        }
        // HELO is only tried when neither encryption nor authentication is wanted, because HELO
        // yields no capability list and the Helo state goes straight to Ready.
        if (cls == 5 && security_ == Security::None && owner_.target_.security.smtpAuth == SmtpAuth::None) {
          // An old server: HELO will do where nothing more is asked of it.
          Send("HELO " + HeloName());
          state_ = State::Helo;
          return;
        }
        return Fail("サーバーが EHLO を受け付けませんでした（" + Shown(line) + "）。", true);
      case State::Helo:  // S: 250
        if (cls != 2) return Fail("サーバーが HELO を受け付けませんでした（" + Shown(line) + "）。", true);
        return Ready();
      case State::StartTls:  // S: 220 go ahead
        if (cls != 2) return Fail("サーバーが STARTTLS（暗号化）に応じませんでした（" + Shown(line) + "）。", true);
        return BeginTls();
      case State::Auth:  // S: 334 challenge, 235 accepted, 535 refused
        if (cls == 3) return OnChallenge(line);
        if (cls != 2) return Fail("認証（SMTP AUTH）に失敗しました（" + Shown(line) + "）。", true);
        Good(std::string("認証（SMTP AUTH ") + SaslName(mechanism_) + "）できました。");
        return Ready();
      case State::Quit:  // S: 221 bye
        return End(ok_, {});
      default:
        return;
    }
  }

  std::string HeloName() const {
    // A configured name wins; otherwise one is derived from this machine's name and the channel's
    // local address.
    return owner_.heloName.empty() ? HeloDomain(ThisMachinesFqdn(), channel_->LocalAddressLiteral()) : owner_.heloName;
  }

  void SendEhlo() {
    // Cleared because EHLO is sent again after STARTTLS, and the capabilities announced before
    // encryption must not carry over.
    capabilities_.clear();
    // C: EHLO name  (RFC 5321 section 4.1.1.1)
    Send("EHLO " + HeloName());
    state_ = State::Ehlo;
  }

  void AfterEhlo() {
    if (security_ == Security::StartTls && !channel_->encrypted()) {
      if (!capabilities_.count("STARTTLS")) return Fail("サーバーが STARTTLS に対応していません。", true);
      // C: STARTTLS  (RFC 3207)
      Send("STARTTLS");
      state_ = State::StartTls;
      return;
    }
    const ConnectionCheckTarget& t = owner_.target_;
    if (t.security.smtpAuth == SmtpAuth::None) return Ready();
    std::set<std::string> mechanisms;
    // Mechanisms from both "AUTH " and "AUTH=" lines are merged; substr(5) skips the
    // five-character prefix.
    for (const std::string& c : capabilities_)
      if (c.rfind("AUTH ", 0) == 0 || c.rfind("AUTH=", 0) == 0) {
        const std::set<std::string> more = ParseMechanisms(c.substr(5));
        mechanisms.insert(more.begin(), more.end());
      }
    if (mechanisms.empty()) return Fail("サーバーが SMTP 認証（AUTH）に対応していません。", true);
    const std::string user = t.security.smtpUser.empty() ? t.account : t.security.smtpUser;
    if (t.security.smtpAuth == SmtpAuth::OAuth2) {
      mechanism_ = ChooseTokenMechanism(mechanisms);
      if (mechanism_ == SaslMechanism::None)
        return Fail("サーバーが OAuth2 の認証（XOAUTH2、OAUTHBEARER）に対応していません。", true);
      std::string token;
      if (!Token(token)) return;
      const std::string response = mechanism_ == SaslMechanism::XOAuth2
                                       ? XOAuth2Response(user, token)
                                       : OAuthBearerResponse(user, host_, port_, token);
      Send(std::string("AUTH ") + SaslName(mechanism_) + " " + response);
      state_ = State::Auth;
      return;
    }
    // The choice also depends on whether the channel is encrypted and on plainAuthAllowed; None
    // means only mechanisms sending the password in the clear were offered, and they were not
    // allowed.
    mechanism_ = ChoosePasswordMechanism(mechanisms, channel_->encrypted(), t.security.plainAuthAllowed);
    if (mechanism_ == SaslMechanism::None)
      return Fail(
          "暗号化されていない接続でパスワードをそのまま送る認証方式しかないため、認証を試しませんでした。"
          "接続の保護を STARTTLS か SSL/TLS にしてください。",
          true);
    // authStep_ counts the server's 334 challenges for OnChallenge; PLAIN sends its response with
    // the command, the other mechanisms wait for a challenge.
    authStep_ = 0;
    // C: AUTH mechanism  (RFC 4954)
    if (mechanism_ == SaslMechanism::Plain)
      Send("AUTH PLAIN " + PlainResponse(user, t.password));
    else
      Send(std::string("AUTH ") + SaslName(mechanism_));
    state_ = State::Auth;
  }

  void OnChallenge(const std::string& line) {
    const ConnectionCheckTarget& t = owner_.target_;
    const std::string user = t.security.smtpUser.empty() ? t.account : t.security.smtpUser;
    // LOGIN answers the first challenge with the user and the second with the password, both
    // Base64; CRAM-MD5 answers the first with a response computed from the text after "334 "; the
    // token mechanisms answer their first challenge with an empty line. Any further challenge gets
    // "*", which cancels the SMTP AUTH exchange.
    ++authStep_;
    if (mechanism_ == SaslMechanism::Login && authStep_ <= 2) return Send(Base64Of(authStep_ == 1 ? user : t.password));
    if (mechanism_ == SaslMechanism::CramMd5 && authStep_ == 1)
      return Send(CramMd5Response(user, t.password, line.size() > 4 ? line.substr(4) : std::string()));
    if ((mechanism_ == SaslMechanism::XOAuth2 || mechanism_ == SaslMechanism::OAuthBearer) && authStep_ == 1)
      return Send("");
    Send("*");
  }

  // Where a send would say MAIL FROM: the test stops here.
  void Ready() {
    // ok_ is set before QUIT; the 221 reply or the close then ends the probe with it.
    Good(owner_.target_.security.smtpAuth == SmtpAuth::None
             ? "メールを送る手前まで進めました（認証なし。テストのためメールは送りません）。"
             : "メールを送る手前まで進めました（テストのためメールは送りません）。");
    ok_ = true;
    Quit();
  }

  // ---- Both
  bool Token(std::string& token) {
    // OAuth2Token receives the loop and may keep it running: waiting_ holds off lines arriving
    // meanwhile, and a changed run_ or an Ended state afterwards means the probe finished during
    // the wait, so the token is dropped.
    const uint64_t run = run_;
    waiting_ = true;
    std::string why;
    token = OAuth2Token(owner_.loop_, owner_.target_.security.tokenCommand, why);
    waiting_ = false;
    if (run != run_ || state_ == State::Ended) return false;
    if (token.empty()) {
      Fail(why, true);
      return false;
    }
    return true;
  }

  void BeginTls() {
    const uint64_t run = run_;
    std::string why;
    const TlsResult r = channel_->StartTls(why);
    // Same guard as in Token: StartTls may let the loop run, and the probe may have ended in the
    // meantime.
    if (run != run_ || state_ == State::Ended) return;
    if (r == TlsResult::Ok) {
      Good(security_ == Security::Tls ? "SSL/TLS で暗号化できました。"
                                      : (smtp_ ? "STARTTLS で暗号化できました。" : "STLS で暗号化できました。"));
      if (state_ == State::Stls) return PopLogon();
      if (state_ == State::StartTls) return SendEhlo();
      return;  // implicit TLS: the greeting comes now
    }
    // A refused certificate leaves TLS up: QUIT may still go.
    Fail(why, r == TlsResult::Refused);
  }

  // Each command gets CRLF appended, so Send("") sends an empty line.
  void Send(const std::string& command) { channel_->Send(command + "\r\n"); }

  void Quit() {
    Send("QUIT");
    state_ = State::Quit;
  }

  // With quit the session closes with QUIT and the probe ends on its reply or the close; without
  // it the probe ends at once.
  void Fail(const std::string& why, bool quit) {
    Bad(why);
    ok_ = false;
    if (quit) {
      Quit();
    } else {
      End(false, {});
    }
  }

  void End(bool ok, const std::string& why) {
    if (!why.empty()) Bad(why);
    ok_ = ok;
    state_ = State::Ended;
    // Bumping run_ invalidates any posted task or pending wait that captured the old value.
    ++run_;
    owner_.loop_.KillTimers(this);
    if (channel_) channel_->Close();
    // ProbeEnded is posted rather than called, so the owner moves on only after the current call
    // chain, which may run inside this probe, has returned.
    owner_.loop_.Post([o = &owner_, alive = std::weak_ptr<bool>(owner_.alive_)] {
      if (!alive.expired()) o->ProbeEnded();
    });
  }

  void Arm() { owner_.loop_.SetTimer(this, kTimerReply, kReplyTimeoutMs); }
  void Note(const std::string& text) { owner_.result_.lines.push_back(text); }
  void Good(const std::string& text) { Note("　○ " + text); }
  void Bad(const std::string& text) { Note("　× " + text); }

  CConnectionCheck& owner_;
  bool smtp_;
  std::string host_;
  int port_ = 0;
  Security security_ = Security::None;
  CollectingPrompter errors_;
  std::unique_ptr<LineChannel> channel_;
  State state_ = State::Idle;
  bool ok_ = false;
  bool waiting_ = false;  // the token command runs
  uint64_t run_ = 0;
  std::set<std::string> capabilities_;
  SaslMechanism mechanism_ = SaslMechanism::None;
  int authStep_ = 0;
};

// Report text: every line followed by CRLF, a blank line, then one verdict per tried protocol, or
// a single note when neither server was entered.
std::string ConnectionCheckResult::Text() const {
  std::string t;
  for (const std::string& l : lines) t += l + "\r\n";
  t += "\r\n";
  if (popTried) t += popOk ? "受信の設定は使えます。\r\n" : "受信の設定を見直してください。\r\n";
  if (smtpTried) t += smtpOk ? "送信の設定は使えます。\r\n" : "送信の設定を見直してください。\r\n";
  if (!popTried && !smtpTried) t += "サーバーが入力されていないため、テストしませんでした。\r\n";
  return t;
}

CConnectionCheck::CConnectionCheck(EventLoop& loop, CertificateTrust* trust, ChannelFactory channels)
    : loop_(loop), trust_(trust), channels_(std::move(channels)) {}

CConnectionCheck::~CConnectionCheck() = default;

// Resets the result and tests POP3 first; an empty POP server skips straight to SMTP and leaves
// popTried false.
void CConnectionCheck::Start(const ConnectionCheckTarget& target) {
  target_ = target;
  result_ = {};
  stage_ = 1;
  if (target_.popServer.empty()) return StartSmtp();
  result_.popTried = true;
  probe_ = std::make_unique<Probe>(*this, false);
  probe_->Start();
}

void CConnectionCheck::StartSmtp() {
  stage_ = 2;
  // With no SMTP server either, stage 3 is reached at once and done() is true without any probe.
  if (target_.smtpServer.empty()) {
    stage_ = 3;
    return;
  }
  result_.smtpTried = true;
  probe_ = std::make_unique<Probe>(*this, true);
  probe_->Start();
}

void CConnectionCheck::ProbeEnded() {
  // A late or repeated post finds no probe, or one not yet ended, and does nothing.
  if (!probe_ || !probe_->ended()) return;
  if (stage_ == 1) result_.popOk = probe_->ok();
  if (stage_ == 2) result_.smtpOk = probe_->ok();
  // Not destroyed here: its step may still be on the stack.
  finished_.push_back(std::move(probe_));
  if (stage_ == 1)
    StartSmtp();
  else
    stage_ = 3;
}

// Stage 3 means both probes have finished or were skipped.
bool CConnectionCheck::done() const { return stage_ == 3; }

// Blocks in the event loop; replies, closes and time-outs all arrive through it while Wait checks
// done().
ConnectionCheckResult CConnectionCheck::Run(const ConnectionCheckTarget& target) {
  Start(target);
  // Every step ends by a reply, a close or its own time-out; the bound
  // here only covers a loop that stops delivering.
  loop_.Wait([this] { return done(); }, 10 * kReplyTimeoutMs);
  return result_;
}

}  // namespace fennel
