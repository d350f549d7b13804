// The STEP parser: schema selection, the two passes with the temporary copy,
// duplicates, unknown types, cancelling and container inputs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ifc/core/io/StepParser.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/store/MainContainer.h"
#include "tests/fixture/FixtureSchema.h"
#include "tests/support/TestDoubles.h"
#include "tests/support/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// Small STEP files and archives are written into a folder named after the process and the running
// test, read by a StepParser that the fixture sets up, and judged by the container built, the
// messages sent and what remains on disk. Many of them hold PROBE records, whose class runs a hook
// in the middle of its own reading, so a test can look at the temporary copy, change the source or
// cancel at a known point. Messages reach the tests through a free function and one list. That
// list, the hook and quietLevel are shared by the whole process, so SetUp resets them, and a test
// that loops over cases resets what it counts itself.
struct Message {
    std::wstring text;
    int severity;
};
// Filled by RecordMessage, which has no context parameter and so needs a list at namespace scope.
// A test that counts messages case by case has to clear it at the start of each case.
std::vector<Message> messages;
// The key is dropped, so a message can be told apart by its text and severity alone. Nothing is
// asserted here: an unexpected message is noticed where a test requires the list to be empty or of
// a given size.
int RecordMessage(std::string, std::wstring text, int severity) {
    messages.push_back({text, severity});
    return 0;
}
// Progress callback that lets a parse run to its end; StopAsked further down is the one that
// answers false.
bool GoOn(int, int, const std::wstring*, bool, int) { return true; }

// The message without the ' in "path"' that names the file read.
std::wstring WithoutFile(std::wstring text) {
    const size_t at = text.find(L" in \"");
    if (at == std::wstring::npos) return text;
    // The search starts behind the five characters just matched; starting at the match itself
    // would find the opening quote and leave the path in the text.
    const size_t end = text.find(L'"', at + 5);
    // A quote that is not closed leaves the text whole. Where a message names several files, the
    // first name alone is cut.
    return end == std::wstring::npos ? text : text.erase(at, end + 1 - at);
}

// Whether the text was reported (the file it names aside).
bool Reported(const std::wstring& text) {
    // Whole texts are compared, not parts of them, so the expected text needs its final newline.
    // Trying both forms lets a test either give the path or leave it out.
    for (const Message& m : messages) {
        if (m.text == text || WithoutFile(m.text) == text) return true;
    }
    return false;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives the same
// empty string as an empty file, so a caller that needs the difference asks fs::exists first.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A test class with one optional reference; a hook sees every reading of it.
class Probe : public IFC::IfcComplexType {
public:
    const wchar_t* GetTypeName() const override { return L"Probe"; }
    void Destroy() override { IFC::DestroyExactly(this); }
    void CollectReferences(IFC::ReferenceQueue&) override {}
    void WriteAttributes(StepWriter&) override {}
    bool IsEmptyAggregate() override { return false; }
    // Reads the record's single parameter: "$" leaves the target null, and "#n" is resolved if the
    // container already knows n. The hook runs before the parameter is consumed, so what it does
    // to the parser, such as cancelling, affects the rest of this reading.
    void ReadAttributes(StepParser& parser) override {
        // Counted ahead of the hook, so the hook sees the number of the reading under way: 1 from
        // the source, 2 when the statement is read again from the temporary copy.
        ++reads;
        if (hook) hook(parser, *this);
        // Cleared at each reading, so a second one cannot pass by keeping what the first one
        // found.
        target = nullptr;
        if (parser.IsUnsetParameter()) return;
        Token* token = parser.tokenizer->NextToken();
        if (auto* identifier = TokenAs<IdentifierToken>(token)) {
            // With #3=PROBE(#5), number 5 is unknown in the first pass and the else branch runs;
            // in the second pass #5 exists and the target is set. The lookup goes by the number
            // written in the file.
            if (parser.container->ExistsOriginalNumber(identifier->number)) {
                target = parser.container->FindByOriginalNumber(identifier->number);
            } else {
                // This flag is what sends the statement to the temporary copy for a second
                // reading. Without it the target would stay null after the parse.
                parser.forwardReference = true;
            }
        }
    }

    // Points at an object of the container and is not deleted by the probe. Null stands for "$" as
    // well as for a reference not resolved yet.
    IFC::IfcEntity* target = nullptr;
    // Kept per object, so 2 shows that the second pass filled the same object again instead of
    // making a new one.
    int reads = 0;
    // Static because the parser makes the probes itself through CreateProbe: before the parse
    // there is no object a test could attach a hook to. Hooks capture locals of the test by
    // reference, so one must not outlive the test that set it.
    static std::function<void(StepParser&, Probe&)> hook;
};
std::function<void(StepParser&, Probe&)> Probe::hook;
// The pool handed in is ignored; each probe is a heap object of its own.
IFC::IfcEntity* CreateProbe(MemoryPool*) { return new Probe(); }

std::string StepFile(const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('t.ifc','',(''),(''),'','','');\nFILE_SCHEMA(('FIXTURE'));\nENDSEC;\nDATA;\n" +
           data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        messages.clear();
        // A cancelled parse can leave this global at 2, which would carry over into the next test
        // of the process.
        quietLevel = 0;
        Probe::hook = nullptr;
        // Has to come before NewParser, whose SelectSchema call looks the fixture schema up by its
        // identifier.
        FIXTURE::RegisterFixtureSchema();
        // The process id and the test name keep test programs running at the same time out of each
        // other's folders, which matters because several tests require that nothing besides their
        // own files is there.
        folder = fs::temp_directory_path() /
                 ("brevant_parser_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The hook may refer to locals of the test body, and those are gone by now.
        Probe::hook = nullptr;
        quietLevel = 0;
        // Parsing leaves the log flushing every write; later tests expect a quiet log.
        Log::Instance()->muted = false;
        Log::Instance()->flushAlways = false;
        for (auto& parser : parsers) {
            // The container is not freed with the parser. Its pointer is taken first because it
            // cannot be read after the reset, and the parser goes before the object it points to.
            // After a file that could not be opened the pointer is null, and deleting null does
            // nothing.
            IFC::MainContainer* container = parser->container;
            parser.reset();
            delete container;
        }
        fs::remove_all(folder);
    }

    StepParser& NewParser() {
        // The vector holds pointers, so a reference returned earlier stays valid when later calls
        // make the vector grow.
        parsers.push_back(std::make_unique<StepParser>(false));
        StepParser& parser = *parsers.back();
        parser.messageCallback = RecordMessage;
        parser.progressCallback = GoOn;
        parser.localisedTexts = &localisationTexts;
        // EXPECT and not ASSERT, because the fatal form can be used only in functions returning
        // void.
        EXPECT_TRUE(parser.SelectSchema(FIXTURE::kSchemaIdentifier));
        // Added to what the schema registered, under the type name in capitals as the test files
        // write it.
        parser.creatorMap["PROBE"] = CreateProbe;
        return parser;
    }

    // A file of the same name is overwritten, which the loops over cases rely on. The stream is a
    // temporary, closed at the end of its statement, so the content is on disk before a parser
    // opens it. Folders named in the path must exist already.
    fs::path Write(const std::string& name, const std::string& content) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Files of the folder other than the ones named.
    std::vector<std::string> OtherFiles(const std::vector<std::string>& known) {
        // Looks at direct entries only: a subfolder is listed by its name but not searched, so a
        // test that makes one has to pass it as known.
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
        }
        return out;
    }

    fs::path folder;
    std::vector<std::unique_ptr<StepParser>> parsers;
    platform::ScriptedMessageBoxes boxes;
    platform::ScriptedSystemResources resources;
    // Declared after the objects they install, so they are destroyed first and no installed
    // pointer outlives its object.
    platform::ScopedInstall installBoxes{&boxes};
    platform::ScopedInstall installResources{&resources};
};

