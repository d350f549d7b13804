// Model operations on fixture files: load, units, deletion, merge, write.
#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/MainContainer.h"
#include "tests/fixture/FixtureSchema.h"
#include "tests/support/TestDoubles.h"
#include "tests/support/ValidityCheck.h"

namespace fs = std::filesystem;

namespace {

const char* kHeader =
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
    "FILE_NAME('m.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\n"
    "FILE_SCHEMA(('FIXTURE'));\n"
    "ENDSEC;\n"
    "DATA;\n";
const char* kTrailer = "ENDSEC;\nEND-ISO-10303-21;\n";

// A project with a site and three walls. W1 and W2 sit in the site; W3 sits
// directly in the project but is placed relative to the site's placement.
const char* kBuilding =
    "#1=IFCOWNERHISTORY($,$,.ADDED.,0);\n"
    "#2=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
    "#3=IFCUNITASSIGNMENT((#2));\n"
    "#4=IFCPROJECT('0Project000000000000AA',#1,'P',$,#3);\n"
    "#5=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#6=IFCAXIS2PLACEMENT3D(#5,$,$);\n"
    "#7=IFCLOCALPLACEMENT($,#6);\n"
    "#8=IFCSITE('0Site000000000000000AA',#1,'Site',$,#7,$,$);\n"
    "#9=IFCRELAGGREGATES('0RelProject0000000000A',#1,$,$,#4,(#8));\n"
    "#10=IFCCARTESIANPOINT((1.,0.,0.));\n"
    "#11=IFCAXIS2PLACEMENT3D(#10,$,$);\n"
    "#12=IFCLOCALPLACEMENT(#7,#11);\n"
    "#13=IFCWALL('0Wall1000000000000000A',#1,'W1',$,#12,.STANDARD.);\n"
    "#14=IFCCARTESIANPOINT((2.,0.,0.));\n"
    "#15=IFCAXIS2PLACEMENT3D(#14,$,$);\n"
    "#16=IFCLOCALPLACEMENT(#7,#15);\n"
    "#17=IFCWALL('0Wall2000000000000000A',#1,'W2',$,#16,$);\n"
    "#18=IFCRELAGGREGATES('0RelSite0000000000000A',#1,$,$,#8,(#13,#17));\n"
    "#19=IFCRELAGGREGATES('0RelOnlyW1000000000000',#1,$,$,#8,(#13));\n"
    "#20=IFCCARTESIANPOINT((5.,5.,5.));\n"
    "#21=IFCCARTESIANPOINT((3.,0.,0.));\n"
    "#22=IFCAXIS2PLACEMENT3D(#21,$,$);\n"
    "#23=IFCLOCALPLACEMENT(#7,#22);\n"
    "#24=IFCWALL('0Wall3000000000000000A',#1,'W3',$,#23,$);\n"
    "#25=IFCRELAGGREGATES('0RelProjectW300000000A',#1,$,$,#4,(#24));\n";

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        FIXTURE::RegisterFixtureSchema();
        install = std::make_unique<platform::ScopedInstall>(&boxes);
        dir = fs::temp_directory_path() / ("brevant_model_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        IFC::MainContainer::ResetUniqueMarker();
        guidAnswer = -1;
        quietLevel = 0;
    }
    void TearDown() override {
        install.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::wstring Write(const std::string& name, const std::string& data) {
        fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << kHeader << data << kTrailer;
        return path.wstring();
    }

    std::unique_ptr<IfcModel> Load(const std::string& name, const std::string& data) {
        auto model = std::make_unique<IfcModel>(false);
        EXPECT_TRUE(model->LoadFile(Write(name, data), 1));
        return model;
    }

    static IFC::IfcEntity* ByNumber(IfcModel& model, uint32_t number) {
        return model.container->FindByOriginalNumber(number);
    }

    // Every kept instance's mandatory references point at kept instances.
    static void ExpectNoMandatoryReferenceToDeleted(IfcModel& model) {
        for (auto& [number, x] : model.container->markerMap) {
            if (!x || x->marker == IFC::MarkerDeleted) continue;
            IFC::ReferenceQueue refs;
            x->CollectReferences(refs);
            for (auto& r : refs) {
                if (r.entity && !r.optional) {
                    EXPECT_NE(r.entity->marker, IFC::MarkerDeleted)
                        << "#" << number << " keeps a mandatory reference to a deleted instance";
                }
            }
        }
    }

    platform::ScriptedMessageBoxes boxes;
    std::unique_ptr<platform::ScopedInstall> install;
    fs::path dir;
};

TEST_F(ModelTest, LoadReportsSchemaHeaderAndUnits) {
    auto model = Load("a.ifc", kBuilding);
    EXPECT_TRUE(model->IsParsed());
    EXPECT_FALSE(model->IsStopped());
    EXPECT_EQ(model->GetSchemaIdentifier(), L"FIXTURE");
    EXPECT_EQ(model->GetIso(), L"ISO-10303-21");
    ASSERT_NE(model->GetHeader(), nullptr);
    EXPECT_EQ(model->GetHeader()->name, L"m.ifc");
    ASSERT_NE(model->GetUnitAssignment(), nullptr);
    EXPECT_NE(model->GetProject(), nullptr);
    EXPECT_EQ(model->container->markerMap.size(), 25u);
}

// A schema no reader knows is refused before any parsing, its identifier
// shown as every name from a file is: escaped, so that it breaks no line,
// and one longer than any schema's name by its first 64 characters and
// "..." (the blanks at their end left out), however long it is.
TEST_F(ModelTest, UnknownSchemaIsRefusedWithoutParsing) {
    const std::string sixtyFour = "IFC5" + std::string(60, 'A');
    struct Case {
        const char* what;
        std::string identifier;  // as FILE_SCHEMA gives it
        std::wstring shown;
    };
    const std::vector<Case> cases = {
        {"plain", "IFC5", L"IFC5"},
        {"an encoded line feed", "IFC5\\X\\0Atarnwick: merged", L"IFC5\\ntarnwick: merged"},
        {"long", sixtyFour + std::string(100000, 'B'), std::wstring(sixtyFour.begin(), sixtyFour.end()) + L"..."},
        // Blanks after a name are no part of it: a known one is read (see
        // the schema identifier table), another is refused.
        {"blanks after a name", "IFC5" + std::string(100000, ' '), L"IFC5..."},
    };
    static std::vector<std::wstring> said;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = std::string(kHeader) + kTrailer;
        text.replace(text.find("FIXTURE"), 7, c.identifier);
        fs::path path = dir / "five.ifc";
        std::ofstream(path, std::ios::binary) << text;
        IfcModel model(false);
        said.clear();
        model.messageCallback = [](std::string key, std::wstring message, int) {
            said.push_back(std::wstring(key.begin(), key.end()) + L"|" + message);
            return 0;
        };
        EXPECT_FALSE(model.LoadFile(path.wstring(), 1));
        EXPECT_FALSE(model.IsParsed());
        EXPECT_FALSE(model.IsStopped());
        EXPECT_EQ(model.container, nullptr);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], L"unknown_schema_identifier|: " + c.shown + L" in \"" + path.wstring() + L"\"");
    }
}

