#include "settings/ORVXmlUtils.h"

#include <QFile>
#include <QXmlStreamReader>
#include <vector>

#include "platform/runtime/IniFiles.h"

namespace {

bool IsNameStart(char32_t c) {
  return c == U':' || c == U'_' || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStart(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

namespace {

// Whether every character may stand where it stands in an XML name.
bool IsNameText(const QString& Name) {
  if (Name.isEmpty()) return false;
  const std::u32string s = Name.toStdU32String();
  if (Name.size() != static_cast<qsizetype>(QString::fromStdU32String(s).size())) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(i == 0 ? IsNameStart(s[i]) : IsNameChar(s[i]))) return false;
  return true;
}

}  // namespace

bool XmlIsValidName(const QString& Name) {
  // Names starting with "xml" in any case are reserved.
  return IsNameText(Name) && !Name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
}

void XmlCheckName(const QString& Name) {
  if (!XmlIsValidName(Name)) throw EORVXmlError(QStringLiteral("'%1' is not a valid XML element name").arg(Name));
}

bool XmlIsValidText(const QString& Text) {
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i].unicode();
    if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 >= Text.size() || !QChar::isLowSurrogate(Text[i + 1].unicode())) return false;
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      return false;
    }
  }
  return true;
}

QDomDocument XmlNewDocument(const QString& RootName) {
  XmlCheckName(RootName);
  QDomDocument doc;
  doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
  doc.appendChild(doc.createElement(RootName));
  return doc;
}

namespace {

// Builds the document from a stream reader rather than through QDomDocument::setContent,
// which drops text made only of blanks: a value of blanks must read back as written.
// Blank text between elements (the indentation) is dropped; blank text of an element
// without child elements is kept.
// Whether the reader takes the instruction back where the writer puts it, after the
// declaration.
bool TakenBack(const QString& target, const QString& data) {
  if (!IsNameText(target) || target.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0) return false;
  QXmlStreamReader probe(QStringLiteral("<?xml version=\"1.0\"?>\n<?%1 %2?>\n<r/>").arg(target, data));
  while (!probe.atEnd()) probe.readNext();
  return !probe.hasError();
}

bool ParseInto(QDomDocument& doc, const QByteArray& data, QString& message, qint64& line, qint64& column) {
  QXmlStreamReader reader(data);
  // A default document has no body until its first node is made, so the top level is
  // addressed through `doc` itself, never through a copy taken before.
  QDomNode current;
  std::vector<QString> pending;  // blank text of each open element
  std::vector<bool> hasChildren;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        if (!hasChildren.empty()) {
          hasChildren.back() = true;
          pending.back().clear();
        }
        QDomElement e = doc.createElement(reader.name().toString());
        for (const QXmlStreamAttribute& a : reader.attributes()) e.setAttribute(a.qualifiedName().toString(), a.value().toString());
        (pending.empty() ? static_cast<QDomNode&>(doc) : current).appendChild(e);
        current = e;
        pending.emplace_back();
        hasChildren.push_back(false);
        break;
      }
      case QXmlStreamReader::EndElement:
        if (!hasChildren.back() && !pending.back().isEmpty()) current.appendChild(doc.createTextNode(pending.back()));
        pending.pop_back();
        hasChildren.pop_back();
        current = current.parentNode();
        break;
      case QXmlStreamReader::Characters:
        if (pending.empty()) break;  // outside the document element
        if (reader.isWhitespace())
          pending.back() += reader.text();
        else {
          if (!pending.back().isEmpty()) {
            current.appendChild(doc.createTextNode(pending.back()));
            pending.back().clear();
          }
          current.appendChild(reader.isCDATA() ? static_cast<QDomNode>(doc.createCDATASection(reader.text().toString()))
                                               : static_cast<QDomNode>(doc.createTextNode(reader.text().toString())));
        }
        break;
      case QXmlStreamReader::Comment: {
        const QDomComment comment = doc.createComment(reader.text().toString());
        (pending.empty() ? static_cast<QDomNode&>(doc) : current).appendChild(comment);
        break;
      }
      case QXmlStreamReader::ProcessingInstruction:
        // The reader lets instructions through at the start of a file that it refuses
        // anywhere else (targets that are no names to it): kept, they would make the saved
        // file unreadable. Such an instruction is left out.
        if (!TakenBack(reader.processingInstructionTarget().toString(), reader.processingInstructionData().toString()))
          break;
        (pending.empty() ? static_cast<QDomNode&>(doc) : current).appendChild(doc.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                            reader.processingInstructionData().toString()));
        break;
      case QXmlStreamReader::StartDocument:
        doc.appendChild(doc.createProcessingInstruction(
            QStringLiteral("xml"), QStringLiteral("version=\"%1\" encoding=\"UTF-8\"").arg(reader.documentVersion().isEmpty() ? QStringLiteral("1.0") : reader.documentVersion().toString())));
        break;
      default:
        break;
    }
  }
  if (reader.hasError()) {
    message = reader.errorString();
    line = reader.lineNumber();
    column = reader.columnNumber();
    return false;
  }
  return true;
}

}  // namespace

QDomDocument XmlLoadFile(const QString& FileName) {
  RemoveUnfinishedWrites(FileName);
  QFile f(FileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EORVXmlError(QStringLiteral("Unable to read %1: %2").arg(FileName, f.errorString()));
  return XmlLoadBytes(f.readAll(), FileName);
}

QDomDocument XmlLoadBytes(const QByteArray& data, const QString& FileName) {
  QDomDocument doc;
  QString message;
  qint64 line = 0, column = 0;
  if (!ParseInto(doc, data, message, line, column))
    throw EORVXmlError(QStringLiteral("%1 is not a well-formed XML document (line %2, column %3: %4)")
                           .arg(FileName)
                           .arg(line)
                           .arg(column)
                           .arg(message));
  if (doc.documentElement().isNull()) throw EORVXmlError(QStringLiteral("%1 has no document element").arg(FileName));
  return doc;
}

void XmlSaveFile(const QDomDocument& Doc, const QString& FileName) {
  try {
    WriteFileAtomically(FileName, Doc.toByteArray(2));
  } catch (const EIniFileException& e) {
    throw EORVXmlError(e.Message());
  }
}

QDomElement XmlFindChild(const QDomNode& Parent, const QString& Name) { return Parent.firstChildElement(Name); }

QDomElement XmlForceChild(QDomDocument& Doc, QDomNode Parent, const QString& Name) {
  QDomElement e = Parent.firstChildElement(Name);
  if (e.isNull()) {
    XmlCheckName(Name);
    e = Doc.createElement(Name);
    Parent.appendChild(e);
  }
  return e;
}

QString XmlElementText(const QDomElement& E) {
  QString text;
  for (QDomNode n = E.firstChild(); !n.isNull(); n = n.nextSibling())
    if (n.isText() || n.isCDATASection()) text += n.toCharacterData().data();
  return text;
}

void XmlSetElementText(QDomDocument& Doc, QDomElement E, const QString& Text) {
  if (!XmlIsValidText(Text))
    throw EORVXmlError(QStringLiteral("The value of '%1' holds characters that XML cannot store").arg(E.tagName()));
  while (!E.firstChild().isNull()) E.removeChild(E.firstChild());
  if (!Text.isEmpty()) E.appendChild(Doc.createTextNode(Text));
}
