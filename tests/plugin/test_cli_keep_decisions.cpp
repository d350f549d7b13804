// What a merge answered keep relates, case by case: small models of two or
// three files, each row with what the merged file must say of each object
// (its class, containment, whole, type, material, openings and sets), read
// off the written file whatever numbers and GlobalIds it gives them. The
// copies differ where it matters which one is written: a later version moves
// objects, renames sets, gives them inline together or holds a GlobalId twice.
#include <algorithm>
#include <deque>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ifc/core/io/StepParser.h"
#include "tests/plugin/CliTest.h"
#include "tests/support/ModelFacts.h"
#include "tests/support/SmallModels.h"
#include "tests/support/ValidityCheck.h"

using namespace plugintest;

namespace {

using testsupport::FactsOf;

// A file of the data, in IFC4 unless the data is marked as written for
// another schema (see InIfc2x3 and InIfc4x3).
const char* const kIfc2x3Mark = "/* IFC2X3 */\n";
const char* const kIfc4x3Mark = "/* IFC4X3_ADD2 */\n";
std::string StepOf(const std::string& data) {
    std::string schema = "IFC4", body = data;
    for (const char* mark : {kIfc2x3Mark, kIfc4x3Mark})
        if (data.rfind(mark, 0) == 0) {
            const std::string m = mark;
            schema = m.substr(3, m.size() - 7);
            body = data.substr(m.size());
        }
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('m.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('" +
           schema + "'));\nENDSEC;\nDATA;\n" + body + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The data as IFC2X3 holds it, where every root names its owner history:
// the walls without the predefined type IFC4 added.
std::string InIfc2x3(const std::string& data) {
    static const std::regex wall("(=IFCWALL\\([^;]*),\\$\\);");
    return kIfc2x3Mark + std::regex_replace(data, wall, "$1);");
}

// The data as IFC4X3_ADD2 holds it: the same records.
std::string InIfc4x3(const std::string& data) { return kIfc4x3Mark + data; }

// Replaces each `what` of data with `with`.
std::string Edited(std::string data, const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [what, with] : edits) {
        const size_t at = data.find(what);
        if (at == std::string::npos) ADD_FAILURE() << "the fixture holds no " << what;
        else data.replace(at, what.size(), with);
    }
    return data;
}

using testsupport::kTwoStoreys;

const char* const kStoreyFacts[] = {"IFCBUILDING B",    "IFCBUILDINGSTOREY S1", "IFCBUILDINGSTOREY S2",
                                    "IFCSITE Site",     "B decomposes Site",    "S1 decomposes B",
                                    "S2 decomposes B"};

// The walls and spaces placed, typed, given materials and contained, as the
// first version holds them; a later version moves them, every relationship
// under its GlobalId.
const std::string kPlaced = std::string(kTwoStoreys) +
    "#27=IFCSPACE('0Space0000000000000001',#5,'SP',$,$,#12,$,$,.ELEMENT.,.SPACE.,$);\n"
    "#28=IFCWALLTYPE('0WallType0000000000001',#5,'WT1',$,$,$,$,$,$,.STANDARD.);\n"
    "#29=IFCWALLTYPE('0WallType0000000000002',#5,'WT2',$,$,$,$,$,$,.STANDARD.);\n"
    "#30=IFCMATERIAL('M1',$,$);\n#31=IFCMATERIAL('M2',$,$);\n"
    "#32=IFCSPACE('0Space0000000000000002',#5,'SQ',$,$,#12,$,$,.ELEMENT.,.SPACE.,$);\n"
    "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#26),#15);\n"
    "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000002',#5,$,$,(#24),#19);\n"
    "#42=IFCRELDEFINESBYTYPE('0Typing000000000000001',#5,$,$,(#22,#24),#28);\n"
    "#43=IFCRELDEFINESBYTYPE('0Typing000000000000002',#5,$,$,(#26),#29);\n"
    "#44=IFCRELASSOCIATESMATERIAL('0Material0000000000001',#5,$,$,(#22,#24),#30);\n"
    "#45=IFCRELASSOCIATESMATERIAL('0Material0000000000002',#5,$,$,(#26),#31);\n"
    "#46=IFCRELAGGREGATES('0SpacesOf0000000000001',#5,$,$,#15,(#27));\n"
    "#47=IFCRELAGGREGATES('0SpacesOf0000000000002',#5,$,$,#19,(#32));\n";

const std::string kMoved = Edited(kPlaced, {{"$,(#22,#26),#15", "$,(#26),#15"},
                                            {"$,(#24),#19", "$,(#24,#22),#19"},
                                            {"$,(#22,#24),#28", "$,(#22,#26),#28"},
                                            {"$,(#26),#29", "$,(#24),#29"},
                                            {"$,(#22,#24),#30", "$,(#22,#26),#30"},
                                            {"$,(#26),#31", "$,(#24),#31"},
                                            {"#15,(#27)", "#15,(#32)"},
                                            {"#19,(#32)", "#19,(#27)"}});

const std::vector<std::string> kPlacedFacts = {
    "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCSPACE SP", "IFCSPACE SQ", "IFCWALLTYPE WT1", "IFCWALLTYPE WT2", "SP decomposes S1", "SQ decomposes S2",
    "W1 contained-in S1", "W1 material M1", "W1 typed-by WT1", "W2 contained-in S2", "W2 material M1",
    "W2 typed-by WT1", "W3 contained-in S1", "W3 material M2", "W3 typed-by WT2"};

// The walls contained in S1.
const std::string kContained =
    std::string(kTwoStoreys) + "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26),#15);\n";

// A set of a name, one property P of a value, given to the objects listed by
// a relationship of its own.
std::string SetGiven(int number, const std::string& setId, const std::string& name, const std::string& value,
                     const std::string& relationId, const std::string& objects) {
    const std::string n = std::to_string(number);
    return "#" + n + "=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('" + value + "'),$);\n#" + std::to_string(number + 1) +
           "=IFCPROPERTYSET('" + setId + "',#5,'" + name + "',$,(#" + n + "));\n#" + std::to_string(number + 2) +
           "=IFCRELDEFINESBYPROPERTIES('" + relationId + "',#5,$,$,(" + objects + "),#" + std::to_string(number + 1) +
           ");\n";
}

// A set of two properties P and Q under one GlobalId, listed in the order
// given, and given to the objects listed; a model whose containment holds
// a new wall W4 too.
std::string SetOfPAndQ(const std::string& order, const std::string& relationId, const std::string& objects) {
    return "#50=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v'),$);\n#51=IFCPROPERTYSINGLEVALUE('Q',$,IFCLABEL('w'),$);\n"
           "#52=IFCPROPERTYSET('0SetPQ0000000000000001',#5,'Pset_PQ',$,(" + order + "));\n"
           "#53=IFCRELDEFINESBYPROPERTIES('" + relationId + "',#5,$,$,(" + objects + "),#52);\n";
}
const std::string kWithW4 = Edited(kContained, {{"(#22,#24,#26),#15", "(#22,#24,#26,#28),#15"}}) +
                            "#28=IFCWALL('0Wall00000000000000004',#5,'W4',$,$,#21,$,$,$);\n";

// W1 with set A given by a relationship of its own.
const std::string kSetA = kContained + SetGiven(50, "0SetA00000000000000001", "Pset_A", "first", "0GivesA000000000000001", "#22");

// A later export giving W1 sets A and B inline together, under a
// relationship GlobalId of its own or the first model's.
std::string InlineTogether(const std::string& relationId) {
    return kContained +
           "#50=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('later'),$);\n"
           "#51=IFCPROPERTYSET('1SetA00000000000000001',#5,'Pset_A',$,(#50));\n"
           "#53=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('new'),$);\n"
           "#54=IFCPROPERTYSET('1SetB00000000000000001',#5,'Pset_B',$,(#53));\n"
           "#52=IFCRELDEFINESBYPROPERTIES('" + relationId + "',#5,$,$,(#22),IFCPROPERTYSETDEFINITIONSET((#51,#54)));\n";
}

// A space, its set, and a chair it contains; a version with a set of a new name too.
const std::string kRoom = std::string(kTwoStoreys) +
    "#27=IFCSPACE('0Space0000000000000001',#5,'Room',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
    "#46=IFCRELAGGREGATES('0SpacesOf0000000000001',#5,$,$,#15,(#27));\n"
    "#33=IFCFURNITURE('0Chair0000000000000001',#5,'Chair',$,$,#21,$,$,$);\n"
    "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InSpace00000000000001',#5,$,$,(#33),#27);\n";
std::string RoomWith(const std::string& value, const std::string& more) {
    return kRoom + SetGiven(60, "0RoomSet00000000000001", "Pset_Space", value, "0RoomGives000000000001", "#27") + more;
}
// The walls in S1 and a room bounded by W1.
const std::string kBounded = kContained +
    "#27=IFCSPACE('0Space0000000000000001',#5,'Room',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
    "#46=IFCRELAGGREGATES('0SpacesOf0000000000001',#5,$,$,#15,(#27));\n"
    "#47=IFCRELSPACEBOUNDARY('0Bound0000000000000001',#5,$,$,#27,#22,$,.PHYSICAL.,.INTERNAL.);\n";
// The walls in S1, an opening in W1 (#60) and one in W2 (#62), and a door
// D1 contained in S1 that fills one of them, by a relationship under the
// GlobalId given.
std::string DoorFilling(const std::string& opening, const std::string& relationId) {
    return Edited(kContained, {{"(#22,#24,#26),#15", "(#22,#24,#26,#64),#15"}}) +
           "#60=IFCOPENINGELEMENT('0Opening00000000000001',#5,'O1',$,$,#21,$,$,.OPENING.);\n"
           "#61=IFCRELVOIDSELEMENT('0Voids0000000000000001',#5,$,$,#22,#60);\n"
           "#62=IFCOPENINGELEMENT('0Opening00000000000002',#5,'O2',$,$,#21,$,$,.OPENING.);\n"
           "#63=IFCRELVOIDSELEMENT('0Voids0000000000000002',#5,$,$,#24,#62);\n"
           "#64=IFCDOOR('0Door00000000000000001',#5,'D1',$,$,#21,$,$,$,$,$,$,$);\n"
           "#65=IFCRELFILLSELEMENT('" + relationId + "',#5,$,$," + opening + ",#64);\n";
}
// The room and a second one, each the whole of a chair and given with a
// wall a set of its own of one name, both listed by one template
// relationship; a re-export writes the two sets, alike in a later version,
// as one that it gives all four.
const std::string kTwoRooms = kRoom +
    "#28=IFCSPACE('0Space0000000000000002',#5,'Room2',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
    "#47=IFCRELAGGREGATES('0SpacesOf0000000000002',#5,$,$,#15,(#28));\n"
    "#34=IFCFURNITURE('0Chair0000000000000002',#5,'Chair2',$,$,#21,$,$,$);\n"
    "#42=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InSpace00000000000002',#5,$,$,(#34),#28);\n"
    "#80=IFCSIMPLEPROPERTYTEMPLATE('0PropTemplate000000001',$,'P',$,$,$,$,$,$,$,$,$);\n"
    "#81=IFCPROPERTYSETTEMPLATE('0SetTemplate0000000001',$,'Pset_Shared',$,$,$,(#80));\n";
std::string TwoRoomsWith(const std::string& value) {
    return kTwoRooms +
           SetGiven(70, "0SetA00000000000000001", "Pset_Shared", value, "0GivesA000000000000001", "#27,#22") +
           SetGiven(73, "0SetB00000000000000001", "Pset_Shared", value, "0GivesB000000000000001", "#28,#24") +
           "#82=IFCRELDEFINESBYTEMPLATE('0ByTemplate00000000001',$,$,$,(#71,#74),#81);\n";
}
const std::string kTwoRoomsAsOneSet =
    kTwoRooms + SetGiven(70, "2SetC00000000000000001", "Pset_Shared", "later", "2GivesC000000000000001",
                         "#27,#28,#22,#24") +
    "#82=IFCRELDEFINESBYTEMPLATE('2ByTemplate00000000001',$,$,$,(#71),#81);\n";

// The room's walls contained in S1, for a model of kRoom.
const std::string kWallsInS1 =
    "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26),#15);\n";
const std::vector<std::string> kRoomFacts = {"Chair contained-in Room", "IFCFURNITURE Chair", "IFCSPACE Room",
                                             "Room decomposes S1", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3"};

// W1's GlobalId held a second time, by the wall W2 with a set of its own,
// or by a column C1 in the other storey.
const std::string kRepeatedByAWall =
    Edited(kContained, {{"'0Wall00000000000000002',#5,'W2'", "'0Wall00000000000000001',#5,'W2'"}}) +
    SetGiven(50, "0SetWall20000000000001", "Pset_Wall2", "w2", "0GivesWall200000000001", "#24");
const std::string kRepeatedByAColumn =
    kContained + "#28=IFCCOLUMN('0Wall00000000000000001',#5,'C1',$,$,#21,$,$,$);\n"
                 "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000002',#5,$,$,(#28),#19);\n" +
    SetGiven(60, "0SetColumn000000000001", "Pset_Column", "c", "0GivesColumn0000000001", "#28");
// The first holder W1, the repeating wall and the column, and the column
// input's own W2 under its own GlobalId.
const std::vector<std::string> kRepeatsOfTwoClasses = {
    "C1 contained-in S2",  "C1 set Pset_Column {P=c}", "IFCCOLUMN C1",       "IFCWALL W1",
    "IFCWALL W2",          "IFCWALL W2",               "IFCWALL W3",         "W1 contained-in S1",
    "W2 contained-in S1",  "W2 contained-in S1",       "W2 set Pset_Wall2 {P=w2}", "W3 contained-in S1"};

// W1 and W2 in S1, two tasks T1 and T2 and an actor A1, between which a
// relationship of the kinds below says where or how it relates them.
const std::string kConnectable = kContained +
    "#90=IFCTASK('0Task00000000000000001',#5,'T1',$,$,$,$,$,$,.F.,$,$,$);\n"
    "#91=IFCTASK('0Task00000000000000002',#5,'T2',$,$,$,$,$,$,.F.,$,$,$);\n"
    "#92=IFCACTOR('0Actor0000000000000001',#5,'A1',$,$,#1);\n";

// A relationship of a kind, under the GlobalId and owner history given ("$"
// for none), saying what the first model says or something else: its
// records numbered from `number`.
struct Saying {
    const char* what;  // what the other one says
    std::string (*data)(int number, const std::string& id, const std::string& history, bool otherwise);
    std::vector<std::string> facts;  // of the two
};

std::string At(int number) { return "#" + std::to_string(number); }

const std::vector<Saying>& Sayings() {
    static const std::vector<Saying> sayings = {
        {"an element connection at another point",
         [](int n, const std::string& id, const std::string& history, bool otherwise) {
             return At(n) + "=IFCCARTESIANPOINT(" + (otherwise ? "(1000.,0.,0.)" : "(0.,0.,0.)") + ");\n" +
                    At(n + 1) + "=IFCCONNECTIONPOINTGEOMETRY(" + At(n) + ",$);\n" + At(n + 2) +
                    "=IFCRELCONNECTSELEMENTS('" + id + "'," + history + ",$,$," + At(n + 1) + ",#22,#24);\n";
         },
         {"W1 connects W2 at (0.,0.,0.)", "W1 connects W2 at (1000.,0.,0.)"}},
        {"a path connection at the walls' other ends",
         [](int n, const std::string& id, const std::string& history, bool otherwise) {
             return At(n) + "=IFCRELCONNECTSPATHELEMENTS('" + id + "'," + history + ",$,$,$,#22,#24,(),()," +
                    (otherwise ? ".ATEND.,.ATEND." : ".ATSTART.,.ATPATH.") + ");\n";
         },
         {"W1 path-connects W2 ATPATH/ATSTART", "W1 path-connects W2 ATEND/ATEND"}},
        {"a sequence of another type",
         [](int n, const std::string& id, const std::string& history, bool otherwise) {
             return At(n) + "=IFCLAGTIME($,$,$,IFCDURATION('P1D'),.WORKTIME.);\n" + At(n + 1) + "=IFCRELSEQUENCE('" +
                    id + "'," + history + ",$,$,#90,#91," + At(n) + "," +
                    (otherwise ? ".START_START." : ".FINISH_START.") + ",$);\n";
         },
         {"T1 sequence T2 FINISH_START lag P1D", "T1 sequence T2 START_START lag P1D"}},
        {"a sequence of another time lag",
         [](int n, const std::string& id, const std::string& history, bool otherwise) {
             return At(n) + "=IFCLAGTIME($,$,$,IFCDURATION('" + (otherwise ? "P2D" : "P1D") + "'),.WORKTIME.);\n" +
                    At(n + 1) + "=IFCRELSEQUENCE('" + id + "'," + history + ",$,$,#90,#91," + At(n) +
                    ",.FINISH_FINISH.,$);\n";
         },
         {"T1 sequence T2 FINISH_FINISH lag P1D", "T1 sequence T2 FINISH_FINISH lag P2D"}},
        {"an actor's other role",
         [](int n, const std::string& id, const std::string& history, bool otherwise) {
             return At(n) + "=IFCACTORROLE(" + (otherwise ? ".ENGINEER." : ".ARCHITECT.") + ",$,$);\n" + At(n + 1) +
                    "=IFCRELASSIGNSTOACTOR('" + id + "'," + history + ",$,$,(#22),$,#92," + At(n) + ");\n";
         },
         {"W1 assigned-to A1 as ARCHITECT", "W1 assigned-to A1 as ENGINEER"}},
        {"a path connection of other priorities",
         [](int n, const std::string& id, const std::string& history, bool otherwise) {
             return At(n) + "=IFCRELCONNECTSPATHELEMENTS('" + id + "'," + history + ",$,$,$,#22,#24," +
                    (otherwise ? "(2),(1,3)" : "(1,2),(3)") + ",.ATSTART.,.ATEND.);\n";
         },
         {"W1 path-connects W2 ATEND/ATSTART priorities (1,2)/(3)",
          "W1 path-connects W2 ATEND/ATSTART priorities (2)/(1,3)"}},
    };
    return sayings;
}

const std::vector<std::string> kConnectableFacts = {"IFCACTOR A1", "IFCTASK T1",         "IFCTASK T2",
                                                    "IFCWALL W1",  "IFCWALL W2",         "IFCWALL W3",
                                                    "W1 contained-in S1", "W2 contained-in S1", "W3 contained-in S1"};

// Spaces SP1 (#27), the whole of the chair it contains, SP2 (#28) and SP3
// (#29), for a model of kTwoStoreys, and their aggregations into a storey
// under GlobalIds told apart by a tag.
const char* const kSpace1 =
    "#27=IFCSPACE('0Space0000000000000001',#5,'SP1',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
    "#33=IFCFURNITURE('0Chair0000000000000001',#5,'Chair',$,$,#21,$,$,$);\n"
    "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InSpace00000000000001',#5,$,$,(#33),#27);\n";
const char* const kSpace2 = "#28=IFCSPACE('0Space0000000000000002',#5,'SP2',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n";
const char* const kSpace3 = "#29=IFCSPACE('0Space0000000000000003',#5,'SP3',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n";
std::string SpacesIn(int number, char tag, const std::string& storey, const std::string& spaces) {
    return "#" + std::to_string(number) + "=IFCRELAGGREGATES('0SpacesOf000000000000" + tag + "',#5,$,$," + storey +
           ",(" + spaces + "));\n";
}
const std::vector<std::string> kChairInSP1 = {"Chair contained-in SP1", "IFCFURNITURE Chair", "IFCSPACE SP1",
                                               "IFCWALL W1", "IFCWALL W2", "IFCWALL W3"};

// W1 with a port P1 nested in it and assigned to a group G1, where none of
// them names an owner history; a re-export gives each one, and the nesting
// and the assignment GlobalIds of their own.
const std::string kPorted = Edited(kTwoStoreys, {{"'0Wall00000000000000001',#5", "'0Wall00000000000000001',$"}}) +
    "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22),#15);\n"
    "#28=IFCDISTRIBUTIONPORT('0Port00000000000000001',$,'P1',$,$,#21,$,.SOURCE.,$,$);\n"
    "#29=IFCGROUP('0Group0000000000000001',$,'G1',$,$);\n"
    "#41=IFCRELNESTS('0Nests0000000000000001',$,$,$,#22,(#28));\n"
    "#42=IFCRELASSIGNSTOGROUP('0Assigns00000000000001',$,$,$,(#22),$,#29);\n";
const std::string kPortedReexported =
    Edited(kPorted, {{"'0Wall00000000000000001',$", "'0Wall00000000000000001',#5"},
                     {"'0Port00000000000000001',$", "'0Port00000000000000001',#5"},
                     {"'0Group0000000000000001',$", "'0Group0000000000000001',#5"},
                     {"'0Nests0000000000000001',$", "'2Nests0000000000000001',#5"},
                     {"'0Assigns00000000000001',$", "'2Assigns00000000000001',#5"}});

// W1 to W3 in S1 and an alignment A aggregated into the project, which
// nests the referents R1 (#31) and R2 (#32) and positions them, by one
// relationship or each by one of its own; a re-export gives each
// relationship a GlobalId of its own.
const std::string kAligned = kContained +
    "#30=IFCALIGNMENT('0Alignment000000000001',#5,'A',$,$,#12,$,$);\n"
    "#31=IFCREFERENT('0Referent0000000000001',#5,'R1',$,$,#12,$,$);\n"
    "#32=IFCREFERENT('0Referent0000000000002',#5,'R2',$,$,#12,$,$);\n"
    "#33=IFCRELAGGREGATES('0ProjectAlignment00001',#5,$,$,#11,(#30));\n"
    "#34=IFCRELNESTS('0AlignmentNests0000001',#5,$,$,#30,(#31,#32));\n";
const std::string kPositionedTogether =
    InIfc4x3(kAligned + "#35=IFCRELPOSITIONS('0Positions000000000001',#5,$,$,#30,(#31,#32));\n");
const std::string kPositionedApart =
    InIfc4x3(kAligned + "#35=IFCRELPOSITIONS('0Positions000000000001',#5,$,$,#30,(#31));\n"
                        "#36=IFCRELPOSITIONS('0Positions000000000002',#5,$,$,#30,(#32));\n");
// The alignment positions signals X1 in S1 and X2 in S2, which no
// relationship ties to it otherwise: a copy whose user selected the signals
// and one whose user selected the referents write no object in common but
// the project (the first leaves the alignment out, the second writes it as
// the referents' whole).
const std::string kSignalled = InIfc4x3(
    kAligned + "#36=IFCSIGNAL('0Signal000000000000001',#5,'X1',$,$,#21,$,$,.VISUAL.);\n"
               "#37=IFCSIGNAL('0Signal000000000000002',#5,'X2',$,$,#21,$,$,.VISUAL.);\n"
               "#38=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000002',#5,$,$,(#36),#15);\n"
               "#39=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000003',#5,$,$,(#37),#19);\n"
               "#35=IFCRELPOSITIONS('0Positions000000000001',#5,$,$,#30,(#36,#37));\n");
const std::vector<std::string> kSignalledFacts = {
    "A decomposes P",     "IFCALIGNMENT A",     "IFCREFERENT R1",     "IFCREFERENT R2",
    "R1 nested-in A",     "R2 nested-in A",     "X1 contained-in S1", "X1 positioned-by A",
    "X2 contained-in S2", "X2 positioned-by A"};
// Two walls W3 of one GlobalId at one place, contained in S1, of one
// material and typed by one type, only one given a set; a copy writes each
// relationship's list in the other order and gives the set to the other
// wall. Those two lists that name both walls say nothing of which is which.
std::string TwoWallsOneSet(bool copy) {
    const std::string storeys = std::string(kTwoStoreys).substr(0, std::string(kTwoStoreys).find("#22=IFCWALL"));
    const std::string both = copy ? "(#24,#23)" : "(#23,#24)";
    return storeys + "#20=IFCLOCALPLACEMENT(#12,#7);\n"
                     "#23=IFCWALL('0W00000000000000000003',#5,'W3',$,$,#20,$,$,.STANDARD.);\n"
                     "#24=IFCWALL('0W00000000000000000003',#5,'W3',$,$,#20,$,$,.STANDARD.);\n"
                     "#30=IFCRELCONTAINEDINSPATIALSTRUCTURE('0C00000000000000000001',#5,$,$," + both + ",#15);\n"
                     "#59=IFCPROPERTYSINGLEVALUE('Q',$,IFCINTEGER(2),$);\n"
                     "#60=IFCPROPERTYSET('0X00000000000000000004',#5,'Pset_Y',$,(#59));\n"
                     "#61=IFCRELDEFINESBYPROPERTIES('0Y00000000000000000004',#5,$,$,(" + (copy ? "#23" : "#24") + "),#60);\n"
                     "#72=IFCMATERIAL('Brick',$,$);\n"
                     "#73=IFCRELASSOCIATESMATERIAL('0M00000000000000000001',#5,$,$," + both + ",#72);\n"
                     "#74=IFCWALLTYPE('0U00000000000000000001',#5,'WT',$,$,$,$,$,$,.STANDARD.);\n"
                     "#75=IFCRELDEFINESBYTYPE('0Z00000000000000000001',#5,$,$," + both + ",#74);\n";
}

// The alignment positions its referents and the signals by one
// relationship: a copy whose user hid the alignment and the referents
// writes the signals, a re-export whose user hid the signals writes the
// alignment and the referents.
const std::string kPositionsReferentsAndSignals =
    kAligned + "#36=IFCSIGNAL('0Signal000000000000001',#5,'X1',$,$,#21,$,$,.VISUAL.);\n"
               "#37=IFCSIGNAL('0Signal000000000000002',#5,'X2',$,$,#21,$,$,.VISUAL.);\n"
               "#38=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000002',#5,$,$,(#36),#15);\n"
               "#39=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000003',#5,$,$,(#37),#19);\n"
               "#35=IFCRELPOSITIONS('0Positions000000000001',#5,$,$,#30,(#31,#32,#36,#37));\n";
const std::vector<std::string> kReferentsAndSignalsFacts = {
    "A decomposes P",     "IFCALIGNMENT A",     "IFCREFERENT R1",     "IFCREFERENT R2",     "IFCWALL W1",
    "IFCWALL W2",         "IFCWALL W3",         "R1 nested-in A",     "R1 positioned-by A", "R2 nested-in A",
    "R2 positioned-by A", "W1 contained-in S1", "W2 contained-in S1", "W3 contained-in S1", "X1 contained-in S1",
    "X1 positioned-by A", "X2 contained-in S2", "X2 positioned-by A"};
const std::vector<std::string> kAlignmentAndReferentsThenSignals = {
    "--hide", "1:IFCALIGNMENT", "--hide", "1:IFCREFERENT", "--hide", "2:IFCSIGNAL"};
std::string Reexported(const std::string& data) {
    static const std::regex relationship("'0(InStorey|ProjectAlignment|AlignmentNests|Positions)");
    return std::regex_replace(data, relationship, "'2$1");
}
const std::vector<std::string> kAlignedFacts = {
    "A decomposes P", "IFCALIGNMENT A", "IFCREFERENT R1", "IFCREFERENT R2", "IFCWALL W1", "IFCWALL W2",
    "IFCWALL W3", "R1 nested-in A", "R1 positioned-by A", "R2 nested-in A", "R2 positioned-by A",
    "W1 contained-in S1", "W2 contained-in S1", "W3 contained-in S1"};

// Models whose exporter numbers the GlobalIds of relationships and sets in
// file order: the k-th of them in the file takes the k-th GlobalId, so that
// a model written in another record order gives one GlobalId to
// relationships and sets of other objects.
std::string Numbered(int k) { return testsupport::NumberedGlobalId(static_cast<size_t>(k)); }
std::string Material(int number, int k, const std::string& objects, int material) {
    return At(number) + "=IFCRELASSOCIATESMATERIAL('" + Numbered(k) + "',#5,$,$,(" + objects + ")," + At(material) +
           ");\n";
}
// W1 Brick and W2 Wood, each with a set Pset_A of its own; the version
// numbers W2's first.
std::string MaterialsAndSets(bool versionOrder, bool withW1sSet = true) {
    const int w1 = versionOrder ? 2 : 1, w2 = versionOrder ? 1 : 2;
    std::string data = kContained + "#30=IFCMATERIAL('Brick',$,$);\n#31=IFCMATERIAL('Wood',$,$);\n" +
                       Material(60, w1, "#22", 30) + Material(61, w2, "#24", 31);
    if (withW1sSet) data += SetGiven(50, Numbered(w1 + 2), "Pset_A", "w1", Numbered(w1 + 4), "#22");
    // The first file without W1's set numbers W2's as the first.
    const int w2Set = withW1sSet ? w2 : 1;
    return data + SetGiven(70, Numbered(w2Set + 2), "Pset_A", "w2", Numbered(w2Set + 4), "#24");
}
const std::vector<std::string> kMaterialsAndSetsFacts = {
    "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 material Brick", "W1 set Pset_A {P=w1}",
    "W2 contained-in S1", "W2 material Wood", "W2 set Pset_A {P=w2}", "W3 contained-in S1"};
// W1 and W2 each given an unnamed set of one content by a relationship of
// its own, numbered in file order; the version lacks W1's, and so numbers
// W2's as the model numbers W1's.
std::string UnnamedSets(bool withW1s) {
    auto unnamed = [](int number, int k, const std::string& wall) {
        return Edited(SetGiven(number, Numbered(k), "U", "u", Numbered(k + 1), wall), {{"'U'", "$"}});
    };
    return kContained + (withW1s ? unnamed(50, 1, "#22") : "") + unnamed(60, withW1s ? 3 : 1, "#24");
}
const std::vector<std::string> kUnnamedSetsFacts = {"IFCWALL W1",         "IFCWALL W2",     "IFCWALL W3",
                                                    "W1 contained-in S1", "W1 set $ {P=u}", "W2 contained-in S1",
                                                    "W2 set $ {P=u}",     "W3 contained-in S1"};
// A door D1 in S1 with its set Constraints; another model gives S1 and a
// new storey S3 a set Identity Data under the GlobalId of the door's set,
// and S3 a Constraints of its own.
const std::string kThirdStorey = Edited(kTwoStoreys, {{"(#15,#19));", "(#15,#19,#20));"}}) +
    "#20=IFCBUILDINGSTOREY('0Storey000000000000003',#5,'S3',$,$,#12,$,$,.ELEMENT.,6000.);\n";
const std::string kDoorsSet = std::string(kTwoStoreys) +
    "#64=IFCDOOR('0Door00000000000000001',#5,'D1',$,$,#21,$,$,$,$,$,$,$);\n"
    "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('" + Numbered(1) + "',#5,$,$,(#64),#15);\n" +
    SetGiven(50, Numbered(2), "Constraints", "door", Numbered(3), "#64");
const std::string kStoreysSets = kThirdStorey + SetGiven(50, Numbered(2), "Identity Data", "storeys", Numbered(4), "#15,#20") +
    SetGiven(60, Numbered(5), "Constraints", "storey S3", Numbered(6), "#20");
// W2 and W3 with a Pset_WallCommon each; another model gives the held W1
// two sets under their GlobalIds, the second holding what W3's holds.
const std::string kWallsSets = kContained + SetGiven(50, Numbered(1), "Pset_WallCommon", "T", Numbered(2), "#24") +
    SetGiven(60, Numbered(3), "Pset_WallCommon", "F", Numbered(4), "#26");
const std::string kHeldWallsSets = kContained + SetGiven(50, Numbered(1), "Identity Data", "W1 in B", Numbered(5), "#22") +
    SetGiven(60, Numbered(3), "Pset_WallCommon", "F", Numbered(6), "#22");
// W1 in S2, typed WTA and of Brick; another model holds W2 in S3, typed WTB
// and of Concrete, by relationships under the same GlobalIds.
std::string OwnRelationships(const std::string& wall, const std::string& storey, const char* type,
                             const char* material) {
    return kThirdStorey + "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('" + Numbered(1) + "',#5,$,$,(" + wall + ")," +
           storey + ");\n#72=IFCWALLTYPE('0WallType" + type + "0000000001',#5,'" + type +
           "',$,$,$,$,$,$,.STANDARD.);\n#73=IFCRELDEFINESBYTYPE('" + Numbered(2) + "',#5,$,$,(" + wall +
           "),#72);\n#80=IFCMATERIAL('" + material + "',$,$);\n" + Material(81, 3, wall, 80);
}

// W1 contained twice in S1, a space aggregated into both storeys.
const std::string kTwiceContained =
    std::string(kTwoStoreys) +
    "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24),#15);\n"
    "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000002',#5,$,$,(#22,#26),#15);\n";
const std::string kTwiceAggregated =
    std::string(kTwoStoreys) + "#27=IFCSPACE('0Space0000000000000001',#5,'SP',$,$,#12,$,$,.ELEMENT.,.SPACE.,$);\n" +
    SpacesIn(46, '1', "#15", "#27") + SpacesIn(47, '2', "#19", "#27");

// W1 typed by WT, which holds its own set Graphics; another export numbers
// WT's Graphics with the GlobalId of the first's wall set Dimensions.
std::string TypedWall(const std::string& wall, const std::string& wallSet, const std::string& typeSetId,
                      const std::string& typing) {
    return kContained + "#70=IFCPROPERTYSINGLEVALUE('Colour',$,IFCLABEL('red'),$);\n#71=IFCPROPERTYSET('" +
           typeSetId + "',#5,'Graphics',$,(#70));\n#72=IFCWALLTYPE('0WallType0000000000001',#5,'WT',$,$,(#71),$,$,$," +
           ".STANDARD.);\n#73=IFCRELDEFINESBYTYPE('" + typing + "',#5,$,$,(" + wall + "),#72);\n" + wallSet;
}

// W1 typed by WT1, which lists a set Pset_A of its own; a version changes
// the set's values under its GlobalId and lists it for a new type WT2 of a
// new wall W4 too. Numbered, the set and the typing relationships take
// GlobalIds in file order.
std::string TypesListingASet(const std::string& value, bool withWT2, bool numbered) {
    const std::string setId = numbered ? Numbered(1) : "0SetA00000000000000001";
    std::string data = (withWT2 ? kWithW4 : kContained) + "#50=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('" + value +
                       "'),$);\n#51=IFCPROPERTYSET('" + setId +
                       "',#5,'Pset_A',$,(#50));\n"
                       "#72=IFCWALLTYPE('0WallType0000000000001',#5,'WT1',$,$,(#51),$,$,$,.STANDARD.);\n"
                       "#73=IFCRELDEFINESBYTYPE('" + (numbered ? Numbered(2) : "0Typing000000000000001") +
                       "',#5,$,$,(#22),#72);\n";
    if (withWT2)
        data += "#74=IFCWALLTYPE('0WallType0000000000002',#5,'WT2',$,$,(#51),$,$,$,.STANDARD.);\n"
                "#75=IFCRELDEFINESBYTYPE('" + (numbered ? Numbered(3) : "0Typing000000000000002") +
                "',#5,$,$,(#28),#74);\n";
    return data;
}
// The type's set given to W2 by a relationship too.
const std::string kSetOfWT1ToW2 = "#76=IFCRELDEFINESBYPROPERTIES('0GivesA000000000000001',#5,$,$,(#24),#51);\n";
const std::vector<std::string> kTypesListingASetFacts = {
    "IFCWALL W1",         "IFCWALL W2",         "IFCWALL W3",         "IFCWALL W4",
    "IFCWALLTYPE WT1",    "IFCWALLTYPE WT2",    "W1 contained-in S1", "W1 typed-by WT1",
    "W2 contained-in S1", "W3 contained-in S1", "W4 contained-in S1", "W4 typed-by WT2",
    "WT1 holds-set Pset_A {P=1}", "WT2 holds-set Pset_A {P=2}"};

// The data with every entity number raised by `by`: a copy another writer
// numbers otherwise.
std::string Renumbered(const std::string& data, int by) {
    return testsupport::WithNumbers(data, [by](int n) { return n + by; });
}

// A group of a name with its own GlobalId, and W1's assignment to it under
// the k-th numbered GlobalId.
std::string W1InGroup(int number, const std::string& name, int k) {
    return At(number) + "=IFCGROUP('0Group" + name + std::string(16 - name.size(), '0') + "',#5,'" + name +
           "',$,$);\n" + At(number + 1) + "=IFCRELASSIGNSTOGROUP('" + Numbered(k) + "',#5,$,$,(#22),$," +
           At(number) + ");\n";
}

// The data with the entity numbers a and b traded, every record where it
// stood: a copy another writer numbered otherwise.
std::string Traded(const std::string& data, int a, int b) {
    return testsupport::WithNumbers(data, [a, b](int n) { return n == a ? b : n == b ? a : n; });
}

// W3 and W4 under one GlobalId (a fault of the file), W3 with a set and W4
// in a group.
const std::string kRepeatedWall =
    Edited(kContained, {{"(#22,#24,#26),#15", "(#22,#24,#26,#28),#15"}}) +
    "#28=IFCWALL('0Wall00000000000000003',#5,'W4',$,$,#21,$,$,$);\n"
    "#30=IFCGROUP('0Group0000000000000001',#5,'G',$,$);\n"
    "#31=IFCRELASSIGNSTOGROUP('0Assigns00000000000001',#5,$,$,(#28),$,#30);\n" +
    SetGiven(50, "0SetY00000000000000001", "Pset_Y", "3", "0GivesY000000000000001", "#26");
const std::vector<std::string> kRepeatedWallFacts = {
    "IFCGROUP G", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALL W4", "W1 contained-in S1", "W2 contained-in S1",
    "W3 contained-in S1", "W3 set Pset_Y {P=3}", "W4 assigned-to G", "W4 contained-in S1"};
// W1 given two sets by two relationships, the sets under one GlobalId and
// the relationships under another (a fault of the file).
const std::string kTwoSetsOfW1UnderOneGlobalId =
    kContained + SetGiven(50, "0SetA00000000000000001", "Pset_A", "a", "0GivesA000000000000001", "#22") +
    SetGiven(60, "0SetA00000000000000001", "Pset_B", "b", "0GivesA000000000000001", "#22");
const std::vector<std::string> kTwoSetsOfW1UnderOneGlobalIdFacts = {
    "IFCWALL W1",          "IFCWALL W2",          "IFCWALL W3",         "W1 contained-in S1",
    "W1 set Pset_A {P=a}", "W1 set Pset_B {P=b}", "W2 contained-in S1", "W3 contained-in S1"};
// The same two holders under one name and alike in all they hold, as
// exporters name walls by family and type: only what relates them tells
// them apart.
const std::string kRepeatedNamesake =
    Edited(kRepeatedWall, {{"'0Wall00000000000000003',#5,'W3'", "'0Wall00000000000000003',#5,'Basic'"},
                           {"'0Wall00000000000000003',#5,'W4'", "'0Wall00000000000000003',#5,'Basic'"}});
const std::vector<std::string> kRepeatedNamesakeFacts = {
    "Basic assigned-to G", "Basic contained-in S1", "Basic contained-in S1", "Basic set Pset_Y {P=3}", "IFCGROUP G",
    "IFCWALL Basic",       "IFCWALL Basic",         "IFCWALL W1",            "IFCWALL W2",
    "W1 contained-in S1",  "W2 contained-in S1"};
// The same two holders unnamed: what relates them tells them apart.
const std::string kRepeatedUnnamed =
    Edited(kRepeatedWall, {{"'0Wall00000000000000003',#5,'W3'", "'0Wall00000000000000003',#5,$"},
                           {"'0Wall00000000000000003',#5,'W4'", "'0Wall00000000000000003',#5,$"}});
const std::vector<std::string> kRepeatedUnnamedFacts = {
    "$ assigned-to G", "$ contained-in S1", "$ contained-in S1", "$ set Pset_Y {P=3}", "IFCGROUP G",
    "IFCWALL $",       "IFCWALL $",         "IFCWALL W1",        "IFCWALL W2",         "W1 contained-in S1",
    "W2 contained-in S1"};
// The namesakes with the GlobalIds of their relationships numbered in file
// order, as exporters number them: the copy that trades the holders'
// numbers trades their relationships' GlobalIds too, so those GlobalIds say
// nothing of which holder is which.
std::string NumberedNamesake(bool traded) {
    const std::string assigns = Numbered(traded ? 2 : 1), gives = Numbered(traded ? 1 : 2);
    const std::string data = Edited(kRepeatedNamesake, {{"'0Assigns00000000000001'", "'" + assigns + "'"},
                                                        {"'0GivesY000000000000001'", "'" + gives + "'"}});
    return traded ? Traded(data, 26, 28) : data;
}
// A column X1 under W2's GlobalId, after W2 in the file (where the two
// trade numbers, X1 comes first), and the model whose X1 has a GlobalId of
// its own.
const std::string kColumnRepeatsW2 =
    Edited(kContained, {{"(#22,#24,#26),#15", "(#22,#24,#26,#28),#15"}}) +
    "#28=IFCCOLUMN('0Wall00000000000000002',#5,'X1',$,$,#21,$,$,$);\n";
const std::string kWithX1 =
    Edited(kColumnRepeatsW2, {{"'0Wall00000000000000002',#5,'X1'", "'0Column00000000000001',#5,'X1'"}});
const std::vector<std::string> kColumnRepeatsW2Facts = {
    "IFCCOLUMN X1",       "IFCWALL W1",         "IFCWALL W2",         "IFCWALL W3",
    "W1 contained-in S1", "W2 contained-in S1", "W3 contained-in S1", "X1 contained-in S1"};
// The column under W2's name too, alike in all else: only its class tells
// it from the wall.
const std::string kColumnNamedW2 =
    Edited(kColumnRepeatsW2, {{"'0Wall00000000000000002',#5,'X1'", "'0Wall00000000000000002',#5,'W2'"}});
const std::vector<std::string> kColumnNamedW2Facts = {
    "IFCCOLUMN W2",       "IFCWALL W1",         "IFCWALL W2",         "IFCWALL W3",
    "W1 contained-in S1", "W2 contained-in S1", "W2 contained-in S1", "W3 contained-in S1"};
// An unnamed space whose GlobalId the wall W4 repeats.
const std::string kUnnamedRepeated =
    Edited(kContained, {{"(#22,#24,#26),#15", "(#22,#24,#26,#28),#15"}}) +
    "#27=IFCSPACE('0Space0000000000000001',#5,$,$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
    "#46=IFCRELAGGREGATES('0SpacesOf0000000000001',#5,$,$,#15,(#27));\n"
    "#28=IFCWALL('0Space0000000000000001',#5,'W4',$,$,#21,$,$,$);\n";
const std::vector<std::string> kUnnamedRepeatedFacts = {
    "$ decomposes S1",    "IFCSPACE $",         "IFCWALL W1",         "IFCWALL W2",        "IFCWALL W3",
    "IFCWALL W4",         "W1 contained-in S1", "W2 contained-in S1", "W3 contained-in S1", "W4 contained-in S1"};

// W1 to W3, and n walls H0... under one GlobalId (a fault of the file), all
// in S1; with `reversed`, the copy of a writer that numbered the n the other
// way round, every number 1000 on. Past the holders a merge compares pair by
// pair, each is still told by what it holds.
std::string ManyHolders(int n, bool reversed) {
    std::string walls, listed;
    for (int i = 0; i < n; ++i) {
        const std::string number = At(100 + (reversed ? n - 1 - i : i));
        walls += number + "=IFCWALL('0Held00000000000000001',#5,'H" + std::to_string(i) + "',$,$,#21,$,$,$);\n";
        listed += "," + number;
    }
    const std::string data = Edited(kContained, {{"(#22,#24,#26),#15", "(#22,#24,#26" + listed + "),#15"}}) + walls;
    return reversed ? Renumbered(data, 1000) : data;
}
std::vector<std::string> ManyHoldersFacts(int n) {
    std::vector<std::string> facts = {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1",
                                      "W2 contained-in S1", "W3 contained-in S1"};
    for (int i = 0; i < n; ++i) {
        facts.push_back("IFCWALL H" + std::to_string(i));
        facts.push_back("H" + std::to_string(i) + " contained-in S1");
    }
    return facts;
}
// W3 and a namesake under its GlobalId, alike but that W3 holds a set.
std::string NamesakeWithoutTheSet(const std::string& name) {
    return Edited(kContained, {{"(#22,#24,#26),#15", "(#22,#24,#26,#28),#15"},
                               {"'0Wall00000000000000003',#5,'W3'", "'0Wall00000000000000003',#5," + name}}) +
           "#28=IFCWALL('0Wall00000000000000003',#5," + name + ",$,$,#21,$,$,$);\n" +
           SetGiven(50, "0SetY00000000000000001", "Pset_Y", "3", "0GivesY000000000000001", "#26");
}
std::vector<std::string> NamesakeWithoutTheSetFacts(const std::string& name) {
    return {name + " contained-in S1", name + " contained-in S1", name + " set Pset_Y {P=3}", "IFCWALL W1", "IFCWALL W2",
            "IFCWALL " + name, "IFCWALL " + name, "W1 contained-in S1", "W2 contained-in S1"};
}

// A path connection from one wall to another under the k-th numbered
// GlobalId.
std::string PathConnection(int number, const char* from, const char* to, int k) {
    return At(number) + "=IFCRELCONNECTSPATHELEMENTS('" + Numbered(k) + "',#5,$,$,$," + from + "," + to +
           ",(),(),.ATEND.,.ATSTART.);\n";
}

// W1 to W3 and a door D1 in S1, D1 filling an opening O1 in W1, and a path
// connection from W1 to W2, the four relationships under the numbered
// GlobalIds given: a copy its exporter wrote in another record order gives
// each the number of another one, of another class.
std::string FilledAndConnected(int containment, int voids, int fills, int path) {
    return Edited(kContained, {{"'0InStorey0000000000001',#5,$,$,(#22,#24,#26)",
                                "'" + Numbered(containment) + "',#5,$,$,(#22,#24,#26,#64)"}}) +
           "#60=IFCOPENINGELEMENT('0Opening00000000000001',#5,'O1',$,$,#21,$,$,.OPENING.);\n"
           "#61=IFCRELVOIDSELEMENT('" + Numbered(voids) + "',#5,$,$,#22,#60);\n"
           "#64=IFCDOOR('0Door00000000000000001',#5,'D1',$,$,#21,$,$,$,$,$,$,$);\n"
           "#65=IFCRELFILLSELEMENT('" + Numbered(fills) + "',#5,$,$,#60,#64);\n" +
           PathConnection(70, "#22", "#24", path);
}
const std::vector<std::string> kFilledAndConnectedFacts = {
    "D1 contained-in S1", "D1 fills O1", "IFCDOOR D1", "IFCOPENINGELEMENT O1", "IFCWALL W1", "IFCWALL W2",
    "IFCWALL W3", "O1 voids W1", "W1 contained-in S1", "W1 path-connects W2 ATSTART/ATEND", "W2 contained-in S1",
    "W3 contained-in S1"};

// W1's quantity set of its length under the k-th numbered GlobalId, given
// by a relationship under the next.
std::string W1sQuantities(int number, int k) {
    return At(number) + "=IFCQUANTITYLENGTH('Length',$,$,5000.,$);\n" + At(number + 1) + "=IFCELEMENTQUANTITY('" +
           Numbered(k) + "',#5,'Qto_WallBaseQuantities',$,$,(" + At(number) + "));\n" + At(number + 2) +
           "=IFCRELDEFINESBYPROPERTIES('" + Numbered(k + 1) + "',#5,$,$,(#22)," + At(number + 1) + ");\n";
}

// A version that contains W4 in a second containment of S1 and W1 there too
// (a role held once, held twice: a fault of the file).
const std::string kSecondContainment = kContained + "#28=IFCWALL('0Wall00000000000000004',#5,'W4',$,$,#21,$,$,$);\n#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000002',#5,'Second',$,(#28),#15);\n";
const std::string kSecondContainmentOfW1Too = Edited(kSecondContainment, {{"(#28),#15", "(#28,#22),#15"}});

struct KeepCase {
    const char* what;
    std::vector<std::string> files;   // each file's data
    std::vector<std::string> args;    // the options before --guid
    std::vector<std::string> facts;   // besides the storeys' and the project's
    // The inputs break a rule of validity themselves (an object given two
    // sets of one name), which the merged file then keeps as they have it.
    bool asInvalidAsItsInputs = false;
    // Relationship GlobalIds of the inputs the merged file holds.
    std::vector<std::string> globalIdsKept = {};
};

std::vector<std::string> Plus(std::vector<std::string> facts, const std::vector<std::string>& more) {
    facts.insert(facts.end(), more.begin(), more.end());
    return facts;
}

const std::vector<KeepCase>& KeepCases() {
    static const std::vector<KeepCase> cases = {
        // Every relationship of the later version keeps its GlobalId, as
        // exporters that derive it from the relating end give it: each
        // object is still contained, typed, given a material and aggregated
        // once, as the first model relates it.
        {"a later version moves walls and spaces, its relationships under their GlobalIds",
         {kPlaced, kMoved}, {}, kPlacedFacts},
        // Again with the moving version's re-export after it: no list names
        // a wall twice.
        {"a moving version and its re-export",
         {kPlaced, kMoved, Edited(kMoved, {{"'0InStorey0000000000001'", "'2InStorey0000000000001'"},
                                           {"'0InStorey0000000000002'", "'2InStorey0000000000002'"},
                                           {"'0Typing000000000000001'", "'2Typing000000000000001'"},
                                           {"'0Material0000000000002'", "'2Material0000000000002'"}})},
         {}, kPlacedFacts},
        // The second file holds W1's GlobalId twice, its W2 under it: that
        // wall is one of its own, and the opening voids one wall.
        {"an input holding a GlobalId twice, an opening in each wall",
         {kContained + "#60=IFCOPENINGELEMENT('0Opening00000000000001',#5,'O1',$,$,#21,$,$,$);\n"
                       "#61=IFCRELVOIDSELEMENT('0Voids0000000000000001',#5,$,$,#22,#60);\n"
                       "#62=IFCOPENINGELEMENT('0Opening00000000000002',#5,'O2',$,$,#21,$,$,$);\n"
                       "#63=IFCRELVOIDSELEMENT('0Voids0000000000000002',#5,$,$,#24,#62);\n",
          Edited(kContained + "#60=IFCOPENINGELEMENT('0Opening00000000000001',#5,'O1',$,$,#21,$,$,$);\n"
                              "#61=IFCRELVOIDSELEMENT('0Voids0000000000000001',#5,$,$,#22,#60);\n"
                              "#62=IFCOPENINGELEMENT('0Opening00000000000002',#5,'O2',$,$,#21,$,$,$);\n"
                              "#63=IFCRELVOIDSELEMENT('0Voids0000000000000002',#5,$,$,#24,#62);\n",
                 {{"'0Wall00000000000000002',#5,'W2'", "'0Wall00000000000000001',#5,'W2'"}})},
         {},
         {"IFCOPENINGELEMENT O1", "IFCOPENINGELEMENT O2", "IFCWALL W1", "IFCWALL W2", "IFCWALL W2", "IFCWALL W3",
          "O1 voids W1", "O2 voids W2", "W1 contained-in S1", "W2 contained-in S1", "W2 contained-in S1",
          "W3 contained-in S1"}},
        // The model, then twice a copy holding W1's GlobalId three times:
        // the copy's two repeats are written once.
        {"a GlobalId held three times, in two copies",
         {kContained,
          Edited(kContained, {{"'0Wall00000000000000002'", "'0Wall00000000000000001'"},
                              {"'0Wall00000000000000003'", "'0Wall00000000000000001'"}}),
          Edited(kContained, {{"'0Wall00000000000000002'", "'0Wall00000000000000001'"},
                              {"'0Wall00000000000000003'", "'0Wall00000000000000001'"}})},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W2", "IFCWALL W3", "IFCWALL W3", "W1 contained-in S1",
          "W2 contained-in S1", "W2 contained-in S1", "W3 contained-in S1", "W3 contained-in S1"}},
        // A re-export by another application: every relationship under a
        // GlobalId of its own, told apart by nothing but its owner history
        // (which IFC2X3 requires of each), says what the first model's says.
        {"a re-export whose owner history differs",
         {InIfc2x3(kBounded),
          InIfc2x3(Edited(kBounded, {{"#4=IFCAPPLICATION(#2,'1','A','A')", "#4=IFCAPPLICATION(#2,'2','B','B')"},
                                     {"'0InStorey0000000000001'", "'2InStorey0000000000001'"},
                                     {"'0SpacesOf0000000000001'", "'2SpacesOf0000000000001'"},
                                     {"'0Bound0000000000000001'", "'2Bound0000000000000001'"}}))},
         {},
         {"IFCSPACE Room", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "Room bounded-by W1", "Room decomposes S1",
          "W1 contained-in S1", "W2 contained-in S1", "W3 contained-in S1"}},
        // The later model types W1 twice, by neither of the first model's
        // types: its two words of a role held once go, as neither says what
        // the first model says.
        {"a later model typing an object twice, otherwise than the first",
         {kContained + "#28=IFCWALLTYPE('0WallType0000000000001',#5,'WT1',$,$,$,$,$,$,.STANDARD.);\n"
                       "#42=IFCRELDEFINESBYTYPE('0Typing000000000000001',#5,$,$,(#22),#28);\n",
          kContained + "#29=IFCWALLTYPE('0WallType0000000000002',#5,'WT2',$,$,$,$,$,$,.STANDARD.);\n"
                       "#30=IFCWALLTYPE('0WallType0000000000003',#5,'WT3',$,$,$,$,$,$,.STANDARD.);\n"
                       "#42=IFCRELDEFINESBYTYPE('0Typing000000000000002',#5,$,$,(#22),#29);\n"
                       "#43=IFCRELDEFINESBYTYPE('0Typing000000000000003',#5,$,$,(#22),#30);\n"},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALLTYPE WT1", "IFCWALLTYPE WT2", "IFCWALLTYPE WT3",
          "W1 contained-in S1", "W1 typed-by WT1", "W2 contained-in S1", "W3 contained-in S1"}},
        // The room's boundary to W1 is cut in both copies: the first left
        // W1 out, the second, whose copy names the boundary, the room. The
        // first model's comes back.
        {"a relationship each copy left out for one of its ends",
         {kBounded, Edited(kBounded, {{"'0Bound0000000000000001',#5,$", "'0Bound0000000000000001',#5,'later'"}})},
         {"--hide", "1:22", "--hide", "2:27"},
         {"IFCSPACE Room", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "Room bounded-by W1", "Room decomposes S1",
          "W1 contained-in S1", "W2 contained-in S1", "W3 contained-in S1"}},
        // The first input gives W1 the GlobalId of W2, which holds it too;
        // the later input holds it on W2 alone: its W2 is the first's W2,
        // written under a new GlobalId, whose set W1 does not get.
        {"a GlobalId the first input holds twice, a later input once",
         {Edited(kContained, {{"'0Wall00000000000000001',#5,'W1'", "'0Wall00000000000000002',#5,'W1'"}}) +
              SetGiven(50, "0SetWall20000000000001", "Pset_Wall2", "w2", "0GivesWall200000000001", "#24"),
          kContained + SetGiven(50, "0SetWall20000000000001", "Pset_Wall2", "w2", "0GivesWall200000000001", "#24")},
         {},
         {"IFCWALL W1", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 contained-in S1",
          "W2 contained-in S1", "W2 set Pset_Wall2 {P=w2}", "W3 contained-in S1"}},
        // W1's GlobalId held again by a wall W2 in one input and by a
        // column in another, in either order and with further copies: each
        // repeat is paired with one of its own class only, and written once.
        {"repeats of one GlobalId of two classes in two inputs",
         {kRepeatedByAWall, kRepeatedByAColumn, kRepeatedByAColumn, kRepeatedByAWall}, {}, kRepeatsOfTwoClasses},
        {"repeats of one GlobalId of two classes, the column's input first",
         {kRepeatedByAColumn, kRepeatedByAWall, kRepeatedByAWall, kRepeatedByAColumn}, {}, kRepeatsOfTwoClasses},
        // W1 is a column in the first model and a wall in the second, which
        // comes twice: one column, one wall W1 under a new GlobalId.
        {"objects of two classes under one GlobalId, the second model twice",
         {Edited(kContained, {{"=IFCWALL('0Wall00000000000000001'", "=IFCCOLUMN('0Wall00000000000000001'"}}),
          kContained, kContained},
         {},
         {"IFCCOLUMN W1", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 contained-in S1",
          "W2 contained-in S1", "W3 contained-in S1"}},
        // W2 has two sets named Pset_X of its model, its own and one shared
        // with W1; the model merged with itself, W2 left out of the first
        // copy, is the model.
        {"a model's own two sets of one name, the object left out of the first copy",
         {kContained + SetGiven(50, "0SetShared000000000001", "Pset_X", "both walls", "0GivesShared0000000001",
                                "#22,#24") +
              SetGiven(60, "0SetOwn000000000000001", "Pset_X", "W2 alone", "0GivesOwn0000000000001", "#24"),
          kContained + SetGiven(50, "0SetShared000000000001", "Pset_X", "both walls", "0GivesShared0000000001",
                                "#22,#24") +
              SetGiven(60, "0SetOwn000000000000001", "Pset_X", "W2 alone", "0GivesOwn0000000000001", "#24")},
         {"--hide", "1:24"},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 set Pset_X {P=both walls}",
          "W2 contained-in S1", "W2 set Pset_X {P=W2 alone}", "W2 set Pset_X {P=both walls}", "W3 contained-in S1"},
         true},
        // The first gives W1's two sets inline together; a later version
        // renames both under their GlobalIds and gives them apart: each set
        // is given to W1 once.
        {"sets renamed under their GlobalIds, given apart after inline together",
         {kContained + "#50=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('a'),$);\n"
                       "#51=IFCPROPERTYSET('0SetA00000000000000001',#5,'Pset_A',$,(#50));\n"
                       "#53=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('b'),$);\n"
                       "#54=IFCPROPERTYSET('0SetB00000000000000001',#5,'Pset_B',$,(#53));\n"
                       "#52=IFCRELDEFINESBYPROPERTIES('0GivesAB00000000000001',#5,$,$,(#22),"
                       "IFCPROPERTYSETDEFINITIONSET((#51,#54)));\n",
          kContained + SetGiven(50, "0SetA00000000000000001", "Pset_A renamed", "a", "0GivesAB00000000000001", "#22") +
              SetGiven(53, "0SetB00000000000000001", "Pset_B renamed", "b", "0GivesB000000000000001", "#22")},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 set Pset_A {P=a}",
          "W1 set Pset_B {P=b}", "W2 contained-in S1", "W3 contained-in S1"}},
        // A later export gives W1 a set of a name it has inline together
        // with a new one, under another relationship GlobalId or the first
        // model's: W1 keeps its first set A and gains the later B.
        {"sets inline together, one of a name there already",
         {kSetA, InlineTogether("1GivesAB00000000000001")}, {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 set Pset_A {P=first}",
          "W1 set Pset_B {P=new}", "W2 contained-in S1", "W3 contained-in S1"}},
        {"sets inline together under the first model's relationship GlobalId",
         {kSetA, InlineTogether("0GivesA000000000000001")}, {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 set Pset_A {P=first}",
          "W1 set Pset_B {P=new}", "W2 contained-in S1", "W3 contained-in S1"}},
        // The later model gives a new wall the set W1 has, its properties
        // listed in another order: a set's members have no order, so the
        // set is the first model's, written once and given to both.
        {"a set a later model gives a new wall, its properties in another order",
         {kContained + SetOfPAndQ("#50,#51", "0GivesPQ00000000000001", "#22"),
          kWithW4 + SetOfPAndQ("#51,#50", "0GivesPQ00000000000002", "#28")},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALL W4", "W1 contained-in S1", "W1 set Pset_PQ {P=v, Q=w}",
          "W2 contained-in S1", "W3 contained-in S1", "W4 contained-in S1", "W4 set Pset_PQ {P=v, Q=w}"}},
        // The later model's user hid the space, written only as the whole of
        // the kept chair: its set of a new name is not added.
        {"a whole its later model's user hid",
         {RoomWith("first", ""),
          RoomWith("later", SetGiven(70, "0RoomSetNew00000000001", "Pset_New", "later", "0RoomGivesNew000000001", "#27"))},
         {"--hide", "2:IfcSpace"}, Plus(kRoomFacts, {"Room set Pset_Space {P=first}"})},
        // The first model's user hid the space; the later model keeps it:
        // the space has the later model's sets, with its values, only.
        {"a whole a later model supplies",
         {RoomWith("first", SetGiven(70, "0RoomSetOld00000000001", "Pset_Old", "first", "0RoomGivesOld000000001", "#27")),
          RoomWith("later", SetGiven(70, "0RoomSetNew00000000001", "Pset_New", "later", "0RoomGivesNew000000001", "#27"))},
         {"--hide", "1:IfcSpace"},
         Plus(kRoomFacts, {"Room set Pset_New {P=later}", "Room set Pset_Space {P=later}"})},
        // A later version moves the door to the opening in W2 under a
        // filling of its own; the first model's user hid W1, whose opening
        // the later model's copy writes. The first model's filling, cut
        // with that opening, does not come back beside the later one: a
        // door fills one opening.
        {"a door a later version moves to another opening, the first model's wall hidden",
         {DoorFilling("#60", "0Fills0000000000000001"), DoorFilling("#62", "0Fills0000000000000002")},
         {"--hide", "1:22"},
         {"D1 contained-in S1", "D1 fills O2", "IFCDOOR D1", "IFCOPENINGELEMENT O1", "IFCOPENINGELEMENT O2",
          "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "O1 voids W1", "O2 voids W2", "W1 contained-in S1",
          "W2 contained-in S1", "W3 contained-in S1"}},
        // The later model's relationship, under the first's GlobalId, gives
        // the set to W1 and to the room, which its user hid and which it
        // writes only as the whole of the kept chair: the room written is
        // the first model's, and gets nothing of the copy that left it out.
        {"a set relationship naming a whole its later model's user hid",
         {kRoom + SetGiven(70, "0SetShared000000000001", "Pset_Shared", "v", "0GivesShared0000000001", "#22"),
          kRoom + SetGiven(70, "0SetShared000000000001", "Pset_Shared", "v", "0GivesShared0000000001", "#22,#27")},
         {"--hide", "2:27"}, Plus(kRoomFacts, {"W1 set Pset_Shared {P=v}"})},
        // W1 is contained in S1 and referenced in S2; the first copy's user
        // hid S2, which the second keeps: the model, its reference listing
        // W1 once.
        {"a model merged with itself, the storey of a reference hidden in the first copy",
         {kContained + "#41=IFCRELREFERENCEDINSPATIALSTRUCTURE('0RefStorey000000000001',#5,$,$,(#22),#19);\n",
          kContained + "#41=IFCRELREFERENCEDINSPATIALSTRUCTURE('0RefStorey000000000001',#5,$,$,(#22),#19);\n"},
         {"--hide", "1:19"},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 referenced-in S2",
          "W2 contained-in S1", "W3 contained-in S1"}},
        // The later model's user hid the walls; its boundary of the room
        // still names W1, which comes back as the first model's copy, and
        // its relationship gives a set of a new name to W1 and to the kept
        // chair: the chair gets it, W1 keeps the first model's sets only.
        {"a set relationship naming a wall its later model's user hid, which a boundary names",
         {RoomWith("first", kWallsInS1 + SetGiven(70, "0SetWall00000000000001", "Pset_WallCommon", "first",
                                                  "0GivesWall000000000001", "#22")),
          RoomWith("later", kWallsInS1 +
                                SetGiven(70, "0SetWall00000000000001", "Pset_WallCommon", "later",
                                         "0GivesWall000000000001", "#22") +
                                "#80=IFCRELSPACEBOUNDARY('0Bound0000000000000001',#5,$,$,#27,#22,$,.PHYSICAL.,"
                                ".INTERNAL.);\n" +
                                SetGiven(81, "0SetNew00000000000001", "Pset_New", "later", "0GivesNew0000000000001",
                                         "#22,#33"))},
         {"--hide", "2:IfcWall"},
         Plus(kRoomFacts, {"Chair set Pset_New {P=later}", "Room bounded-by W1", "Room set Pset_Space {P=first}",
                           "W1 contained-in S1", "W1 set Pset_WallCommon {P=first}", "W2 contained-in S1",
                           "W3 contained-in S1"})},
        // The first model's user hid both rooms, which the later model
        // keeps: their sets are written beside the first model's, which the
        // walls keep, and both are the one set the re-export then gives, a
        // set the template relationship lists once.
        {"the sets of two wholes a later model supplies, written as one by a re-export",
         {TwoRoomsWith("first"), TwoRoomsWith("later"), kTwoRoomsAsOneSet},
         {"--hide", "1:27", "--hide", "1:28"},
         Plus(kRoomFacts, {"Chair2 contained-in Room2", "IFCFURNITURE Chair2", "IFCSPACE Room2",
                           "Room set Pset_Shared {P=later}", "Room2 decomposes S1", "Room2 set Pset_Shared {P=later}",
                           "W1 set Pset_Shared {P=first}", "W2 set Pset_Shared {P=first}"})},
        // The first model's aggregation names SP1 twice (a fault of the
        // file) and nothing else; a later version moves SP1 to S2. The first
        // copy's user hid SP1, the later copy's SP2: the aggregation, left
        // relating none however often it named SP1, goes.
        {"a space a later version moves, named twice by its first aggregation",
         {std::string(kTwoStoreys) + kSpace1 + kSpace2 + SpacesIn(46, '1', "#15", "#27,#27"),
          std::string(kTwoStoreys) + kSpace1 + kSpace2 + SpacesIn(46, '1', "#15", "#28") +
              SpacesIn(47, '9', "#19", "#27")},
         {"--hide", "1:27", "--hide", "2:28"}, Plus(kChairInSP1, {"IFCSPACE SP2", "SP1 decomposes S2"})},
        // The first model aggregates SP1 and SP2 into S1, a later version
        // moves SP1 to S2; nobody writes SP2: the first aggregation goes.
        {"a space a later version moves, the other member of its aggregation written by nobody",
         {std::string(kTwoStoreys) + kSpace1 + kSpace2 + SpacesIn(46, '1', "#15", "#27,#28"),
          std::string(kTwoStoreys) + kSpace1 + kSpace2 + SpacesIn(46, '1', "#15", "#28") +
              SpacesIn(47, '9', "#19", "#27")},
         {"--hide", "1:27", "--hide", "1:28", "--hide", "2:28"}, Plus(kChairInSP1, {"SP1 decomposes S2"})},
        // The second model moves SP3 to S2, the third SP1 too: by then the
        // first aggregation's other member was taken out of it by the step
        // before, and it goes.
        {"spaces two later versions move, one at each step",
         {std::string(kTwoStoreys) + kSpace1 + kSpace3 + SpacesIn(46, '1', "#15", "#27,#29"),
          std::string(kTwoStoreys) + kSpace3 + SpacesIn(48, '8', "#19", "#29"),
          std::string(kTwoStoreys) + kSpace1 + kSpace3 + SpacesIn(48, '8', "#19", "#29") +
              SpacesIn(47, '9', "#19", "#27")},
         {"--hide", "1:27", "--hide", "1:29"},
         Plus(kChairInSP1, {"IFCSPACE SP3", "SP1 decomposes S2", "SP3 decomposes S2"})},
        // A later version moves W1 to S2 under a containment of its own;
        // the first copy's user hid W1: it is contained as the later model
        // says, and W2 and W3 stay in S1.
        {"a wall a later version moves, hidden in the first copy",
         {kContained, Edited(kContained, {{"(#22,#24,#26),#15", "(#24,#26),#15"}}) +
                          "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000009',#5,$,$,(#22),#19);\n"},
         {"--hide", "1:22"},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S2", "W2 contained-in S1",
          "W3 contained-in S1"}},
        // Models whose exporters number relationship and set GlobalIds in
        // file order: a GlobalId two relationships or sets share that share
        // no end, object or values is two.
        {"a model and its version numbered in file order, the first copy's W1 hidden",
         {MaterialsAndSets(false), MaterialsAndSets(true)}, {"--hide", "1:22"}, kMaterialsAndSetsFacts},
        {"a model and its version numbered in file order",
         {MaterialsAndSets(false), MaterialsAndSets(true)}, {}, kMaterialsAndSetsFacts},
        {"a version numbered in file order, the first without W1's set",
         {MaterialsAndSets(false, false), MaterialsAndSets(true)}, {}, kMaterialsAndSetsFacts},
        {"a type's own set under the GlobalId of another export's wall set",
         {TypedWall("#22", SetGiven(50, Numbered(1), "Dimensions", "5", Numbered(2), "#22"), Numbered(7), Numbered(3)),
          TypedWall("#24", "", Numbered(1), Numbered(4))},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALLTYPE WT", "W1 contained-in S1", "W1 set Dimensions {P=5}",
          "W1 typed-by WT", "W2 contained-in S1", "W2 typed-by WT", "W3 contained-in S1",
          "WT holds-set Graphics {Colour=red}"}},
        {"a set of a held and a new storey under the GlobalId of a door's set",
         {kDoorsSet, kStoreysSets}, {},
         {"D1 contained-in S1", "D1 set Constraints {P=door}", "IFCBUILDINGSTOREY S3", "IFCDOOR D1",
          "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "S1 set Identity Data {P=storeys}", "S3 decomposes B",
          "S3 set Constraints {P=storey S3}", "S3 set Identity Data {P=storeys}"}},
        {"a held wall given two sets under the GlobalIds of other walls' sets",
         {kWallsSets, kHeldWallsSets}, {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 set Identity Data {P=W1 in B}",
          "W1 set Pset_WallCommon {P=F}", "W2 contained-in S1", "W2 set Pset_WallCommon {P=T}",
          "W3 contained-in S1", "W3 set Pset_WallCommon {P=F}"}},
        {"containment, type and material of another wall under one GlobalId each",
         {OwnRelationships("#22", "#19", "WTA", "Brick"), OwnRelationships("#24", "#20", "WTB", "Concrete")}, {},
         {"IFCBUILDINGSTOREY S3", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALLTYPE WTA", "IFCWALLTYPE WTB",
          "S3 decomposes B", "W1 contained-in S2", "W1 material Brick", "W1 typed-by WTA", "W2 contained-in S3",
          "W2 material Concrete", "W2 typed-by WTB"}},
        // A model that relates W1 in two containments of one storey, or a
        // space in two aggregations (a fault of the file: a role held
        // once): its copies, however many, come out as the model.
        {"three copies of a model containing a wall twice in one storey",
         {kTwiceContained, kTwiceContained, kTwiceContained}, {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 contained-in S1", "W2 contained-in S1",
          "W3 contained-in S1"},
         true},
        {"three copies of a model aggregating a space twice",
         {kTwiceAggregated, kTwiceAggregated, kTwiceAggregated}, {},
         {"IFCSPACE SP", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "SP decomposes S1", "SP decomposes S2"},
         true},
        // Numbered files whose shared GlobalIds say nothing of identity: a
        // set given to nothing, a GlobalId met twice, a version that lacks
        // a record and so shifts every number after it, an end shared in
        // another position.
        {"a new wall's set under the GlobalId of a set given to nothing",
         {kContained + "#50=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('nothing'),$);\n#51=IFCPROPERTYSET('" + Numbered(1) +
              "',#5,'Other',$,(#50));\n",
          kWithW4 + SetGiven(50, Numbered(1), "Pset_WallCommon", "W4", Numbered(2), "#28")},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALL W4", "W1 contained-in S1", "W2 contained-in S1",
          "W3 contained-in S1", "W4 contained-in S1", "W4 set Pset_WallCommon {P=W4}"}},
        {"two later files' sets of new walls under the GlobalId of a material association",
         {kContained + "#30=IFCMATERIAL('Brick',$,$);\n#31=IFCRELASSOCIATESMATERIAL('" + Numbered(1) +
              "',#5,$,$,(#22),#30);\n",
          kWithW4 + SetGiven(50, Numbered(1), "Pset_B", "W4", Numbered(2), "#28"),
          Edited(kWithW4, {{"'0Wall00000000000000004',#5,'W4'", "'0Wall00000000000000005',#5,'W5'"}}) +
              SetGiven(50, Numbered(1), "Pset_C", "W5", Numbered(2), "#28")},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALL W4", "IFCWALL W5", "W1 contained-in S1",
          "W1 material Brick", "W2 contained-in S1", "W3 contained-in S1", "W4 contained-in S1", "W4 set Pset_B {P=W4}",
          "W5 contained-in S1", "W5 set Pset_C {P=W5}"}},
        {"a numbered version lacking W1's first set, merged first",
         {kContained + SetGiven(50, Numbered(1), "Pset_B", "b", Numbered(2), "#22"),
          kContained + SetGiven(50, Numbered(1), "Pset_A", "a", Numbered(2), "#22") +
              SetGiven(60, Numbered(3), "Pset_B", "b", Numbered(4), "#22")},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 set Pset_A {P=a}", "W1 set Pset_B {P=b}",
          "W2 contained-in S1", "W3 contained-in S1"}},
        // An unnamed set is known by what it holds: each wall is given its
        // own once, whichever file comes first.
        {"a numbered version lacking W1's unnamed set, W2's holding the same",
         {UnnamedSets(true), UnnamedSets(false)}, {}, kUnnamedSetsFacts},
        {"a numbered version lacking W1's unnamed set merged first, then the model and the version, W2 hidden in the first",
         {UnnamedSets(false), UnnamedSets(true), UnnamedSets(false)}, {"--hide", "1:24"}, kUnnamedSetsFacts},
        {"a numbered version lacking W1's quantities, its property set under their number",
         {kContained + SetGiven(50, Numbered(1), "Pset_B", "b", Numbered(2), "#22"),
          kContained + W1sQuantities(50, 1) + SetGiven(60, Numbered(3), "Pset_B", "b", Numbered(4), "#22")},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 set Pset_B {P=b}",
          "W1 set Qto_WallBaseQuantities {}", "W2 contained-in S1", "W3 contained-in S1"}},
        {"a numbered version lacking W1's first group assignment, merged first",
         {kContained + W1InGroup(50, "G2", 1), kContained + W1InGroup(50, "G1", 1) + W1InGroup(52, "G2", 2)},
         {},
         {"IFCGROUP G1", "IFCGROUP G2", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 assigned-to G1",
          "W1 assigned-to G2", "W1 contained-in S1", "W2 contained-in S1", "W3 contained-in S1"}},
        {"a later path connection W2 to W3 under the GlobalId of W1 to W2, its W2 hidden",
         {kContained + PathConnection(70, "#22", "#24", 1),
          kContained + PathConnection(70, "#24", "#26", 1) + PathConnection(71, "#22", "#24", 2)},
         {"--hide", "2:24"},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 path-connects W2 ATSTART/ATEND",
          "W2 contained-in S1", "W2 path-connects W3 ATSTART/ATEND", "W3 contained-in S1"}},
        // An object nests in one whole: a later version whose whole is
        // another object (W1 made anew as W4) while the part is held.
        {"a later version nesting the held port in a new wall under the nesting's GlobalId",
         {kPorted, Edited(kPorted, {{"(#22),#15", "(#22,#23),#15"}, {",#22,(#28)", ",#23,(#28)"}}) +
                       "#23=IFCWALL('0Wall00000000000000004',$,'W4',$,$,#21,$,$,$);\n"},
         {},
         {"IFCDISTRIBUTIONPORT P1", "IFCGROUP G1", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALL W4",
          "P1 nested-in W1", "W1 assigned-to G1", "W1 contained-in S1", "W4 contained-in S1"}},
        // A later relationship under the first one's GlobalId that assigns
        // W1 and W2 to the actor in another role: W2, which the second file
        // assigns to the actor, joins the first one's only where nothing
        // says so of it already.
        {"a third file assigning two walls to an actor in another role under the first assignment's GlobalId",
         {kConnectable + "#100=IFCRELASSIGNSTOACTOR('0Assigns00000000000001',#5,$,$,(#22),$,#92,$);\n",
          kConnectable + "#100=IFCRELASSIGNSTOACTOR('0Assigns00000000000002',#5,$,$,(#24),$,#92,$);\n",
          kConnectable + "#99=IFCACTORROLE(.ARCHITECT.,$,$);\n"
                         "#100=IFCRELASSIGNSTOACTOR('0Assigns00000000000001',#5,$,$,(#22,#24),$,#92,#99);\n"},
         {},
         Plus(kConnectableFacts, {"W1 assigned-to A1", "W2 assigned-to A1"})},
        // An object's material is the one its written copy's model gives
        // it: a later version's association under the first one's GlobalId
        // joins it only for the walls it relates to the same material.
        {"a later version relating W1 to another material under the association's GlobalId, W1 hidden in the first copy",
         {kContained + "#30=IFCMATERIAL('Brick',$,$);\n"
                       "#31=IFCRELASSOCIATESMATERIAL('0Material0000000000001',#5,$,$,(#22,#24),#30);\n",
          kContained + "#30=IFCMATERIAL('Wood',$,$);\n"
                       "#31=IFCRELASSOCIATESMATERIAL('0Material0000000000001',#5,$,$,(#22),#30);\n"},
         {"--hide", "1:22"},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 material Wood", "W2 contained-in S1",
          "W2 material Brick", "W3 contained-in S1"}},
        {"a later version giving the association another material and a new wall under its GlobalId",
         {kContained + "#30=IFCMATERIAL('Brick',$,$);\n"
                       "#31=IFCRELASSOCIATESMATERIAL('0Material0000000000001',#5,$,$,(#22),#30);\n",
          kWithW4 + "#30=IFCMATERIAL('Wood',$,$);\n"
                    "#31=IFCRELASSOCIATESMATERIAL('0Material0000000000001',#5,$,$,(#22,#28),#30);\n"},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALL W4", "W1 contained-in S1", "W1 material Brick",
          "W2 contained-in S1", "W3 contained-in S1", "W4 contained-in S1", "W4 material Wood"}},
        // An object's sets carry the values its own model gives them: a
        // version that changes a set under its GlobalId and gives it to a
        // new wall too.
        {"a later version changing a set's values under its GlobalId and giving it to a new wall too",
         {kContained + SetGiven(50, "0SetA00000000000000001", "Pset_A", "1", "0GivesA000000000000001", "#22"),
          kWithW4 + SetGiven(50, "0SetA00000000000000001", "Pset_A", "2", "0GivesA000000000000001", "#22,#28")},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALL W4", "W1 contained-in S1", "W1 set Pset_A {P=1}",
          "W2 contained-in S1", "W3 contained-in S1", "W4 contained-in S1", "W4 set Pset_A {P=2}"}},
        // The same for a type's own sets: the new type lists the set as its
        // model holds it, beside the first model's.
        {"a later version changing a type's set under its GlobalId and listing it for a new type too",
         {TypesListingASet("1", false, false), TypesListingASet("2", true, false)}, {}, kTypesListingASetFacts},
        {"a later version changing a type's set under its GlobalId and listing it for a new type too, in IFC2X3",
         {InIfc2x3(TypesListingASet("1", false, false)), InIfc2x3(TypesListingASet("2", true, false))}, {},
         kTypesListingASetFacts},
        {"a numbered version changing a type's set and listing it for a new type too",
         {TypesListingASet("1", false, true), TypesListingASet("2", true, true)}, {}, kTypesListingASetFacts},
        // A type the first copy left out with its wall is written as the
        // version holds it, its set too; where the first model's set of that
        // GlobalId gives a kept wall too, it stays that wall's, and the
        // type's is written beside.
        {"a version changing a type's set under its GlobalId, the type's wall hidden in the first copy",
         {TypesListingASet("1", false, false), TypesListingASet("2", false, false)}, {"--hide", "1:22"},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALLTYPE WT1", "W1 contained-in S1", "W1 typed-by WT1",
          "W2 contained-in S1", "W3 contained-in S1", "WT1 holds-set Pset_A {P=2}"}},
        {"a version changing a type's set that a kept wall is given too, the type's wall hidden in the first copy",
         {TypesListingASet("1", false, false) + kSetOfWT1ToW2, TypesListingASet("2", false, false) + kSetOfWT1ToW2},
         {"--hide", "1:22"},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALLTYPE WT1", "W1 contained-in S1", "W1 typed-by WT1",
          "W2 contained-in S1", "W2 set Pset_A {P=1}", "W3 contained-in S1", "WT1 holds-set Pset_A {P=2}"}},
        // The holders of a repeated GlobalId are paired by what they are:
        // a copy that trades their numbers is the model all the same.
        {"a file holding a GlobalId twice merged with its copy whose two holders trade numbers",
         {kRepeatedWall, Traded(kRepeatedWall, 26, 28)},
         {},
         {"IFCGROUP G", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALL W4", "W1 contained-in S1",
          "W2 contained-in S1", "W3 contained-in S1", "W3 set Pset_Y {P=3}", "W4 assigned-to G",
          "W4 contained-in S1"}},
        // W1's two set relationships under one GlobalId, as are their sets,
        // the copy listing the relationships in the other order: whichever
        // copy's are paired with which, the one the model gives the
        // GlobalId to keeps it, as no written instance holds it.
        {"two set relationships of W1 under one GlobalId, the copy trading their numbers, the walls out of the first",
         {kTwoSetsOfW1UnderOneGlobalId, Traded(kTwoSetsOfW1UnderOneGlobalId, 52, 62)}, {"--hide", "1:IfcWall"},
         kTwoSetsOfW1UnderOneGlobalIdFacts, false, {"0GivesA000000000000001"}},
        {"two set relationships of W1 under one GlobalId, the model and twice its copy, the walls out of the first two",
         {kTwoSetsOfW1UnderOneGlobalId, Traded(kTwoSetsOfW1UnderOneGlobalId, 52, 62),
          Traded(kTwoSetsOfW1UnderOneGlobalId, 52, 62)},
         {"--hide", "1:IfcWall", "--hide", "2:IfcWall"}, kTwoSetsOfW1UnderOneGlobalIdFacts, false,
         {"0GivesA000000000000001"}},
        {"two set relationships of W1 under one GlobalId, the model after its copy, W1 out of the first",
         {Traded(kTwoSetsOfW1UnderOneGlobalId, 52, 62), kTwoSetsOfW1UnderOneGlobalId}, {"--hide", "1:22"},
         kTwoSetsOfW1UnderOneGlobalIdFacts, false, {"0GivesA000000000000001"}},
        // Repeats are paired by what each holder is, in every copy, left out
        // or not, from the first file on; rank decides only between holders
        // alike in all of it.
        {"repeats of one class and one name, the copy trading their numbers",
         {kRepeatedNamesake, Traded(kRepeatedNamesake, 26, 28)}, {}, kRepeatedNamesakeFacts},
        {"repeats of one class and one name, three copies, the last renumbered",
         {kRepeatedNamesake, Traded(kRepeatedNamesake, 26, 28), Renumbered(kRepeatedNamesake, 1000)},
         {}, kRepeatedNamesakeFacts},
        {"a repeat left out of the first copy", {kRepeatedWall, kRepeatedWall}, {"--hide", "1:28"},
         kRepeatedWallFacts},
        {"a first holder left out of the first copy, the second trading numbers",
         {kRepeatedWall, Traded(kRepeatedWall, 26, 28)}, {"--hide", "1:26"}, kRepeatedWallFacts},
        {"a repeat left out of the first copy, the second trading numbers",
         {kRepeatedWall, Traded(kRepeatedWall, 26, 28)}, {"--hide", "1:28"}, kRepeatedWallFacts},
        {"a holder left out of the second copy, which trades numbers",
         {kRepeatedWall, Traded(kRepeatedWall, 26, 28), kRepeatedWall}, {"--hide", "2:26"}, kRepeatedWallFacts},
        {"a holder left out of each copy, three files",
         {kRepeatedWall, Traded(kRepeatedWall, 26, 28), kRepeatedWall}, {"--hide", "1:28", "--hide", "2:28"},
         kRepeatedWallFacts},
        {"an unnamed first holder, the copy trading numbers",
         {kUnnamedRepeated, Traded(kUnnamedRepeated, 27, 28)}, {}, kUnnamedRepeatedFacts},
        {"an unnamed first holder, three copies, the first holder left out of the first",
         {kUnnamedRepeated, Traded(kUnnamedRepeated, 27, 28), Renumbered(kUnnamedRepeated, 1000)},
         {"--hide", "1:27"}, kUnnamedRepeatedFacts},
        {"repeats of one class and one name numbered in file order, the copy trading their numbers",
         {NumberedNamesake(false), NumberedNamesake(true)}, {}, kRepeatedNamesakeFacts},
        {"unnamed repeats of one class, the copy trading their numbers",
         {kRepeatedUnnamed, Traded(kRepeatedUnnamed, 26, 28)}, {}, kRepeatedUnnamedFacts},
        {"unnamed repeats of one class, the copy trading their numbers and leaving its first holder out",
         {kRepeatedUnnamed, Traded(kRepeatedUnnamed, 26, 28)}, {"--hide", "2:26"}, kRepeatedUnnamedFacts},
        {"repeats of two classes and one name, the copy trading their numbers",
         {kColumnNamedW2, Traded(kColumnNamedW2, 24, 28)}, {}, kColumnNamedW2Facts},
        {"a later file whose first holder is of another class than the first file's",
         {kContained, Traded(kColumnRepeatsW2, 24, 28)}, {}, kColumnRepeatsW2Facts},
        {"a later file whose first holder is of another class, twice",
         {kContained, Traded(kColumnRepeatsW2, 24, 28), Renumbered(Traded(kColumnRepeatsW2, 24, 28), 1000)}, {},
         kColumnRepeatsW2Facts},
        // Two copies of one file whose X1 comes first under W2's GlobalId,
        // the walls out of the first of them, add one X1 to the model's.
        {"a third copy of a file repeating a GlobalId, the walls out of the second",
         {kWithX1, Traded(kColumnRepeatsW2, 24, 28), Traded(kColumnRepeatsW2, 24, 28)}, {"--hide", "2:IfcWall"},
         Plus(kColumnRepeatsW2Facts, {"IFCCOLUMN X1", "X1 contained-in S1"})},
        {"a third copy of a file repeating a GlobalId, numbered otherwise, the walls out of the third",
         {kWithX1, Traded(kColumnRepeatsW2, 24, 28), kColumnRepeatsW2}, {"--hide", "3:IfcWall"},
         Plus(kColumnRepeatsW2Facts, {"IFCCOLUMN X1", "X1 contained-in S1"})},
        {"a file repeating a GlobalId twice after the model, the walls out of the second",
         {kContained, Traded(kColumnRepeatsW2, 24, 28), Traded(kColumnRepeatsW2, 24, 28)}, {"--hide", "2:IfcWall"},
         kColumnRepeatsW2Facts},
        // Each holder is its own, left out of the first copy or not, at any
        // count of them.
        {"65 holders of one GlobalId, three out of the first copy, the second numbered the other way round",
         {ManyHolders(65, false), ManyHolders(65, true)}, {"--hide", "1:105", "--hide", "1:110", "--hide", "1:120"},
         ManyHoldersFacts(65)},
        {"200 holders of one GlobalId, three out of the first copy, the second numbered the other way round",
         {ManyHolders(200, false), ManyHolders(200, true)}, {"--hide", "1:105", "--hide", "1:110", "--hide", "1:120"},
         ManyHoldersFacts(200)},
        // The holder with the set out of the first copy, its namesake out of
        // the third: the set is the one holder's in every copy that writes
        // it, whichever is written.
        {"namesakes only one of which holds a set, out of the first and third of three copies",
         {Traded(NamesakeWithoutTheSet("'W3'"), 26, 28), NamesakeWithoutTheSet("'W3'"), NamesakeWithoutTheSet("'W3'")},
         {"--hide", "1:28", "--hide", "3:28"}, NamesakeWithoutTheSetFacts("W3")},
        {"unnamed namesakes only one of which holds a set, out of the first and third of three copies",
         {Traded(NamesakeWithoutTheSet("$"), 26, 28), NamesakeWithoutTheSet("$"), NamesakeWithoutTheSet("$")},
         {"--hide", "1:28", "--hide", "3:28"}, NamesakeWithoutTheSetFacts("$")},
        // A connection keeps its direction: W2 to W1 is another one than
        // W1 to W2, though both say the same of their ends otherwise.
        {"a later version adds a path connection W2 to W1 beside W1 to W2",
         {kContained + PathConnection(70, "#22", "#24", 1),
          kContained + PathConnection(70, "#22", "#24", 1) + PathConnection(71, "#24", "#22", 2)},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 path-connects W2 ATSTART/ATEND",
          "W2 contained-in S1", "W2 path-connects W1 ATSTART/ATEND", "W3 contained-in S1"}},
        // A third file that differs from the second only in which wall its
        // set relationship names is no copy of it.
        {"a version whose set relationship names W2 where its model's names W1, after a model of its own",
         {kContained, kContained + SetGiven(50, Numbered(1), "Pset_A", "w1", Numbered(2), "#22"),
          kContained + SetGiven(50, Numbered(1), "Pset_A", "w1", Numbered(2), "#24")},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W1 set Pset_A {P=w1}", "W2 contained-in S1",
          "W2 set Pset_A {P=w1}", "W3 contained-in S1"}},
        // A version containing W1 twice, and a copy of it another writer
        // numbered otherwise: the copy adds nothing.
        {"a version containing a wall twice and its copy numbered otherwise",
         {kSecondContainment, kSecondContainmentOfW1Too, Renumbered(kSecondContainmentOfW1Too, 1000)},
         {},
         {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "IFCWALL W4", "W1 contained-in S1 as Second", "W1 contained-in S1",
          "W2 contained-in S1", "W3 contained-in S1", "W4 contained-in S1 as Second"},
         true},
        // A relationship each copy left out for one of its ends comes back
        // where another copy writes, under its GlobalId, a relationship of
        // another class, or left out an instance of another kind: the
        // version numbered otherwise voids O1 under the first file's
        // filling's GlobalId and fills it under the containment's, and the
        // filling or the connection the third file brings is written.
        {"a numbered model and twice its version numbered otherwise, each copy hiding an end of the filling",
         {FilledAndConnected(1, 2, 3, 4), FilledAndConnected(4, 3, 1, 2), FilledAndConnected(4, 3, 1, 2)},
         {"--hide", "1:22", "--hide", "1:64", "--hide", "2:64", "--hide", "3:22"},
         kFilledAndConnectedFacts},
        {"a numbered model and twice its version numbered otherwise, each copy hiding an end of the path connection",
         {FilledAndConnected(1, 2, 3, 4), FilledAndConnected(4, 3, 1, 2), FilledAndConnected(4, 3, 1, 2)},
         {"--hide", "1:22", "--hide", "1:24", "--hide", "2:24", "--hide", "3:22"},
         kFilledAndConnectedFacts},
        // Three numberings: the third file fills O1 under the GlobalId of
        // the second file's path connection, which comes back for its ends.
        {"three files numbered otherwise each, the third filling O1 under the second's path connection's GlobalId",
         {FilledAndConnected(1, 2, 3, 4), FilledAndConnected(1, 2, 4, 5), FilledAndConnected(1, 2, 5, 6)},
         {"--hide", "1:22", "--hide", "1:24", "--hide", "1:64", "--hide", "2:24", "--hide", "2:64", "--hide", "3:22"},
         kFilledAndConnectedFacts},
        {"a numbered model and twice its version filling O1 under the GlobalId of a set every copy left out",
         {FilledAndConnected(1, 2, 3, 4) + SetGiven(50, Numbered(5), "Pset_A", "w3", Numbered(6), "#26"),
          FilledAndConnected(1, 2, 5, 4) + SetGiven(50, Numbered(3), "Pset_A", "w3", Numbered(6), "#26"),
          FilledAndConnected(1, 2, 5, 4) + SetGiven(50, Numbered(3), "Pset_A", "w3", Numbered(6), "#26")},
         {"--hide", "1:22", "--hide", "1:64", "--hide", "2:64", "--hide", "3:22", "--hide", "26"},
         {"D1 contained-in S1", "D1 fills O1", "IFCDOOR D1", "IFCOPENINGELEMENT O1", "IFCWALL W1", "IFCWALL W2",
          "O1 voids W1", "W1 contained-in S1", "W1 path-connects W2 ATSTART/ATEND", "W2 contained-in S1"}},
        // A positioning relates each product to its positioning element on
        // its own: a copy that positions a referent its user hid, or each
        // referent by a relationship of its own, positions each once still.
        {"a re-export positioning each referent apart, R1 hidden in the first copy",
         {kPositionedTogether, Reexported(kPositionedApart)}, {"--hide", "1:#31"}, kAlignedFacts},
        {"a re-export positioning the referents together, R1 hidden in the first copy",
         {kPositionedApart, Reexported(kPositionedTogether)}, {"--hide", "1:#31"}, kAlignedFacts},
        {"a re-export whose user hid R2",
         {kPositionedTogether, Reexported(kPositionedTogether)}, {"--hide", "2:#32"}, kAlignedFacts},
        // Selected apart in each copy, the alignment is one object under its
        // GlobalId, written once, and positions the signals, whether the
        // copies share a written object or not, however each is numbered.
        {"the signals selected in one copy, the referents in the other",
         {kSignalled, kSignalled},
         {"--mode", "selected", "--select", "1:IfcSignal", "--select", "2:IfcReferent"},
         kSignalledFacts},
        {"the signals selected in a copy, the referents in a renumbered re-export",
         {kSignalled, Reexported(Renumbered(kSignalled, 1000))},
         {"--mode", "selected", "--select", "1:IfcSignal", "--select", "2:IfcReferent"},
         kSignalledFacts},
        {"the signals, the referents and the alignment each selected in a copy of their own",
         {kSignalled, kSignalled, kSignalled},
         {"--mode", "selected", "--select", "1:IfcSignal", "--select", "2:IfcReferent", "--select", "3:IfcAlignment"},
         kSignalledFacts},
        {"the signals from a re-export, the referents from a renumbered copy, the alignment from the model",
         {Reexported(kSignalled), Renumbered(kSignalled, 1000), kSignalled},
         {"--mode", "selected", "--select", "1:IfcSignal", "--select", "2:IfcReferent", "--select", "3:IfcAlignment"},
         kSignalledFacts},
        {"the alignment selected in the first copy, the signals in a renumbered one, the referents in a re-export",
         {kSignalled, Renumbered(kSignalled, 1000), Reexported(kSignalled)},
         {"--mode", "selected", "--select", "1:IfcAlignment", "--select", "2:IfcSignal", "--select", "3:IfcReferent"},
         kSignalledFacts},
        // The set-less wall hidden in the first copy is the second copy's,
        // in the first copy's lists: its set-less copy in the third, hidden
        // there, is that wall, and the set stays the other's.
        {"two walls of one GlobalId told apart by a set, the set-less one hidden in the first and the third of three",
         {TwoWallsOneSet(false), TwoWallsOneSet(false), TwoWallsOneSet(true)}, {"--hide", "1:#23", "--hide", "3:#24"},
         {"IFCWALL W3", "IFCWALL W3", "IFCWALLTYPE WT", "W3 contained-in S1", "W3 contained-in S1", "W3 material Brick",
          "W3 material Brick", "W3 set Pset_Y {Q=IFCINTEGER(2)}", "W3 typed-by WT", "W3 typed-by WT"}},
        // Of IFC4X3, a positioning takes no member from another copy: the
        // copy that hid the alignment comes back for its signals beside the
        // re-export's, which positions the referents, or in its place; no
        // signal is positioned by nothing.
        {"the signals from the model, the alignment and the referents from its re-export",
         {InIfc4x3(kPositionsReferentsAndSignals), InIfc4x3(Reexported(kPositionsReferentsAndSignals))},
         kAlignmentAndReferentsThenSignals, kReferentsAndSignalsFacts},
        {"the signals from the model, the alignment and the referents from its renumbered re-export",
         {InIfc4x3(kPositionsReferentsAndSignals),
          InIfc4x3(Reexported(Renumbered(kPositionsReferentsAndSignals, 1000)))},
         kAlignmentAndReferentsThenSignals, kReferentsAndSignalsFacts},
        {"the signals from the model, the alignment and the referents from its re-export in reverse",
         {InIfc4x3(kPositionsReferentsAndSignals),
          InIfc4x3(testsupport::LinesReversed(Reexported(kPositionsReferentsAndSignals)))},
         kAlignmentAndReferentsThenSignals, kReferentsAndSignalsFacts},
        {"the signals from the model, the alignment and the referents from its copy",
         {InIfc4x3(kPositionsReferentsAndSignals), InIfc4x3(kPositionsReferentsAndSignals)},
         kAlignmentAndReferentsThenSignals, kReferentsAndSignalsFacts},
        {"the signals from the model, the alignment and the referents from its re-export, then the model",
         {InIfc4x3(kPositionsReferentsAndSignals), InIfc4x3(Reexported(kPositionsReferentsAndSignals)),
          InIfc4x3(kPositionsReferentsAndSignals)},
         kAlignmentAndReferentsThenSignals, kReferentsAndSignalsFacts},
        // A version relating R2, or W2, by a relationship of its own that its
        // user hid: that one comes back for the member the first copy keeps,
        // which the first copy's relationship of the shared GlobalId relates
        // so already, though the version's copy of it does not.
        {"a version positioning R2 apart, R2 hidden in it",
         {kPositionedTogether, kPositionedApart}, {"--hide", "2:#32"}, kAlignedFacts},
        {"a version assigning W2 to the group apart, W2 hidden in it",
         {kContained + "#30=IFCGROUP('0Group0000000000000001',#5,'G',$,$);\n"
                       "#31=IFCRELASSIGNSTOGROUP('0Assigns00000000000001',#5,$,$,(#22,#24),$,#30);\n",
          kContained + "#30=IFCGROUP('0Group0000000000000001',#5,'G',$,$);\n"
                       "#31=IFCRELASSIGNSTOGROUP('0Assigns00000000000001',#5,$,$,(#22),$,#30);\n"
                       "#32=IFCRELASSIGNSTOGROUP('0Assigns00000000000002',#5,$,$,(#24),$,#30);\n"},
         {"--hide", "2:#24"},
         {"IFCGROUP G", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 assigned-to G", "W1 contained-in S1",
          "W2 assigned-to G", "W2 contained-in S1", "W3 contained-in S1"}},
        // A re-export names an owner history where the model names none:
        // the nesting and the assignment, under GlobalIds of their own, say
        // what the model's say, and are written once.
        {"a re-export naming owner histories where the model names none",
         {kPorted, kPortedReexported}, {},
         {"IFCDISTRIBUTIONPORT P1", "IFCGROUP G1", "IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "P1 nested-in W1",
          "W1 assigned-to G1", "W1 contained-in S1"}},
    };
    static const std::vector<KeepCase> withSayings = [] {
        std::vector<KeepCase> all = cases;
        // A later version adds, under a GlobalId of its own and with or
        // without an owner history, a relationship between the ends of one
        // of the first model's that says something else of them: both are
        // written.
        static std::deque<std::string> names;
        for (const Saying& saying : Sayings())
            for (const char* history : {"#5", "$"}) {
                names.push_back(std::string("a later version adds ") + saying.what +
                                (*history == '$' ? ", naming no owner history" : ""));
                const std::string first = kConnectable + saying.data(100, "0Said00000000000000001", "#5", false);
                all.push_back({names.back().c_str(),
                               {first, first + saying.data(110, "1Said00000000000000002", history, true)},
                               {},
                               Plus(kConnectableFacts, saying.facts)});
            }
        // Each copy's user hid the wall the other copy keeps, so that each
        // copy's connection comes back by its ends; the later one differs
        // only in the point its geometry names, which its deletion took
        // out with it: it is written beside, in every schema.
        static const std::vector<std::pair<const char*, std::string (*)(const std::string&)>> schemas = {
            {"IFC4", [](const std::string& data) { return data; }}, {"IFC2X3", &InIfc2x3}, {"IFC4X3_ADD2", &InIfc4x3}};
        for (const auto& [schema, in] : schemas) {
            const Saying& atAPoint = Sayings()[0];
            names.push_back(std::string("a later version adds ") + atAPoint.what + ", each copy hiding the other wall, " +
                            schema);
            const std::string first = kContained + atAPoint.data(100, "0Said00000000000000001", "#5", false);
            all.push_back({names.back().c_str(),
                           {in(first), in(first + atAPoint.data(110, "1Said00000000000000002", "#5", true))},
                           {"--hide", "1:24", "--hide", "2:22"},
                           Plus({"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1", "W2 contained-in S1",
                                 "W3 contained-in S1"},
                                atAPoint.facts)});
        }
        // A version re-points the path connection of its GlobalId (W1 to W3
        // where the first file connects W1 to W2), both numbered: both are
        // written, whichever comes first and whichever wall either copy's
        // user left out.
        for (const bool versionFirst : {false, true})
            for (const char* hidden : {"", "1:22", "1:24", "1:26", "2:22", "2:24", "2:26"}) {
                names.push_back(std::string("a version re-pointing a path connection") +
                                (versionFirst ? ", merged first" : "") + (*hidden ? ", hiding " : "") + hidden);
                const std::string model = kContained + PathConnection(70, "#22", "#24", 1);
                const std::string version = kContained + PathConnection(70, "#22", "#26", 1);
                all.push_back({names.back().c_str(),
                               versionFirst ? std::vector<std::string>{version, model}
                                            : std::vector<std::string>{model, version},
                               *hidden ? std::vector<std::string>{"--hide", hidden} : std::vector<std::string>{},
                               {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1",
                                "W1 path-connects W2 ATSTART/ATEND", "W1 path-connects W3 ATSTART/ATEND",
                                "W2 contained-in S1", "W3 contained-in S1"}});
            }
        // W1 and W2 each have a set 'Constraints' of their own, holding the
        // same, and share a third of that name; the files number their
        // sets and relationships in file order, each writing the three in
        // another order: each wall keeps both its sets, whichever wall the
        // first copy's user left out (two sets of one name, as the inputs).
        {
            struct Given {
                const char* set;
                const char* value;
                const char* walls;
            };
            const Given given[] = {{"own W1", "x", "#22"}, {"shared", "s", "#22,#24"}, {"own W2", "x", "#24"}};
            auto inOrder = [&](const std::vector<int>& order) {
                std::string data = kContained;
                int k = 1, number = 50;
                for (int i : order) {
                    data += SetGiven(number, Numbered(k), "Constraints", given[i].value, Numbered(k + 1), given[i].walls);
                    k += 2;
                    number += 3;
                }
                return data;
            };
            const std::vector<std::vector<int>> orders = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
            for (size_t first : {size_t{0}, orders.size() - 1})
                for (size_t later = 0; later < orders.size(); ++later) {
                    if (later == first) continue;
                    for (const char* hidden : {"", "1:22", "1:24"}) {
                        names.push_back("walls with own and shared sets of one name, numbered in orders " +
                                        std::to_string(first) + " and " + std::to_string(later) +
                                        (*hidden ? std::string(", hiding ") + hidden : std::string()));
                        all.push_back(
                            {names.back().c_str(),
                             {inOrder(orders[first]), inOrder(orders[later])},
                             *hidden ? std::vector<std::string>{"--hide", hidden} : std::vector<std::string>{},
                             {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", "W1 contained-in S1",
                              "W1 set Constraints {P=s}", "W1 set Constraints {P=x}", "W2 contained-in S1",
                              "W2 set Constraints {P=s}", "W2 set Constraints {P=x}", "W3 contained-in S1"},
                             true});
                    }
                }
        }
        // In IFC2X3 aggregation and nesting are one role (an object
        // decomposes once, by the one or the other): a version that
        // aggregates into W2 the proxy X its model nests in W1, or the other
        // way round, gives X no second whole.
        {
            auto decomposed = [](const std::string& relationship, const std::string& id, const std::string& whole) {
                return InIfc2x3(kContained + "#60=IFCBUILDINGELEMENTPROXY('0Proxy00000000000000001',#5,'X',$,$,#21,$,$,$);\n"
                                "#61=" + relationship + "('" + id + "',#5,$,$," + whole + ",(#60));\n");
            };
            const std::string nested = decomposed("IFCRELNESTS", "0Nests0000000000000001", "#22");
            const std::string aggregated = decomposed("IFCRELAGGREGATES", "0Parts0000000000000001", "#24");
            for (const bool nestedFirst : {true, false}) {
                names.push_back(std::string("an IFC2X3 proxy ") + (nestedFirst ? "nested" : "aggregated") +
                                " in the model and " + (nestedFirst ? "aggregated" : "nested") + " in its version");
                all.push_back({names.back().c_str(),
                               nestedFirst ? std::vector<std::string>{nested, aggregated}
                                           : std::vector<std::string>{aggregated, nested},
                               {},
                               {"IFCWALL W1", "IFCWALL W2", "IFCWALL W3", nestedFirst ? "X nested-in W1" : "X decomposes W2",
                                "W1 contained-in S1", "W2 contained-in S1", "W3 contained-in S1"}});
            }
        }
        // IFC2X3 holds a sequence's lag as a number, not as a resource it
        // names.
        const std::string tasks2x3 =
            InIfc2x3(Edited(kConnectable, {{"'T1',$,$,$,$,$,$,.F.,$,$,$", "'T1',$,$,'T1',$,$,.F.,$"},
                                           {"'T2',$,$,$,$,$,$,.F.,$,$,$", "'T2',$,$,'T2',$,$,.F.,$"}}));
        auto sequence2x3 = [](int n, const std::string& id, const std::string& lag) {
            return At(n) + "=IFCRELSEQUENCE('" + id + "',#5,$,$,#90,#91," + lag + ",.FINISH_START.);\n";
        };
        const std::string first2x3 = tasks2x3 + sequence2x3(100, "0Said00000000000000001", "86400.");
        all.push_back({"a later IFC2X3 version adds a sequence of another time lag",
                       {first2x3, first2x3 + sequence2x3(110, "1Said00000000000000002", "172800.")},
                       {},
                       Plus(kConnectableFacts,
                            {"T1 sequence T2 FINISH_START lag 86400.", "T1 sequence T2 FINISH_START lag 172800."})});
        // The same for a structural member's connection whose coordinate
        // system stands elsewhere, each copy hiding the member or the joint.
        {
            const std::string structure =
                Edited(kContained, {{"(#22,#24,#26),#15", "(#22,#24,#26,#90,#91),#15"}}) +
                "#89=IFCDIRECTION((0.,0.,1.));\n"
                "#90=IFCSTRUCTURALCURVEMEMBER('0Member000000000000001',#5,'M1',$,$,#21,$,.RIGID_JOINED_MEMBER.,#89);\n"
                "#91=IFCSTRUCTURALPOINTCONNECTION('0Joint0000000000000001',#5,'J1',$,$,#21,$,$,$);\n";
            auto joined = [](int n, const std::string& id, const char* x) {
                return At(n) + "=IFCCARTESIANPOINT((" + x + ",0.,0.));\n" + At(n + 1) + "=IFCAXIS2PLACEMENT3D(" + At(n) +
                       ",$,$);\n" + At(n + 2) + "=IFCRELCONNECTSSTRUCTURALMEMBER('" + id + "',#5,$,$,#90,#91,$,$,$," +
                       At(n + 1) + ");\n";
            };
            const std::string first = structure + joined(100, "0Said00000000000000001", "0.");
            all.push_back({"a later version adds a structural connection elsewhere, each copy hiding the other end",
                           {first, first + joined(110, "1Said00000000000000002", "1000.")},
                           {"--hide", "1:91", "--hide", "2:90"},
                           {"IFCSTRUCTURALCURVEMEMBER M1", "IFCSTRUCTURALPOINTCONNECTION J1", "IFCWALL W1", "IFCWALL W2",
                            "IFCWALL W3", "J1 contained-in S1", "M1 contained-in S1", "M1 joins J1 at (0.,0.,0.)",
                            "M1 joins J1 at (1000.,0.,0.)", "W1 contained-in S1", "W2 contained-in S1",
                            "W3 contained-in S1"}});
        }
        // A re-export by another application gives each of them under a
        // GlobalId of its own, naming its owner history or none, and names
        // and describes the path connection: each says what the first
        // model's says, and is written once.
        std::string first = kConnectable, reexport = Edited(kConnectable, {{"'1','A','A'", "'2','B','B'"}});
        std::vector<std::string> once = kConnectableFacts;
        int number = 100;
        bool named = false;
        for (const Saying& saying : Sayings()) {
            const std::string n = std::to_string(number);
            first += saying.data(number, "0Said" + n + "00000000000001", "#5", false);
            reexport += saying.data(number, "2Said" + n + "00000000000001", (named = !named) ? "#5" : "$", false);
            once.push_back(saying.facts[0]);
            number += 10;
        }
        all.push_back({"a re-export of connections, a sequence and an assignment, some naming no owner history",
                       {first, Edited(reexport, {{"'2Said11000000000000001',$,$,$",
                                                  "'2Said11000000000000001',$,'Joint','W1 ends at W2'"}})},
                       {},
                       once});
        return all;
    }();
    return withSayings;
}