// A file that cannot be whole by its opening is refused before any reading,
// with one message naming it and saying why; a file cut later is the
// reader's to judge.
TEST_F(ModelTest, FileNotWholeAtItsOpeningIsRefusedNamingIt) {
    const std::string whole = std::string(kHeader) + kBuilding + kTrailer;
    const size_t headerAt = whole.find("HEADER;");
    const size_t dataAt = whole.find("DATA;");
    struct Case {
        const char* name;
        std::string text;
        std::wstring reason;
        bool wrongOpening;  // it begins as no STEP file does, rather than ending too soon
    };
    const std::string afterHeader = whole.substr(headerAt);
    const std::vector<Case> cases = {
        {"empty", "", L"it is empty", false},
        {"blanks", " \n\t/* nothing */\n", L"it is empty", false},
        {"junk", "hello\n", L"it begins with \"hello\\x0A\" where \"ISO-10303-21;\" and its HEADER belong", true},
        {"no-iso", afterHeader,
         L"it begins with \"HEADER;\\x0AFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'...\", without its "
         L"opening line \"ISO-10303-21;\"",
         true},
        {"other-part", "ISO-10303-22;\n" + afterHeader,
         L"it begins with \"ISO-10303-22;\" where \"ISO-10303-21;\" belongs", true},
        {"damaged-byte", "ISO-\x93" "0303-21;\n" + afterHeader,
         L"it begins with \"ISO-\\x930303-21;\" where \"ISO-10303-21;\" belongs", true},
        // A byte-order mark is passed over, not what follows it; part of
        // one is no opening.
        {"mark-before-junk", "\xEF\xBB\xBFhello",
         L"it begins with \"\\xEF\\xBB\\xBFhello\" where \"ISO-10303-21;\" and its HEADER belong", true},
        {"part-of-a-mark", "\xEF\xBBISO-10303-21;\n" + afterHeader,
         L"it begins with \"\\xEF\\xBBISO-10303-21;\\x0AHEADER;\\x0AFILE_DESCRIPTION(('ViewDefinition [Coord...\" "
         L"where \"ISO-10303-21;\" and its HEADER belong",
         true},
        // The opening line alone is a file cut short, not one that opens wrongly.
        {"opening-line-alone", "ISO-10303-21;\n", L"it ends before its HEADER section", false},
        {"header-cut", whole.substr(0, whole.find("FILE_NAME") + 12), L"it ends before its DATA section", false},
        {"after-header", whole.substr(0, dataAt), L"it ends before its DATA section", false},
    };
    static std::vector<std::wstring> said;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".ifc");
        std::ofstream(path, std::ios::binary) << c.text;
        IfcModel model(false);
        said.clear();
        model.messageCallback = [](std::string, std::wstring message, int) {
            said.push_back(message);
            return 0;
        };
        std::wstring identifier = L"x";
        EXPECT_FALSE(model.readSchemaIdentifier(path.wstring(), identifier));
        EXPECT_EQ(identifier, L"");
        said.clear();
        EXPECT_FALSE(model.LoadFile(path.wstring(), 1));
        EXPECT_FALSE(model.IsParsed());
        // Failed, not merely unread: the merge stops on it.
        EXPECT_TRUE(model.IsStopped());
        EXPECT_EQ(model.container, nullptr);
        ASSERT_EQ(said.size(), 1u);
        if (c.wrongOpening)
            EXPECT_EQ(said[0], L"The file \"" + path.wstring() + L"\" does not open as a STEP file does: " + c.reason +
                                   L". It is no STEP file, or it is damaged at its start, and is not read.\n");
        else
            EXPECT_EQ(said[0], L"The file \"" + path.wstring() + L"\" is not whole: " + c.reason +
                                   L". It is cut short or damaged and is not read.\n");
    }
    // Cut right after "DATA;": the reader reads it and finds it unended.
    const fs::path path = dir / "no-records.ifc";
    std::ofstream(path, std::ios::binary) << whole.substr(0, dataAt + 6);
    IfcModel model(false);
    said.clear();
    model.messageCallback = [](std::string, std::wstring message, int) {
        said.push_back(message);
        return 0;
    };
    model.parser->messageCallback = model.messageCallback;
    EXPECT_FALSE(model.LoadFile(path.wstring(), 1));
    EXPECT_TRUE(model.IsStopped());
    bool told = false;
    for (const std::wstring& message : said)
        told = told || message.find(L"The file \"" + path.wstring() + L"\" is not whole: it ends before") == 0;
    EXPECT_TRUE(told);
}

// A UTF-8 byte-order mark before the opening line (editors write one) is
// passed over with a note naming the file, and the model is read as without
// it; the file written has none.
TEST_F(ModelTest, AByteOrderMarkBeforeTheOpeningIsPassedOver) {
    const fs::path path = dir / "marked.ifc";
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" << kHeader << kBuilding << kTrailer;
    static std::vector<std::pair<std::wstring, int>> said;
    said.clear();
    IfcModel model(false);
    model.messageCallback = [](std::string, std::wstring message, int severity) {
        said.emplace_back(message, severity);
        return 0;
    };
    model.parser->messageCallback = model.messageCallback;
    ASSERT_TRUE(model.LoadFile(path.wstring(), 1));
    EXPECT_EQ(model.GetIso(), L"ISO-10303-21");
    EXPECT_EQ(model.GetSchemaIdentifier(), L"FIXTURE");
    EXPECT_EQ(model.container->markerMap.size(), 25u);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].first, L"The file \"" + path.wstring() +
                                 L"\" begins with a UTF-8 byte-order mark before its opening line; the mark is passed "
                                 L"over and the file is read.\n");
    EXPECT_EQ(said[0].second, kWarningSeverity);
    const fs::path out = dir / "out.ifc";
    ASSERT_EQ(model.WriteFile(out.wstring()), 1);
    std::ifstream written(out, std::ios::binary);
    std::string first(13, '\0');
    written.read(first.data(), 13);
    EXPECT_EQ(first, "ISO-10303-21;");
}

TEST_F(ModelTest, CreateEntityByNameNumbersAfterEverythingSeen) {
    auto model = Load("a.ifc", kBuilding);
    IFC::IfcEntity* direction = model->CreateEntity("ifcdirection");
    ASSERT_NE(direction, nullptr);
    EXPECT_STREQ(direction->GetTypeName(), L"IfcDirection");
    // Numbered after everything the process has seen, never reusing a number.
    EXPECT_GT(direction->marker, 25);
    EXPECT_EQ(model->container->markerMap.at(direction->marker), direction);
    EXPECT_EQ(model->CreateEntity("IFCNOSUCHTHING"), nullptr);
}

