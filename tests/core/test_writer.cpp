// The STEP writer: the exact file form, the data section in numbering order,
// repeated writes, the zipped output, and that no failed or cancelled write
// leaves a file behind.
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepTokens.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/MainContainer.h"
#include "tests/fixture/FixtureSchema.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestDoubles.h"

namespace fs = std::filesystem;

namespace {

// One call of the message callback, kept so that a test can check the key, the wording and the
// severity after the write has returned.
struct Reported {
    std::string key;
    std::wstring text;
    int severity;
};
// Namespace-level because the callback is a plain function with no pointer to the fixture. SetUp
// empties it; a test that provokes several errors clears it again between them, so that size()
// counts the reports of one write.
std::vector<Reported> reported;

// Stands in for the application's message callback and is handed to the container, the writers and
// the parsers alike. A test that expects silence therefore also catches messages from reading.
int Record(std::string key, std::wstring text, int severity) {
    reported.push_back({std::move(key), std::move(text), severity});
    return 0;
}

std::vector<int> progressSteps;
// The answer RecordProgress gives to each step. False is the request to stop, which makes the
// writer ask its cancel question; SetUp puts it back to true for the next test.
bool progressAnswer = true;

// Keeps only the step number and ignores the other arguments, so a test can compare the whole
// sequence of steps with a list of integers.
bool RecordProgress(int step, int, const std::wstring*, bool, int) {
    progressSteps.push_back(step);
    return progressAnswer;
}

// An entity whose behaviour comes from the test: write supplies the attributes and refs the
// entities it points at. It is registered in the container by raw pointer, so it must outlive each
// write that uses that entry.
class Thing : public IFC::IfcComplexType {
public:
    explicit Thing(const wchar_t* name = L"IfcThing") : typeName(name) {}
    const wchar_t* GetTypeName() const override { return typeName; }
    void Destroy() override { IFC::DestroyExactly(this); }
    void CollectReferences(IFC::ReferenceQueue& out) override {
        for (IFC::IfcEntity* r : refs) out.push_back({r, false});
    }
    void ReadAttributes(StepParser&) override {}
    void WriteAttributes(StepWriter& writer) override {
        // Calling an empty std::function would throw std::bad_function_call, which a write would
        // report as an error of this entity. Without a write function the entity simply has no
        // attributes.
        if (write) write(writer);
    }
    bool IsEmptyAggregate() override { return false; }

    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const wchar_t* typeName;
    std::function<void(StepWriter&)> write;
    std::vector<IFC::IfcEntity*> refs;
};

// Joins the scripted entity with the IfcUnit interface, so that one object can be registered in
// the container and also be added to a unit assignment.
class Unit : public Thing, public virtual IFC::IfcUnit {
public:
    Unit() : Thing(L"IfcSIUnit") {}
};

// Added units go into refs, the list that CollectReferences reports, so the units can be reached
// from the assignment as references.
class Assignment : public Thing, public virtual IFC::VirtualIfcUnitAssignment {
public:
    Assignment() : Thing(L"IfcUnitAssignment") {}
    void AddUnit(IFC::IfcUnit* unit) override { refs.push_back(unit); }
};

// Gives each test its own folder, container and header. Tests register entities with Add, write
// with Write, and then compare the bytes of the file and the names left in the folder.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        reported.clear();
        progressSteps.clear();
        progressAnswer = true;
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folders. Ids are reused, so anything left under the same name is removed
        // before the folder is made.
        dir = fs::temp_directory_path() /
              ("brevant_writer_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        container = std::make_unique<IFC::MainContainer>(Record, 4096);
        // These values appear literally in kHeader. Change one and the other must follow, or each
        // test that compares a whole file fails.
        header.description = {L"ViewDefinition [CoordinationView]", L"Option [x]"};
        header.implementationLevel = L"2;1";
        header.name = L"house.ifc";
        header.timeStamp = L"2024-03-05T09:07:41";
        header.author = {L"author"};
        header.organization = {L"office"};
        header.preprocessorVersion = L"pre";
        header.originatingSystem = L"app";
        header.authorization = L"";
        header.schemaIdentifier = L"IFC4";
    }
    void TearDown() override {
        // The container holds raw pointers to the things. It goes first, while they still exist;
        // they are freed later, with the fixture object itself.
        container.reset();
        fs::remove_all(dir);
    }

