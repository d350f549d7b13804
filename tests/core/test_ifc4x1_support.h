// Shared set-up of the IFC4X1 tests: small models written to a temporary
// folder, read through IfcModel, written back and read again.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "IFC4X1/Entities.h"
#include "IfcModel.h"
#include "MainContainer.h"
#include "Messages.h"
#include "StepParser.h"
#include "platform/MessageBoxes.h"
#include "platform/TestDoubles.h"

namespace ifc4x1test {

namespace fs = std::filesystem;

inline std::vector<std::wstring>& Messages() {
    static std::vector<std::wstring> messages;
    return messages;
}

inline int Capture(std::string key, std::wstring message, int) {
    Messages().push_back(std::wstring(key.begin(), key.end()) + L"|" + message);
    return 0;
}

inline bool AnyWrongArgument() {
    for (const std::wstring& m : Messages())
        if (m.find(L"Wrong argument") != std::wstring::npos) return true;
    return false;
}

inline std::string StepFile(const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('t.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\n"
           "FILE_SCHEMA(('IFC4X1'));\nENDSEC;\nDATA;\n" +
           data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The DATA section of a written file, without its first and last lines.
inline std::string DataSection(const std::string& file) {
    const size_t begin = file.find("\nDATA;\n");
    const size_t end = file.rfind("ENDSEC;");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return std::string();
    return file.substr(begin + 7, end - begin - 7);
}

class Ifc4x1Test : public ::testing::Test {
protected:
    void SetUp() override {
        install = std::make_unique<platform::ScopedInstall>(&boxes);
        dir = fs::temp_directory_path() / ("brevant_ifc4x1_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        IFC::MainContainer::ResetUniqueMarker();
        quietLevel = 0;
        Messages().clear();
    }
    void TearDown() override {
        install.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::unique_ptr<IfcModel> LoadPath(const fs::path& path) {
        auto model = std::make_unique<IfcModel>(false);
        model->messageCallback = Capture;
        model->parser->messageCallback = Capture;
        EXPECT_TRUE(model->LoadFile(path.wstring(), 1));
        return model;
    }

    std::unique_ptr<IfcModel> Load(const std::string& data, const std::string& name = "in.ifc") {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << StepFile(data);
        return LoadPath(path);
    }

    // Writes the model and returns the DATA section of the file.
    std::string Written(IfcModel& model, const std::string& name = "out.ifc") {
        const fs::path path = dir / name;
        EXPECT_EQ(model.WriteFile(path.wstring()), 1);
        return DataSection(ReadAll(path));
    }

    template <class T>
    static T* At(IfcModel& model, uint32_t number) {
        return dynamic_cast<T*>(model.container->FindByOriginalNumber(number));
    }

    platform::ScriptedMessageBoxes boxes;
    std::unique_ptr<platform::ScopedInstall> install;
    fs::path dir;
};

}  // namespace ifc4x1test
