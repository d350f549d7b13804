// The end map of keep's relationships among resources asked directly, on
// small models read from text: where a later copy's end is written when its
// holder is written as the first copy's, however deep it sits; what an end
// only relationships name is; what a left-out object's data becomes with
// and without another copy that writes it; who a member the first copy's
// deletion took is; and that content alone never makes an end another
// object's resource. No merge runs: the step's answers (what is written,
// what each later instance is written as, what the user left out) are sets
// the test fills.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/resource_relationships/EndMap.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"
#include "tests/core/CopiesInOneModel.h"

namespace {

using namespace copiestest;
using IFC::CounterpartTable;
using IFC::EndMap;
using IFC::IfcEntity;
using Kind = EndMap::Kind;

class EndMapTest : public CopiesInOneModel {
protected:
    void Read(const std::string& data, const std::string& schema) {
        map.reset();
        ReadCopies(data, schema);
    }
    // The map over the sets as they stand; `stopAsked`, the pass's stop
    // check (none: never stopped).
    EndMap& Map(std::function<bool()> stopAsked = [] { return false; }) {
        map = NewEndMap(std::move(stopAsked));
        return *map;
    }

    // A step's walk over every instance, which the map's choices among
    // alike written instances read.
    void WalkEveryInstance() {
        file.eachInstance = [this](const std::function<void(IfcEntity*)>& each) {
            for (IfcEntity* x : instances) each(x);
        };
    }
    // `model` and its later copy: asked in either order, each of `later`
    // is written as the first copy's instance of its number.
    void ExpectEachAsTheFirstCopysInEitherOrder(const std::string& model, const std::vector<uint32_t>& later) {
        for (bool reversed : {false, true}) {
            std::vector<uint32_t> asked = later;
            if (reversed) std::reverse(asked.begin(), asked.end());
            SCOPED_TRACE("#" + std::to_string(asked.front()) + " asked first");
            Read(model + Moved(model, kLater), "IFC4");
            WalkEveryInstance();
            Map();
            for (uint32_t n : asked) EXPECT_EQ(Place(n), "As #" + std::to_string(n - kLater));
        }
    }

    // Where the map writes `end`: "As #n", "Itself", "Goes" or "ByStatement".
    std::string Place(uint32_t end) {
        const EndMap::Place& place = map->Of(N(end));
        switch (place.kind) {
            case Kind::As: return place.at ? "As #" + std::to_string(numbers[place.at]) : "As null";
            case Kind::Itself: return "Itself";
            case Kind::Goes: return "Goes";
            case Kind::ByStatement: return "ByStatement";
        }
        return "?";
    }

    // The later copy's wall, its set's relationship and its set are
    // written as the first copy's, as the merge's join replaced them.
    void LayeredWallWrittenAsTheFirstCopys() {
        WrittenAs(110, 10);
        WrittenAs(111, 11);
        WrittenAs(112, 12);
    }

    std::unique_ptr<EndMap> map;
};

// ---- an end whose holder is written as another ----

// A wall's set of three properties, two of them alike (the two skins of a
// symmetric wall), `depth` complex properties down, a dependency of the
// second skin on the first and an approval of the first.
std::string LayeredWall(const std::string& schema, int depth) {
    const bool old = schema == "IFC2X3";
    const std::string properties = "(#13,#14,#15)";
    std::string text = "#10=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$" + std::string(old ? "" : ",$") +
                       ");\n#11=IFCRELDEFINESBYPROPERTIES('0Kcv0vB6P4Wf0rFuVF$bh2',#5,$,$,(#10),#12);\n"
                       "#12=IFCPROPERTYSET('2O2Fr$t4X7Zf8NOew3FLOH',#5,'Layers',$," +
                       (depth ? std::string("(#20)") : properties) + ");\n";
    for (int k = 0; k < depth; ++k)
        text += "#" + std::to_string(20 + k) + "=IFCCOMPLEXPROPERTY('Level',$,'Level'," +
                (k + 1 < depth ? "(#" + std::to_string(21 + k) + ")" : properties) + ");\n";
    text += "#13=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(10.),$);\n"
            "#14=IFCPROPERTYSINGLEVALUE('Core',$,IFCLENGTHMEASURE(200.),$);\n"
            "#15=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(10.),$);\n";
    text += old ? "#16=IFCPROPERTYDEPENDENCYRELATIONSHIP(#13,#15,$,$,$);\n"
                : "#16=IFCPROPERTYDEPENDENCYRELATIONSHIP($,$,#13,#15,$);\n";
    // An approval of the first skin that only its relationship names.
    text += old ? "#17=IFCAPPROVAL($,#19,$,$,$,'Checked','A1');\n#18=IFCAPPROVALPROPERTYRELATIONSHIP((#13),#17);\n"
                  "#19=IFCCALENDARDATE(1,1,2024);\n"
                : "#17=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n#18=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13),#17);\n";
    return text;
}

TEST_F(EndMapTest, AnEndIsTheMemberAtItsPlaceInItsHoldersWrittenCopy) {
    // The later copy's set is replaced by the first copy's; nothing names
    // its properties' places but the set, however many complex properties
    // down: each is the first copy's property at the same place, of the two
    // alike skins each the one in its own turn.
    for (const char* schema : {"IFC2X3", "IFC4", "IFC4X3_ADD2"})
        for (int depth : {0, 1, 9}) {
            SCOPED_TRACE(std::string(schema) + ", depth " + std::to_string(depth));
            const std::string wall = LayeredWall(schema, depth);
            Read(wall + Moved(wall, kLater), schema);
            LayeredWallWrittenAsTheFirstCopys();
            Map();
            EXPECT_EQ(Place(113), "As #13");
            EXPECT_EQ(Place(114), "As #14");
            EXPECT_EQ(Place(115), "As #15");
            // The first copy's own are written outside the pass.
            EXPECT_EQ(Place(13), "Itself");
        }
}

TEST_F(EndMapTest, ASetsAlikeMembersArePairedByWhatIsSaidOfThemInAnyOrder) {
    // The later copy lists the set's properties the other way round (a set
    // has no order): of the two alike skins, the one the approval approves
    // is the first copy's approved skin, whichever comes first, and the
    // other the other.
    for (const char* schema : {"IFC2X3", "IFC4", "IFC4X3_ADD2"}) {
        SCOPED_TRACE(schema);
        std::string wall = LayeredWall(schema, 0);
        const size_t dependency = wall.find("#16=");
        wall.erase(dependency, wall.find('\n', dependency) + 1 - dependency);
        std::string later = Moved(wall, kLater);
        const std::string listed = "(#113,#114,#115)";
        later.replace(later.find(listed), listed.size(), "(#115,#114,#113)");
        Read(wall + later, schema);
        LayeredWallWrittenAsTheFirstCopys();
        Map();
        EXPECT_EQ(Place(113), "As #13");
        EXPECT_EQ(Place(115), "As #15");
    }
}

TEST_F(EndMapTest, AnEndOnlyDescriptionsHoldIsTheOneAWrittenDescriptionAlikeDescribes) {
    // A material no object uses, held only by its properties (a
    // description: nothing names them), and classified. The later copy's
    // alike material is the one the first copy's properties describe; one
    // whose properties differ stays its own, as it would be described a
    // second time; with new GlobalIds each copy's is its own.
    const std::string material = "#10=IFCMATERIAL('Felt',$,$);\n"
                                 "#11=IFCPROPERTYSINGLEVALUE('Mass',$,IFCREAL(1.),$);\n"
                                 "#12=IFCMATERIALPROPERTIES('Pset_Felt',$,(#11),#10);\n"
                                 "#13=IFCCLASSIFICATIONREFERENCE($,'C-21','Class 21',$,$,$);\n"
                                 "#14=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#13,(#10));\n";
    std::string other = Moved(material, kLater);
    other.replace(other.find("IFCREAL(1.)"), 11, "IFCREAL(2.)");
    const struct {
        const char* what;
        std::string later;
        bool eachCopysOwn;
        std::string place;
    } rows[] = {
        {"properties alike", Moved(material, kLater), false, "As #10"},
        {"other properties", other, false, "Itself"},
        {"properties alike, new GlobalIds", Moved(material, kLater), true, "Itself"},
    };
    for (const char* schema : {"IFC4", "IFC4X3_ADD2"})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(schema) + ", " + row.what);
            Read(material + row.later, schema);
            WalkEveryInstance();
            file.statementsOfEachCopy = row.eachCopysOwn;
            Map();
            EXPECT_EQ(Place(110), row.place);
        }
}

