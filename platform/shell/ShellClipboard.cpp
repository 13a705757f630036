// Files on the clipboard in the interoperable forms.
#include "platform/shell/ShellClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>

#include "platform/shell/PidlCheck.h"
#include "platform/shell/ShellNamespace.h"

namespace ShellClipboard {

namespace {

// Converts file lists to and from the clipboard forms other desktop programs read: a
// text/uri-list, a GNOME copied-files list with a cut or copy header, a KDE cut flag and plain
// text, plus an optional packed ID list array under ShellIDListMimeType. MakeIdListArray and
// ReadIdListArray write and read that array as a 32-bit count, count + 1 offsets, then the parent
// list and each child list. The system clipboard is used only inside a QGuiApplication; otherwise
// those functions return false or do nothing.
constexpr char kUriList[] = "text/uri-list";
constexpr char kGnome[] = "x-special/gnome-copied-files";
constexpr char kKde[] = "application/x-kde-cutselection";

// '/' is kept so path separators survive PathToUri unescaped.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("-._~/", c);
}

// Reads 4 bytes in host order; callers check that they lie within d.
UINT Read32(const QByteArray& d, qsizetype at) {
  UINT v;
  std::memcpy(&v, d.constData() + at, 4);
  return v;
}

}  // namespace

// Example: two children give a header of 4 + 4 * 3 = 16 bytes, so the parent starts at offset 16.
// A null list is written as two zero bytes, the empty list.
QByteArray MakeIdListArray(LPCITEMIDLIST parent, const std::vector<LPCITEMIDLIST>& children) {
  QByteArray out;
  const UINT count = static_cast<UINT>(children.size());
  std::vector<UINT> offsets;
  UINT at = 4 + 4 * (count + 1);
  auto size = [](LPCITEMIDLIST p) { return p ? ILGetSize(p) : UINT(2); };
  offsets.push_back(at);
  at += size(parent);
  for (LPCITEMIDLIST c : children) {
    offsets.push_back(at);
    at += size(c);
  }
  out.append(reinterpret_cast<const char*>(&count), 4);
  for (UINT o : offsets) out.append(reinterpret_cast<const char*>(&o), 4);
  auto add = [&](LPCITEMIDLIST p) {
    if (p) out.append(reinterpret_cast<const char*>(p), ILGetSize(p));
    else out.append("\0\0", 2);
  };
  add(parent);
  for (LPCITEMIDLIST c : children) add(c);
  return out;
}

bool ReadIdListArray(const QByteArray& data, PItemIDList& parent, std::vector<PItemIDList>& children) {
  parent = nullptr;
  children.clear();
  if (data.size() < 8) return false;
  const UINT count = Read32(data, 0);
  // The offset table must fit in the data; the first test keeps count small before 4 * (count + 1)
  // is compared.
  if (count > UINT(data.size() / 4) || 4 + 4 * (qsizetype(count) + 1) > data.size()) return false;
  std::vector<PItemIDList> lists;
  for (UINT k = 0; k <= count; ++k) {
    const UINT offset = Read32(data, 4 + 4 * qsizetype(k));
    // Each list is copied by ILCloneChecked within the bytes left after its offset; an offset past
    // the end fails.
    PItemIDList copy = offset < UINT(data.size())
                           ? ILCloneChecked(reinterpret_cast<LPCITEMIDLIST>(data.constData() + offset), data.size() - offset)
                           : nullptr;
    if (!copy) {
      // On any failure the copies made so far are freed and both outputs stay empty; on success
      // the caller owns parent and every child.
      for (PItemIDList p : lists) ILFree(p);
      return false;
    }
    lists.push_back(copy);
  }
  parent = lists.front();
  children.assign(lists.begin() + 1, lists.end());
  return true;
}

