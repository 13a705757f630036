/*
 * Converts file-name bytes to UTF-16 text and back. DecodeName does the decoding; NameToText and
 * SetStrRetName only size a buffer for it and wrap its output. In ibEscape mode each byte that
 * starts no valid sequence becomes U+DC00 plus that byte, and TextToPathBytes turns those units
 * back into the same bytes. PathBytesToText and TextToPathBytes therefore give back the original
 * bytes for any name.
 */
#include "platform/shell/ShellText.h"

#include <cstring>

#include "platform/shell/ShellNamespace.h"

namespace ShellText {

namespace {

// A continuation byte has the form 10xxxxxx.
bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the byte there
// does not start one (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t ValidSequence(const unsigned char* s, size_t n, size_t i, char32_t& cp) {
  const unsigned char c = s[i];
  const size_t left = n - i;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which
  // would be overlong.
  if (c >= 0xC2 && c <= 0xDF) {
    if (left < 2 || !IsCont(s[i + 1])) return 0;
    cp = (char32_t(c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3) return 0;
    const unsigned char c1 = s[i + 1];
    // After 0xE0 the second byte must be at least 0xA0, or the value would fit in two bytes. After
    // 0xED it may be at most 0x9F, which keeps out the surrogates; ED A0 80 would be U+D800.
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi || !IsCont(s[i + 2])) return 0;
    cp = (char32_t(c & 0x0F) << 12) | (char32_t(c1 & 0x3F) << 6) | (s[i + 2] & 0x3F);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char c1 = s[i + 1];
    // A second byte of 0x90 or more after 0xF0 keeps the value at U+10000 or above, and 0x8F or
    // less after 0xF4 keeps it at U+10FFFF or below.
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi || !IsCont(s[i + 2]) || !IsCont(s[i + 3])) return 0;
    cp = (char32_t(c & 0x07) << 18) | (char32_t(c1 & 0x3F) << 12) | (char32_t(s[i + 2] & 0x3F) << 6) |
         (s[i + 3] & 0x3F);
    return 4;
  }
  // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a sequence.
  return 0;
}

}  // namespace

// Each sequence of one to three bytes yields one unit, four bytes yield two units, and an invalid
// byte yields one, so the output never has more units than the input has bytes.
size_t DecodeName(std::string_view bytes, char16_t* out, TInvalidBytes mode) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t o = 0;
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out[o++] = c;
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t len = ValidSequence(s, n, i, cp);
    if (len == 0) {
      // Only the bad lead byte is consumed, and the bytes after it are examined again. E2 28 A1
      // gives DCE2, '(', DCA1. Since c is at least 0x80 here, escapes always fall in DC80 to DCFF.
      out[o++] = mode == ibEscape ? char16_t(0xDC00 + c) : char16_t(0xFFFD);
      ++i;
    } else if (cp >= 0x10000) {
      // For U+1F600, cp becomes 0xF600, which gives the high unit D83D and the low unit DE00.
      cp -= 0x10000;
      out[o++] = char16_t(0xD800 + (cp >> 10));
      out[o++] = char16_t(0xDC00 + (cp & 0x3FF));
      i += len;
    } else {
      out[o++] = char16_t(cp);
      i += len;
    }
  }
  return o;
}

QString NameToText(std::string_view bytes, TInvalidBytes mode) {
  // The byte count is an upper bound on the units, and truncate drops the part left unwritten.
  QString text(qsizetype(bytes.size()), Qt::Uninitialized);
  const size_t n = DecodeName(bytes, reinterpret_cast<char16_t*>(text.data()), mode);
  text.truncate(qsizetype(n));
  return text;
}

HRESULT SetStrRet(STRRET* sr, QStringView text) {
  if (!sr) return E_POINTER;
  const size_t n = size_t(text.size());
  // The extra unit holds the terminating zero.
  auto* p = static_cast<WCHAR*>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  // Both fields are set before the null check, so after a failed allocation pOleStr is null rather
  // than left unset.
  sr->uType = STRRET_WSTR;
  sr->pOleStr = p;
  if (!p) return E_OUTOFMEMORY;
  if (n) std::memcpy(p, text.utf16(), n * sizeof(WCHAR));
  p[n] = 0;
  return S_OK;
}

HRESULT SetStrRetName(STRRET* sr, std::string_view bytes, TInvalidBytes mode) {
  if (!sr) return E_POINTER;
  // bytes.size() + 1 units are enough, because DecodeName writes at most one unit per byte.
  auto* p = static_cast<WCHAR*>(CoTaskMemAlloc((bytes.size() + 1) * sizeof(WCHAR)));
  sr->uType = STRRET_WSTR;
  sr->pOleStr = p;
  if (!p) return E_OUTOFMEMORY;
  p[DecodeName(bytes, p, mode)] = 0;
  return S_OK;
}

}  // namespace ShellText

QString PathBytesToText(const QByteArray& bytes) {
  return ShellText::NameToText(std::string_view(bytes.constData(), size_t(bytes.size())), ShellText::ibEscape);
}

QByteArray TextToPathBytes(const QString& text) {
  QByteArray out;
  // A single unit needs at most three bytes. A surrogate pair spends two units on four bytes, so
  // it stays within the reserve.
  out.reserve(text.size() * 3);
  const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  auto put = [&](unsigned v) { out.append(char(v)); };
  for (qsizetype i = 0; i < n; ++i) {
    char32_t u = s[i];
    if (u < 0x80) {
      put(u);
    } else if (u < 0x800) {
      put(0xC0 | (u >> 6));
      put(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (s[++i] - 0xDC00);
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      put(u - 0xDC00);  // a raw byte carried through text
    } else {
      // A stray surrogate is written as U+FFFD, which comes out as EF BF BD.
      if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // a stray surrogate has no bytes of its own
      put(0xE0 | (u >> 12));
      put(0x80 | ((u >> 6) & 0x3F));
      put(0x80 | (u & 0x3F));
    }
  }
  return out;
}
