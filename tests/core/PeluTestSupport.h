#pragma once

#include "assistant/LocalBrain.h"
#include "core/Defaults.h"
#include "core/Pelu.h"
#include "platform/EspeakSynthesizer.h"
#include "platform/SpeechWavSink.h"
#include "support/EventLoop.h"

#include <filesystem>
#include <memory>

namespace pelu::test {

// Where no model server listens (the discard port), so a model server the machine runs on the
// usual port never answers a test.
inline const assistant::LocalBrain::Server noLocalServer{"http://127.0.0.1:9/v1", "llama3.2"};

// A model on a hand-driven clock, speaking through the real synthesizer into a recording sink.
// Every fixture starts from empty user defaults.
class PeluFixture {
public:
    PeluFixture() {
        assistant::LocalBrain::setServer(noLocalServer);
        std::filesystem::remove(core::Defaults::standardFile());
        core::Defaults::standard().reload();
        sink = std::make_shared<platform::SpeechWavSink>();
        synthesizer = std::make_shared<platform::EspeakSynthesizer>(sink);
        relaunch();
    }

    // Makes the model again, reading the user defaults stored now as a launch does.
    void relaunch() {
        model.reset();
        core::PeluServices services;
        services.synthesizer = synthesizer;
        services.now = [this] { return clock; };
        model = std::make_unique<core::Pelu>(std::move(services));
    }

    void advance(double seconds) {
        clock += std::chrono::duration_cast<bridge::Clock::duration>(bridge::Seconds(seconds));
    }

    // The sentences spoken so far, once the synthesizer has caught up.
    std::vector<std::string> spoken() {
        pumpUntil([&] { return synthesizer->isIdle(); }, std::chrono::seconds(20));
        std::vector<std::string> texts;
        for (const auto& segment : sink->segments()) {
            texts.push_back(segment.text);
        }
        return texts;
    }

    std::string announced() const {
        return model->announcement() ? model->announcement()->bubble.text : std::string();
    }

    bridge::TimePoint clock = bridge::timeFromSeconds(1'800'000'000);
    std::shared_ptr<platform::SpeechWavSink> sink;
    std::shared_ptr<platform::EspeakSynthesizer> synthesizer;
    std::unique_ptr<core::Pelu> model;
};

} // namespace pelu::test
