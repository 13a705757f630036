// Files on the clipboard, in the forms other Linux programs read and write: the file list
// as text/uri-list (one URI a line, CRLF), cut or copy as x-special/gnome-copied-files and
// application/x-kde-cutselection, the paths as plain text, and the item ID lists as a
// "Shell IDList Array" under a private MIME type.
#pragma once

#include <QByteArray>
#include <QList>
#include <vector>

#include "platform/shell/ShellApi.h"

class QMimeData;

namespace ShellClipboard {

// A "Shell IDList Array": the count, count + 1 offsets, the parent's list, then each
// child's list relative to the parent.
QByteArray MakeIdListArray(LPCITEMIDLIST parent, const std::vector<LPCITEMIDLIST>& children);
// Reads one back, checking every offset and list against the data's size. The lists are
// new allocations for the caller.
bool ReadIdListArray(const QByteArray& data, PItemIDList& parent, std::vector<PItemIDList>& children);

// A file URI for a path of any bytes, and back; empty for what is no local file URI.
QByteArray PathToUri(const QByteArray& path);
QByteArray UriToPath(const QByteArray& uri);

// Mime data with every form; the caller owns it.
QMimeData* MakeFileData(const QList<QByteArray>& paths, bool cut, const QByteArray& idListArray = QByteArray());
// The files of mime data from this or another program; False when it holds none.
bool ReadFileData(const QMimeData* data, QList<QByteArray>& paths, bool& cut);

bool SetFiles(const QList<QByteArray>& paths, bool cut, const QByteArray& idListArray = QByteArray());
bool GetFiles(QList<QByteArray>& paths, bool& cut);
bool HasFiles();
void SetText(const QString& text);
void Clear();

}  // namespace ShellClipboard
