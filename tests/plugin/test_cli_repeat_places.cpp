// Holders of one GlobalId that an exporter copy-pasted: alike in their name
// and every other attribute, told apart only by their place (or, at one
// place, by their shape). Whatever a version adds to one of them, and
// whatever a copy written in another record order leaves out, the merged
// file relates each to what its own model relates it to: the facts are
// read with each object named by its name, place and shape, so two walls
// crossed show as a fact moved from one to the other.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ifc/core/io/StepParser.h"
#include "tests/plugin/CliTest.h"
#include "tests/support/ModelFacts.h"
#include "tests/support/SmallModels.h"

using namespace plugintest;

namespace {

std::string StepOf(const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('m.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('IFC4'));\n"
           "ENDSEC;\nDATA;\n" +
           data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The data with the records numbered a and b trading their numbers, as an
// exporter writing the same model in another order numbers them.
std::string Traded(const std::string& data, const std::vector<std::pair<int, int>>& trades) {
    std::map<int, int> to;
    for (const auto& [a, b] : trades) to[a] = b, to[b] = a;
    return testsupport::WithNumbers(data, [&](int n) { return to.count(n) ? to[n] : n; });
}

std::string Renumbered(const std::string& data, int by) {
    return testsupport::WithNumbers(data, [by](int n) { return n + by; });
}

// How many rooted instances of each class a file writes: two copy-pasted
// doors' sets joined into one show as one set too few.
std::vector<std::string> RootedCounts(const std::string& text) {
    std::map<std::string, int> counts;
    for (const testsupport::StepRecord& r : testsupport::DataRecords(text)) {
        const std::vector<std::string> f = testsupport::TopLevel(r.arguments);
        if (!f.empty() && f[0].size() == 24 && f[0][0] == '\'') ++counts[r.type];
    }
    std::vector<std::string> lines;
    for (const auto& [type, count] : counts) lines.push_back(type + " " + std::to_string(count));
    return lines;
}

// The order each nesting lists its parts in, which a list holds and the
// facts do not say: "E@0,0,0 nests In@0,0,0 Out@0,0,0".
std::vector<std::string> NestingOrders(const std::string& named) {
    const std::vector<testsupport::StepRecord> records = testsupport::DataRecords(named);
    std::map<std::string, std::string> names;
    for (const testsupport::StepRecord& r : records)
        if (const std::vector<std::string> f = testsupport::TopLevel(r.arguments); f.size() > 2 && f[2].size() > 1)
            names[r.number] = f[2].substr(1, f[2].size() - 2);
    std::vector<std::string> orders;
    for (const testsupport::StepRecord& r : records) {
        if (r.type != "IFCRELNESTS") continue;
        const std::vector<std::string> f = testsupport::TopLevel(r.arguments);
        if (f.size() < 6) continue;
        std::string order = names[f[4]] + " nests";
        std::istringstream parts(f[5].substr(1, f[5].size() - 2));
        for (std::string part; std::getline(parts, part, ',');) order += " " + names[part];
        orders.push_back(order);
    }
    return orders;
}

std::vector<std::string> PlacedFactsOf(const std::string& text) {
    const std::string named = testsupport::NamedByPlace(text);
    std::vector<std::string> facts = testsupport::FactsOf(named);
    std::erase_if(facts, [](const std::string& fact) {
        return fact.find("Site@") == 0 && fact.find(" decomposes P") != std::string::npos;
    });
    for (const std::string& order : NestingOrders(named)) facts.push_back(order);
    std::sort(facts.begin(), facts.end());
    return facts;
}

// The data as another exporter writes it: its relationships and property
// sets under GlobalIds of its own.
std::string ReExported(const std::string& data) {
    std::string text;
    for (const testsupport::StepRecord& r : testsupport::DataRecords(StepOf(data))) {
        std::string record = r.text;
        if (r.type.rfind("IFCREL", 0) == 0 || r.type == "IFCPROPERTYSET") record[record.find('\'') + 1] = '2';
        text += record + "\n";
    }
    return text;
}

const std::string kPlaces =
    "#32=IFCCARTESIANPOINT((5000.,0.,0.));\n#33=IFCAXIS2PLACEMENT3D(#32,$,$);\n#34=IFCLOCALPLACEMENT(#12,#33);\n"
    "#35=IFCCARTESIANPOINT((1000.,0.,0.));\n#36=IFCAXIS2PLACEMENT3D(#35,$,$);\n#37=IFCLOCALPLACEMENT(#12,#36);\n"
    "#38=IFCCARTESIANPOINT((6000.,0.,0.));\n#39=IFCAXIS2PLACEMENT3D(#38,$,$);\n#30=IFCLOCALPLACEMENT(#12,#39);\n";

// Two walls R under one GlobalId, #70 at the origin and #71 at 5000, or
// both at the origin with extrusions 4000 and 6000 long.
std::string TwoWalls(bool byShape) {
    std::string data = std::string(testsupport::kTwoStoreys) + kPlaces;
    if (byShape)
        data +=
            "#90=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,100.,200.);\n#91=IFCDIRECTION((0.,0.,1.));\n"
            "#92=IFCEXTRUDEDAREASOLID(#90,#7,#91,4000.);\n#93=IFCSHAPEREPRESENTATION(#8,'Body','SweptSolid',(#92));\n"
            "#94=IFCPRODUCTDEFINITIONSHAPE($,$,(#93));\n#95=IFCEXTRUDEDAREASOLID(#90,#7,#91,6000.);\n"
            "#96=IFCSHAPEREPRESENTATION(#8,'Body','SweptSolid',(#95));\n#97=IFCPRODUCTDEFINITIONSHAPE($,$,(#96));\n"
            "#70=IFCWALL('0Repeat000000000000001',#5,'R',$,$,#21,#94,$,$);\n"
            "#71=IFCWALL('0Repeat000000000000001',#5,'R',$,$,#21,#97,$,$);\n";
    else
        data +=
            "#70=IFCWALL('0Repeat000000000000001',#5,'R',$,$,#21,$,$,$);\n"
            "#71=IFCWALL('0Repeat000000000000001',#5,'R',$,$,#34,$,$,$);\n";
    return data + "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26,#70,#71),#15);\n";
}

// What a version gives wall #70 alone.
const struct Addition {
    const char* what;
    const char* data;
} kAdditions[] = {
    {"a set",
     "#50=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v'),$);\n#51=IFCPROPERTYSET('0SetA00000000000000001',#5,'Pset_A',$,(#"
     "50));\n"
     "#52=IFCRELDEFINESBYPROPERTIES('0GivesA000000000000001',#5,$,$,(#70),#51);\n"},
    {"a type",
     "#53=IFCWALLTYPE('0WallType0000000000009',#5,'RT',$,$,$,$,$,$,.STANDARD.);\n"
     "#54=IFCRELDEFINESBYTYPE('0Typing000000000000009',#5,$,$,(#70),#53);\n"},
    {"a material",
     "#55=IFCMATERIAL('M',$,$);\n#56=IFCRELASSOCIATESMATERIAL('0Material0000000000009',#5,$,$,(#70),#55);\n"},
    {"an opening",
     "#57=IFCOPENINGELEMENT('0Opening00000000000009',#5,'O',$,$,#37,$,$,.OPENING.);\n"
     "#58=IFCRELVOIDSELEMENT('0Voids0000000000000009',#5,$,$,#70,#57);\n"},
    {"a group",
     "#59=IFCGROUP('0Group0000000000000009',#5,'G',$,$);\n"
     "#60=IFCRELASSIGNSTOGROUP('0InGroup00000000000009',#5,$,$,(#70),$,#59);\n"},
};

// Two copy-pasted units at 0 and 5000 under one set of GlobalIds, each a
// wall, its opening, the door filling it and the door's set: unit k's
// records are numbered 100 + 10k on.
std::string Unit(int k, bool atOnePlace = false) {
    auto n = [&](int i) { return "#" + std::to_string(100 + 10 * k + i); };
    const std::string wallPlace = k && !atOnePlace ? "#34" : "#21", doorPlace = k && !atOnePlace ? "#30" : "#37";
    return n(0) + "=IFCWALL('0UnitWall0000000000001',#5,'UW',$,$," + wallPlace + ",$,$,$);\n" + n(1) +
           "=IFCOPENINGELEMENT('0UnitOpening0000000001',#5,'UO',$,$," + doorPlace + ",$,$,.OPENING.);\n" + n(2) +
           "=IFCRELVOIDSELEMENT('0UnitVoids000000000001',#5,$,$," + n(0) + "," + n(1) + ");\n" + n(3) +
           "=IFCDOOR('0UnitDoor0000000000001',#5,'UD',$,$," + doorPlace + ",$,$,$,$,$,$,$);\n" + n(4) +
           "=IFCRELFILLSELEMENT('0UnitFills000000000001',#5,$,$," + n(1) + "," + n(3) + ");\n" + n(5) +
           "=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('d'),$);\n" + n(6) +
           "=IFCPROPERTYSET('0UnitDoorSet0000000001',#5,'Pset_Door',$,(" + n(5) + "));\n" + n(7) +
           "=IFCRELDEFINESBYPROPERTIES('0UnitDoorGives00000001',#5,$,$,(" + n(3) + ")," + n(6) + ");\n";
}
std::string Units(bool atOnePlace = false) {
    return std::string(testsupport::kTwoStoreys) + kPlaces + Unit(0, atOnePlace) + Unit(1, atOnePlace) +
           "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26,#100,#103,#110,#113),#"
           "15);\n";
}
const std::vector<std::pair<int, int>> kUnitsTraded = {{100, 110}, {101, 111}, {102, 112}, {103, 113},
                                                       {104, 114}, {105, 115}, {106, 116}, {107, 117}};

// Two storeys ST under one GlobalId at heights 0 and 3000 (or both at 0,
// the walls apart), each containing a wall SW (one GlobalId) by a
// containment of one GlobalId.
std::string Storeys(bool atOneHeight = false) {
    return std::string(testsupport::kTwoStoreys) + kPlaces +
           "#80=IFCCARTESIANPOINT((0.,0.,3000.));\n#81=IFCAXIS2PLACEMENT3D(#80,$,$);\n#82=IFCLOCALPLACEMENT(#12,#81);\n"
           "#83=IFCLOCALPLACEMENT(" +
           (atOneHeight ? "#34" : "#82") +
           ",#7);\n"
           "#84=IFCBUILDINGSTOREY('0RepeatStorey000000001',#5,'ST',$,$,#12,$,$,.ELEMENT.,0.);\n"
           "#85=IFCBUILDINGSTOREY('0RepeatStorey000000001',#5,'ST',$,$," +
           (atOneHeight ? "#12" : "#82") +
           ",$,$,.ELEMENT.,0.);\n"
           "#86=IFCRELAGGREGATES('0StoreysOf000000000001',#5,$,$,#14,(#84,#85));\n"
           "#87=IFCWALL('0StoreyWall00000000001',#5,'SW',$,$,#21,$,$,$);\n"
           "#88=IFCWALL('0StoreyWall00000000001',#5,'SW',$,$,#83,$,$,$);\n"
           "#89=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InRepeatStorey0000001',#5,$,$,(#87),#84);\n"
           "#79=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InRepeatStorey0000001',#5,$,$,(#88),#85);\n"
           "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26),#15);\n";
}
const std::vector<std::pair<int, int>> kStoreysTraded = {{84, 85}, {87, 88}, {89, 79}};

// Two hubs under one GlobalId, each relating n walls W of GlobalIds of their
// own by a relationship under one GlobalId too, as an exporter that
// copy-pasted the hub writes them: groups, storeys at one height or wall
// types, told apart only by their members (the first hub's walls at
// y = 0, the second's at y = 50000). The hubs are #500 and #501, their
// relationships #502 and #503; the first hub's first wall is #1003.
std::string TwoHubs(const std::string& hub, int n) {
    std::string data = std::string(testsupport::kTwoStoreys), members[2], contained;
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < n; ++i) {
            const int at = 1000 + 200 * h + 4 * i;
            auto no = [&](int k) { return "#" + std::to_string(at + k); };
            data += no(0) + "=IFCCARTESIANPOINT((" + std::to_string(1000 * i) + ".," + (h ? "50000." : "0.") +
                    ",0.));\n" + no(1) + "=IFCAXIS2PLACEMENT3D(" + no(0) + ",$,$);\n" + no(2) + "=IFCLOCALPLACEMENT(#12," +
                    no(1) + ");\n" + no(3) + "=IFCWALL(" + testsupport::QuotedId("HubWall", 100 * h + i) + ",#5,'W',$,$," +
                    no(2) + ",$,$,$);\n";
            members[h] += (i ? ",#" : "#") + std::to_string(at + 3);
            contained += ",#" + std::to_string(at + 3);
        }
    for (int h = 0; h < 2; ++h) {
        const std::string self = "#" + std::to_string(500 + h), rel = "#" + std::to_string(502 + h);
        if (hub == "group") {
            data += self + "=IFCGROUP('0RepeatHub000000000001',#5,'G',$,$);\n" + rel +
                    "=IFCRELASSIGNSTOGROUP('0RepeatHubRel000000001',#5,$,$,(" + members[h] + "),$," + self + ");\n";
        } else if (hub == "storey") {
            data += self + "=IFCBUILDINGSTOREY('0RepeatHub000000000001',#5,'S',$,$,#12,$,$,.ELEMENT.,0.);\n" + rel +
                    "=IFCRELCONTAINEDINSPATIALSTRUCTURE('0RepeatHubRel000000001',#5,$,$,(" + members[h] + ")," + self +
                    ");\n";
        } else {
            data += self + "=IFCWALLTYPE('0RepeatHub000000000001',#5,'T',$,$,$,$,$,$,.STANDARD.);\n" + rel +
                    "=IFCRELDEFINESBYTYPE('0RepeatHubRel000000001',#5,$,$,(" + members[h] + ")," + self + ");\n";
        }
    }
    if (hub == "storey") return data + "#504=IFCRELAGGREGATES('0RepeatHubsOf000000001',#5,$,$,#14,(#500,#501));\n";
    return data + "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(" + contained.substr(1) +
           "),#15);\n";
}
const std::vector<std::pair<int, int>> kHubsTraded = {{500, 501}, {502, 503}};

// Two walls W under one GlobalId at one place and of one shape, told apart
// one step away: each typed by a wall type of its own (TA, TB, the types
// and their typings each under one GlobalId), or each given a set Pset_X of
// its own (P = 1, P = 2, the sets under one GlobalId).
std::string ToldApartOneStepAway(bool byType) {
    std::string data = std::string(testsupport::kTwoStoreys) +
                       "#70=IFCWALL('0Repeat000000000000001',#5,'W',$,$,#21,$,$,$);\n"
                       "#71=IFCWALL('0Repeat000000000000001',#5,'W',$,$,#21,$,$,$);\n";
    for (int k = 0; k < 2; ++k) {
        const std::string n = std::to_string(k), wall = k ? "#71" : "#70";
        if (byType)
            data += "#7" + std::to_string(2 + 2 * k) + "=IFCWALLTYPE('0RepeatType00000000001',#5,'T" +
                    std::string(1, k ? 'B' : 'A') + "',$,$,$,$,$,$,.STANDARD.);\n#7" + std::to_string(3 + 2 * k) +
                    "=IFCRELDEFINESBYTYPE('0RepeatTyping000000001',#5,$,$,(" + wall + "),#7" + std::to_string(2 + 2 * k) +
                    ");\n";
        else
            data += "#7" + std::to_string(6 + 3 * k) + "=IFCPROPERTYSINGLEVALUE('P',$,IFCINTEGER(" +
                    std::to_string(k + 1) + "),$);\n#" + std::to_string(77 + 3 * k) +
                    "=IFCPROPERTYSET('0RepeatSet000000000001',#5,'Pset_X',$,(#" + std::to_string(76 + 3 * k) + "));\n#" +
                    std::to_string(78 + 3 * k) + "=IFCRELDEFINESBYPROPERTIES('0RepeatGives000000000" + n + "',#5,$,$,(" +
                    wall + "),#" + std::to_string(77 + 3 * k) + "));\n";
    }
    return data + "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26,#70,#71),#15);\n";
}
const std::vector<std::pair<int, int>> kOneStepTraded = {{70, 71}, {72, 74}, {73, 75}, {76, 79}, {77, 80}, {78, 81}};

// Two walls W as ToldApartOneStepAway's, typed by types of one GlobalId and
// one name T, told apart only by the set each lists (P = 'TA', 'TB'): the
// sets under GlobalIds of their own, or of one.
std::string TypesToldApartByTheirSets(bool setsOfOneGlobalId) {
    std::string data = std::string(testsupport::kTwoStoreys) +
                       "#70=IFCWALL('0Repeat000000000000001',#5,'W',$,$,#21,$,$,$);\n"
                       "#71=IFCWALL('0Repeat000000000000001',#5,'W',$,$,#21,$,$,$);\n";
    for (int k = 0; k < 2; ++k) {
        const std::string type = "#" + std::to_string(72 + 2 * k), set = "#" + std::to_string(77 + 3 * k);
        const std::string value = "#" + std::to_string(76 + 3 * k), wall = k ? "#71" : "#70";
        data += value + "=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('T" + std::string(1, char('A' + k)) + "'),$);\n" + set +
                "=IFCPROPERTYSET(" + testsupport::QuotedId("TypeSet", setsOfOneGlobalId ? 1 : k + 1) +
                ",#5,'Pset_T',$,(" + value + "));\n" + type + "=IFCWALLTYPE('0RepeatType00000000001',#5,'T',$,$,(" +
                set + "),$,$,$,.STANDARD.);\n#" + std::to_string(73 + 2 * k) +
                "=IFCRELDEFINESBYTYPE('0RepeatTyping000000001',#5,$,$,(" + wall + ")," + type + ");\n";
    }
    return data + "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26,#70,#71),#15);\n";
}

// Four zones Z of one GlobalId holding walls 0 | 1, 2 | 3 | 4, 5 by
// assignments of one GlobalId, the six walls W of one GlobalId at 0 to
// 5000 (wall k #203 + 4k, zone k #300 + 2k, its assignment the next).
std::string ZonesOfWallsToldApartByPlace() {
    std::string data = std::string(testsupport::kTwoStoreys), walls;
    for (int k = 0; k < 6; ++k) {
        const int n = 200 + 4 * k;
        data += "#" + std::to_string(n) + "=IFCCARTESIANPOINT((" + std::to_string(1000 * k) + ".,0.,0.));\n#" +
                std::to_string(n + 1) + "=IFCAXIS2PLACEMENT3D(#" + std::to_string(n) + ",$,$);\n#" +
                std::to_string(n + 2) + "=IFCLOCALPLACEMENT(#12,#" + std::to_string(n + 1) + ");\n#" +
                std::to_string(n + 3) + "=IFCWALL('0Repeat000000000000001',#5,'W',$,$,#" + std::to_string(n + 2) +
                ",$,$,$);\n";
        walls += ",#" + std::to_string(n + 3);
    }
    const std::vector<std::vector<int>> zones = {{0}, {1, 2}, {3}, {4, 5}};
    for (size_t z = 0; z < zones.size(); ++z) {
        std::string members;
        for (const int k : zones[z]) members += (members.empty() ? "#" : ",#") + std::to_string(203 + 4 * k);
        data += "#" + std::to_string(300 + 2 * z) + "=IFCZONE('0RepeatZone00000000001',#5,'Z',$,$,$);\n#" +
                std::to_string(301 + 2 * z) + "=IFCRELASSIGNSTOGROUP('0RepeatZoneRel00000001',#5,$,$,(" + members +
                "),$,#" + std::to_string(300 + 2 * z) + ");\n";
    }
    return data + "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26" + walls +
           "),#15);\n";
}
// The zones and the walls in reversed order.
const std::vector<std::pair<int, int>> kZonesReversed = {{300, 306}, {301, 307}, {302, 304}, {303, 305},
                                                         {203, 223}, {207, 219}, {211, 215}};

// Four walls W of one GlobalId alike at one place, typed by four types of
// one GlobalId, two named TA and two TB (#80 + 2k typing wall #70 + k).
std::string WallsOfTwoPairsOfAlikeTypes() {
    std::string data = std::string(testsupport::kTwoStoreys);
    for (int k = 0; k < 4; ++k)
        data += "#" + std::to_string(70 + k) + "=IFCWALL('0Repeat000000000000001',#5,'W',$,$,#21,$,$,$);\n";
    for (int k = 0; k < 4; ++k)
        data += "#" + std::to_string(80 + 2 * k) + "=IFCWALLTYPE('0RepeatType00000000001',#5,'" + (k < 2 ? "TA" : "TB") +
                "',$,$,$,$,$,$,.STANDARD.);\n#" + std::to_string(81 + 2 * k) +
                "=IFCRELDEFINESBYTYPE('0RepeatTyping000000001',#5,$,$,(#" + std::to_string(70 + k) + "),#" +
                std::to_string(80 + 2 * k) + ");\n";
    return data + "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26,#70,#71,#72,#73),#"
                  "15);\n";
}
const std::vector<std::pair<int, int>> kWallsReversed = {{70, 73}, {71, 72}, {80, 86}, {81, 87}, {82, 84}, {83, 85}};

// Two flow segments E of one GlobalId alike at one place, each nesting a
// port In and a port Out (each of one GlobalId, at the segment's place), the
// first In before Out, the second Out before In.
std::string SegmentsNestingPortsInOppositeOrders() {
    std::string data = std::string(testsupport::kTwoStoreys);
    for (int k = 0; k < 2; ++k) {
        auto n = [&](int i) { return "#" + std::to_string(70 + 10 * k + i); };
        data += n(0) + "=IFCFLOWSEGMENT('0RepeatSegment00000001',#5,'E',$,$,#21,$,$);\n" + n(1) +
                "=IFCDISTRIBUTIONPORT('0RepeatPortIn000000001',#5,'In',$,$,#21,$,.SINK.,$,$);\n" + n(2) +
                "=IFCDISTRIBUTIONPORT('0RepeatPortOut00000001',#5,'Out',$,$,#21,$,.SOURCE.,$,$);\n" + n(3) +
                "=IFCRELNESTS('0RepeatNests0000000001',#5,$,$," + n(0) + ",(" + (k ? n(2) + "," + n(1) : n(1) + "," + n(2)) +
                "));\n";
    }
    return data + "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26,#70,#80),#15);\n";
}
const std::vector<std::pair<int, int>> kSegmentsTraded = {{70, 80}, {71, 81}, {72, 82}, {73, 83}};

struct PlaceForm {
    std::string what;
    std::vector<std::string> files;
    std::vector<std::string> args;
    std::string reference;  // the model whose facts the merged file must hold
};

std::vector<PlaceForm> Forms() {
    std::vector<PlaceForm> forms;
    for (const bool byShape : {false, true}) {
        const std::string model = TwoWalls(byShape), by = byShape ? " (told apart by shape)" : "";
        for (const Addition& addition : kAdditions) {
            if (byShape && std::string(addition.what) != "a set") continue;
            const std::string version = model + addition.data;
            const std::string what = std::string("a version giving one wall ") + addition.what + by;
            forms.push_back({what, {model, version}, {}, version});
            forms.push_back({what + ", written in the other order", {model, Traded(version, {{70, 71}})}, {}, version});
            forms.push_back({what + ", the version first", {version, Traded(model, {{70, 71}})}, {}, version});
            forms.push_back(
                {what + ", three files", {model, Traded(model, {{70, 71}}), Renumbered(version, 1000)}, {}, version});
            forms.push_back({what + ", numbered",
                             {model, testsupport::Numbered(StepOf(Traded(version, {{70, 71}})), true)},
                             {},
                             version});
        }
    }
    // Each of N walls given its own set by a version written the other way.
    for (const int n : {2, 5}) {
        std::string model = std::string(testsupport::kTwoStoreys), sets, members;
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i), at = std::to_string(200 + 10 * i);
            model += "#" + at + "=IFCCARTESIANPOINT((" + std::to_string(1000 * i) + ".,0.,0.));\n#" +
                     std::to_string(201 + 10 * i) + "=IFCAXIS2PLACEMENT3D(#" + at + ",$,$);\n#" +
                     std::to_string(202 + 10 * i) + "=IFCLOCALPLACEMENT(#12,#" + std::to_string(201 + 10 * i) +
                     ");\n#" + std::to_string(203 + 10 * i) + "=IFCWALL('0Repeat000000000000001',#5,'R',$,$,#" +
                     std::to_string(202 + 10 * i) + ",$,$,$);\n";
            sets += "#" + std::to_string(204 + 10 * i) + "=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v" + k + "'),$);\n#" +
                    std::to_string(205 + 10 * i) + "=IFCPROPERTYSET('0RepeatSet00000000000" + k + "',#5,'Pset_A',$,(#" +
                    std::to_string(204 + 10 * i) + "));\n#" + std::to_string(206 + 10 * i) +
                    "=IFCRELDEFINESBYPROPERTIES('0RepeatGives000000000" + k + "',#5,$,$,(#" +
                    std::to_string(203 + 10 * i) + "),#" + std::to_string(205 + 10 * i) + ");\n";
            members += (i ? ",#" : "#") + std::to_string(203 + 10 * i);
        }
        model += "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(" + members + "),#15);\n";
        const std::string version = model + sets;
        std::vector<std::pair<int, int>> reversed;
        for (int i = 0; i < n / 2; ++i) reversed.push_back({203 + 10 * i, 203 + 10 * (n - 1 - i)});
        forms.push_back({std::to_string(n) + " walls each given its own set, the other way round",
                         {model, Traded(version, reversed)},
                         {},
                         version});
        forms.push_back({std::to_string(n) + " walls each given its own set, reversed and numbered",
                         {model, testsupport::Numbered(StepOf(version), true)},
                         {},
                         version});
    }
    // Copy-pasted units, the copy trading their numbers.
    const std::string units = Units(), traded = Traded(units, kUnitsTraded);
    forms.push_back({"units: the door at 1000 out of the first copy", {units, traded}, {"--hide", "1:103"}, units});
    forms.push_back(
        {"units: the door at 1000 out of the traded copy, it first", {traded, units}, {"--hide", "1:113"}, units});
    forms.push_back({"units: the wall at 0 out of the first copy", {units, traded}, {"--hide", "1:100"}, units});
    forms.push_back(
        {"units: the wall at 0 deactivated in the first copy", {units, traded}, {"--deactivate", "1:100"}, units});
    forms.push_back({"units: three files, the door at 1000 out of the first two",
                     {units, traded, Renumbered(units, 1000)},
                     {"--hide", "1:103", "--hide", "2:113"},
                     units});
    forms.push_back({"units: the door out of the first copy, the other numbered",
                     {units, testsupport::Numbered(StepOf(traded), true)},
                     {"--hide", "1:103"},
                     units});
    // Units alike in everything: however each GlobalId's holders pair, each
    // unit's wall, opening and door stay one unit's, whatever each copy
    // numbers otherwise or leaves out.
    const std::string alike = Units(true);
    for (const auto& [what, trades] : std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>>{
             {"the walls", {{100, 110}}}, {"the doors", {{103, 113}}}, {"the walls and the doors' sets", {{100, 110}, {106, 116}}}}) {
        const std::string traded = Traded(alike, trades);
        forms.push_back({"units alike in everything, the copy trading " + what, {alike, traded}, {}, alike});
        forms.push_back({"units alike in everything, the copy trading " + what + ", a door out of the first copy",
                         {alike, traded},
                         {"--hide", "1:103"},
                         alike});
        forms.push_back({"units alike in everything, the copy trading " + what + ", a wall out of the first copy",
                         {alike, traded},
                         {"--hide", "1:110"},
                         alike});
    }
    // Storeys alike but in their height.
    const std::string storeys = Storeys(), storeysTraded = Traded(storeys, kStoreysTraded);
    forms.push_back(
        {"storeys: the wall at 0 out of the first copy", {storeys, storeysTraded}, {"--hide", "1:87"}, storeys});
    forms.push_back(
        {"storeys: the wall at 3000 out of the first copy", {storeys, storeysTraded}, {"--hide", "1:88"}, storeys});
    forms.push_back({"storeys: three files, the wall at 0 out of the first",
                     {storeys, storeysTraded, Renumbered(storeysTraded, 1000)},
                     {"--hide", "1:87"},
                     storeys});
    // Alike in their place too: told apart by where the walls they contain stand.
    const std::string level = Storeys(true), levelTraded = Traded(level, kStoreysTraded);
    for (const char* wall : {"1:87", "1:88"})
        forms.push_back({std::string("storeys at one height: wall ") + wall + " out of the first copy",
                         {level, levelTraded},
                         {"--hide", wall},
                         level});
    // Alike in their place, their walls too: told apart by the walls' sets.
    {
        std::string bySets = level;
        bySets.replace(bySets.find("'SW',$,$,#83"), 12, "'SW',$,$,#21");
        bySets += "#60=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v1'),$);\n"
                  "#61=IFCPROPERTYSET('0StoreyWallSet00000001',#5,'Pset_A',$,(#60));\n"
                  "#62=IFCRELDEFINESBYPROPERTIES('0StoreyWallGives000001',#5,$,$,(#87),#61);\n"
                  "#63=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v2'),$);\n"
                  "#64=IFCPROPERTYSET('0StoreyWallSet00000002',#5,'Pset_A',$,(#63));\n"
                  "#65=IFCRELDEFINESBYPROPERTIES('0StoreyWallGives000002',#5,$,$,(#88),#64);\n";
        const std::string traded = Traded(bySets, kStoreysTraded);
        for (const char* wall : {"1:87", "1:88"})
            forms.push_back({std::string("storeys and walls at one place, the walls told apart by their sets: wall ") +
                                 wall + " out of the first copy",
                             {bySets, traded},
                             {"--hide", wall},
                             bySets});
        forms.push_back({"storeys and walls at one place, the walls told apart by their sets, three files",
                         {traded, bySets, Renumbered(traded, 1000)},
                         {"--hide", "1:88", "--hide", "2:87"},
                         bySets});
    }
    // Hubs told apart by their members alone, past any count of them.
    for (const std::string hub : {"group", "storey", "type"})
        for (const int n : {3, 9, 50}) {
            if (n == 50 && hub != "group") continue;
            const std::string model = TwoHubs(hub, n), traded = Traded(model, kHubsTraded);
            const std::string what = "two " + hub + "s of " + std::to_string(n) + " walls each";
            forms.push_back({what + ", the copy trading them", {model, traded}, {}, model});
            forms.push_back({what + ", a wall of the first out of the first copy", {model, traded}, {"--hide", "1:1003"},
                             model});
            forms.push_back({what + ", three files, a wall of the second out of the first two",
                             {traded, model, Renumbered(traded, 5000)},
                             {"--hide", "1:1203", "--hide", "2:1203"},
                             model});
            if (n != 9) continue;
            const std::string version =
                model + (hub == "type"
                             ? "#505=IFCMATERIAL('M',$,$);\n#506=IFCRELASSOCIATESMATERIAL('0HubMaterial0000000001',#5,$,$,"
                               "(#500),#505);\n"
                             : "#505=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v'),$);\n#506=IFCPROPERTYSET("
                               "'0HubSet000000000000001',#5,'Pset_A',$,(#505));\n#507=IFCRELDEFINESBYPROPERTIES("
                               "'0HubGives0000000000001',#5,$,$,(#500),#506);\n");
            forms.push_back({what + ", a version giving the first hub more, written in the other order",
                             {model, Traded(version, kHubsTraded)},
                             {},
                             version});
        }
    // Two walls alike but in a set, three copies each leaving one of them out.
    {
        std::string model = std::string(testsupport::kTwoStoreys) +
                            "#70=IFCWALL('0Repeat000000000000001',#5,'W3',$,$,#21,$,$,$);\n"
                            "#71=IFCWALL('0Repeat000000000000001',#5,'W3',$,$,#21,$,$,$);\n" +
                            kAdditions[0].data +
                            "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26,#70,#"
                            "71),#15);\n";
        model.replace(model.find("(#70),#51"), 9, "(#71),#51");
        forms.push_back({"two walls alike but in a set, each out of one of three copies",
                         {model, model, Traded(model, {{70, 71}})},
                         {"--hide", "1:70", "--hide", "3:70"},
                         model});
    }
    // Told apart one step away, by their types' names or their sets' values.
    for (const bool byType : {true, false}) {
        const std::string model = ToldApartOneStepAway(byType), traded = Traded(model, kOneStepTraded);
        const std::string what = byType ? "walls told apart by their types' names" : "walls told apart by their sets";
        for (const char* hidden : {"1:70", "1:71"})
            forms.push_back({what + ", wall " + hidden + " out of the first copy", {model, traded}, {"--hide", hidden},
                             model});
        forms.push_back({what + ", the copy first", {traded, model}, {"--hide", "1:70"}, model});
    }
    // Told apart only one step away by what the fellow holders say, with
    // nothing told apart by the pairing to go by.
    for (const bool setsOfOneGlobalId : {false, true}) {
        const std::string model = TypesToldApartByTheirSets(setsOfOneGlobalId);
        const std::string what = std::string("types of one name told apart by their own sets") +
                                 (setsOfOneGlobalId ? " (the sets of one GlobalId)" : "") +
                                 ", a re-export in another order, the TA wall out of the first copy";
        forms.push_back({what, {model, ReExported(Traded(model, kOneStepTraded))}, {"--hide", "1:70"}, model});
    }
    {
        const std::string model = ZonesOfWallsToldApartByPlace();
        forms.push_back({"four zones told apart by their walls' places, the model twice and a re-export in reversed "
                         "order, the walls out of the first copy",
                         {model, model, ReExported(Traded(model, kZonesReversed))},
                         {"--hide", "1:IfcWall"},
                         model});
    }
    {
        const std::string model = WallsOfTwoPairsOfAlikeTypes();
        for (const char* hidden : {"1:70", "1:72"})
            forms.push_back({std::string("four alike walls typed by two pairs of alike types, reversed, wall ") + hidden +
                                 " out of the first copy",
                             {model, Traded(model, kWallsReversed)},
                             {"--hide", hidden},
                             model});
        // Each copy leaves out another of two walls alike in all (the model's
        // #70 and #71 are the reversed copy's #73 and #72): which one each
        // copy's user left out cannot be told, and the other copy keeps it.
        const std::string reversed = Traded(model, kWallsReversed);
        for (const char* type : {"TA", "TB"}) {
            const bool a = type[1] == 'A';
            const std::string what = std::string("four alike walls typed by two pairs of alike types, each copy "
                                                 "leaving out another ") +
                                     type + " wall, ";
            forms.push_back({what + "the reversed copy first",
                             {reversed, model},
                             {"--hide", a ? "1:72" : "1:70", "--hide", a ? "2:70" : "2:72"},
                             model});
            forms.push_back({what + "the model first",
                             {model, reversed},
                             {"--hide", a ? "1:70" : "1:72", "--hide", a ? "2:72" : "2:70"},
                             model});
        }
    }
    {
        const std::string model = SegmentsNestingPortsInOppositeOrders(), traded = Traded(model, kSegmentsTraded);
        for (const char* hidden : {"1:70", "1:80"}) {
            const std::string what = std::string("segments nesting their ports in opposite orders, segment ") + hidden +
                                     " out of the first copy";
            forms.push_back({what + ", the copy in another order", {model, traded}, {"--hide", hidden}, model});
            forms.push_back({what + ", a re-export in another order", {model, ReExported(traded)}, {"--hide", hidden},
                             model});
        }
    }
    return forms;
}

}  // namespace

