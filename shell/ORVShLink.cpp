/*
 * Holds a shortcut file's settings (target path or ID list, arguments, description, icon, hot key,
 * window state, working directory) in fields and moves them through one platform link object. Load
 * fills every field from a file and Save writes every field back in one go. Each property setter
 * stores its value and then, through SaveIfFileExists, rewrites the named file at once when it
 * already is a shortcut. The helper functions translate the link's hot key and show command to the
 * application's own values and back.
 */
#include "shell/ORVShLink.h"

#include <exception>
#include <vector>

#include "platform/system/Exceptions.h"

// The high byte holds the modifier flags and the low byte the key. For example, 0x0341 (Shift and
// Ctrl flags, key 0x41) gives 0x41 + 0x2000 + 0x4000 = 0x6041.
TShortCut HotKeyToShortCut(WORD HotKey) {
  const BYTE flags = static_cast<BYTE>(HotKey >> 8);
  TShortCut result = HotKey & 0xFF;
  if (flags & HOTKEYF_SHIFT) result += scShift;
  if (flags & HOTKEYF_CONTROL) result += scCtrl;
  if (flags & HOTKEYF_ALT) result += scAlt;
  return result;
}

// Takes the key from the low byte and moves the modifier bits into the high byte. For example,
// 0x6041 gives key 0x41 and flags Shift|Ctrl = 3, so 0x41 + 256*3 = 0x0341.
WORD ShortCutToHotKey(TShortCut ShortCut) {
  const WORD key = (ShortCut & 0x1FFF) & 0xFF;
  WORD flags = 0;
  if (ShortCut & scShift) flags |= HOTKEYF_SHIFT;
  if (ShortCut & scCtrl) flags |= HOTKEYF_CONTROL;
  if (ShortCut & scAlt) flags |= HOTKEYF_ALT;
  return static_cast<WORD>(key + 256 * flags);
}

int ShowCmdToPlatform(TORVShellLinkShowCmd Value) {
  switch (Value) {
    case SW_SHOWMAXIMIZED_: return SW_SHOWMAXIMIZED;
    case SW_SHOWMINIMIZED_: return SW_SHOWMINIMIZED;
    // A normal window, and any value outside the enum, maps to the platform's normal show command.
    case SW_SHOWNORMAL_: break;
  }
  return SW_SHOWNORMAL;
}

bool PlatformToShowCmd(int ShowCmd, TORVShellLinkShowCmd& Value) {
  switch (ShowCmd) {
    case SW_SHOWNORMAL: Value = SW_SHOWNORMAL_; return true;
    case SW_SHOWMINIMIZED: Value = SW_SHOWMINIMIZED_; return true;
    case SW_SHOWMAXIMIZED: Value = SW_SHOWMAXIMIZED_; return true;
    default: return false;
  }
}

// Reset raises when the link object can't be created, so the component can't be built without one.
TORVShellLink::TORVShellLink(TComponent* AOwner) : TORVShellComponent(AOwner) {
  Reset();
  FIDList = nullptr;
}

TORVShellLink::~TORVShellLink() { ISL.Reset(); }

const TClassInfo& TORVShellLink::StaticClassInfo() {
  // Built once, on first use; the defaults listed here are the values that Reset gives the fields.
  static const TClassInfo info =
      TClassBuilder<TORVShellLink, TORVShellComponent>("TORVShellLink")
          .Property("FileName", &TORVShellLink::GetFileName, &TORVShellLink::SetFileName, QString())
          .Property("Path", &TORVShellLink::GetPath, &TORVShellLink::SetPath, QString())
          .Property("Description", &TORVShellLink::GetDescription, &TORVShellLink::SetDescription, QString())
          .Property("IconLocation", &TORVShellLink::GetIconLocation, &TORVShellLink::SetIconLocation, QString())
          .Property("IconIndex", &TORVShellLink::GetIconIndex, &TORVShellLink::SetIconIndex, 0)
          .Property("Arguments", &TORVShellLink::GetArguments, &TORVShellLink::SetArguments, QString())
          .Property("HotKey", &TORVShellLink::GetHotKey, &TORVShellLink::SetHotKey, 0)
          .Property("ShowCmd", &TORVShellLink::GetShowCmd, &TORVShellLink::SetShowCmd, SW_SHOWNORMAL_)
          .Property("WorkingDirectory", &TORVShellLink::GetWorkingDirectory, &TORVShellLink::SetWorkingDirectory,
                    QString());
  return info;
}

void TORVShellLink::Reset() {
  ISL.Reset();
  // Each Reset discards the old link object, so nothing loaded earlier is carried into the new
  // one.
  OleCheck(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, ISL.PutVoid()));
  dwPathFlags = SLGP_RAWPATH;
  FFileName.clear();
  FPath.clear();
  FDescription.clear();
  FIconLocation.clear();
  FArguments.clear();
  FWorkingDirectory.clear();
  FHotKey = 0;
  FIconIndex = 0;
  FShowCmd = SW_SHOWNORMAL_;
}

namespace {
// Texts of the link object come through buffers of this many characters: enough for any
// path of the platform and for the longest text a shortcut file can hold.
constexpr int kTextBuffer = std::max<int>(MAX_PATH, 0xFFFF) + 1;

QString BufferText(const std::vector<WCHAR>& Buffer) { return QString::fromUtf16(Buffer.data()); }
}  // namespace

