/*
 * Tests writing components to text descriptions and reading them back, using the fixture classes.
 * BuildSample fills a form with non-default values of every property kind, and ExpectSameForms
 * compares two forms value by value, including sub-objects, collection items, Extra data and panel
 * parents. The tests cover round trips, what counts as a default, reference resolution and Loaded
 * order, reading into existing roots, naming of repeated roots, legacy properties, exact error
 * messages with line numbers, truncated and randomly damaged input, nesting limits, stand-alone
 * components, files and resources, and syntax details. After a failed read the root must have no
 * components and an empty state.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <limits>
#include <random>

#include "tests/platform/ComponentFixtures.h"
#include "tests/support/TestEnv.h"

using namespace fixtures;

namespace {

// Registers the classes and empties the shared log before each test, so a test's Log comparisons
// see only its own entries.
class FilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAll();
    Log().clear();
  }
};

// Creates the component with an owner and a name and does not delete it; the tests never free
// these components themselves.
template <class T>
T* Make(TComponent* Owner, const char* Name) {
  auto* c = new T(Owner);
  c->SetName(QString::fromLatin1(Name));
  return c;
}

// A window with a value other than the default in every property kind, references in
// both directions, a handler, nested panels and texts that need escaping.
void BuildSample(TFxForm& Form) {
  Form.SetName(QStringLiteral("Form1"));
  Form.SetCaption(QStringLiteral("Main 'window'"));
  // The creation order here is the order the components appear in the written text.
  auto* w1 = Make<TFxWidget>(&Form, "W1");
  auto* p1 = Make<TFxPanel>(&Form, "P1");
  auto* p2 = Make<TFxPanel>(&Form, "P2");
  auto* p3 = Make<TFxPanel>(&Form, "P3");
  auto* big = Make<TFxBigWidget>(&Form, "Big1");
  // Three levels of nesting, P1 > P2 > P3, which the indentation checks at 809-811 rely on.
  p2->SetParent(p1);
  p3->SetParent(p2);

  w1->SetCount(-5);
  // The most negative int64 tests the edge of the signed range in both writing and reading.
  w1->SetBig(std::numeric_limits<int64_t>::min());
  w1->SetRatio(0.1);
  w1->SetEnabled(false);
  // Holds a tab, an apostrophe, non-ASCII characters and one character outside the Basic
  // Multilingual Plane, which QString stores as a surrogate pair.
  w1->SetCaption(QStringLiteral("tab\there, quote ' and \u00fc\u20ac \U0001D11E"));
  w1->SetKind(TKind::kiGamma);
  w1->SetOptions({opSecond, opFourth});
  w1->SetColor(0xFFFFFFFFu);
  w1->GetFont()->SetName(QStringLiteral("Mono"));
  w1->GetFont()->SetSize(11);
  // The list includes an empty string, an apostrophe, a lone high surrogate and a CR LF pair.
  w1->GetLines()->SetStrings({QStringLiteral("first"), QString(), QStringLiteral("it's"),
                              QString(QChar(0xD800)) + QStringLiteral("lone"), QStringLiteral("\r\n")});
  // Add returns a TCollectionItem; the cast holds because the collection's factory makes TFxColumn
  // items.
  auto* col = static_cast<TFxColumn*>(w1->GetColumns()->Add());
  col->SetCaption(QStringLiteral("Name"));
  col->SetWidth(120);
  w1->GetColumns()->Add();  // all defaults
  QByteArray data;
  // i * 7 is truncated to char, so the 100 bytes cover many byte values.
  for (int i = 0; i < 100; ++i) data.append(static_cast<char>(i * 7));
  w1->SetData(data);
  // P3 is created after W1, so this reference points forward in the text; the one at 747 points
  // backward.
  w1->SetBuddy(p3);  // comes later
  // An empty hint differs from "auto", so it is stored.
  w1->SetHint(QStringLiteral(""));
  w1->FExtra = QByteArray("\x01\x02\xff", 3);
  // The handler is looked up by name in Form.
  SetPropValue(w1, QStringLiteral("OnChange"), QStringLiteral("WidgetChange"), &Form);

  p1->SetCount(1);
  // NaN works here because ExpectSameValues compares property text, not numbers.
  p2->SetRatio(std::nan(""));
  p3->SetBuddy(w1);  // comes earlier
  // 7 is TFxWidget's default but not TFxBigWidget's (9), so it must be written.
  big->SetCount(7);  // the descendant's default is 9
  // This value has no name, so it is written in decimal: 0x123456 is 1193046, as checked at 814.
  big->SetColor(0x00123456);  // a colour without a name
  // An empty name is written as "object TFxWidget" with no name, as checked at 815.
  Make<TFxWidget>(&Form, "")->SetCount(2);  // unnamed
  big->SetDepth(3);
  // -HUGE_VAL is negative infinity.
  big->SetRatio(-HUGE_VAL);
  SetPropValue(big, QStringLiteral("OnChange"), QStringLiteral("OtherChange"), &Form);
}

// Compares every published value of two objects, sub-objects and items included.
void ExpectSameValues(const TPersistent* A, const TPersistent* B, const QString& Path) {
  // Inside a void helper, a failing ASSERT returns from this call only; the caller continues.
  ASSERT_EQ(A->ClassName(), B->ClassName()) << Path.toStdString();
  for (const TPropInfo* p : GetPropList(A)) {
    const QString where = Path + QLatin1Char('.') + p->Name;
    // Recurses into object properties, compares collections by count and then item by item, and
    // compares everything else by text.
    if (p->Kind == tkClass) {
      ExpectSameValues(p->GetObject(A), p->GetObject(B), where);
    } else if (p->Kind == tkCollection) {
      auto* ca = static_cast<const TCollection*>(p->GetObject(A));
      auto* cb = static_cast<const TCollection*>(p->GetObject(B));
      ASSERT_EQ(ca->GetCount(), cb->GetCount()) << where.toStdString();
      for (int i = 0; i < ca->GetCount(); ++i) ExpectSameValues(ca->GetItem(i), cb->GetItem(i), where);
    } else {
      EXPECT_EQ(GetPropText(A, *p), GetPropText(B, *p)) << where.toStdString();
    }
  }
}

// Also checks component order and names, the unpublished FExtra, and each panel's parent by name,
// none of which ExpectSameValues covers.
void ExpectSameForms(TFxForm& A, TFxForm& B) {
  ExpectSameValues(&A, &B, A.GetName());
  ASSERT_EQ(A.GetComponentCount(), B.GetComponentCount());
  for (int i = 0; i < A.GetComponentCount(); ++i) {
    TComponent* a = A.GetComponent(i);
    TComponent* b = B.GetComponent(i);
    EXPECT_EQ(a->GetName(), b->GetName());
    ExpectSameValues(a, b, a->GetName());
    if (auto* wa = dynamic_cast<TFxWidget*>(a)) {
      EXPECT_EQ(wa->FExtra, static_cast<TFxWidget*>(b)->FExtra);
    }
    if (auto* pa = dynamic_cast<TFxPanel*>(a)) {
      auto* pb = static_cast<TFxPanel*>(b);
      EXPECT_EQ(pa->GetParent() ? pa->GetParent()->GetName() : QString(),
                pb->GetParent() ? pb->GetParent()->GetName() : QString());
    }
  }
}

TEST_F(FilerTest, RoundTripKeepsEveryValue) {
  TFxForm original(nullptr);
  BuildSample(original);
  const QString text = WriteComponentToText(&original);

  TFxForm copy(nullptr);
  ReadRootFromText(&copy, text);
  ExpectSameForms(original, copy);
  // Writing the copy must give back exactly the text it was read from.
  EXPECT_EQ(WriteComponentToText(&copy), text);

  // The handlers are bound to the copy, not to the form they were written from.
  static_cast<TFxWidget*>(copy.FindComponent(QStringLiteral("W1")))->DoChange();
  static_cast<TFxWidget*>(copy.FindComponent(QStringLiteral("Big1")))->DoChange();
  EXPECT_EQ(copy.Calls, (QStringList{"WidgetChange W1", "OtherChange Big1"}));
  EXPECT_TRUE(original.Calls.isEmpty());
  // Nested panels are written inside their parent and come back inside it.
  EXPECT_TRUE(text.contains(QStringLiteral("\n  object P1: TFxPanel\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\n    object P2: TFxPanel\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\n      object P3: TFxPanel\n")));
  // P3 comes before Big1 because nested children are written inside their parent, ahead of the
  // parent's later siblings.
  EXPECT_LT(text.indexOf(QStringLiteral("object P3")), text.indexOf(QStringLiteral("object Big1")));
  EXPECT_TRUE(text.contains(QStringLiteral("\n    Color = clWhite\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\n    Color = 1193046\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\n  object TFxWidget\n    Count = 2\n")));
}

// A fresh widget writes only Big, which has no default, and Hint, whose stored test passes for an
// empty string. Each change below adds exactly one line, in property order, with Extra last.
TEST_F(FilerTest, WritesOnlyWhatDiffersFromTheDefaults) {
  TFxForm form(nullptr);
  form.SetName(QStringLiteral("Form1"));
  auto* w = Make<TFxWidget>(&form, "W");
  // Big has no default and Hint's stored test says yes: those two only.
  EXPECT_EQ(WriteComponentToText(&form), QStringLiteral("object Form1: TFxForm\n"
                                                        "  object W: TFxWidget\n"
                                                        "    Big = 0\n"
                                                        "    Hint = ''\n"
                                                        "  end\n"
                                                        "end\n"));
  w->SetCount(8);
  w->SetOptions({});
  w->GetFont()->SetSize(12);
  // "auto" makes Hint's stored test fail, so the Hint line disappears from the second output.
  w->SetHint(QStringLiteral("auto"));
  w->GetLines()->Add(QStringLiteral("a"));
  static_cast<TFxColumn*>(w->GetColumns()->Add())->SetWidth(3);
  w->FExtra = QByteArray("\xAB", 1);
  EXPECT_EQ(WriteComponentToText(&form), QStringLiteral("object Form1: TFxForm\n"
                                                        "  object W: TFxWidget\n"
                                                        "    Count = 8\n"
                                                        "    Big = 0\n"
                                                        "    Options = []\n"
                                                        "    Font.Size = 12\n"
                                                        "    Lines = (\n"
                                                        "      'a')\n"
                                                        "    Columns = <\n"
                                                        "      item\n"
                                                        "        Width = 3\n"
                                                        "      end>\n"
                                                        "    Extra = {\n"
                                                        "      AB}\n"
                                                        "  end\n"
                                                        "end\n"));
}

// A references C, which comes later, and B names "a" in lower case, which the log shows resolving
// to A. Every Loaded must already see its buddy.
TEST_F(FilerTest, ReferencesResolveBeforeLoadedWhateverTheOrder) {
  TFxForm form(nullptr);
  ReadRootFromText(&form, QStringLiteral("object Form1: TFxForm\n"
                                         "  Caption = 'Main'\n"
                                         "  object A: TFxWidget\n"
                                         "    Buddy = C\n"
                                         "    Caption = 'a'\n"
                                         "  end\n"
                                         "  object B: TFxWidget\n"
                                         "    Buddy = a\n"
                                         "  end\n"
                                         "  object C: TFxWidget\n"
                                         "    Buddy = B\n"
                                         "  end\n"
                                         "end\n"));
  // Root first, then in reading order; each still loading, none reading any more, every
  // reference already in place.
  EXPECT_EQ(Log(), (std::vector<QString>{
                       "loaded Form1 loading=1 reading=0",
                       "loaded A loading=1 reading=0 buddy=C",
                       "loaded B loading=1 reading=0 buddy=A",
                       "loaded C loading=1 reading=0 buddy=B",
                   }));
  auto* a = static_cast<TFxWidget*>(form.FindComponent(QStringLiteral("A")));
  // Caption was set while both flags were on; Loaded, by contrast, saw csLoading only.
  EXPECT_TRUE(a->CaptionSetIn.Contains(csLoading));
  EXPECT_TRUE(a->CaptionSetIn.Contains(csReading));
  EXPECT_EQ(form.GetName(), QStringLiteral("Form1"));
  EXPECT_EQ(form.GetCaption(), QStringLiteral("Main"));
  // Once reading is over, every component's state is empty again.
  for (TComponent* c : {static_cast<TComponent*>(&form), form.GetComponent(0), form.GetComponent(1), form.GetComponent(2)})
    EXPECT_TRUE(c->GetComponentState().Empty()) << c->GetName().toStdString();
}

// The description has been read when Loaded runs: a failing Loaded ends the reading but
// takes nothing back, and the components after it are not left loading.
TEST_F(FilerTest, AFailingLoadedStopsTheRest) {
  TFxForm form(nullptr);
  EXPECT_THROW(ReadRootFromText(&form, QStringLiteral("object Form1: TFxForm\n"
                                                      "  object A: TFxWidget\n"
                                                      "    Caption = 'fail in Loaded'\n"
                                                      "  end\n"
                                                      "  object B: TFxWidget\n"
                                                      "  end\n"
                                                      "end\n")),
               EComponentError);
  // A's Loaded threw, but both components remain, and only two Loaded entries were logged, so B's
  // Loaded never ran while its state is still cleared.
  ASSERT_EQ(form.GetComponentCount(), 2);
  EXPECT_EQ(Log().size(), 2u);  // the form and A
  for (TComponent* c : {static_cast<TComponent*>(&form), form.GetComponent(0), form.GetComponent(1)})
    EXPECT_TRUE(c->GetComponentState().Empty()) << c->GetName().toStdString();
}

// "EXISTING" matches the existing component case-insensitively, which keeps its own spelling and
// its Count; only Big changes. The root keeps the name it already had.
TEST_F(FilerTest, ReadsIntoARootThatMadeSomeComponentsItself) {
  TFxForm form(nullptr);
  form.SetName(QStringLiteral("MyForm"));  // a root with a name keeps it
  auto* existing = Make<TFxWidget>(&form, "Existing");
  existing->SetCount(3);
  ReadRootFromText(&form, QStringLiteral("object Form1: TFxForm\n"
                                         "  object EXISTING: TFxWidget\n"
                                         "    Big = 4\n"
                                         "  end\n"
                                         "  object Added: TFxWidget\n"
                                         "    Buddy = Existing\n"
                                         "  end\n"
                                         "end\n"));
  ASSERT_EQ(form.GetComponentCount(), 2);
  EXPECT_EQ(form.GetComponent(0), existing);
  EXPECT_EQ(existing->GetCount(), 3);  // not in the description: untouched
  EXPECT_EQ(existing->GetBig(), 4);
  EXPECT_EQ(existing->GetName(), QStringLiteral("Existing"));
  EXPECT_EQ(static_cast<TFxWidget*>(form.GetComponent(1))->GetBuddy(), existing);
  EXPECT_EQ(form.GetName(), QStringLiteral("MyForm"));
  EXPECT_EQ(Log().size(), 3u);  // the reused component is loaded too
}

// Three forms share one owner: the second and third become Form1_1 and Form1_2, while each one's
// child keeps the name W.
TEST_F(FilerTest, TwoWindowsOfOneClassGetNamesOfTheirOwn) {
  TComponent application(nullptr);
  const QString text = QStringLiteral("object Form1: TFxForm\n  object W: TFxWidget\n  end\nend\n");
  auto* first = new TFxForm(&application);
  auto* second = new TFxForm(&application);
  auto* third = new TFxForm(&application);
  ReadRootFromText(first, text);
  ReadRootFromText(second, text);
  ReadRootFromText(third, text);
  EXPECT_EQ(first->GetName(), QStringLiteral("Form1"));
  EXPECT_EQ(second->GetName(), QStringLiteral("Form1_1"));
  EXPECT_EQ(third->GetName(), QStringLiteral("Form1_2"));
  // Each window's components are its own: the same names in every window.
  EXPECT_NE(first->FindComponent(QStringLiteral("W")), second->FindComponent(QStringLiteral("W")));
}

// OldCount sets Count and spCat sets Kind; spDog changes nothing, and Extra is read with spaces
// inside the braces. Written back, they appear only as Count and Kind.
TEST_F(FilerTest, LegacyNamesAreReadButNeverWritten) {
  TFxForm form(nullptr);
  ReadRootFromText(&form, QStringLiteral("object Form1: TFxForm\n"
                                         "  object A: TFxWidget\n"
                                         "    OldCount = 12\n"
                                         "    Species = spCat\n"
                                         "  end\n"
                                         "  object B: TFxWidget\n"
                                         "    Species = spDog\n"
                                         "    Extra = { 0102 }\n"
                                         "  end\n"
                                         "end\n"));
  auto* a = static_cast<TFxWidget*>(form.FindComponent(QStringLiteral("A")));
  auto* b = static_cast<TFxWidget*>(form.FindComponent(QStringLiteral("B")));
  EXPECT_EQ(a->GetCount(), 12);
  EXPECT_EQ(a->GetKind(), TKind::kiGamma);
  EXPECT_EQ(b->GetKind(), TKind::kiAlpha);
  EXPECT_EQ(b->FExtra, QByteArray("\x01\x02", 2));
  const QString text = WriteComponentToText(&form);
  EXPECT_FALSE(text.contains(QStringLiteral("OldCount")));
  EXPECT_FALSE(text.contains(QStringLiteral("Species")));
  EXPECT_TRUE(text.contains(QStringLiteral("    Count = 12\n    Big = 0\n    Kind = kiGamma\n")));
}

TEST_F(FilerTest, BadInputGivesTheLineAndLeavesNothingBehind) {
  struct TCase {
    const char* Body;  // between "object Form1: TFxForm\n  object W: TFxWidget\n" and "  end\nend\n"
    const char* Message;
  } cases[] = {
      {"    Bogus = 1\n", "Error reading W.Bogus: Property Bogus does not exist (line 3)"},
      {"    Count = 3\n    Font.Bogus = 1\n", "Error reading W.Font.Bogus: Property Bogus does not exist (line 4)"},
      {"    Caption.X = 1\n", "Property Caption has no properties of its own (line 3)"},
      {"    Count = 'x'\n", "Error reading W.Count: an integer expected, found a string (line 3)"},
      {"    Count = 99999999999\n", "Error reading W.Count: Invalid value for Count: 99999999999 is out of range (-2147483648..2147483647) (line 3)"},
      {"    Big = 99999999999999999999\n", "Number too large: 99999999999999999999 (line 3)"},
      {"    Big = -9223372036854775809\n", "Number too large (line 3)"},
      {"    Color = clPink\n", "Error reading W.Color: 'clPink' is not a name for a value of Color (line 3)"},
      {"    Kind = kiDelta\n", "'kiDelta' is not a value of TKind (line 3)"},
      {"    Options = [opFirst, opNine]\n", "'opNine' is not a member of TOption (line 3)"},
      {"    Options = [opFirst,]\n", "Syntax error: a set member expected, found ']' (line 3)"},
      {"    Enabled = Yes\n", "'Yes' is not a Boolean (line 3)"},
      {"    Buddy = Ghost\n", "Error reading W.Buddy: Unresolved reference to Ghost (line 3)"},
      {"    Buddy = Form1\n", "Error reading W.Buddy: Form1 is a TFxForm, not a TFxWidget (line 3)"},
      {"    Buddy = Other.W\n", "Unresolved reference to Other.W (line 3)"},
      {"    OnChange = Nope\n", "Method Nope not found in TFxForm (line 3)"},
      {"    OnChange = Filter\n", "Method Filter does not fit event OnChange (line 3)"},
      {"    ReadOnly = 1\n", "Property ReadOnly is read-only (line 3)"},
      {"    Font = 1\n", "Property Font is an object"},
      {"    OldCount = 'x'\n", "Error reading W.OldCount: an integer expected, found a string (line 3)"},
      {"    Lines = ( 'a' 1 )\n", "A list of strings holds an integer (line 3)"},
      {"    Columns = < item\n Width = 'x' end >\n", "Error reading W.Columns[0].Width: an integer expected, found a string (line 4)"},
      {"    Columns = < item Bogus = 1 end >\n", "Error reading W.Columns[0].Bogus: Property Bogus does not exist (line 3)"},
      {"    Columns = < object >\n", "Syntax error: 'item' or '>' expected, found 'object' (line 3)"},
      {"    Data = { ABC }\n", "Binary data with an odd number of digits (line 3)"},
      {"    Data = { AX }\n", "Syntax error: 'X' in binary data (line 3)"},
      {"    Count 3\n", "Syntax error: '=' expected, found '3' (line 3)"},
      {"    Count = 3 @\n", "Syntax error: unexpected character '@' (line 3)"},
      {"    Count = 12abc\n", "Syntax error: invalid number 12a (line 3)"},
      {"    Caption = 'abc\n", "Unterminated string (line 3)"},
      {"    Caption = 'abc' +\n  +\n", "Syntax error: a string after '+' expected, found '+' (line 4)"},
      {"    Caption = #1114112\n", "Character code too large (line 3)"},
      {"    object X: TNope\n    end\n", "Class TNope not found (line 3)"},
      {"    object X: TFxAbstractThing\n    end\n", "Cannot create a TFxAbstractThing (line 3)"},
      {"    object X: TFxWidget\n    end\n    object x: TFxWidget\n    end\n", "A component named x already exists (line 5)"},
      {"    object W: TFxWidget\n    end\n", "A component named W already exists (line 3)"},
      {"    object 1X: TFxWidget\n", "Syntax error: invalid number 1X (line 3)"},
      {"    object X: TFxWidget\n    end\n    Count = 1\n", "Syntax error: property Count after a nested object (line 5)"},
      {"    Name = '1x'\n", "\"1x\" is not a valid component name (line 3)"},
  };
  const QString head = QStringLiteral("object Form1: TFxForm\n  object W: TFxWidget\n");
  const QString tail = QStringLiteral("  end\nend\n");
  // A fresh form for each case, so one case's leftovers cannot affect the next.
  for (const TCase& c : cases) {
    TFxForm form(nullptr);
    try {
      ReadRootFromText(&form, head + QString::fromUtf8(c.Body) + tail);
      ADD_FAILURE() << "no error for: " << c.Body;
    } catch (const EReadError& e) {
      // The check is a substring match, so the "Error reading W.X:" prefix and the line suffix are
      // checked only where a case spells them out.
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Message)))
          << "for: " << c.Body << "\n got: " << e.Message().toStdString();
    }
    // Every component the reader made is gone again; the root is not left loading.
    EXPECT_EQ(form.GetComponentCount(), 0) << c.Body;
    EXPECT_TRUE(form.GetComponentState().Empty()) << c.Body;
  }
}

TEST_F(FilerTest, BrokenDescriptionsAsAWhole) {
  struct TCase {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"", "The description is empty (line 1)"},
      {"// nothing but a comment\n", "The description is empty (line 2)"},
      {"object Form1: TFxForm\n", "Unexpected end of description: a property, 'object' or 'end' expected (line 2)"},
      {"object Form1: TFxForm\n  Caption = \n", "Unexpected end of description: a value expected (line 3)"},
      {"object Form1: TFxForm\n  Lines = {\n", "Unexpected end of description in binary data from line 2"},
      {"object Form1: TFxForm\nend\nend\n", "Syntax error: text after the end of the description (line 3)"},
      {"object Form1: TFxWidget\nend\n", "A TFxForm cannot be read from a description of a TFxWidget (line 1)"},
      {"thing Form1: TFxForm\nend\n", "Syntax error: 'object' expected, found 'thing' (line 1)"},
      // Without the colon "Form1" is the class and "TFxForm" a property without a value.
      {"object Form1 TFxForm\nend\n", "Syntax error: '=' expected, found 'end' (line 2)"},
  };
  for (const TCase& c : cases) {
    TFxForm form(nullptr);
    try {
      ReadRootFromText(&form, QString::fromUtf8(c.Text));
      ADD_FAILURE() << "no error for: " << c.Text;
    } catch (const EReadError& e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Message)))
          << "for: " << c.Text << "\n got: " << e.Message().toStdString();
    }
  }
}

// Whatever point a description is cut off at, reading it fails with EReadError (or, at
// the very end, succeeds) and frees what it made.
TEST_F(FilerTest, EveryTruncationFailsCleanly) {
  TFxForm original(nullptr);
  BuildSample(original);
  const QString text = WriteComponentToText(&original);
  int failures = 0;
  // Tries every proper prefix of the text, from empty up to one character short.
  for (qsizetype n = 0; n < text.size(); ++n) {
    TFxForm form(nullptr);
    try {
      ReadRootFromText(&form, text.left(n));
    } catch (const EReadError&) {
      ++failures;
      EXPECT_EQ(form.GetComponentCount(), 0) << n;
    }
  }
  // Only the cut after the final "end" (before its newline) reads.
  EXPECT_EQ(failures, text.size() - 1);
}

// Damaged descriptions (characters and tokens dropped, added, lines repeated) either read
// or raise EReadError, freeing what they made; what reads can be written and read again.
TEST_F(FilerTest, RandomDamageIsReportedNeverFatal) {
  TFxForm original(nullptr);
  BuildSample(original);
  const QString text = WriteComponentToText(&original);
  const QStringList pieces = {"'", "#", "$", "[", "]", "(", ")", "{", "}", "<", ">", "=", ".", ":", "+", "-", ",",
                              "9", "0", "x", "_", " ", "\n", "end", "object", "item", "nil", "W1", "P3", "TFxPanel",
                              "Count", "Font.", "Buddy = ", "#55296", "99999999999", "INF"};
  // A fixed seed gives the same damage on every run.
  std::mt19937 rng(20240611);
  int read = 0;
  for (int round = 0; round < 3000; ++round) {
    QString damaged = text;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length, so an edit can also append.
      const qsizetype at = static_cast<qsizetype>(rng() % static_cast<uint32_t>(damaged.size() + 1));
      switch (rng() % 4) {
        case 0: damaged.remove(at, 1 + rng() % 8); break;
        case 1: damaged.insert(at, pieces[static_cast<qsizetype>(rng() % pieces.size())]); break;
        case 2: {  // a line again somewhere else
          const QStringList lines = damaged.split(QLatin1Char('\n'));
          damaged.insert(at, lines[static_cast<qsizetype>(rng() % lines.size())] + QLatin1Char('\n'));
          break;
        }
        default: damaged.replace(at, 1, pieces[static_cast<qsizetype>(rng() % pieces.size())]); break;
      }
    }
    // Loaded calls log on every successful read, so the log is cleared each round.
    Log().clear();
    TFxForm form(nullptr);
    try {
      ReadRootFromText(&form, damaged);
    } catch (const EReadError&) {
      // ASSERT stops the test at the first damaged text that leaves components behind, and prints
      // that text.
      ASSERT_EQ(form.GetComponentCount(), 0) << damaged.toStdString();
      continue;
    }
    ++read;
    TFxForm again(nullptr);
    // Anything that reads must also write and read again without error.
    ASSERT_NO_THROW(ReadRootFromText(&again, WriteComponentToText(&form))) << damaged.toStdString();
  }
  // Some damage is harmless (a changed number, a dropped property); most is not.
  EXPECT_GT(read, 0);
  EXPECT_LT(read, 3000);
}

// Both texts open 100000 levels (objects without end, and parentheses), and each must fail with
// "nested too deeply", leaving no components.
TEST_F(FilerTest, DeepNestingIsRefused) {
  QString objects;
  for (int i = 0; i < 100000; ++i) objects += QStringLiteral("object P%1: TFxPanel\n").arg(i);
  QString lists = QStringLiteral("object Form1: TFxForm\n  object W: TFxWidget\n    Lines = ");
  for (int i = 0; i < 100000; ++i) lists += QLatin1Char('(');
  for (const QString& text : {objects, lists}) {
    TFxForm form(nullptr);
    try {
      ReadRootFromText(&form, text);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("nested too deeply"))) << e.Message().toStdString();
    }
    EXPECT_EQ(form.GetComponentCount(), 0);
  }
  // Nesting that a window could have is fine.
  QString fine = QStringLiteral("object Form1: TFxForm\n");
  for (int i = 0; i < 40; ++i) fine += QStringLiteral("object P%1: TFxPanel\n").arg(i);
  // The form plus 40 panels need 41 ends, and the written text holds 41 "object" lines.
  for (int i = 0; i <= 40; ++i) fine += QStringLiteral("end\n");
  TFxForm form(nullptr);
  ReadRootFromText(&form, fine);
  EXPECT_EQ(form.GetComponentCount(), 40);
  // Every panel is owned by the form, and each one's parent is the panel that encloses it.
  EXPECT_EQ(static_cast<TFxPanel*>(form.GetComponent(39))->GetParent(), form.GetComponent(38));
  EXPECT_EQ(WriteComponentToText(&form).count(QStringLiteral("object")), 41);
}

TEST_F(FilerTest, StandAloneComponents) {
  // The class comes from the description; the returned root has no owner and owns Q, and Q's
  // "Buddy = P" resolves to the root itself.
  std::unique_ptr<TComponent> panel = ReadComponentFromText(QStringLiteral("object P: TFxPanel\n"
                                                                           "  Count = 3\n"
                                                                           "  object Q: TFxPanel\n"
                                                                           "    Buddy = P\n"
                                                                           "  end\n"
                                                                           "end\n"));
  ASSERT_EQ(panel->ClassName(), QStringLiteral("TFxPanel"));
  auto* p = static_cast<TFxPanel*>(panel.get());
  EXPECT_EQ(p->GetCount(), 3);
  EXPECT_EQ(p->GetOwner(), nullptr);
  ASSERT_EQ(p->GetComponentCount(), 1);
  auto* q = static_cast<TFxPanel*>(p->GetComponent(0));
  EXPECT_EQ(q->GetParent(), p);
  EXPECT_EQ(q->GetBuddy(), p);  // the root by its own name
  EXPECT_EQ(WriteComponentToText(p), QStringLiteral("object P: TFxPanel\n"
                                                    "  Count = 3\n"
                                                    "  Big = 0\n"
                                                    "  Hint = ''\n"
                                                    "  object Q: TFxPanel\n"
                                                    "    Big = 0\n"
                                                    "    Buddy = P\n"
                                                    "    Hint = ''\n"
                                                    "  end\n"
                                                    "end\n"));
  // An unknown class raises EClassNotFound, while a non-component class or a bad property raises
  // EReadError.
  EXPECT_THROW(ReadComponentFromText(QStringLiteral("object X: TNope\nend\n")), EClassNotFound);
  EXPECT_THROW(ReadComponentFromText(QStringLiteral("object X: TFxFont\nend\n")), EReadError);
  EXPECT_THROW(ReadComponentFromText(QStringLiteral("object X: TFxWidget\n  Bogus = 1\nend\n")), EReadError);
}

TEST_F(FilerTest, FilesAndResources) {
  TFxForm original(nullptr);
  BuildSample(original);
  const QString dir = TestEnv::NewDir(QStringLiteral("resources"));
  // Written into a fresh test directory, which is then added to the resource search.
  WriteComponentToFile(&original, dir + QStringLiteral("/Main.desc"));
  AddResourceDirectory(dir);
  EXPECT_EQ(FindResourceFile(QStringLiteral("Main.desc")), dir + QStringLiteral("/Main.desc"));
  TFxForm copy(nullptr);
  ReadRootFromResource(&copy, QStringLiteral("Main.desc"));
  ExpectSameForms(original, copy);
  // Written as UTF-8.
  QFile f(dir + QStringLiteral("/Main.desc"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // E2 82 AC is the UTF-8 encoding of the euro sign in W1's caption.
  EXPECT_TRUE(f.readAll().contains("\xE2\x82\xAC"));
  RemoveResourceDirectory(dir);

  TFxForm other(nullptr);
  // Once its directory is removed, the resource can no longer be found.
  EXPECT_THROW(ReadRootFromResource(&other, QStringLiteral("Main.desc")), EReadError);
  try {
    ReadRootFromFile(&other, dir + QStringLiteral("/Missing.desc"));
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("Missing.desc")));
  }
  // A missing directory makes writing raise EWriteError.
  EXPECT_THROW(WriteComponentToFile(&original, dir + QStringLiteral("/no/such/dir/x.desc")), EWriteError);
}

TEST_F(FilerTest, FormatDetails) {
  // Comments, case-insensitive keywords and names, concatenated strings, hex numbers,
  // signed numbers and binary data over several lines.
  TFxForm form(nullptr);
  // $10 is hex for 16, #33 adds character 33 ('!'), and the minimum int64 literal is accepted. The
  // binary data spans two lines with mixed-case digits, "form1.w" is a qualified reference in
  // other case, nil leaves OnChange empty, and the final End has no newline.
  ReadRootFromText(&form, QStringLiteral("// the main window\n"
                                         "OBJECT Form1: tfxform\n"
                                         "  caption = 'one ' + 'two'#33 +\n"
                                         "    ' three'\n"
                                         "  object W: TFxWidget  // a widget\n"
                                         "    count = $10\n"
                                         "    Big = -9223372036854775808\n"
                                         "    Ratio = -2.5e3\n"
                                         "    Color = $FFFFFFFF\n"
                                         "    Enabled = FALSE\n"
                                         "    Options = []\n"
                                         "    Data = {\n"
                                         "      0A0b\n"
                                         "      FF}\n"
                                         "    Lines = ()\n"
                                         "    Buddy = form1.w\n"
                                         "    Columns = <>\n"
                                         "    OnChange = nil\n"
                                         "  END\n"
                                         "End"));
  EXPECT_EQ(form.GetCaption(), QStringLiteral("one two! three"));
  auto* w = static_cast<TFxWidget*>(form.FindComponent(QStringLiteral("w")));
  EXPECT_EQ(w->GetCount(), 16);
  EXPECT_EQ(w->GetBig(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(w->GetRatio(), -2500.0);
  EXPECT_EQ(w->GetColor(), 0xFFFFFFFFu);
  EXPECT_FALSE(w->GetEnabled());
  EXPECT_TRUE(w->GetOptions().Empty());
  EXPECT_EQ(w->GetData(), QByteArray("\x0A\x0B\xFF", 3));
  // "form1.w" resolves to the widget itself.
  EXPECT_EQ(w->GetBuddy(), w);
}

}  // namespace
