// What a user waits for with shortcuts: saving one (the data is flushed to disk before the
// rename), loading one, and Resolve's search through a tree of many thousand entries for a target
// that moved to its far end or is gone altogether (the search then spends its budget).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/BenchFolder.h"
#include "platform/shell/ShellLink.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
LPCWSTR W(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }

void Touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

ComPtr<IShellLinkW> NewLink() {
  ComPtr<IShellLinkW> link;
  CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid());
  return link;
}

ComPtr<IShellLinkW> FullLink(const std::string& target) {
  ComPtr<IShellLinkW> link = NewLink();
  link->SetPath(W(Wide(target)));
  link->SetDescription(u"A shortcut with every setting");
  link->SetArguments(u"--flag \"two words\"");
  link->SetWorkingDirectory(u"/tmp");
  link->SetIconLocation(u"/usr/share/icons/app.png", 3);
  link->SetHotkey(0x0653);
  link->SetShowCmd(3);
  return link;
}

void BM_SaveShortcut(benchmark::State& state) {
  TBenchFolder dir("orv-link-bench");
  const std::string target = dir.Path() + "/target.txt";
  Touch(target);
  ComPtr<IShellLinkW> link = FullLink(target);
  const std::u16string name = Wide(dir.Path() + "/x.lnk");
  for (auto _ : state)
    if (FAILED(link.As<IPersistFile>()->Save(W(name), TRUE))) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveShortcut)->Unit(benchmark::kMicrosecond);

void BM_LoadShortcut(benchmark::State& state) {
  TBenchFolder dir("orv-link-bench");
  const std::string target = dir.Path() + "/target.txt";
  Touch(target);
  const std::u16string name = Wide(dir.Path() + "/x.lnk");
  FullLink(target).As<IPersistFile>()->Save(W(name), TRUE);
  ComPtr<IShellLinkW> link = NewLink();
  for (auto _ : state)
    if (FAILED(link.As<IPersistFile>()->Load(W(name), STGM_READ))) state.SkipWithError("load failed");
}
BENCHMARK(BM_LoadShortcut)->Unit(benchmark::kMicrosecond);

// `folders` folders of 1000 files under tree/; the target starts in tree/f00.
struct TTree {
  TBenchFolder Dir{"orv-link-bench"};
  std::string Target, Link;
  explicit TTree(int folders) {
    const std::string tree = Dir.Path() + "/tree";
    mkdir(tree.c_str(), 0755);
    for (int d = 0; d < folders; ++d) {
      char sub[64];
      std::snprintf(sub, sizeof sub, "/f%02d", d);
      mkdir((tree + sub).c_str(), 0755);
      for (int f = 0; f < 1000; ++f) Touch(tree + sub + "/file" + std::to_string(f));
    }
    Target = tree + "/f00/the target.txt";
    Touch(Target);
    Link = Dir.Path() + "/t.lnk";
    FullLink(Target).As<IPersistFile>()->Save(W(Wide(Link)), TRUE);
  }
};

// Moved: into the last of 15 folders, found within the budget. Gone: 30 folders, more than
// the budget of entries allows looking at.
void ResolveAfter(benchmark::State& state, bool moved) {
  TTree t(moved ? 15 : 30);
  const std::string elsewhere = moved ? t.Dir.Path() + "/tree/f14/the target.txt" : t.Dir.Path() + "/gone.txt";
  std::rename(t.Target.c_str(), elsewhere.c_str());
  ComPtr<IShellLinkW> link = NewLink();
  for (auto _ : state) {
    state.PauseTiming();
    link.As<IPersistFile>()->Load(W(Wide(t.Link)), STGM_READ);
    state.ResumeTiming();
    const HRESULT hr = link->Resolve(nullptr, SLR_NO_UI | (60000u << 16));
    if (SUCCEEDED(hr) != moved) state.SkipWithError("unexpected result");
  }
}
void BM_ResolveMovedToTheFarEnd(benchmark::State& state) { ResolveAfter(state, true); }
void BM_ResolveGone(benchmark::State& state) { ResolveAfter(state, false); }
BENCHMARK(BM_ResolveMovedToTheFarEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveGone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
