// The shell namespace of this system: Desktop, Computer, the file system, Home, Trash and
// Control Panel as shell folders.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/ShellApi.h"

// File names are bytes. Bytes that are not valid UTF-8 are carried in text as the code
// units U+DC80..U+DCFF, one per byte, so that a name read from disk, shown, edited and
// written back arrives as the same bytes.
QString PathBytesToText(const QByteArray& bytes);
QByteArray TextToPathBytes(const QString& text);
