/*
 * Turns a component tree into a plain-text description and back: each component is an "object
 * Name: Class" block of "Prop = value" lines, nested objects, and a closing "end". Reading happens
 * in two passes. TLexer and TParser first build the whole text into TObjectNode, TPropNode and
 * TValueNode trees, so a syntax error stops the read before any component exists. TReader then
 * walks that tree: it finds or creates components, applies each value through its property info,
 * keeps component references as fixups until every component exists, and finally calls Loaded.
 * TWriter walks live components and emits the same syntax, and the free functions at the end
 * connect both sides to strings, files and resource directories.
 */
#include "platform/runtime/Filer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <limits>

// Nested objects, items and sub-objects deeper than this are refused: no window comes
// near it, and a hostile description must not run the reader out of stack.
static constexpr int MaxDepth = 64;

namespace filer_detail {

// One "item ... end" block of a collection value; it carries properties only, never nested
// objects.
struct TItemNode {
  int Line = 0;
  std::vector<TPropNode> Props;
};

// A tagged value whose meaningful field depends on Type: Int for vaInteger, Float for vaFloat,
// Text for strings and identifiers, Names for sets, Items for lists, CollectionItems for
// collections, Bytes for binary data. Line is where the value began and is reported by errors that
// surface later in the reader.
struct TValueNode {
  TValueType Type = vaNull;
  int Line = 0;
  int64_t Int = 0;
  double Float = 0;
  QString Text;             // string, identifier (dotted)
  QStringList Names;        // set members
  std::vector<TValueNode> Items;  // list elements
  std::vector<TItemNode> CollectionItems;
  QByteArray Bytes;
};

// One "Name = value" line; Line is where the name starts, used to place errors raised while
// applying the value.
struct TPropNode {
  QString Name;  // dotted for sub-objects
  int Line = 0;
  TValueNode Value;
};

// Name stays empty for "object Class" without a name; all Props precede all Children because the
// parser refuses a property after a nested object.
struct TObjectNode {
  QString Name, ClassName;
  int Line = 0;
  std::vector<TPropNode> Props;
  std::vector<std::unique_ptr<TObjectNode>> Children;
};

}  // namespace filer_detail

using namespace filer_detail;

namespace {

// An error that already names its line; the levels above pass it on untouched.
class ELineError : public EReadError {
  using EReadError::EReadError;
};

// Throwing ELineError instead of a plain EReadError lets the catch blocks below rethrow it as is,
// so a message never gains a second "(line n)" suffix.
[[noreturn]] void Fail(int Line, const QString& Message) {
  throw ELineError(QStringLiteral("%1 (line %2)").arg(Message).arg(Line));
}

// A value that does not fit the property; the reader adds where it happened.
class EValueError : public EReadError {
  using EReadError::EReadError;
};

// Used to build messages such as "an integer expected, found a string".
QString ValueTypeName(TValueType t) {
  switch (t) {
    case vaNull: return QStringLiteral("nothing");
    case vaInteger: return QStringLiteral("an integer");
    case vaFloat: return QStringLiteral("a number");
    case vaString: return QStringLiteral("a string");
    case vaIdent: return QStringLiteral("an identifier");
    case vaSet: return QStringLiteral("a set");
    case vaList: return QStringLiteral("a list");
    case vaCollection: return QStringLiteral("a collection");
    case vaBinary: return QStringLiteral("binary data");
  }
  return {};
}

// Only ASCII letters and underscore start an identifier, so a non-ASCII letter outside a string is
// an unexpected character.
bool IsIdentStart(QChar c) { return c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetter()); }
bool IsIdentChar(QChar c) { return c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetterOrNumber()); }
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
// Doubles as test and value: 0 to 15 for a hex digit of either case, -1 for anything else.
int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// ---------------------------------------------------------------------------------------
// Tokens

struct TToken {
  // tEOF is the default, so a token returned untouched by Next marks the end of the text.
  enum TKind { tEOF, tIdent, tInteger, tFloat, tString, tSymbol } Kind = tEOF;
  QString Text;  // identifier, string contents, the number's spelling
  // UInt holds the unsigned magnitude only; the sign is applied by the parser. Hex records the "$"
  // spelling, which lets the parser accept bit patterns above the int64 maximum.
  uint64_t UInt = 0;
  bool Hex = false;
  double Float = 0;
  QChar Symbol;
  int Line = 1;
};

// Holds a reference to the text, so the string must outlive the lexer; P is the read position and
// FLine the current line.
class TLexer {
 public:
  explicit TLexer(const QString& Text) : S(Text) {}