    // The names the test's folder holds.
    std::set<std::string> FolderNames() const {
        // A set, because directory iteration has no fixed order. Comparing the complete set also
        // exposes a temporary file that a failed write forgot, which a check for the target name
        // alone would miss.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }
    // The stream is a temporary, so the file is flushed and closed at the end of the statement and
    // a write that follows sees the full content.
    void Plant(const char* name, const std::string& content) { std::ofstream(dir / name, std::ios::binary) << content; }

    // A new instance registered under number (owned by the test).
    Thing* Add(uint32_t number, const wchar_t* type, std::function<void(StepWriter&)> write) {
        // The entity is held by unique_ptr so that its address stays the same when the vector
        // grows: the container and the lambdas of other entities keep the raw pointer.
        things.push_back(std::make_unique<Thing>(type));
        Thing* thing = things.back().get();
        thing->write = std::move(write);
        // The number set here is the one the entity gets in the file: Set(7, label) yields the
        // line that starts with #7= and makes references to it read #7.
        container->markerMap.Set(number, thing);
        return thing;
    }

    int Write(const std::wstring& path, ProgressCallback progress = nullptr) {
        // A new writer for each call, so nothing but the container, the header and the entities
        // can carry over from one write to the next.
        StepWriter writer(path, container.get(), &header, unitAssignment, Record);
        return writer.WriteFile(progress);
    }

    // A file that does not exist reads as an empty string, not as an error. Two missing files
    // would compare equal, so the tests check the result of the write before comparing contents.
    static std::string ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    std::wstring PathOf(const std::string& name) const { return (dir / name).wstring(); }

    fs::path dir;
    std::unique_ptr<IFC::MainContainer> container;
    HeaderToken header;
    // Stays null unless a test sets it; Write passes it to the writer.
    IFC::VirtualIfcUnitAssignment* unitAssignment = nullptr;
    // Owns the entities made by Add. Entities that a test puts on its own stack are not in here
    // and must be taken out of the container by that test.
    std::vector<std::unique_ptr<Thing>> things;
};

// The exact bytes up to the first entity, including the space before each opening parenthesis and
// the blank line before DATA. The reading tests use it as input too, after replacing the schema
// name.
const char* const kHeader =
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_DESCRIPTION (('ViewDefinition [CoordinationView]','Option [x]'),'2;1');\n"
    "FILE_NAME ('house.ifc','2024-03-05T09:07:41',('author'),('office'),'pre','app','');\n"
    "FILE_SCHEMA (('IFC4'));\n"
    "ENDSEC;\n"
    "\n"
    "DATA;\n";
const char* const kTrailer = "ENDSEC;\nEND-ISO-10303-21;\n";

TEST_F(WriterTest, WritesTheExactFormSkippingDeletedAndNullEntries) {
    // Number 7 is registered before number 5, yet the file lists 5 first: the order follows the
    // numbers, not the registration. Entity 5 also names #7 before that line is written, so
    // numbers must be assigned before the first entity goes out.
    Thing* label = Add(7, L"IfcLabel", [](StepWriter& w) { w.WriteString(L"x"); });
    Add(5, L"IfcWall", [label](StepWriter& w) {
        w.WriteNarrowString("2O2Fr$t4X7Zf8NOew3FLOH");
        w.WriteReference(label);
        w.WriteReal(2.5);
    });
    Thing* deleted = Add(6, L"IfcOpeningElement", [](StepWriter& w) { w.WriteInteger(1); });
    // A deleted entity loses its own line, and the references to it change as well: a single
    // reference becomes $, while a list drops the member, so {deleted, label} is written as (#7).
    deleted->marker = IFC::MarkerDeleted;
    // A gap in the numbering must not end the data section.
    container->markerMap.Set(3, nullptr);
    Add(9, L"IfcRelAggregates", [deleted, label](StepWriter& w) {
        w.WriteReference(deleted);
        w.WriteReferenceList(std::vector<IFC::IfcEntity*>{deleted, label});
    });

    ASSERT_EQ(Write(PathOf("out.ifc")), StepWriter::kWritten);
    // Each value writer ends its text with a comma, but the comma after the last attribute must
    // not reach the file: entity 9 ends in $,(#7)); and not in (#7),);.
    EXPECT_EQ(ReadAll(dir / "out.ifc"), std::string(kHeader) +
                                            "#5=IFCWALL('2O2Fr$t4X7Zf8NOew3FLOH',#7,2.5E+00);\n"
                                            "#7=IFCLABEL('x');\n"
                                            "#9=IFCRELAGGREGATES($,(#7));\n" +
                                            kTrailer);
    EXPECT_TRUE(reported.empty());
    // Every marker is reset after writing; the deleted one too.
    for (auto& thing : things) EXPECT_EQ(thing->marker, 0);
}

TEST_F(WriterTest, EmptyHeaderListsAndNoHeader) {
    header.description.clear();
    header.author.clear();
    header.organization.clear();
    ASSERT_EQ(Write(PathOf("lists.ifc")), StepWriter::kWritten);
    const std::string text = ReadAll(dir / "lists.ifc");
    EXPECT_NE(text.find("FILE_DESCRIPTION ((),'2;1');\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FILE_NAME ('house.ifc','2024-03-05T09:07:41',(),(),'pre','app','');\n"), std::string::npos);

    // A null header still gives the three header records, since a reader expects them: lists
    // become (), single texts become '' and the schema list holds one empty text.
    StepWriter writer(PathOf("bare.ifc"), container.get(), nullptr, nullptr, Record);
    ASSERT_EQ(writer.WriteFile(nullptr), StepWriter::kWritten);
    EXPECT_EQ(ReadAll(dir / "bare.ifc"),
              "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION ((),'');\nFILE_NAME ('','',(),(),'','','');\n"
              "FILE_SCHEMA ((''));\nENDSEC;\n\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
}

TEST_F(WriterTest, SecondWriteIsIdenticalAndKeepsTheHeader) {
    Add(1, L"IfcLabel", [](StepWriter& w) { w.WriteString(L"a"); });
    Add(2, L"IfcLabel", [](StepWriter& w) { w.WriteString(L"b"); });
    ASSERT_EQ(Write(PathOf("first.ifc")), StepWriter::kWritten);
    // The second write starts from the same container. It matches only if the first one left
    // numbers, markers and attributes fit for another pass.
    ASSERT_EQ(Write(PathOf("second.ifc")), StepWriter::kWritten);
    EXPECT_EQ(ReadAll(dir / "first.ifc"), ReadAll(dir / "second.ifc"));
    // The sizes show that the header lists were read and not emptied, which matters because the
    // caller keeps the header.
    EXPECT_EQ(header.description.size(), 2u);
    EXPECT_EQ(header.author.size(), 1u);
    EXPECT_EQ(header.organization.size(), 1u);
}

TEST_F(WriterTest, ExtensionChoosesTheStream) {
    Add(1, L"IfcLabel", [](StepWriter& w) { w.WriteString(L"a"); });
    EXPECT_EQ(Write(PathOf("UPPER.IFC")), StepWriter::kWritten);
    EXPECT_TRUE(fs::exists(dir / "UPPER.IFC"));

    // An unknown extension is refused before a file is created, with one report whose text is a
    // space followed by the path.
    EXPECT_EQ(Write(PathOf("notes.txt")), StepWriter::kFailed);
    EXPECT_FALSE(fs::exists(dir / "notes.txt"));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].key, "could_not_open_file_extension");
    EXPECT_EQ(reported[0].text, L" " + PathOf("notes.txt"));
    EXPECT_EQ(reported[0].severity, 0);

