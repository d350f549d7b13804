// Every role a schema holds an object to once, merged answered keep: for
// each schema, each relationship class its data bounds to one by an inverse
// attribute (and each the merge holds to one in every schema), a small
// model relates a few objects by it, and a later version, under the
// relationship's GlobalId, relates one of them to another end, adds a new
// object related to another end, or relates an object the first copy's
// user left out to another end; a copy of the model whose first copy's
// user leaves out the end the objects are related to; a version relating
// another object to an end the schema bounds to one relationship; with the
// relationships' GlobalIds as given and numbered in file order (the version
// writes its relationships in the other order, so that each takes the
// GlobalId of another), of two files and of three. Where the end is an
// object a user leaves out without what is related to it, also a version
// or a re-export, as the first file, moving an object onto the end its
// user hid or adding one there, or a version moving one off it under its
// relationship's GlobalId and relating another there by one of its own
// (the relationship written at the end holds that one's GlobalId), and a re-export re-pointing an object
// after the model whose user hid its end (then the model again); and,
// of three files, the end hidden in the first two: a version adding an
// object there, a re-export moving one off it or onto it, a re-export and a version
// swapping the objects of two ends, a version moving one off it under its
// relationship's GlobalId and a re-export; and forms in which one copy's
// relationship comes back with the end while another's, left out with it,
// relates what its own model places there (a version moving H3 onto E1, a
// re-export adding H4 there and the model trading its relationships'
// GlobalIds, either way round; the model, a copy with E1's relationship
// under a re-export's GlobalId and a version adding H4, E1 hidden in the
// first and the third; a version moving H1 off E1 under its relationship's
// GlobalId, a version adding H4 and the model). These last also for two classes
// that relate a member many times (a reference in a storey, an assignment
// to a product), whose members each model's word joins. Each
// object is related as the model whose copy of it is written relates it,
// no object is related twice in a role the schema bounds to one, and the
// merged file breaks no rule.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ifc/core/io/StepParser.h"
#include "tests/plugin/CliTest.h"
#include "tests/support/ModelFacts.h"
#include "tests/support/SmallModels.h"
#include "tests/support/ValidityCheck.h"

using namespace plugintest;
using testsupport::Difference;
using testsupport::FactNames;
using testsupport::FactsOf;
using testsupport::QuotedId;

namespace {

const char* const kSchemas[] = {"IFC2X3", "IFC4", "IFC4X3_ADD2"};

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What a schema's data says of its classes: each one's supertype, whether
// it is abstract, and whether it names attributes an inverse bounds to one.
struct ClassData {
    std::string supertype;
    bool abstract = false, once = false;
};
std::map<std::string, ClassData> ClassesOf(const std::string& schema) {
    std::map<std::string, ClassData> classes;
    for (const auto& [name, options] : testsupport::EntityOptionsOf(schema)) {
        ClassData& data = classes[name];
        for (const std::string& option : options) {
            if (option.rfind("supertype=", 0) == 0) data.supertype = Upper(option.substr(10));
            data.abstract = data.abstract || option == "abstract";
            data.once = data.once || option.rfind("once=", 0) == 0;
        }
    }
    return classes;
}

// The rules the merge keeps in every schema beside what the data bounds.
const char* const kKeptInEverySchema[] = {"IFCRELAGGREGATES", "IFCRELDEFINESBYTYPE", "IFCRELASSOCIATESMATERIAL"};

struct Row {
    std::string schema, relationship;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.schema << " " << row.relationship; }

// Classes with no row of their own, and why.
const std::map<std::string, const char*> kNoRow = {
    {"IFCRELDEFINESBYPROPERTIES", "sets go by their names, which the keep cases check"},
    {"IFCRELOVERRIDESPROPERTIES", "sets go by their names, which the keep cases check"},
    {"IFCRELASSIGNSTASKS", "the bounded attribute, the time for the task, may be left out"},
    {"IFCRELSPACEBOUNDARY2NDLEVEL", "the bounded attribute, the corresponding boundary, may be left out"},
};

// Classes that relate a list of members to one end, each member as often
// as it likes (a reference in a storey, an assignment to a product): rows
// of the forms whose end is hidden in two copies, where each model's word
// of a member stands as for a class that holds it once.
const std::set<std::string> kHeldMany = {"IFCRELREFERENCEDINSPATIALSTRUCTURE", "IFCRELASSIGNSTOPRODUCT"};

// Each class of a record (not abstract) that a schema's data, or an
// ancestor's, bounds to one, or that a rule kept in every schema names, of
// the schemas the toolkit has classes of; none the table has no row for.
std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const char* schema : kSchemas) {
        if (!StepParser::FindSchema(std::wstring(schema, schema + std::strlen(schema)).c_str())) continue;
        const std::map<std::string, ClassData> classes = ClassesOf(schema);
        for (const auto& [name, data] : classes) {
            if (data.abstract || name.rfind("IFCREL", 0) != 0) continue;
            bool once = std::find(std::begin(kKeptInEverySchema), std::end(kKeptInEverySchema), name) !=
                        std::end(kKeptInEverySchema);
            for (std::string at = name; !once && !at.empty();) {
                auto found = classes.find(at);
                if (found == classes.end()) break;
                once = found->second.once;
                at = found->second.supertype;
            }
            if ((once && !kNoRow.count(name)) || kHeldMany.count(name)) rows.push_back({schema, name});
        }
    }
    return rows;
}

// How a relationship relates: a list of the objects it holds to one, each
// related to its one end (List), or one such object (Single).
enum class Layout { List, Single };

struct Fixture {
    Layout layout;
    const char* held;  // the kind of object held to one
    const char* end;   // the kind at the other end
    // The relationship's attributes after its name and description, of the
    // held object(s) and the end given by number ("#101,#102" for a list).
    std::string (*relates)(const std::string& held, const std::string& end);
    // The held object relates a list of others (a system the buildings it
    // serves), who may stand in many such lists: a later model's
    // relationship under its GlobalId adds its members to the written one.
    bool membersJoin = false;
};

// The relationships whose end a user may leave out without the objects
// held to one (a covered wall, a controlled flow segment, a served space),
// and those whose end at the other side the schema bounds to one too (a
// type types by one relationship, a flow segment is controlled by one, a
// port connected by one).
const std::set<std::string> kEndLeftAlone = {"IFCRELCOVERSBLDGELEMENTS", "IFCRELCOVERSSPACES",
                                             "IFCRELFLOWCONTROLELEMENTS", "IFCRELADHERESTOELEMENT",
                                             "IFCRELSERVICESBUILDINGS"};
const std::set<std::string> kEndOnce = {"IFCRELDEFINESBYTYPE", "IFCRELFLOWCONTROLELEMENTS", "IFCRELCONNECTSPORTS"};
// The kinds of end a user may leave out, the objects related to it kept.
const std::set<std::string> kObjectEnds = {"STOREY", "PROXY", "SPACE", "FLOW"};

