// The process's icon table: icon handles name images held here until DestroyIcon.
#include <QIcon>
#include <unordered_map>

#include "platform/controls/Icons.h"

namespace {

struct TIconTable {
  std::unordered_map<HICON, QIcon> Icons;
  HICON Next = 1;
};

// Never destroyed: icons may be freed by other exit handlers.
TIconTable& Table() {
  static auto* table = new TIconTable;
  return *table;
}

}  // namespace

HICON HICONFromQIcon(const QIcon& icon) {
  TIconTable& t = Table();
  HICON h = t.Next++;
  if (t.Next == 0) t.Next = 1;
  t.Icons.emplace(h, icon);
  return h;
}

QIcon QIconFromHICON(HICON icon) {
  auto& icons = Table().Icons;
  auto it = icons.find(icon);
  return it == icons.end() ? QIcon() : it->second;
}

BOOL DestroyIcon(HICON icon) { return Table().Icons.erase(icon) ? TRUE : FALSE; }

HICON CopyIcon(HICON icon) {
  auto& icons = Table().Icons;
  auto it = icons.find(icon);
  if (it == icons.end()) return 0;
  const QIcon copy = it->second;  // the map may rehash on insert
  return HICONFromQIcon(copy);
}
