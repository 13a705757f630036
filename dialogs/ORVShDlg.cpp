/*
 * Wraps platform shell dialogs as streamable components: an about box, drive format, icon picker,
 * run box, restart prompt, object properties, applet launcher, folder browser and find. Each class
 * declares its published properties through a class-info builder. Five of the nine classes derive
 * from TORVShellCustomBaseDialog. Its Execute keeps shell32 loaded during the subclass's
 * DoExecute, which fetches an entry point by ordinal through GetShellProc. The other four call
 * platform functions in their own Execute. Icons are streamed as PNG bytes, and root folder text
 * is resolved to item ID lists when it is set. The folder browser keeps its callback state only
 * while its window is open.
 */
#include "dialogs/ORVShDlg.h"

#include "dialogs/ORVShBrwDlg.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <array>

#include "platform/controls/Forms.h"
#include "platform/runtime/Filer.h"
#include "platform/shell/ShellDialogs.h"
#include "platform/shell/ShellExecute.h"
#include "platform/system/Exceptions.h"
#include "platform/system/Modules.h"
#include "shell/ORVShConsts.h"
#include "shell/ORVShPIDL.h"

namespace {

// "Error setting path: "%s"" has no entry in the shell modules' table; it is this module's.
constexpr int32_t SORVErrorSettingPath = 65171;

// Builds the text of the exception raised when a root folder value cannot be resolved, with the
// failing value in quotes.
QString ErrorSettingPath(const QString& Text) {
  Q_UNUSED(SORVErrorSettingPath);
  return QStringLiteral("Error setting path: \"%1\"").arg(Text);
}

// Holds the command-line tails passed to rundll32, indexed by the numeric value of TORVShellCPL.
// Entries must stay in the enumeration's order, because ORVShellAppletText reads them by index.
// The custom entry is never read, because GetParameters uses the Custom text for cplCustomCPL.
const std::array<const char*, ORVShellCPLCount> kAppletTexts = {
    "",                 // cplControlPanel
    "",                 // cplCustomCPL: Custom
    "appwiz.cpl,@0,1",  // cplAppWizSystemComponents
    "appwiz.cpl,@0,2",  // cplAppWizAddNewSoftware
    "appwiz.cpl",       // cplAppWizAddRemove
    "timedate.cpl",     // cplDateTime
    "desk.cpl,,0",      // cplDisplayBackground
    "desk.cpl,,1",      // cplDisplayScreenSaver
    "desk.cpl,,2",      // cplDisplayAppearance
    "desk.cpl,,3",      // cplDisplaySettings
    "access.cpl",       // cplAccess
    "main.cpl,@0",      // cplMouse
    "main.cpl,@1",      // cplKeyboard
    "inetcpl.cpl,,0",   // cplInternetGeneral
    "inetcpl.cpl,,1",   // cplInternetSecurity
    "inetcpl.cpl,,2",   // cplInternetContent
    "inetcpl.cpl,,3",   // cplInternetConnection
    "inetcpl.cpl,,5",   // cplInternetExtented
    "mmsys.cpl,,1",     // cplMMSounds
    "mmsys.cpl,,2",     // cplMMHardware
    "modem.cpl",        // cplModem
    "intl.cpl,,0",      // cplIntlGeneral
    "intl.cpl,,1",      // cplIntlNumbers
    "intl.cpl,,2",      // cplIntlCurrency
    "intl.cpl,,3",      // cplIntlTime
    "intl.cpl,,4",      // cplIntlDate
    "intl.cpl,,5",      // cplIntlInput
    "joy.cpl",          // cplJoystick
    "ncpa.cpl",         // cplNetwork
    "sysdm.cpl",        // cplSystem
};

// Wide text that lives as long as the holder, for a platform call.
struct TWide {
  // Converts the text to UTF-16 once and keeps the buffer. Pointers from Ptr and PtrOrNil stay
  // valid only while this holder lives, so holders are declared before the platform call that
  // reads them.
  explicit TWide(const QString& Text) : S(Text.toStdU16String()) {}
  LPCWSTR Ptr() const { return S.c_str(); }
  // Empty text gives nullptr, so the platform call receives no string at all instead of an empty
  // one.
  LPCWSTR PtrOrNil() const { return S.empty() ? nullptr : S.c_str(); }
  std::u16string S;
};

// The shell library loaded for the time of one call.
class TLibrary {
 public:
  // A failed load leaves a null handle, which callers test through Get before looking up anything.
  explicit TLibrary(const QString& Name) : FHandle(LoadLibraryW(Name)) {}
  ~TLibrary() {
    // Frees only a handle that was actually loaded.
    if (FHandle) FreeLibrary(FHandle);
  }
  // Copying is deleted so the handle is released exactly once.
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;
  HMODULE Get() const { return FHandle; }

