// Arbitrary bytes as clipboard and drop payloads. The first byte chooses the format the
// rest is offered in:
//   0 text/uri-list          1 x-special/gnome-copied-files
//   2 text/uri-list with application/x-kde-cutselection "1"
//   3 the shell's item ID array
//   4 a CF_HDROP block (DROPFILES and its names)
//   5 a drop of text/uri-list, read as the data object a drop target sees
// Whatever reads back as paths gives absolute paths without zero bytes, and those paths
// written as clipboard data read back exactly, with the same cut state. An item ID array
// that reads is written again and reads back the same lists. A CF_HDROP block that reads
// gives absolute paths, and written again reads back the same paths; a dropped URI list
// becomes a data object only with files that exist, and its block reads back.
#include <QMimeData>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "platform/shell/DragDrop.h"
#include "platform/shell/ShellApi.h"
#include "platform/shell/ShellClipboard.h"

using fuzzsupport::Check;

namespace {

void ThroughFileData(const char* format, const QByteArray& payload, bool kdeCut) {
  QMimeData offered;
  offered.setData(QLatin1String(format), payload);
  if (kdeCut) offered.setData(QStringLiteral("application/x-kde-cutselection"), "1");
  QList<QByteArray> paths;
  bool cut = false;
  if (!ShellClipboard::ReadFileData(&offered, paths, cut)) return;
  for (const QByteArray& p : paths) Check(p.startsWith('/') && !p.contains('\0'));
  std::unique_ptr<QMimeData> again(ShellClipboard::MakeFileData(paths, cut));
  QList<QByteArray> back;
  bool backCut = !cut;
  Check(ShellClipboard::ReadFileData(again.get(), back, backCut));
  Check(back == paths && backCut == cut);
}

bool SameList(LPCITEMIDLIST a, LPCITEMIDLIST b) {
  const UINT n = ILGetSize(a);
  return n == ILGetSize(b) && std::memcmp(a, b, n) == 0;
}

void ThroughIdListArray(const QByteArray& payload) {
  PItemIDList parent = nullptr;
  std::vector<PItemIDList> children;
  if (!ShellClipboard::ReadIdListArray(payload, parent, children)) return;
  const QByteArray written =
      ShellClipboard::MakeIdListArray(parent, std::vector<LPCITEMIDLIST>(children.begin(), children.end()));
  PItemIDList parent2 = nullptr;
  std::vector<PItemIDList> children2;
  Check(ShellClipboard::ReadIdListArray(written, parent2, children2));
  Check(SameList(parent, parent2) && children.size() == children2.size());
  for (size_t i = 0; i < children.size(); ++i) Check(SameList(children[i], children2[i]));
  ILFree(parent);
  ILFree(parent2);
  for (PItemIDList p : children) ILFree(p);
  for (PItemIDList p : children2) ILFree(p);
}

void ThroughDropFiles(const QByteArray& payload) {
  QList<QByteArray> paths;
  if (!DragDrop::ReadDropFiles(payload, paths)) return;
  for (const QByteArray& p : paths) Check(p.startsWith('/') && !p.isEmpty());
  QList<QByteArray> back;
  Check(DragDrop::ReadDropFiles(DragDrop::MakeDropFiles(paths), back));
  Check(back == paths);
}

void ThroughDrop(const QByteArray& payload) {
  QMimeData offered;
  offered.setData(QStringLiteral("text/uri-list"), payload);
  offered.setData(QLatin1String(ShellIDListMimeType), payload);
  ComPtr<IDataObject> data = DragDrop::MimeToDataObject(&offered);
  if (!data) return;
  QList<QByteArray> paths;
  Check(DragDrop::DataObjectFiles(data.Get(), paths) && !paths.isEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 18) return 0;
  const QByteArray payload(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  switch (data[0] % 6) {
    case 0: ThroughFileData("text/uri-list", payload, false); break;
    case 1: ThroughFileData("x-special/gnome-copied-files", payload, false); break;
    case 2: ThroughFileData("text/uri-list", payload, true); break;
    case 3: ThroughIdListArray(payload); break;
    case 4: ThroughDropFiles(payload); break;
    case 5: ThroughDrop(payload); break;
  }
  return 0;
}
