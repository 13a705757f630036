/*
 * Runs a browse-for-folder dialog and builds the window it shows. Each Execute builds a new window
 * from ORVShBrwDlg.desc, points FDialog at it and sets its root folder. Initialize then turns the
 * options and texts into captions, hints and visibility, and Execute shows the window modally and
 * reads the active folder back. FDialog is non-null only during Execute, which lets SetCaption and
 * SetStatusText reach an open window. The window's handlers keep the status bar in step with the
 * folder and the tree, and a Qt event filter forwards resizes to the component's OnResize.
 */
#include "dialogs/ORVShBrwDlg.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include "platform/controls/IconHandles.h"
#include "platform/controls/ImgList.h"
#include "platform/runtime/Filer.h"
#include "platform/shell/ShellApi.h"
#include "shell/ORVShConsts.h"

namespace {

// The texts of the window (resource strings 65090 to 65094, 65109, 65110).
const QString kBrowseCaption = QStringLiteral("Browse for Folder");
const QString kChooseFolder = QStringLiteral("Please choose a Folder");
const QString kDeleteHint = QStringLiteral("Delete selected Folder.");
const QString kCreateHint = QStringLiteral("Create new Folder.");
const QString kNewFolder = QStringLiteral("New Folder");
const QString kOk = QStringLiteral("Ok");
const QString kCancel = QStringLiteral("Cancel");

// The smallest width and height the window can be resized to; the constructor applies them.
constexpr int kMinWidth = 270, kMinHeight = 210;

}  // namespace

// ---------------------------------------------------------------------------------------
// The glyphs

QPixmap ORVBrowseDeleteGlyph() {
  // A transparent 16 x 16 picture with a black cross made of two diagonal 2-pixel strokes.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(4, 4, 11, 11);
  p.drawLine(11, 4, 4, 11);
  return pm;
}

QPixmap ORVBrowseCreateGlyph() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  // A folder: grey outline, yellow body, a tab on its upper left.
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.setBrush(QColor(0xFF, 0xFF, 0x00));
  p.drawRect(1, 5, 11, 8);
  p.drawRect(1, 3, 4, 2);
  // A small black star at its upper right.
  p.setPen(Qt::black);
  p.drawLine(13, 0, 13, 6);
  p.drawLine(10, 3, 15, 3);
  p.drawLine(11, 1, 15, 5);
  p.drawLine(15, 1, 11, 5);
  return pm;
}

// ---------------------------------------------------------------------------------------
// The component

TORVShellBrowseDialog::TORVShellBrowseDialog(TComponent* AOwner)
    : TORVShellBaseDialog(AOwner), FImageLarge(std::make_unique<TBitmap>()), FImageSmall(std::make_unique<TBitmap>()) {}

TORVShellBrowseDialog::~TORVShellBrowseDialog() = default;

const TClassInfo& TORVShellBrowseDialog::StaticClassInfo() {
  using C = TORVShellBrowseDialog;
  // SelectedPath is never written to a description, since Execute produces it; RootFolder is
  // written only when it differs from sfDesktop, the value the component starts with.
  static const TClassInfo info =
      TClassBuilder<C, TORVShellBaseDialog>("TORVShellBrowseDialog")
          .Property("Caption", &C::GetCaption, &C::SetCaption, QString())
          .Property("InstructionText", &C::GetInstructionText, &C::SetInstructionText, QString())
          .Property("Options", &C::GetOptions, &C::SetOptions)
          .Property("RootFolder", &C::GetRootFolder, &C::SetRootFolder)
          .Stored(&C::RootFolderStored)
          .Property("SelectedPath", &C::GetSelectedPath, &C::SetSelectedPath)
          .Stored(false)
          .Property("StatusText", &C::GetStatusText, &C::SetStatusText, QString())
          .Property("OnInitialize", &C::GetOnInitialize, &C::SetOnInitialize)
          .Property("OnResize", &C::GetOnResize, &C::SetOnResize);
  return info;
}

void TORVShellBrowseDialog::SetCaption(const QString& Value) {
  FCaption = Value;
  // Also retitles the window while a run is under way, because FDialog is set only inside Execute.
  if (FDialog) FDialog->SetCaption(Value);
}

