#pragma once

#include "RunSink.h"

#include <string>
#include <vector>

// A sink that writes down every event of a run, in order, and keeps the log as a window would
// show it, so that a test can check a run's log, its progress and what it told the user.
class RecordingSink : public RunSink {
  public:
    std::vector<std::string> events;  // "busy", "idle", "message", "log", "append", ...
    std::string log;                  // the log as it stands
    std::vector<int> positions;       // every progress position, in order
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<StopCause> causes;
    std::vector<std::string> warnings;

    void OnBusy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
    void OnMissingText(std::string_view message) override {
        events.push_back("message");
        messages.emplace_back(message);
    }
    void OnLogStarted() override {
        events.push_back("log");
        log.clear();
    }
    LogStatus OnLogAppended(std::string_view text) override {
        events.push_back("append");
        log.append(text);
        return {};
    }
    void OnProgress(int percent) override {
        events.push_back("progress");
        positions.push_back(percent);
    }
    void OnEnd() override { events.push_back("end"); }
    void OnWarning(std::string_view text) override { warnings.emplace_back(text); }
    void OnStopped(std::string_view message, StopCause cause) override {
        events.push_back("stopped");
        errors.emplace_back(message);
        causes.push_back(cause);
    }
};