 private:
  HMODULE FHandle;
};

// Encodes the icon as PNG bytes for the stream. A null or empty icon gives an empty array, which
// IconFromPng reads back as no icon.
QByteArray IconToPng(const TIcon* Icon) {
  if (!Icon || Icon->Empty()) return {};
  const QIcon image = Icon->ToQIcon();
  QList<QSize> sizes = image.availableSizes();
  // Takes the last size the icon lists, and 32x32 when it lists none.
  const QSize size = sizes.isEmpty() ? QSize(32, 32) : sizes.last();
  QByteArray data;
  QBuffer buffer(&data);
  // The buffer writes straight into data, so the saved PNG ends up in the returned array.
  buffer.open(QIODevice::WriteOnly);
  image.pixmap(size).save(&buffer, "PNG");
  return data;
}

// Does the reverse of IconToPng. Empty data clears the handle, and bytes that do not decode as an
// image throw EReadError before the icon is touched.
void IconFromPng(TIcon* Icon, const QByteArray& Data) {
  if (Data.isEmpty()) {
    Icon->SetHandle(0);
    return;
  }
  QPixmap pixmap;
  if (!pixmap.loadFromData(Data)) throw EReadError(QStringLiteral("The icon's data is not an image"));
  Icon->SetHandle(HICONFromQIcon(QIcon(pixmap)));
}

// The applied value of the legacy "SystemFolder": the root folder name of the same
// ordinal, for special folders up to the last root folder.
void DefineLegacyRootNames(TFiler* Filer, const std::function<void(const QString&)>& Apply) {
  // Registers reader-only handlers (no writer, not stored) for two legacy property names. Both
  // pass their value to Apply, which the callers route to SetRootFolder.
  Filer->DefineProperty(
      QStringLiteral("SystemFolder"),
      [Apply](TReader& Reader) {
        // The identifier is compared case-insensitively with the first ORVRootFolderCount names.
        // On a match the table's own spelling is applied, not the stream's. An identifier that
        // matches nothing is consumed and ignored.
        const QString ident = Reader.ReadIdent();
        for (int i = 0; i < ORVRootFolderCount; ++i)
          if (ident.compare(QLatin1String(ORVSystemFolderNames[size_t(i)]), Qt::CaseInsensitive) == 0) {
            Apply(QString::fromLatin1(ORVSystemFolderNames[size_t(i)]));
            return;
          }
      },
      nullptr, false);
  // The custom folder string goes through unchanged, so it is resolved like any other root value.
  Filer->DefineProperty(
      QStringLiteral("CustomFolder"), [Apply](TReader& Reader) { Apply(Reader.ReadString()); }, nullptr, false);
}

}  // namespace

QString ORVShellAppletText(TORVShellCPL Applet) {
  const size_t i = static_cast<size_t>(Applet);
  // Values outside the table give an empty string instead of reading past its end.
  return i < kAppletTexts.size() ? QString::fromLatin1(kAppletTexts[i]) : QString();
}

// Turns a root folder value into an item ID list that the caller owns, and can rewrite Text to the
// form actually parsed. Known root folder names go to SystemFolderToPidl. Other non-empty text is
// parsed as a display name against the desktop. Every failure throws, empty text included, so a
// caller that assigns only after this returns keeps its old state.
PItemIDList ORVResolveRootFolder(QString& Text) {
  const int index = FindRootFolderName(Text);
  if (index >= 0 && index < ORVRootFolderCount) {
    if (PItemIDList list = SystemFolderToPidl(static_cast<TORVSystemFolder>(index))) return list;
    throw Exception(ErrorSettingPath(Text));
  }
  if (!Text.isEmpty()) {
    QString path = Text;
    // A bare drive such as "C:" is parsed as "C:/", and Text comes back as "C:/", so that is the
    // value the property then holds.
    if (path.endsWith(QLatin1Char(':'))) path += QLatin1Char('/');
    PItemIDList list = nullptr;
    // Both the parse result and a non-null list are required before the list is handed out.
    if (TryParseDisplayName(path, DesktopFolder().Get(), list) && list) {
      Text = path;
      return list;
    }
    throw Exception(ErrorSettingPath(path));
  }
  throw Exception(ErrorSettingPath(Text));
}

// ---------------------------------------------------------------------------------------
// TORVShellCustomBaseDialog

const TClassInfo& TORVShellCustomBaseDialog::StaticClassInfo() {
  // A function-local static, so the class info is built once, on first use.
  static const TClassInfo info =
      TClassBuilder<TORVShellCustomBaseDialog, TORVShellBaseDialog>("TORVShellCustomBaseDialog");
  return info;
}

// Keeps shell32 loaded in fShellDLL for the length of DoExecute so GetShellProc can resolve entry
// points. If the load fails it returns false without calling DoExecute.
bool TORVShellCustomBaseDialog::Execute(HWND aHWND) {
  fShellDLL = LoadLibraryW(QStringLiteral("shell32.dll"));
  if (!fShellDLL) return false;
  // The guard frees the library and clears the field on every exit, including an exception from
  // DoExecute. Outside Execute, GetShellProc therefore returns nullptr.
  struct TUnload {
    HMODULE& Module;
    ~TUnload() {
      FreeLibrary(Module);
      Module = nullptr;
    }
  } unload{fShellDLL};
  return DoExecute(aHWND);
}

// Looks up an export by ordinal in the library that Execute loaded. Outside Execute it returns
// nullptr.
FARPROC TORVShellCustomBaseDialog::GetShellProc(WORD n) const {
  if (!fShellDLL) return nullptr;
  return GetProcAddress(fShellDLL, MAKEINTRESOURCEA(n));
}

// ---------------------------------------------------------------------------------------
// About

TORVShellAboutDialog::TORVShellAboutDialog(TComponent* AOwner)
    : TORVShellBaseDialog(AOwner), FIcon(std::make_unique<TIcon>()) {}

const TClassInfo& TORVShellAboutDialog::StaticClassInfo() {
  using C = TORVShellAboutDialog;
  static const TClassInfo info = TClassBuilder<C, TORVShellBaseDialog>("TORVShellAboutDialog")
                                     .Property("Caption", &C::GetCaption, &C::SetCaption, QString())
                                     .Property("Icon", &C::GetIconData, &C::SetIconData)
                                     .Stored(&C::IconStored)
                                     .Property("Product", &C::GetProduct, &C::SetProduct, QString())
                                     .Property("Text", &C::GetText, &C::SetText, QString());
  return info;
}

// Copies the given icon's content into the owned FIcon, so the caller keeps ownership of Value.
// Null clears the icon.
void TORVShellAboutDialog::SetIcon(TIcon* Value) {
  if (Value) FIcon->Assign(Value);
  else FIcon->SetHandle(0);
}

QByteArray TORVShellAboutDialog::GetIconData() const { return IconToPng(FIcon.get()); }
void TORVShellAboutDialog::SetIconData(const QByteArray& Value) { IconFromPng(FIcon.get(), Value); }