// The GlobalIds of a file's rooted statements (a 22-character first
// string), those of its relationships apart.
struct GlobalIdsOf {
    std::set<std::string> all, ofRelationships;
    explicit GlobalIdsOf(const std::string& text) {
        for (const testsupport::StepRecord& record : testsupport::DataRecords(text)) {
            const std::vector<std::string> fields = testsupport::TopLevel(record.arguments);
            if (fields.empty() || fields[0].size() != 24 || fields[0][0] != '\'') continue;
            all.insert(fields[0]);
            if (record.type.rfind("IFCREL", 0) == 0) ofRelationships.insert(fields[0]);
        }
    }
};

class KeepDecisions : public CliTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(KeepDecisions, TheMergedFileRelatesWhatTheModelsSay) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const KeepCase& c = KeepCases()[GetParam()];
    std::vector<fs::path> files;
    for (size_t k = 0; k < c.files.size(); ++k) {
        files.push_back(dir / ("model" + std::to_string(k + 1) + ".ifc"));
        std::ofstream(files.back(), std::ios::binary) << StepOf(c.files[k]);
    }
    std::string text;
    if (c.asInvalidAsItsInputs) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--guid", "keep", "--output", (dir / "merged.ifc").string()});
        for (const fs::path& file : files) args.push_back(file.string());
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        text = ReadAll(dir / "merged.ifc");
    } else {
        text = MergedValidly(c.args, true, files, c.what);
    }
    ASSERT_FALSE(text.empty()) << c.what;
    std::vector<std::string> expected = c.facts;
    expected.insert(expected.end(), std::begin(kStoreyFacts), std::end(kStoreyFacts));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> written = FactsOf(text);
    std::erase(written, "Site decomposes P");
    EXPECT_EQ(written, expected) << c.what;
    const std::set<std::string> relationshipIds = GlobalIdsOf(text).ofRelationships;
    for (const std::string& id : c.globalIdsKept)
        EXPECT_TRUE(relationshipIds.count("'" + id + "'")) << c.what << ": no relationship holds " << id;
    // The log names only GlobalIds the merged file holds.
    static const std::regex quotedGlobalId("\"([0-9A-Za-z_$]{22})\"");
    const std::string log = ReadAll(dir / "model1_IFC_LOG.txt");
    const std::set<std::string> held = GlobalIdsOf(text).all;
    for (std::sregex_iterator m(log.begin(), log.end(), quotedGlobalId), end; m != end; ++m) {
        if (held.count("'" + (*m)[1].str() + "'")) continue;
        const size_t from = log.rfind('\n', static_cast<size_t>(m->position())), to = log.find('\n', m->position());
        ADD_FAILURE() << c.what << ": the log names " << (*m)[1] << " in\n"
                      << log.substr(from == std::string::npos ? 0 : from + 1, to - (from == std::string::npos ? 0 : from + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepDecisions, ::testing::Range<size_t>(0, KeepCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return CaseName(KeepCases()[info.param].what); });

// A proxy X1 the storey contains that W1 nests or aggregates too. The host
// hangs X1 under whichever of the two relationships the file gives first;
// what a hide keeps is the same in either order: X1 stays, and its whole
// W1 is written for it without its geometry (as a hidden beam is for its
// bars), with the relationship, in a copy whose records are reversed or
// not, whichever copy comes first.
TEST_F(CliTest, WhatAHideKeepsDoesNotDependOnTheOrderOfTheRecords) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const struct Whole {
        const char* relationship;
        const char* fact;
    } wholes[] = {{"IFCRELNESTS", "X1 nested-in W1"}, {"IFCRELAGGREGATES", "X1 decomposes W1"}};
    const struct Form {
        const char* what;
        std::vector<std::string> args;
        bool wallsInEveryCopyHidden;
    } forms[] = {
        {"the walls hidden in every file", {"--hide", "IfcWall"}, true},
        {"the walls hidden in each copy", {"--hide", "1:IfcWall", "--hide", "2:IfcWall"}, true},
        {"the walls hidden in the first copy", {"--hide", "1:IfcWall"}, false},
        {"nothing hidden", {}, false},
    };
    for (const Whole& whole : wholes) {
        const std::string model = Edited(kContained, {{"(#22,#24,#26),#15", "(#22,#24,#26,#30),#15"}}) +
                                  "#30=IFCBUILDINGELEMENTPROXY('0Proxy0000000000000001',#5,'X1',$,$,#21,$,$,$);\n" +
                                  "#41=" + whole.relationship + "('0PartOf0000000000000001',#5,$,$,#22,(#30));\n";
        const std::string reversed = testsupport::LinesReversed(model);
        for (const Form& form : forms) {
            std::vector<std::string> expected = {"IFCWALL W1", "W1 contained-in S1",
                                                 "X1 contained-in S1", whole.fact};
            if (!form.wallsInEveryCopyHidden)
                expected.insert(expected.end(), {"IFCWALL W2", "IFCWALL W3", "W2 contained-in S1", "W3 contained-in S1"});
            expected.insert(expected.end(), std::begin(kStoreyFacts), std::end(kStoreyFacts));
            std::sort(expected.begin(), expected.end());
            for (const bool firstReversed : {false, true})
                for (const bool secondReversed : {false, true}) {
                    const std::string what = std::string(whole.relationship) + ", " + form.what +
                                             (firstReversed ? ", the first copy reversed" : "") +
                                             (secondReversed ? ", the second copy reversed" : "");
                    const std::vector<fs::path> files = {dir / "model1.ifc", dir / "model2.ifc"};
                    std::ofstream(files[0], std::ios::binary) << StepOf(firstReversed ? reversed : model);
                    std::ofstream(files[1], std::ios::binary) << StepOf(secondReversed ? reversed : model);
                    const std::string text = MergedValidly(form.args, true, files, what);
                    if (text.empty()) continue;
                    std::vector<std::string> written = FactsOf(text);
                    std::erase(written, "Site decomposes P");
                    EXPECT_EQ(written, expected) << what;
                }
        }
    }
}

// W3 and a namesake under its GlobalId, alike in all but their place, as
// an exporter that copies a wall with its GlobalId writes them; the copy
// trades their numbers. Where a copy leaves one out, the holder that stands
// for it is the one at its place; where none does, either pairing writes
// the same walls. Each is written once, at its own place.
TEST_F(CliTest, RepeatsAlikeButInTheirPlaceKeepTheirPlaces) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string model = Edited(kContained, {{"(#22,#24,#26),#15", "(#22,#24,#26,#28),#15"}}) +
                              "#32=IFCCARTESIANPOINT((5000.,0.,0.));\n#33=IFCAXIS2PLACEMENT3D(#32,$,$);\n"
                              "#34=IFCLOCALPLACEMENT(#12,#33);\n"
                              "#28=IFCWALL('0Wall00000000000000003',#5,'W3',$,$,#34,$,$,$);\n";
    const std::string traded = Traded(model, 26, 28);
    const struct Form {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> args;
    } forms[] = {
        {"nothing left out", {model, traded}, {}},
        {"the one away from the origin out of the first copy", {model, traded}, {"--hide", "1:28"}},
        {"the one at the origin out of the first copy", {model, traded}, {"--hide", "1:26"}},
        {"the one away from the origin out of the second copy", {model, traded}, {"--hide", "2:26"}},
        {"three files, the one away from the origin out of the first copy",
         {model, traded, Renumbered(model, 1000)}, {"--hide", "1:28"}},
        {"three files, it out of the first two copies",
         {model, traded, Renumbered(traded, 1000)}, {"--hide", "1:28", "--hide", "2:26"}},
    };
    for (const Form& form : forms) {
        std::vector<fs::path> files;
        for (size_t k = 0; k < form.files.size(); ++k) {
            files.push_back(dir / ("model" + std::to_string(k + 1) + ".ifc"));
            std::ofstream(files.back(), std::ios::binary) << StepOf(form.files[k]);
        }
        const std::string text = MergedValidly(form.args, true, files, form.what);
        if (text.empty()) continue;
        // Where each W3 stands: the first coordinate of its placement's
        // location.
        std::map<std::string, std::vector<std::string>> attributes;
        for (const testsupport::StepRecord& record : testsupport::DataRecords(text))
            attributes[record.number] = testsupport::TopLevel(record.arguments);
        auto at = [&](const std::string& number, size_t place) {
            const std::vector<std::string>& of = attributes[number];
            return place < of.size() ? of[place] : std::string();
        };
        std::vector<std::string> places;
        for (const testsupport::StepRecord& record : testsupport::DataRecords(text))
            if (record.type == "IFCWALL" && at(record.number, 2) == "'W3'") {
                const std::string location = at(at(at(record.number, 5), 1), 0);
                const std::string coordinates = at(location, 0);
                places.push_back(coordinates.substr(1, coordinates.find(',') - 1));
            }
        std::sort(places.begin(), places.end());
        EXPECT_EQ(places, (std::vector<std::string>{"0.", "5000."})) << form.what;
    }
}

}  // namespace

