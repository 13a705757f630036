// The library's start-up and finalisation. A program holds one TORVStartup for as long as
// it uses the library (in main, after the QApplication):
//
//   QApplication app(argc, argv);
//   TORVStartup library;
//
// The start-up runs every module's initialisation in dependency order: the platform
// version, the shell state (desktop folder and list, allocator, entry points), change
// notification, the application object, the process-wide container and the registration
// of every component class that stored descriptions may name. The finalisation runs the
// modules' ends in reverse. Start-ups nest: only the outermost one starts and ends.
#pragma once

// Starts the library (counted); ORVShutdown ends what the matching ORVStartup started.
void ORVStartup();
void ORVShutdown();
// True between the outermost start-up and its shutdown.
bool ORVStarted();

class TORVStartup {
 public:
  TORVStartup() { ORVStartup(); }
  ~TORVStartup() { ORVShutdown(); }
  TORVStartup(const TORVStartup&) = delete;
  TORVStartup& operator=(const TORVStartup&) = delete;
};
