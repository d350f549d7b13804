// The statements of keep's relationships among resources asked directly,
// on small models read from text: each later copy's relationship read over
// the end map and decided against the merged file's written ones (the
// first copy's), and one its model's deletion took brought back or left
// out. No merge runs: what is written, what each later instance is written
// as and what the user left out are sets the test fills.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/resource_relationships/Statements.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"
#include "tests/core/CopiesInOneModel.h"

namespace {

using namespace copiestest;
using IFC::IfcEntity;
using IFC::Statements;
using Decision = Statements::Decision;

// A wall with a set of three properties, the first and last alike (the two
// skins of a symmetric wall).
std::string Wall(const std::string& schema) {
    return "#10=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$" + std::string(schema == "IFC2X3" ? "" : ",$") +
           ");\n#11=IFCRELDEFINESBYPROPERTIES('0Kcv0vB6P4Wf0rFuVF$bh2',#5,$,$,(#10),#12);\n"
           "#12=IFCPROPERTYSET('2O2Fr$t4X7Zf8NOew3FLOH',#5,'Layers',$,(#13,#14,#15));\n"
           "#13=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(10.),$);\n"
           "#14=IFCPROPERTYSINGLEVALUE('Core',$,IFCLENGTHMEASURE(200.),$);\n"
           "#15=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(10.),$);\n";
}

const std::vector<std::string> kLaterSchemas = {"IFC4", "IFC4X3_ADD2"};

class StatementsTest : public CopiesInOneModel {
protected:
    // Reads both copies, the first one's instances written; the later
    // copy's wall, its relationship and set are written as the first's.
    void Read(const std::string& data, const std::string& schema) {
        statements.reset();
        ends.reset();
        ReadCopies(data, schema);
        for (uint32_t n : {10, 11, 12})
            if (Entity(*model, n + kLater)) WrittenAs(n + kLater, n);
        file.eachInstance = [this](const std::function<void(IfcEntity*)>& each) {
            for (IfcEntity* x : instances) each(x);
        };
    }
    // The end map and the statements over the sets as they stand.
    Statements& Wired() {
        if (statements) return *statements;
        ends = NewEndMap();
        statements = std::make_unique<Statements>(*ends, file, [this](IfcEntity* x) { return Settled(x); }, stopAsked);
        return *statements;
    }
    // The later copy's relationship `number` as its model's deletion took it.
    void Taken(uint32_t number) { LeaveOut({number}); }

    // Decides the relationships; each decision in a line: its kind, the
    // written one, its ends paired (end>written, sorted) and its joinings
    // (+position:member).
    std::map<uint32_t, std::string> Decide(const std::vector<uint32_t>& relationships,
                                           const Statements::ComesBack& comesBack = nullptr) {
        std::vector<IfcEntity*> ds;
        for (uint32_t n : relationships) ds.push_back(N(n));
        const auto decisions = Wired().Decide(ds, comesBack);
        std::map<uint32_t, std::string> said;
        for (uint32_t n : relationships) {
            auto found = decisions.find(N(n));
            said[n] = found == decisions.end() ? "undecided" : Describe(found->second);
        }
        return said;
    }
    // Answered new, in each later schema: the wall and `first` the first
    // copy, the wall moved and `later` the later one, the later copies of
    // `joined` written as the first's (the project's units); `decided` each
    // relationship asked.
    void ExpectDecidedAnsweredNew(const std::string& first, const std::string& later,
                                  const std::map<uint32_t, std::string>& decided,
                                  const std::vector<uint32_t>& joined = {}) {
        std::vector<uint32_t> asked;
        for (const auto& [n, decision] : decided) asked.push_back(n);
        for (const std::string& schema : kLaterSchemas) {
            SCOPED_TRACE(schema);
            const std::string wall = Wall(schema);
            Read(wall + first + Moved(wall, kLater) + later, schema);
            for (uint32_t n : joined) WrittenAs(n + kLater, n);
            file.statementsOfEachCopy = true;
            EXPECT_EQ(Decide(asked), decided);
        }
    }
    std::string Describe(const Decision& d) {
        static const char* const kinds[] = {"Own", "As", "TakeBack", "StaysOut"};
        std::string text = kinds[static_cast<int>(d.kind)];
        if (d.as) text += " #" + std::to_string(numbers[d.as]);
        std::vector<std::pair<uint32_t, uint32_t>> paired;
        for (const auto& [e, at] : d.endsAt) paired.emplace_back(numbers[e], numbers[at]);
        std::sort(paired.begin(), paired.end());
        for (const auto& [e, at] : paired) text += " " + std::to_string(e) + ">" + std::to_string(at);
        for (const Decision::Joining& j : d.joinings)
            text += " +" + std::to_string(j.position) + ":" + std::to_string(numbers[j.member]);
        for (IfcEntity* member : d.saidAlready) text += " -" + std::to_string(numbers[member]);
        return text;
    }

