// Models whose exporter repeated GlobalIds, made from a seed, the forms in
// which a merge meets them, and the judge of what a merged file relates:
// the pieces of the property test of the pairing of repeated holders
// (tests/plugin/test_repeat_property.cpp). Built with the toolkit's
// optimisation, as the test reads many files.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace testsupport::repeats {

// What holds the repeated holders together: each copy of the unit is one
// hub (a group, a storey, ...) relating its members; None: the members
// alone, contained in storey S1.
enum class Hub { None, Group, Zone, System, Task, Reference, Storey, Type, Set, Material };
// How the copies of the unit differ, which tells the repeated holders apart
// (Alike: in nothing, so that no pairing of them can matter).
enum class Apart { MemberPlace, MemberShape, HubPlace, HubName, HubValues, HubPresence, MemberSets, MemberCount, Alike };
enum class Member { Wall, Door, Space, Segment };

// "group", "walls": the name of a hub's families.
const char* HubName(Hub hub);

struct Family {
    Hub hub = Hub::None;
    Apart apart = Apart::Alike;
    // "group / members' place"
    std::string Name() const;
};

// Every family: each hub with each way its copies may differ.
std::vector<Family> Families();

// The unit an exporter copy-pasted `copies` times (2 to 4): its hub and
// members, the members of each copy under the same GlobalIds (shared) or
// their own.
struct Unit {
    Hub hub = Hub::None;
    Apart apart = Apart::Alike;
    Member member = Member::Wall;
    int copies = 2;
    int members = 1;
    bool sharedMembers = true;
};

// What a version of the model changes in copy `copy` of the unit: a member
// added to its hub, a set given to its hub (a type: a material; no hub: to
// its first member), or its first member moved to the next copy's hub.
enum class Change { None, AddMember, DecorateHub, MoveMember };
struct Version {
    Change change = Change::None;
    int copy = 0;
};

struct Schema {
    std::string name;
    bool ifc2x3 = false;
};

// How one file writes the model or its version, and what its user leaves
// out (by the model's numbers).
struct FileForm {
    bool version = false;
    bool traded = false;      // the unit's copies trade their records' numbers
    bool shuffled = false;    // the records in another order in the file
    bool renumbered = false;  // every number moved on
    bool reExported = false;  // relationships and sets under GlobalIds of their own
    int numbered = 0;         // 1, 2: GlobalIds numbered by an exporter in file order, or reversed
    std::vector<int> hidden;
    std::vector<int> deactivated;
    std::string hiddenClass;  // every object of a class left out ("IfcWall")
};

struct Case {
    std::string name;  // "seed 12", or a row's
    Family family;
    Schema schema;
    Unit unit;
    Version version;
    std::vector<FileForm> files;
    uint32_t shuffleSeed = 0;
};

// The case of a seed: its family by the seed (families[seed % size]), so
// that each family has its share of any run of seeds; its schema IFC4
// mostly, IFC2X3 and IFC4X3_ADD2 where `have` says the toolkit reads them.
Case SeedCase(uint32_t seed, const std::vector<Family>& families,
              const std::function<bool(const std::string&)>& have);

// The number of the model's record of the first member of copy `copy`
// (its product), and of a hub of that copy.
int MemberNumber(int copy, int member);
int HubNumber(int copy);

// The STEP text of file k of the case.
std::string FileText(const Case& c, size_t k);
// The model whose facts the merged file must hold: the version's where it
// only adds, or where the first copy written of the member it moves is the
// version's; else the model's.
std::string ReferenceText(const Case& c);
// The selectors of the case's command line (--hide K:#N ...).
std::vector<std::string> Arguments(const Case& c);
// The case in a line: its family, unit, version, files and selectors.
std::string Describe(const Case& c);

// The GlobalIds a user keeps: each one that is its holder's own in every
// input (each file holding it holds it once, on the same object, and no
// file holds that object under another GlobalId) and that the reference
// model holds once. An object, relationship or set under such a GlobalId
// keeps it in the merged file.
std::set<std::string> OwnGlobalIds(const std::string& reference, const std::vector<std::string>& inputs);

// What a file relates, every object named by what it is (its class, name,
// place, axes and shape, and where objects share all that, what relates
// them, read round after round: what their members, sets and storeys are,
// and those ones' in turn), one fact a line, sorted: FactsOf's facts, an
// "object CLASS NAME" for every object, "M assigned-to-process T", and
// for each GlobalId of `own` what holds it ("globalid ID IFCWALL W1@...";
// a relationship by its class and the end it relates to). What no object
// uses (a material nothing is made of) is left out, as a validator reads
// past it.
std::vector<std::string> JudgedFacts(const std::string& text, const std::set<std::string>& own = {});

}  // namespace testsupport::repeats