    // The result is in lower case, includes the dot and starts at the last dot: the one in the
    // folder name a.b does not count.
    EXPECT_EQ(StepWriter::GetExtension(L"C:\\a.b\\House.IfcZip"), L".ifczip");
    EXPECT_EQ(StepWriter::GetExtension(L"noextension"), L"");
}

TEST_F(WriterTest, UnopenableOutputIsReported) {
    // The folder named missing is not created, so opening the output fails with the system's
    // reason, which the report appends in parentheses.
    const std::wstring path = PathOf("missing/out.ifc");
    EXPECT_EQ(Write(path), StepWriter::kFailed);
    // The file is first made beside the path: its folder's absence is the reason.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].key, "could_not_open_file_write");
    EXPECT_EQ(reported[0].text, L"File path: " + path + L" (No such file or directory)");
}

TEST_F(WriterTest, ZipOutputHoldsTheSameTextInOneEntry) {
    Thing* label = Add(2, L"IfcLabel", [](StepWriter& w) { w.WriteString(L"x"); });
    Add(1, L"IfcWall", [label](StepWriter& w) { w.WriteReference(label); });
    ASSERT_EQ(Write(PathOf("merged.ifc")), StepWriter::kWritten);
    ASSERT_EQ(Write(PathOf("merged.ifczip")), StepWriter::kWritten);

    unzFile zip = unzOpen64((dir / "merged.ifczip").string().c_str());
    ASSERT_NE(zip, nullptr);
    unz_global_info64 global;
    ASSERT_EQ(unzGetGlobalInfo64(zip, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, 1u);
    // The entry is named after the archive with .ifc in place of .ifczip. The last argument asks
    // for a case-sensitive match.
    ASSERT_EQ(unzLocateFile(zip, "merged.ifc", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    std::string content;
    char block[4096];
    // The read returns the number of bytes, 0 at the end and a negative value on error. The loop
    // stops on both of the latter, so a damaged entry shows up as a content mismatch below.
    int n;
    while ((n = unzReadCurrentFile(zip, block, sizeof block)) > 0) content.append(block, n);
    unzCloseCurrentFile(zip);
    unzClose(zip);
    EXPECT_EQ(content, ReadAll(dir / "merged.ifc"));
}

TEST_F(WriterTest, ErrorInAttributesLeavesThePathAsItWas) {
    Add(1, L"IfcLabel", [](StepWriter& w) { w.WriteString(L"a"); });
    // Entity 1 comes first in the numbering, so the failure strikes after output has begun. The
    // empty folder then proves that the partial output was removed too.
    Add(4, L"IfcWall", [](StepWriter&) { throw std::runtime_error("boom"); });
    EXPECT_EQ(Write(PathOf("broken.ifc")), StepWriter::kFailed);
    EXPECT_TRUE(FolderNames().empty());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].text, L"Error occurred while writing entity: #4.boom");

    reported.clear();
    // Without this the next write would stop at entity 4 again and not get to the exception of
    // entity 8.
    container->markerMap.erase(4);
    // An int is no std::exception, so there is no what() text to append; the report has its own
    // wording and ends with the entity number.
    Add(8, L"IfcWall", [](StepWriter&) { throw 42; });
    // This time a file already stands at the path. It must keep its content and be the only name
    // in the folder afterwards.
    Plant("broken.ifczip", "an earlier merge");
    EXPECT_EQ(Write(PathOf("broken.ifczip")), StepWriter::kFailed);
    EXPECT_EQ(ReadAll(dir / "broken.ifczip"), "an earlier merge");
    EXPECT_EQ(FolderNames(), std::set<std::string>{"broken.ifczip"});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].text, L"Unknown error occurred while reading entity: #8");
}

