// The POP3 session: one conversation per account, fed one reply line at a
// time. It receives new mail into temporary files, lists what waits on the
// server, or only logs on (before a send). After the main account it goes
// on with every enabled sub-account, and hands its results to the window
// that started it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/mail_app.h"
#include "store/pop_seen.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "transport/connection.h"
#include "transport/silence_watch.h"

namespace fennel {

// What the session asks of the window that started it (the main frame).
class PopOwner : public Window {
 public:
  // The progress bar goes from 0 to count.
  virtual void SetProgressRange(int count) = 0;
  // Brings the window to the front.
  virtual void ActivateOwner() = 0;
  // The transfer animation in receive mode.
  virtual void ShowReceiveAnimation() = 0;
  // The server closed the connection before the run ended.
  virtual void OnServerClosed() = 0;
  // No byte came from the server for the time-out: it stopped answering.
  virtual void OnServerSilent() { OnServerClosed(); }
  // A failure of the run, as told to the user (the command line's exit
  // code comes from these).
  virtual void OnFailure(const std::string& text) {}
};

// Makes the connection of a session (tests make a fake one).
using ChannelFactory = std::function<std::unique_ptr<LineChannel>(LineSink&)>;

class CPopSocket : public LineSink {
 public:
  enum EndCode : int {
    POP_END_NONE = 0,
    POP_END_OK,
    POP_CONNECT_NG,
    POP_USER_NG,
    POP_PASS_NG,
    POP_STAT_NG,
    POP_LIST_LINE_NG,
    POP_TOP_LINE_NG,
    POP_TOP2_LINE_NG,
    POP_STORE_NG,  // a message could not be stored (a full disk)
    POP_STLS_NG,   // STLS refused
    POP_TLS_NG,    // the handshake failed, or the certificate was not trusted
    POP_AUTH_NG,   // the OAuth2 logon refused, or no token
  };
  enum class State {
    Greeting, Stls, AuthToken, User, Pass, Stat, Sizes, SizeLines, Uidl, UidlLines, Capa, CapaLines,
    Top, TopLines, Retr, RetrLines, Dele,
    List, ListLines, ListTop, ListTopLines,
    Quit, Ended,
  };

  CPopSocket(CMailApp& app, EventLoop& loop, PopOwner& owner, ChannelFactory channels = {});
  ~CPopSocket() override;

  // Starts a run with the main account. False (and idle again) when it
  // cannot connect; the connection error box has then been shown.
  bool Start(bool deleteFlag, int port, const std::string& password, const std::string& server,
             const std::string& account, bool authOnly, bool listMode);

  // One reply line (from the connection, or fed by a test).
  void OnLine(const std::string& line, bool partial) override;
  void Step(const std::string& line) { OnLine(line, false); }
  void OnClosed() override;
  void OnActivity() override { silence_.Touch(); }
  // Closes the connection (the owner's time-out handling).
  void Close();

  State state() const { return state_; }
  EndCode endCode() const { return endCode_; }
  bool authOnly() const { return authOnly_; }
  void clearAuthOnly() { authOnly_ = false; }
  const std::string& server() const { return server_; }
  int port() const { return port_; }
  std::vector<std::string> TakeReceivedList() { return std::move(received_); }
  // Whether the server closed the connection in the middle of a run.
  bool closedByServer() const { return closedByServer_; }
  // True while one of its steps is running (it must not be destroyed then).
  bool inStep() const { return depth_ > 0; }

 private:
  bool Connect();
  // TLS on the open connection (at once, or after STLS).
  void BeginTls();
  // USER, or AUTH with the OAuth2 token.
  void SendLogon();
  // Ends the run where no QUIT can be sent (TLS failed): as after its reply.
  void EndWithoutQuit(EndCode code);
  void Send(const std::string& command);
  void SendQuit(EndCode code);
  void Finish() { SendQuit(POP_END_OK); }
  void OnStat(const std::string& line);
  void OnSizeLine(const std::string& line);
  // After the sizes: the unique ids, when the run can use them.
  void AfterSizes();
  void OnUidlLine(const std::string& line);
  // Before the messages: CAPA, to learn whether the server pipelines.
  void AskCapabilities();
  void StartReceiveRun();
  // Whether message n was taken before by its unique id (at its size).
  bool KnownByUid(int n) const;
  // Whether a message's header (its Message-ID) can decide if it is taken.
  bool HeaderCanDecide() const;