QByteArray PathToUri(const QByteArray& path) {
  QByteArray uri("file://");
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      uri += ch;
    } else {
      uri += '%';
      // Every other byte becomes %XX in upper-case hex; a space, for example, becomes %20.
      uri += "0123456789ABCDEF"[c >> 4];
      uri += "0123456789ABCDEF"[c & 15];
    }
  }
  return uri;
}

QByteArray UriToPath(const QByteArray& uri) {
  QByteArray rest;
  // Both prefixes are cut so the leading '/' stays in the path.
  if (uri.startsWith("file:///")) rest = uri.mid(7);
  else if (uri.startsWith("file://localhost/")) rest = uri.mid(16);
  else if (uri.startsWith("/")) rest = uri;  // some programs put bare paths
  else return QByteArray();
  const QByteArray path = QByteArray::fromPercentEncoding(rest);
  // A decoded NUL is rejected; an empty result means unusable, and ReadFileData skips it.
  if (path.contains('\0')) return QByteArray();
  return path;
}

QMimeData* MakeFileData(const QList<QByteArray>& paths, bool cut, const QByteArray& idListArray) {
  auto* data = new QMimeData;
  // The GNOME form starts with "cut" or "copy", then one URI per line; uri-list lines end in CRLF.
  QByteArray uris, gnome(cut ? "cut" : "copy");
  QString text;
  for (const QByteArray& p : paths) {
    const QByteArray uri = PathToUri(p);
    uris += uri + "\r\n";
    gnome += '\n' + uri;
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += PathBytesToText(p);
  }
  data->setData(QLatin1String(kUriList), uris);
  data->setData(QLatin1String(kGnome), gnome);
  data->setData(QLatin1String(kKde), cut ? "1" : "0");
  data->setText(text);
  if (!idListArray.isEmpty()) data->setData(QLatin1String(ShellIDListMimeType), idListArray);
  // The returned object is new, and the caller or the clipboard takes ownership.
  return data;
}

bool ReadFileData(const QMimeData* data, QList<QByteArray>& paths, bool& cut) {
  paths.clear();
  cut = false;
  if (!data) return false;
  // The GNOME form wins; the uri-list, with KDE's flag for cut, is read only when the GNOME form
  // gave no paths.
  if (data->hasFormat(QLatin1String(kGnome))) {
    const QList<QByteArray> lines = data->data(QLatin1String(kGnome)).split('\n');
    if (!lines.isEmpty()) {
      cut = lines.first().trimmed() == "cut";
      for (qsizetype i = 1; i < lines.size(); ++i)
        if (const QByteArray p = UriToPath(lines[i].trimmed()); !p.isEmpty()) paths << p;
    }
  }
  if (paths.isEmpty() && data->hasFormat(QLatin1String(kUriList))) {
    for (const QByteArray& line : data->data(QLatin1String(kUriList)).split('\n')) {
      const QByteArray l = line.trimmed();
      // Blank lines and '#' comment lines are skipped.
      if (l.isEmpty() || l.startsWith('#')) continue;
      if (const QByteArray p = UriToPath(l); !p.isEmpty()) paths << p;
    }
    cut = data->data(QLatin1String(kKde)).trimmed() == "1";
  }
  return !paths.isEmpty();
}

bool SetFiles(const QList<QByteArray>& paths, bool cut, const QByteArray& idListArray) {
  // An empty list is refused and leaves the clipboard as it was.
  if (paths.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QGuiApplication::clipboard()->setMimeData(MakeFileData(paths, cut, idListArray));
  return true;
}

bool GetFiles(QList<QByteArray>& paths, bool& cut) {
  paths.clear();
  cut = false;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  return ReadFileData(QGuiApplication::clipboard()->mimeData(), paths, cut);
}

bool HasFiles() {
  QList<QByteArray> paths;
  bool cut = false;
  // Parses the whole clipboard and discards the paths.
  return GetFiles(paths, cut);
}

void SetText(const QString& text) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::clipboard()->setText(text);
}

void Clear() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::clipboard()->clear();
}

}  // namespace ShellClipboard