std::string ListThenEnd(const std::string& held, const std::string& end) { return "(" + held + ")," + end; }
std::string EndThenList(const std::string& held, const std::string& end) { return end + ",(" + held + ")"; }
std::string EndThenOne(const std::string& held, const std::string& end) { return end + "," + held; }

const std::map<std::string, Fixture>& Fixtures() {
    static const std::map<std::string, Fixture> fixtures = {
        {"IFCRELCONTAINEDINSPATIALSTRUCTURE", {Layout::List, "WALL", "STOREY", ListThenEnd}},
        // Held many times: each model's word of a member joins.
        {"IFCRELREFERENCEDINSPATIALSTRUCTURE", {Layout::List, "PROXY", "STOREY", ListThenEnd, true}},
        {"IFCRELASSIGNSTOPRODUCT",
         {Layout::List, "PROXY", "PROXY", [](const std::string& held, const std::string& end) { return "(" + held + "),$," + end; },
          true}},
        {"IFCRELAGGREGATES", {Layout::List, "PROXY", "PROXY", EndThenList}},
        {"IFCRELNESTS", {Layout::List, "PROXY", "PROXY", EndThenList}},
        {"IFCRELDEFINESBYTYPE", {Layout::List, "WALL", "WALLTYPE", ListThenEnd}},
        {"IFCRELASSOCIATESMATERIAL", {Layout::List, "WALL", "MATERIAL", ListThenEnd}},
        {"IFCRELCOVERSBLDGELEMENTS", {Layout::List, "COVERING", "PROXY", EndThenList}},
        {"IFCRELCOVERSSPACES", {Layout::List, "COVERING", "SPACE", EndThenList}},
        {"IFCRELDECLARES", {Layout::List, "WALLTYPE", "CONTEXT", EndThenList}},
        {"IFCRELDEFINESBYOBJECT", {Layout::List, "PROXY", "PROXY", ListThenEnd}},
        {"IFCRELFLOWCONTROLELEMENTS", {Layout::List, "CONTROL", "FLOW", ListThenEnd}},
        {"IFCRELADHERESTOELEMENT", {Layout::List, "FEATURE", "PROXY", EndThenList}},
        {"IFCRELVOIDSELEMENT", {Layout::Single, "OPENING", "PROXY", EndThenOne}},
        {"IFCRELPROJECTSELEMENT", {Layout::Single, "PROJECTION", "PROXY", EndThenOne}},
        {"IFCRELFILLSELEMENT", {Layout::Single, "PROXY", "OPENING", EndThenOne}},
        {"IFCRELCONNECTSSTRUCTURALACTIVITY", {Layout::Single, "ACTION", "PROXY", EndThenOne}},
        // The related port, then the relating one (a port is connected once
        // either way); no realizing element.
        {"IFCRELCONNECTSPORTS",
         {Layout::Single, "PORT", "PORT", [](const std::string& held, const std::string& end) { return end + "," + held + ",$"; }}},
        {"IFCRELCONNECTSPORTTOELEMENT",
         {Layout::Single, "PORT", "FLOW", [](const std::string& held, const std::string& end) { return held + "," + end; }}},
        // A system serves by one relationship, a group (IFC2X3) groups by one.
        {"IFCRELSERVICESBUILDINGS",
         {Layout::Single, "SYSTEM", "SPACE", [](const std::string& held, const std::string& end) { return held + ",(" + end + ")"; },
          true}},
        {"IFCRELASSIGNSTOGROUP",
         {Layout::Single, "GROUP", "PROXY", [](const std::string& held, const std::string& end) { return "(" + end + "),$," + held; },
          true}},
    };
    return fixtures;
}

// The record of an object of a kind, its number and GlobalId given, as the
// schema writes it; an end given by the base model needs none.
std::string ObjectRecord(const std::string& schema, const std::string& kind, int number, const std::string& id,
                         const std::string& name) {
    const bool ifc2x3 = schema == "IFC2X3";
    const std::string head = "#" + std::to_string(number) + "=";
    const std::string root = "(" + id + ",#5,'" + name + "',$";
    const std::string product = root + ",$,$,$";  // object type, placement, representation
    if (kind == "WALL") return head + "IFCWALL" + product + ",$" + (ifc2x3 ? "" : ",$") + ");\n";
    if (kind == "PROXY") return head + "IFCBUILDINGELEMENTPROXY" + product + ",$,$);\n";
    if (kind == "COVERING") return head + "IFCCOVERING" + product + ",$,$);\n";
    if (kind == "FEATURE") return head + "IFCSURFACEFEATURE" + product + ",$,$);\n";
    if (kind == "OPENING") return head + "IFCOPENINGELEMENT" + product + ",$" + (ifc2x3 ? "" : ",.OPENING.") + ");\n";
    if (kind == "PROJECTION") return head + "IFCPROJECTIONELEMENT" + product + ",$" + (ifc2x3 ? "" : ",$") + ");\n";
    if (kind == "CONTROL") return head + "IFCDISTRIBUTIONCONTROLELEMENT" + product + ",$" + (ifc2x3 ? ",$" : "") + ");\n";
    if (kind == "FLOW") return head + "IFCFLOWSEGMENT" + product + ",$);\n";
    if (kind == "PORT") return head + "IFCDISTRIBUTIONPORT" + product + ",.SOURCE." + (ifc2x3 ? "" : ",$,$") + ");\n";
    if (kind == "ACTION")
        return head + "IFCSTRUCTURALPOINTACTION" + product + ",#130,.GLOBAL_COORDS.,.F." + (ifc2x3 ? ",$" : "") + ");\n";
    if (kind == "SYSTEM") return head + "IFCSYSTEM" + root + ",$);\n";
    if (kind == "GROUP") return head + "IFCGROUP" + root + ",$);\n";
    if (kind == "SPACE") return head + "IFCSPACE" + root + ",$,$,$,$,.ELEMENT.,.INTERNAL.,$);\n";
    if (kind == "WALLTYPE") return head + "IFCWALLTYPE" + root + ",$,$,$,$,$,.STANDARD.);\n";
    if (kind == "MATERIAL") return head + "IFCMATERIAL('" + name + "'" + (ifc2x3 ? "" : ",$,$") + ");\n";
    ADD_FAILURE() << "no record of a " << kind;
    return "";
}

