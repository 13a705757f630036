// Popup menus: a handle owns a list of items; tracking builds a QMenu from them.
#include "platform/controls/Menus.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/system/Messages.h"

// A menu handle is a heap object that owns its items in display order; each item is a command, a
// separator or a submenu.
struct HMENU__ {
  struct TItem {
    UINT Flags = 0;
    UINT Id = 0;
    QString Text;
    HMENU Sub = nullptr;  // owned
  };
  std::vector<TItem> Items;
  // Deleting a menu frees every submenu it owns, recursively, so a submenu handle must not also be
  // passed to DestroyMenu once it has been appended or inserted.
  ~HMENU__() {
    for (TItem& i : Items) delete i.Sub;
  }
};

namespace {

// The chooser lives in a function-local static and is empty until SetMenuChooser sets it; an empty
// std::function tests false, which sends TrackPopupMenu to the real QMenu.
TMenuChooser& Chooser() {
  static TMenuChooser chooser;
  return chooser;
}

// The position of an item by command (searching submenus too) or by position.
HMENU__::TItem* Find(HMENU menu, UINT item, UINT flags) {
  if (!menu) return nullptr;
  // By position counts only this menu's own items, not those of submenus.
  if (flags & MF_BYPOSITION) return item < menu->Items.size() ? &menu->Items[item] : nullptr;
  for (HMENU__::TItem& i : menu->Items) {
    // Only plain command items match by command: submenu entries keep Id 0 and separators carry no
    // command, so neither is returned for a command lookup.
    if (!(i.Flags & (MF_POPUP | MF_SEPARATOR)) && i.Id == item) return &i;
    // The search is depth first, so with duplicate commands the first one in display order wins,
    // even if it sits inside a submenu.
    if (i.Sub)
      if (HMENU__::TItem* found = Find(i.Sub, item, flags)) return found;
  }
  return nullptr;
}

// For MF_POPUP the id argument is the submenu handle, which the new item then owns. MF_BYPOSITION
// is dropped because it only says how the item was addressed. Separators keep no text.
HMENU__::TItem MakeItem(UINT flags, UINT_PTR id, LPCWSTR text) {
  HMENU__::TItem i;
  i.Flags = flags & ~MF_BYPOSITION;
  if (flags & MF_POPUP) i.Sub = reinterpret_cast<HMENU>(id);
  else i.Id = static_cast<UINT>(id);
  if (text && !(flags & MF_SEPARATOR)) i.Text = QString::fromUtf16(text);
  return i;
}

// Builds the Qt menu recursively. Every action, at any depth, writes its command into the same
// `chosen` variable, so the last triggered action decides the result.
void Fill(QMenu* menu, HMENU from, UINT& chosen) {
  for (const HMENU__::TItem& i : from->Items) {
    if (i.Flags & MF_SEPARATOR) {
      menu->addSeparator();
      continue;
    }
    if (i.Sub) {
      QMenu* sub = menu->addMenu(i.Text);
      sub->setEnabled(!(i.Flags & (MF_GRAYED | MF_DISABLED)));
      Fill(sub, i.Sub, chosen);
      continue;
    }
    QAction* a = menu->addAction(i.Text);
    a->setEnabled(!(i.Flags & (MF_GRAYED | MF_DISABLED)));
    if (i.Flags & MF_CHECKED) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    if (i.Flags & MF_DEFAULT) {
      QFont f = a->font();
      f.setBold(true);
      a->setFont(f);
    }
    // The command is copied because `i` refers into the vector. `chosen` is captured by reference,
    // which holds only while the caller's QMenu and its actions exist.
    const UINT id = i.Id;
    QObject::connect(a, &QAction::triggered, [&chosen, id] { chosen = id; });
  }
}

}  // namespace

// The new handle has no items. It is freed with DestroyMenu, or by the menu it is appended to as a
// submenu.
HMENU CreatePopupMenu() { return new HMENU__; }

BOOL DestroyMenu(HMENU menu) {
  if (!menu) return FALSE;
  delete menu;
  return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
  if (!menu) return FALSE;
  menu->Items.push_back(MakeItem(flags, idNewItem, text));
  return TRUE;
}

// The default place is the end, so an unknown command or an out-of-range position appends. A
// command is looked up only among this menu's own items, unlike Find.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
  if (!menu) return FALSE;
  size_t at = menu->Items.size();
  if (flags & MF_BYPOSITION) {
    if (position < at) at = position;
  } else {
    for (size_t k = 0; k < menu->Items.size(); ++k)
      if (menu->Items[k].Id == position && !(menu->Items[k].Flags & (MF_POPUP | MF_SEPARATOR))) {
        at = k;
        break;
      }
  }
  // Example: with items A, B, C and MF_BYPOSITION at 1, the new item lands between A and B; at 7
  // it goes after C.
  menu->Items.insert(menu->Items.begin() + static_cast<std::ptrdiff_t>(at), MakeItem(flags, idNewItem, text));
  return TRUE;
}

