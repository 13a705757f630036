#include "foundation/ORVClass.h"

bool SameTextUnicode(const QString& S1, const QString& S2) {
  if (S1 == S2) return true;
  return S1.toUpper() == S2.toUpper();
}
