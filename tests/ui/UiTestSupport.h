#pragma once
// Support for the desktop suites: one QApplication on the offscreen platform
// for the whole process, answers to the program's message boxes, waiting
// for queued work, and a main window logged on to a test server and a fresh
// DBF folder.

#include <QApplication>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestServerProcess.h"
#include "TestSupport.h"
#include "db/DBClassInit.h"
#include "db/DBObjectFactory.h"
#include "ui/UiMessages.h"

namespace kalverin::test {

inline QApplication& EnsureApplication() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        RegisterDBClasses();
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Processes events until `done` holds or `timeoutMs` passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(10);
    }
    return true;
}

// Records every message box and answers it: questions with `answer`, text
// prompts with the next of `inputs` (cancelled when none is left).
class MessageRecorder {
public:
    MessageRecorder() {
        old_ = SetMessageHandler([this](const TMessageRequest& request, std::string& value) {
            messages.push_back(request);
            if (request.Kind == TMessageKind::TextInput) {
                if (inputs.empty()) return false;
                value = inputs.front();
                inputs.erase(inputs.begin());
                return true;
            }
            return request.Kind == TMessageKind::Question ? answer : true;
        });
    }
    ~MessageRecorder() { SetMessageHandler(std::move(old_)); }
    std::string Last() const { return messages.empty() ? std::string() : messages.back().Text; }

    std::vector<TMessageRequest> messages;
    std::vector<std::string> inputs;
    bool answer = true;

private:
    TMessageHandler old_;
};

}  // namespace kalverin::test