TEST_F(ModelTest, UnitComparison) {
    std::string metres = kBuilding;
    metres.replace(metres.find(".MILLI."), 7, "$");
    auto a = Load("a.ifc", kBuilding);
    auto b = Load("b.ifc", metres);
    auto c = Load("c.ifc", kBuilding);
    auto differing = a->CheckUnits(*b);
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_EQ(differing[0].unitType, L".LENGTHUNIT.");
    EXPECT_EQ(differing[0].status, 3);
    EXPECT_FALSE(differing[0].equal);
    EXPECT_EQ(differing[0].unitText, L".MILLI.,.METRE.,");
    EXPECT_EQ(differing[0].otherUnitText, L".METRE.,");
    EXPECT_EQ(differing[0].unitNumber, 2);
    EXPECT_TRUE(a->CheckUnits(*c).empty());

    // A unit type only one model assigns is no difference, in either order.
    // The project names no assignment ("$"), whatever the file holds.
    std::string unitless = kBuilding;
    unitless.replace(unitless.find("'P',$,#3);"), 10, "'P',$,$);");
    auto d = Load("d.ifc", unitless);
    EXPECT_TRUE(a->CheckUnits(*d).empty());
    EXPECT_TRUE(d->CheckUnits(*a).empty());
    EXPECT_EQ(d->UnitOfType(L".LENGTHUNIT."), nullptr);
    EXPECT_NE(a->UnitOfType(L".LENGTHUNIT."), nullptr);

    // Held to a first model without units, a is compared with nothing and
    // completes the length unit; b is then held to a's millimetres.
    HeldUnits held(*d);
    EXPECT_TRUE(held.Differences(*a).empty());
    const std::vector<IFC::VIfcNamedUnit*> completing = held.CompleteFrom(*a);
    ASSERT_EQ(completing.size(), 1u);
    EXPECT_EQ(completing[0], a->UnitOfType(L".LENGTHUNIT."));
    EXPECT_EQ(held.Of(0).model, a.get());
    EXPECT_TRUE(held.CompleteFrom(*c).empty());
    const std::vector<UnitComparison> fromA = held.Differences(*b);
    ASSERT_EQ(fromA.size(), 1u);
    EXPECT_EQ(fromA[0].status, 3);
    EXPECT_EQ(fromA[0].unitFilePath, a->GetFilePath());
    EXPECT_EQ(fromA[0].otherFilePath, b->GetFilePath());
}

TEST_F(ModelTest, DeletionTakesOwnPartsAndKeepsParentChain) {
    auto model = Load("a.ifc", kBuilding);
    model->container->ResetAllMarkers();
    ObjectList toDelete{{13, 8}};
    ObjectList toKeep{{17, 8}, {8, 4}, {24, 4}};
    EXPECT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 1));
    auto marker = [&](uint32_t n) { return ByNumber(*model, n)->marker; };
    EXPECT_EQ(marker(13), IFC::MarkerDeleted);  // the wall
    EXPECT_EQ(marker(12), IFC::MarkerDeleted);  // its own placement
    EXPECT_EQ(marker(11), IFC::MarkerDeleted);  // and what only that placement used
    EXPECT_EQ(marker(10), IFC::MarkerDeleted);
    EXPECT_EQ(marker(19), IFC::MarkerDeleted);  // a relationship whose only member went
    EXPECT_EQ(marker(20), IFC::MarkerDeleted);  // an unconnected component
    for (uint32_t kept : {1u, 4u, 5u, 6u, 7u, 8u, 9u, 14u, 15u, 16u, 17u, 18u, 24u, 25u})
        EXPECT_NE(marker(kept), IFC::MarkerDeleted) << "#" << kept;
    ExpectNoMandatoryReferenceToDeleted(*model);
}

TEST_F(ModelTest, DeletingSiteSparesWhatKeptObjectsShare) {
    auto model = Load("a.ifc", kBuilding);
    model->container->ResetAllMarkers();
    // The site and its walls go; W3, placed relative to the site's placement, stays.
    ObjectList toDelete{{8, 4}, {13, 8}, {17, 8}};
    ObjectList toKeep{{24, 4}};
    EXPECT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 1));
    auto marker = [&](uint32_t n) { return ByNumber(*model, n)->marker; };
    EXPECT_EQ(marker(8), IFC::MarkerDeleted);
    EXPECT_NE(marker(7), IFC::MarkerDeleted);  // W3's placement is relative to it
    EXPECT_NE(marker(1), IFC::MarkerDeleted);  // the shared owner history
    EXPECT_NE(marker(24), IFC::MarkerDeleted);
    ExpectNoMandatoryReferenceToDeleted(*model);
}

TEST_F(ModelTest, SiteKeptThroughParentChainIsLeftWhole) {
    auto model = Load("a.ifc", kBuilding);
    model->container->ResetAllMarkers();
    // The site is listed for deletion but a kept wall needs it as parent.
    ObjectList toDelete{{8, 4}};
    ObjectList toKeep{{17, 8}};
    EXPECT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 1));
    auto* site = dynamic_cast<FIXTURE::IfcSite*>(ByNumber(*model, 8));
    EXPECT_EQ(site->marker, IFC::MarkerKeep);
    EXPECT_NE(ByNumber(*model, 7)->marker, IFC::MarkerDeleted);
    EXPECT_NE(ByNumber(*model, 1)->marker, IFC::MarkerDeleted);
    EXPECT_EQ(site->objectPlacement, ByNumber(*model, 7));
}

TEST_F(ModelTest, DeleteOpeningsFindsOpeningsBeyondTheInstanceCount) {
    // Numbers with gaps: the opening's number is above the instance count.
    std::string data = std::string(kBuilding) + "#900=IFCOPENINGELEMENT('0Opening0000000000000A',#1,'O',$,$);\n" +
                       "#901=IFCRELAGGREGATES('0RelOpening00000000000',#1,$,$,#17,(#900));\n";
    auto model = Load("a.ifc", data);
    model->container->ResetAllMarkers();
    ObjectList toDelete;
    ObjectList toKeep{{17, 8}, {8, 4}, {24, 4}, {900, 17}};
    EXPECT_TRUE(model->DeleteObjects(toDelete, toKeep, false, true, 1));
    EXPECT_EQ(ByNumber(*model, 900)->marker, IFC::MarkerDeleted);
    EXPECT_EQ(ByNumber(*model, 901)->marker, IFC::MarkerDeleted);
    EXPECT_NE(ByNumber(*model, 17)->marker, IFC::MarkerDeleted);
}

TEST_F(ModelTest, NumberedMarkersAreResetBeforeDeciding) {
    // The caller forgot to reset the markers: the step clears them itself, so
    // the cascade still runs and nothing kept references a deleted instance.
    auto model = Load("a.ifc", kBuilding);
    ObjectList toDelete{{13, 8}};
    ObjectList toKeep{{17, 8}, {8, 4}, {24, 4}};
    EXPECT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 1));
    EXPECT_EQ(ByNumber(*model, 19)->marker, IFC::MarkerDeleted);
    EXPECT_EQ(ByNumber(*model, 20)->marker, IFC::MarkerDeleted);
    ExpectNoMandatoryReferenceToDeleted(*model);
}

