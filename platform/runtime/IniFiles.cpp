#include "platform/runtime/IniFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// Both expect text that is already trimmed.
bool IsComment(const QString& trimmed) { return trimmed.startsWith(QLatin1Char(';')); }
bool IsHeader(const QString& trimmed) { return trimmed.startsWith(QLatin1Char('[')); }

// Takes the text between '[' and the first ']', trimmed. If there is no ']', it takes the rest of
// the line: "[ Main ]" and "[Main" both give "Main".
QString HeaderName(const QString& trimmed) {
  qsizetype end = trimmed.indexOf(QLatin1Char(']'));
  if (end < 0) end = trimmed.size();
  return trimmed.mid(1, end - 1).trimmed();
}

// Every section and value lookup in this file goes through this comparison, so "Width" matches
// "WIDTH".
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The name of a value line, or a null string for a line that holds no value.
QString NameOf(const QString& line) {
  const QString t = line.trimmed();
  if (t.isEmpty() || IsComment(t) || IsHeader(t)) return QString();
  // The '=' is found in the untrimmed line, and only the part before it is trimmed. So "  Width =
  // 3" gives "Width", while "=3" gives a null name and is treated as a line without a value.
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  if (eq < 0) return QString();
  QString name = line.left(eq).trimmed();
  return name.isEmpty() ? QString() : name;
}

// Quotes are needed only when trimming and unquoting on read would change the value. Leading or
// trailing space would be trimmed away. A value already wrapped in matching quotes, such as "a"
// with its quotes, would lose them, so it is stored as ""a"" and reads back unchanged.
bool NeedsQuotes(const QString& v) {
  if (v.isEmpty()) return false;
  if (v.front().isSpace() || v.back().isSpace()) return true;
  if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
    return true;
  return false;
}

// A missing file counts as empty, valid text. Text that is not UTF-8 still decodes, but validUtf8
// becomes false so that callers about to write can refuse.
bool ReadText(const QString& fileName, QString& text, bool& validUtf8, bool& crlf, QString& error) {
  RemoveUnfinishedWrites(fileName);
  QFile f(fileName);
  if (!f.exists()) {
    text.clear();
    validUtf8 = true;
    crlf = false;
    return true;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    error = f.errorString();
    return false;
  }
  QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    error = f.errorString();
    return false;
  }
  if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
  QStringDecoder dec(QStringDecoder::Utf8);
  text = dec.decode(data);
  validUtf8 = !dec.hasError();
  const qsizetype nl = data.indexOf('\n');
  // Only the first line break decides the style. "nl > 0" keeps data[nl - 1] in range, so a file
  // that starts with "\n" counts as LF.
  crlf = nl > 0 && data[nl - 1] == '\r';
  return true;
}

}  // namespace

// "\n", "\r" and "\r\n" each end a line, and a final break adds no empty line. "a\r\nb\n" gives
// ["a","b"], "a\n\nb" gives ["a","","b"], and empty text gives an empty list.
QStringList SplitIniLines(const QString& Text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
      lines << Text.mid(start, i - start);
      if (c == QLatin1Char('\r') && i + 1 < Text.size() && Text[i + 1] == QLatin1Char('\n')) ++i;
      start = i + 1;
    }
  }
  if (start < Text.size()) lines << Text.mid(start);
  return lines;
}

// Only names with a positive number after ".new-" are considered; any other suffix is skipped.
void RemoveUnfinishedWrites(const QString& FileName) {
  const QFileInfo info(FileName);
  const QString prefix = info.fileName() + QStringLiteral(".new-");
  QDir dir(info.absolutePath());
  for (const QString& name : dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
    bool ok = false;
    const qlonglong pid = name.mid(prefix.size()).toLongLong(&ok);
    if (!ok || pid <= 0) continue;
    // A writer that still runs keeps its file.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    dir.remove(name);
  }
}