TEST_F(WriterTest, FailedWritesLeaveWhatStoodAtThePath) {
    // Incompressible text, so that the archive grows beyond the limit too.
    std::mt19937 random(3);
    for (uint32_t i = 1; i <= 400; ++i) {
        std::wstring text;
        // Characters run from ! (33) to z (122), 90 in all, or about 6.5 bits each. The 400 texts
        // of 1000 characters thus need some 320,000 bytes even when compressed well, far above the
        // limit of 65,536. The fixed seed repeats the same text in each run.
        for (int k = 0; k < 1000; ++k) text += static_cast<wchar_t>(L'!' + random() % 90);
        Add(i, L"IfcLabel", [text](StepWriter& w) { w.WriteString(text.c_str()); });
    }
    // The path holds an input of the merge: a failed write must not cost it.
    Plant("full.ifc", "the user's model");
    for (const char* name : {"full.ifc", "full.ifczip"}) {
        reported.clear();
        int result;
        {
            // The limit holds only inside this block, so it is gone before the checks and before
            // the unlimited writes at the end.
            testsupport::FileSizeLimit limit(64 * 1024);
            if (!limit.active) GTEST_SKIP() << "cannot limit the file size";
            result = Write(PathOf(name));
        }
        EXPECT_EQ(result, StepWriter::kFailed) << name;
        // One report, naming the file written and the system's reason.
        ASSERT_EQ(reported.size(), 1u) << name;
        EXPECT_NE(reported[0].text.find(L"full."), std::wstring::npos) << WideToUtf8(reported[0].text);
        EXPECT_NE(reported[0].text.find(L"(File too large)"), std::wstring::npos) << WideToUtf8(reported[0].text);
        // Holds after both rounds: the failed archive leaves no full.ifczip and no temporary file
        // beside the planted model.
        EXPECT_EQ(FolderNames(), std::set<std::string>{"full.ifc"}) << name;
    }
    EXPECT_EQ(ReadAll(dir / "full.ifc"), "the user's model");
    // Without the limit the same model replaces the file, keeping its permissions.
    fs::permissions(dir / "full.ifc", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Write(PathOf("full.ifc")), StepWriter::kWritten);
    // The mask keeps the nine read, write and execute bits. The expected mode is 0640, as set on
    // the old file, so the replacement must take over the permissions and not use those of a newly
    // created file.
    EXPECT_EQ(fs::status(dir / "full.ifc").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_NE(ReadAll(dir / "full.ifc").find("END-ISO-10303-21;"), std::string::npos);
    EXPECT_EQ(Write(PathOf("full.ifczip")), StepWriter::kWritten);
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"full.ifc", "full.ifczip"}));
}

