// A parser over a short text, for tests of what the value and reference
// readers of a schema make of single values: a container owns what they
// create, every message is captured and every question answered No.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/store/MainContainer.h"
#include "platform/MessageBoxes.h"
#include "tests/support/TestDoubles.h"

namespace valuetest {

// "key|message" of every message the parser or the container gave.
inline std::vector<std::wstring>& Reported() {
    static std::vector<std::wstring> reported;
    return reported;
}

inline int Capture(std::string key, std::wstring message, int) {
    Reported().push_back(std::wstring(key.begin(), key.end()) + L"|" + message);
    return 0;
}

template <class T>
bool Is(IFC::IfcEntity* entity) {
    return dynamic_cast<T*>(entity) != nullptr;
}

class ValueParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reported().clear();
        quietLevel = 0;
    }
    void TearDown() override {
        parser.reset();
        container.reset();
        if (!path.empty()) std::filesystem::remove(path);
        quietLevel = 0;
    }

    // A new parser over text; the caller gives it the creators it needs.
    StepParser& OpenText(const std::string& text) {
        parser.reset();
        container.reset();
        path = std::filesystem::temp_directory_path() / ("value_test_" + std::to_string(::getpid()) + ".ifc");
        std::ofstream(path, std::ios::binary) << text;
        container = std::make_unique<IFC::MainContainer>(capture, 65536);
        parser = std::make_unique<StepParser>(false);
        parser->messageCallback = capture;
        parser->localisedTexts = &localisationTexts;
        parser->container = container.get();
        parser->tokenizer = std::make_unique<StepTokenizer>(path.wstring(), 4096, capture);
        return *parser;
    }

    int PeekType() { return parser->tokenizer->PeekToken()->GetType(); }
    int TakeType() { return parser->tokenizer->NextToken()->GetType(); }

    // Where the parser and the container send their messages; a test that
    // keeps them in its own form sets its callback before OpenText.
    MessageCallback capture = Capture;
    platform::ScriptedMessageBoxes boxes;
    platform::ScopedInstall install{&boxes};
    std::unique_ptr<IFC::MainContainer> container;
    std::unique_ptr<StepParser> parser;
    std::filesystem::path path;
};

}  // namespace valuetest
