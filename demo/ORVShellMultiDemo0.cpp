/*
 * Main window of a shell-controls demo, built from the description file ORVShellMultiDemo0.desc.
 * StaticClassInfo registers the handler names that the description refers to; the combo box, tree
 * and list events are bound to generated handlers, each fixed to a log column and an event text.
 * DoCreate looks up the named components, failing on any that is missing, and paints style icons
 * into the bitmap buttons before the base DoCreate. The buttons run named shell dialogs, navigate
 * the folder and write a shell link to the executable. Logging stays off until Button1 shows the
 * log, and closing turns it off again.
 */
#include "demo/ORVShellMultiDemo0.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStyle>
#include <QFileInfo>
#include <type_traits>

#include "demo/ORVShellMultiDemo1.h"
#include "dialogs/ORVShBrwDlg.h"
#include "dialogs/ORVShDlg.h"
#include "platform/controls/Menus.h"
#include "platform/shell/ShellApi.h"
#include "shell/ORVShFolder.h"
#include "shell/ORVShLink.h"
#include "views/ORVShCombo.h"
#include "views/ORVShList.h"
#include "views/ORVShTree.h"

// Starts true, so AddLog writes nothing until Button1Click clears it.
bool LogSuspended = true;
TfrmORVShellMultiDemo* frmORVShellMultiDemo = nullptr;

namespace {

// The texts the logging handlers write: each event's name.
constexpr char kOnChange[] = "OnChange";
// Their addresses are template arguments to Logged, which is why each is a named array with
// linkage and not a string literal.
constexpr char kOnChanging[] = "OnChanging";
constexpr char kOnClick[] = "OnClick";
constexpr char kOnDblClick[] = "OnDblClick";
constexpr char kOnDragDrop[] = "OnDragDrop";
constexpr char kOnDragOver[] = "OnDragOver";
constexpr char kOnDropDown[] = "OnDropDown";
constexpr char kOnEndDrag[] = "OnEndDrag";
constexpr char kOnEnter[] = "OnEnter";
constexpr char kOnExit[] = "OnExit";
constexpr char kOnKeyDown[] = "OnKeyDown";
constexpr char kOnKeyPress[] = "OnKeyPress";
constexpr char kOnKeyUp[] = "OnKeyUp";
constexpr char kOnStartDrag[] = "OnStartDrag";
constexpr char kOnCollapsed[] = "OnCollapsed";
constexpr char kOnCollapsing[] = "OnCollapsing";
constexpr char kOnEdited[] = "OnEdited";
constexpr char kOnEditing[] = "OnEditing";
constexpr char kOnExpanding[] = "OnExpanding";
constexpr char kOnExpanded[] = "OnExpanded";
constexpr char kOnMouseDown[] = "OnMouseDown";
constexpr char kOnMouseUp[] = "OnMouseUp";
constexpr char kOnDeletion[] = "OnDeletion";
constexpr char kOnInsert[] = "OnInsert";
// Used as the text for the image-index queries and the mouse moves.
constexpr const char* kNothing = nullptr;

// The column argument given to Logged: 1 for the combo box, 2 for the tree, 3 for the list.
constexpr int kCombo = 1, kTree = 2, kList = 3;

// The event type an event property's getter answers.
template <class C, class R>
R EventOf(const R& (C::*)() const);

// Only the std::function<void(A...)> form is defined, so an event of any other type fails to
// compile at its Log call.
template <class Event>
struct THandlerOf;
template <class... A>
struct THandlerOf<std::function<void(A...)>> {
  template <int Column, const char* Text>
  static constexpr auto Get() {
    // Logged is instantiated with the column, the text and the event's own argument types, so the
    // handler's signature matches the event.
    return &TfrmORVShellMultiDemo::template Logged<Column, Text, A...>;
  }
};

// The logging handler for the event a getter names, with the event's own signature.
template <int Column, const char* Text, class Getter>
constexpr auto Log(Getter getter) {
  using Event = decltype(EventOf(getter));
  // The getter is used only for its type: EventOf is never defined and appears only inside
  // decltype, which takes R from the getter's const R& return.
  return THandlerOf<Event>::template Get<Column, Text>();
}

}  // namespace

