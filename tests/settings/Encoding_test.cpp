/*
 * Checks the string encodings of the settings control. Random text must come back unchanged
 * through each crypt mode under random keys. The keyed form must give one character per UTF-8
 * byte, and the printable keyed form must put a decimal length before a colon. Damaged input must
 * raise EConvertError.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "settings/ORVIniCtrl.h"

namespace {

// Random valid Unicode text: ASCII, controls, blanks, Latin, CJK, and characters beyond
// the basic plane, so that every UTF-8 length occurs.
QString RandomText(QRandomGenerator& rng) {
  // bounded's upper end is exclusive, so lengths run from 0 to 39, and the empty text is among the
  // cases.
  const int length = static_cast<int>(rng.bounded(0, 40));
  QString s;
  for (int i = 0; i < length; ++i) {
    char32_t c;
    switch (rng.bounded(6)) {
      case 0: c = static_cast<char32_t>(rng.bounded(0x00, 0x20)); break;
      case 1: c = static_cast<char32_t>(rng.bounded(0x20, 0x7F)); break;
      case 2: c = static_cast<char32_t>(rng.bounded(0x80, 0x800)); break;
      // Stopping below 0xD800 keeps single surrogates out; every character here takes three UTF-8
      // bytes.
      case 3: c = static_cast<char32_t>(rng.bounded(0x3000, 0xD800)); break;
      case 4: c = static_cast<char32_t>(rng.bounded(0x10000, 0x110000)); break;
      default: c = U' '; break;
    }
    s += QString::fromUcs4(&c, 1);
  }
  return s;
}

TEST(Encoding, EveryModeRoundTripsAnyText) {
  // A fixed seed makes every failing text reproducible from run to run.
  QRandomGenerator rng(20210329);
  TORVIniCtrl ctrl(nullptr);
  // Reversal is its own inverse, so icmCustom round-trips when encoding calls the first handler
  // and decoding the second.
  ctrl.SetOnEncodeString([](TObject*, QString& s) { std::reverse(s.begin(), s.end()); });
  ctrl.SetOnDecodeString([](TObject*, QString& s) { std::reverse(s.begin(), s.end()); });
  for (int round = 0; round < 2000; ++round) {
    const QString text = RandomText(rng);
    // The key ranges over all 65536 values, zero included.
    ctrl.SetEncKey(static_cast<uint16_t>(rng.bounded(0x10000)));
    for (TORVIniCryptMode mode : {icmKey, icmTextKey, icmCustom}) {
      ctrl.SetCryptMode(mode);
      const QString encoded = ctrl.EncodeString(text);
      ASSERT_EQ(ctrl.DecodeString(encoded), text) << "mode " << mode << " key " << ctrl.GetEncKey();
      if (mode == icmKey) {
        // Each character lies in 0x100–0x1FF and stands for one UTF-8 byte; with the size check
        // below, 'ü' (two UTF-8 bytes) must give two characters.
        for (QChar c : encoded) ASSERT_TRUE(c.unicode() >= 0x100 && c.unicode() <= 0x1FF);
        ASSERT_EQ(encoded.size(), text.toUtf8().size());
      }
      if (mode == icmTextKey) {
        const qsizetype colon = encoded.indexOf(QLatin1Char(':'));
        ASSERT_GT(colon, 0);
        for (qsizetype i = 0; i < encoded.size(); ++i) {
          const QChar c = encoded[i];
          if (i < colon) {
            ASSERT_TRUE(c.isDigit());
          } else if (i > colon) {
            ASSERT_TRUE(c >= QLatin1Char('0') && c <= QLatin1Char('o')) << encoded.toStdString();
          }
        }
      }
    }
  }
}

TEST(Encoding, KeyedStreamFollowsItsRecurrence) {
  // One byte: c = b xor (k shr 8). Two bytes: the key moves on with the stored byte.
  const uint16_t key = 41579;  // A26Bh
  const QString one = ORVKeyEncode(QStringLiteral("A"), key);
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0].unicode() - 0x100, 0x41 ^ 0xA2);
  // c0 = 0x41 xor 0xA2 = 0xE3, the stored first byte; k1 then recomputes the key that encodes the
  // second character.
  const uint32_t c0 = 0x41 ^ 0xA2;
  const uint32_t k1 = ((c0 + key) * 28931u + 51378u) & 0xFFFF;
  const QString two = ORVKeyEncode(QStringLiteral("AB"), key);
  EXPECT_EQ(two[1].unicode() - 0x100, static_cast<int>(0x42 ^ (k1 >> 8)));
  // The printable form of the empty text: length 0 and one group of two blanks and a zero.
  const QString empty = ORVTextKeyEncode(QString(), key);
  EXPECT_TRUE(empty.startsWith(QStringLiteral("0:")));
  EXPECT_EQ(empty.size(), 6);
  EXPECT_EQ(ORVTextKeyDecode(empty, key), QString());
  // Padding with blanks is cut off by the length.
  EXPECT_EQ(ORVTextKeyEncode(QStringLiteral("ABCD"), key).size(), 2 + 8);
}

TEST(Encoding, DamagedEncodedTextIsRefused) {
  const uint16_t key = 41579;
  for (const QString& bad : {QStringLiteral("abc"), QStringLiteral("\u0100\u0200")})
    EXPECT_THROW(ORVKeyDecode(bad, key), EConvertError) << bad.toStdString();
  // Among the refused texts are a missing colon, a length that is empty, non-numeric or negative,
  // a length the data cannot hold, a short group and a character past 'o'.
  for (const QString& bad : {QString(), QStringLiteral("nolength"), QStringLiteral("x:0000"), QStringLiteral("7:0000"),
                             QStringLiteral("3:000"), QStringLiteral("3:00p0"), QStringLiteral("-1:0000"),
                             QStringLiteral(":0000")})
    EXPECT_THROW(ORVTextKeyDecode(bad, key), EConvertError) << bad.toStdString();
}

}  // namespace