  // Skips blanks and comments, stamps the token with the line it starts on, then dispatches on its
  // first character. At the end of the text it returns a tEOF token.
  TToken Next() {
    SkipBlanks();
    TToken t;
    t.Line = FLine;
    if (P >= S.size()) return t;
    const QChar c = S.at(P);
    if (IsIdentStart(c)) {
      const qsizetype start = P;
      while (P < S.size() && IsIdentChar(S.at(P))) ++P;
      t.Kind = TToken::tIdent;
      t.Text = S.mid(start, P - start);
    } else if (IsDigit(c) || c == QLatin1Char('$')) {
      ReadNumber(t);
    } else if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
      ReadString(t);
    } else if (QStringLiteral("=:[]()<>{},.+-").contains(c)) {
      t.Kind = TToken::tSymbol;
      t.Symbol = c;
      ++P;
    } else {
      Fail(FLine, QStringLiteral("Syntax error: unexpected character '%1'").arg(c));
    }
    return t;
  }

  // The hex digits after "{" up to "}", blanks between them allowed.
  QByteArray ReadHex(int Line) {
    QByteArray bytes;
    int high = -1;
    while (true) {
      if (P >= S.size()) Fail(FLine, QStringLiteral("Unexpected end of description in binary data from line %1").arg(Line));
      const QChar c = S.at(P++);
      if (c == QLatin1Char('}')) break;
      // Newlines are counted here as well, so FLine stays correct across data split over several
      // lines; "\r" is skipped as a space.
      if (c == QLatin1Char('\n')) {
        ++FLine;
        continue;
      }
      if (c.isSpace()) continue;
      const int d = HexDigit(c);
      if (d < 0) Fail(FLine, QStringLiteral("Syntax error: '%1' in binary data").arg(c));
      if (high < 0) {
        high = d;
      } else {
        bytes.append(static_cast<char>((high << 4) | d));
        high = -1;
      }
    }
    // A leftover nibble means one digit has no partner, for example "{ABC}".
    if (high >= 0) Fail(FLine, QStringLiteral("Binary data with an odd number of digits"));
    return bytes;
  }

  int LineNo() const { return FLine; }

 private:
  // Skips whitespace, byte-order marks at any position, and "//" comments. A comment is skipped up
  // to, but not including, its newline, so the next pass counts that line.
  void SkipBlanks() {
    while (P < S.size()) {
      const QChar c = S.at(P);
      if (c == QLatin1Char('\n')) {
        ++FLine;
        ++P;
      } else if (c.isSpace() || c == QChar(0xFEFF)) {
        ++P;
      } else if (c == QLatin1Char('/') && P + 1 < S.size() && S.at(P + 1) == QLatin1Char('/')) {
        while (P < S.size() && S.at(P) != QLatin1Char('\n')) ++P;
      } else {
        break;
      }
    }
  }

  // Reads either a "$" hex integer or a decimal integer or float. For floats Text keeps the exact
  // spelling, which error messages quote back.
  void ReadNumber(TToken& t) {
    const qsizetype start = P;
    if (S.at(P) == QLatin1Char('$')) {
      ++P;
      t.Kind = TToken::tInteger;
      t.Hex = true;
      int digits = 0;
      while (P < S.size() && HexDigit(S.at(P)) >= 0) {
        // If any of the top four bits are set, the next shift would drop them. More than 16
        // significant hex digits therefore fail, while leading zeros cost nothing.
        if (t.UInt >> 60) Fail(FLine, QStringLiteral("Number too large"));
        t.UInt = (t.UInt << 4) | static_cast<uint64_t>(HexDigit(S.at(P)));
        ++P;
        ++digits;
      }
      if (!digits) Fail(FLine, QStringLiteral("Syntax error: hex digits expected after '$'"));
    } else {
      bool isFloat = false;
      while (P < S.size() && IsDigit(S.at(P))) ++P;
      // A fraction needs a digit after the dot, so in "1." the dot is left to become a symbol
      // token.
      if (P + 1 < S.size() && S.at(P) == QLatin1Char('.') && IsDigit(S.at(P + 1))) {
        isFloat = true;
        ++P;
        while (P < S.size() && IsDigit(S.at(P))) ++P;
      }
      // The exponent is taken only when digits follow it. In "1e" the "e" stays unread, and the
      // check at the end of the method then rejects "1e".
      if (P < S.size() && (S.at(P) == QLatin1Char('e') || S.at(P) == QLatin1Char('E'))) {
        qsizetype q = P + 1;
        if (q < S.size() && (S.at(q) == QLatin1Char('+') || S.at(q) == QLatin1Char('-'))) ++q;
        if (q < S.size() && IsDigit(S.at(q))) {
          isFloat = true;
          P = q;
          while (P < S.size() && IsDigit(S.at(P))) ++P;
        }
      }
      t.Text = S.mid(start, P - start);
      if (isFloat) {
        bool ok = false;
        t.Kind = TToken::tFloat;
        t.Float = t.Text.toDouble(&ok);
        if (!ok) Fail(FLine, QStringLiteral("Invalid number %1").arg(t.Text));
      } else {
        t.Kind = TToken::tInteger;
        for (QChar d : t.Text) {
          const uint64_t digit = static_cast<uint64_t>(d.unicode() - '0');
          // Checks before multiplying: UInt*10+digit fits only if UInt <= (max-digit)/10. So
          // 18446744073709551615 is accepted and ...616 fails.
          if (t.UInt > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            Fail(FLine, QStringLiteral("Number too large: %1").arg(t.Text));
          t.UInt = t.UInt * 10 + digit;
        }
      }
    }
    // A number directly followed by a letter, digit or underscore is refused, with the offending
    // character included: "12px" reports "12p".
    if (P < S.size() && IsIdentChar(S.at(P)))
      Fail(FLine, QStringLiteral("Syntax error: invalid number %1").arg(S.mid(start, P - start + 1)));
  }

  // Quoted runs and #code characters, adjacent: 'it''s'#10'next'.
  void ReadString(TToken& t) {
    // Joins quoted runs and #codes into one string until any other character appears; inside
    // quotes a doubled quote stands for one quote.
    t.Kind = TToken::tString;
    while (P < S.size()) {
      const QChar c = S.at(P);
      if (c == QLatin1Char('\'')) {
        ++P;
        while (true) {
          // A quoted run may not cross a line break, so an unclosed quote fails on its own line.
          if (P >= S.size() || S.at(P) == QLatin1Char('\n') || S.at(P) == QLatin1Char('\r'))
            Fail(FLine, QStringLiteral("Unterminated string"));
          const QChar q = S.at(P++);
          if (q == QLatin1Char('\'')) {
            if (P < S.size() && S.at(P) == QLatin1Char('\'')) {
              t.Text += q;
              ++P;
            } else {
              break;
            }
          } else {
            t.Text += q;
          }
        }
      } else if (c == QLatin1Char('#')) {
        ++P;
        uint32_t code = 0;
        int digits = 0;
        // "#$41" reads the code in hex, "#65" in decimal.
        const bool hex = P < S.size() && S.at(P) == QLatin1Char('$');
        if (hex) ++P;
        while (P < S.size() && (hex ? HexDigit(S.at(P)) >= 0 : IsDigit(S.at(P)))) {
          code = code * (hex ? 16 : 10) + static_cast<uint32_t>(hex ? HexDigit(S.at(P)) : S.at(P).unicode() - '0');
          // The check runs after each digit, so code never exceeds 0x10FFFF*16+15 and cannot
          // overflow 32 bits.
          if (code > 0x10FFFF) Fail(FLine, QStringLiteral("Character code too large"));
          ++P;
          ++digits;
        }
        if (!digits) Fail(FLine, QStringLiteral("Syntax error: character code expected after '#'"));
        // Codes above 0xFFFF become a surrogate pair. Smaller codes, lone surrogate values
        // included, are kept as one UTF-16 unit, which QuoteString writes back by number.
        if (code > 0xFFFF) {
          const char32_t ucs4 = code;
          t.Text += QString::fromUcs4(&ucs4, 1);
        } else {
          t.Text += QChar(static_cast<char16_t>(code));
        }
      } else {
        break;
      }
    }
  }

  const QString& S;
  qsizetype P = 0;
  int FLine = 1;
};

// ---------------------------------------------------------------------------------------
// Parser: the whole description becomes a tree first, so that a syntax error is found
// before any component exists.

class TParser {
 public:
  // Cur always holds one token of lookahead, primed here; every parse method inspects Cur and
  // calls Advance to consume it.
  explicit TParser(const QString& Text) : L(Text) { Advance(); }

  // Exactly one top-level object is allowed. Text holding only blanks or comments counts as empty.
  std::unique_ptr<TObjectNode> ParseDescription() {
    if (Cur.Kind == TToken::tEOF) Fail(Cur.Line, QStringLiteral("The description is empty"));
    auto root = ParseObject(1);
    if (Cur.Kind != TToken::tEOF) Fail(Cur.Line, QStringLiteral("Syntax error: text after the end of the description"));
    return root;
  }

 private:
  void Advance() { Cur = L.Next(); }

  // A string token is described as "a string" and its contents are not repeated in the message.
  QString Spell(const TToken& t) const {
    switch (t.Kind) {
      case TToken::tEOF: return QStringLiteral("end of description");
      case TToken::tSymbol: return QStringLiteral("'%1'").arg(t.Symbol);
      case TToken::tString: return QStringLiteral("a string");
      default: return QStringLiteral("'%1'").arg(t.Text);
    }
  }

  [[noreturn]] void Expected(const QString& What) {
    if (Cur.Kind == TToken::tEOF) Fail(Cur.Line, QStringLiteral("Unexpected end of description: %1 expected").arg(What));
    Fail(Cur.Line, QStringLiteral("Syntax error: %1 expected, found %2").arg(What, Spell(Cur)));
  }