// Two alike materials no object uses, each held only by its alike
// properties, #10 and #20, classified by the codes given ("": not at all).
std::string FreeFelts(const std::string& first, const std::string& second) {
    std::string materials;
    for (const auto& [m, code] : std::vector<std::pair<int, std::string>>{{10, first}, {20, second}}) {
        materials += "#" + std::to_string(m) + "=IFCMATERIAL('Felt',$,$);\n#" + std::to_string(m + 1) +
                     "=IFCPROPERTYSINGLEVALUE('Mass',$,IFCREAL(1.),$);\n#" + std::to_string(m + 2) +
                     "=IFCMATERIALPROPERTIES('Pset_Felt',$,(#" + std::to_string(m + 1) + "),#" + std::to_string(m) +
                     ");\n";
        if (!code.empty())
            materials += "#" + std::to_string(m + 3) + "=IFCCLASSIFICATIONREFERENCE($,'" + code + "',$,$,$,$);\n#" +
                         std::to_string(m + 4) + "=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#" +
                         std::to_string(m + 3) + ",(#" + std::to_string(m) + "));\n";
    }
    return materials;
}

TEST_F(EndMapTest, OfAlikeFreeMaterialsALaterOneIsTheOneWhatIsSaidOfTellsInAnyOrder) {
    // Whichever later material is asked first, each is the written one
    // classified alike, not the first alike in the file; one classified as
    // no written one is, the one left, not the one the other's code tells.
    const struct {
        const char* what;
        std::string first, later;
        uint32_t placeOf110, placeOf120;
    } rows[] = {
        {"each classified alike", FreeFelts("C-21", "C-22"), Moved(FreeFelts("C-21", "C-22"), kLater), 10, 20},
        {"the second plain, the later second of a code of its own", FreeFelts("C-21", ""),
         Moved(FreeFelts("C-21", "C-99"), kLater), 10, 20},
        {"the first plain, the later first of a code of its own", FreeFelts("", "C-22"),
         Moved(FreeFelts("C-99", "C-22"), kLater), 10, 20},
    };
    for (const auto& row : rows)
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (reversed ? ", #120 asked first" : ", #110 asked first"));
            Read(row.first + row.later, "IFC4");
            WalkEveryInstance();
            Map();
            std::map<uint32_t, std::string> places;
            for (uint32_t n : reversed ? std::vector<uint32_t>{120, 110} : std::vector<uint32_t>{110, 120})
                places[n] = Place(n);
            EXPECT_EQ(places[110], "As #" + std::to_string(row.placeOf110));
            EXPECT_EQ(places[120], "As #" + std::to_string(row.placeOf120));
        }
}

TEST_F(EndMapTest, AFreeMaterialsAlikeThatAWallUsesIsDecidedByWhatTheWallsMaterialIsWrittenAs) {
    // A free material #10 and wall W's #20, alike and each with alike
    // properties, in each copy; the later free one classified as no written
    // one is. Asked first, it takes a written one alike that no use tells;
    // the later wall's material, asked once W's association is written as
    // the first copy's, is the material that one names, its properties
    // that material's, not a free one's the first question handed out.
    std::string model = FreeFelts("", "") +
                        "#30=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W',$,$,$,$,$,$);\n"
                        "#31=IFCRELASSOCIATESMATERIAL('0Kcv0vB6P4Wf0rFuVF$bh2',#5,$,$,(#30),#20);\n";
    std::string later = Moved(FreeFelts("C-99", "") +
                                  "#30=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W',$,$,$,$,$,$);\n"
                                  "#31=IFCRELASSOCIATESMATERIAL('0Kcv0vB6P4Wf0rFuVF$bh2',#5,$,$,(#30),#20);\n",
                              kLater);
    Read(model + later, "IFC4");
    WalkEveryInstance();
    Map();
    EXPECT_EQ(Place(110), "As #10");
    WrittenAs(130, 30);
    WrittenAs(131, 31);
    EXPECT_EQ(Place(120), "As #20");
    EXPECT_EQ(Place(121), "As #21");
}

