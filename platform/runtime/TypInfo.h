// Published property tables: one per class, read by the stored-description reader and
// writer (platform/runtime/Filer.h) and by the settings store's object streaming.
//
// A class builds its table once, next to the class, from its accessor pointers; the kind
// of each property follows from the getter's type:
//
//   const TClassInfo& TMyComp::StaticClassInfo() {
//     static const TClassInfo info = TClassBuilder<TMyComp, TComponent>("TMyComp")
//         .Property("Count", &TMyComp::GetCount, &TMyComp::SetCount, 7)     // default 7
//         .Property("Caption", &TMyComp::GetCaption, &TMyComp::SetCaption)  // always stored
//         .Stored(&TMyComp::IsCaptionStored)
//         .Property("About", &TMyComp::GetAbout, &TMyComp::SetAbout).Stored(false)
//         .Property("Folder", &TMyComp::GetFolder, &TMyComp::SetFolder)     // reference
//         .Property("OnChange", &TMyComp::GetOnChange, &TMyComp::SetOnChange)
//         .Method("FormCreate", &TMyComp::FormCreate);                      // handler
//     return info;
//   }
//
// Getter type              kind            written as
// bool                     tkBoolean       True / False
// integral up to 32 bits   tkInteger       12, -3 ($FF accepted)
// int64_t, uint64_t        tkInt64         12
// double, float            tkFloat         1.5
// QString                  tkString        'text' ('' for a quote, #10 for a control char)
// enumeration              tkEnumeration   member name, from EnumInfo<E>()
// TSet<E, Bits>            tkSet           [member, member]
// QByteArray               tkBinary        { hex digits }
// std::function<Sig>       tkMethod        handler name, from the root class's Method table
// TComponent descendant*   tkComponent     component name (resolved after reading)
// TStrings descendant*     tkStrings       ( 'line' 'line' )
// TCollection descendant*  tkCollection    < item ... end item ... end >
// other TPersistent*       tkClass         its own properties, nested: Font.Size = 9
//
// String lists and collections are filled through the object the getter returns; their
// setter, if any, is not used.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/runtime/Classes.h"
#include "platform/runtime/Collections.h"
#include "platform/system/Sets.h"

enum TTypeKind {
  tkUnknown,
  tkInteger,
  tkInt64,
  tkFloat,
  tkBoolean,
  tkString,
  tkEnumeration,
  tkSet,
  tkBinary,
  tkMethod,
  tkComponent,
  tkStrings,
  tkCollection,
  tkClass
};

// Member names of an enumeration, by ordinal from 0.
struct TEnumInfo {
  QString Name;
  std::vector<QString> Names;
  // The ordinal of a member name, compared without regard to case; -1 when none.
  int IndexOf(const QString& MemberName) const;
  // Empty for an ordinal without a name.
  QString NameOf(int Ordinal) const;
  int Count() const { return static_cast<int>(Names.size()); }
};

// Every enumeration used by a published property registers its member names once, in the
// header that declares it:
//   template <> inline const TEnumInfo& EnumInfo<TMyKind>() {
//     static const TEnumInfo info{"TMyKind", {"mkFirst", "mkSecond"}};
//     return info;
//   }
template <class E>
const TEnumInfo& EnumInfo() = delete;

template <class E>
QString EnumName(E Value) {
  return EnumInfo<E>().NameOf(static_cast<int>(Value));
}
// Raises EConvertError for a name that is not a member.
template <class E>
E EnumValue(const QString& Name) {
  const int ord = EnumInfo<E>().IndexOf(Name);
  if (ord < 0)
    throw EConvertError(QStringLiteral("'%1' is not a value of %2").arg(Name, EnumInfo<E>().Name));
  return static_cast<E>(ord);
}

// A set as text: "[a, b]" with the members in ordinal order.
QString SetToText(const TEnumInfo& Info, uint64_t Bits);
// Accepts "[a, b]", "[]" and the bare "a, b"; raises EConvertError for other members.
uint64_t TextToSet(const TEnumInfo& Info, int Width, const QString& Text);

