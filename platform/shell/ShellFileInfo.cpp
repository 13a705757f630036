// File information for the views: names, attributes, type names from the shared MIME
// database, and icons from the icon theme in one process-wide system image list.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QStyle>
#include <unordered_map>
#include <vector>

#include "platform/controls/Icons.h"
#include "platform/shell/ShellApi.h"
#include "platform/shell/ShellColumns.h"
#include "platform/shell/ShellIds.h"
#include "platform/shell/ShellMounts.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/system/XdgDirs.h"

namespace {

// The system image list: one index space for both sizes, an icon theme name per index.
struct TSystemImages {
  std::unordered_map<QString, int> Index;
  HIMAGELIST Large = ImageList_Create(32, 32, 0, 0, 0);
  HIMAGELIST Small = ImageList_CreateShared(Large, 16, 16);
};

TSystemImages& SystemImages() {
  static auto* images = new TSystemImages;  // lives as long as the process
  return *images;
}

// A full icon theme to draw from. The desktop's own choice stands; where there is none,
// or only the bare fallback theme (which has next to no type icons), the first full theme
// installed is taken.
void ChooseIconTheme() {
  static bool chosen = false;
  if (chosen) return;
  chosen = true;
  // The freedesktop places of icon themes, which not every Qt platform searches.
  QStringList paths = QIcon::themeSearchPaths();
  QList<QByteArray> bases{Xdg::Home() + "/.icons", Xdg::DataHome() + "/icons"};
  const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
  for (const QByteArray& d : (dataDirs.isEmpty() ? QByteArray("/usr/local/share:/usr/share") : dataDirs).split(':'))
    if (d.startsWith('/')) bases << d + "/icons";
  bases << QByteArray("/usr/share/pixmaps");
  bool added = false;
  for (const QByteArray& b : bases) {
    const QString dir = QFile::decodeName(b);
    if (!paths.contains(dir) && QFileInfo(dir).isDir()) {
      paths << dir;
      added = true;
    }
  }
  if (added) QIcon::setThemeSearchPaths(paths);
  const QString current = QIcon::themeName();
  if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
  for (const char* name : {"Adwaita", "breeze", "gnome", "Tango"}) {
    for (const QString& dir : QIcon::themeSearchPaths()) {
      if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(name) + QLatin1String("/index.theme"))) {
        QIcon::setThemeName(QString::fromLatin1(name));
        if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
        return;
      }
    }
  }
  if (current.isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
}

// The style's generic icon for a theme name that no theme has.
QIcon StyleIcon(const QString& name) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return {};
  QStyle* style = app->style();
  if (name.startsWith(QLatin1String("folder")) || name.startsWith(QLatin1String("user-")) ||
      name == QLatin1String("inode-directory"))
    return style->standardIcon(QStyle::SP_DirIcon);
  if (name.startsWith(QLatin1String("drive")) || name == QLatin1String("computer"))
    return style->standardIcon(QStyle::SP_DriveHDIcon);
  if (name.startsWith(QLatin1String("emblem-"))) return {};
  return style->standardIcon(QStyle::SP_FileIcon);
}

// The first of `names` that the icon theme has (a type's own icon, then its generic one,
// then the last resorts); the style's generic icon when the theme has none of them.
QIcon ThemeIcon(std::initializer_list<QString> names) {
  ChooseIconTheme();
  for (const QString& n : names) {
    if (n.isEmpty()) continue;
    QIcon icon = QIcon::fromTheme(n);
    if (!icon.isNull()) return icon;
  }
  // Themes that keep some subjects only as monochrome icons still have those.
  for (const QString& n : names) {
    if (n.isEmpty() || n.endsWith(QLatin1String("-symbolic"))) continue;
    QIcon icon = QIcon::fromTheme(n + QLatin1String("-symbolic"));
    if (!icon.isNull()) return icon;
  }
  return StyleIcon(*names.begin());
}

// The index of a theme icon, added on first use and kept for the process: one look-up in
// the theme per icon name (per MIME type for files), never one per item.
int SystemIconIndex(std::initializer_list<QString> names) {
  TSystemImages& s = SystemImages();
  const QString key = *names.begin();
  auto it = s.Index.find(key);
  if (it != s.Index.end()) return it->second;
  const int index = ImageList_AddQIcon(s.Large, ThemeIcon(names));
  s.Index.emplace(key, index);
  return index;
}

