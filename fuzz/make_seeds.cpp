// Writes the seed corpora of the fuzz targets whose inputs the library itself writes,
// with the library's own writers:  make_seeds DIR  fills DIR/TARGET/ for each of them.
// (Mount tables, desktop entries, mimeapps.list and wave files come from the system's
// tools; see fuzz/corpus/README.md.)
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <cmath>
#include <cstdio>

#include "containers/ORVCont.h"
#include "fuzz/FuzzSupport.h"
#include "platform/controls/Graphics.h"
#include "platform/runtime/Filer.h"
#include "platform/runtime/IniFiles.h"
#include "platform/runtime/Registry.h"
#include "platform/shell/FileOperations.h"
#include "platform/shell/ShellApi.h"
#include "platform/shell/ShellClipboard.h"
#include "settings/ORVIniCtrl.h"
#include "tests/platform/ComponentFixtures.h"

using namespace fixtures;

namespace {
// Root directory for the seeds, taken from the command line in main before any writer runs; Put
// builds every seed's path under it.
QString out;

// Creates DIR/target as needed and writes the seed there. A failed open or a short write aborts
// the program instead of carrying on with a corpus missing a file.
void Put(const QString& target, const QString& name, const QByteArray& bytes) {
  QDir().mkpath(out + QLatin1Char('/') + target);
  QFile f(out + QLatin1Char('/') + target + QLatin1Char('/') + name);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) std::abort();
}

// Reads back a file one of the library's writers produced; a file that cannot be opened aborts,
// since the seed would otherwise be empty.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) std::abort();
  return f.readAll();
}

// The new component is owned by Owner, which frees it, so callers keep only a raw pointer. SetName
// raises EComponentError for a name that is not an identifier or that repeats a sibling's.
template <class T>
T* Make(TComponent* Owner, const char* Name) {
  auto* c = new T(Owner);
  c->SetName(QString::fromLatin1(Name));
  return c;
}

// Builds one form whose children carry edge values for each kind of property: negative numbers, a
// value needing 64 bits, negative infinity, an all-ones colour, an empty line, quotes and a
// non-ASCII caption. RegisterAll runs first, as in the fuzz target's initializer.
void Descriptions() {
  RegisterAll();
  TFxForm form(nullptr);
  form.SetName(QStringLiteral("Form1"));
  form.SetCaption(QStringLiteral("Main 'window' \u00fc"));
  auto* w = Make<TFxWidget>(&form, "W1");
  auto* p1 = Make<TFxPanel>(&form, "P1");
  auto* p2 = Make<TFxPanel>(&form, "P2");
  auto* big = Make<TFxBigWidget>(&form, "Big1");
  // Nests P2 inside P1, so the description holds a child written inside another child, not only
  // components written under the form.
  p2->SetParent(p1);
  w->SetCount(-5);
  w->SetBig(-9000000000LL);
  w->SetRatio(0.1);
  w->SetEnabled(false);
  w->SetKind(TKind::kiGamma);
  w->SetOptions({opSecond, opFourth});
  w->SetColor(0xFFFFFFFFu);
  w->GetFont()->SetName(QStringLiteral("Mono"));
  w->GetLines()->SetStrings({QStringLiteral("first"), QString(), QStringLiteral("it's")});
  w->GetColumns()->Add();
  w->SetData(QByteArray("\x01\x02\xff binary", 10));
  // A reference to another component and an event bound by method name against the form; both must
  // be resolved by name once the whole description has been read.
  w->SetBuddy(p2);
  SetPropValue(w, QStringLiteral("OnChange"), QStringLiteral("WidgetChange"), &form);
  p2->SetRatio(-HUGE_VAL);
  // Count is left as the constructor sets it (7), which differs from the declared default (9), so
  // the value is written, giving the fuzzer the one class whose text may change on the second
  // round.
  big->SetDepth(3);
  Put(QStringLiteral("filer_fuzz"), QStringLiteral("form"), WriteComponentToText(&form).toUtf8());
  // An ownerless component written on its own, a second seed that holds mostly constructor values.
  TFxWidget lone(nullptr);
  lone.SetName(QStringLiteral("Lone"));
  Put(QStringLiteral("filer_fuzz"), QStringLiteral("widget"), WriteComponentToText(&lone).toUtf8());
}

