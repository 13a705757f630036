// Arbitrary bytes as a stored description (UTF-8 text), read by the component classes
// that have a published property of every kind. Reading must either succeed or raise
// EReadError (and free what it made); what was read writes out as a description that
// reads again and writes out the same (see below for the one class where it may take a
// second round).
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Filer.h"
#include "tests/platform/ComponentFixtures.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixtures::RegisterAll();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  fixtures::Log().clear();
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  std::unique_ptr<TComponent> c;
  try {
    c = ReadComponentFromText(text);
  } catch (const EReadError&) {
  }
  // The same text into an existing root, which keeps whatever was read.
  {
    fixtures::TFxForm root(nullptr);
    try {
      ReadRootFromText(&root, text);
    } catch (const EReadError&) {
    }
  }
  if (!c) return 0;
  const QString once = WriteComponentToText(c.get());
  std::unique_ptr<TComponent> again = ReadComponentFromText(once);
  Check(again != nullptr);
  const QString twice = WriteComponentToText(again.get());
  if (twice == once) return 0;
  // A value equal to a declared default is not written, and reads back as what the
  // constructor sets. One fixture class declares a default its constructor does not set
  // (TFxBigWidget.Count: 9 declared, 7 made), so such a value changes once, by design;
  // from then on the text must stay the same.
  Check(c->ClassName() == QStringLiteral("TFxBigWidget") || once.contains(QStringLiteral("TFxBigWidget")));
  std::unique_ptr<TComponent> third = ReadComponentFromText(twice);
  Check(third != nullptr);
  Check(WriteComponentToText(third.get()) == twice);
  return 0;
}