// Typed property values. Integer and Int64 properties both travel as int64_t (an Integer
// property checks its range when set), enumerations as their ordinal, sets as their bits,
// events as the handler's name, class and collection properties as the object itself.
struct TOrdinal {
  int32_t Value = 0;
  friend bool operator==(TOrdinal, TOrdinal) = default;
};
struct TSetBits {
  uint64_t Value = 0;
  friend bool operator==(TSetBits, TSetBits) = default;
};
using TPropValue = std::variant<std::monostate, bool, int64_t, double, QString, TOrdinal,
                                TSetBits, QStringList, QByteArray, TPersistent*, TComponent*>;

// One handler of a root class's method table: produces the std::function that an event
// property of the matching type holds, bound to a root instance.
struct TMethodInfo {
  QString Name;
  std::type_index Type = typeid(void);  // the std::function type produced
  std::function<void(TObject* Root, void* OutFunction)> Bind;
  // Whether the std::function at Function is this handler bound to Root.
  std::function<bool(const void* Function, const TObject* Root)> Refers;
};

struct TPropInfo {
  QString Name;
  TTypeKind Kind = tkUnknown;
  // For messages: "Integer", the enumeration's name, the class of an object property.
  QString TypeName() const;
  QString FTypeName;
  // The table of an object property's class, asked for only when needed: a class may
  // publish a reference to its own kind, whose table is still being built.
  const TClassInfo& (*PropClass)() = nullptr;
  const TEnumInfo* Enum = nullptr;   // enumerations, set members
  int SetWidth = 0;
  int64_t MinValue = 0, MaxValue = 0;  // integer kinds
  // Integer properties whose values have names (colours: clWindow): the name of a value,
  // empty for one without, and the value of a name, false for an unknown name.
  std::function<QString(int64_t)> IntToIdent;
  std::function<bool(const QString&, int64_t&)> IdentToInt;
  bool Writable = false;
  bool HasDefault = false;
  TPropValue Default;
  bool NeverStored = false;
  std::function<bool(const TObject*)> StoredTest;

  // Events answer std::monostate here: their name depends on the root, see HandlerName.
  std::function<TPropValue(const TObject*)> Get;
  // Raises EPropertyError for a value of the wrong alternative, out of range, or a
  // component of the wrong class. Takes its own entry, which may be a redeclared copy.
  std::function<void(const TPropInfo&, TObject*, const TPropValue&)> Set;
  // The sub-object of tkClass, tkStrings and tkCollection properties.
  std::function<TPersistent*(const TObject*)> GetObject;
  // tkComponent: whether a component is of the property's class.
  std::function<bool(const TComponent*)> Accepts;
  // tkMethod
  std::type_index EventType = typeid(void);
  std::function<void(TObject*, const TMethodInfo*, TObject* Root)> SetHandler;
  std::function<bool(const TObject*)> HandlerAssigned;
  std::function<QString(const TObject*, const TObject* Root)> HandlerName;
};

struct TClassInfo {
  QString Name;
  const TClassInfo* Parent = nullptr;
  std::vector<TPropInfo> Properties;  // declared by this class, redeclarations included
  std::vector<TMethodInfo> Methods;
  // The virtual constructor of a component class; null for abstract classes and classes
  // that are no components.
  TComponent* (*Create)(TComponent* Owner) = nullptr;

  bool InheritsFrom(const TClassInfo* Other) const;
  bool InheritsFrom(const QString& ClassName) const;
  // Nearest declaration first, compared without regard to case.
  const TPropInfo* FindProperty(const QString& PropName) const;
  const TMethodInfo* FindMethod(const QString& MethodName) const;
  // Every published property, ancestors' first; a redeclared property stays in its
  // ancestor's place with the redeclaration's details.
  std::vector<const TPropInfo*> AllProperties() const;
};

inline QString TPropInfo::TypeName() const { return PropClass ? PropClass().Name : FTypeName; }

// ---------------------------------------------------------------------------------------
// Class registry