TEST_F(ModelTest, DeletionsMadeBeforeTheStepCascade) {
    // A point deleted before the step (as the unit adjustment may delete)
    // takes the placements that need it along, with nothing listed to delete.
    auto model = Load("a.ifc", kBuilding);
    model->container->ResetAllMarkers();
    ByNumber(*model, 21)->marker = IFC::MarkerDeleted;
    ObjectList toDelete;
    ObjectList toKeep{{17, 8}, {8, 4}};
    EXPECT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 1));
    EXPECT_EQ(ByNumber(*model, 22)->marker, IFC::MarkerDeleted);
    EXPECT_EQ(ByNumber(*model, 23)->marker, IFC::MarkerDeleted);
    ExpectNoMandatoryReferenceToDeleted(*model);
}

TEST_F(ModelTest, SetsGivenInlineAreTheRelatingEndOfTheirRelationship) {
    // The sets a value given inline names stay while their relationship
    // does, and it goes with its object, or once every set has gone (here
    // deleted before the step); one set gone leaves the other.
    const std::string model =
        "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
        "#3=IFCPROJECT('0Project00000000000001',$,'P',$,$,$,$,$,#2);\n"
        "#4=IFCSITE('0Site000000000000000001',$,'S',$,$,$,$,$,.ELEMENT.,$,$,$,$,$);\n"
        "#5=IFCRELAGGREGATES('0ProjectSite000000001',$,$,$,#3,(#4));\n"
        "#6=IFCBUILDINGELEMENTPROXY('0Proxy00000000000001',$,'X',$,$,$,$,$,$);\n"
        "#7=IFCRELCONTAINEDINSPATIALSTRUCTURE('0SiteContents00000001',$,$,$,(#6),#4);\n"
        "#8=IFCPROPERTYSINGLEVALUE('A',$,IFCLABEL('a'),$);\n"
        "#9=IFCPROPERTYSET('0SetA0000000000000001',$,'A',$,(#8));\n"
        "#10=IFCPROPERTYSINGLEVALUE('B',$,IFCLABEL('b'),$);\n"
        "#11=IFCPROPERTYSET('0SetB0000000000000001',$,'B',$,(#10));\n"
        "#12=IFCRELDEFINESBYPROPERTIES('0Defines000000000000001',$,$,$,(#6),IFCPROPERTYSETDEFINITIONSET((#9,#11)));\n";
    struct Case {
        const char* what;
        ObjectList toDelete;
        std::vector<uint32_t> deletedBefore, deleted, kept;
    } cases[] = {
        {"nothing left out", {}, {}, {}, {6, 8, 9, 10, 11, 12}},
        {"the object left out", {{6, 4}}, {}, {6, 8, 9, 10, 11, 12}, {}},
        {"one set gone", {}, {9}, {}, {6, 10, 11, 12}},
        {"both sets gone", {}, {9, 11}, {12}, {6}},
    };
    std::string header = kHeader;
    header.replace(header.find("FIXTURE"), 7, "IFC4");
    const fs::path path = dir / "inline.ifc";
    std::ofstream(path, std::ios::binary) << header << model << kTrailer;
    for (Case& c : cases) {
        auto loaded = std::make_unique<IfcModel>(false);
        ASSERT_TRUE(loaded->LoadFile(path.wstring(), 1)) << c.what;
        loaded->container->ResetAllMarkers();
        for (uint32_t number : c.deletedBefore) ByNumber(*loaded, number)->marker = IFC::MarkerDeleted;
        ObjectList toKeep{{4, 3}};
        if (c.toDelete.empty()) toKeep.push_back({6, 4});
        EXPECT_TRUE(loaded->DeleteObjects(c.toDelete, toKeep, false, false, 1)) << c.what;
        for (uint32_t number : c.deleted)
            EXPECT_EQ(ByNumber(*loaded, number)->marker, IFC::MarkerDeleted) << c.what << ": #" << number;
        for (uint32_t number : c.kept)
            EXPECT_NE(ByNumber(*loaded, number)->marker, IFC::MarkerDeleted) << c.what << ": #" << number;
    }
}

TEST_F(ModelTest, ContentKeysTakeASetsMembersInAnyOrderAndAListsInItsOwn) {
    // Texts with commas and parentheses stand before the sets, typed values
    // inside them; #20 and #21 are another export's copies of #1 and #2.
    const std::string model =
        "#1=IFCPROPERTYSINGLEVALUE('P, (1',$,IFCLABEL('v,)'),$);\n"
        "#2=IFCPROPERTYSINGLEVALUE('Q',$,IFCLABEL('w'),$);\n"
        "#3=IFCPROPERTYSET('0SetPQ0000000000000001',$,'Pset, (a',$,(#1,#2));\n"
        "#4=IFCPROPERTYSET('0SetQP0000000000000001',$,'Pset, (a',$,(#2,#1));\n"
        "#5=IFCPROPERTYSET('0SetP00000000000000001',$,'Pset, (a',$,(#1));\n"
        "#6=IFCCARTESIANPOINT((0.,0.));\n#7=IFCCARTESIANPOINT((1.,0.));\n"
        "#8=IFCPOLYLINE((#6,#7));\n#9=IFCPOLYLINE((#7,#6));\n"
        "#10=IFCAXIS2PLACEMENT2D(#6,$);\n#11=IFCCIRCLE(#10,1.);\n"
        "#12=IFCTRIMMEDCURVE(#11,(IFCPARAMETERVALUE(0.),#6),(#7,IFCPARAMETERVALUE(90.)),.T.,.PARAMETER.);\n"
        "#13=IFCTRIMMEDCURVE(#11,(#6,IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(90.),#7),.T.,.PARAMETER.);\n"
        "#14=IFCTRIMMEDCURVE(#11,(#6,IFCPARAMETERVALUE(90.)),(IFCPARAMETERVALUE(0.),#7),.T.,.PARAMETER.);\n"
        "#20=IFCPROPERTYSINGLEVALUE('P, (1',$,IFCLABEL('v,)'),$);\n"
        "#21=IFCPROPERTYSINGLEVALUE('Q',$,IFCLABEL('w'),$);\n"
        "#22=IFCPROPERTYSET('0SetCopy00000000000001',$,'Pset, (a',$,(#21,#20));\n";
    std::string header = kHeader;
    header.replace(header.find("FIXTURE"), 7, "IFC4");
    const fs::path path = dir / "keys.ifc";
    std::ofstream(path, std::ios::binary) << header << model << kTrailer;
    IfcModel loaded(false);
    ASSERT_TRUE(loaded.LoadFile(path.wstring(), 1));
    struct Case {
        const char* what;
        uint32_t a, b;
        bool same;
    } cases[] = {
        {"a set's properties in another order", 3, 4, true},
        {"a set's properties, copies of them, in another order", 3, 22, true},
        {"a set holding fewer properties", 3, 5, false},
        {"a list's points in another order", 8, 9, false},
        {"trims, a value and a point each, in another order", 12, 13, true},
        {"trims whose values change places", 12, 14, false},
    };
    for (const Case& c : cases) {
        IFC::ContentKeys keys;
        IFC::IfcEntity *a = ByNumber(loaded, c.a), *b = ByNumber(loaded, c.b);
        ASSERT_TRUE(a && b) << c.what;
        // A property set is rooted: its GlobalId does not count.
        const bool rooted = IFC::ClassCast<IFC::VirtualIfcRoot>(a) != nullptr;
        EXPECT_EQ(rooted ? keys.OfHeldValues(a) == keys.OfHeldValues(b) : keys.Of(a) == keys.Of(b), c.same)
            << c.what;
    }
}

