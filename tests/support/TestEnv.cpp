/*
 * Helpers over the temporary home that the test main stores in HomeSlot before any test runs:
 * NewDir numbers its directories under work/, WriteFile makes parents first, NamesBelow lists a
 * tree relative to its root.
 */
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <atomic>

namespace TestEnv {

QString& HomeSlot() {
  static QString home;
  return home;
}

QString Home() { return HomeSlot(); }

QString NewDir(const QString& hint) {
  // Atomic and never reset, so every call in the program gets a new name: hint "t" gives work/t-1,
  // then work/t-2.
  static std::atomic<int> counter{0};
  const QString path = Home() + QStringLiteral("/work/%1-%2").arg(hint).arg(++counter);
  QDir().mkpath(path);
  return path;
}

void WriteFile(const QString& path, const QByteArray& contents) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // If the file cannot be opened, nothing is written and no error is reported.
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(contents);
}

QStringList NamesBelow(const QString& dir) {
  QStringList names;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) names << it.next().mid(dir.size() + 1);
  names.sort();
  return names;
}

}  // namespace TestEnv