namespace {

// Two wall types of one family listing the same two sets, W1 typed by WT1
// and W2 by WT2; `sets` and `relationships` end the GlobalIds of the sets
// and of the typing relationships, which a re-export gives anew.
std::string SharedTypeSets(const std::string& sets, const std::string& relationships) {
    return std::string(kTwoStoreys) +
           "#30=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v'),$);\n"
           "#31=IFCPROPERTYSET('0SharedSetA00000000" + sets + "',#5,'Pset_A',$,(#30));\n"
           "#32=IFCPROPERTYSINGLEVALUE('Q',$,IFCLABEL('w'),$);\n"
           "#33=IFCPROPERTYSET('0SharedSetB00000000" + sets + "',#5,'Pset_B',$,(#32));\n"
           "#34=IFCWALLTYPE('0WallType0000000000001',#5,'WT1',$,$,(#31,#33),$,$,$,.STANDARD.);\n"
           "#35=IFCWALLTYPE('0WallType0000000000002',#5,'WT2',$,$,(#31,#33),$,$,$,.STANDARD.);\n"
           "#36=IFCRELDEFINESBYTYPE('0Typing0000000000001" + relationships + "',#5,$,$,(#22),#34);\n"
           "#37=IFCRELDEFINESBYTYPE('0Typing0000000000002" + relationships + "',#5,$,$,(#24),#35);\n"
           "#38=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey000000000001" + relationships +
           "',#5,$,$,(#22,#24,#26),#15);\n";
}

}  // namespace