QMimeDatabase& MimeDatabase() {
  static QMimeDatabase db;
  return db;
}

struct TObjectKind {
  QString Path;        // parsing name
  QByteArray Applet;   // the Control Panel applet's name, for an applet
  ULONG Attributes = 0;
  BYTE IdType = 0;
  BYTE IdFlags = 0;
  bool Valid = false;
};

QString TakeStrRet(STRRET& sr) {
  QString text;
  if (sr.uType == STRRET_WSTR && sr.pOleStr) {
    text = QString::fromUtf16(sr.pOleStr);
    CoTaskMemFree(sr.pOleStr);
    sr.pOleStr = nullptr;
  } else if (sr.uType == STRRET_CSTR) {
    text = QString::fromUtf8(sr.cStr, static_cast<qsizetype>(strnlen(sr.cStr, sizeof(sr.cStr))));
  }
  return text;
}

// The MIME type of a file-system object by its name and, where the name is ambiguous, its
// first bytes.
QMimeType MimeTypeOf(const QString& path, bool folder, bool nameOnly) {
  if (folder) return MimeDatabase().mimeTypeForName(QStringLiteral("inode/directory"));
  // The window does not read a file's first bytes where the file system may hang.
  if (!nameOnly && ShellMounts::MayHang(TextToPathBytes(path))) nameOnly = true;
  if (nameOnly) return MimeDatabase().mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension);
  return MimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchDefault);
}

QString TypeNameOf(const TObjectKind& k, bool nameOnly) {
  switch (k.IdType) {
    case ShellIds::itRoot:
      return k.IdFlags == ShellIds::rkHome ? QStringLiteral("Folder") : QStringLiteral("System Folder");
    case ShellIds::itDrive:
      return (k.Attributes & SFGAO_REMOVABLE) ? QStringLiteral("Removable Disk") : QStringLiteral("Local Disk");
    case ShellIds::itApplet: return QStringLiteral("Control Panel Item");
    default: break;
  }
  if (k.Path.isEmpty() || !k.Path.startsWith(QLatin1Char('/'))) {
    if (k.Attributes & SFGAO_FOLDER) return QStringLiteral("Folder");
    if (k.IdType == ShellIds::itTrashEntry) return QStringLiteral("Deleted Item");
    return QString();
  }
  return ShellColumns::FileTypeName(k.Path, k.Attributes & SFGAO_FOLDER, nameOnly);
}

// Each applet shows its subject: the theme's icon for it, else the settings icon.
int AppletIconIndex(const QByteArray& applet) {
  struct TAppletIcon {
    const char* Applet;
    const char* First;
    const char* Second;
  };
  static constexpr TAppletIcon icons[] = {
      {"display", "preferences-desktop-display", "video-display"},
      {"sound", "preferences-desktop-sound", "audio-speakers"},
      {"network", "preferences-system-network", "network-wired"},
      {"bluetooth", "preferences-system-bluetooth", "bluetooth"},
      {"printers", "printer", "printer-network"},
      {"datetime", "preferences-system-time", "x-office-calendar"},
      {"region", "preferences-desktop-locale", "preferences-desktop-locale"},
      {"keyboard", "preferences-desktop-keyboard", "input-keyboard"},
      {"mouse", "preferences-desktop-peripherals", "input-mouse"},
      {"power", "preferences-system-power", "battery"},
      {"users", "system-users", "avatar-default"},
      {"accessibility", "preferences-desktop-accessibility", "preferences-desktop-accessibility"},
      {"appearance", "preferences-desktop-wallpaper", "preferences-desktop-theme"},
      {"applications", "preferences-desktop-default-applications", "applications-other"},
  };
  for (const TAppletIcon& i : icons)
    if (applet == i.Applet)
      return SystemIconIndex({QString::fromLatin1(i.First), QString::fromLatin1(i.Second),
                              QStringLiteral("preferences-system"), QStringLiteral("applications-system")});
  return SystemIconIndex({QStringLiteral("preferences-system"), QStringLiteral("applications-system")});
}

