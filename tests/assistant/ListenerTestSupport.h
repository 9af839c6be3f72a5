#pragma once

#include "assistant/Listener.h"
#include "platform/AudioCapture.h"
#include "platform/SpeechRecognizer.h"
#include "support/FakeScheduler.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelu::test {

// Everything a listener reported, in order, as short lines: "listening 1" and "listening 0",
// "transcript …", "command deny wake" (or "… push" without the wake phrase), "unclear …",
// "problem …".
struct ListenerReports {
    std::vector<std::string> lines;
    bool transcripts = true;

    void attach(assistant::Listener& listener) {
        using assistant::VoiceCommand;
        listener.onListening = [this](bool on) {
            lines.push_back(on ? "listening 1" : "listening 0");
        };
        listener.onTranscript = [this](const std::string& text) {
            if (transcripts)
                lines.push_back("transcript " + text);
        };
        listener.onCommand = [this](VoiceCommand command, bool wake) {
            const char* name = command == VoiceCommand::allow  ? "allow"
                               : command == VoiceCommand::deny ? "deny"
                                                               : "status";
            lines.push_back(std::string("command ") + name + (wake ? " wake" : " push"));
        };
        listener.onUnclear = [this](const std::string& text) {
            lines.push_back("unclear " + text);
        };
        listener.onProblem = [this](const std::string& text) {
            lines.push_back("problem " + text);
        };
    }
    bool has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The finished utterances alone: commands and unclear text.
    std::vector<std::string> utterances() const {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.rfind("command ", 0) == 0 || line.rfind("unclear ", 0) == 0)
                out.push_back(line);
        return out;
    }
    void clear() { lines.clear(); }
};

// A recogniser whose results the test writes.
class ScriptedRecognizer final : public platform::SpeechRecognizer {
public:
    class Recognition final : public SpeechRecognizer::Recognition {
    public:
        explicit Recognition(Mode mode) : mode(mode) {}

        void append(const std::int16_t*, std::size_t count) override { samples += count; }
        void begin(ResultHandler handler) override { handler_ = std::move(handler); }
        void endAudio() override { ended = true; }
        void cancel() override { cancelled = true; }

        // A result as the recogniser's thread would deliver it.
        void say(const std::string& text, bool isFinal = false) {
            ASSERT_TRUE(handler_) << "results before the recognition began";
            handler_({text, isFinal, std::nullopt});
        }
        void fail(const std::string& error) {
            ASSERT_TRUE(handler_);
            handler_({std::nullopt, true, error});
        }

        const Mode mode;
        std::size_t samples = 0;
        bool ended = false;
        bool cancelled = false;

    private:
        ResultHandler handler_;
    };

    std::string load() override {
        loads++;
        loaded = loadFailure.empty();
        return loadFailure;
    }
    bool available() const override { return loaded; }
    bool onDevice() const override { return local; }
    std::shared_ptr<SpeechRecognizer::Recognition> recognize(Mode mode) override {
        made.push_back(std::make_shared<Recognition>(mode));
        return made.back();
    }

    Recognition& latest() { return *made.back(); }

    std::string loadFailure;
    bool loaded = false;
    bool local = true;
    int loads = 0;
    std::vector<std::shared_ptr<Recognition>> made;
};

// A microphone that delivers only what the test feeds it.
class FakeCapture final : public platform::AudioCapture {
public:
    std::string probe() override { return probeFailure; }
    std::string start(Samples samples) override {
        starts++;
        if (!startFailure.empty())
            return startFailure;
        samples_ = std::move(samples);
        return {};
    }
    bool running() const override { return bool(samples_); }
    void stop() override {
        stops++;
        samples_ = nullptr;
    }

    // One block of silence, as the capture thread would deliver it.
    void deliver(std::size_t count = 1024) {
        const std::vector<std::int16_t> block(count, 0);
        deliver(block.data(), block.size());
    }
    void deliver(const std::int16_t* samples, std::size_t count) {
        if (samples_)
            samples_(samples, count);
    }

    std::string probeFailure;
    std::string startFailure;
    int starts = 0;
    int stops = 0;

private:
    Samples samples_;
};

} // namespace pelu::test