TEST_F(EndMapTest, AStatementsEndsAreTheWrittenOnesAlikeAtTheirPlacesEachInItsTurn) {
    // A parent document and two alike children only the relationship names,
    // the later copy's listed the other way round: each end is the written
    // relationship's alike one at its place, in turn; one the statement
    // names already (taken) is nobody else's, so the second alike child
    // finds none; the parent is no child, alike or not.
    const std::string documents = "#40=IFCDOCUMENTINFORMATION('D-P','Parent',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                                  "#41=IFCDOCUMENTINFORMATION('D-C','Child',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                                  "#42=IFCDOCUMENTINFORMATION('D-C','Child',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                                  "#43=IFCDOCUMENTINFORMATIONRELATIONSHIP($,$,#40,(#41,#42),$);\n";
    std::string later = Moved(documents, kLater);
    later.replace(later.find("(#141,#142)"), 11, "(#142,#141)");
    Read(documents + later, "IFC4");
    EndMap& ends = Map();
    const EndMap::PlacedEnds ours = {{2, N(140)}, {3, N(142)}, {3, N(141)}};
    const EndMap::PlacedEnds theirs = {{2, N(40)}, {3, N(41)}, {3, N(42)}};
    CounterpartTable& table = ends.Table();
    const CounterpartTable::Scope pairing = table.Open();
    table.Take(N(41), pairing);
    std::vector<std::string> pairs;
    for (const auto& [e, at] : ends.PairEndsAtPlaces(ours, theirs, pairing))
        pairs.push_back(std::to_string(numbers[e]) + ">" + std::to_string(numbers[at]));
    EXPECT_EQ(pairs, (std::vector<std::string>{"140>40", "142>42"}));
    // Recorded in the pairing's scope, and taken there alone.
    EXPECT_EQ(table.Of(N(142), pairing), N(42));
    EXPECT_FALSE(table.Decided(N(141), pairing));
    for (int written : {40, 41, 42}) EXPECT_TRUE(table.Taken(N(written), pairing));
    EXPECT_FALSE(table.Taken(N(42)));
    // The map writes them so from now on.
    EXPECT_EQ(Place(142), "As #42");
    EXPECT_EQ(Place(141), "ByStatement");
}

TEST_F(EndMapTest, PairingAHoldersMembersHeedsAStop) {
    // A set of thousands of properties is paired with its copy in one go:
    // the stop is asked for each member on both sides, and once it is
    // answered the pairing ends there, finding nothing (the pass that asked
    // decides nothing then).
    const std::string wall = LayeredWall("IFC4", 0);
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "going on");
        Read(wall + Moved(wall, kLater), "IFC4");
        LayeredWallWrittenAsTheFirstCopys();
        int asks = 0;
        Map([&] {
            ++asks;
            return stopped;
        });
        if (stopped) {
            EXPECT_NE(Place(113), "As #13");
            EXPECT_GE(asks, 1);
        } else {
            EXPECT_EQ(Place(113), "As #13");
            EXPECT_GE(asks, 6) << "the three members of each side";
        }
    }
}

TEST_F(EndMapTest, ALayerIsTheLayerAtItsPlaceInTheRepeatedAssociationsLayerSet) {
    // The later copy's association repeats the first copy's; its usage and
    // layer set, which no GlobalId names, are found through it: each layer
    // is the first copy's at its place, the two alike skins each in its
    // turn, and the steel both skins hold is the first copy's steel.
    const std::string wall = "#10=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$,$);\n"
                             "#11=IFCRELASSOCIATESMATERIAL('2rA9KN8Ib3ivn0QVyYr0$R',#5,$,$,(#10),#12);\n"
                             "#12=IFCMATERIALLAYERSETUSAGE(#13,.AXIS2.,.POSITIVE.,0.,$);\n"
                             "#13=IFCMATERIALLAYERSET((#14,#15,#16),'Sandwich',$);\n"
                             "#14=IFCMATERIALLAYER(#17,10.,$,'Skin',$,$,$);\n"
                             "#15=IFCMATERIALLAYER(#18,200.,$,'Core',$,$,$);\n"
                             "#16=IFCMATERIALLAYER(#17,10.,$,'Skin',$,$,$);\n"
                             "#17=IFCMATERIAL('Steel',$,$);\n#18=IFCMATERIAL('Wool',$,$);\n"
                             "#19=IFCCLASSIFICATIONREFERENCE($,'S1','Skins',$,$,$);\n"
                             "#20=IFCEXTERNALREFERENCERELATIONSHIP($,$,#19,(#14,#16,#17));\n";
    for (const char* schema : {"IFC4", "IFC4X3_ADD2"}) {
        SCOPED_TRACE(schema);
        Read(wall + Moved(wall, kLater), schema);
        WrittenAs(110, 10);
        WrittenAs(111, 11);
        Map();
        EXPECT_EQ(Place(114), "As #14");
        EXPECT_EQ(Place(116), "As #16");
        EXPECT_EQ(Place(117), "As #17");
        EXPECT_EQ(Place(119), "ByStatement");
    }
}

