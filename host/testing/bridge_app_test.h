#pragma once

// Fixture of the bridge tests: a window with the recording web view, an isolated home and data
// folder, a chosen system language, and readers for the replies and events that reached the page.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/viewer_win_app.h"
#include "core/common/tasks.h"
#include "testing/recording_web_view.h"
#include "testing/temp_dir.h"

namespace vantle::testing {

class BridgeAppTest : public ::testing::Test {
 protected:
  /// posixLocale is the system language the host sees (LANG), e.g. "fr_FR.UTF-8".
  explicit BridgeAppTest(const char* posixLocale = "en_US.UTF-8") : langEnv{"LANG", posixLocale} {}

  void SetUp() override {
    app.wv = &view;
    app.hwnd = 1;
  }

  /// Sends one bridge message and returns {"ok", "data"} of its reply, or "no reply".
  nlohmann::json request(const std::string& action, const nlohmann::json& params = {}) {
    std::string id = std::to_string(++nextId_);
    id.insert(id.begin(), 'r');
    app.handleBridgeMessage(
        nlohmann::json{{"id", id}, {"action", action}, {"params", params}}.dump());
    settle();
    const std::string head = "window.__nativeCallback && window.__nativeCallback('" + id + "', ";
    for (const std::string& s : view.scripts()) {
      if (s.rfind(head, 0) != 0) continue;
      const bool ok = s.compare(head.size(), 4, "true") == 0;
      const size_t open = s.find(", (", head.size()) + 3;
      const auto wrapped = nlohmann::json::parse(s.substr(open, s.rfind(").data") - open));
      return {{"ok", ok}, {"data", wrapped["data"]}};
    }
    return "no reply";
  }

  /// Waits until every task and UI closure started so far (and those they started) has run.
  void settle() {
    waitForIdleTasks();
    view.drain();
    waitForIdleTasks();
    view.drain();
  }

  /// {"ok": false, "data": {"error": text}}, a failed reply as request() returns it.
  static nlohmann::json failure(const std::string& text) {
    return {{"ok", false}, {"data", {{"error", text}}}};
  }

  /// Payloads of the events of one name that reached the page so far, in order.
  std::vector<nlohmann::json> events(const std::string& name) {
    view.drain();
    const std::string head = "window.__onNativeEvent && window.__onNativeEvent('" + name + "', ";
    std::vector<nlohmann::json> out;
    for (const std::string& s : view.scripts()) {
      if (s.rfind(head, 0) != 0) continue;
      out.push_back(nlohmann::json::parse(s.substr(head.size(), s.size() - head.size() - 2)));
    }
    return out;
  }

  /// Waits until at least n events of a name arrived; returns them (fewer after the time-out).
  std::vector<nlohmann::json> waitForEvents(
      const std::string& name, size_t n, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto got = events(name);
      if (got.size() >= n || std::chrono::steady_clock::now() > end) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path()};
  ScopedEnv xdgEnv{"XDG_DATA_HOME", home / "data"};
  ScopedEnv langEnv;
  ScopedEnv lcAllEnv{"LC_ALL", ""};
  ScopedEnv lcMessagesEnv{"LC_MESSAGES", ""};
  ScopedEnv languageEnv{"LANGUAGE", ""};
  RecordingWebView view;
  ViewerWinApp app;

 private:
  int nextId_ = 0;
};

}  // namespace vantle::testing
