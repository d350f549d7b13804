// Measures keep merges (--guid keep, or new) of a model and a later
// version of it that keeps every GlobalId, the version's objects moved to
// other storeys, with walls left out of one copy or none. Each copy of an
// object a later file gives again is one the merge joins with the first:
// the cost of that must grow with the model, not with its square.
//
//   keep_bench [N...] [--shape S]... [--form F]... [--deactivate] [--numbered]
//              [--guid keep|new] [--limit SECONDS] [--stop-after SECONDS]
//              [--keep FOLDER] [--runs R]
//       for each N (16000 and 64000 by default) and each shape (all by
//       default) writes an IFC4 model of N walls and its later version, and
//       runs the host (`tarnwick --guid keep`, or `--guid new` with --guid
//       new, a process of its own) on them
//       in each form (all by default); GlobalIds are of 22 characters, as
//       an exporter writes them. Shapes, each the first model and its
//       version:
//         moved-all    each wall voided by an opening a door fills, walls and
//                      doors contained in storey S1; the version has them all
//                      in S2, each storey's containment keeping its GlobalId
//         moved-tenth  the same, the version moving one wall and door in ten
//         own-sets     each wall with a property set and a material of its
//                      own, the version moving every wall to S2
//         boundaries   N/4 spaces on S1, each bounded by four of the walls,
//                      the version moving the walls to S2
//         storeys      the walls spread over N/50 storeys, the version moving
//                      each wall to the next storey (the last's to the first)
//         shared       pick_bench's model (one containment, one property set
//                      relation, one material association and one layer for
//                      all walls), merged with itself
//         one-id       every wall under one GlobalId (a fault of the
//                      exporter), the version moving every wall to S2
//         id-per-64    the same with each GlobalId on 64 walls
//         chained      each wall placed relative to the one before (the
//                      first relative to the building), the version moving
//                      every wall to S2
//       and shapes of one end related by many relationships, one an object,
//       the version writing the first two of those relationships last:
//         sequences    N tasks beside the walls, the first half each led into
//                      one task T by a sequence of its own, the second half
//                      each following T by one
//         material     one material given to each even wall by an
//                      association of its own, and to each odd wall through
//                      a layer set of its own and its usage
//         group        one group given to each wall by an assignment of its
//                      own
//         type         one wall type given to each wall by a relationship of
//                      its own
//         set          one property set given to each wall by a relationship
//                      of its own, written before the first wall's
//                      relationship
//       and one shape of one object related to many ends, each by a
//       relationship of its own, merged with itself:
//         one-wall     one wall given N/4 groups, N/4 classification
//                      references, N/4 materials and N/4 wall types
//       and shapes of one end the schema relates by one relationship, which
//       the first model relates N objects to by one and the version each by
//       one of its own, its GlobalIds numbered in file order:
//         controls     N sensors controlling one flow element, which the
//                      forms hide in place of the walls
//         services     one system serving N spaces, which the forms hide in
//                      place of the walls
//       With --numbered the version numbers those relationships' GlobalIds
//       (and the set's, among them) in file order, as an exporter that
//       numbers them does: each takes the GlobalId of the first model's
//       relationship two places on, of the same end (the task's sequences
//       into it and out of it apart, the material's associations given
//       directly and through layers apart).
//       Without it each keeps its own.
//       And one shape in IFC2X3, where a set may be listed by one type only:
//         type-sets    each wall typed by a wall type of its own, every type
//                      listing one property set (the exporter breaks the
//                      schema's bound, as real ones do); the version is a
//                      re-export that gives the types GlobalIds of their own
//       And shapes of holders of repeated GlobalIds that are told apart only
//       through what reads them, each at the cost of the holders and what
//       relates them, not of its square:
//         chain        one GlobalId on the N walls, two chains of N/2 in which
//                      each wall aggregates the next, the two chains' k-th
//                      aggregations under one GlobalId, the chains' first
//                      walls named A and B and the rest alike: each link
//                      is told apart by the one before
//         twins        N/2 pairs of walls alike in everything, each pair under
//                      one GlobalId, two groups G under one GlobalId each
//                      assigning all N walls, the two assignments under one
//                      GlobalId
//         own-groups   the N/2 pairs each assigned by a group of its own, the
//                      groups under one GlobalId, the assignments under one
//         added-group  twins, whose version holds three groups G and
//                      assignments in place of two
//         template-sets  N property sets defining one wall, in pairs of one
//                      GlobalId whose values differ, the first and the second
//                      of each pair related to one of two templates T under
//                      one GlobalId by relationships under one GlobalId
//       The version of chain and own-groups is the model in reversed record
//       order; twins and template-sets are merged with themselves.
//       And shapes of one wall's resources related to one another, or each
//       to one of its own, by relationships among resources, as a template
//       exporter writes them: each relationship's ends are members of one
//       holder, whose written copy the merge finds them in:
//         dependencies    one property set of N properties, each depending on
//                         the one before (IfcPropertyDependencyRelationship)
//         constraints     the set, each property constrained by an objective
//                         of its own (IfcResourceConstraintRelationship)
//         approvals       the set, each property approved by an approval of
//                         its own (IfcResourceApprovalRelationship)
//         references      the set, each property classified by a reference
//                         of its own (IfcExternalReferenceRelationship)
//         material-chain  one material list of N materials, each made of the
//                         one after (IfcMaterialRelationship)
//         constraints-2x3 constraints in IFC2X3
//                         (IfcPropertyConstraintRelationship)
//         approvals-2x3   approvals in IFC2X3 (IfcApprovalPropertyRelationship)
//       and shapes of one relationship among resources whose list names N
//       resources, or of N relationships that share their ends:
//         objective-of-materials  N walls each with a material of its own,
//                         one objective constraining them all
//         objective-of-properties  one property set of N properties, one
//                         objective constraining them all
//         reference-of-materials  one material list of N materials, one
//                         classification reference of them all
//         approval-of-materials  the list, one approval of them all
//         composition-of-materials  the list, one material made of them all
//         constrained-references  the list, each material classified by a
//                         reference of its own, each reference constrained
//                         by one objective through a relationship of its own
//         whole-of-materials  N walls each with a material of its own, one
//                         material made of them all, S1's placeholder's:
//                         a copy whose walls are hidden keeps their
//                         materials for that whole alone
//         one-objective   one property set of N properties, each constrained
//                         by one objective through a relationship of its own
//         one-approval    the set, each property approved by one approval
//                         through a relationship of its own
//         one-reference   the set, each property classified by one reference
//                         through a relationship of its own
//         shared-ends     one property set of two properties, the second
//                         depending on the first through N relationships
//         material-constraints  N walls each with a material of its own,
//                         each constrained by an objective of its own
//       each merged with itself, and under its name with -reversed
//       (dependencies-reversed...) with the model in reversed record order;
//       with -version (constraints-version, approvals-version,
//       references-version, material-constraints-version, one-objective-
//       version, one-approval-version, one-reference-version) the first
//       model holds the resources unrelated and the version relates them.
//       And shapes of one resource given to all N walls by one relationship
//       and constrained by one objective, merged with its re-export (the
//       relationship and the set under GlobalIds of their own):
//         shared-material   one material, one IfcRelAssociatesMaterial
//         shared-set        one property set, one IfcRelDefinesByProperties,
//                           its property constrained
//         shared-reference  one classification reference, one
//                           IfcRelAssociatesClassification
//       Forms: first (--hide 1:IfcWall FIRST VERSION), later (--hide
//       2:IfcWall FIRST VERSION), first-two-of-three (--hide 1:IfcWall
//       --hide 2:IfcWall FIRST VERSION VERSION) and none (FIRST VERSION);
//       with --deactivate, --deactivate in place of --hide. A run still going
//       after --limit seconds (120 by default) is sent SIGTERM and reported
//       "over"; --stop-after sends it SIGTERM after that many seconds, as a
//       user stops a merge, and reports it "stopped". Either way the row
//       says how many seconds the stop took to take effect, and how much
//       processor time the run spent in them; one not
//       answered in a minute is killed (SIGKILL). Prints each
//       run's shape, form, N, wall and processor time, peak memory and exit
//       status, and at the end, per shape and form, the processor time and
//       the peak memory at the largest N against those at the smallest (the ratio of the two N when the cost
//       is in proportion; ">" where the larger run was stopped). Each figure
//       is the shortest of R runs (1 by default). The models are made in a
//       temporary folder, removed afterwards, or in FOLDER, where they are
//       kept and reused.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tools/ChildRun.h"
#include "tools/LargeFile.h"
namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "keep_bench [N...] [--shape S]... [--form F]... [--deactivate] [--numbered] [--guid keep|new] [--limit SECONDS] "
    "[--stop-after SECONDS] [--keep FOLDER] [--runs R]";