TEST_F(EndMapTest, ADroppedRelationshipStandsForTheWrittenOneAlikeOfMoreOfItsObjectsThenTheFirst) {
    // The later copy's association of two walls the merge writes as the
    // first copy's was dropped with no copy of its own: its steel is that of
    // the written association alike relating more of those walls, whatever
    // order it lists them in, and of two relating as many, the one first in
    // the file.
    const std::string walls = "#10=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$,$);\n"
                              "#30=IFCWALL('0uFS7yT$n3BQVQ1ZfZ6Hdm',#5,'W2',$,$,$,$,$,$);\n";
    const std::string one = "#11=IFCRELASSOCIATESMATERIAL('2rA9KN8Ib3ivn0QVyYr0$R',#5,$,$,(#10),#12);\n"
                            "#12=IFCMATERIAL('Steel',$,$);\n";
    const std::string two = "#21=IFCRELASSOCIATESMATERIAL('1Lq9t6Ph94tv1KNmQ1FxQw',#5,$,$,(#10,#30),#22);\n"
                            "#22=IFCMATERIAL('Steel',$,$);\n";
    std::string bothOfTwo = one;
    bothOfTwo.replace(bothOfTwo.find("(#10)"), 5, "(#10,#30)");
    const std::string later = "#110=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$,$);\n"
                              "#130=IFCWALL('0uFS7yT$n3BQVQ1ZfZ6Hdm',#5,'W2',$,$,$,$,$,$);\n"
                              "#111=IFCRELASSOCIATESMATERIAL('2Kcv0vB6P4Wf0rFuVF$bh2',#5,$,$,(#130,#110),#112);\n"
                              "#112=IFCMATERIAL('Steel',$,$);\n";
    const struct {
        const char* what;
        std::string first;
        const char* place;
    } rows[] = {
        {"one relates more", walls + one + two, "As #22"},
        {"both relate both, the second first in the file", walls + two + bothOfTwo, "As #22"},
        {"both relate both", walls + bothOfTwo + two, "As #12"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Read(row.first + later, "IFC4");
        WrittenAs(110, 10);
        WrittenAs(130, 30);
        N(111)->marker = IFC::MarkerDeleted;
        Map();
        EXPECT_EQ(Place(112), row.place);
    }
}

// ---- an association's end a version changed ----

struct VersionRow {
    const char* what;
    std::string first, later;  // the first copy's records and the version's (numbered 100 higher)
    std::vector<std::pair<uint32_t, std::string>> places;
};

TEST_F(EndMapTest, AVersionsChangedEndIsItsOwnButWhatHoldsItIsTheFirstCopys) {
    // The version's association is the first copy's (the same GlobalId).
    // An end whose own value the version changed (a document described
    // anew, a material renamed) is no rename of the first copy's: it is
    // its own. A list that differs only in what it names (one of its
    // materials changed) is the first copy's, where it is the one of its
    // class left on each side.
    const std::string wall = "#10=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$,$);\n";
    const std::string approval = "#150=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n";
    auto document = [](const char* description) {
        return "#12=IFCDOCUMENTINFORMATION('D-1','Plan','" + std::string(description) +
               "',$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
               "#11=IFCRELASSOCIATESDOCUMENT('3vB2YO$MX4xv5uCqZZG05x',#5,$,$,(#10),#12);\n";
    };
    auto materials = [](const char* a, const char* b) {
        return "#12=IFCMATERIALLIST((#13,#14));\n#13=IFCMATERIAL('" + std::string(a) +
               "',$,$);\n#14=IFCMATERIAL('" + b +
               "',$,$);\n#11=IFCRELASSOCIATESMATERIAL('2rA9KN8Ib3ivn0QVyYr0$R',#5,$,$,(#10),#12);\n";
    };
    const std::vector<VersionRow> rows = {
        {"a document described anew", document("as built"),
         Moved(document("revised"), kLater) + "#151=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#112),#150);\n",
         {{112, "Itself"}, {150, "ByStatement"}}},
        {"one material of a list renamed", materials("Steel", "Wood"),
         Moved(materials("Steel", "Oak"), kLater) +
             "#151=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#112,#113,#114),#150);\n",
         {{112, "As #12"}, {113, "As #13"}, {114, "Itself"}}},
        {"both materials of a list renamed", materials("Steel", "Wood"),
         Moved(materials("Iron", "Oak"), kLater) +
             "#151=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#112,#113,#114),#150);\n",
         {{112, "As #12"}, {113, "Itself"}, {114, "Itself"}}},
    };
    for (const char* schema : {"IFC4", "IFC4X3_ADD2"})
        for (const VersionRow& row : rows) {
            SCOPED_TRACE(std::string(schema) + ": " + row.what);
            Read(wall + row.first + Moved(wall, kLater) + row.later + approval, schema);
            WrittenAs(110, 10);
            WrittenAs(111, 11);
            Map();
            for (const auto& [end, place] : row.places) EXPECT_EQ(Place(end), place) << "#" << end;
        }
}

// ---- a left-out object's data ----

TEST_F(EndMapTest, ALeftOutObjectsDataGoesUnlessAnotherCopyWritesWhatHeldIt) {
    // The later copy's user left the wall out, its set and properties with
    // it. In its own deletion nothing writes them: they go. In a merge whose
    // first copy writes the set's GlobalId, each property is the first
    // copy's at its place, the alike skins each in its turn. The approval
    // the deletion took with its relationship held nothing of the wall's:
    // its statement decides it either way.
    for (const char* schema : {"IFC2X3", "IFC4", "IFC4X3_ADD2"})
        for (bool firstCopyWritesIt : {false, true}) {
            SCOPED_TRACE(std::string(schema) + (firstCopyWritesIt ? ", the first copy writes it" : ", alone"));
            const std::string wall = LayeredWall(schema, 1);
            Read(wall + Moved(wall, kLater), schema);
            LeaveOut({110, 111, 112, 120, 113, 114, 115, 116, 117, 118});
            if (firstCopyWritesIt) TakingBack();
            Map();
            for (uint32_t n : {113, 114, 115})
                EXPECT_EQ(Place(n), firstCopyWritesIt ? "As #" + std::to_string(n - kLater) : "Goes") << "#" << n;
            EXPECT_EQ(Place(117), "ByStatement");
        }
}

// ---- who a taken member is ----

TEST_F(EndMapTest, AValueOfAWallEveryCopyLeavesOutIsTheFirstCopysThroughAReExportedSet) {
    // W's cost is named by a document's relationship, which keeps it in
    // each copy though every copy's user left W out. The later copy, a
    // re-export, gives W its set by a relationship under GlobalIds of its
    // own: its cost is the first copy's, found through the set alike that
    // the first copy's left-out relationship gave W, not a second one.
    const std::string wall =
        "#10=IFCWALL('0Wall00000000000000004',#5,'W3',$,$,$,$,$);\n"
        "#11=IFCRELDEFINESBYPROPERTIES('0Defines00000000000004',#5,$,$,(#10),#12);\n"
        "#12=IFCPROPERTYSET('0Set000000000000000004',#5,'Pset_W3',$,(#13));\n"
        "#13=IFCPROPERTYREFERENCEVALUE('Cost',$,$,#14);\n"
        "#14=IFCCOSTVALUE('V5',$,IFCMONETARYMEASURE(200.),$,$,$,'Unit',$);\n"
        "#15=IFCDOCUMENTINFORMATION('D4','Doc',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
        "#16=IFCREFERENCESVALUEDOCUMENT(#15,(#14),'rv9',$);\n";
    std::string reExport = Moved(wall, kLater);
    for (const char* id : {"0Defines00000000000004", "0Set000000000000000004"})
        reExport.replace(reExport.find(id), 1, "2");
    for (bool reExported : {false, true}) {
        SCOPED_TRACE(reExported ? "a re-export" : "a copy");
        Read(wall + (reExported ? reExport : Moved(wall, kLater)), "IFC2X3");
        LeaveOut({10, 11, 12, 13});
        LeaveOut({110, 111, 112, 113});
        TakingBack();
        Map();
        EXPECT_EQ(Place(114), "As #14");
    }
}

TEST_F(EndMapTest, AMemberTheFirstCopysDeletionTookIsWhoTheLaterCopyHoldsInItsPlace) {
    // The first copy's user left the wall out; the later copy keeps it, and
    // the step wrote its wall and set. Asked by the first copy's written
    // relationships, each property the deletion took is the later copy's
    // at its place, the alike skins each in its turn, though the later
    // copy's pass has still to decide them.
    for (const char* schema : {"IFC2X3", "IFC4", "IFC4X3_ADD2"}) {
        SCOPED_TRACE(schema);
        const std::string wall = LayeredWall(schema, 0);
        Read(wall + Moved(wall, kLater), schema);
        LeaveOut({10, 11, 12, 13, 14, 15});
        for (uint32_t n : {110, 111, 112}) settled.insert(N(n));
        TakingBack();
        EndMap& ends = Map();
        EXPECT_EQ(ends.Identity(N(13)), N(113));
        EXPECT_EQ(ends.Identity(N(14)), N(114));
        EXPECT_EQ(ends.Identity(N(15)), N(115));
        // Not written yet, it is written as no other.
        EXPECT_EQ(ends.WrittenByAnotherCopy(N(13)), nullptr);
        EXPECT_EQ(Place(113), "Itself");
    }
}

TEST_F(EndMapTest, ALiveEndTheMapWritesAsAnotherIsThatOne) {
    // Identity is who x is in the merged file, the instance written in its
    // place among the answers: a later copy's skin the map writes as the
    // first copy's skin is that skin, as a taken one is the copy's it finds.
    for (const char* schema : {"IFC2X3", "IFC4"}) {
        SCOPED_TRACE(schema);
        const std::string wall = LayeredWall(schema, 0);
        Read(wall + Moved(wall, kLater), schema);
        LayeredWallWrittenAsTheFirstCopys();
        Map();
        ASSERT_EQ(Place(115), "As #15");
        EXPECT_EQ(map->Identity(N(115)), N(15));
    }
}

// ---- content alone ----

TEST_F(EndMapTest, AnEndIsNeverAnotherObjectsResourceForItsContent) {
    // The later copy holds W1 of the first copy and a wall of its own, W3,
    // each with a material 'Steel', both classified by one reference. W1's
    // is the first copy's steel; W3's, alike in all it holds, is its own,
    // kept or left out.
    const std::string first = "#10=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$,$);\n"
                              "#11=IFCRELASSOCIATESMATERIAL('2rA9KN8Ib3ivn0QVyYr0$R',#5,$,$,(#10),#12);\n"
                              "#12=IFCMATERIAL('Steel',$,$);\n";
    const std::string ownWall = "#130=IFCWALL('0uFS7yT$n3BQVQ1ZfZ6Hdm',#5,'W3',$,$,$,$,$,$);\n"
                                "#131=IFCRELASSOCIATESMATERIAL('1Lq9t6Ph94tv1KNmQ1FxQw',#5,$,$,(#130),#132);\n"
                                "#132=IFCMATERIAL('Steel',$,$);\n"
                                "#140=IFCCLASSIFICATIONREFERENCE($,'S1','Steels',$,$,$);\n"
                                "#141=IFCEXTERNALREFERENCERELATIONSHIP($,$,#140,(#112,#132));\n";
    for (const char* schema : {"IFC4", "IFC4X3_ADD2"})
        for (bool leftOutOfTheLaterCopy : {false, true}) {
            SCOPED_TRACE(std::string(schema) + (leftOutOfTheLaterCopy ? ", both walls left out" : ", kept"));
            Read(first + Moved(first, kLater) + ownWall, schema);
            if (leftOutOfTheLaterCopy) {
                LeaveOut({110, 111, 112, 130, 131, 132});
                TakingBack();
            } else {
                WrittenAs(110, 10);
                WrittenAs(111, 11);
            }
            Map();
            EXPECT_EQ(Place(112), "As #12");
            EXPECT_EQ(Place(132), leftOutOfTheLaterCopy ? "Goes" : "Itself");
        }
}

}  // namespace