  // Keywords match case-insensitively and only where the parser asks for them; they are otherwise
  // ordinary identifier tokens.
  bool IsKeyword(const char* Word) const {
    return Cur.Kind == TToken::tIdent && Cur.Text.compare(QLatin1String(Word), Qt::CaseInsensitive) == 0;
  }
  bool IsSymbol(char C) const { return Cur.Kind == TToken::tSymbol && Cur.Symbol == QLatin1Char(C); }
  void ExpectSymbol(char C) {
    if (!IsSymbol(C)) Expected(QStringLiteral("'%1'").arg(QLatin1Char(C)));
    Advance();
  }
  QString ExpectIdent(const QString& What) {
    if (Cur.Kind != TToken::tIdent) Expected(What);
    QString s = Cur.Text;
    Advance();
    return s;
  }
  // Joins "Font.Size" or "Form1.Button1" into one dotted string; a dot must be followed by a name.
  QString DottedIdent(const QString& What) {
    QString s = ExpectIdent(What);
    while (IsSymbol('.')) {
      Advance();
      s += QLatin1Char('.') + ExpectIdent(QStringLiteral("a name after '.'"));
    }
    return s;
  }
  // Depth counts objects, properties and nested values together, so both deep objects and deeply
  // nested lists hit the same MaxDepth limit.
  void CheckDepth(int Depth) {
    if (Depth > MaxDepth) Fail(Cur.Line, QStringLiteral("The description is nested too deeply"));
  }

  // Accepts "object Name: Class" or "object Class"; the first identifier is the class unless a
  // colon follows it.
  std::unique_ptr<TObjectNode> ParseObject(int Depth) {
    CheckDepth(Depth);
    if (!IsKeyword("object")) Expected(QStringLiteral("'object'"));
    auto node = std::make_unique<TObjectNode>();
    node->Line = Cur.Line;
    Advance();
    const QString first = ExpectIdent(QStringLiteral("a component name"));
    if (IsSymbol(':')) {
      Advance();
      node->Name = first;
      node->ClassName = ExpectIdent(QStringLiteral("a class name"));
    } else {
      node->ClassName = first;
    }
    while (true) {
      if (IsKeyword("end")) {
        Advance();
        return node;
      }
      if (IsKeyword("object")) {
        node->Children.push_back(ParseObject(Depth + 1));
      } else if (Cur.Kind == TToken::tIdent) {
        // All properties of an object must come before its first nested object.
        if (!node->Children.empty())
          Fail(Cur.Line, QStringLiteral("Syntax error: property %1 after a nested object").arg(Cur.Text));
        node->Props.push_back(ParseProperty(Depth));
      } else {
        Expected(QStringLiteral("a property, 'object' or 'end'"));
      }
    }
  }

  // The value is parsed one level below the owning object or item.
  TPropNode ParseProperty(int Depth) {
    TPropNode p;
    p.Line = Cur.Line;
    p.Name = DottedIdent(QStringLiteral("a property name"));
    ExpectSymbol('=');
    p.Value = ParseValue(Depth + 1);
    return p;
  }

  // Returns a fully parsed value and leaves Cur on the token after it.
  TValueNode ParseValue(int Depth) {
    CheckDepth(Depth);
    TValueNode v;
    v.Line = Cur.Line;
    // A sign is allowed only before a number or INF; "-'x'" or "-Name" reports that a number was
    // expected.
    if (IsSymbol('-') || IsSymbol('+')) {
      const bool negative = IsSymbol('-');
      Advance();
      if (Cur.Kind == TToken::tInteger) {
        // A negative decimal may reach 2^63, so -9223372036854775808 fits, while a positive one
        // stops at 2^63-1. Hex magnitudes skip the check and keep their bits.
        const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        if (!Cur.Hex && Cur.UInt > limit) Fail(Cur.Line, QStringLiteral("Number too large"));
        v.Type = vaInteger;
        // Negation is done in unsigned arithmetic: "-5" becomes 2^64-5, which converts to -5; for
        // 2^63 it gives the int64 minimum.
        v.Int = negative ? static_cast<int64_t>(0 - Cur.UInt) : static_cast<int64_t>(Cur.UInt);
      } else if (Cur.Kind == TToken::tFloat) {
        v.Type = vaFloat;
        v.Float = negative ? -Cur.Float : Cur.Float;
      } else if (IsKeyword("INF")) {
        v.Type = vaFloat;
        v.Float = negative ? -HUGE_VAL : HUGE_VAL;
      } else {
        Expected(QStringLiteral("a number"));
      }
      Advance();
      return v;
    }
    switch (Cur.Kind) {
      case TToken::tInteger:
        // A hex number stands for its bits; a decimal one must fit.
        if (!Cur.Hex && Cur.UInt > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
          Fail(Cur.Line, QStringLiteral("Number too large"));
        // For hex the bits are kept, so $FFFFFFFFFFFFFFFF is read as -1.
        v.Type = vaInteger;
        v.Int = static_cast<int64_t>(Cur.UInt);
        Advance();
        return v;
      case TToken::tFloat:
        v.Type = vaFloat;
        v.Float = Cur.Float;
        Advance();
        return v;
      case TToken::tString:
        v.Type = vaString;
        v.Text = Cur.Text;
        Advance();
        // "+" joins only string to string, so 'ab' + 'cd' is read as 'abcd'.
        while (IsSymbol('+')) {
          Advance();
          if (Cur.Kind != TToken::tString) Expected(QStringLiteral("a string after '+'"));
          v.Text += Cur.Text;
          Advance();
        }
        return v;
      case TToken::tIdent:
        v.Type = vaIdent;
        // An identifier value keeps its dots, so a reference such as "Form1.Button1" arrives as
        // one Text.
        v.Text = DottedIdent(QStringLiteral("a name"));
        return v;
      case TToken::tSymbol:
        break;
      case TToken::tEOF:
        Expected(QStringLiteral("a value"));
    }
    // An empty set "[]" is allowed; members are plain names separated by commas.
    if (IsSymbol('[')) {
      Advance();
      v.Type = vaSet;
      if (!IsSymbol(']')) {
        v.Names << ExpectIdent(QStringLiteral("a set member"));
        while (IsSymbol(',')) {
          Advance();
          v.Names << ExpectIdent(QStringLiteral("a set member"));
        }
      }
      ExpectSymbol(']');
    } else if (IsSymbol('(')) {
      Advance();
      v.Type = vaList;
      while (!IsSymbol(')')) v.Items.push_back(ParseValue(Depth + 1));
      Advance();
    } else if (IsSymbol('<')) {
      Advance();
      v.Type = vaCollection;
      // Each element must be "item", properties, then "end"; "<>" gives an empty collection.
      while (!IsSymbol('>')) {
        if (!IsKeyword("item")) Expected(QStringLiteral("'item' or '>'"));
        TItemNode item;
        item.Line = Cur.Line;
        Advance();
        while (!IsKeyword("end")) {
          if (Cur.Kind != TToken::tIdent) Expected(QStringLiteral("a property or 'end'"));
          item.Props.push_back(ParseProperty(Depth + 1));
        }
        Advance();
        v.CollectionItems.push_back(std::move(item));
      }
      Advance();
    } else if (IsSymbol('{')) {
      // The lexer stands right after the brace: the digits are read raw.
      v.Type = vaBinary;
      // Cur is still the "{" token, and the lexer has not read past the brace, so ReadHex starts
      // on the first digit. Advance then fetches the token after "}".
      v.Bytes = L.ReadHex(Cur.Line);
      Advance();
    } else {
      Expected(QStringLiteral("a value"));
    }
    return v;
  }

  TLexer L;
  TToken Cur;
};

// Keeps a component in csWriting while it is written.
class TWritingScope {
 public:
  // Clears csWriting on every exit, including when writing throws.
  explicit TWritingScope(TComponent* C) : FC(C) { FC->SetComponentStateFlag(csWriting, true); }
  ~TWritingScope() { FC->SetComponentStateFlag(csWriting, false); }
  TWritingScope(const TWritingScope&) = delete;
  TWritingScope& operator=(const TWritingScope&) = delete;

