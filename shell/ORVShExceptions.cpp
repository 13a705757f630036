/*
 * Loads the shell's error messages once into a table indexed by identifier and builds exception
 * texts from it; RaiseInvalidFolder throws the folder error built from entry 1.
 */
#include "shell/ORVShExceptions.h"

#include "shell/ORVShConsts.h"

const QStringList& ErrorMessageTable() {
  static const QStringList table{LoadShellText(SORVNotSupported), LoadShellText(SORVInvalidFolder)};
  return table;
}

QString EORVException::TableText(int32_t aIdent) { return ErrorMessageTable().value(aIdent); }

// For "Copy %s to %d%%" with {"a","b"} the result is "Copy a to b%"; an argument past the list's
// end gives empty text, and a lone % at the end is kept.
QString EORVException::FormatText(const QString& Format, const QStringList& Args) {
  QString out;
  qsizetype next = 0;
  for (qsizetype i = 0; i < Format.size(); ++i) {
    const QChar c = Format[i];
    if (c == QLatin1Char('%') && i + 1 < Format.size()) {
      const QChar k = Format[i + 1];
      if (k == QLatin1Char('%')) {
        out += c;
        ++i;
        continue;
      }
      if (k == QLatin1Char('s') || k == QLatin1Char('d')) {
        out += Args.value(next++);
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

void RaiseInvalidFolder() {
  EORVInvalidFolder e = EORVException::CreateRes<EORVInvalidFolder>(1);
  e.SetErrorCode(1);
  throw e;
}