// ---- what the pass writes as another, found and written by the map ----

TEST_F(EndMapTest, AListedMemberIsTheWrittenListsMemberAlike) {
    // A later copy's layer, which its schema allows only in a layer set, is
    // the first copy's layer of the same material and thickness; a thicker
    // one has no place. Found, the map writes it so from now on.
    const std::string layers = "#20=IFCMATERIAL('Brick',$,$);\n"
                               "#21=IFCMATERIALLAYER(#20,100.,$,$,$,$,$);\n"
                               "#22=IFCMATERIALLAYERSET((#21),'Outer',$);\n";
    std::string thicker = Moved(layers, kLater);
    thicker.replace(thicker.find("100."), 4, "200.");
    using Row = std::tuple<const char*, std::string, uint32_t>;
    for (const auto& [what, later, place] : {Row{"alike", Moved(layers, kLater), 21}, Row{"thicker", thicker, 0}}) {
        SCOPED_TRACE(what);
        Read(layers + later, "IFC4");
        WalkEveryInstance();
        EndMap& ends = Map();
        EXPECT_EQ(ends.PlaceInAWrittenList(N(121)), place ? N(place) : nullptr);
        EXPECT_EQ(ends.DecidedAs(N(121)), place ? N(place) : nullptr);
    }
}