// A null handle answers -1, not 0.
int GetMenuItemCount(HMENU menu) { return menu ? static_cast<int>(menu->Items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int position) {
  if (!menu || position < 0 || size_t(position) >= menu->Items.size()) return UINT(-1);
  const HMENU__::TItem& i = menu->Items[size_t(position)];
  return (i.Flags & (MF_POPUP | MF_SEPARATOR)) ? UINT(-1) : i.Id;
}

// Example: Text "Open" with maxCount 3 copies "Op" plus a terminating zero and returns 2. A null
// buffer or a non-positive maxCount returns the full length. A missing item returns 0, the same as
// an empty text.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags) {
  const HMENU__::TItem* i = Find(menu, item, flags);
  if (!i) return 0;
  if (!text || maxCount <= 0) return static_cast<int>(i->Text.size());
  const int n = std::min(static_cast<int>(i->Text.size()), maxCount - 1);
  std::copy_n(reinterpret_cast<const WCHAR*>(i->Text.utf16()), n, text);
  text[n] = 0;
  return n;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  const HMENU__::TItem* i = Find(menu, item, flags);
  // Only the state bits are reported; UINT(-1) means the item was not found.
  return i ? (i->Flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_DEFAULT)) : UINT(-1);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
  if (!menu) return FALSE;
  HMENU__::TItem* target = Find(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!target) return FALSE;
  // The old default is cleared only among this menu's own items, while the target found by command
  // may lie in a submenu.
  for (HMENU__::TItem& i : menu->Items) i.Flags &= ~MF_DEFAULT;
  target->Flags |= MF_DEFAULT;
  return TRUE;
}

// Passing an empty chooser restores the real popup.
void SetMenuChooser(TMenuChooser chooser) { Chooser() = std::move(chooser); }

// The popup runs modally. Command 0 means nothing was chosen, either because the menu was
// dismissed or because the chooser answered 0. Example: choosing command 42 without TPM_RETURNCMD
// posts WM_COMMAND with wParam 42 to `owner` and returns TRUE; with TPM_RETURNCMD it returns 42.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const void*) {
  if (!menu) return FALSE;
  UINT chosen = 0;
  if (Chooser()) {
    chosen = Chooser()(menu);
  } else {
    QPointer<QWidget> parent = WidgetOfHWnd(owner);
    QMenu popup(parent.data());
    popup.setObjectName(QStringLiteral("ShellPopupMenu"));
    Fill(&popup, menu, chosen);
    popup.exec(QPoint(x, y));
  }
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  // Without an owner the choice is dropped, but the result still says whether something was
  // chosen.
  if (chosen != 0 && owner) PostMessageW(owner, WM_COMMAND, chosen, 0);
  return chosen != 0 ? TRUE : FALSE;
}

namespace {

struct TKeyName {
  uint16_t Key;
  const char* Name;
};
// Key codes paired with the names that KeyOfName and ShortCutToText both use; the names match in
// any case.
constexpr TKeyName kKeyNames[] = {
    {0x08, "BkSp"}, {0x09, "Tab"},   {0x0D, "Enter"}, {0x1B, "Esc"},  {0x20, "Space"}, {0x21, "PgUp"},
    {0x22, "PgDn"}, {0x23, "End"},   {0x24, "Home"},  {0x25, "Left"}, {0x26, "Up"},    {0x27, "Right"},
    {0x28, "Down"}, {0x2D, "Ins"},   {0x2E, "Del"},
};
// The modifier bits sit above the key code's low byte.
constexpr uint16_t kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

// A single letter or digit maps to its uppercase character code. "F1" to "F24" map to 0x70 through
// 0x87, so "f5" gives 0x74. Anything else is looked up in the name table, and 0 means unreadable.
// A lone "F" is the letter F.
uint16_t KeyOfName(const QString& Name) {
  if (Name.size() == 1) {
    const QChar c = Name.at(0).toUpper();
    if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
      return c.unicode();
  }
  if (Name.size() >= 2 && (Name.at(0) == QLatin1Char('F') || Name.at(0) == QLatin1Char('f'))) {
    bool ok = false;
    const int n = Name.mid(1).toInt(&ok);
    if (ok && n >= 1 && n <= 24) return static_cast<uint16_t>(0x70 + n - 1);
  }
  for (const TKeyName& k : kKeyNames)
    if (Name.compare(QLatin1String(k.Name), Qt::CaseInsensitive) == 0) return k.Key;
  return 0;
}

}  // namespace

// Prefixes are stripped repeatedly in any order. For "ctrl+alt+s", "Ctrl+" then "Alt+" are
// stripped in one pass, the next pass finds none, and "s" gives 0x53, so the result is
// 0x4000|0x8000|0x53 = 0xC053. A text whose key part is unreadable gives 0 even when it has
// modifiers.
uint16_t TextToShortCut(const QString& Text) {
  QString rest = Text.trimmed();
  uint16_t mods = 0;
  for (;;) {
    const struct {
      const char* Name;
      uint16_t Bit;
    } prefixes[] = {{"Shift+", kShift}, {"Ctrl+", kCtrl}, {"Alt+", kAlt}};
    bool found = false;
    for (const auto& p : prefixes)
      if (rest.startsWith(QLatin1String(p.Name), Qt::CaseInsensitive)) {
        mods |= p.Bit;
        rest = rest.mid(static_cast<int>(std::strlen(p.Name)));
        found = true;
      }
    if (!found) break;
  }
  const uint16_t key = KeyOfName(rest);
  return key ? static_cast<uint16_t>(mods | key) : 0;
}

// Modifiers are always written in the order Shift, Ctrl, Alt, whatever order the text had, so
// 0xC053 gives "Ctrl+Alt+S". An unknown key code gives an empty string and its modifiers are
// dropped.
QString ShortCutToText(uint16_t ShortCut) {
  const uint16_t key = ShortCut & 0xFF;
  QString name;
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) name = QChar(key);
  else if (key >= 0x70 && key <= 0x87) name = QStringLiteral("F%1").arg(key - 0x70 + 1);
  else
    for (const TKeyName& k : kKeyNames)
      if (k.Key == key) name = QLatin1String(k.Name);
  if (name.isEmpty()) return QString();
  QString text;
  if (ShortCut & kShift) text += QStringLiteral("Shift+");
  if (ShortCut & kCtrl) text += QStringLiteral("Ctrl+");
  if (ShortCut & kAlt) text += QStringLiteral("Alt+");
  return text + name;
}
