// Helpers for the settings store's XML back end over Qt's DOM.
#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include "platform/system/Exceptions.h"

class EORVXmlError : public Exception { using Exception::Exception; };

// Whether Name can be an element name of an XML 1.0 document.
bool XmlIsValidName(const QString& Name);
// Raises EORVXmlError for a name that would make the document unreadable.
void XmlCheckName(const QString& Name);
// Whether Text can be element text of an XML 1.0 document (no control characters other
// than tab and line breaks, no unpaired surrogates, no U+FFFE or U+FFFF).
bool XmlIsValidText(const QString& Text);

// A new document of version "1.0" with an empty document element named RootName.
QDomDocument XmlNewDocument(const QString& RootName);
// Reads a document; raises EORVXmlError naming the file, line and column when it cannot
// be read or is not well-formed.
QDomDocument XmlLoadFile(const QString& FileName);
// The same from the bytes of a file; FileName only names it in messages.
QDomDocument XmlLoadBytes(const QByteArray& Data, const QString& FileName);
// Writes the document atomically (a new file renamed over the old one); raises
// EORVXmlError when it cannot.
void XmlSaveFile(const QDomDocument& Doc, const QString& FileName);

// The first child element named Name, or a null element.
QDomElement XmlFindChild(const QDomNode& Parent, const QString& Name);
// The first child element named Name, made (and appended) when missing.
QDomElement XmlForceChild(QDomDocument& Doc, QDomNode Parent, const QString& Name);
// The element's text (its text and CDATA children joined).
QString XmlElementText(const QDomElement& E);
// Replaces the element's children by one text node.
void XmlSetElementText(QDomDocument& Doc, QDomElement E, const QString& Text);