TEST_F(EndMapTest, OfAlikeWrittenListMembersALaterOneIsTheOneSaidAlikeEachOnce) {
    // The written set lists three alike layers, an approval of the second;
    // so does the later copy. Whichever later layer is asked first, the
    // approved one is the written approved one, the other two the other
    // two, one each: what is said of a member tells it before the file's
    // order does, and a member taken is taken once.
    const std::string layers = "#20=IFCMATERIAL('Brick',$,$);\n"
                               "#21=IFCMATERIALLAYER(#20,100.,$,$,$,$,$);\n"
                               "#23=IFCMATERIALLAYER(#20,100.,$,$,$,$,$);\n"
                               "#24=IFCMATERIALLAYER(#20,100.,$,$,$,$,$);\n"
                               "#22=IFCMATERIALLAYERSET((#21,#23,#24),'Outer',$);\n"
                               "#25=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                               "#26=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#23),#25);\n";
    for (const std::vector<uint32_t>& asked :
         {std::vector<uint32_t>{123, 121, 124}, {121, 124, 123}, {124, 123, 121}}) {
        SCOPED_TRACE("#" + std::to_string(asked.front()) + " asked first");
        Read(layers + Moved(layers, kLater), "IFC4");
        WalkEveryInstance();
        EndMap& ends = Map();
        std::map<uint32_t, IfcEntity*> took;
        for (uint32_t later : asked) took[later] = ends.PlaceInAWrittenList(N(later));
        EXPECT_EQ(took[123], N(23));
        EXPECT_EQ((std::set<IfcEntity*>{took[121], took[124]}), (std::set<IfcEntity*>{N(21), N(24)}));
    }
}

