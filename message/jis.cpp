#include "message/jis.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/text.h"

namespace fennel {
namespace {

constexpr char ESC = 0x1B;

struct JisPair {
  unsigned char row;
  unsigned char cell;
};

// One Shift-JIS character (lead, trail) as a JIS X 0208 pair.
JisPair SjisPairToJis(unsigned char c1, unsigned char c2) {
  int rowBase = c1 <= 0x9F ? c1 - 0x71 : c1 - 0xB1;
  int row = 2 * rowBase + 1;
  int c = c2;
  if (c > 0x7F) c -= 1;
  int cell;
  if (c > 0x9E) {
    cell = c - 0x7D;
    row += 1;
  } else {
    cell = c - 0x1F;
  }
  row &= 0x7F;
  cell &= 0x7F;
  if (cell == 0x7F) {
    // A trail byte of 0x9F: the usual results come from this table.
    if (row == 0x21) return {0x22, 0x21};
    if (row == 0x23) return {0x24, 0x21};
    if (row == 0x25) return {0x23, 0x41};
    if (row == 0x27) return {0x21, 0x5D};
    if ((row >= 0x2F && row <= 0x73 && (row & 1)) || row == 0x79 || row == 0x7B)
      return {static_cast<unsigned char>(row + 1), 0x21};
  }
  return {static_cast<unsigned char>(row), static_cast<unsigned char>(cell)};
}

using KanaTable = std::array<JisPair, 63>;

// Full-width forms of the half-width katakana 0xA1..0xDF, as JIS pairs.
KanaTable MakeTable(const char* fullWidth) {
  KanaTable t{};
  for (size_t i = 0; i < t.size(); ++i)
    t[i] = SjisPairToJis(static_cast<unsigned char>(fullWidth[2 * i]),
                         static_cast<unsigned char>(fullWidth[2 * i + 1]));
  return t;
}

const char kPlain[] =
    "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
const char kVoiced[] =
    "。「」、・ヲァィゥェォャュョッーアイヴエオガギグゲゴザジズゼゾダヂヅデドナニヌネノバビブベボマミムメモヤユヨラリルレロワン゛゜";
const char kSemiVoiced[] =
    "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノパピプペポマミムメモヤユヨラリルレロワン゛゜";
static_assert(sizeof kPlain == 127 && sizeof kVoiced == 127 && sizeof kSemiVoiced == 127,
              "63 two-byte characters each");

// Code page 932 holds the IBM extension twice: under the lead bytes
// 0xFA-0xFC and, as NEC selected it, in rows 89-92 (0xED-0xEE) and row 13.
// Only the second set has a place in a JIS pair with bytes 0x21-0x7E (the
// first would give control bytes inside a kanji run), so a character of
// the first set is written as its twin of the second.
struct SjisChar {
  unsigned char lead;
  unsigned char trail;
};

// The n-th code of a run of Shift-JIS codes that starts at lead/0x40 (trail
// bytes 0x40-0x7E, 0x80-0xFC: 188 a lead byte).
SjisChar NthCode(unsigned char lead, int n) {
  const int trail = n % 188;
  return {static_cast<unsigned char>(lead + n / 188),
          static_cast<unsigned char>(trail < 63 ? 0x40 + trail : 0x80 + trail - 63)};
}

SjisChar NecSelected(unsigned char c1, unsigned char c2) {
  if (c1 < 0xFA || c1 > 0xFC) return {c1, c2};
  const int index = (c1 - 0xFA) * 188 + (c2 < 0x80 ? c2 - 0x40 : c2 - 0x80 + 63);
  if (c2 < 0x40 || c2 == 0x7F || c2 > 0xFC || index > 387) return {c1, c2};  // 0xFA40-0xFC4B
  if (index < 10) return NthCode(0xEE, 0xEF - 0x80 + 63 + index);  // small roman numerals
  if (index < 20) return {0x87, static_cast<unsigned char>(0x54 + index - 10)};  // roman numerals
  switch (index) {
    case 20: return {0x81, 0xCA};  // not sign
    case 21: return {0xEE, 0xFA};  // broken bar
    case 22: return {0xEE, 0xFB};  // apostrophe
    case 23: return {0xEE, 0xFC};  // quotation mark
    case 24: return {0x87, 0x8A};  // parenthesized ideograph stock
    case 25: return {0x87, 0x82};  // numero
    case 26: return {0x87, 0x84};  // telephone sign
    case 27: return {0x81, 0xE6};  // because
    default: break;
  }
  const int kanji = index - 28;  // the 360 kanji, in the same order
  if (kanji >= 360) return {c1, c2};
  return NthCode(0xED, kanji);
}

// The Shift-JIS bytes of every JIS pair 0x21-0x7E / 0x21-0x7E, lead byte
// high: the bulk of a Japanese text goes through this table.
using PairTable = std::array<uint16_t, 94 * 94>;
const PairTable& JisPairs() {
  static const PairTable table = [] {
    PairTable t{};
    for (unsigned b1 = 0x21; b1 <= 0x7E; ++b1)
      for (unsigned b2 = 0x21; b2 <= 0x7E; ++b2) {
        const unsigned lead = ((b1 + 1) >> 1) + (b1 < 0x5F ? 0x70 : 0xB0);
        const unsigned trail = (b1 & 1) ? (b2 > 0x5F ? b2 + 0x20 : b2 + 0x1F) : b2 + 0x7E;
        t[(b1 - 0x21) * 94 + (b2 - 0x21)] = static_cast<uint16_t>(lead << 8 | trail);
      }
    return t;
  }();
  return table;
}

bool HasVoiced(unsigned char c) { return c == 0xB3 || (c >= 0xB6 && c <= 0xC4) || (c >= 0xCA && c <= 0xCE); }
bool HasSemiVoiced(unsigned char c) { return c >= 0xCA && c <= 0xCE; }

bool IsEsc(std::string_view s, size_t i, char a, char b) {
  return i + 2 < s.size() && s[i] == ESC && s[i + 1] == a && s[i + 2] == b;
}

}  // namespace

std::string SjisToJis(std::string_view in) {
  static const KanaTable plain = MakeTable(kPlain);
  static const KanaTable voiced = MakeTable(kVoiced);
  static const KanaTable semi = MakeTable(kSemiVoiced);
  std::string out;
  out.reserve(in.size() + in.size() / 4 + 8);
  bool kanji = false;
  auto enterKanji = [&] {
    if (!kanji) {
      out += "\x1B$B";
      kanji = true;
    }
  };
  auto put = [&](JisPair p) {
    out.push_back(static_cast<char>(p.row));
    out.push_back(static_cast<char>(p.cell));
  };
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (IsCp932LeadByte(c)) {
      if (i + 1 >= in.size()) break;  // a lead byte at the very end has no character
      enterKanji();
      const SjisChar sc = NecSelected(c, static_cast<unsigned char>(in[i + 1]));
      put(SjisPairToJis(sc.lead, sc.trail));
      ++i;
    } else if (c >= 0xA1 && c <= 0xDF) {
      enterKanji();
      unsigned char next = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : 0;
      if (next == 0xDE && HasVoiced(c)) {
        put(voiced[c - 0xA1]);
        ++i;
      } else if (next == 0xDF && HasSemiVoiced(c)) {
        put(semi[c - 0xA1]);
        ++i;
      } else {
        put(plain[c - 0xA1]);
      }
    } else {
      if (kanji) {
        out += "\x1B(B";
        kanji = false;
      }
      out.push_back(static_cast<char>(c & 0x7F));
    }
  }
  if (kanji) out += "\x1B(B";
  return out;
}