// An existing file is refused before anything is written. The missing folder is created. A failure
// raises EIniFileException naming the file.
void WriteFileAtomically(const QString& FileName, const QByteArray& Data) {
  const QFileInfo info(FileName);
  // Write permission alone is not enough: the superuser may write anything, yet a file
  // without any write bit is meant to be left alone.
  const bool noWriteBits = info.exists() && (info.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                                                                  QFileDevice::WriteOther)) == 0;
  if (info.exists() && (noWriteBits || ::access(QFile::encodeName(FileName).constData(), W_OK) != 0))
    throw EIniFileException(QStringLiteral("Unable to write to %1: the file is read-only").arg(FileName));
  QDir().mkpath(info.absolutePath());
  // The new contents go into a file without a name in the same folder, which a killed
  // process cannot leave behind; it gets a name only for the instant before it replaces the
  // old file.
  const QByteArray target = QFile::encodeName(info.absoluteFilePath());
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  // When the folder's file system cannot create unnamed files, fd is negative and the QSaveFile
  // path below is taken.
  const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    bool written = true;
    // An interrupted write is retried. A write that returns 0 counts as failure, so the loop
    // cannot spin.
    for (qsizetype done = 0; written && done < Data.size();) {
      const ssize_t n = ::write(fd, Data.constData() + done, size_t(Data.size() - done));
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) done += n;
    }
    // The mode an ordinary new file would have (the umask applies to O_TMPFILE too); an
    // existing file keeps its own.
    struct stat old {};
    // The stat fails when there is no old file, and then the mode from the umask stays.
    if (written && ::stat(target.constData(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    // The pid suffix is the one RemoveUnfinishedWrites parses. The unlink before linkat clears a
    // leftover of the same name, because linkat fails on a name that already exists.
    const QByteArray named = target + ".new-" + QByteArray::number(::getpid());
    bool linked = false, placed = false;
    if (written) {
      ::unlink(named.constData());
      linked = ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, named.constData(), AT_SYMLINK_FOLLOW) == 0;
      // The rename replaces the old file in one step. If it fails, the named link is removed so
      // that no ".new-" file stays behind.
      placed = linked && ::rename(named.constData(), target.constData()) == 0;
      if (linked && !placed) ::unlink(named.constData());
    }
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (placed) return;
    // Only a failed linkat with the data fully written falls through to QSaveFile. A failed write,
    // or a failed rename after linking, raises here.
    if (!written || linked)
      throw EIniFileException(
          QStringLiteral("Unable to write to %1: %2").arg(FileName, QString::fromLocal8Bit(strerror(error))));
    // Without /proc the unnamed file cannot be given a name: the way below is taken.
  }
  // A file system without unnamed files: a named temporary file replaces the old one.
  QSaveFile f(FileName);
  if (!f.open(QIODevice::WriteOnly))
    throw EIniFileException(QStringLiteral("Unable to write to %1: %2").arg(FileName, f.errorString()));
  if (f.write(Data) != Data.size() || !f.commit())
    throw EIniFileException(QStringLiteral("Unable to write to %1: %2").arg(FileName, f.errorString()));
}

// ---------------------------------------------------------------------------------------
// TCustomIniFile

