/*
 * Implements the folder component. The constructor points it at the desktop, and the class info
 * lists the properties written to and read from stored descriptions. The root folder setter turns
 * a root text into a folder and changes to it. DefineProperties reads the legacy property names,
 * and ORVShFolderInitialize registers the shell classes once.
 */
#include "shell/ORVShFolder.h"

#include "platform/runtime/Filer.h"
#include "platform/runtime/TypInfo.h"
#include "shell/ORVShExceptions.h"
#include "shell/ORVShLink.h"
#include "shell/ORVShPIDL.h"
#include "platform/controls/Graphics.h"

TORVShellFolder::TORVShellFolder(TComponent* AOwner) : TORVShellController(AOwner) {
  SetRootFolder(QStringLiteral("sfDesktop"));
}

const TClassInfo& TORVShellFolder::StaticClassInfo() {
  using C = TORVShellFolder;
  // The defaults given here match the field initializers, so properties left at them are not
  // stored. RootFolder is stored only when RootFolderStored says so, and CompressedColor is
  // written with color identifiers.
  static const TClassInfo info = TClassBuilder<C, TORVShellController>("TORVShellFolder")
                                     .Property("RootFolder", &C::GetRootFolder, &C::SetRootFolder)
                                     .Stored(&C::RootFolderStored)
                                     .Property("Options", &C::GetOptions, &C::SetOptions, TORVShellFolderOptions())
                                     .Property("CompressedColor", &C::GetCompressedColor, &C::SetCompressedColor, 0)
          .Idents(ColorToIdentValue, IdentToColorValue)
                                     .Property("Filter", &C::GetFilter, &C::SetFilter, QString())
                                     .Property("Filtered", &C::GetFiltered, &C::SetFiltered, false)
                                     .Property("SortType", &C::GetSortType, &C::SetSortType, stNone)
                                     .Property("SortOrder", &C::GetSortOrder, &C::SetSortOrder, soAsc)
                                     .Property("OnChange", &C::GetOnChange, &C::SetOnChange)
                                     .Property("OnFilter", &C::GetOnFilter, &C::SetOnFilter)
                                     .Property("OnFolderInfoEvent", &C::GetOnFolderInfoEvent, &C::SetOnFolderInfoEvent)
                                     .Property("OnDriveInfoEvent", &C::GetOnDriveInfoEvent, &C::SetOnDriveInfoEvent);
  return info;
}

void TORVShellFolder::SetRootFolder(const TORVRoot& Value) {
  // The compare ignores case: setting "sfdesktop" while the root is "sfDesktop" does nothing, not
  // even a change of folder.
  if (Value.compare(FRootFolder, Qt::CaseInsensitive) == 0) return;
  // The root is set before any change of folder, so it keeps the new text even when no folder is
  // found for it.
  FRootFolder = Value;
  TPidlOwner list(RootFolderToPidl(Value));
  // The constructor's desktop must not stay in the history of a component read from a
  // stored description.
  if (GetComponentState().Contains(csLoading)) FBackwardPathList->Clear();
  if (list.Get()) {
    ChDir(list.Get());
    return;
  }
  // A root text that names no folder is kept as the root and leaves the folder where it
  // is, quietly: it may come from a stored description being read.
  try {
    // Only EORVInvalidFolder is swallowed; any other exception from ChDir reaches the caller.
    ChDir(Value);
  } catch (const EORVInvalidFolder&) {
  }
}

void TORVShellFolder::RefreshControls() {
  ReadActiveFolderAgain();
  // share lives until the method ends, so it is in place while NotifyActiveFolderChanged runs.
  TShareListings share(*this);
  NotifyActiveFolderChanged();
}

void TORVShellFolder::ChDir(TORVSystemFolder aRootFolder) {
  if (aRootFolder == sfCustomFolder) return;
  TPidlOwner list(SystemFolderToPidl(aRootFolder));
  // When the special folder has no item ID list, the folder does not change.
  if (list.Get()) ChDir(list.Get());
}

void TORVShellFolder::DoChange() {
  if (FOnChange) FOnChange(this);
}

void TORVShellFolder::DefineProperties(TFiler* Filer) {
  TORVShellController::DefineProperties(Filer);
  Filer->DefineProperty(
      QStringLiteral("SystemFolder"),
      [this](TReader& Reader) {
        const QString ident = Reader.ReadIdent();
        const int index = FindRootFolderName(ident);
        // Only indexes 0 through sfSystem are taken, and the root becomes the table's own text for
        // that index rather than the identifier that was read.
        if (index >= 0 && index <= sfSystem) SetRootFolder(QString::fromLatin1(ORVSystemFolderNames[size_t(index)]));
      },
      nullptr, false);
  Filer->DefineProperty(
      QStringLiteral("CustomFolder"), [this](TReader& Reader) { SetRootFolder(Reader.ReadString()); }, nullptr, false);
}

void ORVShFolderInitialize() {
  // The static initializer runs the three registrations on the first call only; later calls do
  // nothing.
  static const bool done = (RegisterClass<TORVShellController>(), RegisterClass<TORVShellFolder>(),
                            RegisterClass<TORVShellLink>(), true);
  (void)done;
}
