// A scratch folder, a shortcut with every property set, and byte access to the file.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "shell/ORVShLink.h"
#include "tests/support/TestEnv.h"

// Every published property of a component, for comparing before and after.
struct TLinkProps {
  // The field order matches the brace list in Of, which fills the fields by position.
  QString FileName, Path, Description, IconLocation, Arguments, WorkingDirectory;
  int32_t IconIndex = 0;
  TShortCut HotKey = 0;
  TORVShellLinkShowCmd ShowCmd = SW_SHOWNORMAL_;

  // Reads every property through its getter, so two snapshots are equal only if nothing changed
  // any of the nine.
  static TLinkProps Of(const TORVShellLink& L) {
    return {L.GetFileName(), L.GetPath(), L.GetDescription(), L.GetIconLocation(), L.GetArguments(),
            L.GetWorkingDirectory(), L.GetIconIndex(), L.GetHotKey(), L.GetShowCmd()};
  }
  friend bool operator==(const TLinkProps&, const TLinkProps&) = default;
  // Lets gtest print both snapshots when a comparison of them fails.
  friend void PrintTo(const TLinkProps& p, std::ostream* os) {
    *os << "{" << p.FileName.toStdString() << ", " << p.Path.toStdString() << ", " << p.Description.toStdString()
        << ", " << p.IconLocation.toStdString() << "," << p.IconIndex << ", " << p.Arguments.toStdString() << ", "
        << p.WorkingDirectory.toStdString() << ", $" << std::hex << p.HotKey << std::dec << ", " << int(p.ShowCmd)
        << "}";
  }
};

class LinkTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder holding a small shell script at "app/run me.sh", whose space
  // tests quoting, and an empty "work" folder used as the working directory.
  void SetUp() override {
    Dir = TestEnv::NewDir(QStringLiteral("link"));
    Target = P("app/run me.sh");
    TestEnv::WriteFile(Target, "#!/bin/sh\n");
    QDir(Dir).mkpath(QStringLiteral("work"));
  }
  // Joins with one '/', so rel is given without a leading slash.
  QString P(const QString& rel) const { return Dir + u'/' + rel; }

  // A component with every property set to a value other than its default.
  void Fill(TORVShellLink& L) {
    L.SetPath(Target);
    L.SetDescription(QStringLiteral("Runs the script — ünïcode"));
    L.SetArguments(QStringLiteral("--flag \"two words\""));
    L.SetWorkingDirectory(P(QStringLiteral("work")));
    L.SetIconLocation(QStringLiteral("/usr/share/icons/app.png"));
    L.SetIconIndex(3);
    L.SetHotKey(0xC053);  // Ctrl+Alt+S
    L.SetShowCmd(SW_SHOWMAXIMIZED_);
  }

  // Returns empty bytes when the file cannot be opened, so a missing file reads like an empty one.
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void Write(const QString& path, const QByteArray& bytes) { TestEnv::WriteFile(path, bytes); }
  // Reads little-endian with no bounds check, so at+3 must lie inside b. The top byte is widened
  // to uint32_t before the shift by 24 so it never lands in int's sign bit. For example, bytes 4C
  // 00 00 00 give 0x4C.
  static uint32_t U32At(const QByteArray& b, int at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
  }
  static uint16_t U16At(const QByteArray& b, int at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  }
  // These overwrite existing bytes in place and do not grow b, so the positions must already
  // exist.
  static void PutU16(QByteArray& b, int at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
  }
  static void PutU32(QByteArray& b, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }

  // A fully set shortcut saved at `name`; its bytes.
  QByteArray SaveFull(const QString& name) {
    TORVShellLink L(nullptr);
    Fill(L);
    // A failed save is only reported. If no file was written, Read then gives empty bytes.
    EXPECT_TRUE(L.Save(name));
    return Read(name);
  }

  QString Dir;
  QString Target;
};
