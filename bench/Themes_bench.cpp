// What one header of a report view costs to paint through the theme services: eight
// sections with their text and one sort arrow, on a picture of a window's size. Next to it
// the same sections drawn straight with the style, without the services.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "themes/ORVThemes.h"
#include "views/ORVStartup.h"

namespace {

constexpr int kSections = 8;
constexpr int kWidth = 120;
constexpr int kHeight = 24;

// Each pass paints all eight sections through the services, with the third (i == 2) hot, then
// queries the sort arrow's size and draws the arrow, so the arrow and its size query count in the
// time too.
void BM_ThemedHeader(benchmark::State& state) {
  QImage image(kSections * kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  TPaintDC dc(&painter);
  TORVThemeServices* services = ORVThemeServices();
  for (auto _ : state) {
    for (int i = 0; i < kSections; ++i) {
      // TRect takes right and bottom edges, so section 1 covers 120 to 240 across and 0 to 24
      // down.
      const TRect r{i * kWidth, 0, (i + 1) * kWidth, kHeight};
      services->DrawElement(ttmPlatform, dc.Handle(), i == 2 ? thHeaderItemHot : thHeaderItemNormal, r);
      // The text is inset 6 px on both sides, so section 0's text runs from 6 to 114.
      const TRect text{r.Left + 6, r.Top, r.Right - 6, r.Bottom};
      services->DrawThemeText(ttmPlatform, dc.Handle(), {teHeader, 1, 1}, QStringLiteral("Date modified"), -1,
                              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, 0, text);
    }
    SIZE arrow;
    services->GetThemePartSize(ttmPlatform, dc.Handle(), teHeader, HP_HEADERSORTARROW, 1, arrow);
    // The arrow sits in the first section, right-aligned 4 px from its edge: an arrow 8 wide spans
    // 108 to 116.
    services->DrawElement(ttmPlatform, dc.Handle(), thHeaderSortArrowSortedUp,
                          TRect{kWidth - arrow.cx - 4, 0, kWidth - 4, arrow.cy});
  }
  // Items are header sections, so the rate reported is per section, eight per pass.
  state.SetItemsProcessed(state.iterations() * kSections);
}
BENCHMARK(BM_ThemedHeader)->Unit(benchmark::kMicrosecond);

void BM_StyleHeaderDirect(benchmark::State& state) {
  QImage image(kSections * kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QStyle* style = QApplication::style();
  for (auto _ : state) {
    for (int i = 0; i < kSections; ++i) {
      QStyleOptionHeader o;
      // QRect takes a width and height, so this covers the same area as the themed TRect.
      o.rect = QRect(i * kWidth, 0, kWidth, kHeight);
      o.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Horizontal;
      o.palette = QApplication::palette();
      o.text = QStringLiteral("Date modified");
      style->drawControl(QStyle::CE_Header, &o, &painter, nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSections);
}
BENCHMARK(BM_StyleHeaderDirect)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The platform has to be set before QApplication exists, which is when Qt picks it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TORVStartup library;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
