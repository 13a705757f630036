// The user's directories after the XDG base-directory and user-directory conventions.
//
// Paths are bytes, as the environment and the file system give them. Everything is read
// afresh on each call: the environment may change while the process runs (tests do).
#pragma once

#include <QByteArray>
#include <QList>

namespace Xdg {

// $HOME without a trailing slash (the password database when HOME is unset).
QByteArray Home();
// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, or their defaults under the home
// when unset or not absolute.
QByteArray ConfigHome();
QByteArray DataHome();
QByteArray CacheHome();

// A user directory from $XDG_CONFIG_HOME/user-dirs.dirs by its key without prefix and
// suffix ("DESKTOP" for XDG_DESKTOP_DIR); `fallback` under the home when not given there.
QByteArray UserDir(const char* key, const char* fallback);
inline QByteArray DesktopDir() { return UserDir("DESKTOP", "Desktop"); }

// The home trash: $XDG_DATA_HOME/Trash.
inline QByteArray HomeTrash() { return DataHome() + "/Trash"; }

// Parses the text of a user-dirs.dirs file for one key; empty when the key is missing or
// its value is neither "$HOME/..." nor absolute.
QByteArray ParseUserDirs(const QByteArray& text, const QByteArray& home, const char* key);

// The first `limit` bytes of a file, read with the path's own bytes; empty when it cannot
// be read.
QByteArray ReadSmallFile(const QByteArray& path, qsizetype limit = 1 << 20);

}  // namespace Xdg
