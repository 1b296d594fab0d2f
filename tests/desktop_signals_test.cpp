// The desktop host's signals and its console copy: SIGINT and SIGTERM end
// the show in order whatever other signals came first, and a standard output
// that goes away stops the copy, not the show.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "hosts/desktop/console_mirror.h"
#include "hosts/desktop/signal_watch.h"

namespace {

TEST(DesktopSignals, WhatTheWatcherDoesWithEachSignal) {
  const int wake = desktop::watcher_wake_signal();
  struct Row {
    const char* name;
    int sig;
    bool finishing;
    desktop::SignalAction action;
  } rows[] = {
      {"SIGINT", SIGINT, false, desktop::SignalAction::Stop},
      {"SIGTERM", SIGTERM, false, desktop::SignalAction::Stop},
      {"SIGUSR1 from outside", SIGUSR1, false, desktop::SignalAction::Swallow},
      {"SIGUSR1 while the owner finishes", SIGUSR1, true, desktop::SignalAction::Swallow},
      {"the wake-up signal from outside", wake, false, desktop::SignalAction::Swallow},
      {"the owner's wake-up", wake, true, desktop::SignalAction::End},
  };
  for (const Row& r : rows) EXPECT_EQ(desktop::signal_action(r.sig, r.finishing), r.action) << r.name;
}

// Waits for the watcher thread to act, bounded so that a fault fails the
// test instead of hanging it.
template <typename Done>
bool eventually(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// A signal sent to this process has been taken by the watcher.
bool taken(int sig) {
  return eventually([sig] {
    sigset_t pending;
    sigpending(&pending);
    return !sigismember(&pending, sig);
  });
}

// Exit codes of the child that runs the watcher.
enum WatchResult { kStopped = 0, kStrayNotTaken = 2, kNoStop = 3, kWrongSignal = 4 };

// In a child process of its own (a death test), since the watcher changes
// the process's signal mask. Signals from outside come one at a time, each
// taken before the next is sent, as a user's would.
int watch_with_strays_first() {
  desktop::SignalWatch watch;
  std::atomic<bool> stopped{false};
  watch.start([&] { stopped = true; });
  for (int stray : {SIGUSR1, desktop::watcher_wake_signal()}) {
    kill(getpid(), stray);
    if (!taken(stray)) return kStrayNotTaken;
  }
  kill(getpid(), SIGINT);
  if (!eventually([&] { return stopped.load(); })) return kNoStop;
  watch.finish();
  return watch.caught() == SIGINT ? kStopped : kWrongSignal;
}

TEST(DesktopSignalsDeathTest, InterruptStillStopsTheShowAfterStraySignals) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::_Exit(watch_with_strays_first()), ::testing::ExitedWithCode(kStopped), "");
}

// A pipe whose reader has gone: with SIGPIPE ignored by the watcher, the
// write fails instead of ending the process, and the copy stops.
int write_to_a_closed_pipe() {
  desktop::SignalWatch watch;
  int fds[2];
  if (pipe(fds) != 0) return 2;
  close(fds[0]);
  std::FILE* out = fdopen(fds[1], "w");
  std::vector<std::string> notices;
  desktop::ConsoleMirror mirror(out, [&](const std::string& n) { notices.push_back(n); });
  mirror.write("menu", 4);
  mirror.write("more", 4);
  std::fclose(out);
  if (!mirror.stopped() || notices.size() != 1) return 3;
  return notices[0].find("Broken pipe") != std::string::npos ? 0 : 4;
}

TEST(DesktopSignalsDeathTest, AClosedStandardOutputStopsTheCopyNotTheShow) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::_Exit(write_to_a_closed_pipe()), ::testing::ExitedWithCode(0), "");
}

TEST(DesktopConsoleMirror, CopiesUntilAWriteFailsThenSaysSoOnce) {
  std::vector<std::string> notices;
  auto notice = [&](const std::string& n) { notices.push_back(n); };

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  desktop::ConsoleMirror good(file, notice);
  good.write("5\n", 2);
  good.write(">>", 2);
  EXPECT_FALSE(good.stopped());
  std::rewind(file);
  char back[8] = {};
  EXPECT_EQ(std::fread(back, 1, sizeof back, file), 4u);
  EXPECT_STREQ(back, "5\n>>");
  std::fclose(file);

  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  desktop::ConsoleMirror mirror(full, notice);
  mirror.write("menu", 4);
  mirror.write("more", 4);
  std::fclose(full);
  EXPECT_TRUE(mirror.stopped());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("No space left on device"), std::string::npos) << notices[0];
}

}  // namespace
