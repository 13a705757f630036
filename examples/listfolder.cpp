// Lists a folder of the shell namespace: its children with their kind and parsing name.
//
//   orv_listfolder [PATH-OR-PARSING-NAME]
//
// Without an argument it lists the desktop, the root of the namespace; "computer:///",
// "trash:///" and "controlpanel:///" name the virtual folders.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "shell/ORVShPIDL.h"
#include "views/ORVStartup.h"

namespace {

// Returns the child's name in the form `flags` asks for, or an empty string when the folder
// refuses. The STRRET can carry text the shell allocated, so FreeStrRet releases it once
// StrRetToText has produced the QString.
QString DisplayName(IShellFolder* folder, LPCITEMIDLIST child, DWORD flags) {
  STRRET sr{};
  if (FAILED(folder->GetDisplayNameOf(child, flags, &sr))) return QString();
  QString text = StrRetToText(child, sr);
  FreeStrRet(sr);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TORVStartup library;
  QTextStream out(stdout);
  QTextStream err(stderr);
  const QStringList args = app.arguments();

  TPidlOwner list;
  if (args.size() > 1) {
    list.Reset(PathToPidl(args.at(1)));
    if (!list) {
      err << "No such folder: " << args.at(1) << "\n";
      return 1;
    }
  } else {
    list.Reset(ClonePidlOrNil(DesktopPidl()));
  }

  ComPtr<IShellFolder> folder;
  // An ID list of size 2 holds only the two-byte terminator, which is the desktop itself. The
  // desktop folder is then used as it is, instead of binding the desktop to itself.
  if (PidlSize(list.Get()) == 2) {
    folder = DesktopFolder();
  } else if (!BindToFolder(DesktopFolder().Get(), list.Get(), folder)) {
    err << "Not a folder: " << PidlToParsingName(list.Get()) << "\n";
    return 1;
  }

  out << PidlToParsingName(list.Get()) << "\n";
  ComPtr<IEnumIDList> items;
  if (FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items.Put())) || !items) {
    err << "The folder cannot be listed\n";
    return 1;
  }
  int count = 0;
  PItemIDList child = nullptr;
  ULONG fetched = 0;
  // Any answer from Next other than S_OK, or a fetch of no item, ends the listing. TPidlOwner
  // releases each child's list at the end of its pass.
  while (items->Next(1, &child, &fetched) == S_OK && fetched == 1) {
    TPidlOwner owner(child);
    LPCITEMIDLIST c = child;
    // attrs goes in naming the attributes asked about, and GetAttributesOf overwrites it with
    // those the child has.
    ULONG attrs = SFGAO_FOLDER | SFGAO_LINK | SFGAO_HIDDEN;
    folder->GetAttributesOf(1, &c, &attrs);
    const QString kind = (attrs & SFGAO_FOLDER) ? QStringLiteral("folder") : QStringLiteral("file");
    // A parsing name needs the whole list from the desktop, so the child's relative list is
    // appended to the folder's list.
    TPidlOwner absolute(ILCombine(list.Get(), child));
    // A width of -6 left-aligns the kind in six columns, so "file" is printed as "file  ".
    out << QStringLiteral("  %1  %2%3  %4\n")
               .arg(kind, -6)
               .arg(DisplayName(folder.Get(), child, SHGDN_NORMAL))
               .arg((attrs & SFGAO_LINK) ? QStringLiteral(" (link)") : QString())
               .arg(PidlToParsingName(absolute.Get()));
    ++count;
  }
  out << count << " item(s)\n";
  return 0;
}