TEST_F(CliTest, RepeatsAlikeButInTheirPlaceRelateAsTheirModelsSay) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    for (const PlaceForm& form : Forms()) {
        std::vector<fs::path> files;
        for (size_t k = 0; k < form.files.size(); ++k) {
            files.push_back(dir / ("model" + std::to_string(k + 1) + ".ifc"));
            const std::string& data = form.files[k];
            std::ofstream(files.back(), std::ios::binary) << (data.rfind("ISO-10303-21", 0) == 0 ? data : StepOf(data));
        }
        const std::string text = MergedValidly(form.args, true, files, form.what);
        if (text.empty()) continue;
        EXPECT_EQ(testsupport::Difference(PlacedFactsOf(StepOf(form.reference)), PlacedFactsOf(text)), "") << form.what;
        EXPECT_EQ(testsupport::Difference(RootedCounts(StepOf(form.reference)), RootedCounts(text)), "") << form.what;
    }
}

namespace {

// Seven annotations in two storeys, a proxy repeating the GlobalId of one
// of them (`repeated`, in storey `proxyStorey`), as an IFC4X3_ADD2 road
// model's exporter may write it.
std::string Annotated(int repeated, int proxyStorey) {
    std::string data = testsupport::kTwoStoreys, inS1, inS2;
    for (int k = 0; k < 7; ++k) {
        const int n = 300 + 4 * k;
        data += "#" + std::to_string(n) + "=IFCCARTESIANPOINT((" + std::to_string(1000 * k) + ".,0.,0.));\n#" +
                std::to_string(n + 1) + "=IFCAXIS2PLACEMENT3D(#" + std::to_string(n) + ",$,$);\n#" +
                std::to_string(n + 2) + "=IFCLOCALPLACEMENT(#12,#" + std::to_string(n + 1) + ");\n#" +
                std::to_string(n + 3) + "=IFCANNOTATION('0Annotation00000000000" + std::to_string(k) + "',#5,'A" +
                std::to_string(k) + "',$,$,#" + std::to_string(n + 2) + ",$,$);\n";
        (k < 4 ? inS1 : inS2) += ",#" + std::to_string(n + 3);
    }
    data += "#340=IFCBUILDINGELEMENTPROXY('0Annotation00000000000" + std::to_string(repeated) +
            "',#5,'X',$,$,#12,$,$,$);\n";
    (proxyStorey == 1 ? inS1 : inS2) += ",#340";
    return data + "#341=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(" + inS1.substr(1) +
           "),#15);\n#342=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000002',#5,$,$,(" + inS2.substr(1) +
           "),#19);\n";
}

// Another exporter's model of the same annotations: no proxy, its records
// in the other order, its containments under GlobalIds of its own.
std::string AnotherExporters(const std::string& annotated) {
    std::vector<std::string> lines;
    for (const testsupport::StepRecord& r : testsupport::DataRecords(StepOf(annotated))) {
        if (r.type == "IFCBUILDINGELEMENTPROXY") continue;
        std::string text = r.text;
        if (r.type == "IFCRELCONTAINEDINSPATIALSTRUCTURE") {
            text.replace(text.find("'0InStorey"), 10, "'1Exporter");
            // The proxy leaves the list: ",#340" before its end, or "#340," at its start.
            for (const std::string gone : {",#340", "#340,"})
                if (const size_t at = text.find(gone); at != std::string::npos) text.erase(at, gone.size());
        }
        lines.push_back(text + "\n");
    }
    std::string data;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) data += *line;
    return data;
}