// A model merged with its re-export, an object of one of the types hidden
// in the first copy: the type comes from the re-export, and the sets it
// lists, which the model's other type lists too, are the model's, written
// once.
TEST_F(CliTest, ATypesSharedSetsSaidAlreadyAreWrittenOnce) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const fs::path model = dir / "model.ifc", reexport = dir / "reexport.ifc";
    std::ofstream(model, std::ios::binary) << StepOf(SharedTypeSets("001", "A"));
    std::ofstream(reexport, std::ios::binary) << StepOf(SharedTypeSets("002", "B"));
    const std::string text = MergedValidly({"--hide", "1:22"}, true, model, reexport, "shared type sets");
    ASSERT_FALSE(text.empty());
    static const std::regex set("\n#[0-9]+=IFCPROPERTYSET\\(");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), set), std::sregex_iterator()), 2) << text;
    static const std::regex typeSets("IFCWALLTYPE\\('[^']*',#[0-9]+,'WT[12]',\\$,\\$,(\\([#0-9,]*\\))");
    std::vector<std::string> listed;
    for (std::sregex_iterator at(text.begin(), text.end(), typeSets), end; at != end; ++at) listed.push_back((*at)[1]);
    ASSERT_EQ(listed.size(), 2u) << text;
    EXPECT_EQ(listed[0], listed[1]) << text;
    const std::vector<std::string> facts = FactsOf(text);
    EXPECT_NE(std::find(facts.begin(), facts.end(), "W1 typed-by WT1"), facts.end()) << text;
}

