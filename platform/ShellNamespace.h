// The shell namespace of this system: Desktop, Computer, the file system, Home, Trash and
// Control Panel as shell folders (docs/namespace.md).
#pragma once

#include <QByteArray>
#include <QString>
#include <span>

#include "platform/ShellApi.h"

// File names are bytes. Bytes that are not valid UTF-8 are carried in text as the code
// units U+DC80..U+DCFF, one per byte, so that a name read from disk, shown, edited and
// written back arrives as the same bytes.
QString PathBytesToText(const QByteArray& bytes);
QByteArray TextToPathBytes(const QString& text);

// The file-system path of the object an absolute list names, as the bytes the file
// system knows it by. False for objects without one (Computer, Trash, Control Panel,
// applets) and for lists that are not of this system's format.
bool ShellPidlToPathBytes(LPCITEMIDLIST pidl, QByteArray& path);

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