TEST_F(ModelTest, AnEmptyRelationGoesWhenNothingElseIsDeleted) {
    // Nothing is listed or marked to delete; the relation that relates
    // nothing is deleted all the same, and everything else stays.
    auto model = Load("a.ifc", std::string(kBuilding) + "#26=IFCRELAGGREGATES('0RelEmpty000000000000A',#1,$,$,#8,());\n");
    model->container->ResetAllMarkers();
    ObjectList toDelete;
    ObjectList toKeep{{13, 8}, {17, 8}, {24, 4}, {8, 4}};
    EXPECT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 1));
    EXPECT_EQ(ByNumber(*model, 26)->marker, IFC::MarkerDeleted);
    for (uint32_t number = 1; number <= 25; ++number) {
        if (number == 20) continue;  // a point nothing uses
        EXPECT_NE(ByNumber(*model, number)->marker, IFC::MarkerDeleted) << number;
    }
}

TEST_F(ModelTest, DeepPlacementChainsDoNotExhaustTheStack) {
    // A wall at the end of a placement chain 100,000 deep, with an axis
    // placement of its own and no owner history: connected to nothing else.
    std::string data = kBuilding;
    const int depth = 100000;
    data += "#998=IFCCARTESIANPOINT((0.,0.,0.));\n#999=IFCAXIS2PLACEMENT3D(#998,$,$);\n";
    data += "#1000=IFCLOCALPLACEMENT($,#999);\n";
    for (int i = 1; i < depth; ++i)
        data += "#" + std::to_string(1000 + i) + "=IFCLOCALPLACEMENT(#" + std::to_string(999 + i) + ",#999);\n";
    data += "#200000=IFCWALL('0DeepWall000000000000A',$,'Deep',$,#" + std::to_string(999 + depth) + ",$);\n";

    for (bool keepDeepWall : {false, true}) {
        auto model = Load("deep.ifc", data);
        model->container->ResetAllMarkers();
        ObjectList toDelete{{13, 8}};
        ObjectList toKeep{{17, 8}, {8, 4}};
        if (keepDeepWall) toKeep.emplace_back(200000, 4);
        EXPECT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 1));
        int32_t expected = keepDeepWall ? IFC::MarkerKeep : IFC::MarkerDeleted;
        EXPECT_EQ(ByNumber(*model, 200000)->marker, expected);
        EXPECT_EQ(ByNumber(*model, 1000)->marker, expected);
        EXPECT_EQ(ByNumber(*model, 998)->marker, expected);
    }
}

TEST_F(ModelTest, APlacementChainIsDecidedWhicheverOfItsWallsGo) {
    // Each wall placed relative to the one before, the first relative to
    // the site's placement (kept) or to nothing: a wall that stays keeps
    // the chain it is placed by, and what only the walls that go used goes,
    // however many of them share the chain.
    const int walls = 40;
    const struct {
        const char* name;
        std::vector<int> kept;
    } rows[] = {
        {"every wall goes", {}},
        {"the last stays", {walls - 1}},
        {"the first stays", {0}},
        {"one in the middle stays", {walls / 2}},
        {"two stay", {walls / 4, walls / 2}},
    };
    for (bool onTheSite : {true, false}) {
        // Wall i: its point 1000 + 4i, axes 1001 + 4i, placement 1002 + 4i
        // and the wall 1003 + 4i.
        std::string data = kBuilding;
        std::string placedFrom = onTheSite ? "#7" : "$";
        for (int i = 0; i < walls; ++i) {
            const int at = 1000 + 4 * i;
            auto number = [](int n) { return "#" + std::to_string(n); };
            data += number(at) + "=IFCCARTESIANPOINT((1.,0.,0.));\n";
            data += number(at + 1) + "=IFCAXIS2PLACEMENT3D(" + number(at) + ",$,$);\n";
            data += number(at + 2) + "=IFCLOCALPLACEMENT(" + placedFrom + "," + number(at + 1) + ");\n";
            char id[23];
            std::snprintf(id, sizeof id, "0ChainWall%012d", i);
            data += number(at + 3) + "=IFCWALL('" + id + "',$,'W',$," + number(at + 2) + ",$);\n";
            placedFrom = number(at + 2);
        }
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (onTheSite ? ", on the site" : ", placed by nothing"));
            auto model = Load("chain.ifc", data);
            model->container->ResetAllMarkers();
            ObjectList toDelete{{13, 8}};
            ObjectList toKeep{{17, 8}, {8, 4}};
            for (int i = 0; i < walls; ++i) {
                const bool kept = std::find(row.kept.begin(), row.kept.end(), i) != row.kept.end();
                (kept ? toKeep : toDelete).emplace_back(1003 + 4 * i, 4);
            }
            ASSERT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 1));
            const int last = row.kept.empty() ? -1 : *std::max_element(row.kept.begin(), row.kept.end());
            for (int i = 0; i < walls; ++i) {
                const bool kept = std::find(row.kept.begin(), row.kept.end(), i) != row.kept.end();
                EXPECT_EQ(ByNumber(*model, 1003 + 4 * i)->marker == IFC::MarkerDeleted, !kept) << "wall " << i;
                for (int part = 0; part < 3; ++part)
                    EXPECT_EQ(ByNumber(*model, 1000 + 4 * i + part)->marker == IFC::MarkerDeleted, i > last)
                        << "wall " << i << "'s " << (part == 0 ? "point" : part == 1 ? "axes" : "placement");
            }
            EXPECT_NE(ByNumber(*model, 7)->marker, IFC::MarkerDeleted);
        }
    }
}