// What relates an object of a kind in every file that holds it, beside the
// relationship of the row, so that it stands in the model's tree as a
// viewer lists it (the objects a user leaves out are picked there): an
// element is contained in storey S1, a space is a part of S1, an opening
// voids wall W1 and a port belongs to it (nested in it; connected to it in
// IFC2X3, where that connection is not the row's). For all the objects
// listed, by one relationship or one each.
const std::set<std::string> kElements = {"WALL", "PROXY", "COVERING", "CONTROL", "FLOW", "FEATURE"};
std::string Support(const Row& row, const std::string& kind, const std::vector<int>& numbers) {
    std::string data, listed;
    for (const int n : numbers) {
        const std::string object = "#" + std::to_string(n), number = "#" + std::to_string(200 + n);
        listed += (listed.empty() ? "" : ",") + object;
        if (kind == "OPENING" && row.relationship != "IFCRELVOIDSELEMENT")
            data += number + "=IFCRELVOIDSELEMENT(" + QuotedId("Voids", n) + ",#5,$,$,#22," + object + ");\n";
        if (kind == "PORT" && row.schema == "IFC2X3" && row.relationship != "IFCRELCONNECTSPORTTOELEMENT")
            data += number + "=IFCRELCONNECTSPORTTOELEMENT(" + QuotedId("PortOf", n) + ",#5,$,$," + object + ",#22);\n";
    }
    if (listed.empty()) return data;
    const std::string tag = std::to_string(numbers[0]);
    if (kind == "PORT" && row.schema != "IFC2X3")
        data += "#14" + tag + "=IFCRELNESTS(" + QuotedId("PortsOf", numbers[0]) + ",#5,$,$,#22,(" + listed + "));\n";
    if (kind == "SPACE")
        data += "#14" + tag + "=IFCRELAGGREGATES(" + QuotedId("SpacesOf", numbers[0]) + ",#5,$,$,#15,(" + listed + "));\n";
    if (kElements.count(kind) && row.relationship != "IFCRELCONTAINEDINSPATIALSTRUCTURE")
        data += "#14" + tag + "=IFCRELCONTAINEDINSPATIALSTRUCTURE(" + QuotedId("InStorey", numbers[0]) + ",#5,$,$,(" +
                listed + "),#15);\n";
    if (kind == "ACTION") data += "#130=IFCSTRUCTURALLOADSINGLEFORCE('F',$,$,$,$,$,$);\n";
    return data;
}

// One relationship of the row in a file: its GlobalId, the held objects it
// relates (their numbers) and its end.
struct Relation {
    std::string id;
    std::vector<int> held;
    int end;
};

// One input: the held objects it holds (1 to 3, 4 where new), the
// relationships, those of its held objects its user leaves out, and the
// entity number the user names to leave them out; a re-export gives its
// relationships GlobalIds of its own (numbered in file order by another
// exporter, or, where every file is numbered so, by the same).
struct Input {
    std::set<int> holds;
    std::vector<Relation> relations;
    std::set<int> hidden;
    int hide = 0;
    bool reExport = false;
};

constexpr int kHeld = 100, kEnd = 110;  // H1 is #101, E1 #111

// The numbers of the ends, by the base model where it holds them: storeys
// S1 and S2; the project and a library.
int EndNumber(const Fixture& fixture, int i) {
    if (std::string(fixture.end) == "STOREY") return i == 1 ? 15 : 19;
    if (std::string(fixture.end) == "CONTEXT" && i == 1) return 11;
    return kEnd + i;
}

// The data of a file: the storeys and walls (contained in S1), the ends,
// the held objects it holds, what relates them besides, and its
// relationships of the row.
std::string DataOf(const Row& row, const Fixture& fixture, const Input& input) {
    static const std::regex ifc4Wall("(=IFCWALL\\([^;]*),\\$\\);");
    std::string data = row.schema == "IFC2X3" ? std::regex_replace(std::string(testsupport::kTwoStoreys), ifc4Wall, "$1);")
                                              : std::string(testsupport::kTwoStoreys);
    data += "#29=IFCRELCONTAINEDINSPATIALSTRUCTURE(" + QuotedId("WallsIn", 1) + ",#5,$,$,(#22,#24,#26),#15);\n";
    const std::string endKind = fixture.end;
    std::vector<int> ends, held(input.holds.begin(), input.holds.end());
    for (int i = 1; i <= (endKind == "STOREY" || endKind == "CONTEXT" ? 2 : 4); ++i) {
        const int n = EndNumber(fixture, i);
        if (n < kEnd) continue;
        const std::string name = "E" + std::to_string(i);
        data += endKind == "CONTEXT" ? "#" + std::to_string(n) + "=IFCPROJECTLIBRARY(" + QuotedId("End", i) + ",#5,'" +
                                           name + "',$,$,$,$,$,$);\n"
                                     : ObjectRecord(row.schema, endKind, n, QuotedId("End", i), name);
        ends.push_back(n);
    }
    for (const int n : held) data += ObjectRecord(row.schema, fixture.held, n, QuotedId("Held", n - kHeld), "H" + std::to_string(n - kHeld));
    // One support for ends and held objects alike where both are of a kind,
    // or, where the end may be left out alone, both elements (covered walls
    // and their coverings in one storey's containment, as a model holds
    // them).
    if (std::string(fixture.held) == fixture.end ||
        (kEndLeftAlone.count(row.relationship) && kElements.count(fixture.held) && kElements.count(fixture.end))) {
        std::vector<int> all = ends;
        all.insert(all.end(), held.begin(), held.end());
        data += Support(row, fixture.held, all);
    } else {
        data += Support(row, fixture.end, ends);
        data += Support(row, fixture.held, held);
    }
    int number = 150;
    for (const Relation& r : input.relations) {
        std::string listed;
        for (const int n : r.held) listed += (listed.empty() ? "" : ",") + ("#" + std::to_string(n));
        data += "#" + std::to_string(number++) + "=" + row.relationship + "('" + r.id + "',#5,$,$," +
                fixture.relates(listed, "#" + std::to_string(r.end)) + ");\n";
    }
    return data;
}