// --- Schema selection --------------------------------------------------------

std::vector<std::wstring> registered;
// One instance per schema, because the function gets nothing that says which schema it was
// registered for. N picks the name, so Recorder<7> notes IFC4X3_ADD2; the numbers used at
// registration must follow the order of this table.
template <int N>
void Recorder(StepParser*, void*) {
    static const wchar_t* const names[] = {L"IFC2X2_PLATFORM", L"IFC2X2_FINAL", L"IFC2X3",  L"IFC2X_FINAL", L"IFC4",
                                           L"IFC4X1",          L"IFC4X2",       L"IFC4X3_ADD2", L"IFC4X4"};
    registered.push_back(names[N]);
}

// Puts recorders in place of the nine schemas, so the choice can be checked whether or not the
// schemas themselves are built. Each identifier is then judged by the return value, by
// selectedSchema, by which recorder ran and by the warning.
TEST_F(ParserTest, SelectSchemaFollowsTheIdentifierTable) {
    const std::vector<std::pair<std::wstring, RegisterCreatorsFunction>> schemas = {
        {L"IFC2X2_PLATFORM", Recorder<0>}, {L"IFC2X2_FINAL", Recorder<1>}, {L"IFC2X3", Recorder<2>},
        {L"IFC2X_FINAL", Recorder<3>},     {L"IFC4", Recorder<4>},         {L"IFC4X1", Recorder<5>},
        {L"IFC4X2", Recorder<6>},          {L"IFC4X3_ADD2", Recorder<7>},  {L"IFC4X4", Recorder<8>},
    };
    std::vector<std::pair<std::wstring, RegisterCreatorsFunction>> previous;
    for (const auto& [name, function] : schemas) {
        // Looked up before the recorder replaces it. The other way round the recorder itself would
        // be saved, and later tests in this process would lose the schema.
        previous.emplace_back(name, StepParser::FindSchema(name));
        StepParser::RegisterSchema(name, function);
    }

    struct Case {
        std::wstring identifier;
        std::wstring schema;  // empty: nothing selected
        // True where a schema is selected whose name differs from the identifier in any way, be it
        // an ending, letter case or blanks.
        bool warning;
    };
    // An exact name selects itself without a message. Otherwise the beginning decides: IFC2X3_TC1
    // goes to IFC2X3, IFC2X2_PLATFORMX falls through to IFC2X_FINAL because it is neither of the
    // two exact IFC2X2 names, and IFC4X3_RC4 goes to IFC4X3_ADD2. IFC4X and IFC5 have no such
    // fallback and select nothing.
    const std::vector<Case> cases = {
        {L"IFC2X2_PLATFORM", L"IFC2X2_PLATFORM", false},
        {L"IFC2X2_FINAL", L"IFC2X2_FINAL", false},
        {L"IFC2X3", L"IFC2X3", false},
        {L"IFC2X3_TC1", L"IFC2X3", true},
        {L"IFC2X3X", L"IFC2X3", true},
        {L"IFC2X2", L"IFC2X_FINAL", true},
        {L"IFC2X2_PLATFORMX", L"IFC2X_FINAL", true},
        {L"IFC2X_FINAL", L"IFC2X_FINAL", false},
        {L"IFC2X", L"IFC2X_FINAL", true},
        {L"IFC4", L"IFC4", false},
        {L"IFC4X1", L"IFC4X1", false},
        {L"IFC4X2", L"IFC4X2", false},
        {L"IFC4X3", L"IFC4X3_ADD2", true},
        {L"IFC4X3_ADD2", L"IFC4X3_ADD2", false},
        {L"IFC4X3_RC4", L"IFC4X3_ADD2", true},
        {L"IFC4X3_ADD1", L"IFC4X3_ADD2", true},
        {L"IFC4X3_TC1", L"IFC4X3_ADD2", true},
        // Schema names know no case: the schema's own name is selected.
        {L"ifc4x3_add2", L"IFC4X3_ADD2", true},
        {L"Ifc2x3", L"IFC2X3", true},
        {L"ifc2x3_tc1", L"IFC2X3", true},
        {L"IFC4X4", L"IFC4X4", false},
        {L"ifc4", L"IFC4", true},
        // Blanks around the name are no part of it, for every schema alike.
        {L"IFC4 ", L"IFC4", true},
        {L" IFC2X3", L"IFC2X3", true},
        {L" IFC4X3 ", L"IFC4X3_ADD2", true},
        {L"IFC4X1  ", L"IFC4X1", true},
        {L" ", L"", false},
        {L"ifc5", L"", false},
        {L"IFC4X", L"", false},
        {L"IFC5", L"", false},
        {L"", L"", false},
    };
    for (const Case& c : cases) {
        registered.clear();
        messages.clear();
        // A new parser for each case, so no earlier selection can show through. NewParser is not
        // used, as it would already have selected the fixture schema.
        StepParser parser(false);
        parser.messageCallback = RecordMessage;
        EXPECT_EQ(parser.SelectSchema(c.identifier), !c.schema.empty()) << c.identifier;
        EXPECT_EQ(parser.selectedSchema, c.schema) << c.identifier;
        if (c.schema.empty()) {
            EXPECT_TRUE(registered.empty()) << c.identifier;
        } else {
            // Comparing with a list of one also catches a second schema being registered, or the
            // same one twice.
            EXPECT_EQ(registered, std::vector<std::wstring>{c.schema}) << c.identifier;
        }
        if (c.warning) {
            // Fatal, because the next lines index the first message.
            ASSERT_EQ(messages.size(), 1u);
            // The identifier is quoted as given, blanks and case included. This parser has no
            // filePath, so no file is named; the draft file test below shows the wording with one.
            EXPECT_EQ(messages[0].text,
                      L"Schema identifier " + c.identifier + L" is read as " + c.schema + L".\n");
            EXPECT_EQ(messages[0].severity, 2);
        } else {
            EXPECT_TRUE(messages.empty()) << c.identifier;
        }
    }
    // The registry outlasts this test, so the functions found before are put back, null included
    // where there was none.
    for (const auto& [name, function] : previous) StepParser::RegisterSchema(name, function);
}