void TORVShellBrowseDialog::SetStatusText(const QString& Value) {
  FStatusText = Value;
  // The text reaches an open window only under doStatusBar; otherwise it waits for the next
  // Initialize.
  if (FDialog && FOptions.Contains(doStatusBar)) FDialog->StatusBar->SetSimpleText(Value);
}

void TORVShellBrowseDialog::SetOptions(TORVShellBrowseDialogOptions Value) {
  // An unchanged set returns early, without applying the rules below again.
  if (Value == FOptions) return;
  FOptions = Value;
  // Read-only drops the three options that create and delete folders, so {doReadOnly,
  // doCreateButton} is stored as {doReadOnly}.
  if (FOptions.Contains(doReadOnly)) FOptions -= TORVShellBrowseDialogOptions{doCreateButton, doCreateSpeedButton, doDeleteSpeedButton};
  // A size grip needs a sizeable window, so {doSizeGrip} alone is stored as the empty set.
  if (!FOptions.Contains(doSizeable)) FOptions.Exclude(doSizeGrip);
}

void TORVShellBrowseDialog::FillImage(TBitmap* aBitmap, bool aSmall) {
  // Fetches the system image list, large or small by aSmall, and copies the icon at FImageIndex
  // into aBitmap at the list's icon size. Each side falls back to 32 pixels when the list reports
  // a size that is not positive. Without a list or an icon, aBitmap keeps its old picture.
  SHFILEINFOW info{};
  const UINT flags = SHGFI_SYSICONINDEX | (aSmall ? SHGFI_SMALLICON : 0);
  const auto list = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"", 0, &info, sizeof(info), flags));
  if (!list) return;
  HICON icon = ImageList_GetIcon(list, static_cast<int>(FImageIndex), 0);
  if (!icon) return;
  int cx = 0, cy = 0;
  ImageList_GetIconSize(list, &cx, &cy);
  aBitmap->SetImage(QIconFromHICON(icon).pixmap(cx > 0 ? cx : 32, cy > 0 ? cy : 32).toImage());
  // ImageList_GetIcon returns a new handle, which is released once its picture has been copied.
  DestroyIcon(icon);
}

TBitmap* TORVShellBrowseDialog::GetImageLarge() {
  // Refilled on every call, so the picture follows the index left by the last Execute; the pointer
  // stays the same and the component owns it.
  FillImage(FImageLarge.get(), false);
  return FImageLarge.get();
}

TBitmap* TORVShellBrowseDialog::GetImageSmall() {
  FillImage(FImageSmall.get(), true);
  return FImageSmall.get();
}

bool TORVShellBrowseDialog::Execute(HWND) {
  // Cleared first, so a cancelled run leaves SelectedPath empty.
  FSelectedPath.clear();
  TComponent* owner = nullptr;
  // The window gets an owner only when the owner mode is pwOwnerForm, the owner is a form and the
  // component is not being designed; otherwise it has none.
  if (GetOwnerHandle() == pwOwnerForm && dynamic_cast<TForm*>(GetOwner()) &&
      !GetComponentState().Contains(csDesigning))
    owner = GetOwner();
  // The window goes when Execute ends, however it ends.
  std::unique_ptr<TORVShellfrmBrowseDialog> form(new TORVShellfrmBrowseDialog(owner));
  // Declared after form, so it is destroyed first: FDialog is null again before the window is
  // deleted, and the setters leave the dying window alone.
  struct TClear {
    TORVShellfrmBrowseDialog*& Dialog;
    ~TClear() { Dialog = nullptr; }
  } clear{FDialog};
  FDialog = form.get();
  // Set before Initialize, which reads the border style to decide on the size grip.
  if (!FOptions.Contains(doSizeable)) form->SetBorderStyle(bsDialog);
  form->FComponent = this;
  // Set before Initialize and before the window shows, so OnInitialize finds the root already in
  // place.
  form->ShellFolder->SetRootFolder(FRootFolder);
  Initialize(form.get());
  const bool ok = form->ShowModal() == mrOk;
  TORVCustomShellItem* active = form->ShellFolder->GetActiveFolder();
  if (ok && active) FSelectedPath = active->GetPath();
  // The index is taken even after Cancel, so GetImageLarge and GetImageSmall show the last folder
  // shown, whether chosen or not.
  if (active) FImageIndex = static_cast<uint32_t>(active->GetIconIndex());
  return ok;
}