int IconIndexOf(const TObjectKind& k, bool open, bool nameOnly) {
  auto n = [](const char* s) { return QString::fromLatin1(s); };
  switch (k.IdType) {
    case ShellIds::itRoot:
      switch (k.IdFlags) {
        case ShellIds::rkComputer: return SystemIconIndex({n("computer"), n("drive-harddisk")});
        case ShellIds::rkHome: return SystemIconIndex({n("user-home"), n("folder")});
        case ShellIds::rkTrash: return SystemIconIndex({n("user-trash"), n("folder")});
        case ShellIds::rkControlPanel: return SystemIconIndex({n("preferences-system"), n("applications-system")});
      }
      break;
    case ShellIds::itDrive:
      return (k.Attributes & SFGAO_REMOVABLE) ? SystemIconIndex({n("drive-removable-media"), n("drive-harddisk")})
                                              : SystemIconIndex({n("drive-harddisk"), n("folder")});
    case ShellIds::itApplet: return AppletIconIndex(k.Applet);
    default: break;
  }
  if (k.Attributes & SFGAO_FOLDER) {
    if (!k.Path.isEmpty() && !k.Path.startsWith(QLatin1Char('/')))
      return SystemIconIndex({n("folder")});
    const QByteArray bytes = TextToPathBytes(k.Path);
    if (bytes == Xdg::Home()) return SystemIconIndex({n("user-home"), n("folder")});
    if (bytes == Xdg::DesktopDir()) return SystemIconIndex({n("user-desktop"), n("folder")});
    return open ? SystemIconIndex({n("folder-open"), n("folder")}) : SystemIconIndex({n("folder")});
  }
  if (k.Path.isEmpty()) return SystemIconIndex({n("text-x-generic"), n("unknown")});
  // By the name alone: an icon is asked for each row shown, and reading the file's first
  // bytes for it would make scrolling wait on the disk.
  const QMimeType mime = MimeTypeOf(k.Path, false, true);
  return SystemIconIndex({mime.iconName(), mime.genericIconName(), n("application-x-generic"), n("text-x-generic")});
}

void CopyText(WCHAR* dest, size_t capacity, const QString& text) {
  const QString t = text.left(static_cast<qsizetype>(capacity) - 1);
  std::memcpy(dest, t.utf16(), static_cast<size_t>(t.size()) * sizeof(WCHAR));
  dest[t.size()] = 0;
}

// Frees a parsed list at the end of a scope.
class TPidlOwnerLocal {
 public:
  explicit TPidlOwnerLocal(PItemIDList p) : FList(p) {}
  ~TPidlOwnerLocal() { ILFree(FList); }
  void Reset(PItemIDList p) {
    ILFree(FList);
    FList = p;
  }

 private:
  PItemIDList FList;
};

}  // namespace

HRESULT SHBindToParent(LPCITEMIDLIST pidl, REFIID riid, void** ppv, LPCITEMIDLIST* ppidlLast) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (ppidlLast) *ppidlLast = nullptr;
  if (!pidl) return E_INVALIDARG;
  ComPtr<IShellFolder> desktop;
  HRESULT hr = SHGetDesktopFolder(desktop.Put());
  if (FAILED(hr)) return hr;
  LPCITEMIDLIST last = ILFindLastID(pidl);
  if (ILReadCb(pidl) == 0 || last == pidl) {
    // The desktop itself, or one of its children.
    hr = desktop->QueryInterface(riid, ppv);
  } else {
    PItemIDList parent = ILClone(pidl);
    if (!parent) return E_OUTOFMEMORY;
    ILRemoveLastID(parent);
    hr = desktop->BindToObject(parent, nullptr, riid, ppv);
    ILFree(parent);
  }
  if (SUCCEEDED(hr) && ppidlLast) *ppidlLast = last;
  return hr;
}

bool IsShellIconFile(LPCWSTR file) {
  return file && QFileInfo(QString::fromUtf16(file)).fileName().compare(QLatin1String("shell32.dll"), Qt::CaseInsensitive) == 0;
}

HICON ShellStockIcon(int index) {
  QString icon;
  switch (index) {
    case 0: icon = QStringLiteral("text-x-generic"); break;
    case 3: icon = QStringLiteral("folder"); break;
    case 4: icon = QStringLiteral("folder-open"); break;
    case 15: icon = QStringLiteral("computer"); break;
    case 28: icon = QStringLiteral("emblem-shared"); break;
    case 29: icon = QStringLiteral("emblem-symbolic-link"); break;
    case 31: icon = QStringLiteral("user-trash"); break;
    default: return 0;
  }
  const QIcon image = ThemeIcon({icon});
  return image.isNull() ? 0 : HICONFromQIcon(image);
}