TEST_F(ModelTest, DeleteOpeningsTakesTheStandardCaseToo) {
    std::string text = std::string(kHeader) +
                       "#1=IFCPROJECT('0Proj00000000000000001',$,'P',$,$,$,$,$,$);\n"
                       "#2=IFCWALL('0Wall00000000000000001',$,'W',$,$,$,$,$,$);\n"
                       "#3=IFCOPENINGSTANDARDCASE('0Open00000000000000001',$,'O',$,$,$,$,$,$);\n"
                       "#4=IFCRELVOIDSELEMENT('0Void00000000000000001',$,$,$,#2,#3);\n"
                       "#5=IFCRELAGGREGATES('0Aggr00000000000000001',$,$,$,#1,(#2));\n" +
                       kTrailer;
    text.replace(text.find("'FIXTURE'"), 9, "'IFC4X1'");
    fs::path path = dir / "openings.ifc";
    std::ofstream(path, std::ios::binary) << text;
    IfcModel model(false);
    ASSERT_TRUE(model.LoadFile(path.wstring(), 1));
    model.container->ResetAllMarkers();
    ObjectList toDelete;
    ObjectList toKeep{{2, 1}, {1, 1}, {3, 2}};
    EXPECT_TRUE(model.DeleteObjects(toDelete, toKeep, false, true, 1));
    EXPECT_EQ(ByNumber(model, 3)->marker, IFC::MarkerDeleted);
    EXPECT_EQ(ByNumber(model, 4)->marker, IFC::MarkerDeleted);
    EXPECT_NE(ByNumber(model, 2)->marker, IFC::MarkerDeleted);
}

TEST_F(ModelTest, BinaryValuesAreWrittenBackUnchanged) {
    std::string text = std::string(kHeader) +
                       "#1=IFCBLOBTEXTURE(.T.,.T.,$,$,$,'PNG',\"0FF00AB\");\n"
                       "#2=IFCPIXELTEXTURE(.T.,.F.,$,$,$,2,1,3,(\"0FFFFFF\",\"0000000\"));\n" +
                       kTrailer;
    text.replace(text.find("'FIXTURE'"), 9, "'IFC4X1'");
    fs::path path = dir / "textures.ifc";
    std::ofstream(path, std::ios::binary) << text;
    IfcModel model(false);
    ASSERT_TRUE(model.LoadFile(path.wstring(), 1));
    std::wstring out = (dir / "textures_out.ifc").wstring();
    ASSERT_EQ(model.WriteFile(out), 1);
    std::ifstream in(fs::path(out), std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("#1=IFCBLOBTEXTURE(.T.,.T.,$,$,$,'PNG',\"0FF00AB\");"), std::string::npos) << written;
    EXPECT_NE(written.find("#2=IFCPIXELTEXTURE(.T.,.F.,$,$,$,2,1,3,(\"0FFFFFF\",\"0000000\"));"), std::string::npos)
        << written;
}

// ---- merge ----

std::string Renumbered(const std::string& data, int offset) {
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '#') {
            size_t j = i + 1;
            while (j < data.size() && isdigit(static_cast<unsigned char>(data[j]))) ++j;
            out += "#" + std::to_string(std::stoi(data.substr(i + 1, j - i - 1)) + offset);
            i = j - 1;
        } else {
            out += data[i];
        }
    }
    return out;
}

std::string WithIds(std::string data, const std::string& suffix) {
    // Makes every GlobalId of the building unique to this copy.
    size_t pos = 0;
    while ((pos = data.find("('0", pos)) != std::string::npos) {
        data.replace(pos + 2 + 22 - suffix.size(), suffix.size(), suffix);
        pos += 3;
    }
    return data;
}

int askedCount = 0;
int answerNew(int) { ++askedCount; return 1; }
int answerKeep(int) { ++askedCount; return 0; }

struct Summary {
    int projects = 0;
    std::multiset<std::string> globalIds;
    size_t written = 0;
};

Summary ReadBack(const std::wstring& path) {
    Summary s;
    IfcModel model(false);
    EXPECT_TRUE(model.LoadFile(path, 1));
    if (!model.container) return s;
    for (auto& [number, x] : model.container->markerMap) {
        ++s.written;
        if (std::wcscmp(x->GetTypeName(), L"IfcProject") == 0) ++s.projects;
        if (auto* root = dynamic_cast<IFC::VirtualIfcRoot*>(x)) s.globalIds.insert(root->GetGlobalId());
    }
    return s;
}

void ExpectUniqueIds(const Summary& s) {
    for (const std::string& id : s.globalIds) EXPECT_EQ(s.globalIds.count(id), 1u) << id;
}

TEST_F(ModelTest, MergeWithoutSharedIdsKeepsEverythingAndOneProject) {
    auto target = Load("a.ifc", kBuilding);
    auto source = Load("b.ifc", WithIds(kBuilding, "BB"));
    askedCount = 0;
    EXPECT_TRUE(target->Merge(*source, stepProgress, answerNew, &localisationTexts, 0, false));
    EXPECT_EQ(target->mergeResult, 1);
    EXPECT_EQ(askedCount, 0);
    // The source's relationship to its project now points at the target's project.
    auto* rel = dynamic_cast<FIXTURE::IfcRelAggregates*>(target->takenContainers[0]->FindByOriginalNumber(9));
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(rel->relatingObject->marker, ByNumber(*target, 4)->marker);

    std::wstring out = (dir / "merged.ifc").wstring();
    EXPECT_EQ(target->WriteFile(out), 1);
    Summary s = ReadBack(out);
    EXPECT_EQ(s.projects, 1);
    // The source's instances but its project, and the unit assignment and
    // unit that only that project used.
    EXPECT_EQ(s.written, 25u + 24u - 2u);
    ExpectUniqueIds(s);
}

TEST_F(ModelTest, MergeClashAnsweredNewGivesFreshIdsAndAsksOnce) {
    auto target = Load("a.ifc", kBuilding);
    auto source = Load("b.ifc", Renumbered(kBuilding, 1000));  // the same GlobalIds
    askedCount = 0;
    EXPECT_TRUE(target->Merge(*source, stepProgress, answerNew, &localisationTexts, 0, false));
    EXPECT_EQ(askedCount, 1);
    auto* wall = dynamic_cast<IFC::VirtualIfcRoot*>(target->takenContainers[0]->FindByOriginalNumber(1013));
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(std::strlen(wall->GetGlobalId()), 22u);
    EXPECT_STRNE(wall->GetGlobalId(), "0Wall1000000000000000A");

    std::wstring out = (dir / "merged.ifc").wstring();
    EXPECT_EQ(target->WriteFile(out), 1);
    Summary s = ReadBack(out);
    EXPECT_EQ(s.projects, 1);
    EXPECT_EQ(s.written, 25u + 24u - 2u);
    ExpectUniqueIds(s);
}