 private:
  TComponent* FC;
};

// Pairs BeginUpdate with EndUpdate even when reading an item throws.
template <class L>
class TUpdateScope {
 public:
  explicit TUpdateScope(L* List) : FList(List) { FList->BeginUpdate(); }
  ~TUpdateScope() { FList->EndUpdate(); }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  L* FList;
};

// Falls back to the class name for unnamed components, so error paths always start with something
// readable.
QString ComponentPath(const TComponent* C) { return C->GetName().isEmpty() ? C->ClassName() : C->GetName(); }

}  // namespace

// ---------------------------------------------------------------------------------------
// TReader

TReader::TReader(TComponent* Root) : TFiler(Root) {}
TReader::~TReader() = default;

// FLoaded keeps the order components began loading, which is also the order in which Loaded is
// called later.
void TReader::BeginLoading(TComponent* Component) {
  FLoaded.push_back(Component);
  Component->SetComponentStateFlag(csLoading, true);
  Component->SetComponentStateFlag(csReading, true);
}

// Reads the whole tree into FRoot. Any failure before the Loaded calls undoes the components this
// reader created.
void TReader::ReadRoot(const TObjectNode& Node) {
  try {
    // The existing root must be of the described class or inherit from it.
    if (!FRoot->ClassInfo()->InheritsFrom(Node.ClassName))
      Fail(Node.Line, QStringLiteral("A %1 cannot be read from a description of a %2").arg(FRoot->ClassName(), Node.ClassName));
    BeginLoading(FRoot);
    // A name from the description is applied only to a root that has none yet.
    if (FRoot->GetName().isEmpty() && !Node.Name.isEmpty()) {
      try {
        // A second window of the same class beside the first becomes "Form1_1".
        QString name = Node.Name;
        if (TComponent* owner = FRoot->GetOwner())
          for (int i = 1; owner->FindComponent(name); ++i) name = QStringLiteral("%1_%2").arg(Node.Name).arg(i);
        FRoot->SetName(name);
      } catch (const Exception& e) {
        // Errors from SetName get the object's line attached.
        Fail(Node.Line, e.Message());
      }
    }
    // The root's properties are read at depth 1 and its children at depth 2, continuing the
    // parser's nesting limit.
    ReadProperties(FRoot, Node.Props, ComponentPath(FRoot), 1);
    for (const auto& child : Node.Children) ReadChild(FRoot, *child, 2);
    // Runs only after every child exists, so a property may name a component described further
    // down.
    ResolveFixups();
  } catch (...) {
    // Deletes what this read created and clears the loading flags before the error goes on.
    Abort();
    throw;
  }
  // From here on every component is the root's for good, whatever a Loaded does.
  for (TComponent* c : FLoaded) c->SetComponentStateFlag(csReading, false);
  // Loaded runs root first, then children in description order, depth first. An index loop lets
  // the failure path clear flags from the failing component onward.
  for (size_t i = 0; i < FLoaded.size(); ++i) {
    try {
      FLoaded[i]->Loaded();
    } catch (...) {
      // The rest will not be told: at least they do not stay in their loading state.
      for (size_t j = i; j < FLoaded.size(); ++j) FLoaded[j]->SetComponentStateFlag(csLoading, false);
      throw;
    }
  }
}

// Only components in FCreated are deleted; components that already existed keep living and just
// lose their csReading and csLoading flags.
void TReader::Abort() {
  // Last created first, so a component goes before those it may be inside of.
  while (!FCreated.empty()) {
    TComponent* c = FCreated.back();
    FCreated.pop_back();
    // Removing the component from FLoaded before deleting it keeps the flag loop below from
    // touching freed memory.
    FLoaded.erase(std::remove(FLoaded.begin(), FLoaded.end(), c), FLoaded.end());
    delete c;
  }
  for (TComponent* c : FLoaded) {
    c->SetComponentStateFlag(csReading, false);
    c->SetComponentStateFlag(csLoading, false);
  }
  FLoaded.clear();
  FFixups.clear();
}

// Reuses a component of that name the root already owns, otherwise creates one from the class
// registry with FRoot as owner.
void TReader::ReadChild(TComponent* Parent, const TObjectNode& Node, int Depth) {
  if (Depth > MaxDepth) Fail(Node.Line, QStringLiteral("The description is nested too deeply"));
  TComponent* c = Node.Name.isEmpty() ? nullptr : FRoot->FindComponent(Node.Name);
  const bool created = !c;
  if (c) {
    // FLoaded doubles as the record of components seen in this read, so the same name appearing
    // twice fails.
    if (std::find(FLoaded.begin(), FLoaded.end(), c) != FLoaded.end())
      Fail(Node.Line, QStringLiteral("A component named %1 already exists").arg(Node.Name));
    // A reused component must be of the described class or inherit from it.
    if (!c->ClassInfo()->InheritsFrom(Node.ClassName))
      Fail(Node.Line, QStringLiteral("A component named %1 already exists as a %2").arg(Node.Name, c->ClassName()));
  } else {
    const TClassInfo* info = GetClass(Node.ClassName);
    // Unknown classes throw their own exception type, so callers can tell them apart from other
    // read errors.
    if (!info) throw EClassNotFound(ClassNotFoundMessage(Node.ClassName, Node.Line));
    // Refused when the class cannot be instantiated or is not a component.
    if (!info->Create || !info->InheritsFrom(&TComponent::StaticClassInfo()))
      Fail(Node.Line, QStringLiteral("Cannot create a %1").arg(info->Name));
    try {
      // The pointer joins FCreated only after creation succeeds, so Abort never deletes something
      // that was not made.
      c = info->Create(FRoot);
    } catch (const ELineError&) {
      throw;
    } catch (const Exception& e) {
      Fail(Node.Line, QStringLiteral("Error creating %1: %2").arg(Node.Name, e.Message()));
    }
    FCreated.push_back(c);
  }
  BeginLoading(c);
  try {
    // A component the root made itself keeps its name as the code spelled it.
    if (created) c->SetName(Node.Name);
    // The parent is set before any property is read, so setters already see the component in its
    // place.
    c->SetParentComponent(Parent);
  } catch (const Exception& e) {
    Fail(Node.Line, QStringLiteral("Error reading %1: %2").arg(Node.Name, e.Message()));
  }
  ReadProperties(c, Node.Props, ComponentPath(c), Depth);
  for (const auto& child : Node.Children) ReadChild(c, *child, Depth + 1);
}

// Reads properties in description order, so a later line may overwrite an earlier one.
void TReader::ReadProperties(TPersistent* Instance, const std::vector<TPropNode>& Props, const QString& Path,
                             int Depth) {
  for (const TPropNode& p : Props) ReadProperty(Instance, p, Path, Depth);
}