// The shell about box takes caption and product in one string joined by '#'. An empty Caption uses
// the SORVAbout shell text and an empty Product uses the application title. For example, Caption
// "About" and Product "Editor" give "About#Editor".
bool TORVShellAboutDialog::Execute(HWND aHWND) {
  const QString app = (FCaption.isEmpty() ? LoadShellText(SORVAbout) : FCaption) + QLatin1Char('#') +
                      (FProduct.isEmpty() ? Application()->GetTitle() : FProduct);
  TIcon appIcon;
  HICON icon = FIcon->GetHandle();
  // Without a set icon, the application's window icon is converted into the local appIcon. That
  // object keeps the handle alive until the call returns.
  if (!icon) {
    appIcon.SetHandle(HICONFromQIcon(QApplication::windowIcon()));
    icon = appIcon.GetHandle();
  }
  // FOtherText is passed with Ptr, so empty text is sent as an empty string, not null.
  const TWide text(app), other(FOtherText);
  return ShellAboutW(DialogOwnerWindow(this, aHWND), text.Ptr(), other.Ptr(), icon) != 0;
}

// ---------------------------------------------------------------------------------------
// Format drive

TORVShellFormatDriveDialog::TORVShellFormatDriveDialog(TComponent* AOwner) : TORVShellBaseDialog(AOwner) {
  // The same set as the stored default in StaticClassInfo, so a fresh dialog streams no Options
  // value.
  FOptions = TORVShellFormatOptions{forRememberLast, forSuppressPrompt};
}

const TClassInfo& TORVShellFormatDriveDialog::StaticClassInfo() {
  using C = TORVShellFormatDriveDialog;
  static const TClassInfo info =
      TClassBuilder<C, TORVShellBaseDialog>("TORVShellFormatDriveDialog")
          .Property("Options", &C::GetOptions, &C::SetOptions,
                    TORVShellFormatOptions{forRememberLast, forSuppressPrompt})
          .Property("DriveToFormat", &C::GetDriveToFormatText, &C::SetDriveToFormatText);
  return info;
}

// The letter is uppercased first and kept only if it lies in A to Z. For example, 'd' becomes 'D',
// while '1' leaves the current drive unchanged.
void TORVShellFormatDriveDialog::SetDriveToFormat(QChar Value) {
  const QChar upper = Value.toUpper();
  if (upper != FDriveToFormat && upper >= QLatin1Char('A') && upper <= QLatin1Char('Z')) FDriveToFormat = upper;
}

void TORVShellFormatDriveDialog::SetDriveToFormatText(const QString& Value) {
  // Text of any length other than one character is ignored.
  if (Value.size() == 1) SetDriveToFormat(Value.at(0));
}

bool TORVShellFormatDriveDialog::Execute(HWND aHWND) {
  TLibrary shell(QStringLiteral("shell32.dll"));
  if (!shell.Get()) return false;
  using TFormat = DWORD (*)(HWND, UINT, UINT, UINT);
  // Fetched by name from a library loaded only for this call, unlike the ordinal lookups of the
  // custom base class.
  auto format = reinterpret_cast<TFormat>(GetProcAddress(shell.Get(), "SHFormatDrive"));
  if (!format) return false;
  // With forRememberLast, the low 16 bits of the ID returned by the last successful format are
  // passed back. Otherwise SHFMT_ID_DEFAULT is used.
  const UINT id = FOptions.Contains(forRememberLast) ? (FLastFormatID & 0xFFFF) : SHFMT_ID_DEFAULT;
  // This platform is of the NT family: the "full" bit stands for the quick-format option.
  const UINT options = FOptions.Contains(forDefaultQuickFormat) ? SHFMT_OPT_FULL : 0;
  // The current error mode is saved, and the guard below puts it back on every exit.
  const UINT mode = GetErrorMode();
  struct TRestore {
    UINT Mode;
    ~TRestore() { SetErrorMode(Mode); }
  } restore{mode};
  // forSuppressPrompt turns critical-error prompts off for the call. Without it the flag is
  // explicitly cleared, even if the process had set it.
  SetErrorMode(FOptions.Contains(forSuppressPrompt) ? mode | SEM_FAILCRITICALERRORS : mode & ~SEM_FAILCRITICALERRORS);
  const auto code = static_cast<int32_t>(
      format(DialogOwnerWindow(this, aHWND), static_cast<UINT>(FDriveToFormat.unicode() - u'A'), id, options));
  // The three negative codes map to the failure results. Any other value counts as success and is
  // stored in FLastFormatID for the next remembered format.
  switch (code) {
    case -3: FResult = frDriveNotFormatable; break;
    case -2: FResult = frFormatCancelled; break;
    case -1: FResult = frFormatError; break;
    default:
      FResult = frFormatSucceeded;
      FLastFormatID = static_cast<uint32_t>(code);
      break;
  }
  return FResult == frFormatSucceeded;
}

// ---------------------------------------------------------------------------------------
// Pick icon

TORVShellPickIconDialog::TORVShellPickIconDialog(TComponent* AOwner)
    : TORVShellCustomBaseDialog(AOwner), FIcon(std::make_unique<TIcon>()) {}

const TClassInfo& TORVShellPickIconDialog::StaticClassInfo() {
  using C = TORVShellPickIconDialog;
  static const TClassInfo info = TClassBuilder<C, TORVShellCustomBaseDialog>("TORVShellPickIconDialog")
                                     .Property("FileName", &C::GetFileName, &C::SetFileName, QString())
                                     .Property("IconIndex", &C::GetIconIndex, &C::SetIconIndex, 0);
  return info;
}

// Re-extracts the icon on every call from FFileName at FIconIndex, asking for one large icon. Any
// count other than one clears FIcon. The returned pointer stays owned by the dialog.
TIcon* TORVShellPickIconDialog::GetIcon() {
  const TWide file(FFileName);
  HICON large = 0;
  if (ExtractIconExW(file.Ptr(), static_cast<int>(FIconIndex), &large, nullptr, 1) == 1) FIcon->SetHandle(large);
  else FIcon->SetHandle(0);
  return FIcon.get();
}