const std::vector<std::string> kShapes = {"moved-all", "moved-tenth", "own-sets",  "boundaries", "storeys", "shared",
                                          "sequences", "material",    "group",     "type",       "set",     "one-wall",
                                          "controls",  "services",    "one-id",    "id-per-64",  "chained", "type-sets",
                                          "chain",     "twins",       "own-groups", "template-sets", "added-group",
                                          "dependencies", "dependencies-reversed", "constraints", "constraints-reversed",
                                          "approvals", "approvals-reversed", "references", "references-reversed",
                                          "material-chain", "material-chain-reversed", "constraints-2x3",
                                          "constraints-2x3-reversed", "approvals-2x3", "approvals-2x3-reversed",
                                          "objective-of-materials", "objective-of-materials-reversed",
                                          "objective-of-properties", "objective-of-properties-reversed",
                                          "reference-of-materials", "reference-of-materials-reversed",
                                          "approval-of-materials", "approval-of-materials-reversed",
                                          "composition-of-materials", "composition-of-materials-reversed",
                                          "constrained-references", "constrained-references-reversed",
                                          "whole-of-materials", "whole-of-materials-reversed", "one-objective",
                                          "one-objective-reversed", "one-approval", "one-approval-reversed",
                                          "one-reference", "one-reference-reversed", "shared-ends",
                                          "shared-ends-reversed", "material-constraints",
                                          "material-constraints-reversed", "constraints-version",
                                          "approvals-version", "references-version", "material-constraints-version",
                                          "one-objective-version", "one-approval-version", "one-reference-version",
                                          "shared-material", "shared-set", "shared-reference"};
// The shapes of one resource all walls share, merged with the re-export.
const std::vector<std::string> kSharedResource = {"shared-material", "shared-set", "shared-reference"};
// The shapes of holders told apart through what reads them, and whether
// their version is the model in reversed record order (else the model,
// but added-group's, which is written with one group more).
const std::map<std::string, bool> kReadThrough = {{"chain", true},
                                                  {"twins", false},
                                                  {"own-groups", true},
                                                  {"template-sets", false},
                                                  {"added-group", false}};
// The shapes that make their walls in pairs (of a chain each, of twins),
// N/2 of them: a smaller N makes none.
const std::map<std::string, int> kSmallestCount = {
    {"chain", 2}, {"twins", 2}, {"own-groups", 2}, {"added-group", 2}};
// The shapes whose one end many relationships relate.
const std::vector<std::string> kManyToOne = {"sequences", "material", "group", "type", "set"};
// The shape of one object related to many ends, merged with itself.
const std::string kOneObject = "one-wall";
// The shapes of one end the schema relates by one relationship, and what
// their forms hide.
const std::map<std::string, std::string> kOneEnd = {{"controls", "IfcFlowController"}, {"services", "IfcSpace"}};
// The shapes of one wall's related resources, by the names without
// -reversed.
const std::vector<std::string> kRelatedResources = {
    "dependencies", "constraints", "approvals", "references", "material-chain", "constraints-2x3", "approvals-2x3",
    "objective-of-materials", "objective-of-properties", "reference-of-materials", "approval-of-materials",
    "composition-of-materials", "constrained-references", "whole-of-materials", "one-objective", "one-approval",
    "one-reference", "shared-ends", "material-constraints"};
// Those of them whose resources are N walls' own, one each: the rest are
// one wall's.
const std::vector<std::string> kOfEachWall = {"objective-of-materials", "whole-of-materials", "material-constraints"};
constexpr char kReversed[] = "-reversed";
constexpr char kVersion[] = "-version";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
// The shape of related resources `shape` is, without -reversed or
// -version, or "" for any other.
std::string RelatedResources(const std::string& shape) {
    std::string base = shape;
    for (const std::string end : {kReversed, kVersion})
        if (EndsWith(shape, end)) base = shape.substr(0, shape.size() - end.size());
    return std::find(kRelatedResources.begin(), kRelatedResources.end(), base) != kRelatedResources.end() ? base : "";
}
bool IsReversed(const std::string& shape) { return !RelatedResources(shape).empty() && EndsWith(shape, kReversed); }
// Whether the version alone relates the resources: the first model holds
// them unrelated.
bool IsVersion(const std::string& shape) { return !RelatedResources(shape).empty() && EndsWith(shape, kVersion); }
// The IFC2X3 shapes: the rest are IFC4.
bool InIfc2x3(const std::string& shape) {
    const std::string related = RelatedResources(shape);
    return shape == "type-sets" || (related.size() > 4 && related.compare(related.size() - 4, 4, "-2x3") == 0);
}
const std::vector<std::string> kForms = {"first", "later", "first-two-of-three", "none"};
// The most seconds a run may be given: a week, well inside what the clock
// counts in nanoseconds.
constexpr double kMostSeconds = 7 * 24 * 3600;

// Writes the statements of one file, numbered from #1, and its GlobalIds,
// numbered from 1 under one prefix: a model and its version written in the
// same order hold the same numbers and GlobalIds.
class Writer {
public:
    Writer(const fs::path& path, const std::string& schema) : out(path) {
        out << bench::Header("keep.ifc", schema);
    }
    // Ends the file; false when it did not all reach the disk.
    bool Close() {
        out << "ENDSEC;\nEND-ISO-10303-21;\n";
        out.close();
        return !out.fail();
    }

    std::string Line(const std::string& body) {
        out << "#" << next << "=" << body << ";\n";
        return "#" + std::to_string(next++);
    }
    std::string Id() { return "'" + bench::NumberedGlobalId("3keep", guid++) + "'"; }
    // The GlobalId of the k-th of the many relationships of one end: k's
    // own, or numbered in file order.
    std::string RelationId(int k, bool numbered) {
        return "'" + bench::NumberedGlobalId("3rela", numbered ? relation++ : k) + "'";
    }
    // The GlobalId the wall-th wall holds: its own, or in the shapes of
    // repeats the one it shares with the walls of its group.
    std::string WallId(const std::string& shape, int wall) {
        if (shape == "one-id") return "'" + bench::NumberedGlobalId("3wall", 0) + "'";
        if (shape == "id-per-64") return "'" + bench::NumberedGlobalId("3wall", wall / 64) + "'";
        return Id();
    }

    // The number the next line is written under.
    int Next() const { return next; }

private:
    std::ofstream out;
    int next = 1;
    int guid = 1;
    int relation = 0;
};

