// The demonstration program's main window: the "Explorer" tab with a shell combo box, a
// shell tree and a shell list bound to one folder component, a path box with GO and UP;
// the "Dialogs" tab; and the "Other Shell Components" tab that puts a shortcut to the
// program on the desktop. The views' events go to the events log window.
#pragma once

#include <QString>

#include "platform/controls/Forms.h"
#include "platform/controls/StdCtrls.h"

class TORVShellFolder;
class TORVShellComboBox;
class TORVShellTree;
class TORVShellList;
class TORVShellLink;

class TfrmORVShellMultiDemo : public TForm {
 public:
  // Reads the window from its stored description and runs FormCreate.
  explicit TfrmORVShellMultiDemo(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // Handlers of the window, the explorer tab and the link tab.
  void FormCreate(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void Edit1Change(TObject* Sender);
  void btnGoClick(TObject* Sender);
  void btnUpClick(TObject* Sender);
  void Button1Click(TObject* Sender);
  void TabSheet2Show(TObject* Sender);
  void linkbtnClick(TObject* Sender);
  // The "Dialogs" tab: one button per dialog component.
  void BitBtn1Click(TObject* Sender);
  void BitBtn2Click(TObject* Sender);
  void BitBtn3Click(TObject* Sender);
  void BitBtn4Click(TObject* Sender);
  void BitBtn5Click(TObject* Sender);
  void BitBtn6Click(TObject* Sender);
  void BitBtn7Click(TObject* Sender);
  void BitBtn8Click(TObject* Sender);
  void BitBtn9Click(TObject* Sender);
  void BitBtn12Click(TObject* Sender);

  // One row in the events log: V1 for the combo box's column, V2 for the tree's, V3 for
  // the list's. Nothing while logging is suspended; at most 51 rows, the oldest go first.
  void AddLog(const QString& V1, const QString& V2, const QString& V3);

  // A logging handler: whatever the event passes, it logs Text in its view's column (or
  // nothing for a null Text) and changes no argument.
  template <int Column, const char* Text, class... A>
  void Logged(A...) {
    if constexpr (Text != nullptr) {
      const QString t = QString::fromLatin1(Text);
      AddLog(Column == 1 ? t : QString(), Column == 2 ? t : QString(), Column == 3 ? t : QString());
    }
  }

  TORVShellFolder* ShellFolder() const { return FFolder; }
  TORVShellComboBox* ComboBox() const { return FCombo; }
  TORVShellTree* Tree() const { return FTree; }
  TORVShellList* List() const { return FList; }
  TORVShellLink* ShellLink() const { return FLink; }
  TPageControl* PageControl() const { return FPages; }
  TEdit* PathEdit() const { return FEdit1; }
  TButton* GoButton() const { return FGo; }
  TButton* UpButton() const { return FUp; }
  TButton* LogButton() const { return FShowLog; }
  TLabel* PathLabel() const { return FPathLabel; }

 protected:
  void DoCreate() override;

 private:
  template <class T>
  T* Need(const char* Name) const;

  TORVShellFolder* FFolder = nullptr;
  TORVShellComboBox* FCombo = nullptr;
  TORVShellTree* FTree = nullptr;
  TORVShellList* FList = nullptr;
  TORVShellLink* FLink = nullptr;
  TPageControl* FPages = nullptr;
  TEdit* FEdit1 = nullptr;
  TButton* FGo = nullptr;
  TButton* FUp = nullptr;
  TButton* FShowLog = nullptr;
  TLabel* FPathLabel = nullptr;
  TLabel* FShortCutLabel = nullptr;
  // Runs the dialog component of that name; its Execute result.
  bool RunDialog(const char* Name);
};

// True while the events log records nothing: from start until "Show events log", and
// again once the main window is closing.
extern bool LogSuspended;
extern TfrmORVShellMultiDemo* frmORVShellMultiDemo;

// The demonstration's window classes, for stored descriptions.
void RegisterDemoClasses();