// Calls the shell entry at ordinal 62 with a path buffer preloaded with FFileName and a current
// index. FFileName and FIconIndex are updated only when the call returns true. A cancel or a
// missing entry point leaves both unchanged.
bool TORVShellPickIconDialog::DoExecute(HWND aHWND) {
  using TPickIcon = BOOL (*)(HWND, LPWSTR, UINT, int*);
  auto pick = reinterpret_cast<TPickIcon>(GetShellProc(62));
  if (!pick) return false;
  // The buffer is zero-filled. The name is cut to MAX_PATH-1 characters, so a terminating zero
  // always lies within the MAX_PATH the call is told.
  std::u16string buffer(size_t(MAX_PATH) + 1, u'\0');
  const std::u16string name = FFileName.left(int(MAX_PATH) - 1).toStdU16String();
  std::copy(name.begin(), name.end(), buffer.begin());
  int index = static_cast<int>(FIconIndex);
  if (!pick(DialogOwnerWindow(this, aHWND), buffer.data(), MAX_PATH, &index)) return false;
  // fromUtf16 on c_str stops at the first zero, which is the end of the chosen path and not the
  // buffer's full length.
  FFileName = QString::fromUtf16(buffer.c_str());
  FIconIndex = static_cast<uint32_t>(index);
  return true;
}

// ---------------------------------------------------------------------------------------
// Run

TORVShellRunFileDialog::TORVShellRunFileDialog(TComponent* AOwner)
    : TORVShellCustomBaseDialog(AOwner), FIcon(std::make_unique<TIcon>()) {
  // A hidden message window that receives the run box's notifications. It is made the owner only
  // when OnValidate is set.
  FMessageWindow = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

TORVShellRunFileDialog::~TORVShellRunFileDialog() { DeallocateHWnd(FMessageWindow); }

const TClassInfo& TORVShellRunFileDialog::StaticClassInfo() {
  using C = TORVShellRunFileDialog;
  static const TClassInfo info = TClassBuilder<C, TORVShellCustomBaseDialog>("TORVShellRunFileDialog")
                                     .Property("Caption", &C::GetCaption, &C::SetCaption, QString())
                                     .Property("Description", &C::GetDescription, &C::SetDescription, QString())
                                     .Property("Icon", &C::GetIconData, &C::SetIconData)
                                     .Stored(&C::IconStored)
                                     .Property("Options", &C::GetOptions, &C::SetOptions, TORVShellRunFileOptions())
                                     .Property("WorkingPath", &C::GetWorkingPath, &C::SetWorkingPath, QString())
                                     .Property("OnValidate", &C::GetOnValidate, &C::SetOnValidate);
  return info;
}

void TORVShellRunFileDialog::SetIcon(TIcon* Value) {
  if (Value) FIcon->Assign(Value);
  else FIcon->SetHandle(0);
}

QByteArray TORVShellRunFileDialog::GetIconData() const { return IconToPng(FIcon.get()); }
void TORVShellRunFileDialog::SetIconData(const QByteArray& Value) { IconFromPng(FIcon.get(), Value); }

// Answers only WM_NOTIFY messages with a non-null payload whose code is RFN_VALIDATE. Every other
// message gets Result 0. Action starts at raRun, so a handler that leaves it alone lets the
// command go ahead with RF_OK.
void TORVShellRunFileDialog::WndProc(TMessage& Message) {
  Message.Result = 0;
  if (Message.Msg != WM_NOTIFY || !Message.LParam) return;
  const auto* nm = reinterpret_cast<const NMRUNFILEDLGW*>(Message.LParam);
  if (static_cast<int>(nm->hdr.code) != RFN_VALIDATE) return;
  // Null file or directory pointers become empty strings before they reach the handler.
  const QString file = nm->lpFile ? QString::fromUtf16(nm->lpFile) : QString();
  const QString dir = nm->lpDirectory ? QString::fromUtf16(nm->lpDirectory) : QString();
  TORVShellRunFileAction action = raRun;
  DoValidate(file, dir, nm->nShow != 0, action);
  switch (action) {
    case raCancel: Message.Result = RF_CANCEL; break;
    case raRetry: Message.Result = RF_RETRY; break;
    default: Message.Result = RF_OK; break;
  }
}

void TORVShellRunFileDialog::DoValidate(const QString& TheFile, const QString& TheWorkPath, bool Visible,
                                        TORVShellRunFileAction& Action) {
  // With no handler, Action keeps the value WndProc gave it.
  if (FOnValidate) FOnValidate(this, TheFile, TheWorkPath, Visible, Action);
}

// Calls the shell entry at ordinal 61. Each run option maps to one RFF flag, and empty directory,
// caption and description are passed as null.
bool TORVShellRunFileDialog::DoExecute(HWND aHWND) {
  using TRun = void (*)(HWND, HICON, LPCWSTR, LPCWSTR, LPCWSTR, UINT);
  auto run = reinterpret_cast<TRun>(GetShellProc(61));
  if (!run) return false;
  UINT flags = 0;
  if (FOptions.Contains(rfNoBrowseButton)) flags |= RFF_NOBROWSE;
  if (FOptions.Contains(rfNoDefaultPick)) flags |= RFF_NODEFAULT;
  if (FOptions.Contains(rfCalculateWorkPath)) flags |= RFF_CALCDIRECTORY;
  if (FOptions.Contains(rfNoEditLabel)) flags |= RFF_NOLABEL;
  if (FOptions.Contains(rfNoSeparateMemory)) flags |= RFF_NOSEPARATEMEM;
  // The run box sends its validation notifications to its owner. That is why the message window
  // stands in only when a handler is assigned.
  const HWND owner = FOnValidate ? FMessageWindow : DialogOwnerWindow(this, aHWND);
  const TWide dir(FWorkingPath), caption(FCaption), description(FDescription);
  run(owner, FIcon->GetHandle(), dir.PtrOrNil(), caption.PtrOrNil(), description.PtrOrNil(), flags);
  // The call returns nothing, so true means only that the entry point was found and called.
  return true;
}

// ---------------------------------------------------------------------------------------
// Restart

const TClassInfo& TORVShellRestartDialog::StaticClassInfo() {
  using C = TORVShellRestartDialog;
  static const TClassInfo info = TClassBuilder<C, TORVShellCustomBaseDialog>("TORVShellRestartDialog")
                                     .Property("Reason", &C::GetReason, &C::SetReason, QString())
                                     .Property("RestartOption", &C::GetRestartOption, &C::SetRestartOption,
                                               roRestartWindows);
  return info;
}

// Calls the shell entry at ordinal 59 with the flag value that kFlags holds for RestartOption. A
// space is appended to Reason. The result is true only when the call returns 6.
bool TORVShellRestartDialog::DoExecute(HWND aHWND) {
  using TRestart = int (*)(HWND, LPCWSTR, DWORD);
  auto restart = reinterpret_cast<TRestart>(GetShellProc(59));
  if (!restart) return false;
  static constexpr DWORD kFlags[] = {0, 1, 2, 0x42, 0x43, 0x44};
  // An option past the known ones (a value cast from a number) asks nothing.
  if (static_cast<size_t>(FRestartOption) >= std::size(kFlags)) return false;
  const TWide reason(FReason + QLatin1Char(' '));
  return restart(DialogOwnerWindow(this, aHWND), reason.Ptr(), kFlags[FRestartOption]) == 6;
}

// ---------------------------------------------------------------------------------------
// Object properties

const TClassInfo& TORVShellObjectPropertiesDialog::StaticClassInfo() {
  using C = TORVShellObjectPropertiesDialog;
  static const TClassInfo info = TClassBuilder<C, TORVShellCustomBaseDialog>("TORVShellObjectPropertiesDialog")
                                     .Property("InitialTab", &C::GetInitialTab, &C::SetInitialTab, QString())
                                     .Property("ObjectName", &C::GetObjectName, &C::SetObjectName, QString())
                                     .Property("ObjectType", &C::GetObjectType, &C::SetObjectType, soPathObject);
  return info;
}

// Looks through the owner's components for the first TORVCustomShellController and returns its
// active folder's path when that path starts with '/'. Only that first controller counts. A
// missing owner or controller, no active folder, or a relative path each give an empty string.
QString TORVShellObjectPropertiesDialog::ShownFolder() const {
  TComponent* owner = GetOwner();
  for (int32_t i = 0; owner && i < owner->GetComponentCount(); ++i)
    if (auto* controller = dynamic_cast<TORVCustomShellController*>(owner->GetComponent(i))) {
      TORVCustomShellItem* folder = controller->GetActiveFolder();
      const QString path = folder ? folder->GetPath() : QString();
      return path.startsWith(QLatin1Char('/')) ? path : QString();
    }
  return QString();
}

// Names that start with '/' after trimming are returned as stored. Relative names are resolved
// against ShownFolder and cleaned. For example, folder "/home/u" and name "docs/../a.txt" give
// "/home/u/a.txt". An empty name, or no shown folder, gives an empty string.
QString TORVShellObjectPropertiesDialog::ObjectPath() const {
  const QString name = FObjectName.trimmed();
  if (name.isEmpty()) return QString();
  if (name.startsWith(QLatin1Char('/'))) return FObjectName;
  // Never the process's working folder: nobody sees it, so nobody chose it.
  const QString folder = ShownFolder();
  return folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absoluteFilePath(FObjectName));
}