std::string StepOf(const std::string& schema, const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('m.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('" + schema +
           "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

std::string Role(int k) { return QuotedId("Role", k).substr(1, 22); }

// The first model: H1 and H2 related to E1, H3 to E2, by relationships of
// a list or of one object each (then E4 is related to nothing, as a port
// is connected once either way).
Input FirstModel(const Fixture& fixture) {
    Input first{{kHeld + 1, kHeld + 2, kHeld + 3}, {}, {}};
    if (fixture.layout == Layout::List) {
        first.relations = {{Role(1), {kHeld + 1, kHeld + 2}, EndNumber(fixture, 1)},
                           {Role(2), {kHeld + 3}, EndNumber(fixture, 2)}};
    } else {
        for (int i = 1; i <= 3; ++i) first.relations.push_back({Role(i), {kHeld + i}, EndNumber(fixture, i)});
    }
    return first;
}

// The forms of the later version, each under the first relationship's
// GlobalId; the other end is E2 for a list (one the first model relates
// others to), E4 for one object a relationship. Or a copy of the model,
// whose first copy's user leaves out E1; or a version that relates a new
// object H4 to E1 too, where the schema bounds E1 to one relationship (by
// a relationship under a GlobalId of its own, or, one object a
// relationship, by the first under its GlobalId or, as a re-export has it,
// under a GlobalId of its own); or one where a system or group serves or
// groups E4 too, by a relationship of its own. Where the objects' end is
// an object a user may leave out, as the first file a version, or a
// re-export, moving H3 onto E1 or adding H4 there, E1 hidden in it, and the
// model second; or, between two copies of the model, E1 hidden in the
// first, a re-export relating H1 to E3 by a relationship of its own.
enum class Form {
    RePointed,
    NewObject,
    HiddenInFirst,
    EndHiddenInFirst,
    AgainAtABoundEnd,
    AgainUnderItsOwnId,
    MovedOntoTheHiddenEnd,
    AddedAtTheHiddenEnd,
    ReExportMovingOntoTheHiddenEnd,
    ReExportAddingAtTheHiddenEnd,
    ReExportRePointing,
    AddedAtAnEndHiddenInTwo,
    ReExportMovingFromAnEndHiddenInTwo,
    SwappedAfterAReExport,
    MovedUnderItsIdBeforeAReExport,
    ReExportMovingOntoAnEndHiddenInTwo,
    VersionReExportAndTradedModel,
    TradedModelReExportAndVersion,
    AddedAfterAPartReExport,
    MovedUnderItsIdBeforeAnAddition,
    MovedUnderItsIdBeforeTheModel,
};
const char* const kFormNames[] = {"re-pointed",
                                  "new object",
                                  "hidden in the first copy",
                                  "its end hidden in the first copy",
                                  "again at a bound end",
                                  "again at a bound end, under a GlobalId of its own",
                                  "a version first moving H3 onto E1, E1 hidden in it",
                                  "a version first adding H4 at E1, E1 hidden in it",
                                  "a re-export first moving H3 onto E1, E1 hidden in it",
                                  "a re-export first adding H4 at E1, E1 hidden in it",
                                  "a re-export re-pointing H1 to E3, E1 hidden in the first copy of the model",
                                  "the model, a version adding H4 at E1, the model, E1 hidden in the first two",
                                  "the model, a re-export moving H3 onto E1, a re-export of the model in the other order, E2 hidden in the first two",
                                  "the model, a re-export, a version swapping E1's and E2's objects, E1 hidden in the first two",
                                  "the model, a version moving H1 onto E2 under E1's relationship's GlobalId, a re-export, "
                                  "E1 hidden in the first two",
                                  "the model, a re-export moving H3 onto E1, the model, E1 hidden in the first two",
                                  "a version moving H3 onto E1, a re-export adding H4 there, the model trading its "
                                  "relationships' GlobalIds, E1 hidden in the first two",
                                  "the model trading its relationships' GlobalIds, a re-export adding H4 at E1, a version "
                                  "moving H3 onto E1, E1 hidden in the first two",
                                  "the model, the model under a re-export's GlobalId for E1's relationship, a version "
                                  "adding H4 at E1, E1 hidden in the first and the third",
                                  "a version moving H1 onto E3 under E1's relationship's GlobalId, a version adding H4 at "
                                  "E1, the model, E1 hidden in the first two",
                                  "a version first moving H1 onto E3 under E1's relationship's GlobalId, H2 at E1 by one "
                                  "of its own, E1 hidden in it"};

bool VersionFirst(Form form) {
    return form == Form::MovedOntoTheHiddenEnd || form == Form::AddedAtTheHiddenEnd ||
           form == Form::ReExportMovingOntoTheHiddenEnd || form == Form::ReExportAddingAtTheHiddenEnd ||
           form == Form::MovedUnderItsIdBeforeTheModel;
}
// The forms of three files whose end is hidden in the first two.
bool HiddenInTwo(Form form) {
    return form == Form::AddedAtAnEndHiddenInTwo || form == Form::ReExportMovingFromAnEndHiddenInTwo ||
           form == Form::SwappedAfterAReExport || form == Form::MovedUnderItsIdBeforeAReExport ||
           form == Form::ReExportMovingOntoAnEndHiddenInTwo || form == Form::VersionReExportAndTradedModel ||
           form == Form::TradedModelReExportAndVersion || form == Form::AddedAfterAPartReExport ||
           form == Form::MovedUnderItsIdBeforeAnAddition;
}
bool EndHidden(Form form) {
    return form == Form::EndHiddenInFirst || form == Form::ReExportRePointing || VersionFirst(form) ||
           HiddenInTwo(form);
}

// The version that comes first: H3 moved onto E1, where the model relates
// H1 and H2 (E2 then related to nothing), or H4 added there; or H1 moved
// onto E3 by the relationship of E1's GlobalId, H2 related to E1 by one of
// its own.
Input AtTheFirstEnd(const Fixture& fixture, Form form) {
    Input version = FirstModel(fixture);
    if (form == Form::MovedUnderItsIdBeforeTheModel) {
        version.relations = {{Role(1), {kHeld + 1}, EndNumber(fixture, 3)},
                             {Role(3), {kHeld + 2}, EndNumber(fixture, 1)},
                             FirstModel(fixture).relations[1]};
        return version;
    }
    std::vector<int>& held = version.relations[0].held;
    if (form == Form::AddedAtTheHiddenEnd || form == Form::ReExportAddingAtTheHiddenEnd) {
        version.holds.insert(kHeld + 4);
        held.push_back(kHeld + 4);
    } else {
        held.push_back(kHeld + 3);
        version.relations.pop_back();
    }
    version.reExport = form == Form::ReExportMovingOntoTheHiddenEnd || form == Form::ReExportAddingAtTheHiddenEnd;
    return version;
}

// The re-export that relates H1 to E3 (S2 of storeys) instead of E1.
Input RePointedAlone(const Fixture& fixture) {
    Input reExport = FirstModel(fixture);
    std::erase(reExport.relations[0].held, kHeld + 1);
    reExport.relations.push_back({Role(3), {kHeld + 1}, EndNumber(fixture, 3)});
    std::reverse(reExport.relations.begin(), reExport.relations.end());
    reExport.reExport = true;
    return reExport;
}

// The three files of a form whose end is hidden in the first two: the
// model; a version adding H4 at E1, a re-export moving H3 onto E1, a
// re-export, or a version moving H1 onto E2 by the relationship of E1's
// GlobalId; the model, a re-export of it writing its relationships in the
// other order (numbered, each takes the GlobalId of another), a version
// relating H3 to E1 and H1 and H2 to E2 under the model's relationships'
// GlobalIds, or a re-export. The end the first two leave out is E1, or E2
// where H3 moves off it and a re-export follows. Where H3 moves onto the
// hidden E1, the re-export's relationship, which comes back with E1, names
// only copies the model's stand for: it takes none of them. And forms whose
// end comes back related by one copy's relationship while another's, left
// out with it, relates what its own model places there: a version moving
// H3 onto E1, a re-export adding H4 there and the model trading its two
// relationships' GlobalIds, in either order; the model, the model with E1's
// relationship under a re-export's GlobalId, and a version adding H4 at E1,
// E1 hidden in the first and the third; a version moving H1 onto E3 under
// E1's relationship's GlobalId (H2 at E1 by one of its own), a version
// adding H4 at E1, and the model.
std::vector<Input> ThreeWithAnEndHiddenInTwo(const Fixture& fixture, Form form) {
    const Input model = FirstModel(fixture);
    Input second = model, third = model;
    Input movedOnto = model, adding = model, traded = model;
    movedOnto.relations = {{Role(1), {kHeld + 1, kHeld + 2, kHeld + 3}, EndNumber(fixture, 1)}};
    adding.holds.insert(kHeld + 4);
    adding.relations[0].held.push_back(kHeld + 4);
    std::swap(traded.relations[0].id, traded.relations[1].id);
    std::vector<size_t> hiders{0, 1};
    if (form == Form::VersionReExportAndTradedModel || form == Form::TradedModelReExportAndVersion) {
        Input reExport = adding;
        reExport.reExport = true;
        std::vector<Input> inputs{movedOnto, reExport, traded};
        if (form == Form::TradedModelReExportAndVersion) std::swap(inputs[0], inputs[2]);
        inputs[0].hide = inputs[1].hide = EndNumber(fixture, 1);
        return inputs;
    }
    if (form == Form::AddedAfterAPartReExport) {
        second.relations[0].id = QuotedId("ReExport", 1).substr(1, 22);
        third = adding;
        hiders = {0, 2};
    } else if (form == Form::MovedUnderItsIdBeforeAnAddition) {
        Input moved = model;
        moved.relations = {{Role(1), {kHeld + 1}, EndNumber(fixture, 3)},
                           {Role(3), {kHeld + 2}, EndNumber(fixture, 1)},
                           model.relations[1]};
        std::vector<Input> inputs{moved, adding, model};
        inputs[0].hide = inputs[1].hide = EndNumber(fixture, 1);
        return inputs;
    } else if (form == Form::AddedAtAnEndHiddenInTwo) {
        second.holds.insert(kHeld + 4);
        second.relations[0].held.push_back(kHeld + 4);
    } else if (form == Form::ReExportMovingFromAnEndHiddenInTwo || form == Form::ReExportMovingOntoAnEndHiddenInTwo) {
        second.relations[0].held.push_back(kHeld + 3);
        second.relations.pop_back();
        second.reExport = true;
        if (form == Form::ReExportMovingFromAnEndHiddenInTwo) {
            std::reverse(third.relations.begin(), third.relations.end());
            third.reExport = true;
        }
    } else if (form == Form::SwappedAfterAReExport) {
        second.reExport = true;
        std::swap(third.relations[0].held, third.relations[1].held);
    } else {
        // The relationship of E1's GlobalId relates H1 and H3 to E2, the
        // other H2 to E1, written in the other order.
        second.relations = {{Role(2), {kHeld + 2}, EndNumber(fixture, 1)},
                            {Role(1), {kHeld + 1, kHeld + 3}, EndNumber(fixture, 2)}};
        third.reExport = true;
    }
    std::vector<Input> inputs{model, second, third};
    const int hidden = EndNumber(fixture, form == Form::ReExportMovingFromAnEndHiddenInTwo ? 2 : 1);
    for (const size_t k : hiders) inputs[k].hide = hidden;
    return inputs;
}

Input LaterVersion(const Fixture& fixture, Form form) {
    Input later = FirstModel(fixture);
    if (form == Form::EndHiddenInFirst) return later;
    if (form == Form::AgainAtABoundEnd || form == Form::AgainUnderItsOwnId) {
        const std::string later1 = QuotedId("Later", 1).substr(1, 22);
        if (fixture.membersJoin) {
            later.relations.push_back({later1, {kHeld + 1}, EndNumber(fixture, 4)});
        } else {
            later.holds.insert(kHeld + 4);
            if (fixture.layout == Layout::List)
                later.relations.push_back({later1, {kHeld + 4}, EndNumber(fixture, 1)});
            else if (form == Form::AgainUnderItsOwnId)
                later.relations[0] = {later1, {kHeld + 4}, EndNumber(fixture, 1)};
            else
                later.relations[0].held = {kHeld + 4};
        }
        std::reverse(later.relations.begin(), later.relations.end());
        return later;
    }
    const int other = EndNumber(fixture, fixture.layout == Layout::List ? 2 : 4);
    Relation& first = later.relations[0];
    first.end = other;
    if (form == Form::NewObject) {
        later.holds.insert(kHeld + 4);
        if (fixture.layout == Layout::List) {
            // H1 and H2 too, which the first model relates to E1.
            first.held.push_back(kHeld + 4);
        } else {
            first.held = {kHeld + 4};
            later.relations.push_back({QuotedId("Later", 1).substr(1, 22), {kHeld + 1}, EndNumber(fixture, 1)});
        }
    }
    // Written in the other order, so that numbered in file order each
    // relationship takes the GlobalId the first model gives another.
    std::reverse(later.relations.begin(), later.relations.end());
    return later;
}

// How a user leaves H1 out of a copy: by naming it; by naming its end,
// which it goes with (an opening, a projection, an IFC2X3 port connected
// to its element); by naming wall W1, which every IFC2X3 port goes with;
// or not at all, as no viewer lists it (a type, a system, a group, a
// structural action).
enum class LeftOut { Itself, WithEnd, WithWall, Never };
LeftOut HowLeftOut(const Row& row, const Fixture& fixture) {
    const std::string held = fixture.held;
    if (held == "OPENING" || held == "PROJECTION") return LeftOut::WithEnd;
    if (held == "PORT" && row.schema == "IFC2X3")
        return row.relationship == "IFCRELCONNECTSPORTTOELEMENT" ? LeftOut::WithEnd : LeftOut::WithWall;
    if (held == "WALLTYPE" || held == "SYSTEM" || held == "GROUP" || held == "ACTION") return LeftOut::Never;
    return LeftOut::Itself;
}

// The IFC class of an end, for leaving out all of its kind.
std::string ClassOf(const std::string& schema, const std::string& kind) {
    if (kind == "STOREY") return "IFCBUILDINGSTOREY";  // the base model's
    const std::string record = ObjectRecord(schema, kind, 1, "'x'", "x");
    const size_t from = record.find('=') + 1;
    return record.substr(from, record.find('(') - from);
}

// How many relationships of the class relate each held object (and each
// end, where its schema bounds the ends too), by GlobalId.
std::map<std::string, int> TimesRelatedBy(const std::string& text, const std::string& relationship, bool ends) {
    static const std::regex record("#(\\d+)=([A-Z0-9]+)\\('([^']*)'([^;]*);"), reference("#(\\d+)");
    std::map<std::string, std::string> idOf;
    std::vector<std::string> relating;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), record); m != std::sregex_iterator(); ++m) {
        idOf[(*m)[1]] = (*m)[3];
        if ((*m)[2] == relationship) relating.push_back((*m)[4]);
    }
    std::map<std::string, int> times;
    for (const std::string& attributes : relating) {
        std::set<std::string> named;
        for (auto m = std::sregex_iterator(attributes.begin(), attributes.end(), reference); m != std::sregex_iterator(); ++m) {
            const std::string id = idOf[(*m)[1]];
            if (id.rfind("0Held", 0) == 0 || (ends && id.rfind("0End", 0) == 0)) named.insert(id);
        }
        for (const std::string& id : named) ++times[id];
    }
    return times;
}