// Every failure except an already placed ELineError is rethrown with this property's line and
// "Path.Name" in front.
void TReader::ReadProperty(TPersistent* Instance, const TPropNode& Prop, const QString& Path, int Depth) {
  const QString where = QStringLiteral("Error reading %1.%2: ").arg(Path, Prop.Name);
  try {
    // "Font.Size": walk the sub-objects first.
    const QStringList parts = Prop.Name.split(QLatin1Char('.'));
    TPersistent* target = Instance;
    QString path = Path;
    // Walks every dotted part but the last: for "Font.Size" on Button1 the target becomes the Font
    // object, path becomes "Button1.Font", and "Size" is set there.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
      const TPropInfo* sub = GetPropInfo(target, parts[i]);
      if (!sub) throw EValueError(QStringLiteral("Property %1 does not exist").arg(parts[i]));
      if (sub->Kind != tkClass || !sub->GetObject)
        throw EValueError(QStringLiteral("Property %1 has no properties of its own").arg(parts[i]));
      target = sub->GetObject(target);
      if (!target) throw EValueError(QStringLiteral("Property %1 holds no object").arg(parts[i]));
      path += QLatin1Char('.') + parts[i];
    }
    const QString& name = parts.last();
    if (const TPropInfo* info = GetPropInfo(target, name)) {
      ApplyValue(target, *info, Prop.Value, path, Depth);
      return;
    }
    // Not in the table: perhaps a name the class reads through DefineProperties.
    FValue = &Prop.Value;
    FConsumed = false;
    FDefineName = name;
    FDefineHandled = false;
    // Resets FValue and FDefineName on normal exit and on throw, so NextValue answers vaNull
    // outside this call.
    struct TClear {
      TReader* R;
      ~TClear() {
        R->FValue = nullptr;
        R->FDefineName.clear();
      }
    } clear{this};
    target->DefineProperties(this);
    // No DefineProperty call matched the name, so it is reported as unknown.
    if (!FDefineHandled) throw EValueError(QStringLiteral("Property %1 does not exist").arg(name));
  } catch (const ELineError&) {
    throw;  // from an item of a collection: placed already
  } catch (const Exception& e) {
    Fail(Prop.Line, where + e.Message());
  }
}