void RegisterClassInfo(const TClassInfo* Info);
template <class T>
void RegisterClass() {
  RegisterClassInfo(&T::StaticClassInfo());
}
void UnRegisterClassInfo(const TClassInfo* Info);
// Null when no class of that name is registered.
const TClassInfo* GetClass(const QString& ClassName);
// Raises EClassNotFound "Class %s not found".
const TClassInfo* FindClass(const QString& ClassName);
// The library's start-up registers its component classes. Until it has run, a class that
// is not found is reported together with the start-up call the program is missing.
void SetLibraryStarted(bool Started);
bool LibraryStarted();
// "Class X not found" (with the line of a stored description when Line > 0), and the
// missing start-up named when the library has not started.
QString ClassNotFoundMessage(const QString& ClassName, int Line = 0);

// ---------------------------------------------------------------------------------------
// Access by name. All of these raise EPropertyError for a property the object does not
// publish.

std::vector<const TPropInfo*> GetPropList(const TObject* Instance);
const TPropInfo* GetPropInfo(const TObject* Instance, const QString& PropName);
TPropValue GetPropValue(const TObject* Instance, const QString& PropName);
// Events take the handler's name, looked up in LookupRoot's method table (or, without
// one, in the tables of the instance's owners); a reference property also asks for the
// component's removal notification.
void SetPropValue(TObject* Instance, const QString& PropName, const TPropValue& Value,
                  TObject* LookupRoot = nullptr);
// Text forms: numbers in decimal, True/False, strings as they are, member names, sets as
// "[a, b]", references and handlers by name, string lists one line each ("\n").
// Class, collection and binary properties raise EPropertyError here (binary: hex).
QString GetPropText(const TObject* Instance, const TPropInfo& Prop);
QString GetPropText(const TObject* Instance, const QString& PropName);
void SetPropText(TObject* Instance, const TPropInfo& Prop, const QString& Text,
                 TObject* LookupRoot = nullptr);
void SetPropText(TObject* Instance, const QString& PropName, const QString& Text,
                 TObject* LookupRoot = nullptr);
// Whether a stored description would hold the property: never for a stored test of
// false; a stored test function decides for itself; otherwise a value other than the
// declared default (always without one). Lists and collections count when not empty,
// references when set, read-only simple properties never.
bool IsStoredProp(const TObject* Instance, const TPropInfo& Prop);
bool IsStoredProp(const TObject* Instance, const QString& PropName);
// The name the handler held by an event property has in Root's method table; empty for
// none or a handler that is not one of Root's methods.
QString GetHandlerName(const TObject* Instance, const TPropInfo& Prop, const TObject* Root);
// Copies every writable published property (and, for class properties, their contents)
// from Source to Dest, which must be of the same class or a descendant.
void AssignPublishedProperties(TPersistent* Dest, const TPersistent* Source);

// ---------------------------------------------------------------------------------------
// The builder

