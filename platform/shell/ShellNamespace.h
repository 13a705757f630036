// The shell namespace of this system: Desktop, Computer, the file system, Home, Trash and
// Control Panel as shell folders (docs/namespace.md).
#pragma once

#include <QByteArray>
#include <QString>
#include <span>

#include "platform/shell/ShellApi.h"

// File names are bytes. Bytes that are not valid UTF-8 are carried in text as the code
// units U+DC80..U+DCFF, one per byte, so that a name read from disk, shown, edited and
// written back arrives as the same bytes.
QString PathBytesToText(const QByteArray& bytes);
QByteArray TextToPathBytes(const QString& text);

// The file-system path of the object an absolute list names, as the bytes the file
// system knows it by. False for objects without one (Computer, Trash, Control Panel,
// applets) and for lists that are not of this system's format.
bool ShellPidlToPathBytes(LPCITEMIDLIST pidl, QByteArray& path);

// The absolute list of an absolute path, as the desktop parses it: [Computer][drive]
// [components...]. Normally every component must exist (nullptr otherwise). With
// `mayBeGone`, components that do not exist are still named, the last one as a folder when
// `goneIsFolder`: for announcing an object that was just deleted or moved away.
PItemIDList ShellPathToPidl(const QByteArray& path, bool mayBeGone = false, bool goneIsFolder = false);
// The list of the folder at the absolute `path` from its text alone, asking the file system
// nothing: every component is taken as a folder (a link to a folder is named as a folder).
// For a path on a file system that does not answer; reading the folder tells whether it is one.
PItemIDList ShellFolderPathToPidlByName(const QByteArray& path);

// A Control Panel applet and the settings tools that would open its subject.
struct TControlPanelApplet {
  const char* Id;            // its parsing name within Control Panel
  const char* Name;          // its display name
  const char* GnomeCommand;  // argument vector, space separated
  const char* KdeCommand;
};
std::span<const TControlPanelApplet> ControlPanelApplets();
// The applet the (last) ID of a Control Panel child names; nullptr for anything else.
const TControlPanelApplet* ControlPanelAppletOf(LPCITEMIDLIST id);