int32_t TCustomIniFile::ReadInteger(const QString& Section, const QString& Ident, int32_t Default) {
  // Decimal, "0x" hex and "$" hex are accepted, from INT32_MIN up to UINT32_MAX. Larger unsigned
  // values wrap: "0xFFFFFFFF" gives 4294967295, which becomes -1. Empty, non-numeric or
  // out-of-range text, such as "5000000000", gives Default.
  const QString s = ReadString(Section, Ident, QString()).trimmed();
  if (s.isEmpty()) return Default;
  bool ok = false;
  qlonglong v;
  if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = s.mid(2).toLongLong(&ok, 16);
  else if (s.startsWith(QLatin1Char('$')))
    v = s.mid(1).toLongLong(&ok, 16);
  else
    v = s.toLongLong(&ok, 10);
  if (!ok || v < INT32_MIN || v > UINT32_MAX) return Default;
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

void TCustomIniFile::WriteInteger(const QString& Section, const QString& Ident, int32_t Value) {
  WriteString(Section, Ident, QString::number(Value));
}

// Any nonzero integer is true, so "2" reads as true. Text that is not a number, such as "yes",
// gives Default.
bool TCustomIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value) {
  WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Goes through ReadSection, so it works for any subclass and matches without regard to case.
bool TCustomIniFile::ValueExists(const QString& Section, const QString& Ident) {
  TStringList names;
  ReadSection(Section, &names);
  for (int i = 0; i < names.GetCount(); ++i)
    if (SameName(names.Get(i), Ident)) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// TIniLines

void TIniLines::CheckSection(const QString& Section) {
  // Rejects names that could not be found again. A ']' would cut the header short, a line break
  // would split it, and surrounding spaces are trimmed away by HeaderName.
  if (Section.trimmed().isEmpty() || Section.contains(QLatin1Char(']')) || Section.contains(QLatin1Char('\n')) ||
      Section.contains(QLatin1Char('\r')) || Section.trimmed() != Section)
    throw EIniFileException(QStringLiteral("Invalid section name '%1'").arg(Section));
}

void TIniLines::CheckIdent(const QString& Ident) {
  const QString t = Ident.trimmed();
  // An '=' would end the name early. A leading ';' or '[' would make the line read as a comment or
  // a header.
  if (t.isEmpty() || t != Ident || Ident.contains(QLatin1Char('=')) || Ident.contains(QLatin1Char('\n')) ||
      Ident.contains(QLatin1Char('\r')) || IsComment(t) || IsHeader(t))
    throw EIniFileException(QStringLiteral("Invalid value name '%1'").arg(Ident));
}

void TIniLines::CheckValue(const QString& Value) {
  if (Value.contains(QLatin1Char('\n')) || Value.contains(QLatin1Char('\r')))
    throw EIniFileException(QStringLiteral("A value of an ini file cannot hold a line break"));
}

// Only the first header with the name counts; later duplicates are never read.
int TIniLines::FindSection(const QString& Section) const {
  for (int i = 0; i < Lines.size(); ++i) {
    const QString t = Lines[i].trimmed();
    if (IsHeader(t) && SameName(HeaderName(t), Section)) return i;
  }
  return -1;
}

// First..Last is a half-open range of the lines after the header, ending at the next header or at
// the end. For ["[A]","x=1","","[B]"], section A gives First 1 and Last 3.
bool TIniLines::Body(const QString& Section, int& First, int& Last) const {
  const int header = FindSection(Section);
  if (header < 0) return false;
  First = header + 1;
  Last = First;
  while (Last < Lines.size() && !IsHeader(Lines[Last].trimmed())) ++Last;
  return true;
}

int TIniLines::FindValue(const QString& Section, const QString& Ident) const {
  int first, last;
  if (!Body(Section, first, last)) return -1;
  for (int i = first; i < last; ++i) {
    const QString name = NameOf(Lines[i]);
    if (!name.isNull() && SameName(name, Ident)) return i;
  }
  return -1;
}

// Everything after the first '=' is kept, so values may hold '='. With TrimAndUnquote, the value
// is trimmed and one pair of matching quotes is removed: " 'a b' " gives "a b".
QString TIniLines::ValueOf(const QString& Line) const {
  QString v = Line.mid(Line.indexOf(QLatin1Char('=')) + 1);
  if (!TrimAndUnquote) return v;
  v = v.trimmed();
  if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
    v = v.mid(1, v.size() - 2);
  return v;
}

bool TIniLines::Read(const QString& Section, const QString& Ident, QString& Value) const {
  const int i = FindValue(Section, Ident);
  if (i < 0) return false;
  Value = ValueOf(Lines[i]);
  return true;
}

// An existing line is replaced whole. A missing section is appended at the end with its header.
void TIniLines::Write(const QString& Section, const QString& Ident, const QString& Value) {
  CheckSection(Section);
  CheckIdent(Ident);
  CheckValue(Value);
  const QString stored = TrimAndUnquote && NeedsQuotes(Value) ? QLatin1Char('"') + Value + QLatin1Char('"') : Value;
  const QString line = Ident + QLatin1Char('=') + stored;
  if (const int i = FindValue(Section, Ident); i >= 0) {
    Lines[i] = line;
    return;
  }
  int first, last;
  if (!Body(Section, first, last)) {
    Lines << QLatin1Char('[') + Section + QLatin1Char(']') << line;
    return;
  }
  // After the section's last value, so that blank lines and comments before the next
  // section stay where they are.
  int at = first;
  // For ["[A]","x=1","; note","","[B]"], writing to A gives at = 2, so the new line goes right
  // after "x=1". An empty section gets the value right after its header.
  for (int i = first; i < last; ++i)
    if (!NameOf(Lines[i]).isNull()) at = i + 1;
  Lines.insert(at, line);
}

// Removes only the first matching line; a duplicate name further down stays.
bool TIniLines::Delete(const QString& Section, const QString& Ident) {
  const int i = FindValue(Section, Ident);
  if (i < 0) return false;
  Lines.removeAt(i);
  return true;
}

bool TIniLines::Erase(const QString& Section) {
  int first, last;
  if (!Body(Section, first, last)) return false;
  // first - 1 is the header, so the header and its body go together. Only the first section with
  // that name is removed.
  Lines.remove(first - 1, last - first + 1);
  return true;
}

// File order is kept, with each name listed once without regard to case, in its first spelling.
QStringList TIniLines::Sections() const {
  QStringList result;
  for (const QString& l : Lines) {
    const QString t = l.trimmed();
    if (IsHeader(t)) {
      const QString name = HeaderName(t);
      bool seen = false;
      for (const QString& r : result) seen = seen || SameName(r, name);
      if (!seen) result << name;
    }
  }
  return result;
}

// Duplicate names are listed as often as they occur.
QStringList TIniLines::Names(const QString& Section) const {
  QStringList result;
  int first, last;
  if (!Body(Section, first, last)) return result;
  for (int i = first; i < last; ++i)
    if (const QString n = NameOf(Lines[i]); !n.isNull()) result << n;
  return result;
}

QStringList TIniLines::NameValues(const QString& Section) const {
  QStringList result;
  int first, last;
  if (!Body(Section, first, last)) return result;
  for (int i = first; i < last; ++i)
    if (const QString n = NameOf(Lines[i]); !n.isNull()) result << n + QLatin1Char('=') + ValueOf(Lines[i]);
  return result;
}

// ---------------------------------------------------------------------------------------
// TIniFile

TIniFile::TIniFile(const QString& FileName) : TCustomIniFile(FileName) {}

// When writing, a read failure or text that is not UTF-8 raises, so bytes that cannot be decoded
// are never rewritten. When reading, a failure gives empty lines, so reads return their defaults.
TIniLines TIniFile::Load(bool ForWriting, bool* Crlf) const {
  TIniLines lines;
  QString text, error;
  bool valid = true, crlf = false;
  if (!ReadText(FFileName, text, valid, crlf, error)) {
    if (ForWriting) throw EIniFileException(QStringLiteral("Unable to read %1: %2").arg(FFileName, error));
    return lines;
  }
  if (ForWriting && !valid)
    throw EIniFileException(QStringLiteral("%1 is not UTF-8 text; it was left unchanged").arg(FFileName));
  lines.Lines = SplitIniLines(text);
  if (Crlf) *Crlf = crlf;
  return lines;
}

// Every line gets an ending, the last one too, in the file's own style.
void TIniFile::Save(const TIniLines& Lines, bool Crlf) const {
  const QString eol = Crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
  QString text;
  for (const QString& l : Lines.Lines) text += l + eol;
  WriteFileAtomically(FFileName, text.toUtf8());
}

QString TIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) {
  QString v;
  return Load(false).Read(Section, Ident, v) ? v : Default;
}

// Names and value are checked before the file is read, so invalid input raises without touching
// the file. The whole file is then read, changed and rewritten.
void TIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
  TIniLines::CheckSection(Section);
  TIniLines::CheckIdent(Ident);
  TIniLines::CheckValue(Value);
  bool crlf = false;
  TIniLines lines = Load(true, &crlf);
  lines.Write(Section, Ident, Value);
  Save(lines, crlf);
}

