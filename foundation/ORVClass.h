// Text helpers shared by the whole library.
#pragma once

#include <QString>

// Equality of two texts without regard to case, with the full Unicode case mapping
// (a character may map to two or three: "ß" equals "SS"). Equality only, no order.
bool SameTextUnicode(const QString& S1, const QString& S2);