// The model's data written twice in one file, the second copy's records
// renumbered and joined to the first's project.
std::string WrittenTwice(const std::string& annotated) {
    std::string again;
    for (const testsupport::StepRecord& r : testsupport::DataRecords(StepOf(annotated)))
        if (r.type != "IFCPROJECT") again += r.text + "\n";
    return annotated + testsupport::WithNumbers(again, [](int n) { return n == 11 ? n : n + 1000; });
}

}  // namespace

// The annotations of a road model whose proxy repeats one's GlobalId, merged
// with another exporter's model of them and with the model's data written
// twice, in every order: each annotation the inputs hold is written, and
// each is contained in one storey.
TEST_F(CliTest, AnnotationsAProxyRepeatsAreEachWrittenAndContainedOnce) {
    if (!StepParser::FindSchema(L"IFC4X3_ADD2")) GTEST_SKIP() << "the toolkit has no IFC4X3_ADD2 classes";
    auto inIfc4x3 = [](const std::string& step) {
        std::string text = step;
        text.replace(text.find("FILE_SCHEMA(('IFC4'))"), 21, "FILE_SCHEMA(('IFC4X3_ADD2'))");
        return text;
    };
    for (const auto& [repeated, proxyStorey] : std::vector<std::pair<int, int>>{{1, 1}, {5, 1}, {5, 2}}) {
        const std::string model = Annotated(repeated, proxyStorey);
        const std::map<std::string, std::string> data = {
            {"model", model}, {"another", AnotherExporters(model)}, {"twice", WrittenTwice(model)}};
        for (const std::vector<std::string>& order : std::vector<std::vector<std::string>>{
                 {"model", "another", "twice"}, {"model", "twice", "another"}, {"another", "model", "twice"},
                 {"another", "twice", "model"}, {"twice", "model", "another"}, {"twice", "another", "model"},
                 {"model", "another"}, {"twice", "another"}}) {
            const std::string what = "annotation " + std::to_string(repeated) + " repeated in storey " +
                                     std::to_string(proxyStorey) + ", " + testing::PrintToString(order);
            std::vector<fs::path> files;
            for (const std::string& name : order) {
                files.push_back(dir / (name + ".ifc"));
                std::ofstream(files.back(), std::ios::binary) << inIfc4x3(StepOf(data.at(name)));
            }
            const std::string text = MergedValidly({}, true, files, what);
            if (text.empty()) continue;
            const bool twice = std::find(order.begin(), order.end(), "twice") != order.end();
            size_t annotations = 0, contained = 0;
            std::vector<std::string> numbers;
            for (const testsupport::StepRecord& r : testsupport::DataRecords(text))
                if (r.type == "IFCANNOTATION") numbers.push_back(r.number), ++annotations;
            for (const testsupport::StepRecord& r : testsupport::DataRecords(text))
                if (r.type == "IFCRELCONTAINEDINSPATIALSTRUCTURE")
                    for (const std::string& n : numbers)
                        contained += r.arguments.find(n + ",") != std::string::npos ||
                                     r.arguments.find(n + ")") != std::string::npos;
            EXPECT_EQ(annotations, twice ? 14u : 7u) << what;
            EXPECT_EQ(contained, annotations) << what;
        }
    }
}