// Only a failed load or a failed GetPath turns into false; then FPath and the later fields keep
// their old values.
bool TORVShellLink::Load(const QString& szFileName, DWORD dwMode) {
  try {
    ComPtr<IPersistFile> file = ISL.As<IPersistFile>();
    if (!file) OleCheck(E_NOINTERFACE);
    OleCheck(file->Load(reinterpret_cast<LPCWSTR>(szFileName.utf16()), dwMode));
    std::vector<WCHAR> buffer(kTextBuffer, 0);
    WIN32_FIND_DATAW findData{};
    OleCheck(ISL->GetPath(buffer.data(), kTextBuffer, &findData, dwPathFlags));
    FPath = BufferText(buffer);
    int index = 0;
    // Cleared before each optional getter, whose result is ignored, so a call that writes nothing
    // yields an empty text rather than the previous field's text.
    buffer[0] = 0;
    ISL->GetIconLocation(buffer.data(), kTextBuffer, &index);
    FIconLocation = BufferText(buffer);
    FIconIndex = index;
    buffer[0] = 0;
    ISL->GetDescription(buffer.data(), kTextBuffer);
    FDescription = BufferText(buffer);
    buffer[0] = 0;
    ISL->GetArguments(buffer.data(), kTextBuffer);
    FArguments = BufferText(buffer);
    WORD hotKey = 0;
    ISL->GetHotkey(&hotKey);
    FHotKey = HotKeyToShortCut(hotKey);
    buffer[0] = 0;
    ISL->GetWorkingDirectory(buffer.data(), kTextBuffer);
    FWorkingDirectory = BufferText(buffer);
    int showCmd = 0;
    ISL->GetShowCmd(&showCmd);
    // An unknown show command leaves FShowCmd as it was before the load.
    PlatformToShowCmd(showCmd, FShowCmd);
    return true;
  } catch (...) {
    return false;
  }
}

bool TORVShellLink::Save(const QString& szFileName) {
  try {
    ComPtr<IPersistFile> file = ISL.As<IPersistFile>();
    if (!file) OleCheck(E_NOINTERFACE);
    ISL->SetArguments(reinterpret_cast<LPCWSTR>(FArguments.utf16()));
    ISL->SetDescription(reinterpret_cast<LPCWSTR>(FDescription.utf16()));
    // A set ID list takes precedence, and then FPath is not written to the link at all.
    if (FIDList)
      ISL->SetIDList(FIDList);
    else
      ISL->SetPath(reinterpret_cast<LPCWSTR>(FPath.utf16()));
    ISL->SetWorkingDirectory(reinterpret_cast<LPCWSTR>(FWorkingDirectory.utf16()));
    ISL->SetHotkey(ShortCutToHotKey(FHotKey));
    ISL->SetIconLocation(reinterpret_cast<LPCWSTR>(FIconLocation.utf16()), FIconIndex);
    ISL->SetShowCmd(ShowCmdToPlatform(FShowCmd));
    // Only the final write to disk is checked; a failing setter call above is ignored.
    OleCheck(file->Save(reinterpret_cast<LPCWSTR>(szFileName.utf16()), TRUE));
    return true;
  } catch (...) {
    return false;
  }
}

void TORVShellLink::Resolve(HWND Wnd, DWORD fFlags) { OleCheck(ISL->Resolve(Wnd, fFlags)); }

void TORVShellLink::SaveIfFileExists() {
  // While stored properties are being read, each setter would otherwise rewrite the file with a
  // half-set state.
  if (GetComponentState().Contains(csLoading) || FFileName.isEmpty()) return;
  // Only a shortcut is rewritten: a name that happens to be some other file keeps it.
  const TShellLinkFileKind kind = ShellLinkFileKind(FFileName);
  if (kind == lfBinary || kind == lfDesktopEntry) Save(FFileName);
}

// Like every setter below, this writes the file once per change, so setting several properties
// rewrites the file several times.
void TORVShellLink::SetPath(const QString& Value) {
  FPath = Value;
  SaveIfFileExists();
}

void TORVShellLink::SetDescription(const QString& Value) {
  FDescription = Value;
  SaveIfFileExists();
}

void TORVShellLink::SetIconLocation(const QString& Value) {
  FIconLocation = Value;
  SaveIfFileExists();
}

void TORVShellLink::SetIconIndex(int32_t Value) {
  FIconIndex = Value;
  SaveIfFileExists();
}

void TORVShellLink::SetArguments(const QString& Value) {
  FArguments = Value;
  SaveIfFileExists();
}

void TORVShellLink::SetHotKey(TShortCut Value) {
  FHotKey = Value;
  SaveIfFileExists();
}

void TORVShellLink::SetShowCmd(TORVShellLinkShowCmd Value) {
  FShowCmd = Value;
  SaveIfFileExists();
}

void TORVShellLink::SetWorkingDirectory(const QString& Value) {
  FWorkingDirectory = Value;
  SaveIfFileExists();
}

void TORVShellLink::SetIDList(LPCITEMIDLIST Value) {
  FIDList = Value;
  SaveIfFileExists();
}
