#pragma once

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

namespace pelu::test {

// The app's log lines of one category ("dev.pelu.Pelu.app"), collected while this lives. One
// capture at a time, on the main thread.
class LogLines {
public:
    explicit LogLines(std::string category) : category_(std::move(category)) {
        current() = this;
        previous_ = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }

private:
    static LogLines*& current() {
        static LogLines* log = nullptr;
        return log;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (current() && context.category && current()->category_ == context.category) {
            current()->lines_.push_back(message.toStdString());
        }
    }

    std::string category_;
    QtMessageHandler previous_ = nullptr;
    std::vector<std::string> lines_;
};

} // namespace pelu::test