bool TORVShellObjectPropertiesDialog::DoExecute(HWND aHWND) {
  using TProperties = BOOL (*)(HWND, DWORD, LPCWSTR, LPCWSTR);
  // The shell entry at ordinal 178.
  auto properties = reinterpret_cast<TProperties>(GetShellProc(178));
  if (!properties) return false;
  // Only path objects are resolved. Printer names go through as typed.
  const QString object = FObjectType == soPathObject ? ObjectPath() : FObjectName;
  // An empty object name returns false without calling the shell.
  if (object.isEmpty()) return false;
  const TWide name(object), tab(FInitialTab);
  const DWORD kind = FObjectType == soPathObject ? SHOP_FILEPATH : SHOP_PRINTERNAME;
  return properties(DialogOwnerWindow(this, aHWND), kind, name.Ptr(), tab.PtrOrNil()) != 0;
}

// ---------------------------------------------------------------------------------------
// Control panel applets

const TClassInfo& TORVShellAppletLoader::StaticClassInfo() {
  using C = TORVShellAppletLoader;
  static const TClassInfo info = TClassBuilder<C, TORVShellBaseDialog>("TORVShellAppletLoader")
                                     .Property("Applet", &C::GetApplet, &C::SetApplet)
                                     .Property("Custom", &C::GetCustom, &C::SetCustom, QString());
  return info;
}

QString TORVShellAppletLoader::GetParameters() const {
  // For example, cplDateTime gives "shell32.dll,Control_RunDLL timedate.cpl". cplCustomCPL takes
  // its tail from the Custom property.
  return QStringLiteral("shell32.dll,Control_RunDLL ") + (FApplet == cplCustomCPL ? FCustom : ORVShellAppletText(FApplet));
}