namespace typinfo_detail {

template <class>
struct IsTSet : std::false_type {};
template <class E, int B>
struct IsTSet<TSet<E, B>> : std::true_type {};

template <class>
struct IsStdFunction : std::false_type {};
template <class Sig>
struct IsStdFunction<std::function<Sig>> : std::true_type {};

template <class G>
struct GetterTraits;
template <class R, class B>
struct GetterTraits<R (B::*)() const> {
  using Value = std::remove_cvref_t<R>;
  using Class = B;
};

template <class S>
struct SetterTraits;
template <class P, class B>
struct SetterTraits<void (B::*)(P)> {
  using Class = B;
};

template <class V>
constexpr TTypeKind KindOf() {
  if constexpr (std::is_same_v<V, bool>) return tkBoolean;
  else if constexpr (std::is_enum_v<V>) return tkEnumeration;
  else if constexpr (std::is_integral_v<V>) return sizeof(V) <= 4 ? tkInteger : tkInt64;
  else if constexpr (std::is_floating_point_v<V>) return tkFloat;
  else if constexpr (std::is_same_v<V, QString>) return tkString;
  else if constexpr (std::is_same_v<V, QByteArray>) return tkBinary;
  else if constexpr (IsTSet<V>::value) return tkSet;
  else if constexpr (IsStdFunction<V>::value) return tkMethod;
  else if constexpr (std::is_pointer_v<V>) {
    using P = std::remove_cv_t<std::remove_pointer_t<V>>;
    if constexpr (std::is_base_of_v<TComponent, P>) return tkComponent;
    else if constexpr (std::is_base_of_v<TStrings, P>) return tkStrings;
    else if constexpr (std::is_base_of_v<TCollection, P>) return tkCollection;
    else if constexpr (std::is_base_of_v<TPersistent, P>) return tkClass;
    else return tkUnknown;
  } else
    return tkUnknown;
}

size_t AlternativeOf(TTypeKind Kind);
[[noreturn]] void BadValue(const TPropInfo& Prop, const QString& Why);
const TPropValue& CheckAlternative(const TPropInfo& Prop, const TPropValue& Value, size_t Index);

template <class V>
TPropValue ToValue(const V& Value) {
  constexpr TTypeKind kind = KindOf<V>();
  if constexpr (kind == tkBoolean) return Value;
  else if constexpr (kind == tkInteger || kind == tkInt64) return static_cast<int64_t>(Value);
  else if constexpr (kind == tkFloat) return static_cast<double>(Value);
  else if constexpr (kind == tkString || kind == tkBinary) return Value;
  else if constexpr (kind == tkEnumeration) return TOrdinal{static_cast<int32_t>(Value)};
  else if constexpr (kind == tkSet) return TSetBits{static_cast<uint64_t>(Value.ToInt())};
  else if constexpr (kind == tkComponent)
    return static_cast<TComponent*>(const_cast<std::remove_cv_t<std::remove_pointer_t<V>>*>(Value));
  else if constexpr (kind == tkStrings)
    return Value ? Value->ToStringList() : QStringList();
  else if constexpr (kind == tkClass || kind == tkCollection)
    return static_cast<TPersistent*>(const_cast<std::remove_cv_t<std::remove_pointer_t<V>>*>(Value));
  else
    return std::monostate{};
}

// The typed value for the setter; range and class checks raise EPropertyError.
template <class V>
V FromValue(const TPropInfo& Prop, const TPropValue& Value) {
  constexpr TTypeKind kind = KindOf<V>();
  if constexpr (kind == tkBoolean) {
    return std::get<bool>(CheckAlternative(Prop, Value, 1));
  } else if constexpr (kind == tkInteger || kind == tkInt64) {
    const int64_t v = std::get<int64_t>(CheckAlternative(Prop, Value, 2));
    if constexpr (kind == tkInteger)
      if (v < Prop.MinValue || v > Prop.MaxValue)
        BadValue(Prop, QStringLiteral("%1 is out of range (%2..%3)")
                           .arg(v).arg(Prop.MinValue).arg(Prop.MaxValue));
    return static_cast<V>(v);
  } else if constexpr (kind == tkFloat) {
    if (const int64_t* i = std::get_if<int64_t>(&Value)) return static_cast<V>(*i);
    return static_cast<V>(std::get<double>(CheckAlternative(Prop, Value, 3)));
  } else if constexpr (kind == tkString) {
    return std::get<QString>(CheckAlternative(Prop, Value, 4));
  } else if constexpr (kind == tkEnumeration) {
    const int32_t ord = std::get<TOrdinal>(CheckAlternative(Prop, Value, 5)).Value;
    if (ord < 0 || ord >= Prop.Enum->Count())
      BadValue(Prop, QStringLiteral("%1 is not an ordinal of %2").arg(ord).arg(Prop.Enum->Name));
    return static_cast<V>(ord);
  } else if constexpr (kind == tkSet) {
    const uint64_t bits = std::get<TSetBits>(CheckAlternative(Prop, Value, 6)).Value;
    const int members = std::min(Prop.Enum->Count(), V::Width);
    const uint64_t allowed = members >= 64 ? ~uint64_t{0} : (uint64_t{1} << members) - 1;
    if (bits & ~allowed) BadValue(Prop, QStringLiteral("set holds members %2 does not have").arg(Prop.Enum->Name));
    return V::FromInt(static_cast<typename V::Storage>(bits));
  } else if constexpr (kind == tkBinary) {
    return std::get<QByteArray>(CheckAlternative(Prop, Value, 8));
  } else if constexpr (kind == tkComponent) {
    using P = std::remove_pointer_t<V>;
    TComponent* c = std::get<TComponent*>(CheckAlternative(Prop, Value, 10));
    if (!c) return nullptr;
    auto* typed = dynamic_cast<P*>(c);
    if (!typed) BadValue(Prop, QStringLiteral("%1 is not a %2").arg(c->GetName(), Prop.TypeName()));
    return typed;
  } else {
    static_assert(kind == tkClass || kind == tkCollection);
    using P = std::remove_pointer_t<V>;
    TPersistent* p = std::get<TPersistent*>(CheckAlternative(Prop, Value, 9));
    if (!p) return nullptr;
    auto* typed = dynamic_cast<P*>(p);
    if (!typed) BadValue(Prop, QStringLiteral("a %1 is not a %2").arg(p->ClassName(), Prop.TypeName()));
    return typed;
  }
}

void SubscribeReference(TObject* Instance, TComponent* Target);
void ApplyStrings(TPersistent* Strings, const QStringList& Lines);
void AssignObject(const TPropInfo& Prop, TPersistent* Dest, TPersistent* Source);

template <class C, class R, class... A>
struct TMethodThunk {
  C* Object;
  R (C::*Method)(A...);
  R operator()(A... Args) const { return (Object->*Method)(std::forward<A>(Args)...); }
};

}  // namespace typinfo_detail

