/*
 * Implements run-time type information: enumeration names and set text, class tables linked
 * through Parent, a process-wide registry of classes keyed by lower-cased name, and reading or
 * writing published properties by value or as text. Property access finds a TPropInfo through the
 * instance's ClassInfo and then calls its Get, Set, SetHandler or HandlerName callbacks. Event
 * handlers are looked up by method name on the instance, its owners or a given lookup root.
 * Enumeration members, properties, methods and classes are matched without regard to case.
 */
#include "platform/runtime/TypInfo.h"

#include <QHash>
#include <algorithm>
#include <cctype>

// ---------------------------------------------------------------------------------------
// Enumerations and sets

int TEnumInfo::IndexOf(const QString& MemberName) const {
  // Linear search; the first case-insensitive match wins, and -1 means no member has that name.
  for (size_t i = 0; i < Names.size(); ++i)
    if (Names[i].compare(MemberName, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

QString TEnumInfo::NameOf(int Ordinal) const {
  // An ordinal outside 0 to Count()-1 yields an empty string.
  return Ordinal >= 0 && Ordinal < Count() ? Names[static_cast<size_t>(Ordinal)] : QString();
}

// Bits 0b101 over names A, B and C give "[A, C]". A set bit with no name prints its number, e.g.
// "40", and no bits give "[]".
QString SetToText(const TEnumInfo& Info, uint64_t Bits) {
  QStringList names;
  for (int i = 0; i < 64; ++i)
    if (Bits & (uint64_t{1} << i)) {
      const QString n = Info.NameOf(i);
      names << (n.isEmpty() ? QString::number(i) : n);
    }
  return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

uint64_t TextToSet(const TEnumInfo& Info, int Width, const QString& Text) {
  QString body = Text.trimmed();
  // Brackets are optional but must pair; a lone "[" is refused, while "[]" gives an empty set.
  if (body.startsWith(QLatin1Char('[')) != body.endsWith(QLatin1Char(']')) ||
      (body.startsWith(QLatin1Char('[')) && body.size() < 2))
    throw EConvertError(QStringLiteral("'%1' is not a set of %2").arg(Text, Info.Name));
  if (body.startsWith(QLatin1Char('['))) body = body.mid(1, body.size() - 2);
  uint64_t bits = 0;
  if (body.trimmed().isEmpty()) return bits;
  for (const QString& part : body.split(QLatin1Char(','))) {
    const QString name = part.trimmed();
    const int ord = Info.IndexOf(name);
    // An ordinal at or past Width is refused even if the name exists: with Width 3, the member at
    // ordinal 3 cannot be set. Text "A, C" gives bits 0b101.
    if (ord < 0 || ord >= Width || ord >= 64)
      throw EConvertError(QStringLiteral("'%1' is not a member of %2").arg(name, Info.Name));
    bits |= uint64_t{1} << ord;
  }
  return bits;
}

// ---------------------------------------------------------------------------------------
// Class tables

bool TClassInfo::InheritsFrom(const TClassInfo* Other) const {
  // Walks from this class up through Parent, so a class counts as inheriting from itself; a null
  // Other never matches.
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == Other) return true;
  return false;
}

bool TClassInfo::InheritsFrom(const QString& ClassName) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c->Name.compare(ClassName, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Searches the nearest class first and, within a class, the last entry first, so a property
// redeclared in a subclass hides the parent's.
const TPropInfo* TClassInfo::FindProperty(const QString& PropName) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (auto it = c->Properties.rbegin(); it != c->Properties.rend(); ++it)
      if (it->Name.compare(PropName, Qt::CaseInsensitive) == 0) return &*it;
  return nullptr;
}

// Nearest class first; within one class, the first matching method wins.
const TMethodInfo* TClassInfo::FindMethod(const QString& MethodName) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TMethodInfo& m : c->Methods)
      if (m.Name.compare(MethodName, Qt::CaseInsensitive) == 0) return &m;
  return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::AllProperties() const {
  // The chain is walked root first, and a redeclared property replaces its ancestor's entry in
  // place: base [Name, Left] and derived [Left, Color] give [Name, derived Left, Color].
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = this; c; c = c->Parent) chain.push_back(c);
  std::vector<const TPropInfo*> list;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const TPropInfo& p : (*it)->Properties) {
      auto same = std::find_if(list.begin(), list.end(), [&](const TPropInfo* q) {
        return q->Name.compare(p.Name, Qt::CaseInsensitive) == 0;
      });
      if (same != list.end())
        *same = &p;
      else
        list.push_back(&p);
    }
  return list;
}