  // A pipelined run (RFC 2449 PIPELINING): the messages go in phases, TOP
  // for those the Message-ID decides, RETR for those to take, DELE for
  // those stored; each phase's commands are sent ahead, a bounded window
  // of them, and their replies taken in order.
  enum class Phase { None, Top, Retr, Dele };
  void StartPipelinedRun();
  void StartPhase(Phase phase, std::vector<int> numbers);
  void FillWindow();
  // The reply of the current command of the phase is done with.
  void NextInPhase();
  // A failure in the middle of a phase: the replies still on their way are
  // read and dropped before QUIT's (bodyPending: the current reply's lines
  // are still to come).
  void AbandonPhase(bool bodyPending);
  // One line that belongs to a reply being dropped; false when none is.
  bool DrainLine(const std::string& line, bool partial);
  bool OpenOutput();
  // Whether mail stays on the server and this run itself decides what to
  // take (not a server mail list): then what was taken before is
  // remembered and passed over.
  bool RemembersSeen() const;
  // The current message was taken (or was found here already).
  void MarkSeen(const std::string& messageId);
  // Writes what this account's run saw; complete when it went through every
  // message (only then are the ids the server no longer lists forgotten).
  void RememberSeen(bool complete);
  // The stored copy of the current message is much shorter than the size
  // the server gave for it.
  bool CutShort() const;
  // Writing into the mail directory failed: nothing more is fetched.
  void StoreFailed();
  void Fail(const std::string& text);
  // Moves to the next message; true when it sent a DELE (per-list receiving).
  bool Advance();
  void NextTopOrFinish();
  void OnTopLine(const std::string& line);
  void BeginFetch();
  void OnRetrLine(const std::string& line, bool partial);
  void EndFetch();
  void OnDele(const std::string& line);
  void OnListLine(const std::string& line);
  void SendListTop();
  void OnListTopLine(const std::string& line);
  void OnQuitReply();
  void EndRun(bool normal);
  void StartNextSubAccount();
  // The entries of the server mail list for this server and account.
  std::vector<CCommonDetail*> ServerEntries(bool markedOnly) const;
  void Unfold(const std::string& line);
  std::string FailureText() const;

  CMailApp& app_;
  TransferState& transfer_;
  EventLoop& loop_;
  PopOwner& owner_;
  ChannelFactory channels_;
  std::unique_ptr<LineChannel> channel_;

  State state_ = State::Greeting;
  int messageCount_ = 0;
  int deletionCount_ = 0;
  int deletionIndex_ = 0;
  int current_ = 0;
  FILE* output_ = nullptr;
  bool outputOk_ = true;
  bool atLineStart_ = true;
  uint64_t written_ = 0;                   // bytes of the current message stored
  std::unordered_map<int, int64_t> sizes_;  // message sizes the server gave (LIST)
  SilenceWatch silence_;
  std::vector<std::string> notices_;  // shown after the reply to QUIT
  std::unordered_set<std::string> known_;
  PopSeen seen_;                                 // every account's, from the user's file
  PopSeen::Account seenBefore_;                  // this account's, as the run began
  PopSeen::Account seenNow_;                     // what this run took or found
  std::unordered_map<int, std::string> uids_;  // message number -> unique id (UIDL)
  bool uidlMode_ = false;                        // the server gave its unique ids
  bool seenPending_ = false;                     // seenNow_ not written yet
  std::string topId_;                            // the Message-ID of the current message
  std::string tempName_;
  bool deleteFlag_ = false;
  std::string password_;
  std::string account_;
  std::string header_;      // the unfolded header line
  std::string rememberedId_;
  size_t nextSub_ = 0;
  bool authOnly_ = false;
  int port_ = 0;
  std::vector<std::string> received_;
  EndCode endCode_ = POP_END_NONE;
  std::string server_;
  bool listMode_ = false;
  CCommonDetail* listEntry_ = nullptr;  // whose header a list TOP reads
  AccountSecurity security_;             // of the account being received
  std::string why_;                      // our words for a TLS or logon failure
  uint64_t run_ = 0;                     // changes at every connect and close
  bool waitingForToken_ = false;         // the OAuth2 token command runs
  bool pipelining_ = false;              // the server said PIPELINING
  Phase phase_ = Phase::None;
  std::vector<int> batch_;               // the message numbers of the phase
  size_t sent_ = 0;                      // commands of the phase sent
  size_t done_ = 0;                      // replies of the phase taken
  std::vector<int> toFetch_;             // after the TOP phase
  std::vector<int> stored_;              // after the RETR phase (to delete)
  std::unordered_map<int, std::string> topIds_;  // Message-IDs the TOP phase read
  std::deque<bool> drain_;               // replies to drop: multi-line or not
  bool drainBody_ = false;               // inside a dropped multi-line reply
  bool drainAtLineStart_ = true;
  bool closedByServer_ = false;
  int depth_ = 0;
};

// "Message-ID:" in any letter case; the identifier after it, trimmed, or
// empty.
std::string MessageIdOfHeaderLine(const std::string& line);
// The identifier as compared: without surrounding white space.
std::string TrimId(const std::string& id);

}  // namespace fennel