template <class T, class TParent = void>
class TClassBuilder {
 public:
  explicit TClassBuilder(const char* Name) {
    static_assert(std::is_same_v<decltype(&T::ClassInfo), const TClassInfo* (T::*)() const>,
                  "a class with a table overrides ClassInfo() to return it");
    FInfo.Name = QString::fromLatin1(Name);
    if constexpr (!std::is_void_v<TParent>) {
      static_assert(std::is_base_of_v<TParent, T>);
      FInfo.Parent = &TParent::StaticClassInfo();
    }
    if constexpr (std::is_base_of_v<TComponent, T> && !std::is_abstract_v<T> &&
                  std::is_constructible_v<T, TComponent*>)
      FInfo.Create = [](TComponent* Owner) -> TComponent* { return new T(Owner); };
  }

  // A property without a declared default: always stored.
  template <class G, class S>
  TClassBuilder& Property(const char* Name, G Getter, S Setter) {
    Add(Name, Getter, Setter);
    return *this;
  }
  // A property with a declared default: stored when its value differs.
  template <class G, class S, class D>
  TClassBuilder& Property(const char* Name, G Getter, S Setter, D Default) {
    using V = typename typinfo_detail::GetterTraits<G>::Value;
    constexpr TTypeKind kind = typinfo_detail::KindOf<V>();
    static_assert(kind != tkClass && kind != tkStrings && kind != tkCollection && kind != tkMethod &&
                      kind != tkComponent,
                  "objects, lists, references and events have no declared default");
    TPropInfo& p = Add(Name, Getter, Setter);
    p.HasDefault = true;
    p.Default = typinfo_detail::ToValue<V>(static_cast<V>(Default));
    return *this;
  }
  // An ancestor's property with a new default, the rest unchanged.
  template <class D>
  TClassBuilder& Redeclare(const char* Name, D Default) {
    const TPropInfo* inherited = FInfo.Parent ? FInfo.Parent->FindProperty(QString::fromLatin1(Name)) : nullptr;
    if (!inherited) throw EPropertyError(QStringLiteral("%1 inherits no property %2").arg(FInfo.Name, QString::fromLatin1(Name)));
    TPropInfo p = *inherited;
    TPropValue def = typinfo_detail::ToValue<D>(Default);
    if (p.Kind == tkFloat && std::holds_alternative<int64_t>(def)) def = static_cast<double>(std::get<int64_t>(def));
    if (def.index() != typinfo_detail::AlternativeOf(p.Kind))
      throw EPropertyError(QStringLiteral("The default of %1.%2 is of another kind").arg(FInfo.Name, p.Name));
    p.HasDefault = true;
    p.Default = def;
    FInfo.Properties.push_back(std::move(p));
    return *this;
  }
  // Stored test of the last property: a member function, or the constant false.
  template <class B>
  TClassBuilder& Stored(bool (B::*Test)() const) {
    static_assert(std::is_base_of_v<B, T>);
    Last().StoredTest = [Test](const TObject* o) { return (static_cast<const T*>(o)->*Test)(); };
    Last().NeverStored = false;
    return *this;
  }
  TClassBuilder& Stored(bool Value) {
    Last().NeverStored = !Value;
    Last().StoredTest = nullptr;
    return *this;
  }
  // Names for values of the last (integer) property, written instead of the number where
  // IntToIdent has one and accepted besides numbers when reading.
  TClassBuilder& Idents(QString (*IntToIdent)(int64_t), bool (*IdentToInt)(const QString&, int64_t&)) {
    if (Last().Kind != tkInteger && Last().Kind != tkInt64)
      throw EPropertyError(QStringLiteral("%1.%2 is no integer property").arg(FInfo.Name, Last().Name));
    Last().IntToIdent = IntToIdent;
    Last().IdentToInt = IdentToInt;
    return *this;
  }
  // A handler that event properties of the components this class roots can name.
  template <class B, class R, class... A>
  TClassBuilder& Method(const char* Name, R (B::*Handler)(A...)) {
    static_assert(std::is_base_of_v<B, T>);
    using F = std::function<R(A...)>;
    using Thunk = typinfo_detail::TMethodThunk<T, R, A...>;
    R (T::*pm)(A...) = Handler;
    TMethodInfo m;
    m.Name = QString::fromLatin1(Name);
    m.Type = typeid(F);
    m.Bind = [pm](TObject* Root, void* Out) {
      T* root = dynamic_cast<T*>(Root);
      if (!root) throw EPropertyError(QStringLiteral("handlers of %1 need a %1 root").arg(T::StaticClassInfo().Name));
      *static_cast<F*>(Out) = Thunk{root, pm};
    };
    m.Refers = [pm](const void* Function, const TObject* Root) {
      const Thunk* t = static_cast<const F*>(Function)->template target<Thunk>();
      return t && t->Method == pm && static_cast<const TObject*>(t->Object) == Root;
    };
    FInfo.Methods.push_back(std::move(m));
    return *this;
  }