// Copies that write no object in common but the project, the first leaving
// the alignment out and the second writing it as the whole of its referents,
// share an object all the same: the GlobalId answer decides what is written,
// and without a terminal, unanswered, the merge is stopped as for any
// shared object.
TEST_F(CliTest, TheGlobalIdQuestionIsAskedWhereACopyLeftOutIsTheSharedObject) {
    if (!StepParser::FindSchema(L"IFC4X3_ADD2")) GTEST_SKIP() << "the toolkit has no IFC4X3_ADD2 classes";
    const fs::path first = dir / "first.ifc", second = dir / "second.ifc", merged = dir / "merged.ifc";
    std::ofstream(first, std::ios::binary) << StepOf(kSignalled);
    std::ofstream(second, std::ios::binary) << StepOf(kSignalled);
    const RunResult r = Run({"--mode", "selected", "--select", "1:IfcSignal", "--select", "2:IfcReferent", "--output",
                             merged.string(), first.string(), second.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(fs::exists(merged));
}

// Models whose types list a set of one GlobalId holding the same. Two
// models: WT1 of W1 in the first, WT2 of a new wall W4 in the second (which
// may give the set to W4 by a relationship too); where the schema lets one
// type only list a set (IFC2X3 and before), the later type lists a copy of
// its own, under a GlobalId of its own; the later schemas write the set
// once, listed by both. A further copy of the second model adds nothing. A
// model whose own two types list the set together (its exporter breaks the
// bound) is merged as it holds it, whichever copy writes which type: the
// types share the set, and no GlobalId is made. A copy whose type has a
// GlobalId of its own, and a re-export whose type and set have, in any
// order: each type lists a set of its own.
TEST_F(CliTest, ASetTheTypesOfTwoModelsListIsListedByOneTypeWhereTheSchemaBoundsIt) {
    const std::string set = "#50=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v'),$);\n"
                            "#51=IFCPROPERTYSET('0SetA00000000000000001',#5,'Pset_A',$,(#50));\n";
    const std::string firstType = "#72=IFCWALLTYPE('0WallType0000000000001',#5,'WT1',$,$,(#51),$,$,$,.STANDARD.);\n"
                                  "#73=IFCRELDEFINESBYTYPE('0Typing000000000000001',#5,$,$,(#22),#72);\n";
    const std::string first = kContained + set + firstType;
    const std::string second = kWithW4 + set +
                               "#74=IFCWALLTYPE('0WallType0000000000002',#5,'WT2',$,$,(#51),$,$,$,.STANDARD.);\n"
                               "#75=IFCRELDEFINESBYTYPE('0Typing000000000000002',#5,$,$,(#28),#74);\n";
    const std::string giving = second + "#76=IFCRELDEFINESBYPROPERTIES('0GivesA000000000000001',#5,$,$,(#28),#51);\n";
    const std::string own = first + "#74=IFCWALLTYPE('0WallType0000000000002',#5,'WT2',$,$,(#51),$,$,$,.STANDARD.);\n"
                                    "#75=IFCRELDEFINESBYTYPE('0Typing000000000000002',#5,$,$,(#24),#74);\n";
    // The same records written last to first.
    std::string ownReordered;
    for (size_t at = 0; at < own.size();) {
        const size_t line = own.find('\n', at) + 1;
        ownReordered.insert(0, own.substr(at, line - at));
        at = line;
    }
    const std::string retyped = Edited(first, {{"0WallType0000000000001", "1WallType0000000000001"}});
    const std::string reexported =
        Edited(first, {{"0WallType0000000000001", "2WallType0000000000001"}, {"0SetA00000000000000001", "2SetA00000000000000001"}});
    const std::map<std::string, int> ownFacts = {{"W1 typed-by WT1", 1}, {"W2 typed-by WT2", 1},
                                                 {"WT1 holds-set Pset_A {P=v}", 1}, {"WT2 holds-set Pset_A {P=v}", 1}};
    const std::map<std::string, int> threeFacts = {{"W1 typed-by WT1", 1}, {"WT1 holds-set Pset_A {P=v}", 3}};
    const struct Schema {
        const char* name;
        bool bounded;
        bool everyRow;
    } schemas[] = {{"IFC2X2_FINAL", true, false}, {"IFC2X3", true, true}, {"IFC4", false, true}, {"IFC4X3_ADD2", false, false}};
    const struct Form {
        const char* what;
        std::vector<const std::string*> files;
        std::vector<std::string> hides;
        // Property sets written where the schema bounds them to one type, and
        // where it does not; of them under a GlobalId no input holds (the
        // later types' copies where the schema bounds them).
        size_t bounded, unbounded, fresh;
        // Whether WT1 and WT2 list one set, as the model that has both does.
        bool together;
        std::map<std::string, int> facts;
    } forms[] = {
        {"two files", {&first, &second}, {}, 2, 1, 1, false,
         {{"W1 typed-by WT1", 1}, {"W4 typed-by WT2", 1}, {"WT1 holds-set Pset_A {P=v}", 1}, {"WT2 holds-set Pset_A {P=v}", 1}}},
        {"the second file twice", {&first, &second, &second}, {}, 2, 1, 1, false,
         {{"W1 typed-by WT1", 1}, {"W4 typed-by WT2", 1}, {"WT1 holds-set Pset_A {P=v}", 1}, {"WT2 holds-set Pset_A {P=v}", 1}}},
        {"the second giving the set to W4 too", {&first, &giving}, {}, 2, 1, 1, false,
         {{"W1 typed-by WT1", 1}, {"W4 typed-by WT2", 1}, {"WT1 holds-set Pset_A {P=v}", 1},
          {"WT2 holds-set Pset_A {P=v}", 1}, {"W4 set Pset_A {P=v}", 1}}},
        {"a model whose two types list the set, W1 hidden in the first copy", {&own, &own}, {"--hide", "1:22"}, 1, 1, 0, true,
         ownFacts},
        {"a model written last to first and the model, W2 hidden in the first", {&ownReordered, &own}, {"--hide", "1:24"}, 1,
         1, 0, true, ownFacts},
        {"a model whose two types list the set three times, W1 hidden in the first, W2 in the second",
         {&own, &ownReordered, &own}, {"--hide", "1:22", "--hide", "2:24"}, 1, 1, 0, true, ownFacts},
        {"the first model, then a version whose two types list the set", {&first, &own}, {}, 1, 1, 0, true, ownFacts},
        {"a version whose two types list the set, then the first model", {&own, &first}, {}, 1, 1, 0, true, ownFacts},
        {"the model, a copy retyped, a re-export", {&first, &retyped, &reexported}, {}, 3, 2, 1, false, threeFacts},
        {"a copy retyped, the model, a re-export", {&retyped, &first, &reexported}, {}, 3, 2, 1, false, threeFacts},
        {"a re-export, a copy retyped, the model", {&reexported, &retyped, &first}, {}, 3, 2, 1, false, threeFacts},
        {"the model, a copy retyped", {&first, &retyped}, {}, 2, 1, 1, false,
         {{"W1 typed-by WT1", 1}, {"WT1 holds-set Pset_A {P=v}", 2}}},
        {"a copy retyped, a re-export", {&retyped, &reexported}, {}, 2, 2, 0, false,
         {{"W1 typed-by WT1", 1}, {"WT1 holds-set Pset_A {P=v}", 2}}},
    };
    // The first three rows in every schema, the others in one that bounds
    // the set to a type and one that does not.
    const size_t everySchema = 3;
    static const std::regex setAt("\n(#[0-9]+)=IFCPROPERTYSET\\(('[^']*')");
    static const std::regex typeSets("IFCWALLTYPE\\('[^']*',#[0-9]+,'(WT[12])',\\$,\\$,\\((#[0-9]+)\\)");
    for (const Schema& schema : schemas) {
        if (!StepParser::FindSchema(Utf8ToWide(schema.name).c_str())) continue;
        for (const Form& form : forms) {
            if (&form - forms >= static_cast<std::ptrdiff_t>(everySchema) && !schema.everyRow) continue;
            const std::string what = std::string(schema.name) + ", " + form.what;
            // The older schemas' walls as IFC2X3 holds them.
            auto written = [&](const std::string& data) {
                static const std::regex named("FILE_SCHEMA\\(\\('[A-Z0-9_]+'\\)\\)");
                return std::regex_replace(StepOf(schema.bounded ? InIfc2x3(data) : data), named,
                                          "FILE_SCHEMA(('" + std::string(schema.name) + "'))");
            };
            std::vector<std::string> args = form.hides;
            const fs::path merged = dir / "merged.ifc";
            args.insert(args.end(), {"--guid", "keep", "--output", merged.string()});
            std::set<std::string> inputIds;
            for (size_t k = 0; k < form.files.size(); ++k) {
                const std::string text = written(*form.files[k]);
                for (std::sregex_iterator at(text.begin(), text.end(), setAt), end; at != end; ++at)
                    inputIds.insert((*at)[2]);
                args.push_back((dir / ("file" + std::to_string(k) + ".ifc")).string());
                std::ofstream(args.back(), std::ios::binary) << text;
            }
            const RunResult r = Run(args);
            ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
            // The merged file breaks the bound as often as the model that
            // breaks it, and keeps every other rule.
            const validity::Report report = validity::CheckFile(merged);
            EXPECT_TRUE(report.Without(validity::kListedByOneType).Valid()) << what << ": " << report.Describe();
            EXPECT_EQ(report.Count(validity::kListedByOneType), schema.bounded && form.together ? 1u : 0u)
                << what << ": " << report.Describe();
            const std::string text = ReadAll(merged);
            std::map<std::string, std::string> globalIdOf;
            size_t fresh = 0;
            for (std::sregex_iterator at(text.begin(), text.end(), setAt), end; at != end; ++at) {
                globalIdOf[(*at)[1]] = (*at)[2];
                fresh += inputIds.count((*at)[2]) ? 0 : 1;
            }
            EXPECT_EQ(globalIdOf.size(), schema.bounded ? form.bounded : form.unbounded) << what << "\n" << text;
            EXPECT_EQ(fresh, schema.bounded ? form.fresh : 0u) << what << "\n" << text;
            // The first file's first type lists the set under its GlobalId.
            std::smatch listedFirst;
            ASSERT_TRUE(std::regex_search(text, listedFirst, typeSets)) << what << "\n" << text;
            EXPECT_TRUE(inputIds.count(globalIdOf[listedFirst[2]])) << what << "\n" << text;
            std::map<std::string, std::set<std::string>> listed;
            for (std::sregex_iterator at(text.begin(), text.end(), typeSets), end; at != end; ++at)
                listed[(*at)[1]].insert((*at)[2]);
            if (listed.count("WT2") != 0) {
                EXPECT_EQ(listed["WT1"] == listed["WT2"], form.together || !schema.bounded) << what << "\n" << text;
            }
            const std::vector<std::string> facts = FactsOf(text);
            for (const auto& [fact, count] : form.facts)
                EXPECT_EQ(std::count(facts.begin(), facts.end(), fact), count) << what << ": " << fact << "\n" << text;
        }
    }
}

// A real IFC2X3 model merged with a re-export of it that gives its types
// GlobalIds of their own (their sets keep theirs): each later type lists
// sets of its own, and no set is listed by two types.
TEST_F(CliTest, TheTypesOfARealModelsReexportListSetsOfTheirOwn) {
    const fs::path corpus = fs::path(BREVANT_CORPUS_DIR) / "duplex.ifc";
    if (!fs::exists(corpus) || !StepParser::FindSchema(L"IFC2X3")) GTEST_SKIP() << "corpus file not available";
    const std::string model = ReadAll(corpus);
    static const std::regex typeId("(=IFC(?:[A-Z]*TYPE|DOORSTYLE|WINDOWSTYLE)\\(')[0-9A-Za-z_$]");
    const std::string retyped = std::regex_replace(model, typeId, "$1Z");
    ASSERT_NE(retyped, model);
    const fs::path first = dir / "model.ifc", second = dir / "retyped.ifc", merged = dir / "merged.ifc";
    std::ofstream(first, std::ios::binary) << model;
    std::ofstream(second, std::ios::binary) << retyped;
    const RunResult r = Run({"--guid", "keep", "--output", merged.string(), first.string(), second.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const validity::Report report = validity::CheckFile(merged);
    EXPECT_EQ(validity::CheckStepText(model).Count(validity::kListedByOneType), 0u);
    EXPECT_EQ(report.Count(validity::kListedByOneType), 0u) << report.Describe();
    EXPECT_EQ(report.Count(validity::kUniqueGlobalIds), 0u) << report.Describe();
}

// A real IFC2X3 model whose door styles all list the first style's set (an
// exporter that shares one set breaks the schema's bound itself), merged
// with itself, the doors of one style hidden in the first copy: the style
// the second copy supplies lists the model's set, as the model has it, and
// no GlobalId is made.
TEST_F(CliTest, ARealModelWhoseTypesShareASetMergedWithItselfIsTheModel) {
    const fs::path corpus = fs::path(BREVANT_CORPUS_DIR) / "duplex.ifc";
    if (!fs::exists(corpus) || !StepParser::FindSchema(L"IFC2X3")) GTEST_SKIP() << "corpus file not available";
    // The records read line by line: a regular expression over the whole
    // file takes seconds.
    std::vector<std::string> records;
    {
        std::istringstream lines(ReadAll(corpus));
        for (std::string line; std::getline(lines, line);) records.push_back(line);
    }
    static const std::regex style("^(#([0-9]+)= *IFCDOORSTYLE\\('[^']*',#[0-9]+,'[^']*',\\$,\\$,)(\\([^)]*\\))(.*)");
    std::vector<std::string> styles;
    std::string shared;
    for (std::string& record : records) {
        std::smatch m;
        if (record.find("IFCDOORSTYLE(") == std::string::npos || !std::regex_match(record, m, style)) continue;
        if (shared.empty()) shared = m[3];
        styles.push_back(m[2]);
        record = m[1].str() + shared + m[4].str();
    }
    ASSERT_GE(styles.size(), 2u);
    // The doors the second style types, hidden in the first copy.
    std::vector<std::string> args = {"--guid", "keep", "--output", (dir / "merged.ifc").string()};
    const std::regex typing("IFCRELDEFINESBYTYPE\\('[^']*',#[0-9]+,\\$,\\$,\\(([^)]*)\\),#" + styles[1] + "\\);");
    static const std::regex number("#([0-9]+)");
    for (const std::string& record : records) {
        std::smatch typed;
        if (record.find("IFCRELDEFINESBYTYPE(") == std::string::npos || !std::regex_search(record, typed, typing)) continue;
        const std::string doors = typed[1];
        for (std::sregex_iterator at(doors.begin(), doors.end(), number), end; at != end; ++at)
            args.insert(args.end(), {"--hide", "1:" + (*at)[1].str()});
    }
    ASSERT_GT(args.size(), 4u);
    std::string model;
    for (const std::string& record : records) model += record + "\n";
    const fs::path input = dir / "sharing.ifc";
    std::ofstream(input, std::ios::binary) << model;
    args.insert(args.end(), {input.string(), input.string()});
    const RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadAll(dir / "merged.ifc");
    const size_t sharedSets = validity::CheckStepText(model).Count(validity::kListedByOneType);
    EXPECT_GT(sharedSets, 0u);
    EXPECT_EQ(validity::CheckStepText(text).Count(validity::kListedByOneType), sharedSets);
    // A root's GlobalId, of 22 characters, opens its record: "#N=IFCCLASS('...',".
    auto globalIds = [](const std::string& of) {
        std::set<std::string> ids;
        for (size_t at = of.find("\n#"); at != std::string::npos; at = of.find("\n#", at + 1)) {
            const size_t open = of.find_first_of("('\n", at + 1);
            if (open != std::string::npos && of.compare(open, 2, "('") == 0 && of.compare(open + 24, 2, "',") == 0)
                ids.insert(of.substr(open + 2, 22));
        }
        return ids;
    };
    const std::set<std::string> written = globalIds(text), given = globalIds(model);
    std::vector<std::string> made, lost;
    std::set_difference(written.begin(), written.end(), given.begin(), given.end(), std::back_inserter(made));
    std::set_difference(given.begin(), given.end(), written.begin(), written.end(), std::back_inserter(lost));
    EXPECT_TRUE(made.empty() && lost.empty()) << made.size() << " GlobalIds made, " << lost.size() << " lost";
}

// Two different models whose exporters number their sets' GlobalIds in file
// order: one GlobalId names the first model's set of W1 and the second's
// set of its own wall, holding other values, under the same name or another.
// Each wall keeps its own set with its values.
TEST_F(CliTest, SetsOfOtherObjectsUnderOneGlobalIdAreTwoSets) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    auto model = [](const std::string& name, const std::string& value) {
        return std::string(kTwoStoreys) +
               "#30=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('" + value + "'),$);\n"
               "#31=IFCPROPERTYSET('0NumberedSet0000000001',#5,'" + name + "',$,(#30));\n"
               "#32=IFCRELDEFINESBYPROPERTIES('0NumberedSet0000000002',#5,$,$,(#22),#31);\n"
               "#33=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey000000000001',#5,$,$,(#22,#24,#26),#15);\n";
    };
    // The second model's walls are its own, under GlobalIds of their own.
    const std::vector<std::pair<std::string, std::string>> ownWalls = {
        {"0Wall00000000000000001',#5,'W1'", "0Wall00000000000000011',#5,'X1'"},
        {"0Wall00000000000000002',#5,'W2'", "0Wall00000000000000012',#5,'X2'"},
        {"0Wall00000000000000003',#5,'W3'", "0Wall00000000000000013',#5,'X3'"}};
    const struct {
        const char* what;
        std::string name;
    } cases[] = {{"the same name", "Pset_A"}, {"another name", "Pset_B"}};
    for (const auto& c : cases) {
        const fs::path first = dir / "first.ifc", second = dir / "second.ifc";
        std::ofstream(first, std::ios::binary) << StepOf(model("Pset_A", "first"));
        std::ofstream(second, std::ios::binary) << StepOf(Edited(model(c.name, "second"), ownWalls));
        const std::string text = MergedValidly({}, true, first, second, c.what);
        ASSERT_FALSE(text.empty()) << c.what;
        const std::vector<std::string> facts = FactsOf(text);
        for (const std::string& fact : {std::string("W1 set Pset_A {P=first}"), "X1 set " + c.name + " {P=second}"})
            EXPECT_EQ(std::count(facts.begin(), facts.end(), fact), 1) << c.what << ": " << fact << "\n" << text;
    }
}

namespace {

// A later version that relates W1 in three containments (two of S2, one of
// S1, a fault of the file) beside a first model that contains each wall
// once; and a model that contains W1 twice in S1, its first copy's W1
// hidden.
const std::string kThreeContainmentsOfW1 =
    std::string(kTwoStoreys) +
    "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000003',#5,$,$,(#26,#22),#19);\n"
    "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#26,#22),#19);\n"
    "#42=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000002',#5,$,$,(#22,#24),#15);\n";
const std::string kTwoContainmentsOfW1 =
    std::string(kTwoStoreys) +
    "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000004',#5,$,$,(#22),#15);\n"
    "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000003',#5,$,$,(#24,#22),#15);\n";

}  // namespace

// However many further copies of a model come, with the same objects left
// out, the merged file is what it is with one: a copy adds nothing, also
// where its model relates an object twice in a role held once.
TEST_F(CliTest, FurtherCopiesOfAModelAddNothing) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    struct Form {
        const char* what;
        std::string first, later;
        std::vector<std::string> args;
    };
    const std::vector<Form> forms = {
        {"a version containing W1 three times", InIfc2x3(kContained), InIfc2x3(kThreeContainmentsOfW1), {}},
        {"a model containing W1 twice, its first copy's W1 hidden", kTwoContainmentsOfW1, kTwoContainmentsOfW1,
         {"--hide", "1:22"}},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        const fs::path first = dir / "first.ifc", later = dir / "later.ifc";
        std::ofstream(first, std::ios::binary) << StepOf(form.first);
        std::ofstream(later, std::ios::binary) << StepOf(form.later);
        std::vector<std::string> factsOfOne;
        for (int copies = 1; copies <= 3; ++copies) {
            std::vector<std::string> args = form.args;
            args.insert(args.end(), {"--guid", "keep", "--output", (dir / "merged.ifc").string(), first.string()});
            for (int k = 0; k < copies; ++k) args.push_back(later.string());
            const RunResult r = Run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<std::string> facts = FactsOf(ReadAll(dir / "merged.ifc"));
            if (copies == 1)
                factsOfOne = facts;
            else
                EXPECT_EQ(facts, factsOfOne) << copies << " copies";
        }
    }
}

namespace {

// The walls in S1 and a work schedule controlling three tasks in sequence,
// W1 assigned to T1 where `assigned`; with `history` "$" neither the walls,
// the tasks nor what relates them names an owner history, as the later
// schemas allow: nothing but those relationships then ties the tasks to the
// rest of the model. `walls` is the data of the walls and their containment.
std::string Scheduled(const std::string& walls, const std::string& history, bool assigned) {
    std::string data =
        walls +
        "#90=IFCTASK('0Task00000000000000001',#5,'T1',$,$,$,$,$,$,.F.,$,$,.CONSTRUCTION.);\n"
        "#91=IFCTASK('0Task00000000000000002',#5,'T2',$,$,$,$,$,$,.F.,$,$,.CONSTRUCTION.);\n"
        "#92=IFCTASK('0Task00000000000000003',#5,'T3',$,$,$,$,$,$,.F.,$,$,.CONSTRUCTION.);\n"
        "#93=IFCWORKSCHEDULE('0Schedule0000000000001',#5,'WS',$,$,$,'2026-01-01T00:00:00',$,$,$,$,"
        "'2026-01-01T00:00:00',$,$);\n"
        "#94=IFCRELASSIGNSTOCONTROL('0Controls0000000000001',#5,$,$,(#90,#91,#92),$,#93);\n"
        "#95=IFCRELSEQUENCE('0Sequence0000000000001',#5,$,$,#90,#91,$,.FINISH_START.,$);\n"
        "#96=IFCRELSEQUENCE('0Sequence0000000000002',#5,$,$,#91,#92,$,.FINISH_START.,$);\n";
    if (assigned) data += "#97=IFCRELASSIGNSTOPROCESS('0ToProcess000000000001',#5,$,$,(#22),$,#90,$);\n";
    if (history == "#5") return data;
    static const std::regex rooted("(=IFC(?:WALL|TASK|WORKSCHEDULE|RELASSIGNSTOCONTROL|RELSEQUENCE|"
                                   "RELASSIGNSTOPROCESS)\\('[^']*'),#5,");
    return std::regex_replace(data, rooted, "$1," + history + ",");
}

}  // namespace

// Tasks, their sequences and the schedule controlling them are objects the
// host does not list: they stay while the relationships that name them do,
// whether or not they or the walls name an owner history, whichever answer,
// with a copy or a version of their model, also where the walls a task was
// assigned are left out of one copy or of all.
TEST_F(CliTest, TasksAndTheirScheduleStayWithoutAnOwnerHistory) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    auto inIfc4 = [](const std::string& data) { return data; };
    const struct Form {
        const char* what;
        std::string (*in)(const std::string&);
        bool assigned;
        std::vector<std::string> args;
        size_t assignments[2];  // process assignments written, kept and new
    } forms[] = {
        {"tasks related to no wall", inIfc4, false, {}, {0, 0}},
        {"tasks related to no wall, IFC4X3_ADD2", &InIfc4x3, false, {}, {0, 0}},
        {"W1 assigned to T1", inIfc4, true, {}, {1, 2}},
        {"W1 assigned to T1, the walls hidden in the first copy", inIfc4, true, {"--hide", "1:IfcWall"}, {1, 1}},
        {"W1 assigned to T1, the walls hidden in every copy", inIfc4, true, {"--hide", "IfcWall"}, {0, 0}},
    };
    for (const Form& form : forms)
        for (const bool keep : {true, false})
            for (const bool ofAVersion : {false, true}) {
                std::vector<std::string> factsWithHistory;
                for (const char* history : {"#5", "$"}) {
                    const std::string what = std::string(form.what) + (keep ? ", keep" : ", new") +
                                             (ofAVersion ? ", with a version" : ", with a copy") +
                                             (*history == '$' ? ", naming no owner history" : "");
                    const fs::path first = dir / "model.ifc", later = dir / "later.ifc";
                    std::ofstream(first, std::ios::binary)
                        << StepOf(form.in(Scheduled(kContained, history, form.assigned)));
                    std::ofstream(later, std::ios::binary)
                        << StepOf(form.in(Scheduled(ofAVersion ? kWithW4 : kContained, history, form.assigned)));
                    const std::string text = MergedValidly(form.args, keep, first, later, what);
                    if (text.empty()) continue;
                    const size_t copies = keep ? 1 : 2;
                    EXPECT_EQ(Count(text, "=IFCTASK("), 3 * copies) << what;
                    EXPECT_EQ(Count(text, "=IFCRELSEQUENCE("), 2 * copies) << what;
                    EXPECT_EQ(Count(text, "=IFCWORKSCHEDULE("), copies) << what;
                    EXPECT_EQ(Count(text, "=IFCRELASSIGNSTOCONTROL("), copies) << what;
                    EXPECT_EQ(Count(text, "=IFCRELASSIGNSTOPROCESS("), form.assignments[keep ? 0 : 1]) << what;
                    // The owner history says nothing of what is written.
                    const std::vector<std::string> facts = FactsOf(text);
                    if (*history == '#')
                        factsWithHistory = facts;
                    else
                        EXPECT_EQ(testsupport::Difference(factsWithHistory, facts), "") << what;
                }
            }
}

namespace {

// W1, W2 and W3 in S1, W2 with a set of its own, and the walls connected
// W1 to W2 and W2 to W3; with `repeated`, W2 holds W1's GlobalId (a fault
// of the file, which gives each a GlobalId of its own in the merged file).
std::string ConnectedWalls(bool repeated, const std::string& firstConnection) {
    const std::string data = kContained + SetGiven(50, "0SetWall20000000000001", "Pset_Wall2", "w2", "0GivesWall200000000001", "#24") +
                             "#60=IFCRELCONNECTSPATHELEMENTS('0Path00000000000000001',#5,$,$,$," + firstConnection +
                             ",(),(),.ATEND.,.ATSTART.);\n"
                             "#61=IFCRELCONNECTSPATHELEMENTS('0Path00000000000000002',#5,$,$,$,#24,#26,(),(),.ATEND.,.ATSTART.);\n";
    return repeated ? Edited(data, {{"'0Wall00000000000000002',#5,'W2'", "'0Wall00000000000000001',#5,'W2'"}}) : data;
}


}  // namespace

// A file that holds a GlobalId twice relates its two holders as a file that
// gives them two relates them: merged with itself or with a version that
// connects the walls otherwise, each relationship is decided by the
// instances it relates, and no relationship of the model merged with itself
// is written under a GlobalId that no input holds.
TEST_F(CliTest, AFilesRepeatedGlobalIdsRelateAsTwoGlobalIdsDo) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    struct Form {
        const char* what;
        std::string laterConnection;  // the later file's first connection
        std::vector<std::string> args;
    };
    const std::vector<Form> forms = {
        {"the model with itself, its walls hidden in the first copy", "#22,#24", {"--hide", "1:IfcWall"}},
        {"the model with itself", "#22,#24", {}},
        {"a version connecting W1 to W3", "#22,#26", {}},
        {"a version connecting W1 to W3, the walls hidden in the first", "#22,#26", {"--hide", "1:IfcWall"}},
        {"a version connecting W2 to W1", "#24,#22", {"--hide", "2:IfcWall"}},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        std::vector<std::string> factsOf[2];
        for (const bool repeated : {false, true}) {
            const fs::path first = dir / "first.ifc", later = dir / "later.ifc", merged = dir / "merged.ifc";
            std::ofstream(first, std::ios::binary) << StepOf(ConnectedWalls(repeated, "#22,#24"));
            std::ofstream(later, std::ios::binary) << StepOf(ConnectedWalls(repeated, form.laterConnection));
            std::vector<std::string> args = form.args;
            args.insert(args.end(), {"--guid", "keep", "--output", merged.string(), first.string(), later.string()});
            const RunResult r = Run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string text = ReadAll(merged);
            factsOf[repeated] = FactsOf(text);
            // A version's relationship that is not the one under its
            // GlobalId is given one of its own; a copy's are all the same.
            if (form.laterConnection != "#22,#24") continue;
            std::set<std::string> held = GlobalIdsOf(ReadAll(first)).all;
            held.merge(GlobalIdsOf(ReadAll(later)).all);
            for (const std::string& id : GlobalIdsOf(text).ofRelationships)
                EXPECT_TRUE(held.count(id)) << "a relationship under " << id << ", which no input holds";
        }
        EXPECT_EQ(factsOf[true], factsOf[false]);
    }
}

