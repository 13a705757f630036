// The library's own browse-for-folder dialog: a small resizable window with a shell tree
// bound to a private folder component, an instruction line, buttons that create and delete
// folders, a status bar, and OK and Cancel. The component configures the window from its
// options and texts each time it runs it, and reports the folder chosen.
#pragma once

#include <QPixmap>
#include <functional>
#include <memory>

#include "platform/controls/Forms.h"
#include "platform/controls/StdCtrls.h"
#include "shell/ORVShBase.h"
#include "shell/ORVShFolder.h"
#include "views/ORVShTree.h"

class TORVShellfrmBrowseDialog;

enum TORVShellBrowseDialogOption : uint8_t {
  doSizeable,
  doSizeGrip,
  doInstructionField,
  doCreateButton,
  doCreateSpeedButton,
  doDeleteSpeedButton,
  doStatusBar,
  doShowHidden,
  doShowHints,
  doReadOnly,
  doShowContextMenu
};
using TORVShellBrowseDialogOptions = TSet<TORVShellBrowseDialogOption, 16>;

template <>
inline const TEnumInfo& EnumInfo<TORVShellBrowseDialogOption>() {
  static const TEnumInfo info{"TORVShellBrowseDialogOption",
                              {"doSizeable", "doSizeGrip", "doInstructionField", "doCreateButton",
                               "doCreateSpeedButton", "doDeleteSpeedButton", "doStatusBar", "doShowHidden",
                               "doShowHints", "doReadOnly", "doShowContextMenu"}};
  return info;
}

using TORVShellBrowseDialogEvent = std::function<void(TObject* Sender, TORVShellfrmBrowseDialog* aForm)>;

// Registers the dialog component and its window for stored descriptions.
void ORVShBrwDlgInitialize();

class TORVShellBrowseDialog : public TORVShellBaseDialog {
 public:
  explicit TORVShellBrowseDialog(TComponent* AOwner);
  ~TORVShellBrowseDialog() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // Shows the window modally; true when the user chose a folder with OK, whose path is then
  // SelectedPath. aHWND is not used: the window centres on its owner form.
  bool Execute(HWND aHWND) override;

  QString GetCaption() const { return FCaption; }
  void SetCaption(const QString& Value);
  QString GetInstructionText() const { return FInstructionText; }
  void SetInstructionText(const QString& Value) { FInstructionText = Value; }
  QString GetStatusText() const { return FStatusText; }
  void SetStatusText(const QString& Value);
  TORVShellBrowseDialogOptions GetOptions() const { return FOptions; }
  void SetOptions(TORVShellBrowseDialogOptions Value);
  const TORVRoot& GetRootFolder() const { return FRootFolder; }
  void SetRootFolder(const TORVRoot& Value) { FRootFolder = Value; }
  QString GetSelectedPath() const { return FSelectedPath; }
  void SetSelectedPath(const QString& Value) { FSelectedPath = Value; }
  QString GetDescription() const { return FDescription; }
  QString GetDisplayName() const { return FDisplayName; }
  // The system image index of the folder the window showed last, and its pictures.
  uint32_t GetImageIndex() const { return FImageIndex; }
  TBitmap* GetImageLarge();
  TBitmap* GetImageSmall();
  // The window while Execute runs; nullptr otherwise.
  TORVShellfrmBrowseDialog* GetDialog() const { return FDialog; }

  const TORVShellBrowseDialogEvent& GetOnInitialize() const { return FOnInit; }
  void SetOnInitialize(TORVShellBrowseDialogEvent Value) { FOnInit = std::move(Value); }
  const TORVShellBrowseDialogEvent& GetOnResize() const { return FOnResize; }
  void SetOnResize(TORVShellBrowseDialogEvent Value) { FOnResize = std::move(Value); }

 private:
  friend class TORVShellfrmBrowseDialog;
  void Initialize(TORVShellfrmBrowseDialog* aForm);
  bool RootFolderStored() const { return FRootFolder != QLatin1String("sfDesktop"); }
  void FillImage(TBitmap* aBitmap, bool aSmall);

  TORVShellfrmBrowseDialog* FDialog = nullptr;
  QString FCaption;
  QString FDescription;
  QString FDisplayName;
  QString FInstructionText;
  QString FStatusText;
  uint32_t FImageIndex = 0;
  std::unique_ptr<TBitmap> FImageLarge;
  std::unique_ptr<TBitmap> FImageSmall;
  QString FSelectedPath;
  TORVShellBrowseDialogOptions FOptions{doSizeable};
  TORVShellBrowseDialogEvent FOnInit;
  TORVShellBrowseDialogEvent FOnResize;
  TORVRoot FRootFolder = QStringLiteral("sfDesktop");
};

// The window the dialog component shows, read from its stored description.
class TORVShellfrmBrowseDialog : public TForm {
 public:
  explicit TORVShellfrmBrowseDialog(TComponent* AOwner);
  ~TORVShellfrmBrowseDialog() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TStatusBar* GetStatusBar() const { return StatusBar; }
  TORVShellFolder* GetShellFolder() const { return ShellFolder; }
  TPanel* GetBottomPanel() const { return pnlBottom; }
  TButton* GetCreateFolderButton() const { return btnCreateFolder; }
  TButton* GetOKButton() const { return btnOK; }
  TButton* GetCancelButton() const { return btnCancel; }
  TPanel* GetTopPanel() const { return pnlTop; }
  TSpeedButton* GetDeleteFolderSpeedButton() const { return sbtnDeleteFolder; }
  TSpeedButton* GetCreateFolderSpeedButton() const { return sbtnCreateFolder; }
  TORVShellTree* GetShellTree() const { return ShellTree; }
  TLabel* GetInstructionLabel() const { return lblInstruction; }
  TORVShellBrowseDialog* GetComponent() const { return FComponent; }

  // The handlers the description names.
  void sbtnDeleteFolderClick(TObject* Sender);
  void sbtnCreateFolderClick(TObject* Sender);
  void ShellFolderChange(TObject* Sender);
  void ShellTreeItemSelected(TObject* Sender, TORVCustomShellItem* Item);

 protected:
  void DialogKey(int Key, Qt::KeyboardModifiers Modifiers, bool& Handled) override;

 private:
  friend class TORVShellBrowseDialog;
  class TResizeWatch;
  template <class T>
  T* Part(const char* Name);

  TStatusBar* StatusBar = nullptr;
  TORVShellFolder* ShellFolder = nullptr;
  TPanel* pnlBottom = nullptr;
  TButton* btnCreateFolder = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;
  TPanel* pnlTop = nullptr;
  TSpeedButton* sbtnDeleteFolder = nullptr;
  TSpeedButton* sbtnCreateFolder = nullptr;
  TPanel* pnlTree = nullptr;
  TORVShellTree* ShellTree = nullptr;
  TLabel* lblInstruction = nullptr;
  TORVShellBrowseDialog* FComponent = nullptr;
  std::unique_ptr<TResizeWatch> FResizeWatch;
};

// The two pictures of the window's speed buttons (16 x 16, drawn here).
QPixmap ORVBrowseDeleteGlyph();
QPixmap ORVBrowseCreateGlyph();