TEST_F(WriterTest, CancelAnsweredYesRemovesTheFileNoGoesOn) {
    for (uint32_t i = 1; i <= 3; ++i) Add(i, L"IfcLabel", [](StepWriter& w) { w.WriteString(L"a"); });
    LocalisationTexts texts;
    texts.cancelQuestion = L"Stop?";
    texts.cancelCaption = L"Merge";
    platform::ScriptedMessageBoxes boxes;
    platform::ScopedInstall install(&boxes);
    // Each progress report now asks to stop, so the outcome depends on the scripted answers of the
    // message box alone.
    progressAnswer = false;

    // The write reports four steps, 0 to 3, but three boxes are expected: one of the reports does
    // not lead to a question.
    boxes.answers = {platform::BoxAnswer::No, platform::BoxAnswer::No, platform::BoxAnswer::No};
    {
        // Built by hand and not through Write, because the texts of the question must be set on
        // the writer before it starts.
        StepWriter writer(PathOf("kept.ifc"), container.get(), &header, nullptr, Record);
        writer.localisation = &texts;
        EXPECT_EQ(writer.WriteFile(RecordProgress), StepWriter::kWritten);
    }
    // Fewer than 100 entries: one step per entry.
    EXPECT_EQ(progressSteps, (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0].text, L"Stop?");
    EXPECT_EQ(boxes.shown[0].caption, L"Merge");
    EXPECT_NE(ReadAll(dir / "kept.ifc").find("#3=IFCLABEL('a');\n"), std::string::npos);

    // The first question is declined and the second accepted, so the write is cancelled after it
    // has already gone on once.
    boxes.answers = {platform::BoxAnswer::No, platform::BoxAnswer::Yes};
    Plant("cancelled.ifc", "an earlier merge");
    {
        StepWriter writer(PathOf("cancelled.ifc"), container.get(), &header, nullptr, Record);
        writer.localisation = &texts;
        EXPECT_EQ(writer.WriteFile(RecordProgress), StepWriter::kCancelled);
    }
    // Cancelling counts as not writing: the earlier file keeps its content, and no unfinished
    // output is left in the folder.
    EXPECT_EQ(ReadAll(dir / "cancelled.ifc"), "an earlier merge");
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"cancelled.ifc", "kept.ifc"}));
}