TfrmORVShellMultiDemo::TfrmORVShellMultiDemo(TComponent* AOwner) : TForm(AOwner) {
  ReadDescription(QStringLiteral("ORVShellMultiDemo0.desc"));
}

const TClassInfo& TfrmORVShellMultiDemo::StaticClassInfo() {
  using C = TfrmORVShellMultiDemo;
  using Combo = TORVShellComboBox;
  using Tree = TORVShellTree;
  using List = TORVShellList;
  // Built once, on the first call.
  static const TClassInfo info =
      TClassBuilder<C, TForm>("TfrmORVShellMultiDemo")
          .Method("FormCreate", &C::FormCreate)
          .Method("FormCloseQuery", &C::FormCloseQuery)
          .Method("Edit1Change", &C::Edit1Change)
          .Method("btnGoClick", &C::btnGoClick)
          .Method("btnUpClick", &C::btnUpClick)
          .Method("Button1Click", &C::Button1Click)
          .Method("TabSheet2Show", &C::TabSheet2Show)
          .Method("linkbtnClick", &C::linkbtnClick)
          .Method("BitBtn1Click", &C::BitBtn1Click)
          .Method("BitBtn2Click", &C::BitBtn2Click)
          .Method("BitBtn3Click", &C::BitBtn3Click)
          .Method("BitBtn4Click", &C::BitBtn4Click)
          .Method("BitBtn5Click", &C::BitBtn5Click)
          .Method("BitBtn6Click", &C::BitBtn6Click)
          .Method("BitBtn7Click", &C::BitBtn7Click)
          .Method("BitBtn8Click", &C::BitBtn8Click)
          .Method("BitBtn9Click", &C::BitBtn9Click)
          .Method("BitBtn12Click", &C::BitBtn12Click)
          // The combo box's column.
          .Method("ORVShellComboBox1Change", Log<kCombo, kOnChange>(&Combo::GetOnChange))
          .Method("ORVShellComboBox1Click", Log<kCombo, kOnClick>(&Combo::GetOnClick))
          .Method("ORVShellComboBox1DblClick", Log<kCombo, kOnDblClick>(&Combo::GetOnDblClick))
          .Method("ORVShellComboBox1DragDrop", Log<kCombo, kOnDragDrop>(&Combo::GetOnDragDrop))
          .Method("ORVShellComboBox1DragOver", Log<kCombo, kOnDragOver>(&Combo::GetOnDragOver))
          .Method("ORVShellComboBox1DropDown", Log<kCombo, kOnDropDown>(&Combo::GetOnDropDown))
          .Method("ORVShellComboBox1EndDrag", Log<kCombo, kOnEndDrag>(&Combo::GetOnEndDrag))
          .Method("ORVShellComboBox1Enter", Log<kCombo, kOnEnter>(&Combo::GetOnEnter))
          .Method("ORVShellComboBox1Exit", Log<kCombo, kOnExit>(&Combo::GetOnExit))
          .Method("ORVShellComboBox1KeyDown", Log<kCombo, kOnKeyDown>(&Combo::GetOnKeyDown))
          .Method("ORVShellComboBox1KeyPress", Log<kCombo, kOnKeyPress>(&Combo::GetOnKeyPress))
          .Method("ORVShellComboBox1KeyUp", Log<kCombo, kOnKeyUp>(&Combo::GetOnKeyUp))
          .Method("ORVShellComboBox1StartDrag", Log<kCombo, kOnStartDrag>(&Combo::GetOnStartDrag))
          // The tree's column.
          .Method("ORVShellTree1Change", Log<kTree, kOnChange>(&Tree::GetOnChange))
          .Method("ORVShellTree1Changing", Log<kTree, kOnChanging>(&Tree::GetOnChanging))
          .Method("ORVShellTree1Click", Log<kTree, kOnClick>(&Tree::GetOnClick))
          .Method("ORVShellTree1Collapsed", Log<kTree, kOnCollapsed>(&Tree::GetOnCollapsed))
          .Method("ORVShellTree1Collapsing", Log<kTree, kOnCollapsing>(&Tree::GetOnCollapsing))
          .Method("ORVShellTree1DblClick", Log<kTree, kOnDblClick>(&Tree::GetOnDblClick))
          .Method("ORVShellTree1Edited", Log<kTree, kOnEdited>(&Tree::GetOnEdited))
          .Method("ORVShellTree1Editing", Log<kTree, kOnEditing>(&Tree::GetOnEditing))
          .Method("ORVShellTree1Enter", Log<kTree, kOnEnter>(&Tree::GetOnEnter))
          .Method("ORVShellTree1Exit", Log<kTree, kOnExit>(&Tree::GetOnExit))
          .Method("ORVShellTree1Expanding", Log<kTree, kOnExpanding>(&Tree::GetOnExpanding))
          .Method("ORVShellTree1Expanded", Log<kTree, kOnExpanded>(&Tree::GetOnExpanded))
          .Method("ORVShellTree1KeyDown", Log<kTree, kOnKeyDown>(&Tree::GetOnKeyDown))
          .Method("ORVShellTree1KeyPress", Log<kTree, kOnKeyPress>(&Tree::GetOnKeyPress))
          .Method("ORVShellTree1KeyUp", Log<kTree, kOnKeyUp>(&Tree::GetOnKeyUp))
          .Method("ORVShellTree1MouseDown", Log<kTree, kOnMouseDown>(&Tree::GetOnMouseDown))
          .Method("ORVShellTree1MouseUp", Log<kTree, kOnMouseUp>(&Tree::GetOnMouseUp))
          .Method("ORVShellTree1GetImageIndex", Log<kTree, kNothing>(&Tree::GetOnGetImageIndex))
          .Method("ORVShellTree1GetSelectedIndex", Log<kTree, kNothing>(&Tree::GetOnGetSelectedIndex))
          .Method("ORVShellTree1MouseMove", Log<kTree, kNothing>(&Tree::GetOnMouseMove))
          // The list's column.
          .Method("ORVShellList1Change", Log<kList, kOnChange>(&List::GetOnChange))
          .Method("ORVShellList1Changing", Log<kList, kOnChanging>(&List::GetOnChanging))
          .Method("ORVShellList1Click", Log<kList, kOnClick>(&List::GetOnClick))
          .Method("ORVShellList1Deletion", Log<kList, kOnDeletion>(&List::GetOnDeletion))
          .Method("ORVShellList1Edited", Log<kList, kOnEdited>(&List::GetOnEdited))
          .Method("ORVShellList1Editing", Log<kList, kOnEditing>(&List::GetOnEditing))
          .Method("ORVShellList1Enter", Log<kList, kOnEnter>(&List::GetOnEnter))
          .Method("ORVShellList1Exit", Log<kList, kOnExit>(&List::GetOnExit))
          .Method("ORVShellList1Insert", Log<kList, kOnInsert>(&List::GetOnInsert))
          .Method("ORVShellList1KeyDown", Log<kList, kOnKeyDown>(&List::GetOnKeyDown))
          .Method("ORVShellList1KeyPress", Log<kList, kOnKeyPress>(&List::GetOnKeyPress))
          .Method("ORVShellList1KeyUp", Log<kList, kOnKeyUp>(&List::GetOnKeyUp))
          .Method("ORVShellList1MouseDown", Log<kList, kOnMouseDown>(&List::GetOnMouseDown))
          .Method("ORVShellList1MouseUp", Log<kList, kOnMouseUp>(&List::GetOnMouseUp))
          .Method("ORVShellList1MouseMove", Log<kList, kNothing>(&List::GetOnMouseMove));
  return info;
}