// ---------------------------------------------------------------------------------------
// Registry

namespace {

QHash<QString, const TClassInfo*>& Registry() {
  // A function-local static is built on first use, so registration from other static initialisers
  // finds it ready.
  static QHash<QString, const TClassInfo*> registry;
  return registry;
}

}  // namespace

// Registering the same info twice is accepted; a different info whose name differs only in case is
// refused. Null is ignored.
void RegisterClassInfo(const TClassInfo* Info) {
  if (!Info) return;
  const QString key = Info->Name.toLower();
  const TClassInfo* known = Registry().value(key);
  if (known && known != Info)
    throw EComponentError(QStringLiteral("A class named %1 is already registered").arg(Info->Name));
  Registry().insert(key, Info);
}

void UnRegisterClassInfo(const TClassInfo* Info) {
  if (!Info) return;
  const QString key = Info->Name.toLower();
  // Removes the entry only if it is this very info, so unregistering a same-named stranger leaves
  // the registered one in place.
  if (Registry().value(key) == Info) Registry().remove(key);
}

// GetClass returns null for an unknown name, while FindClass raises EClassNotFound.
const TClassInfo* GetClass(const QString& ClassName) { return Registry().value(ClassName.toLower()); }

const TClassInfo* FindClass(const QString& ClassName) {
  const TClassInfo* info = GetClass(ClassName);
  if (!info) throw EClassNotFound(ClassNotFoundMessage(ClassName));
  return info;
}

namespace {
bool& StartedFlag() {
  static bool started = false;
  return started;
}
}  // namespace

void SetLibraryStarted(bool Started) { StartedFlag() = Started; }
bool LibraryStarted() { return StartedFlag(); }

// The line is added only when positive; the startup hint is added while LibraryStarted is false.
QString ClassNotFoundMessage(const QString& ClassName, int Line) {
  QString text = QStringLiteral("Class %1 not found").arg(ClassName);
  if (Line > 0) text += QStringLiteral(" (line %1)").arg(Line);
  if (!LibraryStarted())
    text += QStringLiteral(
        "; the library has not been started: hold a TORVStartup (views/ORVStartup.h) before "
        "reading stored descriptions");
  return text;
}

// ---------------------------------------------------------------------------------------
// Helpers of the builder

namespace typinfo_detail {

// Maps a kind to the index of its alternative in TPropValue, with several kinds sharing one:
// tkString and tkMethod both give 4, and tkClass and tkCollection both give 9. tkUnknown gives 0.
size_t AlternativeOf(TTypeKind Kind) {
  switch (Kind) {
    case tkBoolean: return 1;
    case tkInteger:
    case tkInt64: return 2;
    case tkFloat: return 3;
    case tkString:
    case tkMethod: return 4;
    case tkEnumeration: return 5;
    case tkSet: return 6;
    case tkStrings: return 7;
    case tkBinary: return 8;
    case tkClass:
    case tkCollection: return 9;
    case tkComponent: return 10;
    case tkUnknown: break;
  }
  return 0;
}

void BadValue(const TPropInfo& Prop, const QString& Why) {
  throw EPropertyError(QStringLiteral("Invalid value for %1: %2").arg(Prop.Name, Why));
}

const TPropValue& CheckAlternative(const TPropInfo& Prop, const TPropValue& Value, size_t Index) {
  // BadValue always throws, so a mismatched alternative never reaches the return.
  if (Value.index() != Index)
    BadValue(Prop, QStringLiteral("a %1 value is expected").arg(Prop.TypeName()));
  return Value;
}

void SubscribeReference(TObject* Instance, TComponent* Target) {
  // Only a TComponent instance is passed to Target's FreeNotification; other objects are left
  // alone.
  if (auto* c = dynamic_cast<TComponent*>(Instance)) Target->FreeNotification(c);
}

void ApplyStrings(TPersistent* Strings, const QStringList& Lines) {
  auto* s = dynamic_cast<TStrings*>(Strings);
  if (!s) throw EPropertyError(QStringLiteral("The property holds no list of strings"));
  s->SetStrings(Lines);
}

void AssignObject(const TPropInfo& Prop, TPersistent* Dest, TPersistent* Source) {
  // A property whose object is null cannot be assigned; Source may still be null and is passed on
  // to Assign.
  if (!Dest) throw EPropertyError(QStringLiteral("%1 has no object to assign to").arg(Prop.Name));
  Dest->Assign(Source);
}

}  // namespace typinfo_detail

