// Sets of enumeration members, one bit per ordinal, with the width the stored or compared
// number has (8, 16 or 32 bits).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

template <int Bits>
struct TSetStorage;
template <> struct TSetStorage<8> { using type = uint8_t; };
template <> struct TSetStorage<16> { using type = uint16_t; };
template <> struct TSetStorage<32> { using type = uint32_t; };
template <> struct TSetStorage<64> { using type = uint64_t; };

// Bit n of the stored number stands for the enumeration member whose ordinal is n, so a set of
// width 32 can hold members with ordinals 0 to 31.
template <class E, int Bits = 32>
class TSet {
 public:
  using Storage = typename TSetStorage<Bits>::type;
  using Element = E;
  static constexpr int Width = Bits;

  constexpr TSet() = default;
  // Listing a member twice changes nothing, and a member whose ordinal is at or past the width
  // adds nothing, because Bit gives it no bit.
  constexpr TSet(std::initializer_list<E> members) {
    for (E m : members) FBits |= Bit(m);
  }
  // The raw number is taken unchecked, so bits above the last member survive; ToInt gives the same
  // number back.
  static constexpr TSet FromInt(Storage bits) {
    TSet s;
    s.FBits = bits;
    return s;
  }
  constexpr Storage ToInt() const { return FBits; }

  constexpr bool Contains(E m) const { return (FBits & Bit(m)) != 0; }
  constexpr TSet& Include(E m) {
    FBits |= Bit(m);
    return *this;
  }
  constexpr TSet& Exclude(E m) {
    // With 8- or 16-bit storage, ~ works on a promoted int, and the cast cuts the result back to
    // the storage width.
    FBits &= static_cast<Storage>(~Bit(m));
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }

  friend constexpr TSet operator+(TSet a, TSet b) { return FromInt(static_cast<Storage>(a.FBits | b.FBits)); }
  // Set difference: {0, 2} - {2} is 0b101 & ~0b100, which is 0b001, or {0}.
  friend constexpr TSet operator-(TSet a, TSet b) { return FromInt(static_cast<Storage>(a.FBits & ~b.FBits)); }
  friend constexpr TSet operator*(TSet a, TSet b) { return FromInt(static_cast<Storage>(a.FBits & b.FBits)); }
  friend constexpr bool operator==(TSet a, TSet b) { return a.FBits == b.FBits; }
  // a <= b: every member of a is in b.
  friend constexpr bool operator<=(TSet a, TSet b) { return (a.FBits & ~b.FBits) == 0; }
  constexpr TSet& operator+=(TSet b) { return *this = *this + b; }
  constexpr TSet& operator-=(TSet b) { return *this = *this - b; }

 private:
  // An ordinal at or past the width gives 0, so Contains is false and Include and Exclude do
  // nothing. A negative ordinal becomes a large unsigned number and is treated the same way: with
  // width 8, both 9 and -1 give 0.
  static constexpr Storage Bit(E m) {
    const auto ord = static_cast<unsigned>(static_cast<std::underlying_type_t<E>>(m));
    return ord < static_cast<unsigned>(Bits) ? static_cast<Storage>(Storage{1} << ord) : Storage{0};
  }
  Storage FBits = 0;
};