std::string List(const std::vector<std::string>& refs) {
    std::string list;
    for (const std::string& ref : refs) list += (list.empty() ? "" : ",") + ref;
    return "(" + list + ")";
}

// The one end of a many-to-one shape and its relationships, one for each
// object, written last: in the version the first two of them after the
// others.
void WriteManyToOne(Writer& w, const std::string& shape, const std::vector<std::string>& walls,
                    const std::string& history, bool version, bool numbered) {
    const int count = static_cast<int>(walls.size());
    std::string end;
    std::vector<std::string> objects = walls;
    if (shape == "sequences") {
        auto task = [&](const std::string& name) {
            return w.Line("IFCTASK(" + w.Id() + "," + history + ",'" + name + "',$,$,$,$,$,$,.F.,$,$,.CONSTRUCTION.)");
        };
        end = task("T");
        for (int i = 0; i < count; ++i) objects[i] = task("task " + std::to_string(i));
        // A task no control, nothing of the project names is no part of the
        // model the host lists: a schedule holds them.
        const std::string schedule = w.Line("IFCWORKSCHEDULE(" + w.Id() +
                                            ",$,'schedule',$,$,$,'2026-01-01T00:00:00',$,$,$,$,'2026-01-01T00:00:00',$,$)");
        std::vector<std::string> tasks = objects;
        tasks.push_back(end);
        w.Line("IFCRELASSIGNSTOCONTROL(" + w.Id() + ",$,$,$," + List(tasks) + ",$," + schedule + ")");
    } else if (shape == "material") {
        end = w.Line("IFCMATERIAL('concrete',$,$)");
        for (int i = 1; i < count; i += 2) {
            const std::string layer = w.Line("IFCMATERIALLAYER(" + end + ",0.2,$,$,$,$,$)");
            const std::string set = w.Line("IFCMATERIALLAYERSET((" + layer + "),'wall " + std::to_string(i) + "',$)");
            objects[i] = w.Line("IFCMATERIALLAYERSETUSAGE(" + set + ",.AXIS2.,.POSITIVE.,0.,$)");
        }
    } else if (shape == "group") {
        end = w.Line("IFCGROUP(" + w.Id() + ",$,'walls',$,$)");
    } else if (shape == "type") {
        end = w.Line("IFCWALLTYPE(" + w.Id() + ",$,'wall type',$,$,$,$,$,$,.STANDARD.)");
    }
    // The set stands just before the relationship that gives it to the
    // first wall, where an exporter writes it, and with --numbered takes its
    // GlobalId from the relationships' count: the version, which writes that
    // relationship late, gives the set a GlobalId the first model's
    // relationship holds, and that set's GlobalId to one of its own
    // relationships. For each wall the merge meets two sets of one name.
    const int setAt = version ? ((count - 2) % count + count) % count : 0;
    std::string value;
    if (shape == "set") {
        value = w.Line("IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$)");
        end = "#" + std::to_string(w.Next() + setAt);
    }
    for (int n = 0; n < count; ++n) {
        const int k = version ? (n + 2) % count : n;
        if (shape == "set" && n == setAt) {
            const std::string setId = numbered ? w.RelationId(0, true) : w.Id();
            w.Line("IFCPROPERTYSET(" + setId + ",$,'Pset_WallCommon',$,(" + value + "))");
        }
        const std::string id = w.RelationId(k, numbered);
        if (shape == "sequences") {
            const bool into = k < count / 2;
            w.Line("IFCRELSEQUENCE(" + id + ",$,$,$," + (into ? objects[k] + "," + end : end + "," + objects[k]) +
                   ",$,.FINISH_START.,$)");
        } else if (shape == "material") {
            w.Line("IFCRELASSOCIATESMATERIAL(" + id + ",$,$,$,(" + walls[k] + ")," + (k % 2 ? objects[k] : end) + ")");
        } else if (shape == "group") {
            w.Line("IFCRELASSIGNSTOGROUP(" + id + ",$,$,$,(" + walls[k] + "),$," + end + ")");
        } else if (shape == "type") {
            w.Line("IFCRELDEFINESBYTYPE(" + id + ",$,$,$,(" + walls[k] + ")," + end + ")");
        } else {
            w.Line("IFCRELDEFINESBYPROPERTIES(" + id + ",$,$,$,(" + walls[k] + ")," + end + ")");
        }
    }
}

// The ends of the one-wall shape, `count` of them, a quarter of each class,
// each given to the wall by a relationship of its own.
void WriteOneObject(Writer& w, const std::string& wall, int count) {
    const std::string classes = w.Line("IFCCLASSIFICATION($,$,$,'classes',$,$,$)");
    for (int k = 0; k < count; ++k) {
        const std::string n = std::to_string(k);
        if (k % 4 == 0) {
            const std::string group = w.Line("IFCGROUP(" + w.Id() + ",$,'group " + n + "',$,$)");
            w.Line("IFCRELASSIGNSTOGROUP(" + w.Id() + ",$,$,$,(" + wall + "),$," + group + ")");
        } else if (k % 4 == 1) {
            const std::string reference =
                w.Line("IFCCLASSIFICATIONREFERENCE($,'c" + n + "','class " + n + "'," + classes + ",$,$)");
            w.Line("IFCRELASSOCIATESCLASSIFICATION(" + w.Id() + ",$,$,$,(" + wall + ")," + reference + ")");
        } else if (k % 4 == 2) {
            const std::string material = w.Line("IFCMATERIAL('material " + n + "',$,$)");
            w.Line("IFCRELASSOCIATESMATERIAL(" + w.Id() + ",$,$,$,(" + wall + ")," + material + ")");
        } else {
            const std::string type =
                w.Line("IFCWALLTYPE(" + w.Id() + ",$,'wall type " + n + "',$,$,$,$,$,$,.STANDARD.)");
            w.Line("IFCRELDEFINESBYTYPE(" + w.Id() + ",$,$,$,(" + wall + ")," + type + ")");
        }
    }
}

bool OfEachWall(const std::string& related) {
    return std::find(kOfEachWall.begin(), kOfEachWall.end(), related) != kOfEachWall.end();
}

std::string Objective(Writer& w, const std::string& name) {
    return w.Line("IFCOBJECTIVE('" + name + "',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$)");
}