uintptr_t SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT cbFileInfo, UINT flags) {
  TSystemImages& images = SystemImages();
  HIMAGELIST list = (flags & SHGFI_SMALLICON) ? images.Small : images.Large;
  const bool byPidl = flags & SHGFI_PIDL;
  const bool nameOnly = flags & SHGFI_USEFILEATTRIBUTES;
  // The system image list itself: asked for with an empty path.
  if (!byPidl && (!path || !*path)) {
    if (flags & SHGFI_SYSICONINDEX) {
      SystemIconIndex({QStringLiteral("text-x-generic"), QStringLiteral("unknown")});
      SystemIconIndex({QStringLiteral("folder")});
      return reinterpret_cast<uintptr_t>(list);
    }
    return 0;
  }
  if (!info || cbFileInfo < sizeof(SHFILEINFOW) || !path) return 0;

  TObjectKind k;
  if (nameOnly && !byPidl) {
    k.Path = QString::fromUtf16(path);
    k.Attributes = SFGAO_FILESYSTEM | ((fileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? SFGAO_FOLDER : 0);
    k.Valid = true;
  } else {
    TPidlOwnerLocal owned(nullptr);
    LPCITEMIDLIST pidl = nullptr;
    if (byPidl) {
      pidl = reinterpret_cast<LPCITEMIDLIST>(path);
    } else {
      ComPtr<IShellFolder> desktop;
      if (FAILED(SHGetDesktopFolder(desktop.Put()))) return 0;
      PItemIDList parsed = nullptr;
      if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, path, nullptr, &parsed, nullptr)) || !parsed) return 0;
      owned.Reset(parsed);
      pidl = parsed;
    }
    ComPtr<IShellFolder> parent;
    LPCITEMIDLIST last = nullptr;
    if (FAILED(SHBindToParent(pidl, IID_IShellFolder, parent.PutVoid(), &last))) return 0;
    ULONG attrs = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_LINK | SFGAO_REMOVABLE | SFGAO_SHARE;
    if (FAILED(parent->GetAttributesOf(1, &last, &attrs))) return 0;
    k.Attributes = attrs;
    STRRET sr{};
    if (SUCCEEDED(parent->GetDisplayNameOf(last, SHGDN_FORPARSING, &sr))) k.Path = TakeStrRet(sr);
    ShellIds::TIdView id;
    if (ILReadCb(last) != 0 && ShellIds::ReadShellId(last, id)) {
      k.IdType = id.Type;
      k.IdFlags = id.Flags;
      if (const TControlPanelApplet* applet = ControlPanelAppletOf(last)) k.Applet = QByteArray(applet->Id);
    }
    if (flags & SHGFI_DISPLAYNAME) {
      STRRET name{};
      if (FAILED(parent->GetDisplayNameOf(last, SHGDN_NORMAL, &name))) return 0;
      CopyText(info->szDisplayName, 260, TakeStrRet(name));
    }
    if (flags & SHGFI_ATTRIBUTES) {
      ULONG a = (flags & SHGFI_ATTR_SPECIFIED) ? info->dwAttributes : (0xFFFFFFFFu & ~SFGAO_VALIDATE);
      if (FAILED(parent->GetAttributesOf(1, &last, &a))) return 0;
      info->dwAttributes = a;
    }
    k.Valid = true;
  }
  if (flags & SHGFI_LINKOVERLAY) {
    // The link overlay applies to links; the answer says whether it does.
    if (!(flags & (SHGFI_ICON | SHGFI_SYSICONINDEX | SHGFI_TYPENAME))) return (k.Attributes & SFGAO_LINK) ? 1 : 0;
  }
  if (flags & SHGFI_TYPENAME) CopyText(info->szTypeName, 80, TypeNameOf(k, nameOnly));
  if (flags & (SHGFI_SYSICONINDEX | SHGFI_ICON)) {
    info->iIcon = IconIndexOf(k, flags & SHGFI_OPENICON, nameOnly);
    if (flags & SHGFI_ICON) info->hIcon = ImageList_GetIcon(list, info->iIcon, 0);
    if ((flags & SHGFI_SYSICONINDEX) && !(flags & SHGFI_ICON)) return reinterpret_cast<uintptr_t>(list);
  }
  return 1;
}