// A model whose exporter gave W2 the GlobalId of W1, and a version of it
// that holds that GlobalId on one of the two only and gives that one a set:
// to every pass of the merge the version's wall is the model's wall of its
// name, not the first holder of the GlobalId, whichever holds it first and
// in whichever order the files come.
TEST_F(CliTest, AGlobalIdTheModelRepeatsIsItsNamesakeToAVersionHoldingItOnce) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string w1 = "#22=IFCWALL('0Wall00000000000000001',#5,'W1',$,$,#21,$,$,$);\n";
    const std::string w2 = "#24=IFCWALL('0Wall00000000000000001',#5,'W2',$,$,#21,$,$,$);\n";
    const std::string repeated = Edited(kContained, {{"'0Wall00000000000000002',#5,'W2'", "'0Wall00000000000000001',#5,'W2'"}});
    // The model with W2's record first: W2 is the first holder.
    const std::string w2First = Edited(repeated, {{w1, ""}, {w2, w2 + w1}});
    // The version: the walls but the one that alone holds the GlobalId,
    // given a set.
    auto version = [&](const std::string& kept) {
        const bool ofW1 = kept == "W1";
        return Edited(repeated, {{ofW1 ? w2 : w1, ""}, {"(#22,#24,#26)", ofW1 ? "(#22,#26)" : "(#24,#26)"}}) +
               SetGiven(50, "0SetA00000000000000001", "Pset_A", "v", "0GivesA000000000000001", ofW1 ? "#22" : "#24");
    };
    const std::map<std::string, std::string> data = {
        {"model", repeated}, {"model, W2 first", w2First}, {"version of W1", version("W1")}, {"version of W2", version("W2")}};
    const std::vector<std::vector<std::string>> forms = {
        {"model", "version of W2"},           {"model", "version of W1"},
        {"model, W2 first", "version of W1"}, {"model, W2 first", "version of W2"},
        {"version of W2", "model"},           {"model", "version of W2", "model, W2 first"},
    };
    for (const std::vector<std::string>& files : forms) {
        const std::string what = testing::PrintToString(files);
        std::vector<std::string> args = {"--guid", "keep", "--output", (dir / "merged.ifc").string()};
        std::string given;
        for (size_t k = 0; k < files.size(); ++k) {
            const fs::path path = dir / ("m" + std::to_string(k) + ".ifc");
            std::ofstream(path, std::ios::binary) << StepOf(data.at(files[k]));
            args.push_back(path.string());
            if (files[k].rfind("version of ", 0) == 0) given = files[k].substr(11);
        }
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << what << r.err;
        const std::string text = ReadAll(dir / "merged.ifc");
        EXPECT_EQ(Count(text, "=IFCWALL("), 3u) << what;
        const std::vector<std::string> facts = FactsOf(text);
        for (const std::string wall : {"W1", "W2"}) {
            const bool hasSet = std::any_of(facts.begin(), facts.end(),
                                            [&](const std::string& f) { return f.rfind(wall + " set Pset_A", 0) == 0; });
            EXPECT_EQ(hasSet, given == wall) << what << ": " << wall << " in " << testing::PrintToString(facts);
        }
        EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), 1u) << what;
    }
}

