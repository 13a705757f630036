// The listview test program uses the library as a program does: started once, after the
// QApplication, for all of its tests.
#include <gtest/gtest.h>

#include <memory>

#include "views/ORVStartup.h"

namespace {

class TLibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { FLibrary = std::make_unique<TORVStartup>(); }
  void TearDown() override { FLibrary.reset(); }

 private:
  std::unique_ptr<TORVStartup> FLibrary;
};

[[maybe_unused]] ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new TLibraryEnvironment);

}  // namespace