template <class T>
T* TfrmORVShellMultiDemo::Need(const char* Name) const {
  // Looks the component up by name and checks its class; a missing component and one of another
  // class give the same error.
  auto* c = dynamic_cast<T*>(FindComponent(QLatin1String(Name)));
  if (!c) throw EReadError(QStringLiteral("ORVShellMultiDemo0.desc: the window has no %1").arg(QLatin1String(Name)));
  return c;
}

void TfrmORVShellMultiDemo::DoCreate() {
  // The fields are filled before TForm::DoCreate is called.
  FFolder = Need<TORVShellFolder>("ORVShellFolder1");
  FCombo = Need<TORVShellComboBox>("ORVShellComboBox1");
  FTree = Need<TORVShellTree>("ORVShellTree1");
  FList = Need<TORVShellList>("ORVShellList1");
  FLink = Need<TORVShellLink>("ORVShellLink1");
  FPages = Need<TPageControl>("PageControl1");
  FEdit1 = Need<TEdit>("Edit1");
  FGo = Need<TButton>("btnGo");
  FUp = Need<TButton>("btnUp");
  FShowLog = Need<TButton>("Button1");
  FPathLabel = Need<TLabel>("PathLabel");
  FShortCutLabel = Need<TLabel>("lbShortCut");
  // The buttons' pictures: the style's standard icons, 24 pixels on the three wide ones.
  const struct {
    const char* Button;
    QStyle::StandardPixmap Picture;
    int Size;
  } glyphs[] = {{"BitBtn3", QStyle::SP_ComputerIcon, 24},           {"BitBtn12", QStyle::SP_DirOpenIcon, 20},
                {"BitBtn2", QStyle::SP_DirIcon, 24},                {"BitBtn4", QStyle::SP_DesktopIcon, 20},
                {"BitBtn1", QStyle::SP_MessageBoxInformation, 20}, {"BitBtn5", QStyle::SP_BrowserReload, 20},
                {"BitBtn7", QStyle::SP_MediaPlay, 20},              {"BitBtn6", QStyle::SP_FileDialogContentsView, 20},
                {"BitBtn9", QStyle::SP_FileDialogInfoView, 20},    {"BitBtn8", QStyle::SP_DriveFDIcon, 20},
                {"linkbtn", QStyle::SP_FileLinkIcon, 24}};
  // Drawn over the button's own colour, which the glyph's bottom left pixel makes clear.
  for (const auto& g : glyphs) {
    // The image is filled with the palette's button colour. The icon is painted one pixel shorter
    // than the image, so the bottom row keeps that colour. Example: at size 24 the icon covers
    // 24x23 and row 23 stays plain.
    QImage image(g.Size, g.Size, QImage::Format_RGB32);
    image.fill(QApplication::palette().button().color());
    QPainter painter(&image);
    QApplication::style()->standardIcon(g.Picture).paint(&painter, QRect(0, 0, g.Size, g.Size - 1));
    painter.end();
    Need<TBitBtn>(g.Button)->GetGlyph()->SetImage(image);
  }
  TForm::DoCreate();
}

