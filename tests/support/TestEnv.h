// The sandbox every test runs in: HOME and the XDG base directories point into a temporary
// directory made for the test program, never at the real home.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

namespace TestEnv {
// The temporary home of this test program.
QString Home();
// A fresh empty directory under the temporary home, for one test.
QString NewDir(const QString& hint = QStringLiteral("t"));
// Writes `contents` to `path`, creating the parent directories.
void WriteFile(const QString& path, const QByteArray& contents = QByteArray());
// Every name below a folder, at any depth (hidden ones too), relative to it and sorted.
QStringList NamesBelow(const QString& dir);
}  // namespace TestEnv

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{';
  for (qsizetype i = 0; i < list.size(); ++i) *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
  *os << '}';
}