bool TORVShellAppletLoader::Execute(HWND aHWND) {
  const TWide verb(QStringLiteral("open")), file(QStringLiteral("rundll32.exe")), params(GetParameters());
  const HINSTANCE r =
      ShellExecuteW(DialogOwnerWindow(this, aHWND), verb.Ptr(), file.Ptr(), params.Ptr(), nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success with a value above 32. Values up to 32 are error codes, so those
  // return false.
  return reinterpret_cast<uintptr_t>(r) > 32;
}

// ---------------------------------------------------------------------------------------
// System browse for folder

TORVShellSysBrowseDialog::TORVShellSysBrowseDialog(TComponent* AOwner)
    : TORVShellBaseDialog(AOwner), FRootFolder(QStringLiteral("sfDesktop")) {
  // The same set as the stored default in StaticClassInfo.
  FOptions = TORVShellBrowseOptions{boShowPath};
}

TORVShellSysBrowseDialog::~TORVShellSysBrowseDialog() { FreePidl(FRootShellFolder); }

const TClassInfo& TORVShellSysBrowseDialog::StaticClassInfo() {
  using C = TORVShellSysBrowseDialog;
  static const TClassInfo info =
      TClassBuilder<C, TORVShellBaseDialog>("TORVShellSysBrowseDialog")
          .Property("Caption", &C::GetCaption, &C::SetCaption, QString())
          .Property("RootFolder", &C::GetRootFolder, &C::SetRootFolder)
          .Stored(&C::RootFolderStored)
          .Property("Filter", &C::GetFilter, &C::SetFilter, bfBrowseForDirectories)
          .Property("InstructionText", &C::GetInstructionText, &C::SetInstructionText, QString())
          .Property("Options", &C::GetOptions, &C::SetOptions, TORVShellBrowseOptions{boShowPath})
          .Property("SelectedPath", &C::GetSelectedPath, &C::SetSelectedPath)
          .Stored(false)
          .Property("StatusText", &C::GetStatusText, &C::SetStatusText, QString())
          .Property("OnChange", &C::GetOnChange, &C::SetOnChange)
          .Property("OnInitialize", &C::GetOnInitialize, &C::SetOnInitialize)
          .Property("OnValidate", &C::GetOnValidate, &C::SetOnValidate);
  return info;
}

// Adds the legacy root-name readers on top of the base properties, routing both to SetRootFolder.
void TORVShellSysBrowseDialog::DefineProperties(TFiler* Filer) {
  TORVShellBaseDialog::DefineProperties(Filer);
  DefineLegacyRootNames(Filer, [this](const QString& Text) { SetRootFolder(Text); });
}

// A value equal to the current one, ignoring case, does nothing. Otherwise the value is resolved
// first, and only then are the text and the owned list replaced and the old list freed. A throw
// from the resolve therefore leaves both as they were.
void TORVShellSysBrowseDialog::SetRootFolder(const TORVRoot& Value) {
  if (Value.compare(FRootFolder, Qt::CaseInsensitive) == 0) return;
  QString text = Value;
  PItemIDList list = ORVResolveRootFolder(text);
  FRootFolder = text;
  FreePidl(std::exchange(FRootShellFolder, list));
}

// Stores a copy in FPostedTexts, which Execute's guard clears when the dialog closes, and returns
// a pointer to that copy as the message parameter.
LPARAM TORVShellSysBrowseDialog::KeepText(const QString& Text) {
  FPostedTexts.push_back(Text.toStdU16String());
  return reinterpret_cast<LPARAM>(FPostedTexts.back().c_str());
}

void TORVShellSysBrowseDialog::SetCaption(const QString& Value) {
  FCaption = Value;
  // FDialogHandle is set only between BFFM_INITIALIZED and the end of Execute. Outside that span
  // only the field changes.
  if (FDialogHandle) {
    const TWide text(Value);
    SetWindowTextW(FDialogHandle, text.Ptr());
  }
}

void TORVShellSysBrowseDialog::SetStatusText(const QString& Value) {
  FStatusText = Value;
  // Posted rather than sent, so the text goes through KeepText to outlive this call.
  if (FDialogHandle) PostMessageW(FDialogHandle, BFFM_SETSTATUSTEXTW, 0, KeepText(Value));
}

// Draws the system image list icon at FImageIndex, the index DoSelChanged last recorded, at the
// list's icon size. Small chooses the small or large list. If no list comes back, Bitmap is left
// untouched. If no icon is found, Bitmap gets a transparent image.
void TORVShellSysBrowseDialog::FillImage(TBitmap* Bitmap, bool Small) {
  SHFILEINFOW info{};
  const TWide root(QStringLiteral("/"));
  const auto list = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(root.Ptr(), 0, &info, sizeof(info), SHGFI_SYSICONINDEX | (Small ? SHGFI_SMALLICON : 0)));
  if (!list) return;
  int cx = 0, cy = 0;
  ImageList_GetIconSize(list, &cx, &cy);
  // A list of its own over the shared system images, as the platform hands them out.
  HIMAGELIST shared = ImageList_CreateShared(list, cx, cy);
  TIcon icon;
  icon.SetHandle(ImageList_GetIcon(shared, static_cast<int>(FImageIndex), 0));
  // The temporary list is destroyed as soon as the icon has been copied out of it.
  ImageList_Destroy(shared);
  QImage image(cx, cy, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (!icon.Empty()) {
    QPainter painter(&image);
    icon.ToQIcon().paint(&painter, 0, 0, cx, cy);
  }
  Bitmap->SetImage(image);
}

TBitmap* TORVShellSysBrowseDialog::GetImageLarge() {
  // The bitmap is created on first use, owned by the dialog, and refilled on every call.
  if (!FImageLarge) FImageLarge = std::make_unique<TBitmap>();
  FillImage(FImageLarge.get(), false);
  return FImageLarge.get();
}

TBitmap* TORVShellSysBrowseDialog::GetImageSmall() {
  if (!FImageSmall) FImageSmall = std::make_unique<TBitmap>();
  FillImage(FImageSmall.get(), true);
  return FImageSmall.get();
}

// Fills BROWSEINFOW from the properties, with this dialog passed to the callback through lParam.
// The root is a clone, so the dialog never works on the owned FRootShellFolder. A cancel clears
// SelectedPath and returns false.
bool TORVShellSysBrowseDialog::Execute(HWND aHWND) {
  std::u16string displayName(size_t(MAX_PATH) + 1, u'\0');
  const TWide title(FInstructionText);
  TPidlOwner root(FRootShellFolder ? ClonePidlOrNil(FRootShellFolder) : nullptr);
  BROWSEINFOW bi{};
  bi.hwndOwner = DialogOwnerWindow(this, aHWND);
  bi.pidlRoot = root.Get();
  bi.pszDisplayName = displayName.data();
  bi.lpszTitle = title.PtrOrNil();
  bi.lpfn = &TORVShellSysBrowseDialog::BrowseCallback;
  bi.lParam = reinterpret_cast<LPARAM>(this);
  bi.iImage = 0;
  switch (FFilter) {
    case bfBrowseForComputers: bi.ulFlags = BIF_BROWSEFORCOMPUTER; break;
    case bfBrowseForDirectories: bi.ulFlags = BIF_RETURNONLYFSDIRS; break;
    case bfBrowseForFileAncestors: bi.ulFlags = BIF_RETURNFSANCESTORS; break;
    case bfBrowseForPrinters: bi.ulFlags = BIF_BROWSEFORPRINTER; break;
    default: bi.ulFlags = 0; break;
  }
  // The domain option works inversely: leaving boExpandDomains out adds BIF_DONTGOBELOWDOMAIN.
  if (!FOptions.Contains(boExpandDomains)) bi.ulFlags |= BIF_DONTGOBELOWDOMAIN;
  // boShowPath needs the status line too, because DoSelChanged writes the path there.
  if (FOptions.Contains(boStatusText) || FOptions.Contains(boShowPath)) bi.ulFlags |= BIF_STATUSTEXT;
  if (FOptions.Contains(boAllowEdit)) bi.ulFlags |= BIF_EDITBOX | BIF_VALIDATE;
  if (FOptions.Contains(boShowFiles)) bi.ulFlags |= BIF_BROWSEINCLUDEFILES;
  bool comStarted = false;
  // The new dialog style needs a single-threaded COM apartment. RPC_E_CHANGED_MODE means the
  // thread already has another kind, so the old style is kept. CoUninitialize later balances only
  // a call that succeeded.
  if (FOptions.Contains(boNewGUI)) {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    comStarted = SUCCEEDED(hr);
    if (hr != RPC_E_CHANGED_MODE) {
      bi.ulFlags |= BIF_NEWDIALOGSTYLE;
      if (FOptions.Contains(boNewGUINoNewFolderBtn)) bi.ulFlags |= BIF_NONEWFOLDERBUTTON;
    }
  }
  // Undone also when the dialog or a handler raises.
  struct TRestore {
    TORVShellSysBrowseDialog* Self;
    bool Com;
    UINT Mode;
    ~TRestore() {
      SetErrorMode(Mode);
      if (Com) CoUninitialize();
      Self->FDialogHandle = nullptr;
      Self->FPostedTexts.clear();
    }
  } restore{this, comStarted, SetErrorMode(SEM_FAILCRITICALERRORS)};
  // The returned list is freed by TPidlOwner once its parsing name has been read.
  TPidlOwner chosen(SHBrowseForFolderW(&bi));
  FSelectedPath = chosen ? PidlToParsingName(chosen.Get()) : QString();
  return static_cast<bool>(chosen);
}

// lpData is the dialog pointer that Execute placed in bi.lParam. A null pointer makes every
// message answer 0.
int TORVShellSysBrowseDialog::BrowseCallback(HWND Wnd, UINT uMsg, LPARAM lParam, LPARAM lpData) {
  auto* self = reinterpret_cast<TORVShellSysBrowseDialog*>(lpData);
  if (!self) return 0;
  switch (uMsg) {
    case BFFM_INITIALIZED: self->DoInitialize(Wnd); return 0;
    case BFFM_SELCHANGED: self->DoSelChanged(Wnd, reinterpret_cast<LPCITEMIDLIST>(lParam)); return 0;
    // Text typed into the edit box that did not validate goes to OnValidate. The handler's cancel
    // flag is returned as 1 or 0.
    case BFFM_VALIDATEFAILEDW: {
      bool cancel = false;
      const QString typed = lParam ? QString::fromUtf16(reinterpret_cast<LPCWSTR>(lParam)) : QString();
      if (self->FOnValidate) self->FOnValidate(self, typed, cancel);
      return cancel ? 1 : 0;
    }
    default: return 0;
  }
}

// The handle is stored first, so the following SetCaption and SetStatusText reach the live window.
// A preset SelectedPath is selected by path string (wParam 1). OnInitialize runs last, so the
// handler can override all of this.
void TORVShellSysBrowseDialog::DoInitialize(HWND Wnd) {
  FDialogHandle = Wnd;
  SetCaption(FCaption.isEmpty() ? LoadShellText(SORVBrowseForFolder) : FCaption);
  SetStatusText(FStatusText);
  if (!FSelectedPath.isEmpty()) {
    const TWide path(FSelectedPath);
    SendMessageW(Wnd, BFFM_SETSELECTIONW, 1, reinterpret_cast<LPARAM>(path.Ptr()));
  }
  SendMessageW(Wnd, BFFM_ENABLEOK, 0, FOptions.Contains(boEnableOk) ? 1 : 0);
  if (FOnInitialize) FOnInitialize(this, Wnd);
}

// With OnChange set, the description (80 characters at most), display name (260 at most) and image
// index are refreshed for the handler. The handler may change the path, status and OK state.
// Without OnChange, boShowPath shows the parsing name as status.
void TORVShellSysBrowseDialog::DoSelChanged(HWND Wnd, LPCITEMIDLIST aPIDL) {
  if (FOnChange) {
    SHFILEINFOW info{};
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(aPIDL), 0, &info, sizeof(info),
                   SHGFI_PIDL | SHGFI_ICON | SHGFI_DISPLAYNAME | SHGFI_TYPENAME);
    // Only the icon index is kept, so the handle from SHGetFileInfoW is destroyed at once.
    if (info.hIcon) DestroyIcon(info.hIcon);
    FDescription = QString::fromUtf16(info.szTypeName).left(80);
    FDisplayName = QString::fromUtf16(info.szDisplayName).left(260);
    FImageIndex = static_cast<uint32_t>(info.iIcon);
    const QString parsing = PidlToParsingName(aPIDL);
    QString path = parsing;
    QString status = FStatusText;
    TORVShellBrowseOKState state = osDefaultState;
    FOnChange(this, path, status, state);
    // Reselects only when the handler changed the path to a non-empty value. For example, "/tmp"
    // returned while "/home" is selected posts a new selection.
    if (!path.isEmpty() && path != parsing) PostMessageW(Wnd, BFFM_SETSELECTIONW, 1, KeepText(path));
    SetStatusText(status);
    if (state == osEnableOK) PostMessageW(Wnd, BFFM_ENABLEOK, 0, 1);
    else if (state == osDisableOK) PostMessageW(Wnd, BFFM_ENABLEOK, 0, 0);
  } else if (FOptions.Contains(boShowPath)) {
    const TWide path(PidlToParsingName(aPIDL));
    // Sent rather than posted, so the local holder outlives the call.
    SendMessageW(Wnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path.Ptr()));
  }
}