void Settings(const QString& work) {
  const QString ini = work + QStringLiteral("/s.ini");
  {
    TIniFile f(ini);
    // Leading and trailing blanks and a quoted value test whether trimming and unquoting readers
    // keep the text as written.
    f.WriteString(QStringLiteral("Window"), QStringLiteral("Caption"), QStringLiteral("  blanks kept "));
    f.WriteInteger(QStringLiteral("Window"), QStringLiteral("Left"), 120);
    f.WriteBool(QStringLiteral("Options"), QStringLiteral("Hidden"), true);
    f.WriteString(QStringLiteral("Options"), QStringLiteral("Quoted"), QStringLiteral("\"q\""));
  }
  Put(QStringLiteral("ini_fuzz"), QStringLiteral("ini-file"), ReadAll(ini));
  // The same path is given as both ini and XML file; the target decides which one the store
  // writes. The ini result goes to ini_fuzz and the XML result to xml_fuzz, under one seed name.
  for (TORVIniTarget target : {itIniFile, itXml}) {
    const QString file = work + (target == itXml ? QStringLiteral("/store.xml") : QStringLiteral("/store.ini"));
    TORVIniCtrl store(nullptr);
    store.SetIniPrefix(ppFixed);
    store.SetIniFile(file);
    store.SetXmlFile(file);
    store.SetTarget(target);
    TFont font;
    font.SetName(QStringLiteral("DejaVu Sans"));
    font.SetSize(11);
    TStringList items;
    items.SetStrings({QStringLiteral("one"), QStringLiteral("two ; three")});
    // Blanks at both ends plus characters that XML must escape.
    store.WriteString(QStringLiteral("Main"), QStringLiteral("Caption"), QStringLiteral(" blanks <&> \u00fc "));
    store.WriteRect(QStringLiteral("Main"), QStringLiteral("Rect"), TRect{1, 2, 300, 400});
    store.WritePoint(QStringLiteral("Main"), QStringLiteral("Point"), TPoint{5, 6});
    store.WriteFont(QStringLiteral("Main"), QStringLiteral("Font"), &font);
    store.WriteDateTime(QStringLiteral("Main"), QStringLiteral("When"), 45000.5);
    store.WriteFloat(QStringLiteral("Main"), QStringLiteral("Ratio"), 0.25);
    store.WriteColor(QStringLiteral("Main"), QStringLiteral("Color"), 0x123456);
    store.WriteStrings(QStringLiteral("Recent"), QStringLiteral("Item"), &items);
    store.Save();
    Put(target == itXml ? QStringLiteral("xml_fuzz") : QStringLiteral("ini_fuzz"), QStringLiteral("settings-store"),
        ReadAll(file));
  }
  {
    TRegistry reg;
    // The second OpenKey starts with a backslash, so it names Columns from the root, giving the
    // store a key nested below Viewer.
    reg.OpenKey(QStringLiteral("Software\\Example\\Viewer"), true);
    reg.WriteString(QStringLiteral("Caption"), QStringLiteral("text \u00fc"));
    reg.WriteInteger(QStringLiteral("Left"), -12);
    reg.WriteBinaryData(QStringLiteral("Blob"), QByteArray("\x00\x01\xfe", 3));
    reg.OpenKey(QStringLiteral("\\Software\\Example\\Viewer\\Columns"), true);
    reg.WriteInteger(QStringLiteral("Width"), 80);
    Put(QStringLiteral("registry_fuzz"), QStringLiteral("store"), ReadAll(TRegistry::StoreFile(HKEY_CURRENT_USER)));
  }
}

// Moves an empty file into the Trash, then turns the returned path from .../files/name into
// .../info/name.trashinfo and copies the info file the library wrote. replace edits trashed in
// place, which is not used again.
void Trash(const QString& work) {
  const QByteArray file = QFile::encodeName(work + QStringLiteral("/doomed report.txt"));
  fuzzsupport::WriteAll(file.toStdString(), nullptr, 0);
  QByteArray trashed;
  if (!FileOperations::MoveToTrash(file, &trashed)) std::abort();
  const QByteArray info = trashed.replace("/files/", "/info/") + ".trashinfo";
  Put(QStringLiteral("trash_fuzz"), QStringLiteral("moved"), ReadAll(QFile::decodeName(info)));
}

void Clipboard(const QString& work) {
  // A space, bytes that are not UTF-8, and the root path. Each seed below is the format's data
  // behind its own leading byte.
  const QList<QByteArray> paths = {"/home/user/a file.txt", "/tmp/\xff\xfe bytes", "/"};
  for (bool cut : {false, true}) {
    std::unique_ptr<QMimeData> d(ShellClipboard::MakeFileData(paths, cut));
    Put(QStringLiteral("clipboard_fuzz"), cut ? QStringLiteral("uri-list-cut") : QStringLiteral("uri-list"),
        QByteArray(cut ? "\x02" : "\x00", 1) + d->data(QStringLiteral("text/uri-list")));
    Put(QStringLiteral("clipboard_fuzz"), cut ? QStringLiteral("gnome-cut") : QStringLiteral("gnome-copy"),
        "\x01" + d->data(QStringLiteral("x-special/gnome-copied-files")));
  }
  ComPtr<IShellFolder> desktop;
  SHGetDesktopFolder(desktop.Put());
  // Creates the file first so ParseDisplayName finds it; a failed parse aborts.
  auto parse = [&](const QString& path) {
    fuzzsupport::WriteAll(QFile::encodeName(path).toStdString(), nullptr, 0);
    PItemIDList p = nullptr;
    const std::u16string text = path.toStdU16String();
    if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), nullptr, &p, nullptr)))
      std::abort();
    return p;
  };
  PItemIDList parent = nullptr;
  if (FAILED(desktop->ParseDisplayName(nullptr, nullptr,
                                       reinterpret_cast<LPCWSTR>(work.toStdU16String().c_str()), nullptr, &parent, nullptr)))
    std::abort();
  PItemIDList a = parse(work + QStringLiteral("/one.txt")), b = parse(work + QStringLiteral("/two \u00fc.txt"));
  Put(QStringLiteral("clipboard_fuzz"), QStringLiteral("idlist-array"),
      "\x03" + ShellClipboard::MakeIdListArray(parent, {ILFindLastID(a), ILFindLastID(b)}));
  // Freed only after MakeIdListArray, because ILFindLastID returns pointers into a and b.
  for (PItemIDList p : {parent, a, b}) ILFree(p);
}

void Bitmaps() {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    TBitmap b;
    b.SetSize(5, 3);
    b.SetPixelFormat(pf);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) b.GetCanvas()->SetPixel(x, y, TColor((x * 50) | (y * 80) << 8));
    Put(QStringLiteral("bmp_fuzz"), QStringLiteral("project-%1").arg(int(pf)), b.SaveToBytes());
  }
}
}  // namespace

int main(int argc, char** argv) {
  // Without exactly one argument, prints usage and exits with status 2 before writing anything.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  out = QString::fromLocal8Bit(argv[1]);
  const QString work = QString::fromStdString(fuzzsupport::MakeSandbox("make-seeds"));
  Descriptions();
  Settings(work);
  Trash(work);
  Clipboard(work);
  Bitmaps();
  return 0;
}