TEST_F(EndMapTest, AFreeApprovalIsTheWrittenOneAlikeThatNamesWhatItsNamedAreWrittenAs) {
    // The later copy's approval of a date written as the first copy's date
    // is the first copy's approval alike, of two alike the first in the
    // file whatever its number; another status, or a date written as itself, finds none, and
    // nothing is written.
    const std::string approval = "#17=IFCAPPROVAL($,#19,$,$,$,'Checked','A1');\n#19=IFCCALENDARDATE(1,1,2024);\n";
    const std::string twice = "#27=IFCAPPROVAL($,#19,$,$,$,'Checked','A1');\n" + approval;
    std::string rejected = Moved(approval, kLater);
    rejected.replace(rejected.find("Checked"), 7, "Refused");
    const struct {
        const char* what;
        std::string first, later;
        uint32_t dateWrittenAs, place;
    } rows[] = {
        {"alike", approval, Moved(approval, kLater), 19, 17},
        {"two alike written, the later numbered first in the file", twice, Moved(approval, kLater), 19, 27},
        {"another status", approval, rejected, 19, 0},
        {"its own date", approval, Moved(approval, kLater), 119, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Read(row.first + row.later, "IFC2X3");
        EndMap& ends = Map();
        EXPECT_EQ(ends.PlaceAsAWrittenDescriptionAlike(N(117), {N(row.dateWrittenAs)}),
                  row.place ? N(row.place) : nullptr);
        EXPECT_EQ(Place(117), row.place ? "As #" + std::to_string(row.place) : "ByStatement");
    }
}

TEST_F(EndMapTest, AlikeFreeApprovalsEachStandForAWrittenOneOfTheirOwnOnceInAnyOrder) {
    // Two alike approvals of one date in each copy: whichever later one is
    // asked first, the two stand for the two written ones, one each, and
    // asked again each is what it was.
    const std::string approvals = "#17=IFCAPPROVAL($,#19,$,$,$,'Checked','A1');\n#19=IFCCALENDARDATE(1,1,2024);\n"
                                  "#27=IFCAPPROVAL($,#19,$,$,$,'Checked','A1');\n";
    for (const std::vector<uint32_t>& asked : {std::vector<uint32_t>{117, 127}, {127, 117}}) {
        SCOPED_TRACE("#" + std::to_string(asked.front()) + " asked first");
        Read(approvals + Moved(approvals, kLater), "IFC2X3");
        EndMap& ends = Map();
        std::map<uint32_t, IfcEntity*> took;
        for (uint32_t later : asked) took[later] = ends.PlaceAsAWrittenDescriptionAlike(N(later), {N(19)});
        EXPECT_EQ((std::set<IfcEntity*>{took[117], took[127]}), (std::set<IfcEntity*>{N(17), N(27)}));
        for (uint32_t later : asked)
            EXPECT_EQ(ends.PlaceAsAWrittenDescriptionAlike(N(later), {N(19)}), took[later]) << "#" << later << " again";
    }
}

// A material #10 with an alike property set at each number given, each
// holding its own alike property at the number before.
std::string FeltWithAlikeSets(const std::vector<uint32_t>& sets) {
    std::string material = "#10=IFCMATERIAL('Felt',$,$);\n";
    for (uint32_t set : sets)
        material += "#" + std::to_string(set - 1) + "=IFCPROPERTYSINGLEVALUE('Mass',$,IFCREAL(1.),$);\n#" +
                    std::to_string(set) + "=IFCMATERIALPROPERTIES('Pset_Felt',$,(#" + std::to_string(set - 1) +
                    "),#10);\n";
    return material;
}

TEST_F(EndMapTest, OfAWrittenMaterialsAlikeDescriptionsALaterOneIsTheOneSaidAlikeEachOnce) {
    // The material, written as the first copy's, has three alike property
    // sets: the first two each with a property approved by an alike
    // approval, the third with its property constrained; so has the later
    // copy. The constrained one is the written constrained one, not the
    // first in the file; the two approved are the two written approved
    // ones, one each, whichever is asked first.
    std::string material = FeltWithAlikeSets({12, 14, 18});
    material += "#20=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n#21=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#11),#20);\n"
                "#22=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n#23=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13),#22);\n"
                "#24=IFCOBJECTIVE('Limit',$,.HARD.,$,$,$,$,$,$,.NOTDEFINED.,$);\n"
                "#25=IFCRESOURCECONSTRAINTRELATIONSHIP($,$,#24,(#17));\n";
    for (const std::vector<uint32_t>& asked : {std::vector<uint32_t>{111, 113, 117}, {117, 113, 111}}) {
        SCOPED_TRACE("#" + std::to_string(asked.front()) + " asked first");
        Read(material + Moved(material, kLater), "IFC4");
        WalkEveryInstance();
        WrittenAs(110, 10);
        Map();
        std::map<uint32_t, std::string> places;
        for (uint32_t later : asked) places[later] = Place(later);
        EXPECT_EQ(places[117], "As #17");
        EXPECT_EQ((std::set<std::string>{places[111], places[113]}), (std::set<std::string>{"As #11", "As #13"}));
    }
}

TEST_F(EndMapTest, OfAWrittenMaterialsAlikeSetsOneSaidOfIsTheWrittenOneSaidAlikeInAnyOrder) {
    // The material, written as the first copy's, has two alike property
    // sets, the first approved itself and the second plain; the later
    // copy's first is approved alike and its second constrained, so that
    // only relationships name either. The approved one is the written
    // approved one and the constrained one the plain one, whichever is
    // asked first: order alone does not give the constrained one the
    // approved set before the approved one asks.
    const std::string material = FeltWithAlikeSets({12, 14});
    const std::string approved =
        "#20=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n#21=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#12),#20);\n";
    const std::string constrained = "#24=IFCOBJECTIVE('Limit',$,.HARD.,$,$,$,$,$,$,.NOTDEFINED.,$);\n"
                                    "#25=IFCRESOURCECONSTRAINTRELATIONSHIP($,$,#24,(#14));\n";
    for (const std::vector<uint32_t>& asked : {std::vector<uint32_t>{112, 114}, {114, 112}}) {
        SCOPED_TRACE("#" + std::to_string(asked.front()) + " asked first");
        Read(material + approved + Moved(material + approved + constrained, kLater), "IFC4");
        WalkEveryInstance();
        WrittenAs(110, 10);
        Map();
        std::map<uint32_t, std::string> places;
        for (uint32_t later : asked) places[later] = Place(later);
        EXPECT_EQ(places[112], "As #12");
        EXPECT_EQ(places[114], "As #14");
    }
}

TEST_F(EndMapTest, AReExportsAlikeSetsOfAWallEachStandForAWrittenSetOfTheirOwn) {
    // The wall holds two alike sets of one name, each of a skin and a core;
    // the re-export gives them under GlobalIds of its own. Each of its sets
    // stands for one of the written ones, so each approved property is a
    // written property of its own: where both skins are approved alike, not
    // both the first set's; where only the second set's core is, the second
    // set's, though the re-export lists each set's properties the other way
    // round (a set's properties have no order).
    auto wall = [](const std::string& listedA, const std::string& listedB, const std::string& approved) {
        std::string text = "#10=IFCWALL('0Wall00000000000000001',#5,'W1',$,$,$,$,$,$);\n"
                           "#11=IFCRELDEFINESBYPROPERTIES('0DefinesA0000000000001',#5,$,$,(#10),#12);\n"
                           "#12=IFCPROPERTYSET('0SetA00000000000000001',#5,'Pset_W',$," + listedA + ");\n"
                           "#13=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(10.),$);\n"
                           "#14=IFCPROPERTYSINGLEVALUE('Core',$,IFCLENGTHMEASURE(200.),$);\n"
                           "#16=IFCRELDEFINESBYPROPERTIES('0DefinesB0000000000001',#5,$,$,(#10),#17);\n"
                           "#17=IFCPROPERTYSET('0SetB00000000000000001',#5,'Pset_W',$," + listedB + ");\n"
                           "#18=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(10.),$);\n"
                           "#19=IFCPROPERTYSINGLEVALUE('Core',$,IFCLENGTHMEASURE(200.),$);\n";
        int approval = 30;
        for (const std::string& property : {approved.substr(0, 3), approved.substr(3)}) {
            if (property.empty()) continue;
            text += "#" + std::to_string(approval) + "=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n#" +
                    std::to_string(approval + 1) + "=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(" + property + "),#" +
                    std::to_string(approval) + ");\n";
            approval += 2;
        }
        return text;
    };
    auto reExportOf = [](const std::string& model) {
        std::string text = Moved(model, kLater);
        for (const char* id : {"0DefinesA0000000000001", "0SetA00000000000000001", "0DefinesB0000000000001",
                               "0SetB00000000000000001"})
            text.replace(text.find(id), 1, "2");
        return text;
    };
    const struct {
        const char* what;
        std::string model, reExport;
        std::set<std::string> places;
    } rows[] = {
        {"both skins approved", wall("(#13,#14)", "(#18,#19)", "#13#18"),
         reExportOf(wall("(#13,#14)", "(#18,#19)", "#13#18")), {"As #13", "As #18"}},
        {"the second core approved, listed the other way round", wall("(#13,#14)", "(#18,#19)", "#19"),
         reExportOf(wall("(#14,#13)", "(#19,#18)", "#19")), {"As #19"}},
    };
    for (const auto& row : rows)
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (reversed ? ", asked in reverse" : ""));
            Read(row.model + row.reExport, "IFC4");
            WrittenAs(110, 10);
            TakingBack();
            // What holds each of the re-export's live sets and properties.
            heldBy[N(112)] = {N(111)};
            heldBy[N(117)] = {N(116)};
            for (uint32_t n : {113, 114}) heldBy[N(n)] = {N(112)};
            for (uint32_t n : {118, 119}) heldBy[N(n)] = {N(117)};
            Map();
            std::vector<uint32_t> ends;
            for (const std::string& place : row.places) ends.push_back(std::stoul(place.substr(4)) + kLater);
            if (reversed) std::reverse(ends.begin(), ends.end());
            std::set<std::string> places;
            for (uint32_t end : ends) places.insert(Place(end));
            EXPECT_EQ(places, row.places);
        }
}

TEST_F(EndMapTest, OfAlikeMaterialsTheWholeOfACompositionIsNotItsPart) {
    // Two alike steels no object uses, each held only by its alike
    // properties, the first the whole of a composition of the second, in
    // each copy. Whichever later one is asked first, the whole is the
    // written whole and the part the written part: the attribute a
    // relationship names an instance at is what is said of it too.
    const std::string steels = "#10=IFCMATERIAL('Steel',$,$);\n#11=IFCPROPERTYSINGLEVALUE('Mass',$,IFCREAL(7.8),$);\n"
                               "#12=IFCMATERIALPROPERTIES('Pset_Steel',$,(#11),#10);\n"
                               "#20=IFCMATERIAL('Steel',$,$);\n#21=IFCPROPERTYSINGLEVALUE('Mass',$,IFCREAL(7.8),$);\n"
                               "#22=IFCMATERIALPROPERTIES('Pset_Steel',$,(#21),#20);\n"
                               "#30=IFCMATERIALRELATIONSHIP($,$,#10,(#20),$);\n";
    ExpectEachAsTheFirstCopysInEitherOrder(steels, {110, 120});
}

