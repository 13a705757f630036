// What the platform lets several threads do at once. Built with -DORV_TSAN=ON, these runs
// are where ThreadSanitizer watches the shared state (docs/robustness.md).
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "platform/shell/ShellIds.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/system/ClipboardFormats.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr int kThreads = 4;

template <typename F>
void RunTogether(F work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
}

QString NameOf(UINT format) {
  std::array<WCHAR, 64> buffer{};
  const int n = GetClipboardFormatNameW(format, buffer.data(), int(buffer.size()));
  return QString::fromUtf16(buffer.data(), n);
}

// Threads registering the same names in different cases, and names of their own, all get one
// number per name, and every number reads back as the spelling it was first registered with.
TEST(Threads, ClipboardFormatsRegisteredAtOnceGetOneNumberPerName) {
  constexpr int kShared = 40, kOwn = 20;
  std::array<std::array<UINT, kShared>, kThreads> shared{};
  std::array<std::array<UINT, kOwn>, kThreads> own{};
  RunTogether([&](int t) {
    for (int i = 0; i < kShared; ++i) {
      QString name = QStringLiteral("Orv Thread Shared %1").arg(i);
      if (t % 2) name = name.toUpper();
      shared[t][i] = RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(name.utf16()));
      EXPECT_EQ(NameOf(shared[t][i]).compare(name, Qt::CaseInsensitive), 0);
      const QString mine = QStringLiteral("Orv Thread %1 Own %2").arg(t).arg(i);
      if (i < kOwn) own[t][i] = RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(mine.utf16()));
    }
  });
  std::vector<UINT> all;
  for (int i = 0; i < kShared; ++i) {
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(shared[t][i], shared[0][i]) << i;
    all.push_back(shared[0][i]);
  }
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kOwn; ++i) {
      EXPECT_EQ(NameOf(own[t][i]), QStringLiteral("Orv Thread %1 Own %2").arg(t).arg(i));
      all.push_back(own[t][i]);
    }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "two names share a number";
  for (UINT f : all) EXPECT_GE(f, 0xC000u);
}

// Folder objects shared by threads answer find data from all of them at once, also while the
// first callers race to open a folder's lookup handle and while more folders are alive than
// the process keeps handles for.
TEST(Threads, SharedFoldersAnswerFindDataFromSeveralThreads) {
  constexpr int kFolders = 80;
  const QString dir = TestEnv::NewDir();
  ComPtr<IShellFolder> desktop;
  ASSERT_EQ(SHGetDesktopFolder(desktop.Put()), S_OK);
  std::vector<ComPtr<IShellFolder>> folders;
  std::vector<TPidlPtr> ids;
  for (int i = 0; i < kFolders; ++i) {
    const QString sub = dir + QStringLiteral("/d%1").arg(i);
    TestEnv::WriteFile(sub + QStringLiteral("/f"), QByteArray(i, 'z'));
    PItemIDList p = nullptr;
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPCWSTR>(sub.utf16()), nullptr, &p, nullptr),
              S_OK);
    TPidlPtr list(p);
    ComPtr<IShellFolder> f;
    ASSERT_EQ(desktop->BindToObject(list.get(), nullptr, IID_IShellFolder, f.PutVoid()), S_OK);
    const QString child = QStringLiteral("f");
    ASSERT_EQ(f->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPCWSTR>(child.utf16()), nullptr, &p, nullptr),
              S_OK);
    ids.emplace_back(p);
    folders.push_back(std::move(f));
  }
  RunTogether([&](int t) {
    for (int round = 0; round < 2; ++round)
      for (int k = 0; k < kFolders; ++k) {
        const int i = (k + t * kFolders / kThreads) % kFolders;  // each thread starts elsewhere
        ComPtr<IShellFolder> folder = folders[i];                // a reference of its own
        WIN32_FIND_DATAW fd{};
        ASSERT_EQ(SHGetDataFromIDListW(folder.Get(), ids[i].get(), SHGDFIL_FINDDATA, &fd, sizeof fd), S_OK) << i;
        EXPECT_EQ(fd.nFileSizeLow, DWORD(i));
        EXPECT_EQ(QString::fromUtf16(fd.cFileName), QStringLiteral("f"));
      }
  });
}

}  // namespace