// Converts the parsed value according to the property's kind and hands it to the setter, throwing
// EValueError on a mismatch. ReadProperty adds the line and path to that error.
void TReader::ApplyValue(TPersistent* Instance, const TPropInfo& Prop, const TValueNode& V, const QString& Path,
                         int Depth) {
  auto need = [&](TValueType t) {
    if (V.Type != t)
      throw EValueError(QStringLiteral("%1 expected, found %2").arg(ValueTypeName(t), ValueTypeName(V.Type)));
  };
  // Every setter call passes through here, so a property without Set reports read-only instead of
  // crashing.
  auto set = [&](const TPropValue& value) {
    if (!Prop.Set) throw EValueError(QStringLiteral("Property %1 is read-only").arg(Prop.Name));
    Prop.Set(Prop, Instance, value);
  };
  switch (Prop.Kind) {
    case tkInteger:
    case tkInt64:
      // An integer property may accept names that its IdentToInt maps to numbers; any other
      // identifier is an error, not a fallback to zero.
      if (V.Type == vaIdent && Prop.IdentToInt) {
        int64_t n = 0;
        if (!Prop.IdentToInt(V.Text, n))
          throw EValueError(QStringLiteral("'%1' is not a name for a value of %2").arg(V.Text, Prop.Name));
        set(n);
        return;
      }
      need(vaInteger);
      set(V.Int);
      return;
    case tkFloat:
      // Integers widen to double; NAN and INF are accepted as identifiers in any letter case.
      if (V.Type == vaInteger) {
        set(static_cast<double>(V.Int));
      } else if (V.Type == vaIdent && V.Text.compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0) {
        set(std::numeric_limits<double>::quiet_NaN());
      } else if (V.Type == vaIdent && V.Text.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0) {
        set(HUGE_VAL);
      } else {
        need(vaFloat);
        set(V.Float);
      }
      return;
    // Only True or False in any letter case; numbers are refused.
    case tkBoolean:
      need(vaIdent);
      if (V.Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        set(true);
      else if (V.Text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        set(false);
      else
        throw EValueError(QStringLiteral("'%1' is not a Boolean").arg(V.Text));
      return;
    case tkString:
      need(vaString);
      set(V.Text);
      return;
    // IndexOf returns -1 for a name that is not a value of the enumeration.
    case tkEnumeration: {
      need(vaIdent);
      const int ord = Prop.Enum->IndexOf(V.Text);
      if (ord < 0) throw EValueError(QStringLiteral("'%1' is not a value of %2").arg(V.Text, Prop.Enum->Name));
      set(TOrdinal{ord});
      return;
    }
    case tkSet: {
      need(vaSet);
      uint64_t bits = 0;
      for (const QString& m : V.Names) {
        const int ord = Prop.Enum->IndexOf(m);
        // A member must exist and fit both the property's SetWidth and the 64-bit mask; a repeated
        // member just sets the same bit again.
        if (ord < 0 || ord >= Prop.SetWidth || ord >= 64)
          throw EValueError(QStringLiteral("'%1' is not a member of %2").arg(m, Prop.Enum->Name));
        bits |= uint64_t{1} << ord;
      }
      set(TSetBits{bits});
      return;
    }
    case tkBinary:
      need(vaBinary);
      set(V.Bytes);
      return;
    // A handler name is looked up among the root class's methods and must match the event type;
    // nil clears the handler.
    case tkMethod: {
      need(vaIdent);
      if (!Prop.SetHandler) throw EValueError(QStringLiteral("Property %1 is read-only").arg(Prop.Name));
      if (V.Text.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0) {
        Prop.SetHandler(Instance, nullptr, FRoot);
        return;
      }
      const TMethodInfo* m = FRoot->ClassInfo()->FindMethod(V.Text);
      if (!m) throw EValueError(QStringLiteral("Method %1 not found in %2").arg(V.Text, FRoot->ClassName()));
      if (m->Type != Prop.EventType)
        throw EValueError(QStringLiteral("Method %1 does not fit event %2").arg(m->Name, Prop.Name));
      Prop.SetHandler(Instance, m, FRoot);
      return;
    }
    // References are not set now. They are queued as fixups together with the full path and line
    // for a later error, because the target may not exist yet.
    case tkComponent:
      need(vaIdent);
      if (!Prop.Set) throw EValueError(QStringLiteral("Property %1 is read-only").arg(Prop.Name));
      if (V.Text.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0) {
        set(static_cast<TComponent*>(nullptr));
      } else {
        FFixups.push_back(TFixup{Instance, &Prop, V.Text, Path + QLatin1Char('.') + Prop.Name, V.Line});
      }
      return;
    // Every list element must be a string.
    case tkStrings: {
      need(vaList);
      QStringList lines;
      for (const TValueNode& item : V.Items) {
        if (item.Type != vaString)
          throw EValueError(QStringLiteral("A list of strings holds %1").arg(ValueTypeName(item.Type)));
        lines << item.Text;
      }
      set(lines);
      return;
    }
    // The collection is cleared and one item is added per described item, so existing items are
    // replaced, not merged.
    case tkCollection: {
      need(vaCollection);
      auto* collection = dynamic_cast<TCollection*>(Prop.GetObject(Instance));
      if (!collection) throw EValueError(QStringLiteral("Property %1 holds no collection").arg(Prop.Name));
      TUpdateScope<TCollection> scope(collection);
      collection->Clear();
      for (size_t i = 0; i < V.CollectionItems.size(); ++i) {
        TCollectionItem* item = collection->Add();
        // Gives paths such as "ListView1.Columns[2]" for errors inside the third item.
        const QString itemPath = QStringLiteral("%1.%2[%3]").arg(Path, Prop.Name).arg(i);
        ReadProperties(item, V.CollectionItems[i].Props, itemPath, Depth + 1);
      }
      return;
    }
    // A whole object cannot be given a value; its fields must be set with dotted names.
    case tkClass:
      throw EValueError(QStringLiteral("Property %1 is an object: give its own properties, %1.Name = ...").arg(Prop.Name));
    case tkUnknown:
      break;
  }
  // tkUnknown and any kind not handled above end here.
  throw EValueError(QStringLiteral("Property %1 cannot be read").arg(Prop.Name));
}

// Sets each queued reference once all components exist; each failure is reported with the fixup's
// own line and path.
void TReader::ResolveFixups() {
  // Taken out first: a setter that fails leaves nothing half-resolved behind.
  std::vector<TFixup> fixups;
  fixups.swap(FFixups);
  for (const TFixup& f : fixups) {
    const QStringList parts = f.Target.split(QLatin1Char('.'));
    TComponent* target = nullptr;
    // One part names the root (case-insensitive) or a component the root finds. Two parts work
    // only as "RootName.Child". Any other form stays unresolved.
    if (parts.size() == 1) {
      if (FRoot->GetName().compare(f.Target, Qt::CaseInsensitive) == 0)
        target = FRoot;
      else
        target = FRoot->FindComponent(f.Target);
    } else if (parts.size() == 2 && FRoot->GetName().compare(parts[0], Qt::CaseInsensitive) == 0) {
      target = FRoot->FindComponent(parts[1]);
    }
    if (!target) Fail(f.Line, QStringLiteral("Error reading %1: Unresolved reference to %2").arg(f.Path, f.Target));
    // Accepts checks the target against the property's type before the setter runs.
    if (!f.Prop->Accepts(target))
      Fail(f.Line, QStringLiteral("Error reading %1: %2 is a %3, not a %4")
                       .arg(f.Path, f.Target, target->ClassName(), f.Prop->TypeName()));
    try {
      f.Prop->Set(*f.Prop, f.Instance, target);
    } catch (const Exception& e) {
      Fail(f.Line, QStringLiteral("Error reading %1: %2").arg(f.Path, e.Message()));
    }
  }
}

// ------------------------------------------------------------------- DefineProperties

void TReader::DefineProperty(const QString& Name, const TReaderProc& ReadData, const TWriterProc&, bool) {
  // Acts only inside ReadProperty's offer and only for the first matching name; the writer
  // procedure is ignored here.
  if (!FValue || FDefineHandled || Name.compare(FDefineName, Qt::CaseInsensitive) != 0) return;
  FDefineHandled = true;
  if (ReadData) ReadData(*this);
}

void TReader::DefineBinaryProperty(const QString& Name, const TBinaryReaderProc& ReadData, const TBinaryWriterProc&,
                                   bool) {
  // The value is taken before the callback runs, so a non-binary value fails with a type error
  // even when ReadData is empty.
  if (!FValue || FDefineHandled || Name.compare(FDefineName, Qt::CaseInsensitive) != 0) return;
  FDefineHandled = true;
  const QByteArray data = ReadBinary();
  if (ReadData) ReadData(data);
}

// Answers vaNull once the value is consumed or when no value is on offer.
TValueType TReader::NextValue() const { return FValue && !FConsumed ? FValue->Type : vaNull; }

int TReader::Line() const { return FValue ? FValue->Line : 0; }

// Each offered value can be taken once. Expected vaNull accepts any type, which is how SkipValue
// discards one.
const TValueNode& TReader::TakeValue(TValueType Expected) {
  if (!FValue || FConsumed) throw EValueError(QStringLiteral("No value left to read"));
  if (Expected != vaNull && FValue->Type != Expected)
    throw EValueError(QStringLiteral("%1 expected, found %2").arg(ValueTypeName(Expected), ValueTypeName(FValue->Type)));
  FConsumed = true;
  return *FValue;
}

QString TReader::ReadIdent() { return TakeValue(vaIdent).Text; }
QString TReader::ReadString() { return TakeValue(vaString).Text; }

// The int64 from the tree must fit 32 bits, so 3000000000 fails here while ReadInt64 accepts it.
int32_t TReader::ReadInteger() {
  const int64_t v = TakeValue(vaInteger).Int;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EValueError(QStringLiteral("%1 is out of range for an Integer").arg(v));
  return static_cast<int32_t>(v);
}

int64_t TReader::ReadInt64() { return TakeValue(vaInteger).Int; }

// An integer value is accepted and widened, so "Ratio = 2" reads as 2.0.
double TReader::ReadFloat() {
  if (NextValue() == vaInteger) return static_cast<double>(TakeValue(vaInteger).Int);
  return TakeValue(vaFloat).Float;
}

bool TReader::ReadBoolean() {
  const QString s = TakeValue(vaIdent).Text;
  if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  throw EValueError(QStringLiteral("'%1' is not a Boolean").arg(s));
}

// Set members come back as names, unchecked.
QStringList TReader::ReadSet() { return TakeValue(vaSet).Names; }

// Applies the same all-strings rule as tkStrings properties.
QStringList TReader::ReadStrings() {
  const TValueNode& v = TakeValue(vaList);
  QStringList lines;
  for (const TValueNode& item : v.Items) {
    if (item.Type != vaString) throw EValueError(QStringLiteral("A list of strings holds %1").arg(ValueTypeName(item.Type)));
    lines << item.Text;
  }
  return lines;
}

QByteArray TReader::ReadBinary() { return TakeValue(vaBinary).Bytes; }

void TReader::SkipValue() { TakeValue(vaNull); }

// ---------------------------------------------------------------------------------------
// TWriter

namespace {

// Printable characters go inside quotes with quotes doubled, others as #codes, switching between
// the two as needed: "it's" plus a newline becomes 'it''s'#10. An empty string is written as ''.
QString QuoteString(const QString& S) {
  if (S.isEmpty()) return QStringLiteral("''");
  QString out;
  bool quoted = false;
  const qsizetype n = S.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = S.at(i);
    const char16_t u = c.unicode();
    bool plain = u >= 32 && u != 127;
    // A lone surrogate does not survive UTF-8: it goes by number.
    if (c.isHighSurrogate()) plain = i + 1 < n && S.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate()) plain = i > 0 && S.at(i - 1).isHighSurrogate();
    if (plain) {
      if (!quoted) {
        out += QLatin1Char('\'');
        quoted = true;
      }
      out += c;
      if (c == QLatin1Char('\'')) out += c;
    } else {
      if (quoted) {
        out += QLatin1Char('\'');
        quoted = false;
      }
      // The decimal UTF-16 unit matches what the lexer's #code reads back.
      out += QLatin1Char('#') + QString::number(u);
    }
  }
  if (quoted) out += QLatin1Char('\'');
  return out;
}

// Seventeen significant digits make the text read back as the same double. NAN and INF come out as
// identifiers, which the tkFloat case accepts, and -INF is read through the sign rule. A whole
// value such as 3 is written "3" and widened back to a float on reading.
QString FloatText(double V) {
  if (std::isnan(V)) return QStringLiteral("NAN");
  if (std::isinf(V)) return V > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  return QString::number(V, 'g', 17);
}

}  // namespace

