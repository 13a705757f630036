/*
 * Exercises the change-link mechanism of the base controller and the item containers built on it,
 * using a test item and a test container defined here. The item writes its inherited header and
 * then a marker byte and its value, so the stored bytes show where each item starts and ends. The
 * container fixes its item class and list kind when it is constructed, and the kind chooses the
 * file magic. The tests check notification order and lifetime, list editing, the byte layout of
 * streams and files, rejection of damaged input without losing the items already held, copying,
 * and round trips through the component text form.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <memory>
#include <vector>

#include "containers/ORVBaseController.h"
#include "containers/ORVCustomContainer.h"
#include "platform/runtime/Filer.h"
#include "tests/support/TestEnv.h"

namespace {

// Unlike the helper of the same name in the shared container utilities, a file that cannot be
// opened records a test failure here instead of quietly giving empty bytes.
QByteArray FileBytes(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// Reads four little-endian bytes by starting at the highest one and shifting each lower byte in;
// the bytes 03 00 00 00 give 3, and a set top bit gives a negative result.
int32_t Int32At(const QByteArray& b, qsizetype at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return static_cast<int32_t>(v);
}

// An item with a two-byte payload, so that item boundaries show in the stored bytes.
class TTestItem : public TORVListItem {
 public:
  explicit TTestItem(TComponent* AOwner) : TORVListItem(AOwner) {}
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TTestItem, TORVListItem>("TTestItem");
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  // Writes the inherited header first, then the marker 0xAB and the one-byte value; ReadData must
  // read them back in this same order.
  void WriteData(TStream* s) override {
    WriteHeader(s);
    ORVWriteByte(s, 0xAB);
    ORVWriteByte(s, Value);
  }
  void ReadData(TStream* s) override {
    ReadHeader(s);
    // A missing marker means the reader is not at the start of a payload, so reading stops with
    // EReadError instead of taking a wrong byte as the value.
    if (ORVReadByte(s) != 0xAB) throw EReadError(QStringLiteral("bad payload"));
    Value = ORVReadByte(s);
  }
  // Copies only the value and the description from another TTestItem; any other source is passed
  // to the base class, which decides whether it can be assigned.
  void Assign(TPersistent* Source) override {
    if (auto* o = dynamic_cast<TTestItem*>(Source)) {
      Value = o->Value;
      SetDescription(o->GetDescription());
      return;
    }
    TORVListItem::Assign(Source);
  }
  uint8_t Value = 0;
};

class TTestContainer : public TORVCustomContainer {
 public:
  explicit TTestContainer(TComponent* AOwner, TORVListItemClassType Type = icStringList) : TORVCustomContainer(AOwner) {
    // Sets TTestItem as the class the container creates for new items, together with the list
    // kind; the kind picks the magic at the start of saved files, as MagicsByItemClass shows.
    SetItemClass(&TTestItem::StaticClassInfo(), Type);
  }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TTestContainer, TORVCustomContainer>("TTestContainer");
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  // The cast is unchecked, which holds because the constructor makes every item a TTestItem.
  TTestItem* At(int i) const { return static_cast<TTestItem*>(GetContents(i)); }
  TTestItem* AddValue(uint8_t v, const QString& d = QString()) {
    // Add with nullptr makes a fresh item and returns its index, which GetContents turns back into
    // the item.
    auto* item = static_cast<TTestItem*>(GetContents(Add(nullptr)));
    item->Value = v;
    item->SetDescription(d);
    return item;
  }
};

}  // namespace

// ---- change links

TEST(ChangeLink, LinksAreToldInOrderAndTwiceWhenRegisteredTwice) {
  TORVBaseController ctl(nullptr);
  std::vector<int> calls;
  TORVChangeLink a, b;
  a.SetOnChange([&](TObject* s) {
    EXPECT_EQ(s, &ctl);
    calls.push_back(1);
  });
  b.SetOnChange([&](TObject*) { calls.push_back(2); });
  int own = 0;
  // Records how many links had already been called when the controller's own handler ran; 100
  // means none had.
  ctl.SetOnChange([&](TObject*) { own = static_cast<int>(calls.size()) + 100; });
  ctl.RegisterChanges(&a);
  ctl.RegisterChanges(&b);
  ctl.RegisterChanges(&a);
  // A null link is accepted and ignored: it adds no entry to the calls below.
  ctl.RegisterChanges(nullptr);
  ctl.Changed();
  EXPECT_EQ(own, 100);  // OnChange before the links
  // Links are called in the order they were registered, and a link registered twice is called
  // twice.
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
  calls.clear();
  // Unregistering removes only one registration of a; the calls become b then a, so the earlier
  // entry is the one that went.
  ctl.UnRegisterChanges(&a);
  ctl.Changed();
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
  EXPECT_EQ(a.GetSender(), &ctl);  // still registered once
  ctl.UnRegisterChanges(&a);
  EXPECT_EQ(a.GetSender(), nullptr);
}

TEST(ChangeLink, UpdatingAndLoadingHoldChangesBack) {
  TORVBaseController ctl(nullptr);
  int n = 0;
  TORVChangeLink link;
  link.SetOnChange([&](TObject*) { ++n; });
  ctl.RegisterChanges(&link);
  // A change made between BeginUpdate and EndUpdate(true) is held and reported once at the end;
  // while loading, a change is not reported at all.
  ctl.BeginUpdate();
  ctl.Changed();
  EXPECT_EQ(n, 0);
  ctl.EndUpdate(true);
  EXPECT_EQ(n, 1);
  ctl.SetLoading(true);
  ctl.Changed();
  EXPECT_EQ(n, 1);
}

TEST(ChangeLink, FreeingEitherSideLeavesNoDanglingReference) {
  int n = 0;
  auto ctl = std::make_unique<TORVBaseController>(nullptr);
  {
    TORVChangeLink link;
    link.SetOnChange([&](TObject*) { ++n; });
    ctl->RegisterChanges(&link);
    ctl->RegisterChanges(&link);
  }  // the link leaves while registered twice
  // Destroying the link removed both of its registrations, so the controller has no clients and a
  // change calls nothing.
  EXPECT_EQ(ctl->GetClientCount(), 0);
  ctl->Changed();
  EXPECT_EQ(n, 0);

  TORVChangeLink survivor;
  ctl->RegisterChanges(&survivor);
  // Destroying the controller clears the sender of each link still registered with it.
  ctl.reset();
  EXPECT_EQ(survivor.GetSender(), nullptr);
}

TEST(ChangeLink, AHandlerThatUnregistersAnotherLinkIsSafe) {
  TORVBaseController ctl(nullptr);
  auto second = std::make_unique<TORVChangeLink>();
  int secondCalls = 0;
  second->SetOnChange([&](TObject*) { ++secondCalls; });
  TORVChangeLink first;
  // The first handler destroys the second link in the middle of the notification; the controller
  // must not call it afterwards, and only the first link stays registered.
  first.SetOnChange([&](TObject*) { second.reset(); });
  ctl.RegisterChanges(&first);
  ctl.RegisterChanges(second.get());
  ctl.Changed();
  EXPECT_EQ(secondCalls, 0);
  EXPECT_EQ(ctl.GetClientCount(), 1);
}

// ---- containers

TEST(Container, AddInsertMoveDeleteKeepPositions) {
  TTestContainer c(nullptr);
  int changes = 0;
  c.SetOnChange([&](TObject*) { ++changes; });
  EXPECT_EQ(c.Add(nullptr), 0);
  EXPECT_EQ(c.GetContents(0)->GetListIndex(), 0);
  EXPECT_EQ(c.GetContents(0)->GetOwner(), &c);
  c.At(0)->Value = 10;
  c.AddValue(11, QStringLiteral("b"));
  c.AddValue(12, QStringLiteral("c"));
  // Trace: Add and the two AddValue calls give 10, 11, 12; Insert at 0 puts 9 in front; Move(0, 3)
  // carries 9 to the end, giving 10, 11, 12, 9.
  c.Insert(0, nullptr);
  c.At(0)->Value = 9;
  c.Move(0, 3);
  std::vector<int> order;
  for (int i = 0; i < c.GetCount(); ++i) order.push_back(c.At(i)->Value);
  EXPECT_EQ(order, (std::vector<int>{10, 11, 12, 9}));
  EXPECT_EQ(c.GetContentsByName(QStringLiteral("c")), c.GetContents(2));
  EXPECT_EQ(c.GetContentsByName(QStringLiteral("C")), nullptr);  // case-sensitive
  // Deleting index 1 removes 11 and shifts 12 down to index 1, and its list index must follow it.
  c.Delete(1);
  EXPECT_EQ(c.GetCount(), 3);
  EXPECT_EQ(c.At(1)->Value, 12);
  EXPECT_EQ(c.At(1)->GetListIndex(), 1);
  EXPECT_GE(changes, 7);
  // With three items left, index 3 and index -1 are out of range, and so is inserting at 5.
  EXPECT_THROW(c.Delete(3), EListError);
  EXPECT_THROW(c.GetContents(-1), EListError);
  EXPECT_THROW(c.Insert(5, nullptr), EListError);
  c.Clear();
  EXPECT_TRUE(c.GetEmpty());
}

TEST(Container, AnItemsChangeReachesTheContainersOnChangeWithTheItemAsSender) {
  TTestContainer c(nullptr);
  TORVListItem* item = c.GetContents(c.Add(nullptr));
  TObject* sender = nullptr;
  c.SetOnChange([&](TObject* s) { sender = s; });
  // A change on the item travels up to the container, which passes the item on as the sender
  // rather than itself.
  item->SetIdent(7);
  EXPECT_EQ(sender, item);
}

TEST(Container, FreeingAnItemTakesItOutOfItsContainer) {
  TTestContainer c(nullptr);
  c.AddValue(1);
  c.AddValue(2);
  // Freeing an item unlinks it from its container, so the later item moves up to index 0.
  c.GetContents(0)->Free();
  ASSERT_EQ(c.GetCount(), 1);
  EXPECT_EQ(c.At(0)->Value, 2);
  // An item from another container moves over.
  TTestContainer d(nullptr);
  // Adding an item that another container holds takes it out of that container instead of sharing
  // it.
  d.Add(c.GetContents(0));
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_EQ(d.GetCount(), 1);
}

TEST(Container, PlainItemHeaderBytes) {
  struct Case {
    QString Description;
    uint16_t Ident;
    bool Compressed;
    QByteArray Expected;
  };
  // Each expected stream is the count 1 followed by one item. In these cases the first byte is
  // 0x02 when a length-prefixed UTF-8 description follows, 0x04 when a four-byte little-endian
  // ident follows and 0x01 when the item is compressed, so 0x1234 with compression gives 05
  // 34120000, and é with ident 1 gives 06 02 c3a9 01000000. Every item ends with the marker ab and
  // the value 05.
  const std::vector<Case> cases = {
      {QString(), 0, false, QByteArray::fromHex("00" "ab05")},
      {QStringLiteral("ab"), 0, false, QByteArray::fromHex("02 02 6162 ab05")},
      {QString(), 0x1234, true, QByteArray::fromHex("05 34120000 ab05")},
      {QStringLiteral("\u00e9"), 1, false, QByteArray::fromHex("06 02 c3a9 01000000 ab05")},
  };
  for (const Case& k : cases) {
    TTestContainer c(nullptr);
    TTestItem* item = c.AddValue(5, k.Description);
    item->SetIdent(k.Ident);
    item->SetCompressed(k.Compressed);
    TBytesStream s;
    c.SaveToStream(&s);
    // The saved stream starts with the item count as four little-endian bytes.
    EXPECT_EQ(s.Bytes(), QByteArray::fromHex("01000000") + k.Expected) << k.Description.toStdString();
    TTestContainer back(nullptr);
    s.SetPosition(0);
    back.LoadFromStream(&s);
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.At(0)->GetDescription(), k.Description);
    EXPECT_EQ(back.At(0)->GetIdent(), k.Ident);
    EXPECT_EQ(back.At(0)->GetCompressed(), k.Compressed);
    EXPECT_EQ(back.At(0)->Value, 5);
  }
}

TEST(Container, LongDescriptionsAreCutAtACharacterBoundary) {
  TTestContainer c(nullptr);
  // é takes two bytes in UTF-8, so 200 of them need 400 bytes, more than a one-byte length can
  // hold.
  c.AddValue(1, QString(200, QChar(0x00e9)));  // 400 bytes of UTF-8
  TBytesStream s;
  c.SaveToStream(&s);
  const QByteArray b = s.Bytes();
  // Byte 5 is the description length, after the four-byte count and the flag byte; 255 would split
  // the 128th character, so the cut falls at 254 bytes, which is 127 whole characters.
  EXPECT_EQ(static_cast<uint8_t>(b[5]), 254);  // 127 whole characters
  TTestContainer back(nullptr);
  s.SetPosition(0);
  back.LoadFromStream(&s);
  EXPECT_EQ(back.At(0)->GetDescription(), QString(127, QChar(0x00e9)));
}

TEST(Container, FileHoldsMagicCountAndPositionsOfEachItem) {
  const QString path = TestEnv::NewDir() + QStringLiteral("/three.sll");
  TTestContainer c(nullptr);
  c.AddValue(1);
  c.AddValue(2, QStringLiteral("two"));
  c.AddValue(3);
  c.SaveToFile(path);
  const QByteArray b = FileBytes(path);
  // Nine bytes of magic: a length byte of 8 followed by eight characters.
  EXPECT_EQ(b.left(9), QByteArray("\x08ORVSLL30"));
  EXPECT_EQ(Int32At(b, 9), 3);
  const int32_t p0 = Int32At(b, 13), p1 = Int32At(b, 17), p2 = Int32At(b, 21);
  // The first item follows the nine magic bytes, the four-byte count and three four-byte
  // positions: 9 + 4 + 12 = 25.
  EXPECT_EQ(p0, 9 + 4 + 3 * 4);
  EXPECT_EQ(b.mid(p0, 3), QByteArray::fromHex("00ab01"));
  // The second item is flag 02, description length 3 and the text, then the marker and the value.
  EXPECT_EQ(b.mid(p1, 7), QByteArray::fromHex("0203") + QByteArray("two") + QByteArray::fromHex("ab02"));
  EXPECT_EQ(b.mid(p2, 3), QByteArray::fromHex("00ab03"));
  // The file ends right after the third item's three bytes.
  EXPECT_EQ(b.size(), p2 + 3);

  TTestContainer back(nullptr);
  back.LoadFromFile(path);
  ASSERT_EQ(back.GetCount(), 3);
  EXPECT_EQ(back.At(1)->GetDescription(), QStringLiteral("two"));
  EXPECT_EQ(back.At(2)->Value, 3);
}

TEST(Container, EmptyContainerFileIsMagicAndZeroCount) {
  const QString path = TestEnv::NewDir() + QStringLiteral("/empty");
  TTestContainer c(nullptr, icGeneric);
  c.SaveToFile(path);
  // An empty container still writes its magic and a count of zero, and loading that file leaves
  // the container empty.
  EXPECT_EQ(FileBytes(path), QByteArray("\x08ORVGLL50") + QByteArray(4, '\0'));
  c.LoadFromFile(path);
  EXPECT_EQ(c.GetCount(), 0);
}

TEST(Container, MagicsByItemClass) {
  EXPECT_EQ(ContainerMagic(icImageList), QByteArray("\x08ORVIML30"));
  EXPECT_EQ(ContainerMagic(icBitmap), QByteArray("\x08ORVBML30"));
  EXPECT_EQ(ContainerMagic(icWave), QByteArray("\x08ORVWVL30"));
  EXPECT_EQ(ContainerMagic(icStringList), QByteArray("\x08ORVSLL30"));
  EXPECT_EQ(ContainerMagic(icGeneric), QByteArray("\x08ORVGLL50"));
  EXPECT_EQ(ContainerMagic(icImageListItem), QByteArray("\x08ORVIML30"));
  // The image-list-item kind shares the image list's magic, and the invalid kind yields a single
  // zero byte.
  EXPECT_EQ(ContainerMagic(icInvalid), QByteArray(1, '\0'));
}

// Bad files and streams: the container raises and keeps what it held.
TEST(Container, BadInputLeavesTheContainerAsItWas) {
  const QString dir = TestEnv::NewDir();
  TTestContainer good(nullptr);
  good.AddValue(1);
  good.AddValue(2);
  const QString goodPath = dir + QStringLiteral("/good");
  good.SaveToFile(goodPath);
  const QByteArray file = FileBytes(goodPath);

  TTestContainer other(nullptr, icWave);
  other.AddValue(9);
  const QString otherPath = dir + QStringLiteral("/other");
  other.SaveToFile(otherPath);

  struct Case {
    const char* Name;
    QByteArray Bytes;
  };
  // With two items the file holds the magic at bytes 0 to 8, the count at 9 to 12, the positions
  // at 13 to 20 and the first item from 21. Byte 9 is therefore the count's low byte, byte 12 its
  // high byte and byte 22 the first item's marker.
  QByteArray lyingCount = file;
  // The count becomes 127 for a file that holds two items.
  lyingCount[9] = '\x7F';
  QByteArray negativeCount = file;
  // Setting the count's high byte makes it negative.
  negativeCount[12] = '\x80';
  QByteArray badPayload = file;
  // Zeroing the marker makes TTestItem::ReadData throw.
  badPayload[22] = '\x00';
  const std::vector<Case> cases = {
      {"truncated", file.left(file.size() - 1)},
      {"cut inside the index", file.left(15)},
      {"lying count", lyingCount},
      {"negative count", negativeCount},
      {"bad payload", badPayload},
      {"magic only", file.left(9)},
      {"short magic", file.left(4)},
      {"empty", QByteArray()},
  };
  for (const Case& k : cases) {
    const QString path = dir + QStringLiteral("/bad");
    TestEnv::WriteFile(path, k.Bytes);
    TTestContainer c(nullptr);
    // Each case starts from one known item, which must survive the failed load unchanged.
    c.AddValue(42, QStringLiteral("kept"));
    EXPECT_THROW(c.LoadFromFile(path), Exception) << k.Name;
    ASSERT_EQ(c.GetCount(), 1) << k.Name;
    EXPECT_EQ(c.At(0)->Value, 42) << k.Name;
  }

  TTestContainer c(nullptr);
  c.AddValue(42);
  try {
    // The wave-list file carries a different magic, so the load fails with a plain Exception that
    // names the path and the class.
    c.LoadFromFile(otherPath);
    FAIL() << "another kind's file was read";
  } catch (const Exception& e) {
    EXPECT_EQ(typeid(e), typeid(Exception));
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file \"%1\": TTestContainer").arg(otherPath));
  }
  EXPECT_EQ(c.GetCount(), 1);

  // Streams: a count the stream cannot hold is refused before any item is made.
  TBytesStream s(QByteArray::fromHex("ffffff7f00ab01"));
  // The stream's count is 0x7FFFFFFF ahead of a single three-byte item, so it is refused before
  // any item is made, and the held item stays.
  EXPECT_THROW(c.LoadFromStream(&s), EReadError);
  EXPECT_EQ(c.GetCount(), 1);
}

TEST(Container, AssignCopiesItemsAndDefaultCompressed) {
  TTestContainer a(nullptr);
  a.SetDefaultCompressed(true);
  a.AddValue(3, QStringLiteral("x"));
  a.AddValue(4);
  TTestContainer b(nullptr);
  b.AddValue(99);
  int changes = 0;
  b.SetOnChange([&](TObject*) { ++changes; });
  // Assign replaces b's own item, takes over the default-compressed setting and reports a single
  // change for the whole copy.
  b.Assign(&a);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(b.GetDefaultCompressed());
  ASSERT_EQ(b.GetCount(), 2);
  EXPECT_EQ(b.At(0)->Value, 3);
  EXPECT_EQ(b.At(0)->GetDescription(), QStringLiteral("x"));
  // The copied items are new objects, not shared with the source.
  EXPECT_NE(b.GetContents(0), a.GetContents(0));
  TORVBaseController notAContainer(nullptr);
  // A controller that is not a container cannot be assigned and raises EConvertError.
  EXPECT_THROW(b.Assign(&notAContainer), EConvertError);
}

TEST(Container, SourceChangeAndFilePrefixNotify) {
  TTestContainer c(nullptr);
  int changes = 0;
  c.SetOnChange([&](TObject*) { ++changes; });
  c.SetSource(sdFile);
  // Setting the source the container already has does not notify, so the source and prefix changes
  // count two.
  c.SetSource(sdFile);
  c.SetFilePrefix(ppFixed);
  EXPECT_EQ(changes, 2);
}

TEST(Container, StoredDescriptionCarriesItemsAsChildren) {
  // Registration lets the text reader create both classes by their names.
  RegisterClass<TTestItem>();
  RegisterClass<TTestContainer>();
  TTestContainer c(nullptr);
  c.SetName(QStringLiteral("List1"));
  c.AddValue(7, QStringLiteral("seven"));
  c.AddValue(8);
  const QString text = WriteComponentToText(&c);
  // The items are written under an Internal entry, as children of the container.
  EXPECT_TRUE(text.contains(QStringLiteral("Internal"))) << text.toStdString();
  auto read = ReadComponentFromText(text);
  auto* back = dynamic_cast<TTestContainer*>(read.get());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetCount(), 2);
  EXPECT_EQ(back->At(0)->GetDescription(), QStringLiteral("seven"));
  EXPECT_EQ(back->At(0)->Value, 7);
  EXPECT_EQ(back->At(1)->Value, 8);
  // Items read back are owned by the new container.
  EXPECT_EQ(back->At(1)->GetOwner(), back);
}