// The resources of a shape of related resources (`shape` without
// -reversed), `count` of them, given to the first wall (to each wall, one
// each, in the shapes of each wall's), and their relationships: the holder
// and its members first, then a relationship for each member (or each link
// of the chain, or one for them all), as a template exporter writes them.
// `other` is an object beside the walls, which a whole may be given.
void WriteRelatedResources(Writer& w, const std::string& shape, const std::vector<std::string>& walls,
                           const std::string& other, const std::string& history, int count, bool relate) {
    const bool ifc2x3 = InIfc2x3(shape);
    const std::string& wall = walls.front();
    std::vector<std::string> members;
    if (OfEachWall(shape)) {
        for (int k = 0; k < count; ++k) {
            members.push_back(w.Line("IFCMATERIAL('M" + std::to_string(k) + "',$,$)"));
            w.Line("IFCRELASSOCIATESMATERIAL(" + w.Id() + "," + history + ",$,$,(" + walls[k] + ")," + members.back() +
                   ")");
        }
        if (!relate) return;
        if (shape == "material-constraints") {
            for (int k = 0; k < count; ++k)
                w.Line("IFCRESOURCECONSTRAINTRELATIONSHIP('c" + std::to_string(k) + "',$," +
                       Objective(w, "objective " + std::to_string(k)) + ",(" + members[k] + "))");
            return;
        }
        if (shape == "objective-of-materials") {
            w.Line("IFCRESOURCECONSTRAINTRELATIONSHIP('c',$," + Objective(w, "objective") + "," + List(members) + ")");
            return;
        }
        const std::string whole = w.Line("IFCMATERIAL('whole',$,$)");
        w.Line("IFCRELASSOCIATESMATERIAL(" + w.Id() + "," + history + ",$,$,(" + other + ")," + whole + ")");
        w.Line("IFCMATERIALRELATIONSHIP('made of',$," + whole + "," + List(members) + ",$)");
        return;
    }
    const bool ofAMaterialList = shape == "material-chain" || shape == "reference-of-materials" ||
                                 shape == "approval-of-materials" || shape == "composition-of-materials" ||
                                 shape == "constrained-references";
    if (ofAMaterialList) {
        for (int k = 0; k < count; ++k) members.push_back(w.Line("IFCMATERIAL('M" + std::to_string(k) + "',$,$)"));
        const std::string list = w.Line("IFCMATERIALLIST(" + List(members) + ")");
        w.Line("IFCRELASSOCIATESMATERIAL(" + w.Id() + "," + history + ",$,$,(" + wall + ")," + list + ")");
        if (shape == "reference-of-materials") {
            const std::string reference = w.Line("IFCCLASSIFICATIONREFERENCE($,'c','class',$,$,$)");
            w.Line("IFCEXTERNALREFERENCERELATIONSHIP('r',$," + reference + "," + List(members) + ")");
        } else if (shape == "approval-of-materials") {
            const std::string approval = w.Line("IFCAPPROVAL('A','approval',$,$,$,$,$,$,$)");
            w.Line("IFCRESOURCEAPPROVALRELATIONSHIP('a',$," + List(members) + "," + approval + ")");
        } else if (shape == "composition-of-materials") {
            w.Line("IFCMATERIALRELATIONSHIP('made of',$," + w.Line("IFCMATERIAL('whole',$,$)") + "," + List(members) +
                   ",$)");
        } else if (shape == "constrained-references") {
            const std::string objective = Objective(w, "objective");
            for (int k = 0; k < count; ++k) {
                const std::string n = std::to_string(k);
                const std::string reference =
                    w.Line("IFCCLASSIFICATIONREFERENCE($,'c" + n + "','class " + n + "',$,$,$)");
                w.Line("IFCEXTERNALREFERENCERELATIONSHIP('r" + n + "',$," + reference + ",(" + members[k] + "))");
                w.Line("IFCRESOURCECONSTRAINTRELATIONSHIP('c" + n + "',$," + objective + ",(" + reference + "))");
            }
        } else {
            for (int k = 0; k + 1 < count; ++k)
                w.Line("IFCMATERIALRELATIONSHIP('m" + std::to_string(k) + "',$," + members[k] + ",(" + members[k + 1] +
                       "),$)");
        }
        return;
    }
    // The shared ends' set holds two properties, whatever N.
    const int properties = shape == "shared-ends" ? std::min(count, 2) : count;
    for (int k = 0; k < properties; ++k)
        members.push_back(w.Line("IFCPROPERTYSINGLEVALUE('P" + std::to_string(k) + "',$,IFCINTEGER(" +
                                 std::to_string(k) + "),$)"));
    const std::string set = w.Line("IFCPROPERTYSET(" + w.Id() + "," + history + ",'Pset_Chain',$," + List(members) + ")");
    w.Line("IFCRELDEFINESBYPROPERTIES(" + w.Id() + "," + history + ",$,$,(" + wall + ")," + set + ")");
    if (!relate) return;
    if (shape == "objective-of-properties") {
        w.Line("IFCRESOURCECONSTRAINTRELATIONSHIP('c',$," + Objective(w, "objective") + "," + List(members) + ")");
        return;
    }
    if (shape == "one-objective" || shape == "one-approval" || shape == "one-reference") {
        const std::string end = shape == "one-objective" ? Objective(w, "objective")
                                : shape == "one-approval" ? w.Line("IFCAPPROVAL('A','approval',$,$,$,$,$,$,$)")
                                                          : w.Line("IFCCLASSIFICATIONREFERENCE($,'c','class',$,$,$)");
        for (int k = 0; k < count; ++k) {
            const std::string n = std::to_string(k), property = "(" + members[k] + ")";
            if (shape == "one-objective")
                w.Line("IFCRESOURCECONSTRAINTRELATIONSHIP('c" + n + "',$," + end + "," + property + ")");
            else if (shape == "one-approval")
                w.Line("IFCRESOURCEAPPROVALRELATIONSHIP('a" + n + "',$," + property + "," + end + ")");
            else
                w.Line("IFCEXTERNALREFERENCERELATIONSHIP('r" + n + "',$," + end + "," + property + ")");
        }
        return;
    }
    if (shape == "shared-ends") {
        for (int k = 0; k < count && properties == 2; ++k)
            w.Line("IFCPROPERTYDEPENDENCYRELATIONSHIP('d" + std::to_string(k) + "',$," + members[0] + "," + members[1] +
                   ",$)");
        return;
    }
    // What each relationship relates the k-th property to.
    std::string classes, date;
    if (shape == "references") classes = w.Line("IFCCLASSIFICATION($,$,$,'classes',$,$,$)");
    if (shape == "approvals-2x3") date = w.Line("IFCCALENDARDATE(1,1,2026)");
    for (int k = 0; k < count; ++k) {
        const std::string n = std::to_string(k);
        const std::string& property = members[k];
        if (shape == "dependencies") {
            if (k + 1 < count)
                w.Line("IFCPROPERTYDEPENDENCYRELATIONSHIP('d" + n + "',$," + property + "," + members[k + 1] + ",$)");
        } else if (shape == "constraints" || shape == "constraints-2x3") {
            const std::string objective = Objective(w, "objective " + n);
            w.Line(ifc2x3 ? "IFCPROPERTYCONSTRAINTRELATIONSHIP(" + objective + ",(" + property + "),'c" + n + "',$)"
                          : "IFCRESOURCECONSTRAINTRELATIONSHIP('c" + n + "',$," + objective + ",(" + property + "))");
        } else if (shape == "approvals") {
            const std::string approval = w.Line("IFCAPPROVAL('A" + n + "','approval " + n + "',$,$,$,$,$,$,$)");
            w.Line("IFCRESOURCEAPPROVALRELATIONSHIP('a" + n + "',$,(" + property + ")," + approval + ")");
        } else if (shape == "approvals-2x3") {
            const std::string approval = w.Line("IFCAPPROVAL($," + date + ",$,$,$,'approval " + n + "','A" + n + "')");
            w.Line("IFCAPPROVALPROPERTYRELATIONSHIP((" + property + ")," + approval + ")");
        } else {
            const std::string reference =
                w.Line("IFCCLASSIFICATIONREFERENCE($,'c" + n + "','class " + n + "'," + classes + ",$,$)");
            w.Line("IFCEXTERNALREFERENCERELATIONSHIP('r" + n + "',$," + reference + ",(" + property + "))");
        }
    }
}

