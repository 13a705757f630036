/*
 * Tests the runtime type information of the fixture classes, whose property tables drive lookup by
 * name, conversion to and from text and typed values, and the decision of what a description
 * stores. Descendant tables are built on their ancestors' tables, with the same entries in the
 * same order. A class registry maps names to tables whose virtual constructors make owned
 * components. Events are set by handler name, looked up on the root component that owns the
 * widget. Some tests call RegisterAll first, because lookup and the refusal of duplicates depend
 * on the fixtures being registered.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/ComponentFixtures.h"

using namespace fixtures;

namespace {

// Keeps the list's order, so comparisons check order as well as membership.
QStringList Names(const std::vector<const TPropInfo*>& Props) {
  QStringList out;
  for (const TPropInfo* p : Props) out << p->Name;
  return out;
}

// Color is an integer property named Integer even though its text goes through identifiers.
TEST(TypInfoTables, KindsFollowTheAccessorTypes) {
  struct TCase {
    const char* Prop;
    TTypeKind Kind;
    const char* TypeName;
  } cases[] = {
      {"Count", tkInteger, "Integer"},      {"Big", tkInt64, "Int64"},          {"Ratio", tkFloat, "Double"},
      {"Enabled", tkBoolean, "Boolean"},    {"Caption", tkString, "string"},    {"Kind", tkEnumeration, "TKind"},
      {"Options", tkSet, "set of TOption"}, {"Color", tkInteger, "Integer"},    {"Font", tkClass, "TFxFont"},
      {"Lines", tkStrings, "TStringList"},  {"Columns", tkCollection, "TCollection"},
      {"Data", tkBinary, "binary"},         {"Buddy", tkComponent, "TFxWidget"},  {"OnChange", tkMethod, "event"},
      {"Name", tkString, "string"},
  };
  TFxWidget w(nullptr);
  for (const TCase& c : cases) {
    const TPropInfo* p = GetPropInfo(&w, QString::fromLatin1(c.Prop));
    ASSERT_NE(p, nullptr) << c.Prop;
    EXPECT_EQ(p->Kind, c.Kind) << c.Prop;
    EXPECT_EQ(p->TypeName(), QString::fromLatin1(c.TypeName)) << c.Prop;
  }
  // Lookup ignores case and gives the very same table entry.
  EXPECT_EQ(GetPropInfo(&w, QStringLiteral("count")), GetPropInfo(&w, QStringLiteral("Count")));
  // An unknown name gives null from GetPropInfo, but GetPropValue raises.
  EXPECT_EQ(GetPropInfo(&w, QStringLiteral("Nope")), nullptr);
  EXPECT_THROW(GetPropValue(&w, QStringLiteral("Nope")), EPropertyError);
  EXPECT_EQ(w.ClassName(), QStringLiteral("TFxWidget"));
  EXPECT_TRUE(w.InheritsFrom(&TComponent::StaticClassInfo()));
  EXPECT_FALSE(w.InheritsFrom(&TFxForm::StaticClassInfo()));
}

// Defaults, stored tests and never-stored properties decide what a description holds.
TEST(TypInfoTables, StoredFollowsDefaultsAndStoredTests) {
  // Cases come in pairs that show each rule from both sides: Count is stored after SetCount(8) but
  // not at its fresh value; Ratio set to 1.5 is not stored while 0.0 is; an emptied Options set is
  // stored while the fresh one is not; Name stays unstored even when set.
  struct TCase {
    const char* Prop;
    std::function<void(TFxWidget&)> Change;  // null: the fresh value
    bool Stored;
  } cases[] = {
      {"Count", nullptr, false},
      {"Count", [](TFxWidget& w) { w.SetCount(8); }, true},
      {"Big", nullptr, true},  // no default: always
      {"Ratio", [](TFxWidget& w) { w.SetRatio(1.5); }, false},
      {"Ratio", [](TFxWidget& w) { w.SetRatio(0.0); }, true},
      {"Enabled", [](TFxWidget& w) { w.SetEnabled(false); }, true},
      {"Caption", nullptr, false},
      {"Kind", [](TFxWidget& w) { w.SetKind(TKind::kiBeta); }, true},
      {"Options", nullptr, false},
      {"Options", [](TFxWidget& w) { w.SetOptions({}); }, true},
      {"Color", [](TFxWidget& w) { w.SetColor(0xFFFFFFFFu); }, true},
      {"Lines", nullptr, false},
      {"Lines", [](TFxWidget& w) { w.GetLines()->Add("x"); }, true},
      {"Columns", nullptr, false},
      {"Columns", [](TFxWidget& w) { w.GetColumns()->Add(); }, true},
      {"Data", nullptr, false},
      {"Buddy", nullptr, false},
      {"Buddy", [](TFxWidget& w) { w.SetBuddy(&w); }, true},
      {"Hint", nullptr, true},  // its own test decides, default or not
      {"Hint", [](TFxWidget& w) { w.SetHint("auto"); }, false},
      {"About", nullptr, false},
      {"Name", [](TFxWidget& w) { w.SetName("W"); }, false},
      {"ReadOnly", nullptr, false},
      {"OnChange", nullptr, false},
      {"OnChange", [](TFxWidget& w) { w.SetOnChange([](TObject*) {}); }, true},
  };
  for (const TCase& c : cases) {
    // A fresh widget per case keeps one case's change from reaching the next.
    TFxWidget w(nullptr);
    if (c.Change) c.Change(w);
    EXPECT_EQ(IsStoredProp(&w, QString::fromLatin1(c.Prop)), c.Stored) << c.Prop;
  }
}

TEST(TypInfoTables, DescendantsInheritAndRedeclare) {
  TFxWidget plain(nullptr);
  TFxBigWidget big(nullptr);
  // GetPropList gives properties in table order, ancestors first.
  const QStringList inherited = Names(GetPropList(&plain));
  const QStringList all = Names(GetPropList(&big));
  // The ancestors' properties first, in their places; a redeclaration does not repeat.
  EXPECT_EQ(all.mid(0, inherited.size()), inherited);
  // Only Depth is new; the redeclared Count keeps its inherited place.
  EXPECT_EQ(all.size(), inherited.size() + 1);
  EXPECT_EQ(all.last(), QStringLiteral("Depth"));
  EXPECT_EQ(inherited.first(), QStringLiteral("Name"));

  // Count is 7 in both, but the descendant declares 9: only there is 7 worth storing.
  EXPECT_FALSE(IsStoredProp(&plain, QStringLiteral("Count")));
  EXPECT_TRUE(IsStoredProp(&big, QStringLiteral("Count")));
  // 9 equals the descendant's default, so Count stops being stored.
  big.SetCount(9);
  EXPECT_FALSE(IsStoredProp(&big, QStringLiteral("Count")));
  // The redeclared entry still reaches the accessors.
  SetPropText(&big, QStringLiteral("Count"), QStringLiteral("12"));
  // The text "12" is parsed and passed to SetCount through the redeclared entry.
  EXPECT_EQ(big.GetCount(), 12);
}

TEST(TypInfoTables, BuilderRefusesMistakes) {
  using TBuilder = TClassBuilder<TFxBigWidget, TFxWidget>;
  // Redeclare refuses a name the ancestor lacks and, for Caption and Kind, a default of 1.
  EXPECT_THROW(TBuilder("TFxBigWidget").Redeclare("Nope", 1), EPropertyError);
  EXPECT_THROW(TBuilder("TFxBigWidget").Redeclare("Caption", 1), EPropertyError);
  EXPECT_THROW(TBuilder("TFxBigWidget").Redeclare("Kind", 1), EPropertyError);
  // Stored is refused when no property has been declared before it in the chain.
  EXPECT_THROW(TBuilder("TFxBigWidget").Stored(false), EPropertyError);
  // Identifier conversion is refused on a string property.
  EXPECT_THROW(TBuilder("TFxBigWidget").Property("Caption", &TFxWidget::GetCaption, &TFxWidget::SetCaption)
                   .Idents(&ColorToIdent, &IdentToColor),
               EPropertyError);
  // A whole number is a fine default for a floating-point property.
  const TClassInfo info = TBuilder("TFxBigWidget").Redeclare("Ratio", 2);
  TFxBigWidget w(nullptr);
  w.SetRatio(2.0);
  // The default 2 is held as 2.0, so a value of 2.0 is not stored; this uses the builder's own
  // table through FindProperty.
  EXPECT_FALSE(IsStoredProp(&w, *info.FindProperty(QStringLiteral("Ratio"))));
  // Registering another table under a taken name is refused.
  RegisterAll();
  // Static, so the table outlives the call that tries to register it.
  static const TClassInfo impostor = TBuilder("TFxWidget");
  EXPECT_THROW(RegisterClassInfo(&impostor), EComponentError);
}

TEST(TypInfoTables, ValuesAsText) {
  TFxForm form(nullptr);
  // Both widgets are owned by the form, so Buddy text is resolved among the form's components:
  // "w2" finds W2 and reads back with the stored spelling.
  auto* w = new TFxWidget(&form);
  w->SetName(QStringLiteral("W1"));
  auto* other = new TFxWidget(&form);
  other->SetName(QStringLiteral("W2"));
  struct TCase {
    const char* Prop;
    const char* In;
    const char* Out;  // what GetPropText gives back
  } cases[] = {
      {"Count", "-12", "-12"},
      {"Count", "$1F", "31"},
      {"Big", "-9000000000", "-9000000000"},
      {"Ratio", "0.1", "0.10000000000000001"},
      {"Enabled", "false", "False"},
      {"Caption", " padded ", " padded "},
      {"Kind", "KIBETA", "kiBeta"},
      {"Options", "[opThird, opFirst]", "[opFirst, opThird]"},
      {"Options", "[]", "[]"},
      {"Options", "opSecond", "[opSecond]"},
      {"Color", "4294967295", "clWhite"},
      {"Color", "CLNONE", "clNone"},
      {"Color", "123", "123"},
      {"Data", "00ff10", "00FF10"},
      {"Lines", "a\nb", "a\nb"},
      {"Buddy", "w2", "W2"},
      {"Buddy", "", ""},
  };
  // All cases run on one widget in order, each overwriting the last; "$1F" reads as hex 31, Ratio
  // comes back with 17 significant digits, sets come back in declaration order, a bare member
  // counts as a one-member set, 4294967295 reads back as clWhite while 123 has no identifier, and
  // binary comes back as upper-case hex.
  for (const TCase& c : cases) {
    SetPropText(w, QString::fromLatin1(c.Prop), QString::fromLatin1(c.In));
    EXPECT_EQ(GetPropText(w, QString::fromLatin1(c.Prop)), QString::fromLatin1(c.Out)) << c.Prop << " " << c.In;
  }
}

TEST(TypInfoTables, BadValuesAreRefused) {
  struct TCase {
    const char* Prop;
    const char* In;
  } cases[] = {
      {"Count", "2147483648"},  {"Count", "12abc"},       {"Color", "-1"},        {"Color", "4294967296"}, {"Color", "clPink"},
      {"Enabled", "yes"},       {"Kind", "kiDelta"},      {"Options", "[opFifth]"}, {"Options", "[opFirst"},
      {"Data", "abc"},          {"Data", "zz"},           {"Buddy", "Nobody"},    {"ReadOnly", "1"},
      {"Font", "x"},            {"Ratio", "one"},
  };
  TFxForm form(nullptr);
  auto* w = new TFxWidget(&form);
  // Count refuses values outside 32 bits or with trailing letters, Color refuses anything outside
  // 0 to 4294967295 or an unknown identifier, and Data refuses an odd length or non-hex digits.
  for (const TCase& c : cases)
    EXPECT_THROW(SetPropText(w, QString::fromLatin1(c.Prop), QString::fromLatin1(c.In)), EPropertyError)
        << c.Prop << " " << c.In;
  // Typed values are checked the same way.
  EXPECT_THROW(SetPropValue(w, QStringLiteral("Kind"), TOrdinal{3}), EPropertyError);
  EXPECT_THROW(SetPropValue(w, QStringLiteral("Options"), TSetBits{1u << 4}), EPropertyError);
  // A typed value must match the property's type: a string is not converted for Count, and the
  // form is not a TFxWidget for Buddy.
  EXPECT_THROW(SetPropValue(w, QStringLiteral("Count"), QStringLiteral("7")), EPropertyError);
  EXPECT_THROW(SetPropValue(w, QStringLiteral("Buddy"), static_cast<TComponent*>(&form)), EPropertyError);
  // Every refusal left the widget untouched: Count keeps its default 7, Kind its first member,
  // Buddy stays null.
  EXPECT_EQ(w->GetCount(), 7);
  EXPECT_EQ(w->GetKind(), TKind::kiAlpha);
  EXPECT_EQ(w->GetBuddy(), nullptr);
}

TEST(TypInfoTables, EventsGoByTheRootsHandlerNames) {
  TFxForm form(nullptr);
  auto* w = new TFxWidget(&form);
  w->SetName(QStringLiteral("W1"));
  // The name is matched against the owning form's handlers ignoring case, and reads back in the
  // handler's own spelling.
  SetPropValue(w, QStringLiteral("OnChange"), QStringLiteral("widgetchange"));
  w->DoChange();
  // The call reached the form's handler with the widget as sender.
  EXPECT_EQ(form.Calls, QStringList{"WidgetChange W1"});
  EXPECT_EQ(GetPropText(w, QStringLiteral("OnChange")), QStringLiteral("WidgetChange"));
  // A lambda set in code has no name.
  w->SetOnChange([](TObject*) {});
  EXPECT_EQ(GetPropText(w, QStringLiteral("OnChange")), QString());
  // A nameless handler still counts as set, so it is stored.
  EXPECT_TRUE(IsStoredProp(w, QStringLiteral("OnChange")));
  // Another form's handler of the same name is not ours.
  TFxForm other(nullptr);
  // The last argument names the root to search instead of the owner.
  SetPropValue(w, QStringLiteral("OnChange"), QStringLiteral("OtherChange"), &other);
  // The name is given only when the handler belongs to the root asked about.
  EXPECT_EQ(GetHandlerName(w, *GetPropInfo(w, QStringLiteral("OnChange")), &form), QString());
  EXPECT_EQ(GetHandlerName(w, *GetPropInfo(w, QStringLiteral("OnChange")), &other), QStringLiteral("OtherChange"));

  EXPECT_THROW(SetPropValue(w, QStringLiteral("OnChange"), QStringLiteral("Filter")), EPropertyError);
  EXPECT_THROW(SetPropValue(w, QStringLiteral("OnChange"), QStringLiteral("NoSuchHandler")), EPropertyError);
  // Empty text clears the handler.
  SetPropText(w, QStringLiteral("OnChange"), QString());
  EXPECT_FALSE(w->GetOnChange());
}

TEST(TypInfoTables, EnumAndSetHelpers) {
  EXPECT_EQ(EnumName(TKind::kiGamma), QStringLiteral("kiGamma"));
  // EnumValue ignores case and raises EConvertError for an unknown name.
  EXPECT_EQ(EnumValue<TKind>(QStringLiteral("kibeta")), TKind::kiBeta);
  EXPECT_THROW(EnumValue<TKind>(QStringLiteral("kiDelta")), EConvertError);
  const TEnumInfo& info = EnumInfo<TOption>();
  EXPECT_EQ(SetToText(info, TOptions{opSecond, opFourth}.ToInt()), QStringLiteral("[opSecond, opFourth]"));
  // With a width of 8, spaces and case inside the brackets are tolerated.
  EXPECT_EQ(TextToSet(info, 8, QStringLiteral("[ opfourth , opFirst ]")), TOptions({opFirst, opFourth}).ToInt());
  // A member beyond the set's width has no bit to go to.
  EXPECT_THROW(TextToSet(info, 2, QStringLiteral("[opThird]")), EConvertError);
}

TEST(TypInfoRegistry, FindsRegisteredClassesByName) {
  RegisterAll();
  // Class lookup ignores case and gives the registered table itself.
  EXPECT_EQ(FindClass(QStringLiteral("tfxwidget")), &TFxWidget::StaticClassInfo());
  EXPECT_NO_THROW(RegisterClass<TFxWidget>());  // again: harmless
  try {
    FindClass(QStringLiteral("TNoSuchThing"));
    FAIL() << "no exception";
  } catch (const EClassNotFound& e) {
    // Before the library's start-up the message also names the call a program is missing.
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Class TNoSuchThing not found"))) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("TORVStartup"))) << e.Message().toStdString();
    // The flag is set back to false after the check, so later tests find the same state.
    SetLibraryStarted(true);
    try {
      FindClass(QStringLiteral("TNoSuchThing"));
    } catch (const EClassNotFound& started) {
      EXPECT_EQ(started.Message(), QStringLiteral("Class TNoSuchThing not found"));
    }
    SetLibraryStarted(false);
  }
  // GetClass reports an unknown name with null instead of raising.
  EXPECT_EQ(GetClass(QStringLiteral("TNoSuchThing")), nullptr);
  // The virtual constructor makes the registered class, owned as asked.
  TFxForm form(nullptr);
  // Create builds the registered class with the given owner.
  TComponent* made = FindClass(QStringLiteral("TFxBigWidget"))->Create(&form);
  EXPECT_EQ(made->ClassName(), QStringLiteral("TFxBigWidget"));
  EXPECT_NE(dynamic_cast<TFxBigWidget*>(made), nullptr);
  EXPECT_EQ(made->GetOwner(), &form);
  // The abstract fixture and TFxFont have no constructor in their tables.
  EXPECT_EQ(TFxAbstractThing::StaticClassInfo().Create, nullptr);
  EXPECT_EQ(TFxFont::StaticClassInfo().Create, nullptr);
}

TEST(TypInfoTables, AssignCopiesPublishedValues) {
  TFxForm form(nullptr);
  auto* a = new TFxWidget(&form);
  a->SetName(QStringLiteral("A"));
  a->SetCount(3);
  a->SetOptions({opSecond, opThird});
  a->GetFont()->SetSize(20);
  a->GetLines()->SetText(QStringLiteral("x\ny"));
  static_cast<TFxColumn*>(a->GetColumns()->Add())->SetWidth(5);
  a->SetBuddy(a);
  auto* b = new TFxBigWidget(&form);
  b->SetName(QStringLiteral("B"));
  // Name is not copied; B keeps its own.
  AssignPublishedProperties(b, a);
  EXPECT_EQ(b->GetName(), QStringLiteral("B"));
  for (const TPropInfo* p : GetPropList(a)) {
    // Class, collection and event properties are compared by hand below, and Name is skipped.
    if (p->Kind != tkClass && p->Kind != tkCollection && p->Kind != tkMethod && p->Name != QStringLiteral("Name")) {
      EXPECT_EQ(GetPropText(b, *p), GetPropText(a, *p)) << p->Name.toStdString();
    }
  }
  EXPECT_EQ(b->GetFont()->GetSize(), 20);
  ASSERT_EQ(b->GetColumns()->GetCount(), 1);
  EXPECT_EQ(static_cast<TFxColumn*>(b->GetColumns()->GetItem(0))->GetWidth(), 5);
  // Copying a widget into a font is refused with EConvertError.
  EXPECT_THROW(AssignPublishedProperties(a->GetFont(), b), EConvertError);
}

}  // namespace
