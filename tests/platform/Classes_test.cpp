/*
 * Tests the component framework's ownership rules, name checks, string list and collection, using
 * the fixture components. The ownership tests clear the shared log in SetUp. FreeLog keeps only
 * the entries beginning with "free ", so the order in which components are destroyed can be
 * compared directly. The string-list and collection tests work without the log and check sorting,
 * duplicates, text parsing, values, item IDs and assignment.
 */
#include <gtest/gtest.h>

#include "tests/platform/ComponentFixtures.h"

using namespace fixtures;

namespace {

std::vector<QString> FreeLog() {
  std::vector<QString> out;
  for (const QString& s : Log())
    if (s.startsWith(QStringLiteral("free "))) out.push_back(s);
  return out;
}

// The widget is owned by Owner. SetName can throw when the name is invalid or already taken under
// that owner.
TFxWidget* NewWidget(TComponent* Owner, const char* Name) {
  auto* w = new TFxWidget(Owner);
  w->SetName(QString::fromLatin1(Name));
  return w;
}

class ClassesOwnership : public ::testing::Test {
 protected:
  void SetUp() override { Log().clear(); }
};

// The owner frees its components in reverse order of creation.
TEST_F(ClassesOwnership, OwnerFreesItsComponentsLastFirst) {
  auto* form = new TFxForm(nullptr);
  NewWidget(form, "A");
  NewWidget(form, "B");
  NewWidget(form, "C");
  ASSERT_EQ(form->GetComponentCount(), 3);
  delete form;
  EXPECT_EQ(FreeLog(), (std::vector<QString>{"free C", "free B", "free A"}));
}

// Freeing B shifts the later components down, so C moves from index 2 to 1. Names compare without
// regard to case, so "b" can be created only because B is gone.
TEST_F(ClassesOwnership, FreeingAComponentTakesItFromItsOwner) {
  TFxForm form(nullptr);
  TFxWidget* a = NewWidget(&form, "A");
  TFxWidget* b = NewWidget(&form, "B");
  TFxWidget* c = NewWidget(&form, "C");
  b->Free();
  ASSERT_EQ(form.GetComponentCount(), 2);
  EXPECT_EQ(form.GetComponent(0), a);
  EXPECT_EQ(form.GetComponent(1), c);
  EXPECT_EQ(c->GetComponentIndex(), 1);
  EXPECT_EQ(form.FindComponent(QStringLiteral("B")), nullptr);
  // The name is free again.
  EXPECT_NO_THROW(NewWidget(&form, "b"));
}

// Siblings learn of a removal from their owner; the reference is gone before anyone can
// use it, also while the owner frees everything (the widget's destructor reads its buddy).
TEST_F(ClassesOwnership, SiblingsForgetARemovedComponent) {
  {
    TFxForm form(nullptr);
    TFxWidget* a = NewWidget(&form, "A");
    TFxWidget* b = NewWidget(&form, "B");
    a->SetBuddy(b);
    delete b;
    EXPECT_EQ(a->GetBuddy(), nullptr);
  }
  Log().clear();
  {
    auto* form = new TFxForm(nullptr);
    TFxWidget* a = NewWidget(form, "A");
    TFxWidget* b = NewWidget(form, "B");
    TFxWidget* c = NewWidget(form, "C");
    a->SetBuddy(c);  // freed before a
    c->SetBuddy(b);  // freed after c: c still sees it
    delete form;
  }
  // C logs its buddy because B is still alive when C is freed. A's reference to C was cleared
  // before A's destructor ran, so "free A" names no buddy.
  EXPECT_EQ(FreeLog(), (std::vector<QString>{"free C buddy B", "free B", "free A"}));
}

TEST_F(ClassesOwnership, FreeNotificationCrossesOwners) {
  auto* formA = new TFxForm(nullptr);
  auto* formB = new TFxForm(nullptr);
  TFxWidget* a = NewWidget(formA, "A");
  TFxWidget* b = NewWidget(formB, "B");
  // Through the table the reference asks for the notification itself.
  SetPropValue(a, QStringLiteral("Buddy"), static_cast<TComponent*>(b));
  ASSERT_EQ(a->GetBuddy(), b);
  EXPECT_TRUE(b->GetComponentState().Contains(csFreeNotification));
  // Freeing formB frees B, which clears A's reference even though the two have different owners.
  delete formB;
  EXPECT_EQ(a->GetBuddy(), nullptr);
  delete formA;

  // The other way round: the subscriber goes first and must be forgotten, or freeing the
  // target would tell a freed component.
  TFxForm formC(nullptr), formD(nullptr);
  TFxWidget* c = NewWidget(&formC, "C");
  TFxWidget* d = NewWidget(&formD, "D");
  c->FreeNotification(d);
  d->FreeNotification(c);
  // Once c, the only subscriber, is freed, d no longer carries the notification flag.
  delete c;
  EXPECT_FALSE(d->GetComponentState().Contains(csFreeNotification));
  delete d;
}

// Both the owned component and the one freed on its own must see csDestroying in their
// destructors.
TEST_F(ClassesOwnership, DestroyingIsSetBeforeTheDestructorsRun) {
  struct TProbe : TComponent {
    using TComponent::TComponent;
    ~TProbe() override { Log().push_back(GetComponentState().Contains(csDestroying) ? "destroying" : "live"); }
  };
  auto* owner = new TComponent(nullptr);
  new TProbe(owner);
  auto* alone = new TProbe(nullptr);
  alone->Free();
  delete owner;
  EXPECT_EQ(Log(), (std::vector<QString>{"destroying", "destroying"}));
}

// Valid names start with a letter or underscore and contain only ASCII letters, digits and
// underscores; empty is allowed. A name that differs from Widget1 only in case clashes with it.
TEST_F(ClassesOwnership, ComponentNames) {
  TFxForm form(nullptr);
  TFxWidget* a = NewWidget(&form, "Widget1");
  struct TCase {
    const char* Name;
    bool Valid;
  } cases[] = {
      {"Widget2", true}, {"_x9", true},   {"", true},      {"widget1", false}, {"WIDGET1", false},
      {"1abc", false},   {"a b", false},  {"a.b", false},  {"\xC3\xA4x", false},
  };
  for (const TCase& c : cases) {
    auto* w = new TFxWidget(&form);
    const QString name = QString::fromUtf8(c.Name);
    if (c.Valid)
      EXPECT_NO_THROW(w->SetName(name)) << c.Name;
    else
      EXPECT_THROW(w->SetName(name), EComponentError) << c.Name;
    // Each candidate is deleted again, so Widget1 is the only name the later checks can clash
    // with.
    delete w;
  }
  // A component may change the case of its own name; unnamed components never clash.
  EXPECT_NO_THROW(a->SetName(QStringLiteral("WIDGET1")));
  new TFxWidget(&form);
  new TFxWidget(&form);
  EXPECT_EQ(form.FindComponent(QStringLiteral("widget1")), a);

  // A clash when moving leaves the component with its old owner.
  TFxForm other(nullptr);
  TFxWidget* twin = NewWidget(&other, "Widget1");
  // Inserting a component whose name clashes throws, and the component stays with its old owner.
  EXPECT_THROW(form.InsertComponent(twin), EComponentError);
  EXPECT_EQ(twin->GetOwner(), &other);
  EXPECT_EQ(other.GetComponentCount(), 1);
}

// ---------------------------------------------------------------------------------------

TEST(ClassesStringList, SortedListsKeepOrderAndDuplicatesRule) {
  TStringList list;
  list.SetSorted(true);
  for (const char* s : {"pear", "Apple", "fig", "apple"}) list.Add(QString::fromLatin1(s));
  // The default duplicate rule drops repeats silently, comparing without case, so "apple" is lost
  // to "Apple".
  EXPECT_EQ(list.ToStringList(), (QStringList{"Apple", "fig", "pear"}));  // dupIgnore, case-insensitive
  int index = -1;
  EXPECT_TRUE(list.Find(QStringLiteral("FIG"), index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find(QStringLiteral("grape"), index));
  // A failed Find returns the insertion point: "grape" belongs between fig and pear.
  EXPECT_EQ(index, 2);
  // A sorted list refuses inserts at a chosen position.
  EXPECT_THROW(list.Insert(0, QStringLiteral("x")), EListError);
  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add(QStringLiteral("PEAR")), EListError);
  list.SetDuplicates(dupAccept);
  list.Add(QStringLiteral("fig"));
  EXPECT_EQ(list.GetCount(), 4);
  // With duplicates accepted, IndexOf finds the first "fig" at 1.
  EXPECT_EQ(list.IndexOf(QStringLiteral("fig")), 1);
}

TEST(ClassesStringList, TextValuesAndChangeEvents) {
  TStringList list;
  int changes = 0;
  list.SetOnChange([&](TObject*) { ++changes; });
  // CRLF, LF and a lone CR each end a line, so "c\r\rd" gives an empty line between c and d.
  list.SetText(QStringLiteral("a=1\r\nb=2\nc\r\rd"));
  EXPECT_EQ(changes, 1);  // one update for the whole text
  EXPECT_EQ(list.ToStringList(), (QStringList{"a=1", "b=2", "c", "", "d"}));
  // Name lookups ignore case.
  EXPECT_EQ(list.GetValue(QStringLiteral("B")), QStringLiteral("2"));
  list.SetValue(QStringLiteral("a"), QStringLiteral("9"));
  list.SetValue(QStringLiteral("b"), QString());
  // Setting an empty value removes the line, and GetText ends every line with LF.
  EXPECT_EQ(list.GetText(), QStringLiteral("a=9\nc\n\nd\n"));
  EXPECT_THROW(list.Get(4), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
}

TEST(ClassesCollection, ItemsBelongToTheirCollection) {
  TCollection columns(TCollection::FactoryOf<TFxColumn>());
  auto* c1 = static_cast<TFxColumn*>(columns.Add());
  auto* c2 = static_cast<TFxColumn*>(columns.Add());
  auto* c3 = static_cast<TFxColumn*>(columns.Add());
  c2->SetCaption(QStringLiteral("two"));
  c2->SetWidth(80);
  EXPECT_EQ(c3->GetIndex(), 2);
  // Deleting an item takes it out of its collection.
  delete c1;  // takes itself out
  ASSERT_EQ(columns.GetCount(), 2);
  EXPECT_EQ(columns.GetItem(0), c2);
  // IDs are never reused.
  TCollectionItem* c4 = columns.Add();
  // Three items took IDs 0 to 2, so the next one gets 3 even after item 0 is gone.
  EXPECT_EQ(c4->GetID(), 3);
  EXPECT_EQ(columns.FindItemID(0), nullptr);
  c4->SetIndex(0);
  EXPECT_EQ(columns.GetItem(0), c4);
  // Moving the item to the front changes its index, and its name path uses that index.
  EXPECT_EQ(c4->GetNamePath(), QStringLiteral("TCollection[0]"));

  // A copy copies the published properties of every item.
  TCollection copy(TCollection::FactoryOf<TFxColumn>());
  copy.Add();
  // Assign replaces the copy's single item with copies of all three source items.
  copy.Assign(&columns);
  ASSERT_EQ(copy.GetCount(), 3);
  auto* two = static_cast<TFxColumn*>(copy.GetItem(1));
  EXPECT_EQ(two->GetCaption(), QStringLiteral("two"));
  EXPECT_EQ(two->GetWidth(), 80);
  EXPECT_THROW(copy.GetItem(3), EListError);
}

}  // namespace
