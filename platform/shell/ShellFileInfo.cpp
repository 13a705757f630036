// File information for the views: names, attributes, type names from the shared MIME
// database, and icons from the icon theme in one process-wide system image list.
#include <QApplication>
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

// The theme's icon, else the generic ones of the style.
QIcon LoadThemeIcon(const QString& name) {
  if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("Adwaita"));
  if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
  QIcon icon = QIcon::fromTheme(name);
  if (!icon.isNull()) return icon;
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QStyle* style = app->style();
    if (name.startsWith(QLatin1String("folder")) || name.startsWith(QLatin1String("user-")))
      return style->standardIcon(QStyle::SP_DirIcon);
    if (name.startsWith(QLatin1String("drive")) || name == QLatin1String("computer"))
      return style->standardIcon(QStyle::SP_DriveHDIcon);
    return style->standardIcon(QStyle::SP_FileIcon);
  }
  return icon;
}

// The index of a theme icon, added on first use; the first name the theme has wins.
int SystemIconIndex(std::initializer_list<QString> names) {
  TSystemImages& s = SystemImages();
  const QString key = *names.begin();
  auto it = s.Index.find(key);
  if (it != s.Index.end()) return it->second;
  QIcon icon;
  for (const QString& n : names) {
    icon = LoadThemeIcon(n);
    if (!icon.isNull()) break;
  }
  const int index = ImageList_AddQIcon(s.Large, icon);
  s.Index.emplace(key, index);
  return index;
}

QMimeDatabase& MimeDatabase() {
  static QMimeDatabase db;
  return db;
}

struct TObjectKind {
  QString Path;        // parsing name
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
    case ShellIds::itApplet: return SystemIconIndex({n("preferences-system"), n("applications-system")});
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
  const QMimeType mime = MimeTypeOf(k.Path, false, nameOnly);
  return SystemIconIndex({mime.iconName(), mime.genericIconName(), n("text-x-generic")});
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