// The one end of a shape of one end, its N objects on storey S1 and what
// relates them to it: in the first model one relationship, in the version
// one for each object, their GlobalIds numbered in file order.
void WriteOneEnd(Writer& w, const std::string& shape, int count, const std::string& storey,
                 const std::string& storeyPlace, bool version) {
    const bool controls = shape == "controls";
    const std::string end = controls ? w.Line("IFCFLOWCONTROLLER(" + w.Id() + ",$,'flow',$,$," + storeyPlace + ",$,$)")
                                     : w.Line("IFCSYSTEM(" + w.Id() + ",$,'system',$,$)");
    std::vector<std::string> objects;
    for (int i = 0; i < count; ++i) {
        const std::string name = (controls ? "'sensor " : "'space ") + std::to_string(i) + "'";
        objects.push_back(controls ? w.Line("IFCSENSOR(" + w.Id() + ",$," + name + ",$,$," + storeyPlace +
                                            ",$,$,.TEMPERATURESENSOR.)")
                                   : w.Line("IFCSPACE(" + w.Id() + ",$," + name + ",$,$," + storeyPlace +
                                            ",$,$,.ELEMENT.,.SPACE.,$)"));
    }
    if (controls) {
        std::vector<std::string> contained = objects;
        contained.push_back(end);
        w.Line("IFCRELCONTAINEDINSPATIALSTRUCTURE(" + w.Id() + ",$,$,$," + List(contained) + "," + storey + ")");
    } else {
        w.Line("IFCRELAGGREGATES(" + w.Id() + ",$,$,$," + storey + "," + List(objects) + ")");
    }
    auto relate = [&](const std::vector<std::string>& related) {
        const std::string id = w.RelationId(0, true);
        w.Line(controls ? "IFCRELFLOWCONTROLELEMENTS(" + id + ",$,$,$," + List(related) + "," + end + ")"
                        : "IFCRELSERVICESBUILDINGS(" + id + ",$,$,$," + end + "," + List(related) + ")");
    };
    if (!version)
        relate(objects);
    else
        for (const std::string& object : objects) relate({object});
}

// The holders of a shape of kReadThrough, on the storey at `storeyPlace`,
// the walls among `contained`; `version`: added-group's version.
void WriteReadThrough(Writer& w, const std::string& shape, int count, const std::string& storeyPlace,
                      const std::string& body, std::vector<std::string>& contained, bool version) {
    const std::string wallShape = [&] {
        const std::string start = w.Line("IFCCARTESIANPOINT((0.,0.))");
        const std::string end = w.Line("IFCCARTESIANPOINT((1.,0.))");
        const std::string polyline = w.Line("IFCPOLYLINE((" + start + "," + end + "))");
        const std::string rep = w.Line("IFCSHAPEREPRESENTATION(" + body + ",'Axis','Curve2D',(" + polyline + "))");
        return w.Line("IFCPRODUCTDEFINITIONSHAPE($,$,(" + rep + "))");
    }();
    auto wall = [&](const std::string& id, const std::string& name) {
        const std::string point = w.Line("IFCCARTESIANPOINT((0.,0.,0.))");
        const std::string axes = w.Line("IFCAXIS2PLACEMENT3D(" + point + ",$,$)");
        const std::string place = w.Line("IFCLOCALPLACEMENT(" + storeyPlace + "," + axes + ")");
        const std::string ref =
            w.Line("IFCWALL(" + id + ",$,'" + name + "',$,$," + place + "," + wallShape + ",$,.STANDARD.)");
        contained.push_back(ref);
        return ref;
    };
    auto shared = [](const std::string& stem, int k) { return "'" + bench::NumberedGlobalId(stem, k) + "'"; };
    if (shape == "chain") {
        std::string before[2];
        for (int k = 0; k < count / 2; ++k)
            for (int chain = 0; chain < 2; ++chain) {
                const std::string name = k > 0 ? "wall" : chain == 0 ? "A" : "B";
                const std::string link = wall(shared("3wall", 0), name);
                if (k > 0) w.Line("IFCRELAGGREGATES(" + shared("3aggr", k) + ",$,$,$," + before[chain] + ",(" + link + "))");
                before[chain] = link;
            }
        return;
    }
    if (shape == "template-sets") {
        const std::string owner = wall(w.Id(), "wall");
        std::vector<std::string> sets[2];
        for (int k = 0; k < count / 2; ++k)
            for (int side = 0; side < 2; ++side) {
                const std::string value =
                    w.Line("IFCPROPERTYSINGLEVALUE('V',$,IFCINTEGER(" + std::to_string(2 * k + side) + "),$)");
                sets[side].push_back(
                    w.Line("IFCPROPERTYSET(" + shared("3pset", k) + ",$,'Pset_Values',$,(" + value + "))"));
                w.Line("IFCRELDEFINESBYPROPERTIES(" + w.Id() + ",$,$,$,(" + owner + ")," + sets[side].back() + ")");
            }
        for (int side = 0; side < 2; ++side) {
            const std::string property =
                w.Line("IFCSIMPLEPROPERTYTEMPLATE(" + w.Id() + ",$,'V',$,.P_SINGLEVALUE.,'IfcInteger',$,$,$,$,$,$)");
            const std::string type =
                w.Line("IFCPROPERTYSETTEMPLATE(" + shared("3tmpl", 0) + ",$,'T',$,.PSET_OCCURRENCEDRIVEN.,$,(" +
                       property + "))");
            w.Line("IFCRELDEFINESBYTEMPLATE(" + shared("3rtpl", 0) + ",$,$,$," + List(sets[side]) + "," + type + ")");
        }
        return;
    }
    // Twins and own groups: pairs of alike walls under one GlobalId each.
    // The own groups stand before the walls they assign, so that the
    // reversed version lists the walls' GlobalIds first: each pair is
    // paired before the groups that read it.
    const int pairs = count / 2;
    if (shape == "own-groups") {
        const int firstWall = w.Next() + 2 * pairs + 3;  // each wall the fourth of its four records
        for (int k = 0; k < pairs; ++k) {
            const std::string group = w.Line("IFCGROUP(" + shared("3grou", 0) + ",$,'G',$,$)");
            const std::string first = "#" + std::to_string(firstWall + 8 * k);
            const std::string second = "#" + std::to_string(firstWall + 8 * k + 4);
            w.Line("IFCRELASSIGNSTOGROUP(" + shared("3assi", 0) + ",$,$,$,(" + first + "," + second + "),$," + group +
                   ")");
        }
    }
    std::vector<std::string> walls;
    for (int k = 0; k < pairs; ++k)
        for (int twin = 0; twin < 2; ++twin) walls.push_back(wall(shared("3wall", k), "wall"));
    // Of two groups against three, no group is told apart, and each is
    // read again as each pair of its walls is taken as paired.
    if (shape == "twins" || shape == "added-group")
        for (int hub = 0; hub < (version ? 3 : 2); ++hub) {
            const std::string group = w.Line("IFCGROUP(" + shared("3grou", 0) + ",$,'G',$,$)");
            w.Line("IFCRELASSIGNSTOGROUP(" + shared("3assi", 0) + ",$,$,$," + List(walls) + ",$," + group + ")");
        }
}

// The model of `from` in reversed record order, renumbered so that the
// numbers rise down the file again. False when it could not all be written.
bool WriteReversed(const fs::path& from, const fs::path& path, const std::string& schema) {
    std::ifstream in(from);
    std::vector<std::string> records;
    for (std::string line; std::getline(in, line);)
        if (line.size() > 1 && line[0] == '#') records.push_back(line);
    const long last = static_cast<long>(records.size());
    std::ofstream out(path);
    out << bench::Header("keep.ifc", schema);
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        // The models hold no '#' in a text: each is a reference.
        std::string line;
        for (size_t i = 0; i < record->size();) {
            if ((*record)[i] != '#') {
                line += (*record)[i++];
                continue;
            }
            size_t end = i + 1;
            while (end < record->size() && std::isdigit(static_cast<unsigned char>((*record)[end]))) ++end;
            line += "#" + std::to_string(last + 1 - std::stol(record->substr(i + 1, end - i - 1)));
            i = end;
        }
        out << line << "\n";
    }
    out << "ENDSEC;\nEND-ISO-10303-21;\n";
    out.close();
    return !out.fail();
}