TEST_F(EndMapTest, ATakenMemberAWrittenRelationshipNamesIsItsLaterCopyUnlessItNamesThatOneToo) {
    // The first copy's user left the wall out; its approval relationship,
    // written, still names the first skin, which the deletion took. The
    // later copy writes its wall and its skin: the first skin is written
    // as that one, unless the relationship names that one already.
    for (bool namedAlready : {false, true}) {
        SCOPED_TRACE(namedAlready ? "named already" : "named once");
        std::string wall = LayeredWall("IFC4", 0);
        std::string first = wall;
        if (namedAlready) first.replace(first.find("(#13),#17"), 9, "(#13,#113),#17");
        Read(first + Moved(wall, kLater), "IFC4");
        LeaveOut({10, 11, 12, 13, 14, 15});
        for (uint32_t n : {110, 111, 112, 113, 114, 115}) settled.insert(N(n));
        TakingBack();
        EndMap& ends = Map();
        EXPECT_EQ(ends.PlaceAsItsLaterCopy(N(13)), namedAlready ? nullptr : N(113));
        EXPECT_EQ(ends.DecidedAs(N(13)), namedAlready ? nullptr : N(113));
    }
}

TEST_F(EndMapTest, ATakenMembersDateIsItsLaterCopysAndTheLaterRateOnItTheWrittenOne) {
    // The first copy's user left W1 out, and with it the approval's
    // association; the approval stays for its relationship of W2's
    // property and is written as the later copy's. Its date, which an
    // exchange rate names too, is the date that copy holds in its place,
    // where the two are alike; the later copy's rate on that date is then
    // the written rate, where it says the same.
    const std::string model =
        "#10=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$);\n"
        "#11=IFCWALL('2kTvXnbbzCWw8lcMd1dR4o',#5,'W2',$,$,$,$,$);\n"
        "#12=IFCPROPERTYSINGLEVALUE('Mass',$,IFCREAL(1.),$);\n"
        "#13=IFCPROPERTYSET('2O2Fr$t4X7Zf8NOew3FLOH',#5,'Pset',$,(#12));\n"
        "#14=IFCRELDEFINESBYPROPERTIES('0Kcv0vB6P4Wf0rFuVF$bh2',#5,$,$,(#11),#13);\n"
        "#15=IFCRELASSOCIATESAPPROVAL('3Kcv0vB6P4Wf0rFuVF$bh2',#5,$,$,(#10),#17);\n"
        "#16=IFCAPPROVALPROPERTYRELATIONSHIP((#12),#17);\n"
        "#17=IFCAPPROVAL($,#19,$,$,$,'Checked','A1');\n"
        "#19=IFCDATEANDTIME(#20,#21);\n#20=IFCCALENDARDATE(4,5,2021);\n#21=IFCLOCALTIME(10,0,$,$,$);\n"
        "#22=IFCCURRENCYRELATIONSHIP(#23,#24,1.08,#19,$);\n"
        "#23=IFCMONETARYUNIT(.EUR.);\n#24=IFCMONETARYUNIT(.USD.);\n";
    struct Row {
        std::string what, later;
        bool dateIsTheLaters, rateIsTheWritten;
    };
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string later = model;
        later.replace(later.find(from), from.size(), to);
        return later;
    };
    for (const Row& row : std::vector<Row>{
             {"alike", model, true, true},
             {"the later rate another", changed("1.08", "1.09"), true, false},
             {"the later date another", changed("(4,5,2021)", "(5,5,2021)"), false, false},
         }) {
        SCOPED_TRACE(row.what);
        Read(model + Moved(row.later, kLater), "IFC2X3");
        LeaveOut({10, 15});
        for (uint32_t n : {110, 111, 112, 113, 114, 115, 116, 117, 119, 120, 121, 122}) settled.insert(N(n));
        // The later copy's units are the written ones.
        WrittenAs(123, 23);
        WrittenAs(124, 24);
        TakingBack();
        EndMap& ends = Map();
        ASSERT_EQ(ends.PlaceAsItsLaterCopy(N(17)), N(117));
        IfcEntity* date = ends.PlaceAsItsHoldersLaterCopysMember(N(19), N(17));
        EXPECT_EQ(date, row.dateIsTheLaters ? N(119) : nullptr);
        EXPECT_EQ(ends.DecidedAs(N(19)), date);
        // The pass asks of the rates only where the date is placed.
        if (date) {
            EXPECT_EQ(ends.PlaceAsTheOneItRepeats(N(22), N(19), date), row.rateIsTheWritten ? N(122) : nullptr);
        }
        EXPECT_EQ(ends.DecidedAs(N(122)), row.rateIsTheWritten ? N(22) : nullptr);
    }
}

TEST_F(EndMapTest, AWholeLeftStandingForItsCompositionIsNotTheLaterWholeOfAnother) {
    // The first copy's user left the wall out; its steel stays, written for
    // the composition it is the whole of. The later copy keeps the wall and
    // writes its own steel: the first steel is that one, unless that one is
    // the whole of a composition of its own, as a material may be the whole
    // of one composition only.
    const std::string wall = "#10=IFCWALL('0Wall00000000000000001',#5,'W1',$,$,$,$,$,$);\n"
                             "#11=IFCRELASSOCIATESMATERIAL('0Associates00000000001',#5,$,$,(#10),#20);\n"
                             "#20=IFCMATERIAL('Steel',$,$);\n#21=IFCMATERIAL('Iron',$,$);\n";
    const std::string composition = "#30=IFCMATERIALRELATIONSHIP($,$,#20,(#21),$);\n";
    for (bool laterComposed : {false, true}) {
        SCOPED_TRACE(laterComposed ? "the later steel composed too" : "the later steel no whole");
        Read(wall + composition + Moved(wall + (laterComposed ? composition : ""), kLater), "IFC4");
        LeaveOut({10, 11});
        for (uint32_t n : {110, 111, 120, 121}) settled.insert(N(n));
        if (laterComposed) settled.insert(N(130));
        TakingBack();
        EndMap& ends = Map();
        EXPECT_EQ(ends.PlaceAsItsLaterCopy(N(20)), laterComposed ? nullptr : N(120));
    }
}
