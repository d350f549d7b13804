/*
 * Draws small IFC models from a seed, together with the two or three files that tell each model
 * and what a user leaves out of them, for a merge to be tested on. Builder appends records to
 * Model::nodes, and record numbers, one more than the index, tie everything together; 0 stands for
 * none. Presence decides which records are there for a set of kept walls, and Records writes those
 * as STEP lines. FileText, ReferenceText and KeptText are these two steps with other walls,
 * numbers and GlobalIds. SeedCase runs the builder first, then draws the files' forms, the mode
 * and the walls left out, which Arguments turns into selectors. The choices come from seeded
 * generators in a fixed order, so a draw added, removed or moved changes the models of existing
 * seeds.
 */
#include "tests/support/ResourceModels.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "tests/support/ModelFacts.h"
#include "tests/support/ResourceStatements.h"

namespace testsupport::resmodels {

// ---------------------------------------------------------------------------
// The model: its records as a graph, so that it can be written with any of
// its walls and what only they use taken out.

namespace {

// Presence works by these roles: Fixed and kept Wall records start it, Objectified ones are tested
// once against the walls, Set and Resource ones are reached by reference, and Relationship ones
// are tested again and again until nothing more comes in.
enum class Role {
    Fixed,         // the project and its structure, the owner history: always there
    Wall,          // an object the user may leave out
    Objectified,   // an IfcRelationship: there while a wall it relates is
    Set,           // a property set: there while a relationship giving it is
    Resource,      // there while something there names it
    Relationship,  // among resources: there while what it says something of is
};

// One attribute of a record, in one of three forms. Records tests them in this order: a nonzero
// ref, then isList, then the literal; a field should fill one form alone.
struct Field {
    std::string literal;     // as written, where it is no reference
    int ref = 0;             // a reference
    std::vector<int> list;   // a list of references
    bool isList = false;
    // In an Objectified record this flag also marks the list that decides whether the record is
    // there at all.
    bool reduced = false;    // written with the members that are there only
};

// The text is written exactly as given, so a string brings its own apostrophes, an enumeration its
// dots, and an unset attribute is "$".
Field L(const std::string& literal) {
    Field f;
    f.literal = literal;
    return f;
}
// Takes a number that Add returned. With 0 the field would count as a literal and be written as
// nothing between its commas.
Field R(int ref) {
    Field f;
    f.ref = ref;
    return f;
}
// isList is set even for an empty list, so that it is written as "()" and not as an empty literal.
Field Ls(std::vector<int> list, bool reduced = false) {
    Field f;
    f.list = std::move(list);
    f.isList = true;
    f.reduced = reduced;
    return f;
}

// A record before it has a file's number or GlobalId. The indices in subjects count the fields
// from 0, whereas references and own hold record numbers, which count from 1.
struct Node {
    std::string type;
    std::vector<Field> fields;
    Role role = Role::Resource;
    // A relationship among resources: the fields of what it says something
    // of. A single one must be there, a list must hold one member there.
    std::vector<size_t> subjects;
    // Members of its lists of what it says something of that only it names
    // (a document reference beside an approval): there with it.
    std::vector<int> own;
};

}  // namespace

// The records and what the case does with them. Records are appended and not removed or moved, so
// a number stays valid while the model grows; some lists in early records are extended later.
struct Model {
    std::vector<Node> nodes;  // node k has number k + 1
    // Holds what the user may leave out, which includes the annotation of an IFC2X3 model; code
    // that wants walls proper must look at the type.
    std::vector<int> walls;
    // Both this and modelOnly are 0 where there is none, which Presence takes as nothing being
    // absent.
    int versionOnly = 0;  // the relationship only the version holds
    int modelOnly = 0;    // the one the version takes away
    // What a version describing resources otherwise writes in their place.
    struct Edit {
        // The node is a record number from 1, the field an index from 0, and the literal replaces
        // the field's text whole, apostrophes included.
        int node;
        size_t field;
        std::string literal;
    };
    std::vector<Edit> edits;
    bool ifc2x3 = false;
    // A shape of its own beside the random relationships (Builder::Shape),
    // with how the case leaves its walls out: `out` out of every file, or of
    // the first alone where `outOfFirstOnly`; `in` in every file; in mode
    // selected where `selected`.
    std::string shape;
    // Both lists override the draws of the case: a wall named in either is first put back into
    // every file, then those of `out` are taken out again.
    std::vector<int> out, in;
    bool outOfFirstOnly = false, selected = false;

    // Takes a number, not an index. The checked access makes a 0 throw instead of reading before
    // the first record.
    const Node& At(int n) const { return nodes.at(n - 1); }

    // Which records are there with only `kept` of the walls, without
    // `absent` (a relationship the file does not hold).
    std::vector<bool> Presence(const std::set<int>& kept, int absent) const {
        // Indexed by record number, so entry 0 is spare and stays false; that is also why `absent`
        // can be 0 to mean that no record is missing.
        std::vector<bool> there(nodes.size() + 1, false);
        std::vector<int> stack;
        // Marks a record once and queues it, so that its references are followed. Leaving early
        // for one already there is what ends cycles among records, and the test on `absent` keeps
        // that relationship and what hangs on it alone out.
        auto mark = [&](int n) {
            if (n <= 0 || there[n] || n == absent) return;
            there[n] = true;
            stack.push_back(n);
        };
        // The starting points. Apart from these, a record gets in because something there leads to
        // it, so with no wall kept the project structure still remains.
        for (size_t k = 0; k < nodes.size(); ++k) {
            const int n = static_cast<int>(k + 1);
            if (nodes[k].role == Role::Fixed || (nodes[k].role == Role::Wall && kept.count(n))) mark(n);
        }
        // One pass is enough, as the reduced lists of these records hold walls, which the loop
        // before has settled. With walls 20 and 30 and only 30 kept, the containment is there
        // through 30, while the material association of 20 is not.
        for (size_t k = 0; k < nodes.size(); ++k) {
            if (nodes[k].role != Role::Objectified) continue;
            for (const Field& f : nodes[k].fields)
                if (f.reduced && std::any_of(f.list.begin(), f.list.end(), [&](int w) { return there[w]; }))
                    mark(static_cast<int>(k + 1));
        }
        // Drains the queue, following references until no new record turns up. It can be called
        // again after further marks and then does only the new work.
        auto reach = [&] {
            while (!stack.empty()) {
                const int n = stack.back();
                stack.pop_back();
                for (const Field& f : At(n).fields) {
                    auto follow = [&](int r) {
                        const Role role = At(r).role;
                        // Being named brings in resources and sets alone. Without this test an
                        // association would bring back a wall that was left out, or a record would
                        // bring in a relationship without its own test.
                        if (role == Role::Resource || role == Role::Set) mark(r);
                    };
                    if (f.ref) follow(f.ref);
                    // Members of a reduced list are followed only where something else brought
                    // them, so such a list cannot bring in its own members.
                    for (const int r : f.list)
                        if (!f.reduced || there[r]) follow(r);
                }
            }
        };
        // The walls' resources must be complete before any relationship is tested, since the tests
        // ask which of these are there.
        reach();
        // How many other records name each one: a whole no other record
        // names is its relationship's own.
        std::vector<int> namedBy(nodes.size() + 1, 0);
        // Counts over the whole model, whatever is kept or absent, so that a record's standing as
        // its relationship's own does not change with the walls.
        for (size_t k = 0; k < nodes.size(); ++k)
            for (const Field& f : nodes[k].fields) {
                if (f.ref) ++namedBy[f.ref];
                for (const int r : f.list) ++namedBy[r];
            }
        // Repeats until a pass adds nothing, because one relationship can bring in what another
        // says something of. If R1 speaks of A2 and a later R2 speaks of A1 and brings A2, the
        // first pass finds R2 and the second R1. Each change adds a record, so the loop ends.
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t k = 0; k < nodes.size(); ++k) {
                const int n = static_cast<int>(k + 1);
                const Node& d = nodes[k];
                // A relationship already in needs no second look, and the absent one must be
                // stopped here too, as it is put in below without mark.
                if (d.role != Role::Relationship || there[n] || n == absent) continue;
                // Every subject must hold: a single reference has to be there, a list needs one
                // member there. A dependency between two properties therefore needs both, while a
                // constraint on three materials is content with one.
                bool says = true;
                for (const size_t s : d.subjects) {
                    const Field& f = d.fields[s];
                    says = says && (f.ref ? there[f.ref]
                                          : std::any_of(f.list.begin(), f.list.end(), [&](int r) { return there[r]; }));
                }
                // A composition whose whole no other record names says
                // something of its parts: it is there where one of them is,
                // and brings the whole.
                if (!says && d.subjects.size() == 1 && d.fields[d.subjects[0]].ref &&
                    namedBy[d.fields[d.subjects[0]].ref] == 1) {
                    // The exception for wholes. For an approval relationship whose whole A2
                    // nothing else names and whose part A1 belongs to a kept wall, the subject
                    // test fails, A1 is found below, and the relationship then brings A2.
                    const int whole = d.fields[d.subjects[0]].ref;
                    for (size_t i = 0; i < d.fields.size() && !says; ++i) {
                        if (i == d.subjects[0]) continue;
                        const Field& f = d.fields[i];
                        // A part is recognised by having the whole's type. So a material named by
                        // nothing but its classification is not brought in by the classifying
                        // reference. The test of r comes first because a literal field has ref 0,
                        // on which At would throw.
                        auto aPart = [&](int r) { return r && At(r).type == At(whole).type && there[r]; };
                        says = aPart(f.ref) || std::any_of(f.list.begin(), f.list.end(), aPart);
                    }
                }
                if (!says) continue;
                // Put in directly, since the tests above have already ruled out that it is there
                // or absent.
                there[n] = true;
                stack.push_back(n);
                // Its ends other than what it says something of come with it.
                for (const Field& f : d.fields) {
                    // Members of a reduced list do not come along: the list is written with those
                    // that are there for another reason. The exception is what `own` names.
                    if (f.reduced) continue;
                    // Marking the ends is also what keeps the text whole, as Records writes these
                    // references without asking whether their records are there.
                    if (f.ref) mark(f.ref);
                    for (const int r : f.list) mark(r);
                }
                // Without this a member that nothing else names would drop out of the reduced
                // list, since neither this loop nor reach brings it.
                for (const int r : d.own) mark(r);
                // Following at once lets the relationships later in this pass see what this one
                // brought.
                reach();
                changed = true;
            }
        }
        return there;
    }

    // The DATA records of the records there, numbered by `number`.
    // With `edited`, as the version describing resources otherwise writes
    // them.
    std::vector<std::string> Records(const std::vector<bool>& there, const std::function<int(int)>& number,
                                     const std::function<std::string(int, const std::string&)>& globalId,
                                     bool edited = false) const {
        // Writes records in the order of their numbers in the model. `there` must come from
        // Presence, or hold every record that another one names, because single references and
        // unreduced lists are written unchecked.
        std::vector<std::string> out;
        for (size_t k = 0; k < nodes.size(); ++k) {
            const int n = static_cast<int>(k + 1);
            if (!there[n]) continue;
            const Node& d = nodes[k];
            // The same function numbers a record and the references to it, so any one-to-one
            // renumbering keeps the graph intact.
            std::string text = "#" + std::to_string(number(n)) + "=" + d.type + "(";
            for (size_t i = 0; i < d.fields.size(); ++i) {
                const Field& f = d.fields[i];
                if (i) text += ",";
                if (f.ref) {
                    text += "#" + std::to_string(number(f.ref));
                } else if (f.isList) {
                    std::string members;
                    for (const int r : f.list)
                        if (!f.reduced || there[r]) members += (members.empty() ? "#" : ",#") + std::to_string(number(r));
                    text += "(" + members + ")";
                } else {
                    // Points at the model's text, so that an edit can stand in for it without
                    // changing the model, which the case's other files still use.
                    const std::string* literal = &f.literal;
                    if (edited)
                        for (const Edit& e : edits)
                            if (e.node == n && e.field == i) literal = &e.literal;
                    // Called for the first field of every record where it is a literal, and not
                    // for rooted objects alone: a material passes its name here. The function
                    // given has to tell by the record which text is a GlobalId.
                    text += i == 0 ? globalId(n, *literal) : *literal;
                }
            }
            out.push_back(text + ");\n");
        }
        return out;
    }
};