    std::function<bool()> stopAsked;
    std::unique_ptr<IFC::EndMap> ends;
    std::unique_ptr<Statements> statements;
};

struct Row {
    const char* what;
    std::vector<std::string> schemas;
    std::string first, later;  // the relationships of each copy beside the wall
    std::map<uint32_t, std::string> decided;
};

// A document only relationships name, of each schema's record.
std::string Document(uint32_t number, const std::string& name) {
    return "#" + std::to_string(number) + "=IFCDOCUMENTINFORMATION('D-" + name + "','" + name +
           "',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n";
}

TEST_F(StatementsTest, EachRelationshipIsTheWrittenOneThatSaysWhatItSays) {
    // The later copy's wall and set are written as the first copy's, so
    // each of its properties is the first copy's at its place.
    const std::string approval = "#30=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n";
    const std::string reference = "#30=IFCCLASSIFICATIONREFERENCE($,'S1','Skins',$,$,$);\n"
                                  "#32=IFCCLASSIFICATIONREFERENCE($,'S1','Skins',$,$,$);\n";
    const std::string documents = Document(40, "Parent") + Document(41, "Child") + Document(42, "Child");
    const std::vector<Row> rows = {
        {"a copy word for word", kLaterSchemas,
         approval + "#31=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13,#14),#30);\n",
         Moved(approval + "#31=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13,#14),#30);\n", kLater),
         {{131, "As #31 130>30"}}},
        // The model says it twice, each with an approval of its own: each
        // written one stands for one, with its own approval.
        {"two alike relationships", kLaterSchemas,
         approval + "#31=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#15),#30);\n"
                    "#32=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                    "#33=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#15),#32);\n",
         Moved(approval + "#31=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#15),#30);\n"
                          "#32=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                          "#33=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#15),#32);\n",
               kLater),
         {{131, "As #31 130>30"}, {133, "As #33 132>32"}}},
        // Of two written lists of alike references, the one sharing more of
        // the version's list stands for it; the member it lacks joins it.
        {"a list kept in part", kLaterSchemas,
         reference + "#31=IFCEXTERNALREFERENCERELATIONSHIP($,$,#30,(#13));\n"
                     "#33=IFCEXTERNALREFERENCERELATIONSHIP($,$,#32,(#13,#14));\n",
         "#130=IFCCLASSIFICATIONREFERENCE($,'S1','Skins',$,$,$);\n"
         "#131=IFCEXTERNALREFERENCERELATIONSHIP($,$,#130,(#113,#114,#115));\n",
         {{131, "As #33 130>32 +3:115"}}},
        // A version whose whole list names another member in place of one
        // the written one names: its own member is not added beside the old.
        {"a member renamed", kLaterSchemas,
         reference + "#31=IFCEXTERNALREFERENCERELATIONSHIP($,$,#30,(#13,#14));\n",
         "#130=IFCCLASSIFICATIONREFERENCE($,'S1','Skins',$,$,$);\n"
         "#131=IFCEXTERNALREFERENCERELATIONSHIP($,$,#130,(#113,#116));\n"
         "#116=IFCPROPERTYSINGLEVALUE('Cladding',$,IFCLENGTHMEASURE(5.),$);\n"
         "#117=IFCPROPERTYSET('0mVvJ0q6n0B8rQz5zWm1Xk',#5,'More',$,(#116));\n"
         "#118=IFCRELDEFINESBYPROPERTIES('2y9kU2dYb1Sf3dIzLx2mCa',#5,$,$,(#110),#117);\n",
         {{131, "As #31 130>30"}}},
        // Alike only in content: the parent and its two alike children are
        // the written one's, each child in its turn.
        {"ends only relationships name", kLaterSchemas,
         documents + "#43=IFCDOCUMENTINFORMATIONRELATIONSHIP($,$,#40,(#41,#42),$);\n",
         Moved(documents + "#43=IFCDOCUMENTINFORMATIONRELATIONSHIP($,$,#40,(#41,#42),$);\n", kLater),
         {{143, "As #43 140>40 141>41 142>42"}}},
        {"ends only relationships name", {"IFC2X3"},
         documents + "#43=IFCDOCUMENTINFORMATIONRELATIONSHIP(#40,(#41,#42),$);\n",
         Moved(documents + "#43=IFCDOCUMENTINFORMATIONRELATIONSHIP(#40,(#41,#42),$);\n", kLater),
         {{143, "As #43 140>40 141>41 142>42"}}},
        // Another approval's, or of a property the written one says nothing of.
        {"saying what no written one says", kLaterSchemas,
         approval + "#31=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13),#30);\n",
         "#130=IFCAPPROVAL($,'Rejected',$,$,$,$,$,$,$);\n#131=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#113),#130);\n"
         "#132=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n#133=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#114),#132);\n",
         {{131, "Own"}, {133, "Own"}}},
    };
    for (const Row& row : rows)
        for (const std::string& schema : row.schemas) {
            SCOPED_TRACE(schema + ": " + row.what);
            const std::string wall = Wall(schema);
            Read(wall + row.first + Moved(wall, kLater) + row.later, schema);
            std::vector<uint32_t> asked;
            for (const auto& [n, decision] : row.decided) asked.push_back(n);
            EXPECT_EQ(Decide(asked), row.decided);
        }
}

TEST_F(StatementsTest, WithNewGlobalIdsOnlyWhatIsSaidOfWhatTheCopiesShareIsSaidOnce) {
    // Each copy's statements are its own, but for those all of whose ends
    // are what the copies share (the project's set, one object with new
    // GlobalIds too) or decided by the statement: said word for word, they
    // are the written one. One naming a later copy's own property is its own.
    const std::string approval = "#30=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                                 "#31=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13,#14),#30);\n";
    const std::string ownWall = "#150=IFCWALL('0uFS7yT$n3BQVQ1ZfZ6Hdm',#5,'W3',$,$,$,$,$,$);\n"
                                "#151=IFCRELDEFINESBYPROPERTIES('1Lq9t6Ph94tv1KNmQ1FxQw',#5,$,$,(#150),#152);\n"
                                "#152=IFCPROPERTYSET('3c9Hm1dNr0TQ7b6aJ0Wf1k',#5,'Layers',$,(#153));\n"
                                "#153=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(10.),$);\n"
                                "#160=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                                "#161=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#113,#153),#160);\n";
    ExpectDecidedAnsweredNew(approval, Moved(approval, kLater) + ownWall, {{131, "As #31 130>30"}, {161, "Own -113"}});
}

TEST_F(StatementsTest, WithNewGlobalIdsEachOfTwoWrittenOnesSayingItAlreadyStandsForOne) {
    // The first model approves the project's skin twice, each time beside
    // another property; the later copy approves the skin alone, twice: each
    // of its statements is said already, by a written one of its own, not
    // both by the first that names the skin.
    const std::string first = "#30=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                              "#31=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13,#14),#30);\n"
                              "#32=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                              "#33=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13,#15),#32);\n";
    const std::string later = "#130=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                              "#131=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#113),#130);\n"
                              "#132=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                              "#133=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#113),#132);\n";
    ExpectDecidedAnsweredNew(first, later, {{131, "As #31"}, {133, "As #33"}});
}

TEST_F(StatementsTest, WithNewGlobalIdsAStatementOfItsOwnLeavesOutTheProjectsPropertyButNotItsUnit) {
    // Each copy constrains a shared end beside a property of its own wall:
    // the project's skin is said already by the first copy's objective and
    // leaves the later one's list; the project's unit, which the merge holds
    // every copy's values to, is the later copy's own unit and stays.
    const std::string units = "#20=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n"
                              "#21=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n"
                              "#22=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174533),#20);\n"
                              "#23=IFCCONVERSIONBASEDUNIT(#21,.PLANEANGLEUNIT.,'degree',#22);\n"
                              "#24=IFCUNITASSIGNMENT((#20,#23));\n"
                              "#25=IFCPROJECT('2Vd0QfR$z5HRG9Fy_KSqFa',#5,'P',$,$,$,$,$,#24);\n";
    const std::string ownWall = "#150=IFCWALL('0uFS7yT$n3BQVQ1ZfZ6Hdm',#5,'W3',$,$,$,$,$,$);\n"
                                "#151=IFCRELDEFINESBYPROPERTIES('1Lq9t6Ph94tv1KNmQ1FxQw',#5,$,$,(#150),#152);\n"
                                "#152=IFCPROPERTYSET('3c9Hm1dNr0TQ7b6aJ0Wf1k',#5,'Layers',$,(#153));\n"
                                "#153=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(10.),$);\n";
    const std::string objective = "#30=IFCOBJECTIVE('K',$,.HARD.,$,$,$,$,$,$,.CODECOMPLIANCE.,$);\n";
    for (const auto& [shared, decided] : std::vector<std::pair<uint32_t, std::string>>{{13, "Own -113"}, {23, "Own"}}) {
        SCOPED_TRACE(shared);
        const std::string first = units + objective + "#31=IFCRESOURCECONSTRAINTRELATIONSHIP($,$,#30,(#" +
                                  std::to_string(shared) + ",#14));\n";
        const std::string later = Moved(units + objective, kLater) + ownWall +
                                  "#131=IFCRESOURCECONSTRAINTRELATIONSHIP($,$,#130,(#" +
                                  std::to_string(shared + kLater) + ",#153));\n";
        ExpectDecidedAnsweredNew(first, later, {{131, decided}}, {20, 21, 22, 23, 24, 25});
    }
}

TEST_F(StatementsTest, ATakenRelationshipComesBackWhereComesBackSays) {
    // The later copy's deletion took its approval relationship. Said by a
    // written one, it is that one, comesBack unasked; else it comes back
    // or stays out as comesBack says.
    const std::string approval = "#30=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n";
    const std::string said = approval + "#31=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13),#30);\n";
    struct Case {
        const char* what;
        bool saidByTheFirstCopy;
        int comesBack;  // -1: no comesBack; else its answer
        std::string decided;
        int asked;
    };
    for (const Case& c : {Case{"said by the first copy", true, 1, "As #31 130>30", 0},
                          Case{"coming back", false, 1, "TakeBack", 1}, Case{"staying out", false, 0, "StaysOut", 1},
                          Case{"no comesBack", false, -1, "StaysOut", 0}})
        for (const std::string& schema : kLaterSchemas) {
            SCOPED_TRACE(schema + ": " + c.what);
            const std::string wall = Wall(schema);
            Read(wall + (c.saidByTheFirstCopy ? said : "") + Moved(wall, kLater) + Moved(said, kLater), schema);
            Taken(131);
            int asked = 0;
            Statements::ComesBack comesBack;
            if (c.comesBack >= 0)
                comesBack = [&](IfcEntity* d, Decision&) {
                    EXPECT_EQ(d, N(131));
                    ++asked;
                    return c.comesBack == 1;
                };
            EXPECT_EQ(Decide({131}, comesBack)[131], c.decided);
            EXPECT_EQ(asked, c.asked);
        }
}

TEST_F(StatementsTest, AnEndItsSchemaLetsOneRelationshipNameIsTheWrittenOnesOfThatEnd) {
    // A version documents the wall's time series, or classifies its
    // material, by a reference named otherwise. Where the schema lets one
    // relationship of the class name that end, the version's is the first
    // copy's, its reference no joining (the end would be named twice).
    // Where it lets any number of them name it, the version's says what
    // none says.
    struct Case {
        const char* schema;
        const char* what;
        std::string reference;     // #30, its name "%"
        std::string relationship;  // #31
        uint32_t end;
        std::string decided;
    };
    const std::string document = "IFCDOCUMENTREFERENCE('log.txt','L1','%')";
    const std::vector<Case> cases = {
        {"IFC2X3", "a time series", document, "IFCTIMESERIESREFERENCERELATIONSHIP(#17,(#30))", 17, "As #31"},
        {"IFC2X3", "a material", "IFCCLASSIFICATIONREFERENCE('s.txt','S1','%',$)",
         "IFCMATERIALCLASSIFICATIONRELATIONSHIP((#30),#14)", 14, "As #31"},
        {"IFC4", "a time series", "IFCDOCUMENTREFERENCE('log.txt','L1','%',$,$)",
         "IFCEXTERNALREFERENCERELATIONSHIP($,$,#30,(#17))", 17, "Own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.schema) + ": " + c.what);
        const bool old = std::string(c.schema) == "IFC2X3";
        const std::string wall =
            "#10=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$" + std::string(old ? "" : ",$") +
            ");\n#11=IFCRELDEFINESBYPROPERTIES('0Kcv0vB6P4Wf0rFuVF$bh2',#5,$,$,(#10),#12);\n"
            "#12=IFCPROPERTYSET('2O2Fr$t4X7Zf8NOew3FLOH',#5,'Loads',$,(#16));\n"
            "#16=IFCPROPERTYREFERENCEVALUE('Load',$,$,#17);\n" +
            (old ? "#17=IFCREGULARTIMESERIES('Load',$,#18,#18,.CONTINUOUS.,.MEASURED.,$,$,3600.,(#19));\n"
                   "#18=IFCCALENDARDATE(1,1,2024);\n"
                 : "#17=IFCREGULARTIMESERIES('Load',$,'2024-01-01T00:00:00','2024-01-02T00:00:00',.CONTINUOUS.,"
                   ".MEASURED.,$,$,3600.,(#19));\n") +
            "#19=IFCTIMESERIESVALUE((IFCREAL(1.)));\n"
            "#13=IFCRELASSOCIATESMATERIAL('2rA9KN8Ib3ivn0QVyYr0$R',#5,$,$,(#10),#14);\n"
            "#14=IFCMATERIAL('Steel'" + (old ? "" : ",$,$") + ");\n";
        auto described = [&c](const char* name) {
            std::string reference = c.reference;
            reference.replace(reference.find('%'), 1, name);
            return "#30=" + reference + ";\n#31=" + c.relationship + ";\n";
        };
        Read(wall + described("Log") + Moved(wall + described("Log, revised"), kLater), c.schema);
        copies[N(113)] = N(13);
        Wired();
        EXPECT_EQ(ends->Of(N(c.end + kLater)).at, N(c.end));
        EXPECT_EQ(Decide({131})[131], c.decided);
    }
}

// A second wall, of one property.
const std::string kSecondWall = "#20=IFCWALL('0uFS7yT$n3BQVQ1ZfZ6Hdm',#5,'W2',$,$,$,$,$,$);\n"
                                "#21=IFCRELDEFINESBYPROPERTIES('3N$K9yYrH0OwkV8cZr0hEr',#5,$,$,(#20),#22);\n"
                                "#22=IFCPROPERTYSET('1bXuHm3bLAIflUM1qGBm1C',#5,'Layers',$,(#23));\n"
                                "#23=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(12.),$);\n";

TEST_F(StatementsTest, AStatementNamesEachEndAsTheEndMapWritesIt) {
    // The later copy's user left W2 out, and no copy writes its property.
    // The copy's reference names W1's skins in another order: its statement
    // is the written one's, W2's skin left out of its list. The dependency
    // on W2's skin names a single end that goes: it says something else.
    const std::string first = Wall("IFC4") + kSecondWall +
                              "#30=IFCCLASSIFICATIONREFERENCE($,'S1','Skins',$,$,$);\n"
                              "#31=IFCEXTERNALREFERENCERELATIONSHIP($,$,#30,(#13,#15));\n"
                              "#32=IFCPROPERTYDEPENDENCYRELATIONSHIP($,$,#23,#13,$);\n";
    const std::string later = Moved(Wall("IFC4") + kSecondWall, kLater) +
                              "#130=IFCCLASSIFICATIONREFERENCE($,'S1','Skins',$,$,$);\n"
                              "#131=IFCEXTERNALREFERENCERELATIONSHIP($,$,#130,(#115,#123,#113));\n"
                              "#132=IFCPROPERTYDEPENDENCYRELATIONSHIP($,$,#123,#113,$);\n";
    for (const std::string& schema : kLaterSchemas) {
        SCOPED_TRACE(schema);
        Read(first + later, schema);
        LeaveOut({120, 121, 122, 123});
        Statements& statements = Wired();
        const IFC::Statement reference = statements.Of(N(131));
        EXPECT_EQ(reference.Whole(), statements.OfWritten(N(31)).Whole());
        EXPECT_EQ(reference.members.size(), 2u);
        const IFC::Statement dependency = statements.Of(N(132));
        EXPECT_NE(dependency.frame.find(Statements::kLeftOut), std::string::npos) << dependency.frame;
        EXPECT_NE(dependency.Whole(), statements.OfWritten(N(32)).Whole());
    }
}

TEST_F(StatementsTest, AStopAskedDecidesNothing) {
    // Stopped, the pass decides nothing: no relationship is matched and
    // none is asked whether it comes back.
    const std::string said = "#30=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                             "#31=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13),#30);\n";
    Read(Wall("IFC4") + said + Moved(Wall("IFC4") + said, kLater), "IFC4");
    stopAsked = [] { return true; };
    bool asked = false;
    const auto decisions = Wired().Decide({N(131)}, [&](IfcEntity*, Decision&) { return asked = true; });
    EXPECT_TRUE(decisions.empty());
    EXPECT_FALSE(asked);
}

TEST_F(StatementsTest, AWrittenOnesMemberItsDeletionTookIsTheLaterCopysInItsPlace) {
    // The first copy's user left W2 out, its property with it; the first
    // copy's reference of W1's and W2's properties stays written for W1's.
    // The later copy keeps both walls and says the same. Where the step
    // takes back what a deletion took, the written one names the later
    // copy's property in the taken one's place: the copy is it word for
    // word. Where it does not, the written one lost the member, which the
    // copy's joins to it.
    const std::string reference = "#30=IFCCLASSIFICATIONREFERENCE($,'S1','Skins',$,$,$);\n"
                                  "#31=IFCEXTERNALREFERENCERELATIONSHIP($,$,#30,(#13,#23));\n";
    for (const std::string& schema : kLaterSchemas)
        for (bool takingBack : {true, false}) {
            SCOPED_TRACE(schema + (takingBack ? ", taking back" : ", not taking back"));
            const std::string copy = Wall(schema) + kSecondWall + reference;
            Read(copy + Moved(copy, kLater), schema);
            LeaveOut({20, 21, 22, 23});
            for (uint32_t n : {120, 121, 122}) settled.insert(N(n));
            if (takingBack) TakingBack();
            EXPECT_EQ(Decide({131})[131], takingBack ? "As #31 130>30" : "As #31 130>30 +3:123");
        }
}

}  // namespace