TEST_F(ParserTest, SchemaNotAvailableSelectsNothing) {
    const RegisterCreatorsFunction previous = StepParser::FindSchema(L"IFC4X4");
    // The name matches exactly, but there is no function to call for it; the selection has to fail
    // and leave the creator map empty.
    StepParser::RegisterSchema(L"IFC4X4", nullptr);
    StepParser parser(false);
    EXPECT_FALSE(parser.SelectSchema(L"IFC4X4"));
    EXPECT_TRUE(parser.creatorMap.empty());
    // Put back for the tests that run later in this process.
    StepParser::RegisterSchema(L"IFC4X4", previous);
}

// --- Two passes ----------------------------------------------------------------

TEST_F(ParserTest, ReadsTheFixtureInTwoPassesWithForwardReferences) {
    const fs::path source = fs::path(BREVANT_TEST_DATA_DIR) / "reader" / "house.ifc";
    // Read from a copy in the test's folder: the parser puts its temporary file beside the source,
    // so the test data stays untouched and a leftover would show up in OtherFiles.
    const fs::path path = folder / "house.ifc";
    fs::copy_file(source, path);
    StepParser& parser = NewParser();
    ASSERT_TRUE(parser.Parse(path.wstring(), 1));
    EXPECT_EQ(parser.state, 1);
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? L"" : messages[0].text).c_str();
    EXPECT_EQ(OtherFiles({"house.ifc"}), std::vector<std::string>{});  // the temporary copy is gone

    EXPECT_EQ(parser.isoText, L"ISO-10303-21");
    ASSERT_NE(parser.headerToken, nullptr);
    EXPECT_EQ(parser.headerToken->schemaIdentifier, L"FIXTURE");
    EXPECT_EQ(parser.lastEntityNumber, 17);

    IFC::MainContainer& container = *parser.container;
    // One for each numbered record. The label written inline in #15 has no number of its own and
    // is not counted here; it is found among the owned objects instead.
    EXPECT_EQ(container.idMap.size(), 17u);
    EXPECT_EQ(container.markerMap.size(), 17u);
    auto at = [&](uint32_t n) { return container.FindByOriginalNumber(n); };

    // Forward references, completed by the second pass.
    auto* site = dynamic_cast<FIXTURE::IfcSite*>(at(6));
    // Fatal, since the next lines go through the pointer; the same holds for the other casts in
    // this test.
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->objectPlacement, at(7));
    EXPECT_TRUE(site->hasRefElevation);
    EXPECT_DOUBLE_EQ(site->refElevation, 12.5);
    EXPECT_EQ(std::wstring(site->name), L"Site");
    auto* axis = dynamic_cast<FIXTURE::IfcAxis2Placement3D*>(at(8));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->location, at(9));
    EXPECT_EQ(axis->axis, at(10));
    EXPECT_EQ(axis->refDirection, nullptr);
    auto* wall = dynamic_cast<FIXTURE::IfcWall*>(at(11));
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->objectPlacement, at(12));
    EXPECT_EQ(std::wstring(wall->name), L"Wall \u00e9");
    EXPECT_TRUE(wall->predefinedType.has);
    EXPECT_EQ(wall->predefinedType.value, FIXTURE::WALL_STANDARD);
    auto* pset = dynamic_cast<FIXTURE::IfcPropertySet*>(at(16));
    ASSERT_NE(pset, nullptr);
    EXPECT_EQ(pset->hasProperties.items, (std::vector<IFC::IfcEntity*>{at(15), at(17)}));
    EXPECT_EQ(std::string(pset->globalId), "5YvctVUKr0kugbFTf53O9L");
    // A statement without forward references is read once and complete.
    auto* rel = dynamic_cast<FIXTURE::IfcRelAggregates*>(at(14));
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(rel->relatingObject, at(5));
    EXPECT_EQ(rel->relatedObjects.items, std::vector<IFC::IfcEntity*>{at(6)});

    // An inline typed value, read through the creator map and owned by the container.
    auto* property = dynamic_cast<FIXTURE::IfcPropertySingleValue*>(at(15));
    ASSERT_NE(property, nullptr);
    auto* label = dynamic_cast<FIXTURE::IfcLabel*>(property->nominalValue);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::wstring(label->value), L"red");
    EXPECT_TRUE(label->inlineFlag);
    EXPECT_TRUE(container.ownedObjects.count(label));

    // The first instances of the special types, and the numbers of units and properties.
    EXPECT_EQ(dynamic_cast<IFC::IfcEntity*>(parser.unitAssignment), at(4));
    EXPECT_EQ(parser.unitAssignment->VirtualIfcUnitAssignment::entityNumber, 4);
    EXPECT_EQ(dynamic_cast<IFC::IfcEntity*>(parser.project), at(5));
    EXPECT_EQ(dynamic_cast<IFC::IfcEntity*>(parser.site), at(6));
    EXPECT_EQ(parser.ownerHistory, at(1));
    EXPECT_EQ(dynamic_cast<IFC::IfcUnit*>(at(3))->IfcUnit::entityNumber, 3);
    EXPECT_EQ(dynamic_cast<IFC::VIfcProperty*>(at(17))->entityNumber, 17);
    // In this file each record keeps its own number as its marker.
    for (uint32_t n = 1; n <= 17; ++n) EXPECT_EQ(at(n)->marker, static_cast<int32_t>(n));
}