void TIniFile::ReadSection(const QString& Section, TStrings* Strings) {
  Strings->SetStrings(Load(false).Names(Section));
}

void TIniFile::ReadSections(TStrings* Strings) { Strings->SetStrings(Load(false).Sections()); }

void TIniFile::ReadSectionValues(const QString& Section, TStrings* Strings) {
  Strings->SetStrings(Load(false).NameValues(Section));
}

// A missing file is left missing rather than created. The file is saved only when a section was
// removed.
void TIniFile::EraseSection(const QString& Section) {
  if (!QFileInfo::exists(FFileName)) return;
  bool crlf = false;
  TIniLines lines = Load(true, &crlf);
  if (lines.Erase(Section)) Save(lines, crlf);
}

void TIniFile::DeleteKey(const QString& Section, const QString& Ident) {
  if (!QFileInfo::exists(FFileName)) return;
  bool crlf = false;
  TIniLines lines = Load(true, &crlf);
  if (lines.Delete(Section, Ident)) Save(lines, crlf);
}

bool TIniFile::SectionExists(const QString& Section) { return Load(false).FindSection(Section) >= 0; }

// ---------------------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const QString& FileName) : TCustomIniFile(FileName) {
  // Values are returned exactly as they follow the '=' and stored without quotes.
  FLines.TrimAndUnquote = false;
  Rename(FileName, true);
}