class HeldOnceRoles : public CliTest, public ::testing::WithParamInterface<Row> {};

TEST_P(HeldOnceRoles, EachObjectIsRelatedAsItsWrittenCopysModelRelatesIt) {
    const Row& row = GetParam();
    auto found = Fixtures().find(row.relationship);
    ASSERT_NE(found, Fixtures().end()) << row.schema << " bounds " << row.relationship
                                       << " to one, and the table has no fixture of it";
    const Fixture& fixture = found->second;

    const bool endOnce = kEndOnce.count(row.relationship) > 0;
    for (const Form form : {Form::RePointed, Form::NewObject, Form::HiddenInFirst, Form::EndHiddenInFirst,
                            Form::AgainAtABoundEnd, Form::AgainUnderItsOwnId, Form::MovedOntoTheHiddenEnd,
                            Form::AddedAtTheHiddenEnd, Form::ReExportMovingOntoTheHiddenEnd,
                            Form::ReExportAddingAtTheHiddenEnd, Form::ReExportRePointing,
                            Form::AddedAtAnEndHiddenInTwo, Form::ReExportMovingFromAnEndHiddenInTwo,
                            Form::SwappedAfterAReExport, Form::MovedUnderItsIdBeforeAReExport,
                            Form::ReExportMovingOntoAnEndHiddenInTwo, Form::VersionReExportAndTradedModel,
                            Form::TradedModelReExportAndVersion, Form::AddedAfterAPartReExport,
                            Form::MovedUnderItsIdBeforeAnAddition, Form::MovedUnderItsIdBeforeTheModel}) {
        if (kHeldMany.count(row.relationship) && !HiddenInTwo(form)) continue;
        if (form == Form::EndHiddenInFirst && !kEndLeftAlone.count(row.relationship)) continue;
        if ((VersionFirst(form) || form == Form::ReExportRePointing || HiddenInTwo(form)) &&
            (fixture.layout != Layout::List || !kObjectEnds.count(fixture.end)))
            continue;
        if (form == Form::AgainAtABoundEnd && !endOnce && !fixture.membersJoin) continue;
        // One object a relationship: the GlobalId the connection takes is
        // another form of it.
        if (form == Form::AgainUnderItsOwnId && (!endOnce || fixture.layout != Layout::Single || fixture.membersJoin))
            continue;
        Input first = VersionFirst(form) ? AtTheFirstEnd(fixture, form) : FirstModel(fixture);
        const Input later = VersionFirst(form)                   ? FirstModel(fixture)
                            : form == Form::ReExportRePointing ? RePointedAlone(fixture)
                                                               : LaterVersion(fixture, form);
        if (EndHidden(form)) first.hide = EndNumber(fixture, 1);
        if (form == Form::HiddenInFirst) {
            const LeftOut how = HowLeftOut(row, fixture);
            if (how == LeftOut::Never) continue;
            first.hidden = {kHeld + 1};
            first.hide = kHeld + 1;
            if (how == LeftOut::WithEnd) first.hide = EndNumber(fixture, 1);
            if (how == LeftOut::WithWall) {
                first.hidden = first.holds;
                first.hide = 22;
            }
        }
        for (const bool numbered : {false, true}) {
            // A third file: a copy of the later version as given, of the
            // first model numbered.
            for (const bool third : {false, true}) {
                if (HiddenInTwo(form) && !third) continue;
                std::vector<Input> inputs{first, later};
                if (HiddenInTwo(form)) {
                    inputs = ThreeWithAnEndHiddenInTwo(fixture, form);
                } else if (third) {
                    inputs.push_back(numbered || form == Form::ReExportRePointing ? first : later);
                    // The first copy's user alone leaves H1 out.
                    inputs.back().hidden.clear();
                    inputs.back().hide = 0;
                }
                const std::string what = row.schema + " " + row.relationship + ", " + kFormNames[int(form)] +
                                         (numbered ? ", numbered" : ", plain") +
                                         (third && !HiddenInTwo(form) ? (numbered ? ", a third file copying the first"
                                                                                  : ", a third file copying the second")
                                                                      : "");
                std::vector<fs::path> files;
                std::vector<std::string> args;
                const size_t firstHider = std::find_if(inputs.begin(), inputs.end(), [](const Input& input) {
                                              return input.hide != 0;
                                          }) - inputs.begin();
                for (size_t k = 0; k < inputs.size(); ++k) {
                    std::string text = StepOf(row.schema, DataOf(row, fixture, inputs[k]));
                    if (numbered || inputs[k].reExport)
                        text = testsupport::Numbered(text, false, inputs[k].reExport && !numbered ? '1' : '0');
                    files.push_back(dir / ("model" + std::to_string(k + 1) + ".ifc"));
                    std::ofstream(files.back(), std::ios::binary) << text;
                    if (!inputs[k].hide) continue;
                    // An end is left out by its number, made inactive in
                    // three files, and hidden with its class (every end)
                    // where no held object is of it. Hidden in two copies:
                    // by its number and made inactive; numbered, by its
                    // class in the first and its number in the other.
                    std::string how = "--hide", which = std::to_string(inputs[k].hide);
                    if (EndHidden(form) && third && !numbered && (!HiddenInTwo(form) || k > firstHider)) how = "--deactivate";
                    if (EndHidden(form) && numbered && !third && std::string(fixture.end) != fixture.held)
                        which = ClassOf(row.schema, fixture.end);
                    if (HiddenInTwo(form) && numbered && k == firstHider && std::string(fixture.end) != fixture.held)
                        which = ClassOf(row.schema, fixture.end);
                    args.insert(args.end(), {how, std::to_string(k + 1) + ":" + which});
                }
                // The oracle: each held object is written from the first
                // input that holds it and does not leave it out, and is
                // related as that input relates it, to the end it names
                // (where members join, to each end an input that holds it
                // names).
                Input expected;
                std::set<std::pair<int, int>> related;
                for (int h = kHeld + 1; h <= kHeld + 4; ++h) {
                    for (const Input& input : inputs) {
                        if (!input.holds.count(h) || input.hidden.count(h)) continue;
                        expected.holds.insert(h);
                        for (const Relation& r : input.relations)
                            if (std::count(r.held.begin(), r.held.end(), h)) related.insert({h, r.end});
                        if (!fixture.membersJoin) break;
                    }
                }
                // A port connected by one relationship only: the first
                // model's connection of an end stands.
                std::set<int> endsRelated;
                if (endOnce && fixture.layout == Layout::Single && !fixture.membersJoin)
                    std::erase_if(related, [&](const std::pair<int, int>& r) { return !endsRelated.insert(r.second).second; });
                for (const auto& [h, end] : related)
                    expected.relations.push_back(
                        {QuotedId("Expected", static_cast<int>(expected.relations.size()) + 1).substr(1, 22), {h}, end});
                const std::string text = MergedValidly(args, true, files, what);
                if (text.empty()) continue;
                const std::vector<std::string> expectedFacts =
                    FactsOf(StepOf(row.schema, DataOf(row, fixture, expected)), FactNames::ByGlobalId);
                const std::vector<std::string> facts = FactsOf(text, FactNames::ByGlobalId);
                EXPECT_TRUE(facts == expectedFacts) << what << ": the facts differ (- expected, + written)\n"
                                                    << Difference(expectedFacts, facts);
                for (const auto& [id, times] : TimesRelatedBy(text, row.relationship, endOnce))
                    EXPECT_TRUE(times == 1 || kHeldMany.count(row.relationship))
                        << what << ": " << id << " is related by " << times << " of them";
                // The version's relationship at E1, left out with E1, joins
                // the one the model's copy writes there under a GlobalId of
                // its own (its own held by the version's at E3): that one
                // takes the GlobalId the version gives it, which no written
                // instance holds, and no relationship of the row is written
                // under a GlobalId no input gives.
                if (form == Form::MovedUnderItsIdBeforeTheModel) {
                    const std::regex ofTheRow("#\\d+=" + row.relationship + "\\('([^']*)'");
                    std::set<std::string> given;
                    for (const fs::path& file : files) {
                        const std::string input = ReadAll(file);
                        for (std::sregex_iterator m(input.begin(), input.end(), ofTheRow), end; m != end; ++m)
                            given.insert((*m)[1]);
                    }
                    for (std::sregex_iterator m(text.begin(), text.end(), ofTheRow), end; m != end; ++m)
                        EXPECT_TRUE(given.count((*m)[1])) << what << ": " << (*m)[1] << " is a GlobalId no input gives";
                }
                // A later connection that would connect a port twice goes
                // unwritten, and the log says so, naming it by the GlobalId
                // its file gives it: the log names no GlobalId that neither
                // the merged file nor an input holds.
                const fs::path logFile = dir / "model1_IFC_LOG.txt";
                const std::string log = fs::exists(logFile) ? ReadAll(logFile) : std::string();
                const bool connectionDropped = endOnce && fixture.layout == Layout::Single && !fixture.membersJoin &&
                                               (form == Form::AgainAtABoundEnd || form == Form::AgainUnderItsOwnId);
                if (connectionDropped) {
                    EXPECT_NE(log.find("is not written"), std::string::npos) << what << ": the log says nothing\n" << log;
                }
                static const std::regex quotedGlobalId("\"([0-9A-Za-z_$]{22})\"");
                std::string held = text;
                for (const fs::path& file : files) held += ReadAll(file);
                for (std::sregex_iterator m(log.begin(), log.end(), quotedGlobalId), end; m != end; ++m) {
                    EXPECT_NE(held.find("('" + (*m)[1].str() + "'"), std::string::npos)
                        << what << ": the log names " << (*m)[1] << ", which no file holds\n"
                        << log;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldOnceRoles, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return info.param.schema + "_" + info.param.relationship.substr(6);
                         });

// Three re-exports of one model, as a coordinator merges them: the first
// relating A1, A2 and A3 to E1 (E3 left out of it); a version adding A4 at
// E1 by relationships of other GlobalIds, written in reverse, every end left
// out of it; and one moving A1 and A3 onto E2, written in reverse, whose
// copy of E1's relationship is written beside until it holds nothing. A4
// joins E1's one relationship: none is written twice there, for a flow
// element's controls as for a covered element's coverings.
TEST_F(CliTest, AMemberAHiddenVersionAddsJoinsTheOneRelationshipOfItsEndAmongThreeReExports) {
    struct Kind {
        const char *end, *held, *endClass;
        std::string (*relation)(const std::string& id, int end, const std::string& members);
    };
    const Kind kinds[] = {
        {"IFCFLOWSEGMENT('0End00000000000000000%d',#5,'E%d',$,$,#21,$,$);\n",
         "IFCDISTRIBUTIONCONTROLELEMENT('0Held0000000000000000%d',#5,'A%d',$,$,#21,$,$);\n", "IfcFlowSegment",
         [](const std::string& id, int end, const std::string& members) {
             return "IFCRELFLOWCONTROLELEMENTS('" + id + "',#5,$,$,(" + members + "),#10" + std::to_string(end) + ");\n";
         }},
        {"IFCBUILDINGELEMENTPROXY('0End00000000000000000%d',#5,'E%d',$,$,#21,$,$,$);\n",
         "IFCCOVERING('0Held0000000000000000%d',#5,'A%d',$,$,#21,$,$,$);\n", "IfcBuildingElementProxy",
         [](const std::string& id, int end, const std::string& members) {
             return "IFCRELCOVERSBLDGELEMENTS('" + id + "',#5,$,$,#10" + std::to_string(end) + ",(" + members + "));\n";
         }},
    };
    for (const Kind& kind : kinds) {
        // A file of E1 to E3, the held objects it holds and its
        // relationships, as (GlobalId, end, members); reversed, its records
        // in the other order.
        auto file = [&](int held, const std::vector<std::tuple<std::string, int, std::string>>& relations,
                        bool reversed) {
            std::vector<std::string> records;
            std::string contained = "#22,#24,#26";
            char line[160];
            for (int i = 1; i <= 3; ++i) {
                std::snprintf(line, sizeof line, kind.end, i, i);
                records.push_back("#10" + std::to_string(i) + "=" + line);
                contained += ",#10" + std::to_string(i);
            }
            for (int i = 1; i <= held; ++i) {
                std::snprintf(line, sizeof line, kind.held, i, i);
                records.push_back("#11" + std::to_string(i) + "=" + line);
                contained += ",#11" + std::to_string(i);
            }
            records.push_back("#29=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(" + contained +
                              "),#15);\n");
            int number = 150;
            for (const auto& [id, end, members] : relations)
                records.push_back("#" + std::to_string(number++) + "=" + kind.relation(id, end, members));
            if (reversed) std::reverse(records.begin(), records.end());
            std::string data = testsupport::kTwoStoreys;
            for (const std::string& record : records) data += record;
            return StepOf("IFC4", data);
        };
        const std::vector<fs::path> files = {dir / "first.ifc", dir / "version.ifc", dir / "moving.ifc"};
        std::ofstream(files[0], std::ios::binary) << file(3, {{"0J00000000000000000001", 1, "#111,#112,#113"}}, false);
        std::ofstream(files[1], std::ios::binary)
            << file(4, {{"0H00000000000000000001", 1, "#111,#112,#114"}, {"0H00000000000000000002", 2, "#113"}}, true);
        std::ofstream(files[2], std::ios::binary)
            << file(3, {{"0J00000000000000000001", 1, "#112"}, {"0J00000000000000000002", 2, "#111,#113"}}, true);
        const std::string what = std::string(kind.endClass) + "'s relationships among three re-exports";
        const std::string text = MergedValidly({"--hide", "1:103", "--hide", std::string("2:") + kind.endClass}, true,
                                               files, what);
        ASSERT_FALSE(text.empty()) << what;
        // One relationship, E1's of the first file, holding the four.
        const std::string relationClass = kind.relation("", 1, "").substr(0, kind.relation("", 1, "").find('('));
        std::vector<testsupport::StepRecord> relations;
        for (const testsupport::StepRecord& record : testsupport::DataRecords(text))
            if (record.type == relationClass) relations.push_back(record);
        ASSERT_EQ(relations.size(), 1u) << what << ":\n" << text;
        EXPECT_NE(relations[0].arguments.find("'0J00000000000000000001'"), std::string::npos) << what;
        EXPECT_EQ(std::count(relations[0].arguments.begin(), relations[0].arguments.end(), '#'), 6) << what << ": "
                                                                                                   << relations[0].text;
    }
}

}  // namespace

namespace {

// A real house given three coverings in its first storey and two covering
// relationships, wall Wa covered by C1 and C2 and wall Wb by C3; its
// version moves C3 onto Wa. The records are added at the end of the data,
// under numbers of their own.
struct CoveredHouse {
    std::string model, version;
    std::string wa, waId;             // Wa's entity number and GlobalId
    std::set<std::string> coverings;  // the coverings' GlobalIds
};

CoveredHouse Covered(const std::string& text) {
    CoveredHouse house;
    std::string history, storey;
    std::vector<std::string> walls;
    long last = 0;
    for (const testsupport::StepRecord& record : testsupport::DataRecords(text)) {
        last = std::max(last, std::stol(record.number.substr(1)));
        if (history.empty() && record.type == "IFCOWNERHISTORY") history = record.number;
        if (storey.empty() && record.type == "IFCBUILDINGSTOREY") storey = record.number;
        if (record.type == "IFCWALLSTANDARDCASE" && walls.size() < 2) {
            walls.push_back(record.number);
            if (walls.size() == 1) house.waId = testsupport::TopLevel(record.arguments)[0].substr(1, 22);
        }
    }
    if (history.empty() || storey.empty() || walls.size() < 2) return house;
    house.wa = walls[0];
    auto at = [&](long k) { return "#" + std::to_string(last + k); };
    std::string added;
    for (int c = 1; c <= 3; ++c) {
        const std::string id = QuotedId("Covering", c);
        house.coverings.insert(id.substr(1, 22));
        added += at(c) + "=IFCCOVERING(" + id + "," + history + ",'C" + std::to_string(c) + "',$,$,$,$,$,.CEILING.);\n";
    }
    added += at(4) + "=IFCRELCONTAINEDINSPATIALSTRUCTURE(" + QuotedId("CoveringsIn", 1) + "," + history + ",$,$,(" +
             at(1) + "," + at(2) + "," + at(3) + ")," + storey + ");\n";
    auto covers = [&](long k, int id, const std::string& wall, const std::string& listed) {
        return at(k) + "=IFCRELCOVERSBLDGELEMENTS(" + QuotedId("Covers", id) + "," + history + ",$,$," + wall + ",(" +
               listed + "));\n";
    };
    const size_t end = text.rfind("ENDSEC;");
    house.model = text.substr(0, end) + added + covers(5, 1, house.wa, at(1) + "," + at(2)) +
                  covers(6, 2, walls[1], at(3)) + text.substr(end);
    house.version = text.substr(0, end) + added + covers(5, 1, house.wa, at(1) + "," + at(2) + "," + at(3)) +
                    text.substr(end);
    return house;
}

// Each wall's GlobalId with the GlobalIds of the coverings that cover it,
// by every covering relationship of the file.
std::map<std::string, std::set<std::string>> CoveringsByWall(const std::string& text) {
    std::map<std::string, std::string> idOf;
    std::vector<std::vector<std::string>> covers;
    for (const testsupport::StepRecord& record : testsupport::DataRecords(text)) {
        const std::vector<std::string> fields = testsupport::TopLevel(record.arguments);
        if (!fields.empty() && fields[0].size() == 24 && fields[0][0] == '\'') idOf[record.number] = fields[0].substr(1, 22);
        if (record.type == "IFCRELCOVERSBLDGELEMENTS") covers.push_back(fields);
    }
    static const std::regex reference("#\\d+");
    std::map<std::string, std::set<std::string>> byWall;
    for (const std::vector<std::string>& fields : covers) {
        std::set<std::string>& covered = byWall[idOf[fields[4]]];
        for (std::sregex_iterator m(fields[5].begin(), fields[5].end(), reference), end; m != end; ++m)
            covered.insert(idOf[m->str()]);
    }
    return byWall;
}

}  // namespace

// The real houses in that form, the version first with Wa hidden in it and
// the model second, plain, numbered, and the version a re-export (its
// relationships under GlobalIds of their own): the coverings cover Wa, as
// the version whose copies of them are written says, and the merged file
// breaks no rule more often than the inputs do.
TEST_F(CliTest, ARealHousesVersionMovingACoveringOntoTheWallItsUserHid) {
    for (const char* corpusFile : {"duplex.ifc", "AC20-FZK-Haus.ifc"}) {
        const fs::path corpus = fs::path(BREVANT_CORPUS_DIR) / corpusFile;
        if (!fs::exists(corpus)) continue;
        const std::string text = ReadAll(corpus);
        const std::string schema = text.find("'IFC2X3'") != std::string::npos ? "IFC2X3" : "IFC4";
        if (!StepParser::FindSchema(std::wstring(schema.begin(), schema.end()).c_str())) continue;
        const CoveredHouse house = Covered(text);
        ASSERT_FALSE(house.model.empty()) << corpusFile << " holds no storey or two walls";
        for (const char* form : {"plain", "numbered", "a re-export"}) {
            const std::string what = std::string(corpusFile) + ", " + form;
            SCOPED_TRACE(what);
            const bool numbered = std::string(form) == "numbered", reExport = std::string(form) == "a re-export";
            const fs::path version = dir / "version.ifc", model = dir / "model.ifc", merged = dir / "merged.ifc";
            std::ofstream(version, std::ios::binary)
                << (numbered || reExport ? testsupport::Numbered(house.version, false, reExport ? '1' : '0') : house.version);
            std::ofstream(model, std::ios::binary) << (numbered ? testsupport::Numbered(house.model, false) : house.model);
            const RunResult r = Run({"--hide", "1:" + house.wa.substr(1), "--guid", "keep", "--output", merged.string(),
                                     version.string(), model.string()});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string written = ReadAll(merged);
            const std::map<std::string, std::set<std::string>> expected = {{house.waId, house.coverings}};
            EXPECT_EQ(CoveringsByWall(written), expected);
            const validity::Report report = validity::CheckStepText(written);
            const validity::Report ofVersion = validity::CheckFile(version), ofModel = validity::CheckFile(model);
            for (const validity::Breach& breach : report.breaches)
                EXPECT_LE(breach.count, std::max(ofVersion.Count(breach.rule), ofModel.Count(breach.rule)))
                    << breach.rule << ", for one " << breach.example;
        }
    }
}