// ---------------------------------------------------------------------------------------
// Access by name

namespace {

const TPropInfo& NeedProp(const TObject* Instance, const QString& PropName) {
  const TPropInfo* p = GetPropInfo(Instance, PropName);
  // A null Instance also lands here, because GetPropInfo returns null for it.
  if (!p) throw EPropertyError(QStringLiteral("Property %1 does not exist").arg(PropName));
  return *p;
}

// The components whose method tables an event of Instance may name: the instance and its
// owners, nearest first.
std::vector<TObject*> HandlerRoots(const TObject* Instance, TObject* LookupRoot) {
  std::vector<TObject*> roots;
  // An explicit LookupRoot is the only root, and owners are not searched.
  if (LookupRoot) {
    roots.push_back(LookupRoot);
    return roots;
  }
  roots.push_back(const_cast<TObject*>(Instance));
  if (auto* c = dynamic_cast<const TComponent*>(Instance))
    for (TComponent* o = c->GetOwner(); o; o = o->GetOwner()) roots.push_back(o);
  return roots;
}

void SetHandlerByName(TObject* Instance, const TPropInfo& Prop, const QString& Name, TObject* LookupRoot) {
  if (!Prop.SetHandler) throw EPropertyError(QStringLiteral("Property %1 is read-only").arg(Prop.Name));
  // An empty name clears the handler. Otherwise the first root, nearest first, whose class has the
  // method is stored together with the handler.
  if (Name.isEmpty()) {
    Prop.SetHandler(Instance, nullptr, nullptr);
    return;
  }
  for (TObject* root : HandlerRoots(Instance, LookupRoot))
    if (const TMethodInfo* m = root->ClassInfo()->FindMethod(Name)) {
      Prop.SetHandler(Instance, m, root);
      return;
    }
  throw EPropertyError(QStringLiteral("Method %1 not found").arg(Name));
}

TComponent* ComponentByName(TObject* Instance, const QString& Name, TObject* LookupRoot) {
  std::vector<TComponent*> scopes;
  // LookupRoot is tried first if it is a component, then Instance's owners, nearest first;
  // Instance itself is never a scope. Each scope matches its own name before its children's.
  if (auto* r = dynamic_cast<TComponent*>(LookupRoot)) scopes.push_back(r);
  if (auto* c = dynamic_cast<TComponent*>(Instance))
    for (TComponent* o = c->GetOwner(); o; o = o->GetOwner()) scopes.push_back(o);
  for (TComponent* scope : scopes) {
    if (scope->GetName().compare(Name, Qt::CaseInsensitive) == 0) return scope;
    if (TComponent* found = scope->FindComponent(Name)) return found;
  }
  throw EPropertyError(QStringLiteral("Component %1 not found").arg(Name));
}

}  // namespace

std::vector<const TPropInfo*> GetPropList(const TObject* Instance) {
  // A null Instance gives an empty list here and a null TPropInfo in GetPropInfo.
  return Instance ? Instance->ClassInfo()->AllProperties() : std::vector<const TPropInfo*>();
}

const TPropInfo* GetPropInfo(const TObject* Instance, const QString& PropName) {
  return Instance ? Instance->ClassInfo()->FindProperty(PropName) : nullptr;
}

QString GetHandlerName(const TObject* Instance, const TPropInfo& Prop, const TObject* Root) {
  return Prop.HandlerName ? Prop.HandlerName(Instance, Root) : QString();
}

TPropValue GetPropValue(const TObject* Instance, const QString& PropName) {
  const TPropInfo& p = NeedProp(Instance, PropName);
  // An event's value is its handler name as seen from the first root that reports one, or an empty
  // string when no root does.
  if (p.Kind == tkMethod) {
    for (TObject* root : HandlerRoots(Instance, nullptr)) {
      const QString name = p.HandlerName(Instance, root);
      if (!name.isEmpty()) return name;
    }
    return QString();
  }
  return p.Get(Instance);
}