namespace {

// The header is the same for every text but for the schema, so the files of a case differ in their
// DATA records alone. `data` must end with a newline, or ENDSEC would run on behind the last
// record.
std::string StepOf(const std::string& schema, const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('m.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('" +
           schema + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Does not double apostrophes, so the text given must hold none.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A GlobalId of 22 characters: the stem, zeros, the number.
std::string Gid(const std::string& stem, int number) {
    // The leading 0, then stem, zeros and digits filling 21 places: Gid("Wall", 1) has 16 zeros
    // between "Wall" and "1". Stem and digits may take 21 characters together at most, as the
    // subtraction is unsigned. With its apostrophes the result has 24 characters, which FileText
    // tests for.
    const std::string digits = std::to_string(number);
    return "'0" + stem + std::string(21 - stem.size() - digits.size(), '0') + digits + "'";
}

// Builds a model of a seed.
class Builder {
public:
    // Every schema other than IFC2X3 counts as later and gets the attribute layouts of IFC4.
    Builder(uint32_t seed, const std::string& schema) : rng(seed) {
        m.ifc2x3 = schema == "IFC2X3";
        later = !m.ifc2x3;
    }

    // Fills the model in a set order: base, walls, containment, relationships, the version's
    // change, and last a shape. It moves the model out at the end, so a builder is good for one
    // call. `change` is set on every path and may come back as None although a change was drawn.
    Model Build(Change& change) {
        Base();
        const int walls = Between(2, 4);
        for (int k = 0; k < walls; ++k) Wall(k);
        // The schema is tested first, so later schemas spend no draw here. The annotation has to
        // come before the containment, which copies the list of walls as it stands.
        if (!later && Chance(0.5)) Annotation();
        contained = Add("IFCRELCONTAINEDINSPATIALSTRUCTURE",
                        {L(Gid("Contained", 1)), R(5), L("$"), L("$"), Ls(m.walls, true), R(storey)},
                        Role::Objectified);
        const int relationships = Between(3, 10);
        // A call may add nothing, so there can be fewer relationships than drawn.
        for (int k = 0; k < relationships; ++k) Relationship();
        change = Chance(0.3) ? (Chance(0.5) ? Change::Adds : Change::TakesAway) : Change::None;
        const std::set<int> all(m.walls.begin(), m.walls.end());
        if (change == Change::Adds) {
            // One more relationship, of what the model holds: one a file
            // holding it writes.
            change = Change::None;
            for (int tries = 0; tries < 20 && change == Change::None; ++tries) {
                // A try can fail in two ways: Relationship adds no record, or adds one that speaks
                // of something no wall leads to. Such a record stays in the model without being
                // the version's.
                const size_t before = m.nodes.size();
                Relationship();
                // The ends are added while the arguments are worked out, so the relationship
                // itself is the last record and its number is the size.
                const int last = static_cast<int>(m.nodes.size());
                if (static_cast<size_t>(last) > before && m.nodes.back().role == Role::Relationship &&
                    m.Presence(all, 0)[last])
                    m.versionOnly = last, change = Change::Adds;
            }
        } else if (change == Change::TakesAway) {
            // Chosen among those that are there with all walls kept; taking away one that no file
            // holds would make the version equal to the model.
            const std::vector<bool> there = m.Presence(all, 0);
            std::vector<int> ofResources;
            for (size_t k = 0; k < m.nodes.size(); ++k)
                if (m.nodes[k].role == Role::Relationship && there[k + 1]) ofResources.push_back(static_cast<int>(k + 1));
            if (ofResources.empty())
                change = Change::None;
            else
                m.modelOnly = ofResources[Between(0, static_cast<int>(ofResources.size()) - 1)];
        }
        // The change is handed over because some shapes bring a version of their own, which they
        // do only where none was drawn above.
        if (Chance(kShapeChance)) Shape(change);
        return std::move(m);
    }

private:
    // The generator's numbers are fixed by the C++ standard but those of the distributions are
    // not, so another standard library can make another model of the same seed.
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
    // Both ends are included, and low must not be above high.
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    template <class T>
    T Pick(const std::vector<T>& from) {
        // The pool must not be empty, as that would ask for a number between 0 and -1. Callers
        // test for it or have just added a member.
        return from[Between(0, static_cast<int>(from.size()) - 1)];
    }

    // Returns the new record's number, the size after adding. Calls nested in the braces of
    // `fields` run first and from left to right, which gives ends lower numbers than the record
    // naming them and keeps the draws in order. Adding may move the nodes, so no reference to one
    // should be held across a call.
    int Add(const std::string& type, std::vector<Field> fields, Role role = Role::Resource,
            std::vector<size_t> subjects = {}) {
        m.nodes.push_back({type, std::move(fields), role, std::move(subjects), {}});
        return static_cast<int>(m.nodes.size());
    }
    // One counter serves all stems, so no two names made here are equal: after 'A1' comes 'C2'.
    // Records that should be alike in content take a fixed text instead.
    std::string Name(const char* stem) { return Quoted(std::string(stem) + std::to_string(++names)); }

    // The records every model has. Their order is binding, as other methods write 4, 5, 7 and 8 as
    // plain numbers for the application, the owner history, the axes and the context; a record put
    // in before these would shift them all.
    void Base() {
        Add("IFCPERSON", {L("$"), L("'Doe'"), L("$"), L("$"), L("$"), L("$"), L("$"), L("$")}, Role::Fixed);  // 1
        organization = Add("IFCORGANIZATION", {L("$"), L("'Org'"), L("$"), L("$"), L("$")}, Role::Fixed);   // 2
        Add("IFCPERSONANDORGANIZATION", {R(1), R(2), L("$")}, Role::Fixed);                                 // 3
        Add("IFCAPPLICATION", {R(2), L("'1'"), L("'A'"), L("'A'")}, Role::Fixed);                           // 4
        // Number 5, the owner history that rooted records name unless ShapeWall is given another.
        Add("IFCOWNERHISTORY", {R(3), R(4), L("$"), L(".ADDED."), L("$"), L("$"), L("$"), L("0")}, Role::Fixed);
        Add("IFCCARTESIANPOINT", {L("(0.,0.,0.)")}, Role::Fixed);                                            // 6
        Add("IFCAXIS2PLACEMENT3D", {R(6), L("$"), L("$")}, Role::Fixed);                                     // 7
        Add("IFCGEOMETRICREPRESENTATIONCONTEXT", {L("$"), L("'Model'"), L("3"), L("1.E-05"), R(7), L("$")},
            Role::Fixed);                                                                                    // 8
        Add("IFCSIUNIT", {L("*"), L(".LENGTHUNIT."), L(".MILLI."), L(".METRE.")}, Role::Fixed);             // 9
        // Kept because MonetaryUnit later adds currencies to this record's list.
        units = Add("IFCUNITASSIGNMENT", {Ls({9})}, Role::Fixed);                                           // 10
        const int project = Add("IFCPROJECT", {L(Gid("Project", 1)), R(5), L("'P'"), L("$"), L("$"), L("$"), L("$"),
                                               Ls({8}), R(units)},
                                Role::Fixed);
        // A placement each: a placement places one object.
        const int placement = Add("IFCLOCALPLACEMENT", {L("$"), R(7)}, Role::Fixed);
        const int buildingPlacement = Add("IFCLOCALPLACEMENT", {R(placement), R(7)}, Role::Fixed);
        const int storeyPlacement = Add("IFCLOCALPLACEMENT", {R(buildingPlacement), R(7)}, Role::Fixed);
        // The walls' placements are relative to this one, the storey's.
        siteLike = storeyPlacement;
        const int site = Add("IFCSITE", {L(Gid("Site", 1)), R(5), L("'Site'"), L("$"), L("$"), R(placement), L("$"),
                                         L("$"), L(".ELEMENT."), L("$"), L("$"), L("$"), L("$"), L("$")},
                             Role::Fixed);
        const int building = Add("IFCBUILDING", {L(Gid("Building", 1)), R(5), L("'B'"), L("$"), L("$"), R(buildingPlacement),
                                                 L("$"), L("$"), L(".ELEMENT."), L("$"), L("$"), L("$")},
                                 Role::Fixed);
        storey = Add("IFCBUILDINGSTOREY", {L(Gid("Storey", 1)), R(5), L("'S1'"), L("$"), L("$"), R(storeyPlacement), L("$"),
                                           L("$"), L(".ELEMENT."), L("0.")},
                     Role::Fixed);
        // These three relationships are Fixed and not Objectified, so the chain from project to
        // storey stays even if every wall is left out.
        Add("IFCRELAGGREGATES", {L(Gid("ProjectSite", 1)), R(5), L("$"), L("$"), R(project), Ls({site})}, Role::Fixed);
        Add("IFCRELAGGREGATES", {L(Gid("SiteBuilding", 1)), R(5), L("$"), L("$"), R(site), Ls({building})},
            Role::Fixed);
        Add("IFCRELAGGREGATES", {L(Gid("BuildingStorey", 1)), R(5), L("$"), L("$"), R(building), Ls({storey})},
            Role::Fixed);
    }

    // A relationship attaching `to` to wall w: an IfcRelAssociates... of its own.
    void Associate(const char* type, int wall, std::vector<Field> own, int to) {
        // The 16 characters of "IFCRELASSOCIATES" are cut off and up to 8 of the rest become the
        // stem: a classification gives "CLASSIFI". The limit keeps the stem short enough for Gid,
        // and the counter keeps the ids apart where stems repeat.
        std::vector<Field> fields = {L(Gid(std::string(type).substr(16, 8), ++ids)), R(5), L("$"), L("$"),
                                     Ls({wall}, true)};
        // What the class has beyond the common attributes stands between the related objects and
        // the relating end, such as the intent of a constraint.
        for (Field& f : own) fields.push_back(std::move(f));
        fields.push_back(R(to));
        Add(type, std::move(fields), Role::Objectified);
    }

    // With `fresh` the result is a new record for certain and no draw is spent on reuse. Otherwise
    // the number returned may be one that another wall already uses, so callers that need two
    // different materials must compare.
    int Material(bool fresh = false) {
        static const char* const names[] = {"Brick", "Gypsum", "Stud", "Concrete", "Steel"};
        // A material of another wall now and then, or one alike with it.
        if (!fresh && !materials.empty() && Chance(0.3)) return Pick(materials);
        // With five names, separate records often share one, which gives materials equal in
        // content but not in number.
        const std::string name = Quoted(names[Between(0, 4)]);
        const int n = later ? Add("IFCMATERIAL", {L(name), L("$"), L("$")}) : Add("IFCMATERIAL", {L(name)});
        materials.push_back(n);
        return n;
    }
    // The thickness is written as it stands, so it needs its decimal point. The layer joins
    // `definitions`, so that IFC4 relationships may speak of it.
    int Layer(int material, const std::string& thickness) {
        const int n = later ? Add("IFCMATERIALLAYER", {R(material), L(thickness), L("$"), L("$"), L("$"), L("$"), L("$")})
                            : Add("IFCMATERIALLAYER", {R(material), L(thickness), L("$")});
        definitions.push_back(n);
        return n;
    }
    // Each call adds a record of the same day, so dates are equal in content without being shared.
    int Date() { return Add("IFCCALENDARDATE", {L("1"), L("1"), L("2026")}); }
    // The earlier layout names a date record and takes the name twice, as its last two attributes;
    // the later one leaves the date unset. Each approval has a name of its own.
    int Approval() {
        const std::string name = Name("A");
        const int n = later ? Add("IFCAPPROVAL", {L("$"), L(name), L("$"), L("$"), L("$"), L("$"), L("$"), L("$"), L("$")})
                            : Add("IFCAPPROVAL", {L("$"), R(Date()), L("$"), L("$"), L("$"), L(name), L(name)});
        approvals.push_back(n);
        return n;
    }
    // Both schemas take the same eleven attributes here. The objective joins `constraints`, from
    // which AnObjective and Parts draw.
    int Objective() {
        const int n = Add("IFCOBJECTIVE", {L(Name("C")), L("$"), L(".HARD."), L("$"), L("$"), L("$"), L("$"), L("$"),
                                           L("$"), L(".REQUIREMENT."), L("$")});
        constraints.push_back(n);
        return n;
    }
    int Document() {
        std::vector<Field> fields = {L(Name("D")), L("'Doc'")};
        // With the two attributes above this makes 17. The third, unset here, is the one
        // TimeSeriesOfAnotherWallsDocument edits.
        for (int k = 0; k < 15; ++k) fields.push_back(L("$"));
        const int n = Add("IFCDOCUMENTINFORMATION", std::move(fields));
        documents.push_back(n);
        return n;
    }
    // The later layout has a fifth attribute for the document referred to, which is left unset
    // here; ListWithAReferenceOnlyItNames writes its own record to fill it.
    int DocumentReference() {
        const int n = later ? Add("IFCDOCUMENTREFERENCE", {L("'x.pdf'"), L(Name("R")), L("$"), L("$"), L("$")})
                            : Add("IFCDOCUMENTREFERENCE", {L("'x.pdf'"), L(Name("R")), L("$")});
        references.push_back(n);
        return n;
    }
    int ClassificationReference() {
        // Made at the first call and shared by all references after it; 0 means not made yet.
        if (!classification)
            classification = later ? Add("IFCCLASSIFICATION", {L("$"), L("$"), L("$"), L("'Uniclass'"), L("$"), L("$"), L("$")})
                                   : Add("IFCCLASSIFICATION", {L("'src'"), L("'1'"), L("$"), L("'Uniclass'")});
        // Classes of one code now and then: references alike in content.
        const std::string code = Quoted("21-0" + std::to_string(Between(1, 3)));
        const int n = later ? Add("IFCCLASSIFICATIONREFERENCE", {L("$"), L(code), L("'Walls'"), R(classification), L("$"), L("$")})
                            : Add("IFCCLASSIFICATIONREFERENCE", {L("$"), L(code), L("'Walls'"), R(classification)});
        // Entered in two pools, since it can serve both as an external reference and as the
        // classifier of a material.
        references.push_back(n);
        classifications.push_back(n);
        return n;
    }
    // Used for IFC2X3 alone. It is no external reference, so it joins `classifications` and not
    // `references`.
    int Notation() {
        const int facet = Add("IFCCLASSIFICATIONNOTATIONFACET", {L(Quoted("2" + std::to_string(Between(1, 3))))});
        const int n = Add("IFCCLASSIFICATIONNOTATION", {Ls({facet})});
        classifications.push_back(n);
        return n;
    }
    // For later schemas the first test decides and no draw is spent.
    int Classifier() { return later || Chance(0.5) ? ClassificationReference() : Notation(); }
    // Amounts are 100, 200 or 300, but the name differs each time, so no two values are alike in
    // content.
    int CostValue() {
        const int n = Add("IFCCOSTVALUE", {L(Name("V")), L("$"), L("IFCMONETARYMEASURE(" + std::to_string(Between(1, 3)) + "00.)"),
                                           L("$"), L("$"), L("$"), L("'Unit'"), L("$")});
        costs.push_back(n);
        return n;
    }
    // IFC2X3 writes a currency as an enumeration value, .EUR., the later schemas as a string,
    // 'EUR'.
    int MonetaryUnit(const char* currency) {
        const int n = Add("IFCMONETARYUNIT", {L(later ? Quoted(currency) : std::string(".") + currency + ".")});
        // The unit assignment is Fixed, so being in its list makes the currency there whatever
        // walls are kept. An exchange rate, whose subject is the euro, is therefore there in any
        // file that is not meant to lack it.
        m.nodes[units - 1].fields[0].list.push_back(n);
        return n;
    }

    // k counts from 0: it gives the name and the place, 1000 units apart along x, while the
    // GlobalIds use k + 1. The wall brings at least one property and one material, so those two
    // pools are not empty once the first wall is made.
    void Wall(int k) {
        const int point = Add("IFCCARTESIANPOINT", {L("(" + std::to_string(1000 * k) + ".,0.,0.)")});
        const int axes = Add("IFCAXIS2PLACEMENT3D", {R(point), L("$"), L("$")});
        const int placement = Add("IFCLOCALPLACEMENT", {R(siteLike), R(axes)});
        std::vector<Field> fields = {L(Gid("Wall", k + 1)), R(5), L(Quoted("W" + std::to_string(k))), L("$"), L("$"),
                                     R(placement), L("$"), L("$")};
        // IFC4 added an attribute at the end of the wall; IFC2X3 has eight.
        if (later) fields.push_back(L("$"));
        const int wall = Add("IFCWALL", std::move(fields), Role::Wall);
        m.walls.push_back(wall);
        // Its properties, some alike with another wall's.
        std::vector<int> own;
        const int count = Between(1, 3);
        std::set<int> named;  // a name once a set
        for (int p = 0; p < count; ++p) {
            // Taking p half of the time gives walls many property names in common, and three
            // possible values then make some of these properties equal in content.
            int number = Chance(0.5) ? p : Between(0, 5);
            while (named.count(number)) number = (number + 1) % 6;
            // A number already taken has moved on to the next free one: a second 3 becomes 4, a
            // second 5 becomes 0. At most three of six are used, so a free one is found.
            named.insert(number);
            const std::string name = Quoted("P" + std::to_string(number));
            const std::string value = "IFCLABEL('v" + std::to_string(Between(0, 2)) + "')";
            const int n = Add("IFCPROPERTYSINGLEVALUE", {L(name), L("$"), L(value), L("$")});
            properties.push_back(n);
            own.push_back(n);
        }
        // These reference values go into the set but not into `properties`, so relationships do
        // not pick them as ends; they tie a cost value to the wall.
        if (!later && Chance(0.4))
            own.push_back(Add("IFCPROPERTYREFERENCEVALUE", {L("'Cost'"), L("$"), L("$"), R(CostValue())}));
        if (!later && Chance(0.3)) {
            const int date = Date();
            const int value = Add("IFCTIMESERIESVALUE", {L("(IFCREAL(1.))")});
            // One date record serves as both start and end of the series.
            const int series = Add("IFCREGULARTIMESERIES", {L(Name("TS")), L("$"), R(date), R(date), L(".CONTINUOUS."),
                                                            L(".MEASURED."), L("$"), L("$"), L("3600."), Ls({value})});
            timeSeries.push_back(series);
            own.push_back(Add("IFCPROPERTYREFERENCEVALUE", {L("'Series'"), L("$"), L("$"), R(series)}));
        }
        // Being a Set, it comes in through the relationship below. Leaving out the wall thus drops
        // the relationship, the set and the properties that nothing else holds.
        const int set = Add("IFCPROPERTYSET", {L(Gid("Set", k + 1)), R(5), L(Quoted("Pset_W" + std::to_string(k))),
                                               L("$"), Ls(own)},
                            Role::Set);
        Add("IFCRELDEFINESBYPROPERTIES", {L(Gid("Defines", k + 1)), R(5), L("$"), L("$"), Ls({wall}, true), R(set)},
            Role::Objectified);
        Associate("IFCRELASSOCIATESMATERIAL", wall, {}, WallMaterial());
        // Since each of these is a matter of chance, the pools of approvals, objectives and
        // documents can still be empty when relationships are drawn.
        if (Chance(0.4)) Associate("IFCRELASSOCIATESAPPROVAL", wall, {}, Approval());
        if (Chance(0.4)) Associate("IFCRELASSOCIATESCONSTRAINT", wall, {L(later ? "$" : "'Intent'")}, Objective());
        if (Chance(0.4)) Associate("IFCRELASSOCIATESDOCUMENT", wall, {}, Document());
        if (Chance(0.3)) Associate("IFCRELASSOCIATESCLASSIFICATION", wall, {}, Classifier());
    }

    // IFC2X3: an annotation of two draughting callouts, alike now and then,
    // which a callout relationship may relate.
    void Annotation() {
        const int from = Add("IFCCARTESIANPOINT", {L("(0.,0.,0.)")});
        const int to = Add("IFCCARTESIANPOINT", {L("(1000.,0.,0.)")});
        const int style = Add("IFCCURVESTYLE", {L("$"), L("$"), L("$"), L("$")});
        const int styles = Add("IFCPRESENTATIONSTYLEASSIGNMENT", {Ls({style})});
        // Alike, the two curve occurrences both lack a name; otherwise they are 'Line0' and
        // 'Line1'.
        const bool alike = Chance(0.5);
        // The first a linear dimension (its one dimension curve), which a
        // dimension callout relationship may relate to the other.
        for (int k = 0; k < 2; ++k) {
            // A line of its own: a styled item styles its item alone.
            const int line = Add("IFCPOLYLINE", {Ls({from, to})});
            // k = 0 makes the dimension and k = 1 the plain callout. Relationship counts on this
            // order when it relates callouts[0] as the dimension.
            const int occurrence = Add(k ? "IFCANNOTATIONCURVEOCCURRENCE" : "IFCDIMENSIONCURVE",
                                       {R(line), Ls({styles}), L(alike ? "$" : Quoted("Line" + std::to_string(k)))});
            callouts.push_back(Add(k ? "IFCDRAUGHTINGCALLOUT" : "IFCLINEARDIMENSION", {Ls({occurrence})}));
        }
        // The callouts hang on the annotation through this representation, so leaving out the
        // annotation removes them and any relationship between them.
        const int representation =
            Add("IFCSHAPEREPRESENTATION", {R(8), L("'Annotation'"), L("'Annotation2D'"), Ls(callouts)});
        const int shape = Add("IFCPRODUCTDEFINITIONSHAPE", {L("$"), L("$"), Ls({representation})});
        const int point = Add("IFCCARTESIANPOINT", {L("(0.,5000.,0.)")});
        const int axes = Add("IFCAXIS2PLACEMENT3D", {R(point), L("$"), L("$")});
        const int placement = Add("IFCLOCALPLACEMENT", {R(siteLike), R(axes)});
        // Entered among the walls, it is contained in the storey and left out by the same draws as
        // a wall.
        m.walls.push_back(Add("IFCANNOTATION", {L(Gid("Annotation", 1)), R(5), L("'Callouts'"), L("$"), L("$"),
                                                R(placement), R(shape)},
                              Role::Wall));
    }

    // Returns the record to associate with the wall, which may be a usage and not the set itself.
    // Each branch calls Material at least once.
    int WallMaterial() {
        // Constituents and profiles, the fourth and fifth kinds, are written for later schemas
        // only.
        const int kinds = later ? 5 : 3;
        switch (Between(0, kinds - 1)) {
        case 0: return Material();
        case 1: {
            // A layer set, now and then symmetric: its outer layers alike.
            std::vector<int> layers;
            // Both may be the same record, as Material reuses one now and then.
            const int outer = Material(), core = Material();
            if (Chance(0.5)) {
                // The outer layers are two records with the same material and thickness, so they
                // differ in number and position only.
                layers = {Layer(outer, "12.5"), Layer(core, "100."), Layer(outer, "12.5")};
            } else {
                const int count = Between(1, 2);
                for (int k = 0; k < count; ++k) layers.push_back(Layer(k ? core : outer, k ? "100." : "50."));
            }
            // Sets and layers join `definitions`, but the usage returned does not, so no
            // relationship speaks of a usage.
            const int set = later ? Add("IFCMATERIALLAYERSET", {Ls(layers), L("'Wall set'"), L("$")})
                                  : Add("IFCMATERIALLAYERSET", {Ls(layers), L("'Wall set'")});
            definitions.push_back(set);
            return later ? Add("IFCMATERIALLAYERSETUSAGE", {R(set), L(".AXIS2."), L(".POSITIVE."), L("0."), L("$")})
                         : Add("IFCMATERIALLAYERSETUSAGE", {R(set), L(".AXIS2."), L(".POSITIVE."), L("0.")});
        }
        case 2: {
            const int first = Material();
            int second = Material();
            // Material(true) cannot return an existing record, so the list's two members are
            // different records, though their names may still agree.
            if (second == first) second = Material(true);
            return Add("IFCMATERIALLIST", {Ls({first, second})});
        }
        case 3: {
            std::vector<int> constituents;
            const int count = Between(1, 2);
            for (int k = 0; k < count; ++k) {
                const int n = Add("IFCMATERIALCONSTITUENT", {L(k ? "'Infill'" : "'Frame'"), L("$"), R(Material()),
                                                             L("0.5"), L("$")});
                definitions.push_back(n);
                constituents.push_back(n);
            }
            const int set = Add("IFCMATERIALCONSTITUENTSET", {L("'CS'"), L("$"), Ls(constituents)});
            definitions.push_back(set);
            return set;
        }
        default: {
            // A profile set, its profiles alike now and then.
            const int profile = Add("IFCRECTANGLEPROFILEDEF", {L(".AREA."), L("'R'"), L("$"), L("100."), L("200.")});
            const int material = Material();
            std::vector<int> profiles;
            // Two alike profiles share name, material and section, so that nothing but their
            // numbers and places in the list differ.
            const int count = Between(1, 2);
            const bool alike = Chance(0.5);
            for (int k = 0; k < count; ++k) {
                const int n = Add("IFCMATERIALPROFILE", {L(alike ? "'Pr'" : Quoted("Pr" + std::to_string(k))), L("$"),
                                                         R(material), R(profile), L("$"), L("$")});
                definitions.push_back(n);
                profiles.push_back(n);
            }
            const int set = Add("IFCMATERIALPROFILESET", {L("'PS'"), L("$"), Ls(profiles), L("$")});
            definitions.push_back(set);
            return Chance(0.5) ? set : Add("IFCMATERIALPROFILESETUSAGE", {R(set), L("$"), L("$")});
        }
        }
    }

    // One or two distinct members of a pool.
    std::vector<int> Some(const std::vector<int>& pool, int except = 0) {
        // Draws at most twice as often as members are wanted, so it may give fewer: pool {7} with
        // `except` 7 gives none. With `except` 0 the first draw counts, so there is at least one,
        // on which callers reading element 0 rely. The pool must not be empty.
        std::vector<int> out;
        const int count = Between(1, 2);
        for (int k = 0; k < count * 2 && static_cast<int>(out.size()) < count; ++k) {
            const int n = Pick(pool);
            if (n != except && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
        }
        return out;
    }
    // What a relationship of IFC4's may say something of: a property, a
    // material or a part of one, an objective, an approval, a reference.
    std::vector<int> ResourceObjects() {
        // Starts from the properties, of which every wall has some, so the pool handed to Some is
        // not empty. Half of the draws or fewer add the rarer kinds.
        std::vector<int> pool = properties;
        pool.insert(pool.end(), materials.begin(), materials.end());
        if (Chance(0.5)) pool.insert(pool.end(), definitions.begin(), definitions.end());
        if (Chance(0.3)) pool.insert(pool.end(), constraints.begin(), constraints.end());
        if (Chance(0.3)) pool.insert(pool.end(), approvals.begin(), approvals.end());
        if (Chance(0.3)) pool.insert(pool.end(), references.begin(), references.end());
        return Some(pool);
    }
    // A fresh approval belongs to no wall. A relationship with it as its only subject is there
    // only if Presence's exception for wholes applies or another relationship brings the approval.
    int AnApproval() { return !approvals.empty() && Chance(0.4) ? Pick(approvals) : Approval(); }
    int AnObjective() { return !constraints.empty() && Chance(0.4) ? Pick(constraints) : Objective(); }
    int AReference() {
        if (!references.empty() && Chance(0.4)) return Pick(references);
        // The later test is reached when there is nothing to reuse or the draw is against reuse,
        // so the pool can be empty here.
        return Chance(0.6) ? ClassificationReference() : DocumentReference();
    }
    int AClassifier() { return !classifications.empty() && Chance(0.4) ? Pick(classifications) : Classifier(); }
    // The members of pool not taken yet.
    static std::vector<int> Untaken(const std::vector<int>& pool, const std::set<int>& taken) {
        // Keeps the pool's order, so the same draw picks the same member.
        std::vector<int> free;
        for (const int n : pool)
            if (!taken.count(n)) free.push_back(n);
        return free;
    }
    // A relating end a bound allows once: one not yet relating, or a fresh one.
    int Once(std::set<int>& relating, const std::vector<int>& pool, const std::function<int()>& fresh) {
        // A copy, made before fresh() runs, because fresh() adds to the very pool given.
        const std::vector<int> free = Untaken(pool, relating);
        const int n = free.empty() || Chance(0.15) ? fresh() : Pick(free);
        // Entered in either case, so that the end is not offered again. Callers keep one such set
        // for each class of relationship.
        relating.insert(n);
        return n;
    }
    // Related ends: of the pool (a chain, a cycle, shared ends), or fresh.
    std::vector<int> Parts(const std::vector<int>& pool, int whole, const std::function<int()>& fresh) {
        // The whole is excluded, so a relationship does not name its whole among its parts; cycles
        // arise across several relationships. The pool holds at least the whole at this point,
        // which is what Some needs.
        std::vector<int> parts = Chance(0.7) ? Some(pool, whole) : std::vector<int>{};
        // Guarantees a part, which callers taking parts[0] rely on, even where the pool held
        // nothing but the whole.
        if (parts.empty() || Chance(0.3)) parts.push_back(fresh());
        return parts;
    }
    // Puts name and description in front, so field indices move by two: what is first in the
    // braces is field 2. The subjects given along with a Named record must count that way.
    std::vector<Field> Named(std::vector<Field> fields) {
        fields.insert(fields.begin(), {L(Name("rel")), L("$")});
        return fields;
    }

    // Adds one relationship of a random class, or none where a pool has too little for it. The
    // last argument of each Add names the fields that decide about its presence; the other ends
    // come with it.
    void Relationship() {
        if (later) {
            switch (Between(0, 9)) {
            case 0: {
                // The pool is shared by all walls, so the two properties may belong to different
                // ones; the relationship is then there only while both walls' properties are.
                if (properties.size() < 2) return;
                const std::vector<int> two = Some(properties);
                const int depending = two[0];
                // Some may have found one property alone. A second try follows, and if that gives
                // the same one no relationship is added, as a property should not depend on
                // itself.
                const int dependant = two.size() > 1 ? two[1] : Pick(properties);
                if (dependant == depending) return;
                Add("IFCPROPERTYDEPENDENCYRELATIONSHIP", Named({R(depending), R(dependant), L("$")}), Role::Relationship,
                    {2, 3});
                return;
            }
            case 1: {
                // A material is the relating end once at most, so it is taken from those not yet
                // relating, or made new.
                const int whole = Once(relatingMaterials, materials, [&] { return Material(true); });
                Add("IFCMATERIALRELATIONSHIP", Named({R(whole), Ls(Parts(materials, whole, [&] { return Material(true); })),
                                                      L("$")}),
                    Role::Relationship, {2});
                return;
            }
            case 2: {
                const int whole = Once(relatingDocuments, documents, [&] { return Document(); });
                Add("IFCDOCUMENTINFORMATIONRELATIONSHIP",
                    Named({R(whole), Ls(Parts(documents, whole, [&] { return Document(); })), L("'Appendix'")}),
                    Role::Relationship, {2});
                return;
            }
            case 3: {
                const int whole = AnApproval();
                Add("IFCAPPROVALRELATIONSHIP", Named({R(whole), Ls(Parts(approvals, whole, [&] { return Approval(); }))}),
                    Role::Relationship, {2});
                return;
            }
            case 4:
            case 5:
                // Two of the ten numbers lead here, so external references are twice as frequent
                // as the rest. Its subjects are the list in field 3, reduced to what is there.
                Add("IFCEXTERNALREFERENCERELATIONSHIP", Named({R(AReference()), Ls(ResourceObjects(), true)}),
                    Role::Relationship, {3});
                return;
            case 6:
                // The list comes first in this class, so the subjects are in field 2.
                Add("IFCRESOURCEAPPROVALRELATIONSHIP", Named({Ls(ResourceObjects(), true), R(AnApproval())}),
                    Role::Relationship, {2});
                return;
            case 7:
                Add("IFCRESOURCECONSTRAINTRELATIONSHIP", Named({R(AnObjective()), Ls(ResourceObjects(), true)}),
                    Role::Relationship, {3});
                return;
            case 8:
                if (Chance(0.5)) {
                    const int other = Add("IFCORGANIZATION", {L("$"), L(Name("Org")), L("$"), L("$"), L("$")});
                    // The subject is the project's organization, which is Fixed, so this
                    // relationship does not depend on any wall and brings the other organization
                    // along.
                    Add("IFCORGANIZATIONRELATIONSHIP", Named({R(organization), Ls({other})}), Role::Relationship, {2});
                } else {
                    // The two currencies are made together and then shared, so that each is listed
                    // once among the project's units.
                    if (!euro) euro = MonetaryUnit("EUR"), dollar = MonetaryUnit("USD");
                    Add("IFCCURRENCYRELATIONSHIP", Named({R(euro), R(dollar), L("1.1"), L("$"), L("$")}),
                        Role::Relationship, {2});
                }
                return;
            default:
                if (materials.empty()) return;
                // It speaks of the material in field 1. The classifier is brought along, even if
                // the wall it came from is left out.
                Add("IFCMATERIALCLASSIFICATIONRELATIONSHIP", {Ls({AClassifier()}), R(Pick(materials))},
                    Role::Relationship, {1});
                return;
            }
        }
        // Number 14 can come up only where there are callouts; 13 has no label of its own and goes
        // to the default branch.
        switch (Between(0, callouts.empty() ? 13 : 14)) {
        case 0: {
            if (properties.size() < 2) return;
            const std::vector<int> two = Some(properties);
            const int dependant = two.size() > 1 ? two[1] : Pick(properties);
            if (dependant == two[0]) return;
            Add("IFCPROPERTYDEPENDENCYRELATIONSHIP", {R(two[0]), R(dependant), L(Name("dep")), L("$"), L("$")},
                Role::Relationship, {0, 1});
            return;
        }
        case 1: {
            // Unlike in the later branch, a material is classified by one relationship at most,
            // which this set keeps track of.
            const std::vector<int> free = Untaken(materials, classifiedMaterials);
            if (free.empty()) return;
            const int material = Pick(free);
            classifiedMaterials.insert(material);
            Add("IFCMATERIALCLASSIFICATIONRELATIONSHIP", {Ls({AClassifier()}), R(material)}, Role::Relationship, {1});
            return;
        }
        case 2: {
            const int whole = Once(relatingDocuments, documents, [&] { return Document(); });
            Add("IFCDOCUMENTINFORMATIONRELATIONSHIP",
                {R(whole), Ls(Parts(documents, whole, [&] { return Document(); })), L("'Appendix'")}, Role::Relationship,
                {0});
            return;
        }
        case 3: {
            const int whole = AnApproval();
            // The earlier class relates a single approval, so only the first part is used. A
            // further one that was made new stays in the model with nothing naming it, and so is
            // not written.
            const std::vector<int> parts = Parts(approvals, whole, [&] { return Approval(); });
            // The part stands before the whole here, so the subject is field 1.
            Add("IFCAPPROVALRELATIONSHIP", {R(parts[0]), R(whole), L("$"), L(Name("ar"))}, Role::Relationship, {1});
            return;
        }
        case 4:
            Add("IFCAPPROVALPROPERTYRELATIONSHIP", {Ls(Some(properties), true), R(AnApproval())}, Role::Relationship, {0});
            return;
        case 5: {
            const int actor = Add("IFCPERSON", {L("$"), L(Name("Actor")), L("$"), L("$"), L("$"), L("$"), L("$"), L("$")});
            const int role = Add("IFCACTORROLE", {L(".ARCHITECT."), L("$"), L("$")});
            Add("IFCAPPROVALACTORRELATIONSHIP", {R(actor), R(AnApproval()), R(role)}, Role::Relationship, {1});
            return;
        }
        case 6:
        case 7: {
            const int whole = AnObjective();
            const bool aggregation = Chance(0.5);
            std::vector<Field> fields = Named({R(whole), Ls(Parts(constraints, whole, [&] { return Objective(); }))});
            // The aggregation has one attribute more, the logical operator, which the plain
            // relationship lacks.
            if (aggregation) fields.push_back(L(".LOGICALAND."));
            Add(aggregation ? "IFCCONSTRAINTAGGREGATIONRELATIONSHIP" : "IFCCONSTRAINTRELATIONSHIP", std::move(fields),
                Role::Relationship, {2});
            return;
        }
        case 8:
            Add("IFCPROPERTYCONSTRAINTRELATIONSHIP", {R(AnObjective()), Ls(Some(properties), true), L(Name("pc")), L("$")},
                Role::Relationship, {1});
            return;
        case 9:
            Add("IFCCONSTRAINTCLASSIFICATIONRELATIONSHIP", {R(AnObjective()), Ls({AClassifier()})}, Role::Relationship,
                {0});
            return;
        case 10:
            if (Chance(0.5)) {
                const int other = Add("IFCORGANIZATION", {L("$"), L(Name("Org")), L("$"), L("$"), L("$")});
                Add("IFCORGANIZATIONRELATIONSHIP", {L(Name("or")), L("$"), R(organization), Ls({other})},
                    Role::Relationship, {2});
            } else {
                if (!euro) euro = MonetaryUnit("EUR"), dollar = MonetaryUnit("USD");
                const int time = Add("IFCLOCALTIME", {L("12"), L("$"), L("$"), L("$"), L("$")});
                // The earlier rate names a date and time, which records of their own make up; they
                // come with the relationship.
                const int when = Add("IFCDATEANDTIME", {R(Date()), R(time)});
                // This class has no name or description in front, so the euro is field 0 and not
                // field 2 as in the later branch.
                Add("IFCCURRENCYRELATIONSHIP", {R(euro), R(dollar), L("1.1"), R(when), L("$")}, Role::Relationship, {0});
            }
            return;
        case 11: {
            // Cost values come from walls by chance, so there may be none.
            if (costs.empty()) return;
            const int total = Pick(costs);
            Add("IFCAPPLIEDVALUERELATIONSHIP",
                {R(total), Ls(Parts(costs, total, [&] { return CostValue(); })), L(".ADD."), L(Name("av")), L("$")},
                Role::Relationship, {0});
            return;
        }
        case 12:
            if (costs.empty()) return;
            // The test for an empty pool stands before Pick, which needs a member. The subjects
            // are the cost values in field 1; the document comes along.
            Add("IFCREFERENCESVALUEDOCUMENT",
                {R(Chance(0.5) || documents.empty() ? DocumentReference() : Pick(documents)), Ls(Some(costs), true),
                 L(Name("rv")), L("$")},
                Role::Relationship, {1});
            return;
        case 14: {
            // Drawn even where the dimension class below does not use it, so both classes take the
            // same number of draws.
            const bool forth = Chance(0.5);
            // Of the two classes in turn: a dimension's is named "primary"
            // and relates the dimension to what is no dimension.
            if (++calloutRelationships % 2 == 0)
                Add("IFCDIMENSIONCALLOUTRELATIONSHIP", {L("'primary'"), L("$"), R(callouts[0]), R(callouts[1])},
                    Role::Relationship, {2, 3});
            else
                Add("IFCDRAUGHTINGCALLOUTRELATIONSHIP",
                    {L(Name("dc")), L("$"), R(callouts[forth ? 0 : 1]), R(callouts[forth ? 1 : 0])},
                    Role::Relationship, {2, 3});
            return;
        }
        default: {
            // A series is documented once at most. Series exist in some IFC2X3 models only, and
            // without a free one nothing is added.
            const std::vector<int> free = Untaken(timeSeries, documentedSeries);
            if (free.empty()) return;
            const int series = Pick(free);
            documentedSeries.insert(series);
            Add("IFCTIMESERIESREFERENCERELATIONSHIP",
                {R(series), Ls({Chance(0.5) || documents.empty() ? DocumentReference() : Pick(documents)})},
                Role::Relationship, {0});
            return;
        }
        }
    }

    // ---------------------------------------------------------------------
    // The shapes merges have got wrong, now and then beside the random
    // relationships (kShapeChance), each with walls of its own. They are
    // drawn after everything else, so that a seed that draws none makes the
    // model it made before them.
    static constexpr double kShapeChance = 0.4;

    // Draws one of six shapes, each with a variant for IFC2X3 where the schema asks for other
    // records. Those that take `change` may turn None into a version of their own; the others
    // leave it as it is.
    void Shape(Change& change) {
        switch (Between(0, 5)) {
        case 0: return later ? WholeOnlyItsRelationshipNames() : EarlierWholeOnlyItsRelationshipNames();
        case 1: return later ? RateFromAWallsLibrary() : RateDatedAsAWallsApproval();
        case 2: return later ? ListWithAReferenceOnlyItNames() : ApprovalGivenByAnotherWallsOwner();
        case 3: return later ? WallsWithAlikeMaterials() : TimeSeriesOfAnotherWallsDocument(change);
        case 4: return later ? ObjectiveAmongItsOwnEnds(change) : MaterialOfAnotherWallsReference(change);
        default: return DependencyOnAnAlikeProperty();
        }
    }

    // A wall of a shape, contained in the storey, with a set of the
    // properties `own` (none: no set) and an owner history of its own where
    // given.
    int ShapeWall(const std::vector<int>& own, int ownerHistory = 5) {
        // Continues the count of everything in m.walls, the annotation included, so names and
        // GlobalIds do not clash with those of Wall: after three walls and an annotation comes W4.
        const int k = static_cast<int>(m.walls.size());
        // Set at y = 3000, apart from the walls of the random part, which stand at y = 0.
        const int point = Add("IFCCARTESIANPOINT", {L("(" + std::to_string(1000 * k) + ".,3000.,0.)")});
        const int axes = Add("IFCAXIS2PLACEMENT3D", {R(point), L("$"), L("$")});
        const int placement = Add("IFCLOCALPLACEMENT", {R(siteLike), R(axes)});
        std::vector<Field> fields = {L(Gid("Wall", k + 1)), R(ownerHistory), L(Quoted("W" + std::to_string(k))),
                                     L("$"), L("$"), R(placement), L("$"), L("$")};
        if (later) fields.push_back(L("$"));
        const int wall = Add("IFCWALL", std::move(fields), Role::Wall);
        m.walls.push_back(wall);
        // The containment was written before the shapes, so a new wall must be added to its fifth
        // field, the related elements, or it would be in no storey.
        m.nodes[contained - 1].fields[4].list.push_back(wall);
        if (!own.empty()) {
            const int set = Add("IFCPROPERTYSET", {L(Gid("Set", k + 1)), R(5), L(Quoted("Pset_W" + std::to_string(k))),
                                                   L("$"), Ls(own)},
                                Role::Set);
            Add("IFCRELDEFINESBYPROPERTIES", {L(Gid("Defines", k + 1)), R(5), L("$"), L("$"), Ls({wall}, true), R(set)},
                Role::Objectified);
        }
        return wall;
    }
    // Name and value are given, so a second call with the same ones makes a separate record with
    // equal content.
    int Property(const std::string& name, const std::string& value) {
        const int n = Add("IFCPROPERTYSINGLEVALUE", {L(Quoted(name)), L("$"), L("IFCLABEL(" + Quoted(value) + ")"), L("$")});
        properties.push_back(n);
        return n;
    }
    // Makes a new record for every call, where Material might hand back one in use.
    int NamedMaterial(const std::string& name) {
        const int n = later ? Add("IFCMATERIAL", {L(Quoted(name)), L("$"), L("$")}) : Add("IFCMATERIAL", {L(Quoted(name))});
        materials.push_back(n);
        return n;
    }
    // A wall the case leaves out of every file, or of the first alone.
    void LeftOut(int wall) {
        m.out.push_back(wall);
        // In the second case the wall still comes from the other files, so the merge keeps it; in
        // the first it is gone with what only it uses.
        m.outOfFirstOnly = Chance(0.5);
    }
    // A relationship among resources of the shape, which `shape` names
    // where given.
    void Relate(const char* type, std::vector<Field> fields, std::vector<size_t> subjects,
                const char* shape = nullptr) {
        Add(type, std::move(fields), Role::Relationship, std::move(subjects));
        // Where no name is given, an earlier one stays. The name shows up in Describe and ShapeOf.
        if (shape) m.shape = shape;
    }

    // A whole that only its relationship names, of a wall's material,
    // document or approval, an unrelated wall left out.
    void WholeOnlyItsRelationshipNames() {
        // The wall left out has nothing to do with the relationship, so leaving it out must not
        // cost the merged file the whole, the part or their tie.
        const int unrelated = m.walls[0], wall = ShapeWall({});
        switch (Between(0, 2)) {
        case 0: {
            const int material = NamedMaterial("Brick"), whole = NamedMaterial("Frame");
            Associate("IFCRELASSOCIATESMATERIAL", wall, {}, material);
            // The subjects are the parts in field 3, and not the whole as in the random
            // relationships. The wall's Brick is there, so the relationship is, and it brings
            // Frame, which no wall leads to.
            Relate("IFCMATERIALRELATIONSHIP", Named({R(whole), Ls({material}), L("$")}), {3},
                   "a material only its relationship names, the whole of a wall's");
            break;
        }
        case 1: {
            const int part = Document(), whole = Document();
            Associate("IFCRELASSOCIATESDOCUMENT", wall, {}, part);
            Relate("IFCDOCUMENTINFORMATIONRELATIONSHIP", Named({R(whole), Ls({part}), L("'Appendix'")}), {3},
                   "a parent document only its relationship names, of a wall's");
            break;
        }
        default: {
            const int part = Approval(), whole = Approval();
            Associate("IFCRELASSOCIATESAPPROVAL", wall, {}, part);
            Relate("IFCAPPROVALRELATIONSHIP", Named({R(whole), Ls({part})}), {3},
                   "an approval only its relationship names, of a wall's");
        }
        }
        LeftOut(unrelated);
    }
    void EarlierWholeOnlyItsRelationshipNames() {
        const int unrelated = m.walls[0];
        switch (Between(0, 3)) {
        case 0: {
            const int part = Approval(), whole = Approval();
            Associate("IFCRELASSOCIATESAPPROVAL", ShapeWall({}), {}, part);
            // The part comes first in the earlier class, hence subject 0; the whole in field 1 is
            // brought along.
            Relate("IFCAPPROVALRELATIONSHIP", {R(part), R(whole), L("$"), L(Name("ar"))}, {0},
                   "an approval only its relationship names, of a wall's");
            break;
        }
        case 1: {
            const int part = Document(), whole = Document();
            Associate("IFCRELASSOCIATESDOCUMENT", ShapeWall({}), {}, part);
            Relate("IFCDOCUMENTINFORMATIONRELATIONSHIP", {R(whole), Ls({part}), L("'Appendix'")}, {1},
                   "a parent document only its relationship names, of a wall's");
            break;
        }
        case 2: {
            const int part = CostValue(), whole = CostValue();
            // The part reaches the wall through a reference value in its property set, as there is
            // no association for cost values here.
            ShapeWall({Add("IFCPROPERTYREFERENCEVALUE", {L("'Cost'"), L("$"), L("$"), R(part)})});
            Relate("IFCAPPLIEDVALUERELATIONSHIP", {R(whole), Ls({part}), L(".ADD."), L(Name("av")), L("$")}, {1},
                   "a cost total only its relationship names, of a wall's cost");
            break;
        }
        default: {
            const int part = Objective(), whole = Objective();
            Associate("IFCRELASSOCIATESCONSTRAINT", ShapeWall({}), {L("'Intent'")}, part);
            // Named shifts the fields, so the whole is field 2 and the list of parts field 3.
            Relate("IFCCONSTRAINTAGGREGATIONRELATIONSHIP", Named({R(whole), Ls({part}), L(".LOGICALAND.")}), {3},
                   "a constraint aggregation only its relationship names, of a wall's objective");
        }
        }
        LeftOut(unrelated);
    }

    // The project's exchange rate taken from a library associated to a
    // wall, the wall left out.
    void RateFromAWallsLibrary() {
        const int wall = ShapeWall({});
        const int library = Add("IFCLIBRARYINFORMATION", {L("'Rates'"), L("$"), L("$"), L("$"), L("$"), L("$")});
        Associate("IFCRELASSOCIATESLIBRARY", wall, {}, library);
        if (!euro) euro = MonetaryUnit("EUR"), dollar = MonetaryUnit("USD");
        // The rate's subject is the euro, one of the project's units, so it is there without the
        // wall. It then brings the library, whose association goes with the wall.
        Relate("IFCCURRENCYRELATIONSHIP", Named({R(euro), R(dollar), L("1.1"), L("$"), R(library)}), {2},
               "an exchange rate from a library associated to a wall");
        LeftOut(wall);
    }
    // The project's exchange rate dated by the date and time of a wall's
    // approval, the wall left out.
    void RateDatedAsAWallsApproval() {
        const int time = Add("IFCLOCALTIME", {L("12"), L("$"), L("$"), L("$"), L("$")});
        const int when = Add("IFCDATEANDTIME", {R(Date()), R(time)});
        const std::string name = Name("A");
        // Written out here instead of calling Approval, which would make a date of its own; the
        // approval and the rate have to name the same record.
        const int approval = Add("IFCAPPROVAL", {L("$"), R(when), L("$"), L("$"), L("$"), L(name), L(name)});
        approvals.push_back(approval);
        const int wall = ShapeWall({});
        Associate("IFCRELASSOCIATESAPPROVAL", wall, {}, approval);
        if (!euro) euro = MonetaryUnit("EUR"), dollar = MonetaryUnit("USD");
        Relate("IFCCURRENCYRELATIONSHIP", {R(euro), R(dollar), L("1.1"), R(when), L("$")}, {0},
               "an exchange rate dated as a wall's approval");
        LeftOut(wall);
    }
    // A kept wall's approval given by the person who owns another wall,
    // which is left out.
    void ApprovalGivenByAnotherWallsOwner() {
        const int approval = Approval();
        const int approved = ShapeWall({});
        Associate("IFCRELASSOCIATESAPPROVAL", approved, {}, approval);
        const int person = Add("IFCPERSON", {L("$"), L("'Roe'"), L("$"), L("$"), L("$"), L("$"), L("$"), L("$")});
        const int user = Add("IFCPERSONANDORGANIZATION", {R(person), R(organization), L("$")});
        const int history =
            Add("IFCOWNERHISTORY", {R(user), R(4), L("$"), L(".ADDED."), L("$"), L("$"), L("$"), L("0")});
        // The person is tied to this wall by its owner history alone, which goes when the wall
        // does. The relationship, there through the other wall's approval, still brings the
        // person.
        const int owned = ShapeWall({}, history);
        const int role = Add("IFCACTORROLE", {L(".ARCHITECT."), L("$"), L("$")});
        Relate("IFCAPPROVALACTORRELATIONSHIP", {R(person), R(approval), R(role)}, {1},
               "a wall's approval given by the person who owns another wall");
        LeftOut(owned);
        // Kept in every file, since the relationship speaks of this wall's approval and would
        // vanish with it.
        m.in.push_back(approved);
    }

    // A list of a wall's approval and a reference to its document that
    // nothing else names, an unrelated wall left out.
    void ListWithAReferenceOnlyItNames() {
        const int unrelated = m.walls[0], wall = ShapeWall({});
        const int approval = Approval(), document = Document();
        Associate("IFCRELASSOCIATESAPPROVAL", wall, {}, approval);
        Associate("IFCRELASSOCIATESDOCUMENT", wall, {}, document);
        // Its last field names the wall's document, so the reference is a new record that leads to
        // something the wall already has.
        const int reference = Add("IFCDOCUMENTREFERENCE", {L("'x.pdf'"), L(Name("DR")), L("$"), L("$"), R(document)});
        switch (Between(0, 2)) {
        case 0: {
            const int objective = Objective();
            Relate("IFCRESOURCECONSTRAINTRELATIONSHIP", Named({R(objective), Ls({approval, reference}, true)}), {3},
                   "a constraint of a wall's approval and a document reference only it names");
            break;
        }
        case 1: {
            const int classifier = ClassificationReference();
            Relate("IFCEXTERNALREFERENCERELATIONSHIP", Named({R(classifier), Ls({approval, reference}, true)}), {3},
                   "a classification of a wall's approval and a document reference only it names");
            break;
        }
        default: {
            const int approving = Approval();
            Relate("IFCRESOURCEAPPROVALRELATIONSHIP", Named({Ls({approval, reference}, true), R(approving)}), {2},
                   "an approval of a wall's approval and a document reference only it names");
        }
        }
        // Addresses the relationship as the last record, so nothing may be added after Relate.
        // Without it the reduced list would be written as (#approval) alone, as no other record
        // names the reference.
        m.nodes.back().own = {reference};
        LeftOut(unrelated);
    }

    // Two walls' materials 'Steel' (the first's in a layer set), one
    // reference classifying both, and a relationship of the second's alone,
    // that wall left out.
    void WallsWithAlikeMaterials() {
        const int steel = NamedMaterial("Steel"), concrete = NamedMaterial("Concrete");
        // Steel is reached through a layer here, whereas the second wall names its own Steel
        // directly; the two uses differ though the materials are equal in content.
        const int layers = Add("IFCMATERIALLAYERSET", {Ls({Layer(steel, "50."), Layer(concrete, "100.")}), L("'Wall set'"), L("$")});
        const int usage = Add("IFCMATERIALLAYERSETUSAGE", {R(layers), L(".AXIS2."), L(".POSITIVE."), L("0."), L("$")});
        const int first = ShapeWall({});
        Associate("IFCRELASSOCIATESMATERIAL", first, {}, usage);
        const int alike = NamedMaterial("Steel");
        const int second = ShapeWall({});
        Associate("IFCRELASSOCIATESMATERIAL", second, {}, alike);
        const int both = ClassificationReference();
        // Reduced, so with the second wall gone from every file this one stays with the first
        // Steel alone, while the relationship added below disappears.
        Relate("IFCEXTERNALREFERENCERELATIONSHIP", Named({R(both), Ls({steel, alike}, true)}), {3});
        switch (Between(0, 4)) {
        case 0: {
            const int reference = ClassificationReference();
            Relate("IFCEXTERNALREFERENCERELATIONSHIP", Named({R(reference), Ls({alike}, true)}), {3},
                   "walls with alike materials, one classified alone");
            break;
        }
        case 1: {
            const int reference = DocumentReference();
            Relate("IFCEXTERNALREFERENCERELATIONSHIP", Named({R(reference), Ls({alike}, true)}), {3},
                   "walls with alike materials, one documented alone");
            break;
        }
        case 2: {
            const int approval = Approval();
            Relate("IFCRESOURCEAPPROVALRELATIONSHIP", Named({Ls({alike}, true), R(approval)}), {2},
                   "walls with alike materials, one approved alone");
            break;
        }
        case 3: {
            const int objective = Objective();
            Relate("IFCRESOURCECONSTRAINTRELATIONSHIP", Named({R(objective), Ls({alike}, true)}), {3},
                   "walls with alike materials, one constrained alone");
            break;
        }
        default:
            // Its subject is the second wall's Steel. Other records name that material too, so the
            // exception for wholes does not apply, and the relationship goes with the wall even
            // though Concrete stays.
            Relate("IFCMATERIALRELATIONSHIP", Named({R(alike), Ls({concrete}), L("$")}), {2},
                   "walls with alike materials, one made of the other wall's");
        }
        LeftOut(second);
        m.in.push_back(first);
    }

    // An objective that constrains a wall's property and itself; now and
    // then a version that has it constrain more.
    void ObjectiveAmongItsOwnEnds(Change& change) {
        const int objective = Objective(), property = Pick(properties);
        // The property makes the relationship there, which brings the objective as its relating
        // end. Only then is the objective there for the reduced list, so both members are written.
        Relate("IFCRESOURCECONSTRAINTRELATIONSHIP", Named({R(objective), Ls({property, objective}, true)}), {3},
               "an objective among its own ends");
        // Leaves an already drawn change alone, as a case has one version at most; the second draw
        // is spent only where there is none.
        if (change != Change::None || !Chance(0.5)) return;
        const int material = Pick(materials), other = Pick(properties);
        Add("IFCRESOURCECONSTRAINTRELATIONSHIP", Named({R(objective), Ls({material, other}, true)}), Role::Relationship,
            {3});
        const std::set<int> all(m.walls.begin(), m.walls.end());
        const int last = static_cast<int>(m.nodes.size());
        // Where neither end is there, the relationship stays unwritten in the model and the case
        // goes on without a version.
        if (!m.Presence(all, 0)[last]) return;
        m.versionOnly = last, change = Change::Adds;
        m.shape += ", a version constraining more with it";
    }

    // A time series of one wall documented by another wall's document,
    // with a version that describes that document otherwise.
    void TimeSeriesOfAnotherWallsDocument(Change& change) {
        const int date = Date();
        const int value = Add("IFCTIMESERIESVALUE", {L("(IFCREAL(1.))")});
        const int series = Add("IFCREGULARTIMESERIES", {L(Name("TS")), L("$"), R(date), R(date), L(".CONTINUOUS."),
                                                        L(".MEASURED."), L("$"), L("$"), L("3600."), Ls({value})});
        // Series and document belong to different walls, so either can be left out. The
        // relationship speaks of the series and brings the document along.
        ShapeWall({Add("IFCPROPERTYREFERENCEVALUE", {L("'Series'"), L("$"), L("$"), R(series)})});
        const int document = Document();
        Associate("IFCRELASSOCIATESDOCUMENT", ShapeWall({}), {}, document);
        Relate("IFCTIMESERIESREFERENCERELATIONSHIP", {R(series), Ls({document})}, {0},
               "a time series documented by another wall's document");
        if (change != Change::None) return;
        // Field 2 is unset in the model. The record's number makes the new text unique in the
        // file, which AsTheModelDescribes needs to find and undo it by search.
        m.edits.push_back({document, 2, Quoted("Revised " + std::to_string(document))});
        change = Change::Describes;
        m.shape += ", a version describing the document otherwise";
    }
    // A wall's material classified by another wall's classification
    // reference, with a version that names that reference otherwise.
    void MaterialOfAnotherWallsReference(Change& change) {
        const int material = NamedMaterial("Brick");
        Associate("IFCRELASSOCIATESMATERIAL", ShapeWall({}), {}, material);
        const int reference = ClassificationReference();
        Associate("IFCRELASSOCIATESCLASSIFICATION", ShapeWall({}), {}, reference);
        Relate("IFCMATERIALCLASSIFICATIONRELATIONSHIP", {Ls({reference}), R(material)}, {1},
               "a material classified by another wall's reference");
        if (change != Change::None) return;
        // Replaces the text 'Walls', which other references may have too; the number in the new
        // text marks this one reference.
        m.edits.push_back({reference, 2, Quoted("Walls, revised " + std::to_string(reference))});
        change = Change::Describes;
        m.shape += ", a version naming the reference otherwise";
    }

    // A property two walls' sets share depending on one only the first's
    // holds, which the second's holds one alike to; the second alone
    // selected.
    void DependencyOnAnAlikeProperty() {
        const int shared = Property("Offset", "0"), level = Property("Level", "Ground Floor");
        const int first = ShapeWall({shared, level});
        // The second Level is a new record equal in content to the first. With only this wall
        // kept, the shared Offset is there but `level` is not, so the dependency, which needs
        // both, is not there.
        const int second = ShapeWall({shared, Property("Level", "Ground Floor")});
        if (later)
            Relate("IFCPROPERTYDEPENDENCYRELATIONSHIP", Named({R(shared), R(level), L("$")}), {2, 3},
                   "a dependency on a property alike to a selected wall's");
        else
            Relate("IFCPROPERTYDEPENDENCYRELATIONSHIP", {R(shared), R(level), L(Name("dep")), L("$"), L("$")}, {0, 1},
                   "a dependency on a property alike to a selected wall's");
        m.out.push_back(first);
        m.in.push_back(second);
        // The mode is part of the shape: LeaveOutAsTheShapeAsks sets it over the one drawn.
        m.selected = true;
    }

    std::mt19937 rng;
    Model m;
    bool later = true;
    // Two kinds of number share this line: counters, and record numbers where 0 means that the
    // record is not made yet.
    int names = 0, ids = 0, calloutRelationships = 0, units = 0, storey = 0, siteLike = 0, organization = 0, classification = 0, euro = 0,
        dollar = 0, contained = 0;
    // Pools of the records made so far, by kind. Random relationships take their ends from these,
    // which is how ends come to be shared between walls.
    std::vector<int> properties, materials, definitions, approvals, constraints, documents, references,
        classifications, costs, timeSeries, callouts;
    std::set<int> relatingMaterials, relatingDocuments, classifiedMaterials, documentedSeries;
};

// The walls every file leaves out.
std::set<int> KeptWalls(const Case& c) {
    // Collects each wall that at least one file does not leave out. If file 1 leaves out A and B
    // and file 2 only B, A is kept and B is not.
    std::set<int> kept;
    for (const int w : c.model->walls)
        for (const FileForm& form : c.files)
            if (!std::count(form.leftOut.begin(), form.leftOut.end(), w)) kept.insert(w);
    return kept;
}

std::string Joined(const std::vector<std::string>& records) {
    std::string out;
    for (const std::string& r : records) out += r;
    return out;
}

// The model in its own numbers and GlobalIds and without edits, so the texts judged against do not
// depend on how the files are written.
std::string Plain(const Model& m, const std::vector<bool>& there) {
    return Joined(m.Records(there, [](int n) { return n; }, [](int, const std::string& id) { return id; }));
}

// The number file `form` gives the model's record n.
int NumberIn(const Case& c, const FileForm& form, int n) {
    if (!form.renumbered) return n;
    // A permutation of its own, of the file's seed: the same for each file.
    static thread_local std::map<std::pair<const Model*, uint32_t>, std::vector<int>> cache;
    std::vector<int>& numbers = cache[{c.model.get(), c.orderSeed}];
    // Filled at the first use for this model and seed, and then read for every record and
    // selector. FileText and Arguments thus agree on a wall's number.
    if (numbers.empty()) {
        numbers.resize(c.model->nodes.size());
        for (size_t k = 0; k < numbers.size(); ++k) numbers[k] = static_cast<int>(k) + 1;
        std::mt19937 rng(c.orderSeed);
        std::shuffle(numbers.begin(), numbers.end(), rng);
        // Spreads the numbers out, one-to-one: 1 becomes 1003, 2 becomes 1006. No two records
        // collide, and none keeps a number below 1003.
        for (int& k : numbers) k = 3 * k + 1000;
    }
    return numbers[n - 1];
}

}  // namespace

// ---------------------------------------------------------------------------
// The cases.

namespace {

// The model's shape's walls left out as it asks, whatever the draws said
// of them (the draws are taken all the same, so that the rest of the case
// stays the seed's); none that a version's relationship touches.
void LeaveOutAsTheShapeAsks(Case& c, const std::set<int>& touched) {
    const Model& m = *c.model;
    // Shapes that only bring a version ask for nothing here, so the walls drawn for them stand.
    if (m.out.empty() && m.in.empty() && !m.selected) return;
    auto asked = [&](int w) {
        return std::count(m.out.begin(), m.out.end(), w) || std::count(m.in.begin(), m.in.end(), w);
    };
    // Puts the shape's walls back into every file first. Those in `in` stay back, and those in
    // `out` are not entered twice by the loop below.
    for (FileForm& form : c.files)
        form.leftOut.erase(std::remove_if(form.leftOut.begin(), form.leftOut.end(), asked), form.leftOut.end());
    for (const int w : m.out)
        if (!touched.count(w))
            for (size_t k = 0; k < (m.outOfFirstOnly ? 1 : c.files.size()); ++k) c.files[k].leftOut.push_back(w);
    // The mode can become Selected only now, after SeedCase has seen to it that each file keeps a
    // wall, so the check is made again below. It puts back a wall the shape does not speak of; the
    // random part gives at least two walls, of which a shape names one at most.
    if (m.selected) c.mode = Mode::Selected;
    // Selected, a file leaves out one wall fewer than all, as above.
    if (c.mode == Mode::Selected)
        for (FileForm& form : c.files)
            if (form.leftOut.size() == m.walls.size())
                form.leftOut.erase(std::find_if(form.leftOut.begin(), form.leftOut.end(), [&](int w) { return !asked(w); }));
    // The drawn value of `leaving` may no longer be true, so it is worked out from the lists:
    // walls out of one file each give AtMostOneCopy, a single wall out of two files gives Any.
    std::map<int, int> filesOut;
    for (const FileForm& form : c.files)
        for (const int w : form.leftOut) ++filesOut[w];
    c.leaving = filesOut.empty() ? Leaving::Nothing
                : std::all_of(filesOut.begin(), filesOut.end(), [](const auto& w) { return w.second == 1; })
                    ? Leaving::AtMostOneCopy
                    : Leaving::Any;
}

}  // namespace

Case SeedCase(uint32_t seed, const std::string& schema) {
    // Unsigned arithmetic wraps round, which is defined. Mixing in the schema's characters gives
    // the same seed other draws under another schema.
    uint32_t mixed = seed * 2654435761u + 7;
    for (const char ch : schema) mixed = mixed * 31 + static_cast<unsigned char>(ch);
    std::mt19937 rng(mixed);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    Case c;
    c.name = "seed " + std::to_string(seed);
    c.schema = schema;
    // The builder gets a generator of its own from a single draw, so how many draws it makes does
    // not shift those of the files below.
    auto model = std::make_shared<Model>(Builder(static_cast<uint32_t>(rng()), schema).Build(c.change));
    c.model = model;
    const Model& m = *model;
    // A version's relationship that says what one of the model says of the
    // same ends adds nothing: the merge writes it as that one. The model
    // then holds it in every file.
    if (c.change == Change::Adds) {
        const std::set<int> all(m.walls.begin(), m.walls.end());
        // `without` drops the relationship alone and keeps the ends it brought, so a difference in
        // statements comes from the relationship itself.
        std::vector<bool> with = m.Presence(all, 0), without = with;
        without[m.versionOnly] = false;
        const std::map<std::string, int> before = resources::Statements(StepOf(schema, Plain(m, without)));
        for (const auto& [statement, count] : resources::Statements(StepOf(schema, Plain(m, with)))) {
            // A statement that was there before and now counts once more, say 2 for 1, shows a
            // repeat. One not found before is news, and the change stands.
            auto found = before.find(statement);
            if (found != before.end() && count > found->second) c.change = Change::None;
        }
        // With 0, Presence leaves nothing out, so the relationship is written in every file as
        // part of the model.
        if (c.change == Change::None) model->versionOnly = 0;
    }
    const int files = chance(0.6) ? 2 : 3;
    // No file has the index -1, so without a change none is the version, and no draw is spent.
    const int versionAt = c.change != Change::None ? between(0, files - 1) : -1;
    for (int k = 0; k < files; ++k) {
        FileForm form;
        form.version = k == versionAt;
        // The first file is written plainly four times out of five, while the others may each be
        // shuffled, renumbered or re-exported independently.
        if (k > 0 || chance(0.2)) {
            form.shuffled = chance(0.4);
            form.renumbered = chance(0.4);
            form.setsReExported = chance(0.2);
        }
        c.files.push_back(form);
    }
    const double mode = std::uniform_real_distribution<double>(0, 1)(rng);
    c.mode = mode < 0.5 ? Mode::Visible : mode < 0.75 ? Mode::Active : Mode::Selected;
    const double leaving = std::uniform_real_distribution<double>(0, 1)(rng);
    c.leaving = leaving < 0.3 ? Leaving::Nothing : leaving < 0.65 ? Leaving::AtMostOneCopy : Leaving::Any;
    // A version's relationship, and what it names, stays in every file: what
    // the merge must write of it is then plain.
    std::set<int> touched;
    if (c.change == Change::Adds || c.change == Change::TakesAway) {
        // A case that describes a resource otherwise is not handled here, as its version neither
        // adds nor takes away a record.
        const int changed = c.change == Change::Adds ? m.versionOnly : m.modelOnly;
        std::set<int> all(m.walls.begin(), m.walls.end());
        const std::vector<bool> full = m.Presence(all, 0);
        // Takes out each wall in turn and compares. A wall whose absence removes the relationship,
        // or shortens one of its lists, is touched and is then not left out of any file.
        for (const int w : m.walls) {
            std::set<int> without = all;
            without.erase(w);
            const std::vector<bool> there = m.Presence(without, 0);
            bool same = there[changed];
            // Lists alone need comparing: a single end is there whenever the relationship is, as
            // Presence brings it.
            for (const Field& f : m.At(changed).fields)
                for (const int r : f.list) same = same && there[r] == full[r];
            if (!same) touched.insert(w);
        }
    }
    for (const int w : m.walls) {
        if (touched.count(w)) continue;
        // One file is drawn for the wall, so the other files still hold it and it is kept in the
        // merge.
        if (c.leaving == Leaving::AtMostOneCopy && chance(0.5)) c.files[between(0, files - 1)].leftOut.push_back(w);
        // Each file decides by itself, so a wall may be missing from all of them;
        // LeftOutOfEveryFile lists those.
        if (c.leaving == Leaving::Any)
            for (FileForm& form : c.files)
                if (chance(0.4)) form.leftOut.push_back(w);
    }
    // A file none of whose walls is selected would not be read: one stays.
    if (c.mode == Mode::Selected)
        for (FileForm& form : c.files)
            if (form.leftOut.size() == m.walls.size()) form.leftOut.erase(form.leftOut.begin() + between(0, static_cast<int>(form.leftOut.size()) - 1));
    // After the draws and not instead of them, so the generator stands at the same point with a
    // shape or without.
    LeaveOutAsTheShapeAsks(c, touched);
    bool any = false;
    for (const FileForm& form : c.files) any = any || !form.leftOut.empty();
    // The draws may have left out nothing even where something was allowed, and then the case is
    // one of nothing left out.
    if (!any) c.leaving = Leaving::Nothing;
    c.orderSeed = static_cast<uint32_t>(rng());
    return c;
}

std::string FileText(const Case& c, size_t k) {
    const Model& m = *c.model;
    const FileForm& form = c.files.at(k);
    // Every file is written with all its walls; what the user leaves out reaches the merge through
    // the selectors of Arguments, not through the text.
    const std::set<int> all(m.walls.begin(), m.walls.end());
    // The version lacks what the model alone holds, and a model file lacks what the version adds.
    // Where there is no such relationship the number is 0 and nothing is missing.
    const std::vector<bool> there = m.Presence(all, form.version ? m.modelOnly : m.versionOnly);
    std::vector<std::string> records = m.Records(
        there, [&](int n) { return NumberIn(c, form, n); },
        [&](int n, const std::string& id) {
            // The re-export's sets and what gives them under GlobalIds of its own.
            const std::string& type = m.At(n).type;
            // Records passes the first literal of any record, so type and length are tested here:
            // 22 characters and two apostrophes make 24.
            if (!form.setsReExported || id.size() != 24 ||
                (type != "IFCPROPERTYSET" && type != "IFCRELDEFINESBYPROPERTIES"))
                return id;
            std::string other = id;
            // Position 0 is the apostrophe, so this changes the id's first character: '0Set...1'
            // becomes '2Set...1'. Ids made by Gid begin with 0, so the new ones clash with none of
            // them, and references go by number and are unaffected.
            other[1] = '2';
            return other;
        },
        form.version && c.change == Change::Describes);
    // Moves whole lines, so numbers and references stay. Adding k gives each file its own order.
    if (form.shuffled) {
        std::mt19937 rng(c.orderSeed + static_cast<uint32_t>(k));
        std::shuffle(records.begin(), records.end(), rng);
    }
    return StepOf(c.schema, Joined(records));
}

// Holds the relationship the version adds as well as the one it takes away, with all walls and the
// model's own descriptions: the union of the files before anything is left out.
std::string ReferenceText(const Case& c) {
    const Model& m = *c.model;
    return StepOf(c.schema, Plain(m, m.Presence(std::set<int>(m.walls.begin(), m.walls.end()), 0)));
}

// As ReferenceText, but with the walls that at least one file keeps, and so without the resources
// and relationships that hung on the others alone.
std::string KeptText(const Case& c) {
    const Model& m = *c.model;
    return StepOf(c.schema, Plain(m, m.Presence(KeptWalls(c), 0)));
}

// Empty where the case drew no shape. The reference is into the case's model and lasts as long as
// that does.
const std::string& ShapeOf(const Case& c) { return c.model->shape; }

// Shuffled and renumbered files count as copies, since they hold the same records with the same
// content; a version or changed GlobalIds do not.
bool FilesAreCopies(const Case& c) {
    return std::none_of(c.files.begin(), c.files.end(),
                        [](const FileForm& form) { return form.version || form.setsReExported; });
}

// Gives the model's numbers, not those of a renumbered file.
std::vector<int> LeftOutOfEveryFile(const Case& c) {
    const std::set<int> kept = KeptWalls(c);
    std::vector<int> out;
    for (const int w : c.model->walls)
        if (!kept.count(w)) out.push_back(w);
    return out;
}

// Undoes the version's descriptions in a text of any numbering, by searching for the edited
// literals. A 'Revised 57' thus becomes "$" again; the closing apostrophe keeps 'Revised 5' from
// matching it.
std::string AsTheModelDescribes(const Case& c, std::string text) {
    for (const Model::Edit& e : c.model->edits) {
        const std::string& original = c.model->At(e.node).fields[e.field].literal;
        // The search goes on behind the text just put in, so that is not searched again and the
        // loop ends.
        for (size_t at = text.find(e.literal); at != std::string::npos; at = text.find(e.literal, at + original.size()))
            text.replace(at, e.literal.size(), original);
    }
    return text;
}

// Files are counted from 1 here. With walls 20 and 30 and 20 left out of the first file, the
// visible mode gives "--hide 1:#20" and the selected mode "--select 1:#30".
std::vector<std::string> Arguments(const Case& c) {
    std::vector<std::string> args;
    args.insert(args.end(), {"--mode", c.mode == Mode::Visible ? "visible" : c.mode == Mode::Active ? "active" : "selected"});
    for (size_t k = 0; k < c.files.size(); ++k) {
        const FileForm& form = c.files[k];
        const std::string file = std::to_string(k + 1) + ":#";
        for (const int w : c.model->walls) {
            const bool out = std::count(form.leftOut.begin(), form.leftOut.end(), w) > 0;
            // The number is the one this file uses, so a selector for a renumbered file names the
            // right record.
            const std::string which = file + std::to_string(NumberIn(c, form, w));
            // Selection names what stays and the other modes name what goes, so a file with
            // nothing left out has a selector for every wall here and none below.
            if (c.mode == Mode::Selected && !out) args.insert(args.end(), {"--select", which});
            if (c.mode != Mode::Selected && out)
                args.insert(args.end(), {c.mode == Mode::Visible ? "--hide" : "--deactivate", which});
        }
    }
    return args;
}

std::string Describe(const Case& c) {
    std::ostringstream out;
    int relationships = 0;
    // Counts the relationships in the model, including those that no file holds because nothing
    // there leads to them.
    for (const Node& d : c.model->nodes) relationships += d.role == Role::Relationship;
    int walls = 0;
    // The list of walls can hold the annotation, which is told apart by its type and mentioned
    // separately.
    for (const int w : c.model->walls) walls += c.model->At(w).type == "IFCWALL";
    out << c.name << ": " << c.schema << ", " << walls << " walls"
        << (walls < static_cast<int>(c.model->walls.size()) ? " and an annotation of callouts" : "") << ", "
        << relationships
        << " relationships among resources"
        << (c.change == Change::Adds        ? ", a version adding one"
            : c.change == Change::TakesAway ? ", a version taking one away"
            : c.change == Change::Describes ? ", a version describing a resource otherwise"
                                            : "")
        << (c.model->shape.empty() ? "" : ", " + c.model->shape)
        << (c.leaving == Leaving::Nothing ? ", nothing left out"
            : c.leaving == Leaving::AtMostOneCopy ? ", walls out of one copy at most"
                                                  : ", walls out of any copy")
        << "; files:";
    for (const FileForm& form : c.files) {
        out << " [" << (form.version ? "version" : "model");
        if (form.shuffled) out << " shuffled";
        if (form.renumbered) out << " renumbered";
        if (form.setsReExported) out << " sets re-exported";
        out << "]";
    }
    for (const std::string& arg : Arguments(c)) out << " " << arg;
    return out.str();
}

}  // namespace testsupport::resmodels
