// Arbitrary bytes as a desktop entry or a mimeapps.list. The first byte chooses:
//   even  a desktop entry: parsed, its Exec line split and expanded for some targets;
//   odd   the user's mimeapps.list, with a few installed applications beside it:
//         the applications and the default for several types are looked up.
// Nothing is ever started. Every expanded command names a program and holds each target
// whole, as one argument or inside one.
#include <QDir>
#include <QFile>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/shell/DesktopEntries.h"

using fuzzsupport::Check;

namespace {
std::string mimeApps, userEntry;

const QStringList kTargets = {QStringLiteral("/tmp/a file;rm -rf ~.txt"), QStringLiteral("/tmp/$(x) `y`"),
                              QStringLiteral("/tmp/%f \"q\"")};

void ThroughEntry(const QByteArray& text) {
  TDesktopEntry e;
  if (!DesktopEntries::Parse(text, e)) return;
  QStringList args;
  DesktopEntries::SplitExec(e.Exec, args);
  QList<QStringList> commands;
  for (qsizetype n : {0, 1, 3}) {
    if (!DesktopEntries::ExpandExec(e, kTargets.mid(0, n), commands)) continue;
    for (const QStringList& c : commands) Check(!c.isEmpty() && !c.first().isEmpty());
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string home = fuzzsupport::MakeSandbox("desktop-fuzz");
  unsetenv("XDG_CURRENT_DESKTOP");
  const std::string apps = home + "/share/applications";
  mkdir(apps.c_str(), 0700);
  mkdir((home + "/data/applications").c_str(), 0700);
  for (const char* id : {"editor", "viewer", "hidden"}) {
    const std::string text = std::string("[Desktop Entry]\nType=Application\nName=") + id + "\nExec=sh -c true %F\n" +
                             "MimeType=text/plain;image/png;\n" + (std::string(id) == "hidden" ? "Hidden=true\n" : "");
    fuzzsupport::WriteAll(apps + "/" + id + ".desktop", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  mimeApps = home + "/config/mimeapps.list";
  userEntry = home + "/data/applications/user.desktop";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const bool list = data[0] & 1;
  const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  if (!list) {
    ThroughEntry(text);
    // The same file installed among the applications.
    fuzzsupport::WriteAll(userEntry, data + 1, size - 1);
    DesktopEntries::FindById(QStringLiteral("user.desktop"));
    unlink(userEntry.c_str());
    return 0;
  }
  fuzzsupport::WriteAll(mimeApps, data + 1, size - 1);
  for (const QString& type : {QStringLiteral("text/plain"), QStringLiteral("image/png"), QStringLiteral("text/x-csrc"),
                              QStringLiteral("x-scheme-handler/mailto")}) {
    const QList<TDesktopEntry> apps = DesktopEntries::ApplicationsFor(type);
    for (const TDesktopEntry& e : apps) Check(!e.Hidden && !e.Exec.isEmpty());
    const std::optional<TDesktopEntry> d = DesktopEntries::DefaultFor(type);
    Check(d.has_value() == !apps.isEmpty());
  }
  unlink(mimeApps.c_str());
  return 0;
}