TEST_F(WriterTest, CleaningPointsTheSourceNumbersAtTheUnits) {
    Unit length, area;
    // The source numbers 11 to 13 differ on purpose from the written numbers 1 to 3 below, so a
    // lookup that mixed up the two numberings would fail.
    length.IFC::IfcUnit::entityNumber = 11;
    area.IFC::IfcUnit::entityNumber = 12;
    Assignment assignment;
    assignment.VirtualIfcUnitAssignment::entityNumber = 13;
    assignment.AddUnit(&length);
    assignment.AddUnit(&area);
    assignment.write = [](StepWriter& w) { w.WriteInteger(0); };
    length.write = area.write = [](StepWriter& w) { w.WriteInteger(1); };
    container->markerMap.Set(1, &length);
    container->markerMap.Set(2, &area);
    container->markerMap.Set(3, &assignment);
    unitAssignment = &assignment;

    ASSERT_EQ(Write(PathOf("units.ifc")), StepWriter::kWritten);
    // Lookup by source number must find the entities after the write, although the test itself
    // registers them only under 1 to 3. The cast compares addresses of the same base class, as an
    // object with several bases has more than one.
    EXPECT_EQ(container->FindByOriginalNumber(11), static_cast<IFC::IfcEntity*>(&length));
    EXPECT_EQ(container->FindByOriginalNumber(12), static_cast<IFC::IfcEntity*>(&area));
    EXPECT_EQ(container->FindByOriginalNumber(13), static_cast<IFC::IfcEntity*>(&assignment));
    // The three entities live on this function's stack and die before TearDown destroys the
    // container. Both maps are emptied so that it holds no pointers to dead objects.
    container->markerMap.clear();
    container->idMap.clear();
}

// --- Reading a file and writing it back --------------------------------------

bool GoOn(int, int, const std::wstring*, bool, int) { return true; }

// The fixture file in the written form, with forward references throughout
// (#1 names #2 and #3, #3 its units, the placements their parts ...), an
// inline typed value, escaped strings, enumerations, unset values and reals.
const char* const kRoundTrip =
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_DESCRIPTION (('ViewDefinition [CoordinationView]'),'2;1');\n"
    "FILE_NAME ('house.ifc','2024-03-05T09:07:41',('author','second'),('office'),'pre','app','');\n"
    "FILE_SCHEMA (('FIXTURE'));\n"
    "ENDSEC;\n"
    "\n"
    "DATA;\n"
    "#1=IFCPROJECT('0Project000000000000AA',#2,'P',$,#3);\n"
    "#2=IFCOWNERHISTORY('user',$,.ADDED.,1700000000);\n"
    "#3=IFCUNITASSIGNMENT((#4,#5));\n"
    "#4=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
    "#5=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n"
    "#10=IFCSITE('0Site000000000000000AA',#2,'Gel\\X2\\00E4\\X0\\nde',$,#11,$,1.5E+00);\n"
    "#11=IFCLOCALPLACEMENT($,#12);\n"
    "#12=IFCAXIS2PLACEMENT3D(#13,#14,$);\n"
    "#13=IFCCARTESIANPOINT((0.,1.25E+00,-3.));\n"
    "#14=IFCDIRECTION((0.,0.,1.));\n"
    "#15=IFCRELAGGREGATES('0Rel0000000000000000AA',#2,$,$,#1,(#10,#16));\n"
    "#16=IFCWALL('0Wall000000000000000AA',#2,'it''s a\\\\b',$,#17,.STANDARD.);\n"
    "#17=IFCLOCALPLACEMENT(#11,#12);\n"
    "#18=IFCOPENINGELEMENT('0Open000000000000000AA',#2,$,$,$);\n"
    "#19=IFCPROPERTYSET('0Pset000000000000000AA',#2,'Pset',$,(#20));\n"
    "#20=IFCPROPERTYSINGLEVALUE('Name',$,IFCLABEL('x'),$);\n"
    "ENDSEC;\n"
    "END-ISO-10303-21;\n";