// Returns the dialog's Execute result. BitBtn2 and BitBtn12 show the selected path only when it is
// true.
bool TfrmORVShellMultiDemo::RunDialog(const char* Name) { return Need<TORVShellBaseDialog>(Name)->Execute(nullptr); }

void TfrmORVShellMultiDemo::BitBtn1Click(TObject*) { RunDialog("ORVShellAboutDialog1"); }

void TfrmORVShellMultiDemo::BitBtn2Click(TObject*) {
  if (RunDialog("ORVShellBrowseDialog1"))
    ShowMessage(Need<TORVShellBrowseDialog>("ORVShellBrowseDialog1")->GetSelectedPath());
}

void TfrmORVShellMultiDemo::BitBtn3Click(TObject*) { RunDialog("ORVShellAppletLoader1"); }
void TfrmORVShellMultiDemo::BitBtn4Click(TObject*) { RunDialog("ORVShellPickIconDialog1"); }
void TfrmORVShellMultiDemo::BitBtn5Click(TObject*) { RunDialog("ORVShellRestartDialog1"); }
void TfrmORVShellMultiDemo::BitBtn6Click(TObject*) { RunDialog("ORVShellFindDialog1"); }
void TfrmORVShellMultiDemo::BitBtn7Click(TObject*) { RunDialog("ORVShellRunFileDialog1"); }

void TfrmORVShellMultiDemo::BitBtn8Click(TObject*) {
  // The format dialog runs only when the warning is confirmed with OK.
  if (MessageDlg(QStringLiteral("ALL Data from floppy drive A: will be destroyed"), mtWarning,
                 TMsgDlgButtons{mbOK, mbCancel}, 0) == mrOk)
    RunDialog("ORVShellFormatDriveDialog1");
}

void TfrmORVShellMultiDemo::BitBtn9Click(TObject*) {
  // The properties of what the explorer tab shows: the list's selected row, else its folder.
  TORVCustomShellItem* item = FList->GetSelectedItem();
  // With no selection the folder itself is used; when there is neither, nothing opens.
  if (!item) item = FFolder->GetActiveFolder();
  if (!item) return;
  Need<TORVShellObjectPropertiesDialog>("ORVShellObjectPropertiesDialog1")->SetObjectName(item->GetPath());
  RunDialog("ORVShellObjectPropertiesDialog1");
}