void SetPropValue(TObject* Instance, const QString& PropName, const TPropValue& Value, TObject* LookupRoot) {
  const TPropInfo& p = NeedProp(Instance, PropName);
  if (p.Kind == tkMethod) {
    // A handler can only be set by name, so any other alternative is refused.
    const QString* name = std::get_if<QString>(&Value);
    if (!name) typinfo_detail::BadValue(p, QStringLiteral("a handler name is expected"));
    SetHandlerByName(Instance, p, *name, LookupRoot);
    return;
  }
  if (!p.Set) throw EPropertyError(QStringLiteral("Property %1 is read-only").arg(p.Name));
  p.Set(p, Instance, Value);
}

QString GetPropText(const TObject* Instance, const QString& PropName) {
  return GetPropText(Instance, NeedProp(Instance, PropName));
}

QString GetPropText(const TObject* Instance, const TPropInfo& Prop) {
  // Events reuse GetPropValue, so the name is resolved the same way as there.
  if (Prop.Kind == tkMethod) return std::get<QString>(GetPropValue(Instance, Prop.Name));
  const TPropValue v = Prop.Get(Instance);
  switch (Prop.Kind) {
    case tkBoolean: return std::get<bool>(v) ? QStringLiteral("True") : QStringLiteral("False");
    case tkInteger:
    case tkInt64:
      // IntToIdent is tried first; an empty identifier falls back to the number.
      if (Prop.IntToIdent) {
        const QString ident = Prop.IntToIdent(std::get<int64_t>(v));
        if (!ident.isEmpty()) return ident;
      }
      if (Prop.MinValue == 0 && std::get<int64_t>(v) < 0)  // an unsigned 64-bit value
        return QString::number(static_cast<uint64_t>(std::get<int64_t>(v)));
      return QString::number(std::get<int64_t>(v));
    // Seventeen significant digits let the text read back as the same double.
    case tkFloat: return QString::number(std::get<double>(v), 'g', 17);
    case tkString: return std::get<QString>(v);
    case tkEnumeration: return Prop.Enum->NameOf(std::get<TOrdinal>(v).Value);
    case tkSet: return SetToText(*Prop.Enum, std::get<TSetBits>(v).Value);
    // Bytes 0x0A and 0xFF become "0AFF".
    case tkBinary: return QString::fromLatin1(std::get<QByteArray>(v).toHex().toUpper());
    case tkComponent: {
      TComponent* c = std::get<TComponent*>(v);
      return c ? c->GetName() : QString();
    }
    case tkStrings: return std::get<QStringList>(v).join(QLatin1Char('\n'));
    default: break;
  }
  throw EPropertyError(QStringLiteral("Property %1 has no text form").arg(Prop.Name));
}

void SetPropText(TObject* Instance, const QString& PropName, const QString& Text, TObject* LookupRoot) {
  SetPropText(Instance, NeedProp(Instance, PropName), Text, LookupRoot);
}

void SetPropText(TObject* Instance, const TPropInfo& Prop, const QString& Text, TObject* LookupRoot) {
  // bad always throws, naming the text and the property's type.
  auto bad = [&]() { typinfo_detail::BadValue(Prop, QStringLiteral("'%1' is not a %2").arg(Text, Prop.TypeName())); };
  if (Prop.Kind == tkMethod) {
    SetHandlerByName(Instance, Prop, Text.trimmed(), LookupRoot);
    return;
  }
  if (!Prop.Set) throw EPropertyError(QStringLiteral("Property %1 is read-only").arg(Prop.Name));
  const QString t = Text.trimmed();
  TPropValue v;
  bool ok = false;
  switch (Prop.Kind) {
    case tkBoolean:
      if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) v = true;
      else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) v = false;
      else bad();
      break;
    case tkInteger:
    case tkInt64: {
      int64_t n = 0;
      // Tried in order: IdentToInt, then "$" hex ("$FF" gives 255), then signed decimal, then
      // unsigned decimal when MinValue is 0, where "18446744073709551615" is stored as -1.
      if (Prop.IdentToInt && Prop.IdentToInt(t, n)) {
        ok = true;
      } else if (t.startsWith(QLatin1Char('$'))) {
        n = static_cast<int64_t>(t.mid(1).toULongLong(&ok, 16));
      } else {
        n = t.toLongLong(&ok);
        if (!ok && Prop.MinValue == 0) n = static_cast<int64_t>(t.toULongLong(&ok));
      }
      if (!ok) bad();
      v = n;
      break;
    }
    case tkFloat: {
      const double d = t.toDouble(&ok);
      if (!ok) bad();
      v = d;
      break;
    }
    // Strings keep the untrimmed text; every other kind parses the trimmed text.
    case tkString: v = Text; break;
    case tkEnumeration: {
      const int ord = Prop.Enum->IndexOf(t);
      if (ord < 0) typinfo_detail::BadValue(Prop, QStringLiteral("'%1' is not a value of %2").arg(t, Prop.Enum->Name));
      v = TOrdinal{ord};
      break;
    }
    case tkSet:
      try {
        v = TSetBits{TextToSet(*Prop.Enum, Prop.SetWidth, t)};
      } catch (const EConvertError& e) {
        // Set errors are raised again as EPropertyError, so callers see one exception type per
        // property.
        typinfo_detail::BadValue(Prop, e.Message());
      }
      break;
    case tkBinary: {
      const QByteArray hex = t.toLatin1();
      for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) bad();
      // Each character must be a hex digit and the length must be even, so "ABC" is refused.
      if (hex.size() % 2) bad();
      v = QByteArray::fromHex(hex);
      break;
    }
    case tkComponent:
      // Empty text clears the reference instead of looking up a component.
      v = t.isEmpty() ? nullptr : ComponentByName(Instance, t, LookupRoot);
      break;
    case tkStrings: {
      TStringList lines;
      // The untrimmed text is split into lines by a TStringList and passed on as a list.
      lines.SetText(Text);
      v = lines.ToStringList();
      break;
    }
    default: throw EPropertyError(QStringLiteral("Property %1 has no text form").arg(Prop.Name));
  }
  Prop.Set(Prop, Instance, v);
}