// Adds reading to the writer fixture: Read parses a text into a model, and WriteBack writes that
// model with the header and unit assignment the parser found.
class RoundTripTest : public WriterTest {
protected:
    void SetUp() override {
        // The base comes first because it creates the folder that Read puts its input in.
        WriterTest::SetUp();
        FIXTURE::RegisterFixtureSchema();
        quietLevel = 0;
    }
    void TearDown() override {
        for (auto& parser : parsers) {
            // The pointer is fetched before the parser goes, since it cannot be asked for
            // afterwards. Destroying the parser does not free the container, so the test deletes
            // it here.
            IFC::MainContainer* read = parser->container;
            parser.reset();
            delete read;
        }
        WriterTest::TearDown();
    }

    // The returned reference stays valid until TearDown, also when a test reads a second file,
    // because the vector holds pointers and growing it does not move the parsers.
    StepParser& Read(const std::string& name, const std::string& content,
                     const std::wstring& schema = FIXTURE::kSchemaIdentifier) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << content;
        parsers.push_back(std::make_unique<StepParser>(false));
        StepParser& parser = *parsers.back();
        parser.messageCallback = Record;
        parser.progressCallback = GoOn;
        parser.localisedTexts = &localisationTexts;
        // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns one. Tests check parser.state themselves before going on.
        EXPECT_TRUE(parser.SelectSchema(schema));
        EXPECT_TRUE(parser.Parse(path.wstring(), 1));
        return parser;
    }

    static int WriteBack(StepParser& parser, const std::wstring& path) {
        StepWriter writer(path, parser.container, parser.headerToken, parser.unitAssignment, Record);
        return writer.WriteFile(GoOn);
    }

    std::vector<std::unique_ptr<StepParser>> parsers;
};