// Two spaces per nesting level.
QString TWriter::Indent() const { return QString(FIndent * 2, QLatin1Char(' ')); }

// FPrefix puts sub-object names in front, so Size inside Font is written "Font.Size = ". FValues
// counts the values written for this property.
void TWriter::BeginProperty(const QString& Name) {
  FText += Indent() + FPrefix + Name + QStringLiteral(" = ");
  FValues = 0;
  FInProperty = true;
}

// Exactly one value per property; none or several is an error naming the property.
void TWriter::EndProperty(const QString& Name) {
  FInProperty = false;
  if (FValues != 1)
    throw EWriteError(QStringLiteral("Error writing %1%2: one value expected, %3 written").arg(FPrefix, Name).arg(FValues));
  FText += QLatin1Char('\n');
}

// Every Write* call starts here, which refuses a value outside a property or a second one inside
// it.
void TWriter::BeginValue() {
  if (!FInProperty || FValues > 0) throw EWriteError(QStringLiteral("A value written outside a property"));
  ++FValues;
}

void TWriter::WriteIdent(const QString& Ident) {
  BeginValue();
  FText += Ident;
}

void TWriter::WriteString(const QString& Value) {
  BeginValue();
  FText += QuoteString(Value);
}

void TWriter::WriteInteger(int64_t Value) {
  BeginValue();
  FText += QString::number(Value);
}

void TWriter::WriteFloat(double Value) {
  BeginValue();
  FText += FloatText(Value);
}

void TWriter::WriteBoolean(bool Value) {
  BeginValue();
  FText += Value ? QStringLiteral("True") : QStringLiteral("False");
}