TEST_F(ParserTest, TemporaryCopyHoldsExactlyTheForwardStatementsWhileReading) {
    // In the first pass #1 and #2 are complete, while #3 and #4 wait for #5. Record #5 points back
    // to #3, which exists by then, so it needs no second reading even though #3 is itself
    // unfinished.
    const fs::path path = Write("model.ifc", StepFile("#1=PROBE($);\n#2=PROBE(#1);\n#3=PROBE(#5);\n"
                                                      "/* late */ #4=PROBE(#5);\n#5=PROBE(#3);\n"));
    StepParser& parser = NewParser();
    std::vector<std::string> seen;  // the copy's content whenever #3 is read
    Probe::hook = [&](StepParser& p, Probe& probe) {
        if (probe.marker == 3) seen.push_back(fs::exists(p.tempCopyPath) ? ReadAll(p.tempCopyPath) : "<none>");
    };
    ASSERT_TRUE(parser.Parse(path.wstring(), 1));
    EXPECT_EQ(parser.tempCopyPath, (folder / "model_TEMP.ifc").wstring());
    // Once from the source and once from the copy. Fatal, because both entries are indexed below.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "");  // created empty before the first pass reads
    // The comment before #4 travels with its statement, and #1, #2 and #5 are absent.
    EXPECT_EQ(seen[1], "#3=PROBE(#5);\n/* late */ #4=PROBE(#5);\n");
    EXPECT_FALSE(fs::exists(parser.tempCopyPath));

    auto at = [&](uint32_t n) { return dynamic_cast<Probe*>(parser.container->FindByOriginalNumber(n)); };
    EXPECT_EQ(at(2)->target, at(1));
    EXPECT_EQ(at(3)->target, at(5));
    EXPECT_EQ(at(4)->target, at(5));
    EXPECT_EQ(at(5)->target, at(3));
    EXPECT_EQ(at(1)->reads, 1);
    EXPECT_EQ(at(3)->reads, 2);
}

TEST_F(ParserTest, FileReadInReferenceOrderNeedsNoSecondReading) {
    const fs::path path = Write("ordered.ifc", StepFile("#1=PROBE($);\n#2=PROBE(#1);\n"));
    StepParser& parser = NewParser();
    ASSERT_TRUE(parser.Parse(path.wstring(), 2));
    // Record #1 is in the container when #2 refers to it, so the forward flag stays down and
    // nothing is read again.
    EXPECT_EQ(dynamic_cast<Probe*>(parser.container->FindByOriginalNumber(2))->reads, 1);
    EXPECT_EQ(OtherFiles({"ordered.ifc"}), std::vector<std::string>{});
}