// The model of `shape` with `walls` walls, or its later version. Only which
// storey contains an element differs between the two. False when it could
// not all be written.
bool WriteModel(const fs::path& path, const std::string& shape, int walls, bool version, bool numbered) {
    // IFC2X3's walls hold no predefined type and every root an owner history.
    const bool ifc2x3 = InIfc2x3(shape);
    if (const auto readThrough = kReadThrough.find(shape);
        version && ((readThrough != kReadThrough.end() && readThrough->second) || IsReversed(shape))) {
        // Written as the first model, then reversed.
        const fs::path forward = fs::path(path).concat(".forward");
        const bool written = WriteModel(forward, shape, walls, false, numbered) &&
                             WriteReversed(forward, path, ifc2x3 ? "IFC2X3" : "IFC4");
        std::error_code ignored;
        fs::remove(forward, ignored);
        return written;
    }
    Writer w(path, ifc2x3 ? "IFC2X3" : "IFC4");
    const bool manyToOne =
        std::find(kManyToOne.begin(), kManyToOne.end(), shape) != kManyToOne.end();
    // Tasks stay in a merge by what they name that stays: an owner history
    // the walls name too.
    std::string history = "$";
    if (shape == "sequences" || ifc2x3) {
        const std::string person = w.Line("IFCPERSON($,'planner',$,$,$,$,$,$)");
        const std::string organisation = w.Line("IFCORGANIZATION($,'builders',$,$,$)");
        const std::string both = w.Line("IFCPERSONANDORGANIZATION(" + person + "," + organisation + ",$)");
        const std::string application = w.Line("IFCAPPLICATION(" + organisation + ",'1','keep_bench','keep_bench')");
        history = w.Line("IFCOWNERHISTORY(" + both + "," + application + ",$,.ADDED.,$,$,$,0)");
    }
    const std::string origin = w.Line("IFCCARTESIANPOINT((0.,0.,0.))");
    const std::string world = w.Line("IFCAXIS2PLACEMENT3D(" + origin + ",$,$)");
    const std::string context = w.Line("IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05," + world + ",$)");
    const std::string body =
        w.Line("IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*," + context + ",$,.MODEL_VIEW.,$)");
    const std::string metre = w.Line("IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)");
    const std::string units = w.Line("IFCUNITASSIGNMENT((" + metre + "))");
    const std::string project =
        w.Line("IFCPROJECT(" + w.Id() + ",$,'keep',$,$,$,$,(" + context + ")," + units + ")");
    const std::string sitePlace = w.Line("IFCLOCALPLACEMENT($," + world + ")");
    const std::string site =
        w.Line("IFCSITE(" + w.Id() + ",$,'site',$,$," + sitePlace + ",$,$,.ELEMENT.,$,$,$,$,$)");
    const std::string buildingPlace = w.Line("IFCLOCALPLACEMENT(" + sitePlace + "," + world + ")");
    const std::string building =
        w.Line("IFCBUILDING(" + w.Id() + ",$,'building',$,$," + buildingPlace + ",$,$,.ELEMENT.,$,$,$)");
    w.Line("IFCRELAGGREGATES(" + w.Id() + ",$,$,$," + project + ",(" + site + "))");
    w.Line("IFCRELAGGREGATES(" + w.Id() + ",$,$,$," + site + ",(" + building + "))");

    const int storeyCount = shape == "shared" ? 1 : shape == "storeys" ? std::max(2, walls / 50) : 2;
    std::vector<std::string> storeys, storeyPlaces;
    for (int s = 0; s < storeyCount; ++s) {
        storeyPlaces.push_back(w.Line("IFCLOCALPLACEMENT(" + buildingPlace + "," + world + ")"));
        storeys.push_back(w.Line("IFCBUILDINGSTOREY(" + w.Id() + ",$,'S" + std::to_string(s + 1) + "',$,$," +
                                 storeyPlaces.back() + ",$,$,.ELEMENT.," + std::to_string(3 * s) + ".)"));
    }
    w.Line("IFCRELAGGREGATES(" + w.Id() + ",$,$,$," + building + "," + List(storeys) + ")");

    // What each storey contains. A storey the version empties (or the first
    // model leaves empty) keeps one placeholder, as a containment relates
    // one element at least.
    std::vector<std::vector<std::string>> contained(storeyCount);
    if (shape != "shared")
        for (int s = 0; s < storeyCount; ++s)
            contained[s].push_back(w.Line("IFCBUILDINGELEMENTPROXY(" + w.Id() + ",$,'placeholder',$,$," +
                                          storeyPlaces[s] + ",$,$,$)"));
    auto storeyOf = [&](int wall) {
        if (manyToOne || ifc2x3) return 0;
        if (shape == "storeys") return (wall / 50 % storeyCount + (version ? 1 : 0)) % storeyCount;
        if (shape == "shared" || !version) return 0;
        if (shape == "moved-tenth") return wall % 10 == 0 ? 1 : 0;
        return 1;
    };

    std::vector<std::string> wallRefs, bodies;
    // What the next wall is placed relative to: in the chained shape the
    // wall before, one metre on, as an exporter that lays each wall off the
    // previous one writes it.
    const bool chained = shape == "chained";
    std::string placedFrom = buildingPlace;
    const std::string related = RelatedResources(shape);
    const int wallCount = kOneEnd.count(shape) || kReadThrough.count(shape)   ? 0
                          : shape == kOneObject || (!related.empty() && !OfEachWall(related)) ? 1
                                                                                              : walls;
    for (int i = 0; i < wallCount; ++i) {
        const std::string x = chained && i > 0 ? "1" : std::to_string(i);
        const std::string point = w.Line("IFCCARTESIANPOINT((" + x + ".,0.,0.))");
        const std::string axes = w.Line("IFCAXIS2PLACEMENT3D(" + point + ",$,$)");
        const std::string place = w.Line("IFCLOCALPLACEMENT(" + placedFrom + "," + axes + ")");
        if (chained) placedFrom = place;
        const std::string start = w.Line("IFCCARTESIANPOINT((0.,0.))");
        const std::string end = w.Line("IFCCARTESIANPOINT((1.,0.))");
        const std::string polyline = w.Line("IFCPOLYLINE((" + start + "," + end + "))");
        const std::string shapeRep =
            w.Line("IFCSHAPEREPRESENTATION(" + body + ",'Axis','Curve2D',(" + polyline + "))");
        const std::string product = w.Line("IFCPRODUCTDEFINITIONSHAPE($,$,(" + shapeRep + "))");
        const std::string wall = w.Line("IFCWALL(" + w.WallId(shape, i) + "," + history + ",'wall " +
                                        std::to_string(i) + "',$,$," + place + "," + product +
                                        (ifc2x3 ? ",$)" : ",$,$)"));
        wallRefs.push_back(wall);
        bodies.push_back(shapeRep);
        contained[storeyOf(i)].push_back(wall);
        if (shape == "moved-all" || shape == "moved-tenth") {
            const std::string openingPlace = w.Line("IFCLOCALPLACEMENT(" + place + "," + world + ")");
            const std::string opening =
                w.Line("IFCOPENINGELEMENT(" + w.Id() + ",$,'opening',$,$," + openingPlace + ",$,$,.OPENING.)");
            w.Line("IFCRELVOIDSELEMENT(" + w.Id() + ",$,$,$," + wall + "," + opening + ")");
            const std::string doorPlace = w.Line("IFCLOCALPLACEMENT(" + openingPlace + "," + world + ")");
            const std::string door =
                w.Line("IFCDOOR(" + w.Id() + ",$,'door',$,$," + doorPlace + ",$,$,2.,0.9,.DOOR.,.SINGLE_SWING_LEFT.,$)");
            w.Line("IFCRELFILLSELEMENT(" + w.Id() + ",$,$,$," + opening + "," + door + ")");
            contained[storeyOf(i)].push_back(door);
        } else if (shape == "own-sets") {
            const std::string value = w.Line("IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$)");
            const std::string pset = w.Line("IFCPROPERTYSET(" + w.Id() + ",$,'Pset_WallCommon',$,(" + value + "))");
            w.Line("IFCRELDEFINESBYPROPERTIES(" + w.Id() + ",$,$,$,(" + wall + ")," + pset + ")");
            const std::string material = w.Line("IFCMATERIAL('concrete " + std::to_string(i) + "',$,$)");
            w.Line("IFCRELASSOCIATESMATERIAL(" + w.Id() + ",$,$,$,(" + wall + ")," + material + ")");
        }
    }
    if (shape == "boundaries") {
        std::vector<std::string> spaces;
        for (int k = 0; k * 4 < walls; ++k) {
            const std::string space = w.Line("IFCSPACE(" + w.Id() + ",$,'space " + std::to_string(k) + "',$,$," +
                                             storeyPlaces[0] + ",$,$,.ELEMENT.,.SPACE.,$)");
            spaces.push_back(space);
            for (int i = 4 * k; i < std::min(walls, 4 * k + 4); ++i)
                w.Line("IFCRELSPACEBOUNDARY(" + w.Id() + ",$,$,$," + space + "," + wallRefs[i] +
                       ",$,.PHYSICAL.,.INTERNAL.)");
        }
        if (!spaces.empty()) w.Line("IFCRELAGGREGATES(" + w.Id() + ",$,$,$," + storeys[0] + "," + List(spaces) + ")");
    }
    if (kReadThrough.count(shape)) WriteReadThrough(w, shape, walls, storeyPlaces[0], body, contained[0], version);
    for (int s = 0; s < storeyCount; ++s)
        w.Line("IFCRELCONTAINEDINSPATIALSTRUCTURE(" + w.Id() + ",$,$,$," + List(contained[s]) + "," + storeys[s] + ")");
    if (manyToOne) WriteManyToOne(w, shape, wallRefs, history, version, numbered);
    if (shape == "type-sets") {
        const std::string value = w.Line("IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$)");
        const std::string pset = w.Line("IFCPROPERTYSET(" + w.Id() + "," + history + ",'Pset_WallCommon',$,(" +
                                        value + "))");
        // The re-export's types under GlobalIds of their own; the rest keep
        // theirs, as the walls and their typings are written in one order.
        const std::string typePrefix = version ? "3rtyp" : "3type";
        for (int i = 0; i < walls; ++i) {
            const std::string type =
                w.Line("IFCWALLTYPE('" + bench::NumberedGlobalId(typePrefix, i) + "'," + history + ",'wall type " +
                       std::to_string(i) + "',$,$,(" + pset + "),$,$,$,.STANDARD.)");
            w.Line("IFCRELDEFINESBYTYPE(" + w.Id() + "," + history + ",$,$,(" + wallRefs[i] + ")," + type + ")");
        }
    }
    if (kOneEnd.count(shape)) WriteOneEnd(w, shape, walls, storeys[0], storeyPlaces[0], version);
    if (shape == kOneObject) WriteOneObject(w, wallRefs[0], walls);
    if (!related.empty())
        WriteRelatedResources(w, related, wallRefs, contained[0].front(), history, walls, version || !IsVersion(shape));
    if (std::find(kSharedResource.begin(), kSharedResource.end(), shape) != kSharedResource.end()) {
        // The re-export gives the relationship and the set GlobalIds of
        // their own.
        int own = 0;
        auto id = [&] { return version ? "'" + bench::NumberedGlobalId("3rexp", own++) + "'" : w.Id(); };
        std::string constrained;
        if (shape == "shared-material") {
            constrained = w.Line("IFCMATERIAL('concrete',$,$)");
            w.Line("IFCRELASSOCIATESMATERIAL(" + id() + ",$,$,$," + List(wallRefs) + "," + constrained + ")");
        } else if (shape == "shared-set") {
            constrained = w.Line("IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$)");
            const std::string pset = w.Line("IFCPROPERTYSET(" + id() + ",$,'Pset_WallCommon',$,(" + constrained + "))");
            w.Line("IFCRELDEFINESBYPROPERTIES(" + id() + ",$,$,$," + List(wallRefs) + "," + pset + ")");
        } else {
            constrained = w.Line("IFCCLASSIFICATIONREFERENCE($,'c','class',$,$,$)");
            w.Line("IFCRELASSOCIATESCLASSIFICATION(" + id() + ",$,$,$," + List(wallRefs) + "," + constrained + ")");
        }
        w.Line("IFCRESOURCECONSTRAINTRELATIONSHIP('c',$," + Objective(w, "objective") + ",(" + constrained + "))");
    }
    if (shape == "shared") {
        w.Line("IFCPRESENTATIONLAYERASSIGNMENT('walls',$," + List(bodies) + ",$)");
        const std::string value = w.Line("IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$)");
        const std::string pset = w.Line("IFCPROPERTYSET(" + w.Id() + ",$,'Pset_WallCommon',$,(" + value + "))");
        w.Line("IFCRELDEFINESBYPROPERTIES(" + w.Id() + ",$,$,$," + List(wallRefs) + "," + pset + ")");
        const std::string material = w.Line("IFCMATERIAL('concrete',$,$)");
        w.Line("IFCRELASSOCIATESMATERIAL(" + w.Id() + ",$,$,$," + List(wallRefs) + "," + material + ")");
    }
    return w.Close();
}