// The second and the third model share their objects, the first shares
// none: the third must meet the second's GlobalIds in the target all the
// same, whichever way the question is answered.
TEST_F(ModelTest, ThirdModelMeetsTheGlobalIdsOfTheSecond) {
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "new" : "keep");
        guidAnswer = -1;
        auto target = Load("a.ifc", WithIds(kBuilding, "BB"));
        auto second = Load("b.ifc", Renumbered(kBuilding, 1000));
        auto third = Load("c.ifc", Renumbered(kBuilding, 2000));
        askedCount = 0;
        GuidQuestion answer = fresh ? answerNew : answerKeep;
        EXPECT_TRUE(target->Merge(*second, stepProgress, answer, &localisationTexts, 0, false));
        EXPECT_EQ(askedCount, 0);
        EXPECT_TRUE(target->Merge(*third, stepProgress, answer, &localisationTexts, 0, false));
        EXPECT_EQ(askedCount, 1);

        std::wstring out = (dir / "merged.ifc").wstring();
        EXPECT_EQ(target->WriteFile(out), 1);
        Summary s = ReadBack(out);
        EXPECT_EQ(s.projects, 1);
        ExpectUniqueIds(s);
        // New GlobalIds keep every copy; kept ones write the shared objects once.
        if (fresh) {
            EXPECT_EQ(s.written, 25u + 2 * (24u - 2u));
        } else {
            EXPECT_LT(s.written, 25u + 2 * (24u - 2u));
        }
        // (The building decomposes a wall twice of its own: only the rules
        // a merge answers for are asked here.)
        const validity::Report report = validity::CheckFile(dir / "merged.ifc");
        EXPECT_FALSE(report.Breaks(validity::kUniqueGlobalIds)) << report.Describe();
        EXPECT_FALSE(report.Breaks(validity::kOneProject)) << report.Describe();
        EXPECT_FALSE(report.Breaks(validity::kReferencesResolve)) << report.Describe();
    }
}

// The data with instance #from renamed #to, every reference to it with it.
std::string WithNumber(const std::string& data, const std::string& from, const std::string& to) {
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        size_t j = i + 1;
        while (data[i] == '#' && j < data.size() && isdigit(static_cast<unsigned char>(data[j]))) ++j;
        if (data[i] == '#' && data.compare(i + 1, j - i - 1, from) == 0) {
            out += "#" + to;
            i = j - 1;
        } else {
            out += data[i];
        }
    }
    return out;
}

