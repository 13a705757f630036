// Arbitrary bytes as an ini file, through both ini classes and the settings store's ini
// back ends. Reading never fails; a value written under any section and name the file
// already holds reads back exactly, and every other section keeps its values.
#include <QFile>
#include <cstdint>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/controls/Graphics.h"
#include "platform/runtime/Collections.h"
#include "platform/runtime/IniFiles.h"
#include "platform/runtime/Streams.h"
#include "settings/ORVIniCtrl.h"

using fuzzsupport::Check;

namespace {
std::string iniPath;

// Every section with its values, as the file reads them.
std::vector<std::pair<QString, QStringList>> Snapshot(TCustomIniFile& ini) {
  std::vector<std::pair<QString, QStringList>> all;
  TStringList sections, values;
  ini.ReadSections(&sections);
  for (const QString& s : sections.ToStringList()) {
    ini.ReadSectionValues(s, &values);
    all.emplace_back(s, values.ToStringList());
  }
  return all;
}

void ThroughLines(const QString& text, bool trim) {
  TIniLines lines;
  lines.TrimAndUnquote = trim;
  lines.Lines = SplitIniLines(text);
  const QStringList sections = lines.Sections();
  QString v;
  for (const QString& s : sections) {
    for (const QString& n : lines.Names(s)) lines.Read(s, n, v);
    lines.NameValues(s);
  }
  if (!sections.isEmpty()) {
    const QString s = sections.first();
    const QStringList names = lines.Names(s);
    try {
      TIniLines::CheckSection(s);
      const QString n = names.isEmpty() ? QStringLiteral("Fresh") : names.last();
      TIniLines::CheckIdent(n);
      lines.Write(s, n, QStringLiteral("written"));
      Check(lines.Read(s, n, v) && v == QStringLiteral("written"));
      lines.Delete(s, n);
    } catch (const EIniFileException&) {
    }
    lines.Erase(s);
  }
}

void ThroughIniFile(const uint8_t* data, size_t size) {
  fuzzsupport::WriteAll(iniPath, data, size);
  const QString file = QFile::decodeName(iniPath.c_str());
  TIniFile ini(file);
  const auto before = Snapshot(ini);
  TStringList sections, names;
  ini.ReadSections(&sections);
  if (sections.GetCount() == 0) return;
  const QString s = sections.ToStringList().first();
  ini.ReadSection(s, &names);
  const QString n = names.GetCount() ? names.ToStringList().last() : QStringLiteral("Fresh");
  const QString value = QStringLiteral("  \"quoted\" ; [x] = \u00fc ");
  try {
    ini.WriteString(s, n, value);
  } catch (const EIniFileException&) {
    return;  // a name the file holds but no one may write, or a file that is not UTF-8
  }
  Check(ini.ReadString(s, n, QString()) == value);
  // Every other section reads as before.
  TIniFile again(file);
  for (const auto& [section, values] : before) {
    if (section.compare(s, Qt::CaseInsensitive) == 0) continue;
    TStringList now;
    again.ReadSectionValues(section, &now);
    Check(now.ToStringList() == values);
  }
}

void ThroughStore(TORVIniTarget target) {
  TORVIniCtrl store(nullptr);
  store.SetIniPrefix(ppFixed);
  store.SetIniFile(QFile::decodeName(iniPath.c_str()));
  store.SetTarget(target);
  try {
    TStringList sections, list;
    store.ReadSections(&sections);
    TFont font;
    for (const QString& s : sections.ToStringList()) {
      store.ReadStrings(s, QStringLiteral("Item"), &list);
      store.ReadColorList(s, &list);
      store.ReadFont(s, QStringLiteral("Font"), &font);
      store.ReadRect(s, QStringLiteral("Rect"));
      store.ReadPoint(s, QStringLiteral("Point"));
      store.ReadDateTime(s, QStringLiteral("When"), 0);
      store.ReadFloat(s, QStringLiteral("Ratio"), 0);
      store.ReadColor(s, QStringLiteral("Color"), 0);
      store.ReadBool(s, QStringLiteral("Flag"), false);
    }
  } catch (const Exception&) {
    // A store may refuse a file it cannot read; it must say so rather than crash.
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  iniPath = fuzzsupport::MakeSandbox("ini-fuzz") + "/f.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString text = QString::fromUtf8(bytes);
  ThroughLines(text, true);
  ThroughLines(text, false);
  {
    TORVMemIniFile mem(QString{});
    TBytesStream in(bytes);
    mem.LoadFromStream(&in);
    mem.Normalize(QStringLiteral(";"), true);
    TStringList sections;
    mem.ReadSections(&sections);
    if (sections.GetCount()) mem.RenameSection(sections.ToStringList().first(), QStringLiteral("Renamed"));
  }
  ThroughIniFile(data, size);
  fuzzsupport::WriteAll(iniPath, data, size);
  ThroughStore(itIniFile);
  ThroughStore(itMemIniFile);
  return 0;
}