// The host's arguments after --output OUT for a form: its selectors and
// files.
std::vector<std::string> FormArgs(const std::string& form, const std::string& selector, const std::string& hidden,
                                  const std::string& first, const std::string& version) {
    if (form == "first") return {selector, "1:" + hidden, first, version};
    if (form == "later") return {selector, "2:" + hidden, first, version};
    if (form == "first-two-of-three") return {selector, "1:" + hidden, selector, "2:" + hidden, first, version, version};
    return {first, version};
}

struct Options {
    bench::SizedRunArgs sized;
    std::vector<std::string> shapes, forms;
    std::string selector = "--hide";
    bool numbered = false;
    std::string guid = "keep";
    double limit = 120;
    double stopAfter = 0;
};

bool Known(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Takes this benchmark's own options and leaves the sizes, --keep and --runs
// to ParseSizedRunArgs. kRun, or the status to end with, having said the
// usage (--help) or what is wrong.
int ParseArgs(int argc, char** argv, Options& options) {
    const bench::Usage usage{"keep_bench", kUsage};
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--") {
            // Every word after it is a size, for ParseSizedRunArgs to read.
            rest.insert(rest.end(), argv + i, argv + argc);
            break;
        }
        if (arg == "--shape") {
            if (!Known(kShapes, value)) {
                std::string names;
                for (const std::string& name : kShapes) names += (names.empty() ? "" : ", ") + name;
                return usage.Wrong("--shape needs one of " + names);
            }
            options.shapes.push_back(argv[++i]);
        } else if (arg == "--form") {
            if (!Known(kForms, value)) return usage.Wrong("--form needs one of first, later, first-two-of-three, none");
            options.forms.push_back(argv[++i]);
        } else if (arg == "--deactivate") {
            options.selector = "--deactivate";
        } else if (arg == "--numbered") {
            options.numbered = true;
        } else if (arg == "--guid") {
            if (value != "keep" && value != "new") return usage.Wrong("--guid needs keep or new");
            options.guid = argv[++i];
        } else if (arg == "--limit" || arg == "--stop-after") {
            double seconds = 0;
            if (!bench::PositiveDecimal(value, kMostSeconds, seconds))
                return usage.Wrong(arg + " needs a number of seconds above 0 and at most " +
                                   std::to_string(static_cast<long>(kMostSeconds)));
            (arg == "--limit" ? options.limit : options.stopAfter) = seconds;
            ++i;
        } else {
            rest.push_back(argv[i]);
        }
    }
    const int parsed = bench::ParseSizedRunArgs(static_cast<int>(rest.size()), rest.data(), usage, true, options.sized);
    if (parsed != bench::kRun) return parsed;
    if (options.sized.counts.empty()) options.sized.counts = {16000, 64000};
    if (options.shapes.empty()) options.shapes = kShapes;
    if (options.forms.empty()) options.forms = kForms;
    for (const std::string& shape : options.shapes)
        for (const int count : options.sized.counts)
            if (const auto smallest = kSmallestCount.find(shape); smallest != kSmallestCount.end() && count < smallest->second)
                return usage.Wrong("the " + shape + " shape makes no wall of N = " + std::to_string(count) +
                                   ": its smallest N is " + std::to_string(smallest->second));
    return bench::kRun;
}

