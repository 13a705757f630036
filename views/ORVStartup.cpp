#include "views/ORVStartup.h"

#include "containers/ORVCont.h"
#include "foundation/ORVClass.h"
#include "foundation/ORVSysIn.h"
#include "platform/controls/StdCtrls.h"
#include "platform/runtime/TypInfo.h"
#include "platform/shell/ShellApi.h"
#include "platform/system/ClipboardFormats.h"
#include "shell/ORVShFolder.h"
#include "shell/ORVShNtf.h"
#include "shell/ORVShPIDL.h"
#include "themes/ORVThemes.h"
#include "views/ORVShCombo.h"
#include "views/ORVShDragDrop.h"
#include "views/ORVShList.h"
#include "views/ORVShTree.h"

namespace {

int& StartCount() {
  static int count = 0;
  return count;
}

// The modules in the order they start; they end in reverse.
struct TModule {
  void (*Initialize)();
  void (*Finalize)();
};

const TModule kModules[] = {
    {InitializePlatformVersion, nullptr},
    {ORVShPIDLInitialize, ORVShPIDLFinalize},
    {ORVShNtfInitialize, ORVShNtfFinalize},
    // The drag-and-drop format of item ID lists; its number stays the same for the process.
    {ORVShDragDropInitialize, nullptr},
    {[] { InitializeApplicationObject(); }, FinalizeApplicationObject},
    {[] { InitializeContainers(); }, FinalizeContainers},
    {RegisterStdControls, nullptr},
    // Theme services are made on first use (they need the application's style); they end here.
    {nullptr, FinalizeORVThemeServices},
    {ORVShFolderInitialize, nullptr},
    {ORVShListInitialize, nullptr},
    {ORVShComboInitialize, nullptr},
    {ORVShTreeInitialize, nullptr},
};
constexpr int kModuleCount = static_cast<int>(std::size(kModules));

void FinalizeFrom(int index) {
  for (int i = index; i >= 0; --i)
    if (kModules[i].Finalize) kModules[i].Finalize();
}

}  // namespace

void ORVStartup() {
  if (StartCount()++ > 0) return;
  int i = 0;
  try {
    for (; i < kModuleCount; ++i)
      if (kModules[i].Initialize) kModules[i].Initialize();
  } catch (...) {
    // What started before the failing module ends again; the failure reaches the caller.
    FinalizeFrom(i - 1);
    StartCount() = 0;
    throw;
  }
  SetLibraryStarted(true);
}

void ORVShutdown() {
  if (StartCount() == 0 || --StartCount() > 0) return;
  FinalizeFrom(kModuleCount - 1);
  // The component classes stay registered: stored descriptions can still name them.
}

bool ORVStarted() { return StartCount() > 0; }