void JisConverter::Convert(std::string_view input, std::string& out, bool last) {
  std::string joined;
  std::string_view in = input;
  if (held_ >= 0) {
    joined.reserve(input.size() + 1);
    joined.push_back(static_cast<char>(held_));
    joined.append(input);
    in = joined;
    held_ = -1;
  }
  // The text is never longer than its JIS form (a pair gives a pair, an
  // escape sequence nothing), so it is written straight into place.
  const size_t base = out.size();
  out.resize(base + in.size());
  char* o = out.data() + base;
  const char* data = in.data();
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b1 = static_cast<unsigned char>(data[i]);
    if (!kanji_) {
      if (b1 == ESC && (IsEsc(in, i, '$', 'B') || IsEsc(in, i, '$', '@'))) {
        kanji_ = true;
        kana_ = false;
        i += 3;
      } else if (b1 == ESC && (IsEsc(in, i, '(', 'B') || IsEsc(in, i, '(', 'J'))) {
        kana_ = false;
        i += 3;
      } else if (b1 == ESC && IsEsc(in, i, '(', 'I')) {
        kana_ = true;
        i += 3;
      } else if (kana_) {
        // Half-width katakana, or a byte as it is.
        *o++ = static_cast<char>(b1 >= 0x21 && b1 <= 0x5F ? b1 + 0x80 : b1);
        ++i;
      } else if (b1 == ESC) {
        *o++ = static_cast<char>(b1);
        ++i;
      } else {
        // A run of plain bytes, up to the next escape.
        const void* esc = std::memchr(data + i, ESC, n - i);
        const size_t stop = esc ? static_cast<size_t>(static_cast<const char*>(esc) - data) : n;
        std::memcpy(o, data + i, stop - i);
        o += stop - i;
        i = stop;
      }
      continue;
    }
    // Kanji mode: first the run of pairs.
    const PairTable& pairs = JisPairs();
    while (i + 1 < n) {
      const unsigned row = static_cast<unsigned char>(data[i]) - 0x21u;
      const unsigned cell = static_cast<unsigned char>(data[i + 1]) - 0x21u;
      if (row >= 94 || cell >= 94) break;
      const uint16_t sjis = pairs[row * 94 + cell];
      *o++ = static_cast<char>(sjis >> 8);
      *o++ = static_cast<char>(sjis & 0xFF);
      i += 2;
    }
    if (i >= n) break;
    b1 = static_cast<unsigned char>(data[i]);
    if (b1 == ESC) {
      if (IsEsc(in, i, '(', 'B') || IsEsc(in, i, '(', 'J') || IsEsc(in, i, '(', 'I')) {
        kanji_ = false;
        kana_ = in[i + 2] == 'I';
        i += 3;
        continue;
      }
      if (IsEsc(in, i, '$', 'B') || IsEsc(in, i, '$', '@')) {
        i += 3;
        continue;
      }
    }
    unsigned char b2 = i + 1 < n ? static_cast<unsigned char>(data[i + 1]) : 0;
    if (b1 >= 0x21 && b1 <= 0x7E && b2 >= 0x21 && b2 <= 0x7E) {
      *o++ = static_cast<char>(((b1 + 1) >> 1) + (b1 < 0x5F ? 0x70 : 0xB0));
      if (b1 & 1)
        *o++ = static_cast<char>(b2 > 0x5F ? b2 + 0x20 : b2 + 0x1F);
      else
        *o++ = static_cast<char>(b2 + 0x7E);
      i += 2;
    } else if (b2 == 0x7F && (b1 == 0x21 || b1 == 0x23 || b1 == 0x25 || b1 == 0x27 ||
                              (b1 >= 0x2F && b1 <= 0x4D && (b1 & 1)))) {
      // The pairs SjisToJis leaves with cell 0x7F.
      *o++ = static_cast<char>(((b1 + 1) >> 1) + 0x70);
      *o++ = static_cast<char>(0x9F);
      i += 2;
    } else {
      if (b2 == '\r')
        held_ = b1;  // joined with the first byte of the next call
      else
        *o++ = static_cast<char>(b1);
      ++i;
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  if (last) {
    kanji_ = false;
    kana_ = false;
  }
}

}  // namespace fennel