// A run that ended without merging, not stopped by a bound: its times say
// nothing of a merge.
bool Failed(const bench::ChildRun& run) { return !run.stopped && (run.signal != 0 || run.status != 0); }

// The shortest of `runs` runs; one that had to be stopped is not run again.
bench::ChildRun Best(const std::vector<std::string>& args, const fs::path& merged, const fs::path& log, int runs,
                     double stopAt) {
    bench::ChildRun best;
    std::error_code error;
    for (int run = 0; run < runs; ++run) {
        fs::remove(merged, error);
        const bench::ChildRun this_run = bench::RunChild(args, log, stopAt);
        if (run == 0 || this_run.cpu < best.cpu) best = this_run;
        if (this_run.stopped) return this_run;
    }
    return best;
}

}  // namespace

static int Run(int argc, char** argv) {
    const fs::path self = fs::absolute(argv[0]);
    Options options;
    if (const int parsed = ParseArgs(argc, argv, options); parsed != bench::kRun) return parsed;
    const std::vector<int>& counts = options.sized.counts;
    bench::WorkFolder work;
    if (!work.Make("keep_bench", options.sized.keep)) return 1;
    const std::string host = bench::HostBeside(self);
    // The first of the two bounds to come stops the run; which says how the
    // row is marked.
    const bool stopFirst = options.stopAfter > 0 && options.stopAfter < options.limit;
    const double stopAt = stopFirst ? options.stopAfter : options.limit;

    // The shape column as wide as its longest name.
    int shapeWidth = 11;
    for (const std::string& shape : options.shapes) shapeWidth = std::max(shapeWidth, static_cast<int>(shape.size()));
    std::printf("%-*s %-18s %7s %9s %9s %8s %6s\n", shapeWidth, "shape", "form", "N", "wall s", "cpu s", "peak MiB",
                "status");
    std::map<std::tuple<std::string, std::string, int>, bench::ChildRun> runOf;
    int failures = 0;
    for (const int count : counts) {
        for (const std::string& shape : options.shapes) {
            const std::string stem = shape + (options.numbered ? "_numbered_" : "_") + std::to_string(count);
            fs::path first, version;
            const auto model = [&](bool later) {
                return [&, later](const fs::path& path) {
                    return WriteModel(path, shape, count, later, options.numbered);
                };
            };
            if (!work.Model(stem + ".ifc", model(false), first)) return 1;
            const auto readThrough = kReadThrough.find(shape);
            if (shape == "shared" || shape == kOneObject ||
                (readThrough != kReadThrough.end() && !readThrough->second && shape != "added-group") ||
                (!RelatedResources(shape).empty() && !IsReversed(shape) && !IsVersion(shape)))
                version = first;
            else if (!work.Model(stem + "_version.ifc", model(true), version))
                return 1;
            for (const std::string& form : options.forms) {
                const fs::path merged = work.At("merged.ifc");
                std::vector<std::string> args = {host, "--guid", options.guid, "--output", merged.string()};
                const auto oneEnd = kOneEnd.find(shape);
                const std::string hidden = oneEnd != kOneEnd.end() ? oneEnd->second : "IfcWall";
                for (const std::string& arg : FormArgs(form, options.selector, hidden, first.string(), version.string()))
                    args.push_back(arg);
                const bench::ChildRun best = Best(args, merged, work.At("host.log"), options.sized.runs, stopAt);
                runOf[{shape, form, count}] = best;
                if (Failed(best)) ++failures;
                // A program a signal ended has no exit status: the signal is shown.
                const std::string status =
                    best.signal ? "sig " + std::to_string(best.signal) : std::to_string(best.status);
                std::printf("%-*s %-18s %7d %9.2f %9.2f %8ld %6s", shapeWidth, shape.c_str(), form.c_str(), count,
                            best.wall, best.cpu, best.peakMiB, status.c_str());
                const char* mark = stopFirst ? "stopped" : "over";
                if (best.killed)
                    std::printf("  %s: SIGTERM not answered in %.2f s: killed", mark, best.stopSeconds);
                else if (best.stopped)
                    std::printf("  %s: SIGTERM took %.2f s (%.2f s of processor time) to take effect", mark,
                                best.stopSeconds, best.stopCpu);
                std::printf("\n");
                bench::StandardOutput::Flush();
            }
        }
    }

    const int fewest = *std::min_element(counts.begin(), counts.end());
    const int most = *std::max_element(counts.begin(), counts.end());
    if (most > fewest) {
        std::printf("\nprocessor time at N = %d against N = %d (%.2f when in proportion)\n", most, fewest,
                    static_cast<double>(most) / fewest);
        std::printf("%-*s %-18s %9s %9s %8s %9s %9s %8s\n", shapeWidth, "shape", "form", "cpu small", "cpu large", "ratio",
                    "MiB small", "MiB large", "ratio");
        for (const std::string& shape : options.shapes)
            for (const std::string& form : options.forms) {
                const bench::ChildRun& small = runOf[{shape, form, fewest}];
                const bench::ChildRun& large = runOf[{shape, form, most}];
                std::printf("%-*s %-18s %9.2f %9.2f ", shapeWidth, shape.c_str(), form.c_str(), small.cpu, large.cpu);
                const bool unmeasured = small.stopped || small.cpu <= 0 || Failed(small) || Failed(large);
                if (unmeasured)
                    std::printf("%8s", "-");
                else
                    std::printf("%s%7.2f", large.stopped ? ">" : " ", large.cpu / small.cpu);
                std::printf(" %9ld %9ld ", small.peakMiB, large.peakMiB);
                if (unmeasured || small.peakMiB <= 0)
                    std::printf("%8s\n", "-");
                else
                    std::printf("%s%7.2f\n", large.stopped ? ">" : " ",
                                static_cast<double>(large.peakMiB) / static_cast<double>(small.peakMiB));
            }
    }
    if (failures > 0) {
        std::fprintf(stderr, "keep_bench: %d of the runs failed (see their status)\n", failures);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return bench::RunBenchmark("keep_bench", [&] { return Run(argc, argv); });
}