// A model whose wall carries the largest number a file may use, merged as
// the first model and as the second: the merge gives the instances it adds
// numbers that fit, and writes the very instances the same merge of two
// plainly numbered models writes, each reference naming what it named.
TEST_F(ModelTest, AModelNumberedUpToTheLargestMergesEitherWay) {
    const std::string other = WithIds(kBuilding, "BB");
    auto mergedText = [&](const std::string& first, const std::string& second) {
        IFC::MainContainer::ResetUniqueMarker();
        auto target = Load("a.ifc", first);
        auto source = Load("b.ifc", second);
        EXPECT_TRUE(target->Merge(*source, stepProgress, answerNew, &localisationTexts, 0, false));
        EXPECT_EQ(target->mergeResult, 1);
        const std::wstring out = (dir / "merged.ifc").wstring();
        EXPECT_EQ(target->WriteFile(out), 1);
        std::ifstream in(fs::path(out), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string expected = mergedText(kBuilding, other);
    const std::string largest = "2147483647";
    const struct {
        const char* name;
        std::string first, second;
    } cases[] = {
        {"largest first", WithNumber(kBuilding, "24", largest), other},
        {"largest second", kBuilding, WithNumber(other, "24", largest)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = mergedText(c.first, c.second);
        EXPECT_NE(text.find("#" + largest + "=IFCWALL("), std::string::npos);
        EXPECT_EQ(validity::CompareInstances(expected, text), "");
        const validity::Report report = validity::CheckStepText(text);
        EXPECT_FALSE(report.Breaks(validity::kReferencesResolve)) << report.Describe();
        EXPECT_EQ(report.instances, 25u + 24u - 2u);
    }
}

TEST_F(ModelTest, MergeClashAnsweredKeepReplacesReferencedInstances) {
    auto target = Load("a.ifc", kBuilding);
    std::string data = Renumbered(kBuilding, 1000);
    // An extra relationship that nothing references and that clashes too.
    data += "#1100=IFCRELAGGREGATES('0RelSite0000000000000A',#1001,$,$,#1008,(#1017));\n";
    auto source = Load("b.ifc", data);
    askedCount = 0;
    EXPECT_TRUE(target->Merge(*source, stepProgress, answerKeep, &localisationTexts, 0, false));
    EXPECT_EQ(askedCount, 1);
    // The source wall, referenced by its relationship, is replaced by the target's wall.
    IFC::IfcEntity* sourceWall = target->takenContainers[0]->FindByOriginalNumber(1013);
    EXPECT_EQ(sourceWall->marker, ByNumber(*target, 13)->marker);

    std::wstring out = (dir / "merged.ifc").wstring();
    EXPECT_EQ(target->WriteFile(out), 1);
    Summary s = ReadBack(out);
    EXPECT_EQ(s.projects, 1);
    ExpectUniqueIds(s);
}

// Two models that share a site and two walls. The target relates W1 to the
// site and leaves W2 unrelated; the source relates W1 to its project and W2
// and a wall W4 of its own to its site, and its W2 is deleted (the user left
// it out).
const char* kSharedTarget =
    "#1=IFCOWNERHISTORY($,$,.ADDED.,0);\n"
    "#2=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
    "#3=IFCUNITASSIGNMENT((#2));\n"
    "#4=IFCPROJECT('0ProjectT00000000000AA',#1,'P',$,#3);\n"
    "#5=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#6=IFCAXIS2PLACEMENT3D(#5,$,$);\n"
    "#7=IFCLOCALPLACEMENT($,#6);\n"
    "#8=IFCSITE('0Site000000000000000AA',#1,'Site',$,#7,$,$);\n"
    "#9=IFCRELAGGREGATES('0RelProjectT000000000A',#1,$,$,#4,(#8));\n"
    "#10=IFCWALL('0Wall1000000000000000A',#1,'W1',$,#7,$);\n"
    "#11=IFCWALL('0Wall2000000000000000A',#1,'W2',$,#7,$);\n"
    "#12=IFCRELAGGREGATES('0RelSiteT000000000000A',#1,$,$,#8,(#10));\n";
const char* kSharedSource =
    "#101=IFCOWNERHISTORY($,$,.ADDED.,0);\n"
    "#102=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
    "#103=IFCUNITASSIGNMENT((#102));\n"
    "#104=IFCPROJECT('0ProjectS00000000000AA',#101,'P',$,#103);\n"
    "#105=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#106=IFCAXIS2PLACEMENT3D(#105,$,$);\n"
    "#107=IFCLOCALPLACEMENT($,#106);\n"
    "#108=IFCSITE('0Site000000000000000AA',#101,'Site',$,#107,$,$);\n"
    "#109=IFCRELAGGREGATES('0RelProjectS000000000A',#101,$,$,#104,(#108));\n"
    "#110=IFCWALL('0Wall1000000000000000A',#101,'W1',$,#107,$);\n"
    "#111=IFCWALL('0Wall2000000000000000A',#101,'W2',$,#107,$);\n"
    "#112=IFCRELAGGREGATES('0RelSiteS000000000000A',#101,$,$,#108,(#111,#113));\n"
    "#113=IFCWALL('0Wall4000000000000000S',#101,'W4',$,#107,$);\n"
    "#114=IFCRELAGGREGATES('0RelProjectW1S0000000A',#101,$,$,#104,(#110));\n";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The "#n" of every written statement that holds a text, in file order.
std::vector<std::string> NumbersWith(const std::string& text, const std::string& what) {
    std::vector<std::string> numbers;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        const size_t start = text.rfind('\n', at) + 1;
        numbers.push_back(text.substr(start, text.find('=', start) - start));
    }
    return numbers;
}

// The related instances that the written statement holding a text lists.
std::string RelatedList(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    if (at == std::string::npos) return "(none)";
    const size_t end = text.find(");\n", at);  // the list's ")" stands just before
    const size_t open = text.rfind('(', end);
    return text.substr(open, end - open);
}

TEST_F(ModelTest, MergedModelsThatShareObjectsRelateEachOnce) {
    struct Case {
        GuidQuestion answer;
        size_t sites;
        size_t relationships;  // IFCRELAGGREGATES written
    } cases[] = {
        // Kept: the shared site and W1 are the target's; the source's
        // relationship of its site to its project says what the target's
        // says, and W1 already decomposes into the site: both go.
        {answerKeep, 1, 3},
        // New GlobalIds: nothing is shared and every relationship stays.
        {answerNew, 2, 5},
    };
    for (const Case& c : cases) {
        const bool keep = c.answer == answerKeep;
        auto target = Load("t.ifc", kSharedTarget);
        auto source = Load("s.ifc", kSharedSource);
        ByNumber(*source, 111)->marker = IFC::MarkerDeleted;
        guidAnswer = -1;
        ASSERT_TRUE(target->Merge(*source, stepProgress, c.answer, &localisationTexts, 0, false));
        const fs::path out = dir / "shared.ifc";
        ASSERT_EQ(target->WriteFile(out.wstring()), 1);
        const std::string text = ReadAll(out);

        const validity::Report report = validity::CheckFile(out);
        EXPECT_TRUE(report.Valid()) << report.Describe() << text;
        EXPECT_EQ(Count(text, "=IFCSITE("), c.sites) << keep;
        EXPECT_EQ(Count(text, "=IFCRELAGGREGATES("), c.relationships) << keep;
        EXPECT_EQ(Count(text, "=IFCUNITASSIGNMENT("), 1u) << keep;
        // The source's deleted W2 stays deleted: its relationship does not
        // come to relate the target's W2.
        const std::vector<std::string> w4 = NumbersWith(text, "'W4'");
        ASSERT_EQ(w4.size(), 1u);
        EXPECT_EQ(RelatedList(text, "'0RelSiteS"), "(" + w4[0] + ")") << text;
        EXPECT_EQ(Count(text, "'W1'"), keep ? 1u : 2u);
    }
}

TEST_F(ModelTest, DeletedSourceInstancesAreLoggedAndLeftOut) {
    auto target = Load("a.ifc", kBuilding);
    auto source = Load("b.ifc", Renumbered(WithIds(kBuilding, "CC"), 1000));
    source->container->ResetAllMarkers();
    ObjectList toDelete{{1013, 1008}};
    ObjectList toKeep{{1017, 1008}, {1008, 1004}, {1024, 1004}};
    EXPECT_TRUE(source->DeleteObjects(toDelete, toKeep, false, false, 2));
    Log* log = Log::Instance();
    log->CloseStream();
    log->Open((dir / "a.ifc").wstring());
    EXPECT_TRUE(target->Merge(*source, stepProgress, answerNew, &localisationTexts, 0, false));
    log->CloseStream();
    std::ifstream logFile(dir / "a_IFC_LOG.txt", std::ios::binary);
    std::string logged((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("Deleted Entity: #1013 IfcWall"), std::string::npos) << logged;
    std::wstring out = (dir / "merged.ifc").wstring();
    EXPECT_EQ(target->WriteFile(out), 1);
    Summary s = ReadBack(out);
    std::string deletedWall = WithIds("('0Wall1000000000000000A'", "CC").substr(2, 22);
    EXPECT_EQ(s.globalIds.count(deletedWall), 0u);
    // The target's 25, and the source's 25 less its project with the unit
    // assignment and unit only the project used, its wall with the placement
    // parts only the wall used, its lone relationship and its unconnected
    // point.
    EXPECT_EQ(s.written, 25u + 24u - 2u - 6u);

    EXPECT_EQ(s.projects, 1);
    ExpectUniqueIds(s);
}

}  // namespace

TEST_F(ModelTest, AMergedModelsUnitsCompleteAProjectWithoutUnits) {
    // The target's project names no unit assignment: merged, the source's
    // length unit gets one, which the project names; the source's own
    // assignment goes with its project.
    std::string unitless = kBuilding;
    unitless.replace(unitless.find("'P',$,#3);"), 10, "'P',$,$);");
    auto target = Load("a.ifc", unitless);
    auto source = Load("b.ifc", WithIds(kBuilding, "BB"));
    HeldUnits held(*target);
    source->completingUnits = held.CompleteFrom(*source);
    ASSERT_EQ(source->completingUnits.size(), 1u);
    EXPECT_TRUE(target->Merge(*source, stepProgress, answerNew, &localisationTexts, 0, false));
    const std::wstring out = (dir / "merged.ifc").wstring();
    ASSERT_EQ(target->WriteFile(out), 1);
    const std::string text = ReadAll(out);
    const size_t project = text.find("=IFCPROJECT('0Project000000000000AA'");
    ASSERT_NE(project, std::string::npos) << text;
    const size_t named = text.rfind(",#", text.find(");", project));
    const std::string assignment = text.substr(named + 1, text.find(')', named) - named - 1);
    const size_t at = text.find("\n" + assignment + "=IFCUNITASSIGNMENT((#");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t unit = at + assignment.size() + 21;
    const std::string unitNumber = text.substr(unit, text.find(')', unit) - unit);
    EXPECT_NE(text.find("\n" + unitNumber + "=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);"), std::string::npos) << text;
    // The target's own assignment, which its project does not name, stays
    // as the file has it; the source's went with its project.
    EXPECT_EQ(Count(text, "=IFCUNITASSIGNMENT("), 2u);
    EXPECT_EQ(Count(text, "=IFCSIUNIT("), 2u);
    // Read back, its length unit is the source's.
    auto back = std::make_unique<IfcModel>(false);
    ASSERT_TRUE(back->LoadFile(out, 1));
    EXPECT_NE(back->UnitOfType(L".LENGTHUNIT."), nullptr);
}