bool IsStoredProp(const TObject* Instance, const QString& PropName) {
  return IsStoredProp(Instance, NeedProp(Instance, PropName));
}

bool IsStoredProp(const TObject* Instance, const TPropInfo& Prop) {
  // Checks run in order: NeverStored, then events, which need a setter, an assigned handler and a
  // passing StoredTest, then Writable, and then StoredTest, which decides alone when present.
  if (Prop.NeverStored) return false;
  if (Prop.Kind == tkMethod) return Prop.SetHandler && Prop.HandlerAssigned(Instance) && (!Prop.StoredTest || Prop.StoredTest(Instance));
  if (!Prop.Writable) return false;
  if (Prop.StoredTest) return Prop.StoredTest(Instance);
  // Objects are stored when present, lists and collections when non-empty, and other kinds when
  // there is no default or the value differs from it.
  switch (Prop.Kind) {
    case tkClass: return Prop.GetObject(Instance) != nullptr;
    case tkStrings: {
      auto* s = dynamic_cast<const TStrings*>(Prop.GetObject(Instance));
      return s && s->GetCount() > 0;
    }
    case tkCollection: {
      auto* c = dynamic_cast<const TCollection*>(Prop.GetObject(Instance));
      return c && c->GetCount() > 0;
    }
    case tkComponent: return std::get<TComponent*>(Prop.Get(Instance)) != nullptr;
    default: return !Prop.HasDefault || Prop.Get(Instance) != Prop.Default;
  }
}

void AssignPublishedProperties(TPersistent* Dest, const TPersistent* Source) {
  if (!Dest || !Source || Dest == Source) return;
  // Dest must be Source's class or a descendant, so every property of Source exists on Dest; the
  // reverse direction is refused.
  if (!Dest->ClassInfo()->InheritsFrom(Source->ClassInfo()))
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(Source->ClassName(), Dest->ClassName()));
  for (const TPropInfo* p : Source->ClassInfo()->AllProperties()) {
    // Never-stored properties (a component's name among them) are no part of the value.
    if (p->NeverStored || p->Kind == tkMethod) continue;
    // Sub-objects are copied property by property into Dest's existing object, never by swapping
    // pointers; when either side is null, nothing is copied.
    if (p->Kind == tkClass) {
      TPersistent* to = p->GetObject(Dest);
      TPersistent* from = p->GetObject(Source);
      if (to && from) AssignPublishedProperties(to, from);
    } else if (p->Kind == tkCollection) {
      TPersistent* to = p->GetObject(Dest);
      // Collections are copied whole through Assign.
      if (to) to->Assign(p->GetObject(Source));
    } else if (p->Set) {
      // Properties without a setter are skipped.
      p->Set(*p, Dest, p->Get(Source));
    }
  }
}
