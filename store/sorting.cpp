#include "store/sorting.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "message/display.h"

namespace fennel {

std::vector<std::string> SplitKeywords(const std::string& sortText) {
  std::vector<std::string> out;
  if (sortText.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = sortText.find(',', start);
    out.push_back(sortText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

const std::string* MailTexts::Text(int32_t condition) {
  switch (condition) {
    case CFolderDetail::kByFrom:
      return &mail_.from;
    case CFolderDetail::kBySubject:
      return &mail_.subject;
    case CFolderDetail::kByTo:
      return &mail_.to;
    case CFolderDetail::kByBody:
      if (!mail_.IsReceived()) return &mail_.bodyText;
      if (!bodyDone_) {
        // Matching reads the text; it saves no attachments.
        DecodedMessage m = DecodeMessageFile(mail_.filePath, std::string(), true, false);
        if (m.parsed) body_ = std::move(m.text);
        bodyDone_ = true;
      }
      return &body_;
    default:
      return nullptr;
  }
}

bool AnyKeywordIn(const std::vector<std::string>& keywords, const std::string& text) {
  for (const std::string& k : keywords)
    if (text.find(k) != std::string::npos) return true;
  return false;
}

bool MatchesRule(const std::vector<std::string>& keywords, int32_t condition, MailTexts& texts) {
  if (keywords.empty()) return false;
  const std::string* text = texts.Text(condition);
  if (!text) return false;
  return AnyKeywordIn(keywords, *text);
}

CFolderDetail* SortMail(const CListInfo& store, const CMailDetail& mail) {
  MailTexts texts(mail);
  for (const auto& f : store.folders) {
    if (f->state == CFolderDetail::kBeingDeleted || f->sortText.empty() || f->name == kSearchFolder) continue;
    if (f->sortCondition < 0 || f->sortCondition > 3) return nullptr;
    if (MatchesRule(SplitKeywords(f->sortText), f->sortCondition, texts)) return f.get();
  }
  return nullptr;
}

int ApplyRule(CListInfo& store, CFolderDetail& folder) {
  // The inbox's own rule moves nothing, whichever inbox it is (restoring a
  // folder file may leave two of that name).
  if (folder.name == kInboxFolder) return 0;
  const std::vector<std::string> keywords = SplitKeywords(folder.sortText);
  int moved = 0;
  for (const auto& f : store.folders) {
    if (f->name != kInboxFolder) continue;
    // Copies are appended to the target while the inbox is walked by index.
    for (size_t i = 0; i < f->mails.size(); ++i) {
      CMailDetail& m = *f->mails[i];
      // A mail already moved out (state 2, waiting for the purge) is not
      // moved a second time: applying a rule twice must not copy it twice.
      if (m.state == CMailDetail::kDeleted) continue;
      MailTexts texts(m);
      if (!MatchesRule(keywords, folder.sortCondition, texts)) continue;
      folder.AddMail(CMailDetail::MovedCopyOf(m));
      m.state = CMailDetail::kDeleted;
      ++moved;
    }
    break;
  }
  return moved;
}

namespace {

// Which mails of a folder a body rule takes. Decoding is the whole cost,
// so the received mails are shared out between this thread and helpers (one
// per further processor). The helpers see only their own copy of the file
// names, never the folder; only this thread steps the progress (whose
// window lets events run), as the mails get done.
std::vector<char> MatchBodies(const std::vector<std::unique_ptr<CMailDetail>>& mails,
                              const std::vector<std::string>& keywords, SearchProgress* progress) {
  const size_t n = mails.size();
  std::vector<char> match(n, 0);
  std::vector<std::string> paths(n);  // empty: a written mail, judged by its record
  for (size_t i = 0; i < n; ++i) {
    if (mails[i]->IsReceived())
      paths[i] = mails[i]->filePath;
    else
      match[i] = AnyKeywordIn(keywords, mails[i]->bodyText);
  }
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  auto work = [&](bool stepping) {
    size_t stepped = 0;
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      if (!paths[i].empty()) {
        // Matching reads the text; it saves no attachments.
        DecodedMessage m = DecodeMessageFile(paths[i], std::string(), true, false);
        match[i] = AnyKeywordIn(keywords, m.parsed ? m.text : std::string());
      }
      const size_t finished = done.fetch_add(1) + 1;
      if (stepping && progress)
        for (; stepped < finished; ++stepped) progress->Step();
    }
    return stepped;
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t helpers = std::min<size_t>({cores - 1, 7, n / 16});
  std::vector<std::thread> threads;
  for (size_t h = 0; h < helpers; ++h) threads.emplace_back([&] { work(false); });
  size_t stepped = work(true);
  for (std::thread& t : threads) t.join();
  if (progress)
    for (; stepped < n; ++stepped) progress->Step();
  return match;
}

}  // namespace

int Search(CListInfo& store, CFolderDetail& searchFolder, SearchProgress* progress) {
  searchFolder.DeleteMails(kSelectSearchAll, nullptr);
  const std::vector<std::string> keywords = SplitKeywords(searchFolder.sortText);
  const int32_t condition = searchFolder.sortCondition;
  int examined = 0;
  for (const auto& f : store.folders) {
    if (progress && progress->Cancelled()) break;
    if (f.get() == &searchFolder || f->name == searchFolder.name) continue;
    if (condition == CFolderDetail::kByBody && !keywords.empty()) {
      const std::vector<char> match = MatchBodies(f->mails, keywords, progress);
      examined += static_cast<int>(f->mails.size());
      for (size_t i = 0; i < match.size(); ++i)
        if (match[i]) searchFolder.AddCopy(*f->mails[i]);
      continue;
    }
    for (const auto& m : f->mails) {
      ++examined;
      if (progress) progress->Step();
      MailTexts texts(*m);
      if (MatchesRule(keywords, condition, texts)) searchFolder.AddCopy(*m);
    }
  }
  return examined;
}

}  // namespace fennel
