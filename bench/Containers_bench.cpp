// What users wait for with image and bitmap lists: filling an image item cell by cell,
// storing and reading a list, and drawing masked cells.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <memory>

#include "containers/ORVCont.h"
#include "views/ORVStartup.h"

namespace {

// A w by h bitmap of colours fixed by position and seed; the bottom-left pixel is always
// clFuchsia, the colour FillItem passes as the mask colour, so every cell has at least that pixel
// masked.
std::unique_ptr<TBitmap> Picture(int w, int h, int seed) {
  auto b = std::make_unique<TBitmap>();
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel(x, y, (x == 0 && y == h - 1) ? clFuchsia : static_cast<TColor>((x * 13 + y * 7 + seed) * 0x010203));
  return b;
}

// Adds cells 16 by 16 pictures, each from a different seed; each Picture is destroyed as soon as
// AddMasked returns.
void FillItem(TORVImageListItem& item, int cells) {
  for (int i = 0; i < cells; ++i) item.AddMasked(Picture(16, 16, i).get(), clFuchsia);
}

void BM_ImageItemAddMasked(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A new item each iteration, so the time covers construction and filling from empty.
    TORVImageListItem item(nullptr);
    item.SetMasked(true);
    FillItem(item, cells);
    benchmark::DoNotOptimize(item.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * cells);
}
BENCHMARK(BM_ImageItemAddMasked)->Arg(64)->Arg(512);

void BM_ImageListSaveLoad(benchmark::State& state) {
  // Arg 0 saves uncompressed, 1 compressed; the one-item list of 128 cells is built once, and each
  // iteration saves it to a new stream, rewinds and loads it into a fresh list.
  const bool compressed = state.range(0) != 0;
  TORVImageList list(nullptr);
  TORVImageListItem* item = list.GetItems(list.Add(nullptr));
  item->SetMasked(true);
  item->SetCompressed(compressed);
  FillItem(*item, 128);
  for (auto _ : state) {
    TMemoryStream s;
    list.SaveToStream(&s);
    s.SetPosition(0);
    TORVImageList back(nullptr);
    back.LoadFromStream(&s);
    benchmark::DoNotOptimize(back.GetCount());
  }
}
BENCHMARK(BM_ImageListSaveLoad)->Arg(0)->Arg(1);

void BM_DrawMaskedCell(benchmark::State& state) {
  TORVImageListItem item(nullptr);
  item.SetMasked(true);
  item.SetDrawingStyle(static_cast<TORVDrawingStyle>(state.range(0)));
  item.SetBKColor(clWhite);
  item.SetBlendColor(clBlue);
  FillItem(item, 16);
  TBitmap canvas;
  canvas.SetSize(256, 256);
  int i = 0;
  for (auto _ : state) {
    // Positions step by 17 and 31 modulo 240 and the cell index cycles through all 16, so
    // successive draws land in different places; 240 + 16 keeps each cell inside the 256 by 256
    // canvas.
    item.Draw(canvas.GetCanvas(), (i * 17) % 240, (i * 31) % 240, i % 16);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawMaskedCell)->Arg(dsTransparent)->Arg(dsSelected);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  TORVStartup library;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