void TORVShellBrowseDialog::Initialize(TORVShellfrmBrowseDialog* aForm) {
  // Texts and visibility are applied first and OnInitialize runs after them, so the handler can
  // change any of them. The tree's read-only state comes after the handler and overrides whatever
  // the handler set for it.
  aForm->btnCreateFolder->SetCaption(kNewFolder);
  aForm->btnCancel->SetCaption(kCancel);
  aForm->btnOK->SetCaption(kOk);
  aForm->SetCaption(FCaption.isEmpty() ? kBrowseCaption : FCaption);
  if (FOptions.Contains(doShowHints)) {
    aForm->btnCreateFolder->SetHint(kCreateHint);
    aForm->sbtnCreateFolder->SetHint(kCreateHint);
    aForm->sbtnDeleteFolder->SetHint(kDeleteHint);
  }
  const bool grip = FOptions.Contains(doSizeGrip);
  // The bar shows for the status text or for the grip. The grip itself also needs a border other
  // than bsDialog, so a non-sizeable window never shows it.
  aForm->StatusBar->SetVisible(FOptions.Contains(doStatusBar) || grip);
  aForm->StatusBar->SetSizeGrip(grip && aForm->GetBorderStyle() != bsDialog);
  if (FOptions.Contains(doStatusBar)) {
    aForm->StatusBar->SetSimplePanel(true);
    aForm->StatusBar->SetSimpleText(FStatusText);
  }
  // Under doReadOnly the three folder buttons stay hidden, whatever the other options say.
  const bool writable = !FOptions.Contains(doReadOnly);
  aForm->btnCreateFolder->SetVisible(FOptions.Contains(doCreateButton) && writable);
  aForm->sbtnCreateFolder->SetVisible(FOptions.Contains(doCreateSpeedButton) && writable);
  aForm->sbtnDeleteFolder->SetVisible(FOptions.Contains(doDeleteSpeedButton) && writable);
  aForm->lblInstruction->SetCaption(FInstructionText.isEmpty() ? kChooseFolder : FInstructionText);
  // Shown when the instruction field or either speed button is asked for.
  aForm->pnlTop->SetVisible(FOptions.Contains(doInstructionField) || FOptions.Contains(doDeleteSpeedButton) ||
                            FOptions.Contains(doCreateSpeedButton));
  if (FOnInit) FOnInit(this, aForm);
  aForm->ShellTree->SetReadOnly(FOptions.Contains(doReadOnly));
}

// ---------------------------------------------------------------------------------------
// The window

// Raises the component's OnResize after each change of the window's size.
class TORVShellfrmBrowseDialog::TResizeWatch : public QObject {
 public:
  explicit TResizeWatch(TORVShellfrmBrowseDialog* Form) : FForm(Form) { Form->GetWidget()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // FComponent stays null until Execute links the window, so resizes before that raise nothing.
    TORVShellBrowseDialog* component = FForm->FComponent;
    if (e->type() == QEvent::Resize && component && component->GetOnResize())
      RunHandler(FForm, [&] { component->GetOnResize()(component, FForm); });
    // Returning false lets the widget handle the resize as usual.
    return false;
  }

 private:
  TORVShellfrmBrowseDialog* FForm;
};

template <class T>
T* TORVShellfrmBrowseDialog::Part(const char* Name) {
  // A missing or mistyped part throws EReadError naming it, so the constructor fails rather than
  // leaving a null member.
  auto* part = dynamic_cast<T*>(FindComponent(QString::fromLatin1(Name)));
  if (!part) throw EReadError(QStringLiteral("ORVShBrwDlg.desc: %1 missing").arg(QString::fromLatin1(Name)));
  return part;
}