// ---------------------------------------------------------------------------------------
// Find

TORVShellFindDialog::TORVShellFindDialog(TComponent* AOwner) : TORVShellCustomBaseDialog(AOwner) {
  // Goes through SetRootFolder, so "sfDesktop" is resolved here and a failure throws from the
  // constructor.
  SetRootFolder(QStringLiteral("sfDesktop"));
}

TORVShellFindDialog::~TORVShellFindDialog() { FreePidl(FRootShellFolder); }

const TClassInfo& TORVShellFindDialog::StaticClassInfo() {
  using C = TORVShellFindDialog;
  static const TClassInfo info = TClassBuilder<C, TORVShellCustomBaseDialog>("TORVShellFindDialog")
                                     .Property("SearchFileName", &C::GetSearchFileName, &C::SetSearchFileName, QString())
                                     .Property("RootFolder", &C::GetRootFolder, &C::SetRootFolder)
                                     .Stored(&C::RootFolderStored)
                                     .Property("Mode", &C::GetMode, &C::SetMode, fmFiles)
                                     .Property("OldStyle", &C::GetOldStyle, &C::SetOldStyle, false);
  return info;
}

void TORVShellFindDialog::DefineProperties(TFiler* Filer) {
  TORVShellCustomBaseDialog::DefineProperties(Filer);
  DefineLegacyRootNames(Filer, [this](const QString& Text) { SetRootFolder(Text); });
}