TEST_F(ParserTest, WhatStandsAtTheCopysNameIsNeverTouchedAndTheCopyIsTheUsersAlone) {
    const fs::path path = Write("model.ifc", StepFile("#1=PROBE(#2);\n#2=PROBE($);\n"));
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directory(elsewhere);
    // Target of the planted link. A copy written through the link would change this file, although
    // the link itself would look unharmed.
    const fs::path victim = elsewhere / "victim.ifc";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"the user's own file", [&](const fs::path& at) { std::ofstream(at) << "the user's own file"; }},
        {"a link to a file", [&](const fs::path& at) { fs::create_symlink(victim, at); }},
        {"a link to nothing", [&](const fs::path& at) { fs::create_symlink(elsewhere / "created.ifc", at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh for each case, so damage done in one case cannot hide in the next.
        std::ofstream(victim) << "not to be written";
        const fs::path standing = folder / "model_TEMP.ifc";
        c.plant(standing);
        // For a link its target path is noted and not the content behind it: one of the links
        // leads nowhere, and a link replaced by a plain file has to be noticed too.
        const std::string before = fs::is_symlink(standing) ? fs::read_symlink(standing).string() : ReadAll(standing);
        StepParser& parser = NewParser();
        std::wstring copyPath;
        fs::perms copyMode{};
        Probe::hook = [&](StepParser& p, Probe&) {
            copyPath = p.tempCopyPath;
            // Taken during the reading because the copy is gone once Parse returns. The existence
            // test comes first, as asking for the permissions of a missing file gives nothing to
            // compare.
            if (fs::exists(p.tempCopyPath)) copyMode = fs::status(p.tempCopyPath).permissions();
        };
        ASSERT_TRUE(parser.Parse(path.wstring(), 1));
        // The plain name is taken, so a number is added to it: model_TEMP.ifc becomes
        // model_TEMP_1.ifc.
        EXPECT_EQ(copyPath, (folder / "model_TEMP_1.ifc").wstring());
        // Read and write for the owner and nothing for anyone else, since the copy holds parts of
        // the user's model.
        EXPECT_EQ(copyMode, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::is_symlink(standing) ? fs::read_symlink(standing).string() : ReadAll(standing), before);
        EXPECT_EQ(ReadAll(victim), "not to be written");
        // Opening a link to nothing for writing would create its target, so the absence of this
        // file shows that the link was not followed.
        EXPECT_FALSE(fs::exists(elsewhere / "created.ifc"));
        EXPECT_EQ(OtherFiles({"model.ifc", "model_TEMP.ifc", "elsewhere"}), std::vector<std::string>{});
        EXPECT_EQ(dynamic_cast<Probe*>(parser.container->FindByOriginalNumber(1))->target,
                  parser.container->FindByOriginalNumber(2));
        // Removes the link and not its target, and frees the name: a link cannot be created where
        // something already stands.
        fs::remove(standing);
    }
}

// A file that grows or shrinks while it is read is not taken as whole.
TEST_F(ParserTest, AFileChangingSizeWhileReadIsAnError) {
    for (const bool grows : {true, false}) {
        SCOPED_TRACE(grows ? "grows" : "shrinks");
        messages.clear();
        const std::string text = StepFile("#1=PROBE($);\n#2=PROBE(#1);\n");
        const fs::path path = Write("changing.ifc", text);
        StepParser& parser = NewParser();
        Probe::hook = [&](StepParser&, Probe& probe) {
            // Record #1 is the first of two, so the source is already open and not yet finished
            // when its size changes.
            if (probe.marker != 1) return;
            if (grows) {
                // Appended behind the end of the data and a valid comment, so the size is all that
                // gives the change away.
                std::ofstream(path, std::ios::binary | std::ios::app) << "/* more */\n";
            } else {
                // The four bytes come off the closing line, which then ends in "10303-". Both
                // records stay whole, so an error cannot come from them.
                fs::resize_file(path, text.size() - 4);
            }
        };
        EXPECT_FALSE(parser.Parse(path.wstring(), 1));
        EXPECT_EQ(parser.state, kParserFailed);
        bool told = false;
        // Only the beginning of the message is held to the expected text; what follows it is left
        // open.
        for (const Message& m : messages)
            told = told || m.text.find(L"The file \"" + path.wstring() + L"\" is not whole: its size changed") == 0;
        EXPECT_TRUE(told);
        EXPECT_EQ(OtherFiles({"changing.ifc"}), std::vector<std::string>{});
    }
}

TEST_F(ParserTest, UnknownTypeIsLeftOutAndTheReadingGoesOn) {
    // Record #1 needs the second pass, so leaving out #40 is checked in a parse that goes through
    // both, and #41 shows that records behind the unknown one are still read.
    const fs::path path = Write("bad.ifc", StepFile("#1=PROBE(#2);\n#2=PROBE($);\n#40=IFCFOO(1);\n#41=PROBE($);\n"));
    StepParser& parser = NewParser();
    EXPECT_TRUE(parser.Parse(path.wstring(), 1));
    EXPECT_EQ(parser.state, kParserParsed);
    // The message names the record and says that the schema lacks the type.
    EXPECT_TRUE(Reported(L"In \"" + path.wstring() +
                         L"\": Entity named: IFCFOO not found. Record #40 is of type IFCFOO, which schema FIXTURE does "
                         L"not have; the record is left out, and references to it are reported as dangling.\n"));
    EXPECT_TRUE(boxes.shown.empty());  // nothing asked
    EXPECT_EQ(OtherFiles({"bad.ifc"}), std::vector<std::string>{});
    EXPECT_NE(parser.container->FindByOriginalNumber(2), nullptr);
    EXPECT_EQ(parser.container->FindByOriginalNumber(40), nullptr);
    EXPECT_NE(parser.container->FindByOriginalNumber(41), nullptr);
}

TEST_F(ParserTest, DraftFileWithARemovedTypeLeavesOutThatRecord) {
    // A file of an earlier draft of IFC4X3 is read as IFC4X3_ADD2, which no
    // longer has the presentation style assignment: the reading stops, and
    // the message says which record and that the schema lacks its type.
    if (!StepParser::FindSchema(L"IFC4X3_ADD2")) GTEST_SKIP() << "schema not built";
    std::string text = StepFile(
        "#1=IFCCOLOURRGB($,1.,0.,0.);\n#7=IFCPRESENTATIONSTYLEASSIGNMENT((#1));\n#8=IFCCOLOURRGB($,0.,1.,0.);\n");
    // Seven is the length of "FIXTURE"; the rest of the header stays as StepFile writes it.
    text.replace(text.find("FIXTURE"), 7, "IFC4X3_RC4");
    const fs::path path = Write("draft.ifc", text);
    // Set up by hand, because NewParser would select the fixture schema.
    parsers.push_back(std::make_unique<StepParser>(false));
    StepParser& parser = *parsers.back();
    parser.messageCallback = RecordMessage;
    parser.progressCallback = GoOn;
    parser.localisedTexts = &localisationTexts;
    // Set before the schema is selected, so that the warning can name the file.
    parser.filePath = path.wstring();
    ASSERT_TRUE(parser.SelectSchema(L"IFC4X3_RC4"));
    EXPECT_TRUE(Reported(L"Schema identifier IFC4X3_RC4 of \"" + path.wstring() +
                         L"\" is read as IFC4X3_ADD2.\n"));
    EXPECT_TRUE(parser.Parse(path.wstring(), 1));
    // The schema named is the one the file is read as, not the identifier in its header.
    EXPECT_TRUE(Reported(L"In \"" + path.wstring() +
                         L"\": Entity named: IFCPRESENTATIONSTYLEASSIGNMENT not found. Record #7 is of type "
                         L"IFCPRESENTATIONSTYLEASSIGNMENT, which schema IFC4X3_ADD2 does not have; the record is left out, and "
                         L"references to it are reported as dangling.\n"));
    EXPECT_NE(parser.container->FindByOriginalNumber(1), nullptr);
    EXPECT_EQ(parser.container->FindByOriginalNumber(7), nullptr);
    EXPECT_NE(parser.container->FindByOriginalNumber(8), nullptr);
}

TEST_F(ParserTest, ComplexInstanceIsReportedAsWrongArgument) {
    const fs::path path = Write("complex.ifc", StepFile("#1=(A()B());\n"));
    StepParser& parser = NewParser();
    EXPECT_FALSE(parser.Parse(path.wstring(), 1));
    EXPECT_EQ(parser.state, 3);
    EXPECT_TRUE(Reported(L"Error occurred. Wrong argument(1). Line: 8.\nExpected: entity name. Got: OpenBracketToken.\n"));
}

TEST_F(ParserTest, DuplicateNumberKeepsTheFirstInstanceOnly) {
    // The second #1 has a forward reference; it must neither be read into the
    // first #1 in the second pass nor stay alive.
    const fs::path path = Write("dup.ifc", StepFile("#1=PROBE($);\n#1=PROBE(#2);\n#2=PROBE($);\n#3=PROBE(#1);\n"));
    StepParser& parser = NewParser();
    // The duplicate raises the question whether to cancel; with No the reading goes on to the end.
    boxes.defaultQuestionAnswer = platform::BoxAnswer::No;
    ASSERT_TRUE(parser.Parse(path.wstring(), 1));
    EXPECT_TRUE(Reported(L"Record #1 (line 9): Entity duplicated: #1. This record is left out; the first record of the number "
                         L"is kept.\n"));
    auto* first = dynamic_cast<Probe*>(parser.container->FindByOriginalNumber(1));
    EXPECT_EQ(first->target, nullptr);
    // A 2 here would mean that the left-out record had gone into the copy and been read into this
    // object.
    EXPECT_EQ(first->reads, 1);
    // Four records are in the file, and the second #1 has no place in the map.
    EXPECT_EQ(parser.container->markerMap.size(), 3u);
    EXPECT_EQ(dynamic_cast<Probe*>(parser.container->FindByOriginalNumber(3))->target, first);
    // The question was asked once, with the cancel texts.
    size_t questions = 0;
    // Counts the yes-or-no boxes only, so a box of another kind would not spoil the count.
    for (const auto& box : boxes.shown) {
        if (box.buttons == platform::BoxButtons::YesNo) {
            ++questions;
            EXPECT_EQ(box.text, localisationTexts.cancelQuestion);
        }
    }
    EXPECT_EQ(questions, 1u);
}

// A record numbered 0 is said with the file it stands in, not in a box that
// names none; the record is kept under the next free number.
TEST_F(ParserTest, RecordNumberedZeroIsReportedWithItsFile) {
    const fs::path path = Write("zero.ifc", StepFile("#0=PROBE($);\n#1=PROBE(#0);\n"));
    StepParser& parser = NewParser();
    ASSERT_TRUE(parser.Parse(path.wstring(), 1));
    EXPECT_TRUE(Reported(L"Record #0 (line 8): SetMarker error: Marker has to be > 0. The record is given the next free number.\n"));
    size_t named = 0;
    // Reported strips the file name before comparing, so the naming of the file is checked
    // separately, at the very start of the message.
    for (const Message& m : messages) named += m.text.find(L"Record #0 in \"" + path.wstring() + L"\"") == 0 ? 1 : 0;
    EXPECT_EQ(named, 1u);
    EXPECT_TRUE(boxes.shown.empty());
    // Both records are kept: the one written as #0 is not dropped but numbered anew.
    EXPECT_EQ(parser.container->markerMap.size(), 2u);
}

TEST_F(ParserTest, CancelDuringEitherPassRemovesTheCopy) {
    // The number is the value of Probe::reads at which to cancel. Record #1 points forward to #2
    // and is therefore read twice, so 1 cancels in the first pass and 2 in the second.
    for (int cancelledRead : {1, 2}) {
        SCOPED_TRACE(cancelledRead);
        quietLevel = 0;
        messages.clear();
        const fs::path path = Write("cancel.ifc", StepFile("#1=PROBE(#2);\n#2=PROBE($);\n#3=PROBE($);\n"));
        StepParser& parser = NewParser();
        Probe::hook = [&](StepParser& p, Probe& probe) {
            if (probe.marker == 1 && probe.reads == cancelledRead) {
                // Queued right before the question, so no earlier question can use up the answer.
                boxes.answers.push_back(platform::BoxAnswer::Yes);
                EXPECT_TRUE(p.AskCancel());
                EXPECT_TRUE(p.IsStopped());
                // Once stopped, the parser answers in a way that lets loops over parameters
                // finish: no parameter is unset, each list is at its end, and the next token is
                // the end of the file.
                EXPECT_FALSE(p.IsUnsetParameter());
                EXPECT_TRUE(p.IsListEnd());
                EXPECT_EQ(p.tokenizer->NextToken()->GetType(), kEndOfFileToken);
            }
        };
        EXPECT_FALSE(parser.Parse(path.wstring(), 1));
        EXPECT_EQ(OtherFiles({"cancel.ifc"}), std::vector<std::string>{});
        if (cancelledRead == 1) {
            // The statement being read is reported as unreadable, which is
            // shown to the user again.
            EXPECT_EQ(parser.state, 3);
            EXPECT_EQ(quietLevel, 0);
            EXPECT_TRUE(Reported(L"Unable to read entity, marker #1. Parsing will be terminate.\n"));
        } else {
            // In the second pass the cancel ends the parse as cancelled, and quietLevel stays
            // raised, unlike the first case, where it is back at 0.
            EXPECT_EQ(parser.state, 4);
            EXPECT_EQ(quietLevel, 2);
            // Once cancelled, no further question is asked.
            const size_t shown = boxes.shown.size();
            EXPECT_TRUE(parser.AskCancel());
            EXPECT_EQ(boxes.shown.size(), shown);
        }
    }
}

// Counterpart of GoOn: a false asks for a stop, which the test then confirms through the queued
// answer to the question.
bool StopAsked(int, int, const std::wstring*, bool, int) { return false; }

TEST_F(ParserTest, ProgressCancelInTheFirstPass) {
    std::string data;
    // Each record points to the one after it, #50 to #51, so the temporary copy has statements to
    // hold by the time the cancel comes.
    for (int i = 1; i <= 50; ++i) data += "#" + std::to_string(i) + "=PROBE(#" + std::to_string(i + 1) + ");\n";
    data += "#51=PROBE($);\n";
    const fs::path path = Write("progress.ifc", StepFile(data));
    StepParser& parser = NewParser();
    parser.progressCallback = StopAsked;
    boxes.answers.push_back(platform::BoxAnswer::Yes);
    EXPECT_FALSE(parser.Parse(path.wstring(), 1));
    // The same state as a cancel in the second pass, not the 3 that a cancel inside a record's
    // first reading gives.
    EXPECT_EQ(parser.state, 4);
    EXPECT_EQ(quietLevel, 2);
    EXPECT_EQ(OtherFiles({"progress.ifc"}), std::vector<std::string>{});
}

TEST_F(ParserTest, MissingFileFailsToOpen) {
    StepParser& parser = NewParser();
    EXPECT_FALSE(parser.Parse((folder / "absent.ifc").wstring(), 1));
    EXPECT_EQ(parser.state, 3);
    // No container is made for a file that cannot be opened, so callers have to check the result
    // before using it.
    EXPECT_EQ(parser.container, nullptr);
    EXPECT_TRUE(parser.IsStopped());
}

// An archive holding the entry and, before or after it, an empty other entry.
void WriteZip(const fs::path& path, const std::string& entry, const std::string& content, bool otherFirst) {
    std::vector<std::pair<std::string, std::string>> entries = {{entry, content}};
    entries.insert(otherFirst ? entries.begin() : entries.end(), {"other.txt", ""});
    // A failure here leaves this helper only; the calling test runs on and then fails at its
    // Parse.
    ASSERT_TRUE(testsupport::WriteZip(path, entries));
}

TEST_F(ParserTest, ReadsArchivesAndContainerEntries) {
    const std::string content = StepFile("#1=PROBE(#2);\n#2=PROBE($);\n");
    // An entry name with folders and ".." places the copy beside the container all the same.
    // A "|" or a NUL in a name never reaches the copy's name.
    struct Case {
        std::string archive;
        std::string entry;
        std::wstring suffix;  // after the archive path
        // Expected name of the copy, beside the archive: the last part of the entry's name, split
        // at "/" and "\", with "_TEMP" before the extension and "_" for a character that is not
        // kept.
        std::string copyName;
        size_t nulAt = std::string::npos;  // the entry's name holds a NUL there
    };
    // The suffix is what follows the archive's path in the argument of Parse. An empty one leaves
    // the choice of entry to the parser; the one ending in "|#2" names the entry by its position,
    // as the NUL in its name is written out as \x00.
    const std::vector<Case> cases = {
        {"sub/p.pkz", "m.ifc", L"|m.ifc", "m_TEMP.ifc"},
        {"sub/q.pkz", "../../escape.ifc", L"|../../escape.ifc", "escape_TEMP.ifc"},
        {"sub/r.pkz", "dir\\inner.ifc", L"|dir\\inner.ifc", "inner_TEMP.ifc"},
        {"sub/model.ifczip", "model.ifc", L"", "model_TEMP.ifc"},
        {"sub/s.pkz", "a|b.ifc", L"|a|b.ifc", "a_b_TEMP.ifc"},
        {"sub/t.pkz", "x#y.ifc", L"|x\\x00y.ifc|#2", "x_y_TEMP.ifc", 1},
        {"sub|dir/u.pkz", "m.ifc", L"|m.ifc", "m_TEMP.ifc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const fs::path archive = folder / c.archive;
        fs::create_directories(archive.parent_path());
        // A container entry is found by name; an .ifczip gives its first entry.
        WriteZip(archive, c.entry, content, c.suffix.empty() ? false : true);
        // The "#" at index 1 of "x#y.ifc" is overwritten with a NUL in the finished archive. The
        // entry changed is number 1 counting from zero, since other.txt was put before it.
        if (c.nulAt != std::string::npos) {
            std::string bytes = testsupport::ReadBytes(archive);
            testsupport::SetNameByte(bytes, 1, c.nulAt, '\0');
            testsupport::WriteBytes(archive, bytes);
        }
        StepParser& parser = NewParser();
        std::wstring copyPath;
        Probe::hook = [&](StepParser& p, Probe&) {
            // The hook runs for each reading of each record; the first path seen is kept.
            if (copyPath.empty()) copyPath = p.tempCopyPath;
        };
        ASSERT_TRUE(parser.Parse(archive.wstring() + c.suffix, 1));
        // For "../../escape.ifc" in sub/q.pkz this is sub/escape_TEMP.ifc: the folders in the
        // entry's name count for nothing.
        EXPECT_EQ(copyPath, (archive.parent_path() / c.copyName).wstring());
        EXPECT_EQ(parser.filePath, archive.wstring() + c.suffix);
        EXPECT_EQ(dynamic_cast<Probe*>(parser.container->FindByOriginalNumber(1))->target,
                  parser.container->FindByOriginalNumber(2));
        EXPECT_FALSE(fs::exists(copyPath));
    }
    // Where "../../escape.ifc" would lead if it were followed from the folder sub: two levels up,
    // beside the test's own folder.
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escape_TEMP.ifc"));
    EXPECT_TRUE(messages.empty());
}

// Files and folders whose names hold a "|" are read as any others: a path is
// a container's entry only when no file of its whole name is there.
TEST_F(ParserTest, NamesHoldingABarReadAsAnyOthers) {
    const std::string content = StepFile("#1=PROBE(#2);\n#2=PROBE($);\n");
    fs::create_directories(folder / "a|b");
    // A bar in the file's own name becomes "_" in the copy's name, while one in a folder's name
    // stays, because the copy goes into that same folder. The last name looks like an entry of
    // p.pkz, but a file of that whole name exists and is the one read.
    for (const auto& [name, copyName] : {std::pair<std::string, std::string>{"site|v2.ifc", "site_v2_TEMP.ifc"},
                                         {"a|b/m.ifc", "a|b/m_TEMP.ifc"},
                                         {"p.pkz|m.ifc", "p.pkz_m_TEMP.ifc"}}) {
        SCOPED_TRACE(name);
        const fs::path path = Write(name, content);
        StepParser& parser = NewParser();
        std::wstring copyPath;
        Probe::hook = [&](StepParser& p, Probe&) {
            if (copyPath.empty()) copyPath = p.tempCopyPath;
        };
        ASSERT_TRUE(parser.Parse(path.wstring(), 1));
        EXPECT_EQ(copyPath, (folder / copyName).wstring());
        EXPECT_EQ(parser.container->idMap.size(), 2u);
    }
    EXPECT_TRUE(messages.empty());
}

// Before an archive entry's copy is made, the size the archive gives it is
// held against the room of each folder the copy may go to: a folder with
// less goes to the next, and where none has room the entry is refused with
// the sizes, before any of it is copied.
TEST_F(ParserTest, AnEntryGoesWhereItsSizeFits) {
    // Reports 100 bytes free everywhere except in paths containing "out". The sample file is
    // longer than that with its header alone, so the archive's folder is too small for it.
    class RoomOnlyElsewhere : public platform::ScriptedSystemResources {
    public:
        bool FreeDiskBytes(const std::string& where, uint64_t& bytes, std::error_code& error) override {
            ScriptedSystemResources::FreeDiskBytes(where, bytes, error);
            // The whole path is searched, so neither the name of this test nor the temporary
            // folder may contain "out", or the full folders would no longer count as full.
            if (where.find("out") == std::string::npos) bytes = 100;
            return true;
        }
    } room;
    // Takes the place of the resources installed by the fixture until the end of this test.
    platform::ScopedInstall installRoom{&room};
    const std::string content = StepFile("#1=PROBE(#2);\n#2=PROBE($);\n");
    const fs::path archive = folder / "p.pkz";
    WriteZip(archive, "m.ifc", content, false);
    fs::create_directories(folder / "out");
    for (const bool outputFolder : {true, false}) {
        SCOPED_TRACE(outputFolder);
        messages.clear();
        StepParser& parser = NewParser();
        // The folder is given with its closing slash. Without an output folder there is just the
        // archive's folder and the user's temporary folder, and both are short of room.
        if (outputFolder) parser.outputFolder = (folder / "out").wstring() + L"/";
        std::wstring copyPath;
        Probe::hook = [&](StepParser& p, Probe&) {
            if (copyPath.empty()) copyPath = p.tempCopyPath;
        };
        const bool read = parser.Parse(archive.wstring() + L"|m.ifc", 1);
        EXPECT_EQ(read, outputFolder);
        if (outputFolder) {
            EXPECT_EQ(copyPath, (folder / "out" / "m_TEMP.ifc").wstring());
            EXPECT_TRUE(messages.empty());
        } else {
            const std::wstring tooSmall = L": its disk has 100 bytes free, fewer than the " +
                                          std::to_wstring(content.size()) + L" bytes the archive gives the entry";
            ASSERT_EQ(messages.size(), 1u);
            // A search from the right that starts at 0 can match only at the beginning, so this
            // demands that the message starts with the entry and the first folder.
            EXPECT_EQ(messages[0].text.rfind(L"Unable to create a temporary copy of file: \"" + archive.wstring() +
                                                 L"|m.ifc\" (" + folder.wstring() + L"/" + tooSmall + L"; ",
                                             0),
                      0u)
                << messages[0].text;
            // The user's temporary folder, the next one, has no room either.
            EXPECT_NE(messages[0].text.find(L"; "), std::wstring::npos) << messages[0].text;
            // The first and the last occurrence differ, so the lack of room is given for at least
            // two folders.
            EXPECT_NE(messages[0].text.rfind(tooSmall), messages[0].text.find(tooSmall)) << messages[0].text;
            // Refused before copying, so not even an empty file is left beside the archive.
            EXPECT_EQ(OtherFiles({"p.pkz", "out"}), std::vector<std::string>());
        }
    }
}

TEST_F(ParserTest, ReadsACorpusFileWhenItsSchemaIsAvailable) {
    const fs::path path = fs::path(BREVANT_CORPUS_DIR) / "AC20-FZK-Haus.ifc";
    if (!fs::exists(path)) GTEST_SKIP() << "corpus not present";
    std::wstring identifier;
    {
        // Finds the schema name before a parser is set up; the block ends the tokenizer before the
        // parser opens the same file.
        StepTokenizer tokenizer(path.wstring(), StepParser::kProbeBufferSize, RecordMessage);
        // Two tokens stand before the header and are passed over; the third has to be the header,
        // or the check below ends the test.
        tokenizer.NextToken();
        tokenizer.NextToken();
        // The header token is owned here and freed at the end of the block, so its identifier is
        // copied out.
        std::unique_ptr<HeaderToken> header(TokenAs<HeaderToken>(tokenizer.NextToken()));
        ASSERT_NE(header, nullptr);
        identifier = header->schemaIdentifier;
    }
    // The identifier is first turned into the name of the schema it is read as, since the registry
    // knows no variants such as IFC2X3_TC1.
    if (!StepParser::FindSchema(StepParser::SchemaNameFor(identifier, nullptr))) {
        GTEST_SKIP() << "schema not built";
    }
    parsers.push_back(std::make_unique<StepParser>(true));
    StepParser& parser = *parsers.back();
    parser.messageCallback = RecordMessage;
    parser.progressCallback = GoOn;
    ASSERT_TRUE(parser.SelectSchema(identifier));
    EXPECT_TRUE(parser.Parse(path.wstring(), 1));
    EXPECT_EQ(parser.state, 1);
    // A lower bound in place of an exact count: it tells a real reading from one that stopped
    // early.
    EXPECT_GT(parser.container->idMap.size(), 1000u);
}

}  // namespace
