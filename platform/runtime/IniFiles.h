// Ini files with the platform's plain semantics: "[Section]" lines open sections, "Name=Value"
// lines hold values, ";" lines are comments; sections and names compare without regard to
// case and the first occurrence wins. Text is UTF-8.
//
// TIniFile reads the file afresh for every call and rewrites it at once, atomically (a new
// file renamed over the old one), keeping every line it does not change. Values are
// trimmed on reading and one pair of surrounding quotes is taken off, so a value with
// leading or trailing blanks is written quoted and reads back unchanged. TMemIniFile keeps
// the lines in memory, takes values as they stand, and writes on UpdateFile.
//
// Names and values that would break the line structure (line breaks; "=" or a leading
// "[" or ";" in a name; "]" in a section name) are refused with EIniFileException rather
// than written, as is rewriting a file that is read-only or not UTF-8 text.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/runtime/Classes.h"
#include "platform/runtime/Collections.h"

class TStream;

class EIniFileException : public Exception { using Exception::Exception; };

class TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(const QString& FileName) : FFileName(FileName) {}
  const QString& GetFileName() const { return FFileName; }

  virtual QString ReadString(const QString& Section, const QString& Ident, const QString& Default) = 0;
  virtual void WriteString(const QString& Section, const QString& Ident, const QString& Value) = 0;
  // Decimal, or hexadecimal with "0x" or "$"; Default when absent or not a number.
  virtual int32_t ReadInteger(const QString& Section, const QString& Ident, int32_t Default);
  virtual void WriteInteger(const QString& Section, const QString& Ident, int32_t Value);
  virtual bool ReadBool(const QString& Section, const QString& Ident, bool Default);
  virtual void WriteBool(const QString& Section, const QString& Ident, bool Value);
  virtual void ReadSection(const QString& Section, TStrings* Strings) = 0;
  virtual void ReadSections(TStrings* Strings) = 0;
  virtual void ReadSectionValues(const QString& Section, TStrings* Strings) = 0;
  virtual void EraseSection(const QString& Section) = 0;
  virtual void DeleteKey(const QString& Section, const QString& Ident) = 0;
  virtual void UpdateFile() = 0;
  virtual bool SectionExists(const QString& Section) = 0;
  virtual bool ValueExists(const QString& Section, const QString& Ident);

 protected:
  QString FFileName;
};

// The lines of an ini text and the operations on them, shared by both file classes.
class TIniLines {
 public:
  QStringList Lines;
  bool TrimAndUnquote = true;

  // Line index of the section's header, -1 when absent.
  int FindSection(const QString& Section) const;
  // Line index of the value, -1 when absent.
  int FindValue(const QString& Section, const QString& Ident) const;
  bool Read(const QString& Section, const QString& Ident, QString& Value) const;
  void Write(const QString& Section, const QString& Ident, const QString& Value);
  bool Delete(const QString& Section, const QString& Ident);
  bool Erase(const QString& Section);
  QStringList Sections() const;
  QStringList Names(const QString& Section) const;
  QStringList NameValues(const QString& Section) const;
  static void CheckSection(const QString& Section);
  static void CheckIdent(const QString& Ident);
  static void CheckValue(const QString& Value);

 private:
  // [first, last) of the section's body, or false when absent.
  bool Body(const QString& Section, int& First, int& Last) const;
  QString ValueOf(const QString& Line) const;
};

class TIniFile : public TCustomIniFile {
 public:
  explicit TIniFile(const QString& FileName);

  QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
  void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
  void ReadSection(const QString& Section, TStrings* Strings) override;
  void ReadSections(TStrings* Strings) override;
  void ReadSectionValues(const QString& Section, TStrings* Strings) override;
  void EraseSection(const QString& Section) override;
  void DeleteKey(const QString& Section, const QString& Ident) override;
  void UpdateFile() override {}
  bool SectionExists(const QString& Section) override;

 private:
  // A missing or unreadable file reads as empty, as the platform's profile calls do.
  TIniLines Load(bool ForWriting, bool* Crlf = nullptr) const;
  void Save(const TIniLines& Lines, bool Crlf) const;
};

class TMemIniFile : public TCustomIniFile {
 public:
  // Reads the file when it exists. Raises EIniFileException for a file that exists but
  // cannot be read.
  explicit TMemIniFile(const QString& FileName);

  QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
  void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
  void ReadSection(const QString& Section, TStrings* Strings) override;
  void ReadSections(TStrings* Strings) override;
  void ReadSectionValues(const QString& Section, TStrings* Strings) override;
  void EraseSection(const QString& Section) override;
  void DeleteKey(const QString& Section, const QString& Ident) override;
  // Writes the lines to the file, atomically; raises EIniFileException on failure.
  void UpdateFile() override;
  bool SectionExists(const QString& Section) override;

  void Clear() { FLines.Lines.clear(); }
  void Rename(const QString& FileName, bool Reload);
  void GetStrings(TStrings* List) const;
  void SetStrings(const TStrings* List);
  const QStringList& Lines() const { return FLines.Lines; }
  void SetLines(const QStringList& Lines) { FLines.Lines = Lines; }

 protected:
  TIniLines FLines;
};

// Splits text into lines at "\r\n", "\n" and "\r"; a final line break ends the last line.
QStringList SplitIniLines(const QString& Text);
// Atomically replaces `FileName` by `Data`: EIniFileException when the file is read-only
// or cannot be written; the old file is then unchanged.
void WriteFileAtomically(const QString& FileName, const QByteArray& Data);
// Removes what a writer of FileName that was killed between naming its new contents and
// putting them in place left behind ("<FileName>.new-<pid>" of a process that is gone).
void RemoveUnfinishedWrites(const QString& FileName);