// Without Reload, only the file that UpdateFile writes changes and the lines stay. A missing file
// gives no lines. Text that is not UTF-8 is accepted as decoded.
void TMemIniFile::Rename(const QString& FileName, bool Reload) {
  FFileName = FileName;
  if (!Reload) return;
  QString text, error;
  bool valid = true, crlf = false;
  if (!ReadText(FFileName, text, valid, crlf, error))
    throw EIniFileException(QStringLiteral("Unable to read %1: %2").arg(FFileName, error));
  FLines.Lines = SplitIniLines(text);
}

QString TMemIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) {
  QString v;
  return FLines.Read(Section, Ident, v) ? v : Default;
}

// Changes only the lines in memory until UpdateFile.
void TMemIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
  FLines.Write(Section, Ident, Value);
}

void TMemIniFile::ReadSection(const QString& Section, TStrings* Strings) { Strings->SetStrings(FLines.Names(Section)); }
void TMemIniFile::ReadSections(TStrings* Strings) { Strings->SetStrings(FLines.Sections()); }
void TMemIniFile::ReadSectionValues(const QString& Section, TStrings* Strings) {
  Strings->SetStrings(FLines.NameValues(Section));
}
void TMemIniFile::EraseSection(const QString& Section) { FLines.Erase(Section); }
void TMemIniFile::DeleteKey(const QString& Section, const QString& Ident) { FLines.Delete(Section, Ident); }
bool TMemIniFile::SectionExists(const QString& Section) { return FLines.FindSection(Section) >= 0; }

// Always writes "\n" endings, whatever the file used before. A line that holds a break raises
// before the file is touched.
void TMemIniFile::UpdateFile() {
  QString text;
  for (const QString& l : FLines.Lines) {
    // Lines set wholesale (SetStrings, LoadFromStream) are checked here, not on entry.
    TIniLines::CheckValue(l);
    text += l + QLatin1Char('\n');
  }
  WriteFileAtomically(FFileName, text.toUtf8());
}

void TMemIniFile::GetStrings(TStrings* List) const { List->SetStrings(FLines.Lines); }

// Each entry is split at its line breaks, so one string can add several lines. Empty entries are
// kept as blank lines, since SplitIniLines("") would drop them.
void TMemIniFile::SetStrings(const TStrings* List) {
  QStringList lines;
  for (const QString& l : List->ToStringList()) {
    if (l.isEmpty())
      lines << l;
    else
      lines << SplitIniLines(l);
  }
  FLines.Lines = lines;
}