void TfrmORVShellMultiDemo::BitBtn12Click(TObject*) {
  if (RunDialog("ORVShellSysBrowseDialog1"))
    ShowMessage(Need<TORVShellSysBrowseDialog>("ORVShellSysBrowseDialog1")->GetSelectedPath());
}

// The window always opens on the first page.
void TfrmORVShellMultiDemo::FormCreate(TObject*) { FPages->SetActivePageIndex(0); }

// The bool is left as it is, so closing is never refused; only logging stops.
void TfrmORVShellMultiDemo::FormCloseQuery(TObject*, bool&) { LogSuspended = true; }

void TfrmORVShellMultiDemo::Edit1Change(TObject*) {
  // A folder, links followed; text with blanks around it counts as the path inside.
  const QString path = FEdit1->GetText().trimmed();
  // Go is enabled only for an existing folder.
  FGo->SetEnabled(!path.isEmpty() && QFileInfo(path).isDir());
}

// The text is trimmed as in Edit1Change, so the path that enabled Go is the one used.
void TfrmORVShellMultiDemo::btnGoClick(TObject*) { FFolder->ChDir(FEdit1->GetText().trimmed()); }

void TfrmORVShellMultiDemo::btnUpClick(TObject*) { FFolder->LevelUp(); }

void TfrmORVShellMultiDemo::Button1Click(TObject*) {
  if (EventsLogForm) EventsLogForm->ShowForm();
  // Logging resumes even when there is no log form; AddLog checks for the form again.
  LogSuspended = false;
}

void TfrmORVShellMultiDemo::TabSheet2Show(TObject*) {
  const QString exe = Application()->GetExeName();
  // The link is reset, then its path and icon are pointed at the running executable.
  FLink->Reset();
  FPathLabel->SetCaption(exe);
  FLink->SetPath(exe);
  FLink->SetIconLocation(exe);
}

void TfrmORVShellMultiDemo::linkbtnClick(TObject*) {
  FLink->SetDescription(QStringLiteral("ORV Shell Link Description"));
  // The desktop every user sees; here the user's own desktop folder stands for it.
  QString desktop;
  // A zeroed buffer of MAX_PATH + 1 characters, so the path read back ends in a terminator.
  std::vector<WCHAR> buffer(MAX_PATH + 1, 0);
  if (SHGetSpecialFolderPathW(nullptr, buffer.data(), CSIDL_COMMON_DESKTOPDIRECTORY, TRUE))
    desktop = QString::fromUtf16(buffer.data());
  // When the folder lookup failed, desktop is empty; the test below then reports the error and
  // Save is not called.
  FLink->SetFileName(desktop + QStringLiteral("/ORV Demo.lnk"));
  // The hot key is parsed from the label's trimmed caption.
  FLink->SetHotKey(TextToShortCut(FShortCutLabel->GetCaption().trimmed()));
  // A shortcut that could not be written is said, not passed over.
  if (desktop.isEmpty() || !FLink->Save(FLink->GetFileName()))
    MessageDlg(QStringLiteral("The shortcut \"%1\" could not be written.").arg(FLink->GetFileName()), mtError,
               TMsgDlgButtons{mbOK}, 0);
}

void TfrmORVShellMultiDemo::AddLog(const QString& V1, const QString& V2, const QString& V3) {
  if (LogSuspended || !EventsLogForm) return;
  TListView* log = EventsLogForm->GetLogListView();
  // Once there are more than 50 rows, the oldest row is deleted before a new one is added.
  // Example: at 51 rows one is deleted and one added, so the log settles at 51.
  if (log->GetRowCount() > 50) log->DeleteRow(0);
  // The row has an empty caption and the three values as its columns, and it is scrolled into
  // view.
  const int row = log->AddRow(QString(), {V1, V2, V3});
  log->MakeVisible(row, true);
}

void RegisterDemoClasses() {
  // The static initializer runs only once, so the three registrations run in order on the first
  // call alone.
  static const bool done =
      (ORVShDlgInitialize(), RegisterClass<TfrmORVShellMultiDemo>(), RegisterClass<TEventsLogForm>(), true);
  (void)done;
}
