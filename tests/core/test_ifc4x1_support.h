// Shared set-up of the IFC4X1 tests: small models written to a temporary
// folder, read through IfcModel, written back and read again.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "IFC4X1/Entities.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/store/MainContainer.h"
#include "platform/MessageBoxes.h"
#include "tests/core/WrittenBytes.h"
#include "tests/support/TestDoubles.h"
#include "tests/support/ValidityCheck.h"

namespace ifc4x1test {

namespace fs = std::filesystem;

// A type name in upper case, as the creator maps key it.
inline std::string Upper(const wchar_t* name) {
    std::string out;
    for (const wchar_t* p = name; *p; ++p) out += static_cast<char>(std::towupper(*p));
    return out;
}

// Selects the schema and checks its creator map: names entries, each making a
// fresh instance (not numbered, not inline) whose upper-cased type name is
// its key. Returns how many of them are entities.
inline size_t CheckCreatorMap(const wchar_t* identifier, size_t names) {
    StepParser parser(false);
    EXPECT_TRUE(parser.SelectSchema(identifier));
    EXPECT_EQ(parser.creatorMap.size(), names);
    size_t entities = 0;
    for (const auto& [key, create] : parser.creatorMap) {
        std::unique_ptr<IFC::IfcEntity> made(create(nullptr));
        EXPECT_NE(made, nullptr) << key;
        if (!made) continue;
        EXPECT_EQ(Upper(made->GetTypeName()), key);
        EXPECT_EQ(made->marker, 0) << key;
        EXPECT_FALSE(made->inlineFlag) << key;
        if (made->IsComplexType()) ++entities;
    }
    return entities;
}

// The registration table lists each name once; returns how many it lists.
template <class Table>
size_t CountUniqueNames(const Table& table) {
    std::set<std::string> keys;
    for (const auto& entry : table) EXPECT_TRUE(keys.insert(entry.name).second) << entry.name;
    return keys.size();
}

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

inline std::string StepFile(const std::string& data, const std::string& schema = "IFC4X1") {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('t.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\n"
           "FILE_SCHEMA(('" + schema + "'));\nENDSEC;\nDATA;\n" +
           data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The statement that the reference after `prefix` in the written text points
// at, or an empty text.
inline std::string Target(const std::string& out, const std::string& prefix) {
    const size_t at = out.find(prefix);
    if (at == std::string::npos) return std::string();
    size_t end = at + prefix.size();
    while (end < out.size() && isdigit(static_cast<unsigned char>(out[end]))) ++end;
    const std::string label = "\n#" + out.substr(at + prefix.size(), end - at - prefix.size()) + "=";
    const size_t line = ("\n" + out).find(label);
    if (line == std::string::npos) return std::string();
    const size_t stop = out.find('\n', line);
    return out.substr(line + label.size() - 1, stop - line - label.size() + 1);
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
        // A parameterised test's name holds a '/': one folder per test.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        dir = fs::temp_directory_path() / ("brevant_ifc4x1_" + std::to_string(::getpid()) + "_" + name);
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

    // The data read as a file of the given schema.
    std::unique_ptr<IfcModel> LoadAs(const std::string& data, const char* schema) {
        const fs::path path = dir / "in.ifc";
        std::ofstream(path, std::ios::binary) << StepFile(data, schema);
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
    static IFC::IfcEntity* Entity(IfcModel& model, uint32_t number) {
        return model.container->FindByOriginalNumber(number);
    }

    platform::ScriptedMessageBoxes boxes;
    std::unique_ptr<platform::ScopedInstall> install;
    fs::path dir;
};

// Small models of a given schema written to a temporary folder, read through
// IfcModel and written back.
class SchemaModelTest : public Ifc4x1Test {
protected:
    std::unique_ptr<IfcModel> Load(const std::string& data, const char* schema) { return LoadAs(data, schema); }
};

// A schema's fixture records (each as the writer gives it back), read as one
// file of that schema.
inline void ExpectCleanRead();

class SchemaRecordsTest : public Ifc4x1Test {
protected:
    virtual const char* Schema() const = 0;
    virtual const std::vector<std::string>& Records() const = 0;

    std::unique_ptr<IfcModel> LoadRecords(const std::string& data, const std::string& name = "records.ifc") {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << StepFile(data, Schema());
        return LoadPath(path);
    }
    std::unique_ptr<IfcModel> LoadAll(const std::string& name = "records.ifc") {
        std::string data;
        for (const std::string& r : Records()) data += r + "\n";
        return LoadRecords(data, name);
    }
    // The model read without a report and written back, every record as it
    // was read; returns the written DATA section for further checks.
    std::string ExpectRecordsWrittenBackAsRead(IfcModel& model) {
        EXPECT_TRUE(Messages().empty()) << Messages()[0];
        const std::string out = Written(model);
        for (const std::string& r : Records()) EXPECT_NE(out.find(r), std::string::npos) << r << "\n" << out;
        return out;
    }
    // Two copies of the records merged and written: the file passes the
    // validity check under this schema's name and reads back without a
    // report. `back` is the file read back, `count` the first copy's size.
    void MergeTwoCopies(std::unique_ptr<IfcModel>& back, size_t& count) {
        auto target = LoadAll("target.ifc");
        auto source = LoadAll("source.ifc");
        ASSERT_TRUE(target->IsParsed());
        ASSERT_TRUE(source->IsParsed());
        count = target->container->idMap.size();
        guidAnswer = -1;
        ASSERT_TRUE(target->Merge(*source, stepProgress, [](int) { return 1; }, &localisationTexts, 0, false));
        const fs::path out = dir / "merged.ifc";
        ASSERT_EQ(target->WriteFile(out.wstring()), 1);
        const validity::Report report = validity::CheckFile(out);
        // The records are no model: most are used by no object, and the
        // merge keeps them as each copy holds them.
        EXPECT_TRUE(report.Without(validity::kNoDeadDescriptions).Valid()) << report.Describe() << ReadAll(out);
        EXPECT_EQ(report.schema, Schema());

        Messages().clear();
        back = LoadPath(out);
        ExpectCleanRead();
    }
    // The attributes an instance writes, as the writer gives them.
    static std::string Attributes(IFC::IfcEntity& x) {
        return ::Written([&](StepWriter& writer) { x.WriteAttributes(writer); });
    }
};

#ifndef BREVANT_CORPUS_DIR
#define BREVANT_CORPUS_DIR ""
#endif

// A public sample model, or an empty path when the corpus is not there.
inline fs::path CorpusFile(const char* name) {
    const fs::path source = fs::path(BREVANT_CORPUS_DIR) / name;
    if (std::string(BREVANT_CORPUS_DIR).empty() || !fs::exists(source)) return fs::path();
    return source;
}

// How many instances of each type a model holds.
inline std::map<std::wstring, int> Kinds(IfcModel& model) {
    std::map<std::wstring, int> result;
    for (auto& [number, x] : model.container->idMap) ++result[x->GetTypeName()];
    return result;
}

// No wrong argument, missing reference or unknown name was reported.
inline void ExpectCleanRead() {
    EXPECT_FALSE(AnyWrongArgument()) << (Messages().empty() ? std::wstring() : Messages()[0]);
    for (const std::wstring& m : Messages()) {
        EXPECT_EQ(m.find(L"not found"), std::wstring::npos) << m;
        EXPECT_EQ(m.find(L"unknown_entity_name_in_schema"), std::wstring::npos) << m;
    }
}

}  // namespace ifc4x1test