// A real model, its re-export (its relationships and sets under GlobalIds
// of their own) and the re-export again, a class left out of the first two
// copies: the third copy's relationships of that class keep the GlobalIds
// it gives them, and the merged file relates what the model merged with
// itself relates.
TEST_F(CliTest, ARelationshipALaterCopySuppliesKeepsItsGlobalId) {
    const fs::path corpus = fs::path(BREVANT_CORPUS_DIR) / "AC20-FZK-Haus.ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "no sample model at " << corpus;
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string text = ReadAll(corpus);
    std::string reexported = text.substr(0, text.find("DATA;", text.find("ENDSEC;")) + 5) + "\n";
    size_t given = 0;
    for (const testsupport::StepRecord& record : testsupport::DataRecords(text)) {
        std::string statement = record.text;
        if (record.type.rfind("IFCREL", 0) == 0 || record.type == "IFCPROPERTYSET" ||
            record.type == "IFCELEMENTQUANTITY") {
            const size_t open = statement.find('\'');
            statement.replace(open, 24, "'" + testsupport::NumberedGlobalId(++given, '3') + "'");
        }
        reexported += statement + "\n";
    }
    const fs::path model = dir / "model.ifc", again = dir / "reexport.ifc", merged = dir / "merged.ifc";
    fs::copy_file(corpus, model);
    std::ofstream(again, std::ios::binary) << reexported << "ENDSEC;\nEND-ISO-10303-21;\n";
    ASSERT_EQ(Run({"--guid", "keep", "--output", merged.string(), model.string(), model.string()}).status, 0);
    const std::vector<std::string> modelFacts = FactsOf(ReadAll(merged));
    std::set<std::string> held = GlobalIdsOf(text).all;
    held.merge(GlobalIdsOf(reexported).all);
    for (const char* hidden : {"IfcDoor", "IfcWindow", "IfcSpace"}) {
        SCOPED_TRACE(hidden);
        const RunResult r = Run({"--hide", std::string("1:") + hidden, "--hide", std::string("2:") + hidden, "--guid",
                                 "keep", "--output", merged.string(), model.string(), again.string(), again.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string written = ReadAll(merged);
        size_t anew = 0;
        for (const std::string& id : GlobalIdsOf(written).ofRelationships) anew += held.count(id) == 0;
        EXPECT_EQ(anew, 0u) << "relationships under GlobalIds that no input holds";
        EXPECT_EQ(FactsOf(written), modelFacts);
    }
}

// A real model whose doors hold its spaces' GlobalIds and whose windows
// hold its walls', merged with itself with one of those classes hidden in
// the first copy: no relationship is written under a GlobalId that no input
// holds.
TEST_F(CliTest, ARealModelsRepeatedGlobalIdsGiveNoRelationshipANewOne) {
    const fs::path corpus = fs::path(BREVANT_CORPUS_DIR) / "AC20-FZK-Haus.ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "no sample model at " << corpus;
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string text = ReadAll(corpus);
    std::map<std::string, std::deque<std::string>> idsOf;
    for (const testsupport::StepRecord& record : testsupport::DataRecords(text))
        if (record.type == "IFCSPACE" || record.type == "IFCWALLSTANDARDCASE")
            idsOf[record.type].push_back(testsupport::TopLevel(record.arguments)[0]);
    std::string repeated = text.substr(0, text.find("DATA;", text.find("ENDSEC;")) + 5) + "\n";
    size_t repeats = 0;
    for (const testsupport::StepRecord& record : testsupport::DataRecords(text)) {
        std::string statement = record.text;
        const char* held = record.type == "IFCDOOR" ? "IFCSPACE" : record.type == "IFCWINDOW" ? "IFCWALLSTANDARDCASE" : nullptr;
        if (held && !idsOf[held].empty()) {
            const size_t open = statement.find('\'');
            statement.replace(open, 24, idsOf[held].front());
            idsOf[held].pop_front();
            ++repeats;
        }
        repeated += statement + "\n";
    }
    ASSERT_GT(repeats, 10u);
    const fs::path model = dir / "repeated.ifc", merged = dir / "merged.ifc";
    std::ofstream(model, std::ios::binary) << repeated << "ENDSEC;\nEND-ISO-10303-21;\n";
    const std::set<std::string> held = GlobalIdsOf(repeated).all;
    for (const char* hidden : {"IfcSpace", "IfcDoor", "IfcWindow", "IfcWallStandardCase"}) {
        SCOPED_TRACE(hidden);
        const RunResult r = Run({"--hide", std::string("1:") + hidden, "--guid", "keep", "--output", merged.string(),
                                 model.string(), model.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        size_t anew = 0;
        for (const std::string& id : GlobalIdsOf(ReadAll(merged)).ofRelationships) anew += held.count(id) == 0;
        EXPECT_EQ(anew, 0u) << "relationships under GlobalIds that no input holds";
    }
}

namespace {

// Walls W1 and W2 and a slab, each typed by a type the project declares in
// one relationship.
const std::string kDeclared =
    std::string(kTwoStoreys) +
    "#28=IFCSLAB('0Slab00000000000000001',#5,'SL',$,$,#21,$,$,$);\n"
    "#30=IFCWALLTYPE('0WallType0000000000001',#5,'WT1',$,$,$,$,$,$,.STANDARD.);\n"
    "#31=IFCWALLTYPE('0WallType0000000000002',#5,'WT2',$,$,$,$,$,$,.STANDARD.);\n"
    "#32=IFCSLABTYPE('0SlabType0000000000001',#5,'ST',$,$,$,$,$,$,.FLOOR.);\n"
    "#33=IFCRELDEFINESBYTYPE('0Typing000000000000001',#5,$,$,(#22),#30);\n"
    "#34=IFCRELDEFINESBYTYPE('0Typing000000000000002',#5,$,$,(#24),#31);\n"
    "#35=IFCRELDEFINESBYTYPE('0Typing000000000000003',#5,$,$,(#28),#32);\n"
    "#36=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26,#28),#15);\n"
    "#37=IFCRELDECLARES('0Declares0000000000001',#5,$,$,#11,(#30,#31,#32));\n";

// How many statements of each class with a GlobalId a file holds.
std::map<std::string, size_t> RootedCounts(const std::string& text) {
    std::map<std::string, size_t> counts;
    for (const testsupport::StepRecord& record : testsupport::DataRecords(text)) {
        const std::vector<std::string> fields = testsupport::TopLevel(record.arguments);
        if (!fields.empty() && fields[0].size() == 24 && fields[0][0] == '\'') ++counts[record.type];
    }
    return counts;
}

}  // namespace

// A model whose project declares its types, merged with copies of it that
// other writers number otherwise (every entity number raised), the walls or
// the slabs left out of one copy, of two files and of three, with the
// relationships' GlobalIds as given and numbered in file order; and the
// real models holding a declaration alike: the merged file holds what the
// model merged with its own byte copies holds, one declaration, and no
// object or relationship more.
TEST_F(CliTest, ARenumberedCopyAddsNoObjectOrRelationship) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const struct Model {
        const char* name;
        const char* corpusFile;  // null: kDeclared
        std::vector<const char*> leftOut;
    } models[] = {
        {"declared types", nullptr, {"IfcWall", "IfcSlab"}},
        {"bath", "bath-csg-solid.ifc", {"IfcSanitaryTerminal"}},
        {"beams", "beam-varying-profiles.ifc", {"IfcBeam"}},
        {"parametric beams", "beam-parametric-cross-section.ifc", {"IfcBeam"}},
        {"proxies", "mapped-shape-with-multiple-items.ifc", {"IfcBuildingElementProxy"}},
        {"slab", "slab-extruded-solid.ifc", {"IfcSlab"}},
    };
    for (const Model& model : models) {
        const fs::path corpus = model.corpusFile ? fs::path(BREVANT_CORPUS_DIR) / model.corpusFile : fs::path();
        if (model.corpusFile && !fs::exists(corpus)) continue;
        const std::string text = model.corpusFile ? ReadAll(corpus) : StepOf(kDeclared);
        for (const bool numbered : {false, true}) {
            const std::string given = numbered ? testsupport::Numbered(text, false) : text;
            const fs::path copy = dir / "copy.ifc", raised = dir / "raised.ifc", raisedMore = dir / "raised_more.ifc";
            std::ofstream(copy, std::ios::binary) << given;
            std::ofstream(raised, std::ios::binary) << Renumbered(given, 7000);
            std::ofstream(raisedMore, std::ios::binary) << Renumbered(given, 20000);
            for (const char* leftOut : model.leftOut)
                for (const std::string hidden : {"1:", "2:", "1:2:"}) {
                    std::vector<std::string> args;
                    for (size_t at = 0; at < hidden.size(); at += 2)
                        args.insert(args.end(), {"--hide", hidden.substr(at, 2) + leftOut});
                    for (const bool third : {false, true}) {
                        const std::string what = std::string(model.name) + (numbered ? ", numbered" : ", plain") +
                                                 (third ? ", three files" : "") + ", hiding " + hidden + leftOut;
                        SCOPED_TRACE(what);
                        // Both copies hiding it leave two files nothing to
                        // compare but what the third adds.
                        if (!third && hidden.size() > 2) continue;
                        auto merged = [&](const std::vector<fs::path>& files) {
                            std::vector<std::string> run = args;
                            run.insert(run.end(), {"--guid", "keep", "--output", (dir / "merged.ifc").string()});
                            for (const fs::path& file : files) run.push_back(file.string());
                            const RunResult r = Run(run);
                            EXPECT_EQ(r.status, 0) << r.err;
                            return ReadAll(dir / "merged.ifc");
                        };
                        const std::string itself =
                            merged(third ? std::vector<fs::path>{copy, copy, copy} : std::vector<fs::path>{copy, copy});
                        const std::string written = merged(third ? std::vector<fs::path>{copy, raised, raisedMore}
                                                                 : std::vector<fs::path>{copy, raised});
                        EXPECT_EQ(RootedCounts(written), RootedCounts(itself));
                        EXPECT_EQ(FactsOf(written, testsupport::FactNames::ByGlobalId),
                                  FactsOf(itself, testsupport::FactNames::ByGlobalId));
                    }
                }
        }
    }
}

// A real alignment model given two signals it positions, merged in selected
// mode with a copy whose records are reversed and renumbered and with
// another exporter's, which numbers its relationships' GlobalIds in file
// order: whichever copy gives the signals, the segments or the alignment,
// the alignment is one object, written once, and positions the signals, as
// when the three copies are the same bytes.
TEST_F(CliTest, AnAlignmentSelectedApartInThreeCopiesIsWrittenOnce) {
    const fs::path corpus = fs::path(BREVANT_CORPUS_DIR) / "sectioned-solid-horizontal.ifc";
    if (!fs::exists(corpus) || !StepParser::FindSchema(L"IFC4X3_ADD2")) GTEST_SKIP() << "corpus file not available";
    std::string model = ReadAll(corpus);
    const size_t end = model.rfind("ENDSEC;");
    ASSERT_NE(end, std::string::npos);
    model.insert(end, "#4001=IFCLOCALPLACEMENT(#25,#4002);\n#4002=IFCAXIS2PLACEMENT3D(#4003,$,$);\n"
                      "#4003=IFCCARTESIANPOINT((100.,5.,0.));\n"
                      "#4004=IFCSIGNAL('1Signal000000000000001',#1,'X1',$,$,#4001,$,$,.VISUAL.);\n"
                      "#4005=IFCSIGNAL('1Signal000000000000002',#1,'X2',$,$,#4001,$,$,.VISUAL.);\n"
                      "#4006=IFCRELPOSITIONS('1Positions000000000001',#1,$,$,#29,(#4004,#4005));\n"
                      "#4007=IFCRELCONTAINEDINSPATIALSTRUCTURE('1InSite000000000000001',#1,$,$,(#4004,#4005),#24);\n");
    std::string reversed;
    {
        std::vector<testsupport::StepRecord> records = testsupport::DataRecords(model);
        std::string data;
        for (auto record = records.rbegin(); record != records.rend(); ++record) data += record->text + "\n";
        const size_t header = model.find("DATA;") + 5;
        reversed = Renumbered(model.substr(0, header) + "\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n", 7000);
    }
    const std::string files[] = {model, reversed, testsupport::Numbered(model, false, '2')};
    const char* const selected[] = {"IfcSignal", "IfcAlignmentSegment", "IfcAlignment"};
    auto merged = [&](const std::vector<int>& order, const char* what) {
        std::vector<fs::path> paths;
        std::vector<std::string> args = {"--mode", "selected"};
        for (size_t k = 0; k < order.size(); ++k) {
            paths.push_back(dir / ("copy" + std::to_string(k + 1) + ".ifc"));
            std::ofstream(paths.back(), std::ios::binary) << files[order[k]];
            args.insert(args.end(), {"--select", std::to_string(k + 1) + ":" + selected[k]});
        }
        return MergedValidly(args, true, paths, what);
    };
    const std::string itself = merged({0, 0, 0}, "the same bytes three times");
    ASSERT_FALSE(itself.empty());
    const std::vector<std::string> facts = FactsOf(itself, testsupport::FactNames::ByGlobalId);
    EXPECT_EQ(RootedCounts(itself)["IFCALIGNMENT"], 1u);
    EXPECT_EQ(RootedCounts(itself)["IFCRELPOSITIONS"], 1u);
    const struct {
        const char* what;
        std::vector<int> order;
    } forms[] = {{"the model, the reversed copy, the numbered one", {0, 1, 2}},
                 {"the numbered one, the reversed copy, the model", {2, 1, 0}},
                 {"the reversed copy, the numbered one, the model", {1, 2, 0}},
                 {"the numbered one, the model, the model", {2, 0, 0}}};
    for (const auto& form : forms) {
        const std::string text = merged(form.order, form.what);
        ASSERT_FALSE(text.empty()) << form.what;
        EXPECT_EQ(RootedCounts(text), RootedCounts(itself)) << form.what;
        EXPECT_EQ(FactsOf(text, testsupport::FactNames::ByGlobalId), facts) << form.what;
    }
}

// Answered new, a later copy's relationship keeps its GlobalId where no
// written instance holds it: copies of a model, walls or doors left out of
// all but the last, and a version re-pointing a path connection under its
// GlobalId, its first wall left out of the first copy. Every relationship
// GlobalId the inputs hold is written, by one relationship, the later copies'
// boundaries and connections that relate an object the first copy wrote
// among them; of two files and of three, with the relationships' GlobalIds
// as given and numbered in file order.
TEST_F(CliTest, AnsweredNewALaterRelationshipKeepsAGlobalIdNoWrittenInstanceHolds) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const struct Form {
        const char* what;
        const char* corpusFile;  // null: the first file's data, then the version's
        std::string first, version;
        const char* leftOut;
    } forms[] = {
        {"a version re-pointing a path connection", nullptr, kContained + PathConnection(70, "#22", "#24", 1),
         kContained + PathConnection(70, "#22", "#26", 1), "22"},
        {"the duplex, its walls", "duplex.ifc", "", "", "IfcWallStandardCase"},
        {"the duplex, its doors", "duplex.ifc", "", "", "IfcDoor"},
        {"the house, its walls", "AC20-FZK-Haus.ifc", "", "", "IfcWallStandardCase"},
    };
    for (const Form& form : forms) {
        const fs::path corpus = form.corpusFile ? fs::path(BREVANT_CORPUS_DIR) / form.corpusFile : fs::path();
        if (form.corpusFile && (!fs::exists(corpus) || !StepParser::FindSchema(L"IFC2X3"))) continue;
        const std::string first = form.corpusFile ? ReadAll(corpus) : StepOf(form.first);
        const std::string version = form.corpusFile ? first : StepOf(form.version);
        for (const bool numbered : {false, true})
            for (const bool third : {false, true}) {
                const std::string what = std::string(form.what) + (numbered ? ", numbered" : ", plain") +
                                         (third ? ", three files" : "");
                SCOPED_TRACE(what);
                const fs::path a = dir / "first.ifc", b = dir / "version.ifc", merged = dir / "merged.ifc";
                std::ofstream(a, std::ios::binary) << (numbered ? testsupport::Numbered(first, false) : first);
                std::ofstream(b, std::ios::binary) << (numbered ? testsupport::Numbered(version, false) : version);
                std::vector<std::string> args{"--hide", std::string("1:") + form.leftOut};
                if (third) args.insert(args.end(), {"--hide", std::string("2:") + form.leftOut});
                args.insert(args.end(), {"--guid", "new", "--output", merged.string(), a.string()});
                if (third) args.push_back(a.string());
                args.push_back(b.string());
                const RunResult r = Run(args);
                ASSERT_EQ(r.status, 0) << r.err;
                const std::string text = ReadAll(merged);
                std::set<std::string> given = GlobalIdsOf(ReadAll(a)).ofRelationships;
                given.merge(GlobalIdsOf(ReadAll(b)).ofRelationships);
                const std::set<std::string> written = GlobalIdsOf(text).ofRelationships;
                size_t lost = 0;
                for (const std::string& id : given) lost += written.count(id) == 0;
                EXPECT_EQ(lost, 0u) << "relationship GlobalIds of the inputs that the merged file does not hold";
                std::map<std::string, int> held;
                for (const testsupport::StepRecord& record : testsupport::DataRecords(text)) {
                    const std::vector<std::string> fields = testsupport::TopLevel(record.arguments);
                    if (record.type.rfind("IFCREL", 0) == 0 && !fields.empty()) ++held[fields[0]];
                }
                for (const auto& [id, count] : held) EXPECT_EQ(count, 1) << id << " written more than once";
            }
    }
}
