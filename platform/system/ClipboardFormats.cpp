/*
 * Registers clipboard format names in one process-wide table that is guarded by a mutex. A new
 * name gets the next free number from 0xC000 upward. A name that matches an earlier one after case
 * folding gets the earlier number back, while GetClipboardFormatNameW returns the spelling that
 * was registered first.
 */
#include "platform/system/ClipboardFormats.h"

#include <algorithm>

#include <QHash>
#include <QMutex>
#include <QString>
#include <vector>

namespace {

constexpr UINT kFirstFormat = 0xC000;
constexpr UINT kLastFormat = 0xFFFF;

// Formats may be registered from any thread.
struct TFormatTable {
  QMutex Lock;
  // The key is the case-folded name, so "Foo" and "FOO" map to one number.
  QHash<QString, UINT> ByFoldedName;
  std::vector<QString> Names;  // index = number - kFirstFormat
};

TFormatTable& Table() {
  static TFormatTable table;
  return table;
}

}  // namespace

UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const QString text = QString::fromUtf16(name);
  const QString folded = text.toCaseFolded();
  TFormatTable& t = Table();
  QMutexLocker locker(&t.Lock);
  if (auto it = t.ByFoldedName.constFind(folded); it != t.ByFoldedName.cend()) return it.value();
  // The range holds 0x4000 numbers (0xC000 to 0xFFFF), so registration fails once Names already
  // has 0x4000 entries.
  if (t.Names.size() > kLastFormat - kFirstFormat) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const UINT format = kFirstFormat + static_cast<UINT>(t.Names.size());
  t.Names.push_back(text);
  t.ByFoldedName.insert(folded, format);
  return format;
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int maxCount) {
  if (!name || maxCount <= 0) return 0;
  name[0] = 0;
  TFormatTable& t = Table();
  QMutexLocker locker(&t.Lock);
  // The first test keeps the unsigned subtraction from wrapping.
  if (format < kFirstFormat || format - kFirstFormat >= t.Names.size()) return 0;
  const QString& text = t.Names[format - kFirstFormat];
  // One slot is kept for the zero. With maxCount 1, no characters are copied and an empty string
  // is returned.
  const int n = static_cast<int>(std::min<qsizetype>(text.size(), maxCount - 1));
  std::copy_n(reinterpret_cast<const WCHAR*>(text.utf16()), n, name);
  name[n] = 0;
  return n;
}