void TORVShellFindDialog::SetRootFolder(const TORVRoot& Value) {
  // Unlike the browse dialog, an empty FRootFolder never counts as equal, so the constructor's
  // first call always resolves.
  if (!FRootFolder.isEmpty() && Value.compare(FRootFolder, Qt::CaseInsensitive) == 0) return;
  QString text = Value;
  PItemIDList list = ORVResolveRootFolder(text);
  FRootFolder = text;
  FreePidl(std::exchange(FRootShellFolder, list));
}

// Runs Execute with Mode in place of FMode. The guard puts the saved mode back on every exit,
// including an exception.
bool TORVShellFindDialog::ExecuteEx(TORVShellFindMode Mode, HWND aHWND) {
  struct TRestore {
    TORVShellFindMode& Mode;
    TORVShellFindMode Saved;
    ~TRestore() { Mode = Saved; }
  } restore{FMode, FMode};
  FMode = Mode;
  return Execute(aHWND);
}

bool TORVShellFindDialog::DoExecute(HWND) {
  using TFind = BOOL (*)(LPCITEMIDLIST, LPCITEMIDLIST);
  // The computer search calls the shell entry at ordinal 90 with two null lists.
  if (FMode == fmComputer) {
    auto find = reinterpret_cast<TFind>(GetShellProc(90));
    return find && find(nullptr, nullptr) != 0;
  }
  // The dispatch search is tried only when OldStyle is off, the common controls version exceeds
  // the constant, and no search name is set. Any exception, including the one thrown for a failed
  // HRESULT, falls through to the ordinal entry point.
  if (!FOldStyle && CommonControlsVersion() > 0x00040047 && FSearchFileName.isEmpty()) {
    try {
      const HRESULT hr = ShellDispatchFindFiles();
      if (FAILED(hr)) throw EOleSysError(QStringLiteral("FindFiles failed"), hr);
      return true;
    } catch (const std::exception&) {
      // The entry point below does the same.
    }
  }
  auto find = reinterpret_cast<TFind>(GetShellProc(90));
  if (!find) return false;
  TPidlOwner saved;
  // A search name that does not parse leaves the second argument null. A parsed list is owned by
  // saved and freed after the call.
  if (!FSearchFileName.isEmpty()) {
    PItemIDList list = nullptr;
    if (TryParseDisplayName(FSearchFileName, DesktopFolder().Get(), list)) saved.Reset(list);
  }
  return find(FRootShellFolder, saved.Get()) != 0;
}

// ---------------------------------------------------------------------------------------

void ORVShDlgInitialize() {
  // A function-local static whose comma expression registers the nine classes and runs the
  // browse-dialog initializer, all on the first call only. Later calls do nothing.
  static const bool done =
      (RegisterClass<TORVShellAboutDialog>(), RegisterClass<TORVShellFormatDriveDialog>(),
       RegisterClass<TORVShellPickIconDialog>(), RegisterClass<TORVShellRunFileDialog>(),
       RegisterClass<TORVShellRestartDialog>(), RegisterClass<TORVShellObjectPropertiesDialog>(),
       RegisterClass<TORVShellAppletLoader>(), RegisterClass<TORVShellSysBrowseDialog>(),
       RegisterClass<TORVShellFindDialog>(), (ORVShBrwDlgInitialize(), true), true);
  (void)done;
}