TORVShellfrmBrowseDialog::TORVShellfrmBrowseDialog(TComponent* AOwner) : TForm(AOwner) {
  ReadDescription(QStringLiteral("ORVShBrwDlg.desc"));
  StatusBar = Part<TStatusBar>("StatusBar");
  ShellFolder = Part<TORVShellFolder>("ShellFolder");
  pnlBottom = Part<TPanel>("pnlBottom");
  btnCreateFolder = Part<TButton>("btnCreateFolder");
  btnOK = Part<TButton>("btnOK");
  btnCancel = Part<TButton>("btnCancel");
  pnlTop = Part<TPanel>("pnlTop");
  sbtnDeleteFolder = Part<TSpeedButton>("sbtnDeleteFolder");
  sbtnCreateFolder = Part<TSpeedButton>("sbtnCreateFolder");
  pnlTree = Part<TPanel>("pnlTree");
  ShellTree = Part<TORVShellTree>("ShellTree");
  lblInstruction = Part<TLabel>("lblInstruction");
  // What the description does not say: the status bar's one panel, the pictures, the
  // instruction's wrapping, the tree's margin and the smallest size.
  StatusBar->SetPanelCount(1);
  StatusBar->SetPanelWidth(0, 50);
  sbtnDeleteFolder->SetGlyph(ORVBrowseDeleteGlyph());
  sbtnCreateFolder->SetGlyph(ORVBrowseCreateGlyph());
  if (auto* label = qobject_cast<QLabel*>(lblInstruction->GetWidget())) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (QWidget* w = pnlTree->GetWidget()) w->setContentsMargins(4, 4, 4, 4);
  SetMinimumSize(kMinWidth, kMinHeight);
  FResizeWatch = std::make_unique<TResizeWatch>(this);
}

TORVShellfrmBrowseDialog::~TORVShellfrmBrowseDialog() { FResizeWatch.reset(); }

const TClassInfo& TORVShellfrmBrowseDialog::StaticClassInfo() {
  using C = TORVShellfrmBrowseDialog;
  // The description binds its events to these methods by name, so the four names must match the
  // ones it uses.
  static const TClassInfo info = TClassBuilder<C, TForm>("TORVShellfrmBrowseDialog")
                                     .Method("sbtnDeleteFolderClick", &C::sbtnDeleteFolderClick)
                                     .Method("sbtnCreateFolderClick", &C::sbtnCreateFolderClick)
                                     .Method("ShellFolderChange", &C::ShellFolderChange)
                                     .Method("ShellTreeItemSelected", &C::ShellTreeItemSelected);
  return info;
}

void TORVShellfrmBrowseDialog::sbtnDeleteFolderClick(TObject*) {
  // Deletes only when the tree has a selection; the folder component removes the item.
  if (TORVCustomShellItem* item = ShellTree->GetSelected() ? ShellTree->GetSelectedItem() : nullptr)
    ShellFolder->DeleteItem(item);
}

void TORVShellfrmBrowseDialog::sbtnCreateFolderClick(TObject*) {
  // The tree takes the focus first; with no selection, no folder is created.
  ShellTree->SetFocus();
  if (ShellTree->GetSelected()) ShellTree->NewFolder();
}

void TORVShellfrmBrowseDialog::ShellFolderChange(TObject*) {
  // The simple text follows the active folder and overwrites any StatusText the component set;
  // with no active folder it is cleared.
  TORVCustomShellItem* active = ShellFolder->GetActiveFolder();
  StatusBar->SetSimpleText(active ? active->GetPath() : QString());
}

void TORVShellfrmBrowseDialog::ShellTreeItemSelected(TObject*, TORVCustomShellItem* Item) {
  // Panel 0 follows the selected tree item; a null item clears it.
  StatusBar->SetPanelText(0, Item ? Item->GetPath() : QString());
}

void TORVShellfrmBrowseDialog::DialogKey(int Key, Qt::KeyboardModifiers Modifiers, bool& Handled) {
  // While a folder's name is edited, Enter and Escape end the edit, not the dialog.
  const bool plain = (Modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
  if (plain && ShellTree->IsEditing() && (Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == Qt::Key_Escape)) {
    // EndEditing gets true only for Escape. Setting Handled keeps the key from reaching the
    // dialog's OK and Cancel.
    ShellTree->EndEditing(Key == Qt::Key_Escape);
    Handled = true;
  }
}

void ORVShBrwDlgInitialize() {
  // The static initializer runs once, so repeated calls register the two classes only one time.
  static const bool done = (RegisterClass<TORVShellBrowseDialog>(), RegisterClass<TORVShellfrmBrowseDialog>(), true);
  (void)done;
}