  // Hands the table over; the builder is spent afterwards (the chain of calls returns
  // references, so this cannot insist on an rvalue).
  operator TClassInfo() { return std::move(FInfo); }
  TClassInfo Build() { return std::move(FInfo); }

 private:
  TPropInfo& Last() {
    if (FInfo.Properties.empty()) throw EPropertyError(QStringLiteral("Stored() before any property"));
    return FInfo.Properties.back();
  }

  template <class G, class S>
  TPropInfo& Add(const char* Name, G Getter, S Setter) {
    using namespace typinfo_detail;
    using V = typename GetterTraits<G>::Value;
    static_assert(std::is_base_of_v<typename GetterTraits<G>::Class, T>, "getter of another class");
    constexpr TTypeKind kind = KindOf<V>();
    static_assert(kind != tkUnknown, "no published property kind for this getter type");
    constexpr bool writable = !std::is_same_v<S, std::nullptr_t>;
    if constexpr (writable) static_assert(std::is_base_of_v<typename SetterTraits<S>::Class, T>, "setter of another class");

    TPropInfo p;
    p.Name = QString::fromLatin1(Name);
    p.Kind = kind;
    p.Writable = writable;
    if constexpr (kind == tkInteger || kind == tkInt64) {
      p.FTypeName = kind == tkInteger ? QStringLiteral("Integer") : QStringLiteral("Int64");
      p.MinValue = static_cast<int64_t>(std::numeric_limits<V>::min());
      if constexpr (std::is_unsigned_v<V> && sizeof(V) == 8)
        p.MaxValue = std::numeric_limits<int64_t>::max();  // travels as its bits
      else
        p.MaxValue = static_cast<int64_t>(std::numeric_limits<V>::max());
    } else if constexpr (kind == tkBoolean) {
      p.FTypeName = QStringLiteral("Boolean");
    } else if constexpr (kind == tkFloat) {
      p.FTypeName = QStringLiteral("Double");
    } else if constexpr (kind == tkString) {
      p.FTypeName = QStringLiteral("string");
    } else if constexpr (kind == tkBinary) {
      p.FTypeName = QStringLiteral("binary");
    } else if constexpr (kind == tkEnumeration) {
      p.Enum = &EnumInfo<V>();
      p.FTypeName = p.Enum->Name;
    } else if constexpr (kind == tkSet) {
      p.Enum = &EnumInfo<typename V::Element>();
      p.SetWidth = V::Width;
      p.FTypeName = QStringLiteral("set of ") + p.Enum->Name;
    } else if constexpr (kind == tkMethod) {
      p.FTypeName = QStringLiteral("event");
    } else {
      using P = std::remove_cv_t<std::remove_pointer_t<V>>;
      if constexpr (requires { P::StaticClassInfo(); })
        p.PropClass = &P::StaticClassInfo;
      else
        p.FTypeName = QStringLiteral("TObject");
    }

    auto get = [Getter](const TObject* o) -> decltype(auto) { return (static_cast<const T*>(o)->*Getter)(); };

    if constexpr (kind == tkMethod) {
      p.EventType = typeid(V);
      p.Get = [](const TObject*) -> TPropValue { return std::monostate{}; };
      p.HandlerAssigned = [get](const TObject* o) { return static_cast<bool>(get(o)); };
      p.HandlerName = [get](const TObject* o, const TObject* Root) -> QString {
        const V f = get(o);
        if (!f || !Root) return {};
        for (const TClassInfo* ci = Root->ClassInfo(); ci; ci = ci->Parent)
          for (const TMethodInfo& m : ci->Methods)
            if (m.Type == typeid(V) && m.Refers(&f, Root)) return m.Name;
        return {};
      };
      if constexpr (writable) {
        p.SetHandler = [Setter, name = p.Name](TObject* o, const TMethodInfo* m, TObject* Root) {
          V f;
          if (m) {
            if (m->Type != typeid(V))
              throw EPropertyError(QStringLiteral("Method %1 does not fit event %2").arg(m->Name, name));
            m->Bind(Root, &f);
          }
          (static_cast<T*>(o)->*Setter)(std::move(f));
        };
      }
      return Push(std::move(p));
    } else {
      p.Get = [get](const TObject* o) -> TPropValue { return ToValue<V>(get(o)); };
      if constexpr (kind == tkClass || kind == tkStrings || kind == tkCollection) {
        p.GetObject = [get](const TObject* o) -> TPersistent* {
          return const_cast<std::remove_cv_t<std::remove_pointer_t<V>>*>(get(o));
        };
      }
      if constexpr (kind == tkComponent) {
        using P = std::remove_cv_t<std::remove_pointer_t<V>>;
        p.Accepts = [](const TComponent* c) { return dynamic_cast<const P*>(c) != nullptr; };
      }
      if constexpr (kind == tkStrings) {
        p.Writable = true;  // through the list object
        p.Set = [](const TPropInfo& Prop, TObject* o, const TPropValue& v) {
          ApplyStrings(Prop.GetObject(o), std::get<QStringList>(CheckAlternative(Prop, v, 7)));
        };
      } else if constexpr (kind == tkClass || kind == tkCollection) {
        p.Writable = true;  // assigned to the object the getter gives when there is no setter
        p.Set = [Setter](const TPropInfo& Prop, TObject* o, const TPropValue& v) {
          V source = FromValue<V>(Prop, v);
          if constexpr (writable)
            (static_cast<T*>(o)->*Setter)(source);
          else
            AssignObject(Prop, Prop.GetObject(o), source);
        };
      } else if constexpr (writable) {
        p.Set = [Setter](const TPropInfo& Prop, TObject* o, const TPropValue& v) {
          V value = FromValue<V>(Prop, v);
          (static_cast<T*>(o)->*Setter)(value);
          if constexpr (kind == tkComponent)
            if (value) SubscribeReference(o, value);
        };
      }
      return Push(std::move(p));
    }
  }

  TPropInfo& Push(TPropInfo&& p) {
    FInfo.Properties.push_back(std::move(p));
    return FInfo.Properties.back();
  }

  TClassInfo FInfo;
};