TEST_F(RoundTripTest, ReadsAndWritesBackTheSameFile) {
    StepParser& parser = Read("house.ifc", kRoundTrip);
    ASSERT_EQ(parser.state, 1);
    ASSERT_EQ(WriteBack(parser, PathOf("out.ifc")), StepWriter::kWritten);
    EXPECT_EQ(ReadAll(dir / "out.ifc"), kRoundTrip);
    // Writing again gives the same bytes: nothing of the model was used up.
    ASSERT_EQ(WriteBack(parser, PathOf("again.ifczip")), StepWriter::kWritten);
    unzFile zip = unzOpen64((dir / "again.ifczip").string().c_str());
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(unzLocateFile(zip, "again.ifc", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    std::string content(100000, '\0');
    // One read into a buffer much larger than the expected text, then cut to the bytes received. A
    // negative error code becomes length 0, which the comparison reports as a mismatch.
    content.resize(std::max(0, unzReadCurrentFile(zip, content.data(), static_cast<unsigned>(content.size()))));
    unzCloseCurrentFile(zip);
    unzClose(zip);
    EXPECT_EQ(content, kRoundTrip);
    EXPECT_TRUE(reported.empty()) << (reported.empty() ? L"" : reported[0].text).c_str();

    // The written file reads again into the same file.
    StepParser& again = Read("out2.ifc", ReadAll(dir / "out.ifc"));
    ASSERT_EQ(WriteBack(again, PathOf("out3.ifc")), StepWriter::kWritten);
    EXPECT_EQ(ReadAll(dir / "out3.ifc"), kRoundTrip);
}

TEST_F(RoundTripTest, UnsetReferencesComeBackAsTheFileGaveThem) {
    if (!StepParser::FindSchema(L"IFC4X1")) GTEST_SKIP() << "the toolkit has no IFC4X1 classes";
    // "*" where the class derives the reference (a unit's dimensions, an
    // oriented edge's ends, a mirrored profile's operator), "$" where the file
    // left a mandatory reference unset.
    const std::string data =
        "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
        "#2=IFCLOCALPLACEMENT($,$);\n"
        "#3=IFCVERTEX();\n"
        "#4=IFCEDGE(#3,#3);\n"
        "#5=IFCORIENTEDEDGE(*,*,#4,.T.);\n"
        "#6=IFCORIENTEDEDGE(*,*,$,.F.);\n"
        "#7=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,2.);\n"
        "#8=IFCMIRROREDPROFILEDEF(.AREA.,$,#7,*,$);\n"
        "#9=IFCMIRROREDPROFILEDEF(.AREA.,$,$,*,$);\n";
    std::string file = kHeader;
    // The quotes belong to the search, so the six characters replaced are the schema value with
    // its delimiters.
    file.replace(file.find("'IFC4'"), 6, "'IFC4X1'");
    file += data + kTrailer;
    StepParser& parser = Read("unset.ifc", file, L"IFC4X1");
    ASSERT_EQ(parser.state, 1);
    ASSERT_EQ(WriteBack(parser, PathOf("unset_out.ifc")), StepWriter::kWritten);
    // The expected output is the input itself. Writing $ for a derived * or the reverse would
    // change a byte, although both stand for a reference without a target.
    EXPECT_EQ(ReadAll(dir / "unset_out.ifc"), file);
}

TEST_F(RoundTripTest, WrittenRealsReadBack) {
    // Every REAL form the writer produces is read back to the value written,
    // within the fifteen significant digits the form keeps, without a
    // message, and written again the same: the extremes of a double too.
    const double largest = std::numeric_limits<double>::max();
    const double smallestNormal = std::numeric_limits<double>::min();
    const double smallest = std::numeric_limits<double>::denorm_min();
    // The values cover both forms and their borders: 2147483647 is written as a whole number with
    // a point, 2147483648 with an exponent. The rest reach the largest doubles and the subnormal
    // ones, down to the smallest step.
    const double values[] = {0.0,   -3.0,  2147483647.0, -2147483648.0, 2147483648.0, 4294967296.0, 0.5,
                             1.5,   0.1,   -0.001,       123.456,       1.0 / 3.0,    1e10,         1e100,
                             1e-300, -7e22, 6.02214076e23,
                             largest, -largest, std::nextafter(largest, 0.0), 1.797693134862315e308,
                             1.79769313486231e308, -1.79769313486231e308, smallestNormal, -smallestNormal,
                             std::nextafter(smallestNormal, 0.0), smallestNormal / 1024, 1e-320, smallest,
                             -smallest, 3 * smallest};
    std::string data;
    // Counts from 1 in both loops, so the n-th value is found again under source number n. The two
    // loops must run over the values in the same order.
    int number = 0;
    for (double value : values)
        data += "#" + std::to_string(++number) + "=IFCCARTESIANPOINT((" + StepWriter::FormatReal(value) + "));\n";
    std::string file = kHeader;
    file.replace(file.find("IFC4"), 4, "FIXTURE");
    file += data + kTrailer;
    StepParser& parser = Read("reals.ifc", file);
    ASSERT_EQ(parser.state, 1);
    number = 0;
    for (double value : values) {
        // The cast gives null for a missing entity as well as for one of another type; the
        // assertion stops the test before the pointer is used.
        auto* point = dynamic_cast<FIXTURE::IfcCartesianPoint*>(parser.container->FindByOriginalNumber(++number));
        ASSERT_NE(point, nullptr) << number;
        ASSERT_EQ(point->coordinates.items.size(), 1u) << number;
        const double back = point->coordinates.items[0];
        // Rounding to fifteen digits shifts a value by at most 5e-15 of its size, within the 1e-14
        // allowed. For the smallest values that product underflows to 0, so the tolerance is at
        // least one subnormal step.
        EXPECT_NEAR(back, value, std::max(std::fabs(value) * 1e-14, smallest)) << number;
        // The value read may differ slightly from the original, but its text may not: otherwise a
        // file would change a little with each reading and writing.
        EXPECT_EQ(StepWriter::FormatReal(back), StepWriter::FormatReal(value)) << number;
    }
    EXPECT_TRUE(reported.empty());
}

}  // namespace