void TWriter::WriteSet(const QStringList& Members) {
  BeginValue();
  FText += QLatin1Char('[') + Members.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Each string goes on its own line, indented one step below the property; an empty list is written
// "()".
void TWriter::WriteStrings(const QStringList& Lines) {
  BeginValue();
  FText += QLatin1Char('(');
  for (const QString& s : Lines) FText += QLatin1Char('\n') + Indent() + QStringLiteral("  ") + QuoteString(s);
  FText += QLatin1Char(')');
}

// Uppercase hex, 64 digits (32 bytes) per line; the reader's ReadHex skips the blanks and newlines
// in between.
void TWriter::WriteBinary(const QByteArray& Data) {
  BeginValue();
  FText += QLatin1Char('{');
  const QByteArray hex = Data.toHex().toUpper();
  for (qsizetype i = 0; i < hex.size(); i += 64)
    FText += QLatin1Char('\n') + Indent() + QStringLiteral("  ") + QString::fromLatin1(hex.mid(i, 64));
  FText += QLatin1Char('}');
}

// A defined property is written only when HasData is true and a writer is present; its names take
// the current FPrefix.
void TWriter::DefineProperty(const QString& Name, const TReaderProc&, const TWriterProc& WriteData, bool HasData) {
  if (!HasData || !WriteData) return;
  BeginProperty(Name);
  WriteData(*this);
  EndProperty(Name);
}

void TWriter::DefineBinaryProperty(const QString& Name, const TBinaryReaderProc&, const TBinaryWriterProc& WriteData,
                                   bool HasData) {
  if (!HasData || !WriteData) return;
  BeginProperty(Name);
  WriteBinary(WriteData());
  EndProperty(Name);
}

// Writes the root by its name and components owned by the root by their bare names, both of which
// ResolveFixups can find. For anything else it returns empty, and the property is left out.
QString TWriter::ReferenceName(TComponent* Target) const {
  if (Target == FRoot) return Target->GetName();
  if (Target->GetName().isEmpty()) return {};
  if (Target->GetOwner() == FRoot) return Target->GetName();
  // Only names the reader can resolve are written.
  return {};
}

// FWritten refuses a component that GetChildren offers a second time. Children are written by
// recursion through the GetChildren callback, with FRoot passed along.
void TWriter::WriteComponent(TComponent* Component) {
  if (std::find(FWritten.begin(), FWritten.end(), Component) != FWritten.end())
    throw EWriteError(QStringLiteral("%1 is listed twice as a child").arg(ComponentPath(Component)));
  FWritten.push_back(Component);
  TWritingScope writing(Component);
  FText += Indent() + QStringLiteral("object ");
  if (!Component->GetName().isEmpty()) FText += Component->GetName() + QStringLiteral(": ");
  FText += Component->ClassName() + QLatin1Char('\n');
  ++FIndent;
  // Top-level properties carry no prefix and start at depth 1.
  WriteProperties(Component, QString(), 1);
  Component->GetChildren([this](TComponent* Child) { WriteComponent(Child); }, FRoot);
  --FIndent;
  FText += Indent() + QStringLiteral("end\n");
}

// Writes the listed properties first, then the defined ones, with FPrefix set to Prefix so defined
// names get the same dotted path. The outer prefix is restored afterwards.
void TWriter::WriteProperties(TPersistent* Instance, const QString& Prefix, int Depth) {
  if (Depth > MaxDepth) throw EWriteError(QStringLiteral("Objects nested too deeply at %1").arg(Prefix));
  for (const TPropInfo* p : Instance->ClassInfo()->AllProperties()) WriteProperty(Instance, *p, Prefix, Depth);
  const QString saved = FPrefix;
  FPrefix = Prefix;
  Instance->DefineProperties(this);
  FPrefix = saved;
}

// Properties that IsStoredProp rejects are left out entirely. TRestore puts FPrefix back on every
// exit, including throws.
void TWriter::WriteProperty(TPersistent* Instance, const TPropInfo& Prop, const QString& Prefix, int Depth) {
  if (!IsStoredProp(Instance, Prop)) return;
  const QString saved = FPrefix;
  FPrefix = Prefix;
  struct TRestore {
    QString& Target;
    QString Value;
    ~TRestore() { Target = Value; }
  } restore{FPrefix, saved};

  const TPropValue v = Prop.Get(Instance);
  switch (Prop.Kind) {
    // A sub-object gets no line of its own; its properties follow with "Name." added to the
    // prefix, and a null object writes nothing.
    case tkClass: {
      TPersistent* sub = Prop.GetObject(Instance);
      if (sub) WriteProperties(sub, Prefix + Prop.Name + QLatin1Char('.'), Depth + 1);
      return;
    }
    case tkMethod: {
      const QString name = GetHandlerName(Instance, Prop, FRoot);
      // An unnamed or empty handler leaves the line out.
      if (name.isEmpty()) return;
      BeginProperty(Prop.Name);
      WriteIdent(name);
      break;
    }
    case tkComponent: {
      TComponent* target = std::get<TComponent*>(v);
      const QString name = target ? ReferenceName(target) : QString();
      // A null reference, or one the reader could not resolve, is not written, so reading leaves
      // such a property unchanged.
      if (name.isEmpty()) return;
      BeginProperty(Prop.Name);
      WriteIdent(name);
      break;
    }
    case tkCollection: {
      auto* collection = dynamic_cast<TCollection*>(Prop.GetObject(Instance));
      if (!collection) return;
      BeginProperty(Prop.Name);
      // The value is counted here because WriteCollection emits its text directly without a Write*
      // call.
      BeginValue();
      WriteCollection(collection, Depth);
      break;
    }
    case tkBoolean:
      BeginProperty(Prop.Name);
      WriteBoolean(std::get<bool>(v));
      break;
    case tkInteger:
    case tkInt64: {
      // A value that IntToIdent names is written by that name, otherwise as a number.
      const QString ident = Prop.IntToIdent ? Prop.IntToIdent(std::get<int64_t>(v)) : QString();
      BeginProperty(Prop.Name);
      if (ident.isEmpty())
        WriteInteger(std::get<int64_t>(v));
      else
        WriteIdent(ident);
      break;
    }
    case tkFloat:
      BeginProperty(Prop.Name);
      WriteFloat(std::get<double>(v));
      break;
    case tkString:
      BeginProperty(Prop.Name);
      WriteString(std::get<QString>(v));
      break;
    case tkEnumeration: {
      // An ordinal without a name would not read back, so writing fails instead.
      const QString name = Prop.Enum->NameOf(std::get<TOrdinal>(v).Value);
      if (name.isEmpty())
        throw EWriteError(QStringLiteral("Error writing %1%2: ordinal %3 has no name in %4")
                              .arg(Prefix, Prop.Name).arg(std::get<TOrdinal>(v).Value).arg(Prop.Enum->Name));
      BeginProperty(Prop.Name);
      WriteIdent(name);
      break;
    }
    case tkSet: {
      QStringList members;
      const uint64_t bits = std::get<TSetBits>(v).Value;
      // Members are listed in ascending ordinal order; a set bit without a name aborts the write.
      for (int i = 0; i < 64; ++i)
        if (bits & (uint64_t{1} << i)) {
          const QString name = Prop.Enum->NameOf(i);
          if (name.isEmpty())
            throw EWriteError(QStringLiteral("Error writing %1%2: member %3 has no name in %4")
                                  .arg(Prefix, Prop.Name).arg(i).arg(Prop.Enum->Name));
          members << name;
        }
      BeginProperty(Prop.Name);
      WriteSet(members);
      break;
    }
    case tkBinary:
      BeginProperty(Prop.Name);
      WriteBinary(std::get<QByteArray>(v));
      break;
    case tkStrings:
      BeginProperty(Prop.Name);
      WriteStrings(std::get<QStringList>(v));
      break;
    // Properties of unknown kind are skipped.
    case tkUnknown:
      return;
  }
  // Every branch that did not return wrote exactly one value, which EndProperty checks.
  EndProperty(Prop.Name);
}

// Writes "<", then one "item ... end" block per item, then ">". The item properties go through
// BeginProperty and EndProperty, which overwrite the property state, so the end of this method
// restores it for the caller's EndProperty.
void TWriter::WriteCollection(TCollection* Collection, int Depth) {
  FText += QLatin1Char('<');
  const QString outerPrefix = FPrefix;
  ++FIndent;
  for (int i = 0; i < Collection->GetCount(); ++i) {
    FText += QLatin1Char('\n') + Indent() + QStringLiteral("item\n");
    ++FIndent;
    // Item properties are written without the outer prefix, as the reader expects inside an item.
    FPrefix.clear();
    WriteProperties(Collection->GetItem(i), QString(), Depth + 1);
    FPrefix = outerPrefix;
    --FIndent;
    FText += Indent() + QStringLiteral("end");
  }
  --FIndent;
  FText += QLatin1Char('>');
  // The items' own properties used the property state; the collection is the one value.
  FInProperty = true;
  FValues = 1;
}

// ---------------------------------------------------------------------------------------
// Entry points

void ReadRootFromText(TComponent* Root, const QString& Text) {
  // The whole text is parsed before the reader exists, so a syntax error leaves Root untouched.
  if (!Root) throw EReadError(QStringLiteral("No component to read into"));
  const std::unique_ptr<TObjectNode> tree = TParser(Text).ParseDescription();
  TReader reader(Root);
  reader.ReadRoot(*tree);
}

// The new root has no owner and is held by the unique_ptr, so a throwing ReadRoot deletes it once
// Abort has removed the children it created.
std::unique_ptr<TComponent> ReadComponentFromText(const QString& Text) {
  const std::unique_ptr<TObjectNode> tree = TParser(Text).ParseDescription();
  const TClassInfo* info = GetClass(tree->ClassName);
  if (!info) throw EClassNotFound(ClassNotFoundMessage(tree->ClassName, tree->Line));
  if (!info->Create) Fail(tree->Line, QStringLiteral("Cannot create a %1").arg(info->Name));
  std::unique_ptr<TComponent> root(info->Create(nullptr));
  TReader reader(root.get());
  reader.ReadRoot(*tree);
  return root;
}

namespace {

// The file is decoded as UTF-8.
QString ReadTextFile(const QString& FileName) {
  QFile f(FileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EReadError(QStringLiteral("Cannot open %1: %2").arg(FileName, f.errorString()));
  return QString::fromUtf8(f.readAll());
}

// One function-local list shared by every call, kept in the order directories were added.
QStringList& ResourceDirs() {
  static QStringList dirs;
  return dirs;
}

}  // namespace

void ReadRootFromFile(TComponent* Root, const QString& FileName) { ReadRootFromText(Root, ReadTextFile(FileName)); }

std::unique_ptr<TComponent> ReadComponentFromFile(const QString& FileName) {
  return ReadComponentFromText(ReadTextFile(FileName));
}

QString WriteComponentToText(TComponent* Root) {
  if (!Root) throw EWriteError(QStringLiteral("No component to write"));
  TWriter writer(Root);
  writer.WriteComponent(Root);
  return writer.FText;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any existing file as it was.
void WriteComponentToFile(TComponent* Root, const QString& FileName) {
  const QByteArray data = WriteComponentToText(Root).toUtf8();
  QSaveFile f(FileName);
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
    throw EWriteError(QStringLiteral("Cannot write %1: %2").arg(FileName, f.errorString()));
}

// Adding a directory that is already listed does nothing.
void AddResourceDirectory(const QString& Dir) {
  if (!ResourceDirs().contains(Dir)) ResourceDirs().append(Dir);
}

void RemoveResourceDirectory(const QString& Dir) { ResourceDirs().removeAll(Dir); }

// Searches the added directories first, then "resources" beside the executable (only when an
// application object exists), then the Qt resource path; the first existing file wins, and empty
// means none was found.
QString FindResourceFile(const QString& Name) {
  QStringList dirs = ResourceDirs();
  if (QCoreApplication::instance())
    dirs << QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
  dirs << QStringLiteral(":/resources");
  for (const QString& dir : dirs) {
    const QString path = QDir(dir).filePath(Name);
    if (QFile::exists(path)) return path;
  }
  return {};
}

// A missing resource is reported by name before any file is opened.
void ReadRootFromResource(TComponent* Root, const QString& Name) {
  const QString path = FindResourceFile(Name);
  if (path.isEmpty()) throw EReadError(QStringLiteral("Resource %1 not found").arg(Name));
  ReadRootFromFile(Root, path);
}
