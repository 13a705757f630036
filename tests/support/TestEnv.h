// The sandbox every test runs in: HOME and the XDG base directories point into a temporary
// directory made for the test program, never at the real home.
#pragma once

#include <QString>

namespace TestEnv {
// The temporary home of this test program.
QString Home();
// A fresh empty directory under the temporary home, for one test.
QString NewDir(const QString& hint = QStringLiteral("t"));
// Writes `contents` to `path`, creating the parent directories.
void WriteFile(const QString& path, const QByteArray& contents = QByteArray());
}  // namespace TestEnv
