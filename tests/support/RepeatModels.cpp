#include "tests/support/RepeatModels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "tests/support/ModelFacts.h"
#include "tests/support/SmallModels.h"

namespace testsupport::repeats {
namespace {

const char* ApartName(Apart apart) {
    switch (apart) {
    case Apart::MemberPlace: return "members' place";
    case Apart::MemberShape: return "members' shape";
    case Apart::HubPlace: return "hub's place";
    case Apart::HubName: return "hub's name";
    case Apart::HubValues: return "set's values";
    case Apart::HubPresence: return "hub in one copy only";
    case Apart::MemberSets: return "members' sets";
    case Apart::MemberCount: return "member count";
    case Apart::Alike: return "alike";
    }
    return "?";
}

const char* MemberName(Member member) {
    switch (member) {
    case Member::Wall: return "W";
    case Member::Door: return "D";
    case Member::Space: return "SP";
    case Member::Segment: return "E";
    }
    return "?";
}

}  // namespace

const char* HubName(Hub hub) {
    switch (hub) {
    case Hub::None: return "walls";
    case Hub::Group: return "group";
    case Hub::Zone: return "zone";
    case Hub::System: return "system";
    case Hub::Task: return "task";
    case Hub::Reference: return "reference";
    case Hub::Storey: return "storey";
    case Hub::Type: return "type";
    case Hub::Set: return "set";
    case Hub::Material: return "material";
    }
    return "?";
}

std::string Family::Name() const { return std::string(HubName(hub)) + " / " + ApartName(apart); }

std::vector<Family> Families() {
    std::vector<Family> families;
    for (const Hub hub : {Hub::Group, Hub::Zone, Hub::System, Hub::Task, Hub::Reference, Hub::Storey, Hub::Type,
                          Hub::Set, Hub::Material})
        for (const Apart apart : {Apart::MemberPlace, Apart::MemberShape, Apart::HubPlace, Apart::HubName,
                                  Apart::HubValues, Apart::HubPresence, Apart::MemberSets, Apart::MemberCount,
                                  Apart::Alike}) {
            if (apart == Apart::HubPlace && hub != Hub::Storey && hub != Hub::Reference) continue;
            if (apart == Apart::HubValues && hub != Hub::Set) continue;
            // A storey's elements are contained somewhere: in each copy's storey.
            if (apart == Apart::HubPresence && hub == Hub::Storey) continue;
            families.push_back({hub, apart});
        }
    for (const Apart apart : {Apart::MemberPlace, Apart::MemberShape, Apart::MemberSets, Apart::Alike})
        families.push_back({Hub::None, apart});
    return families;
}

namespace {

std::string Num(int n) { return "#" + std::to_string(n); }

// Copy c's record of slot k: the copies of one record differ by a multiple
// of kCopyStride, so that a copy written in another order trades them.
constexpr int kUnitBase = 10000, kCopyStride = 2000, kMemberSlots = 16, kHubSlots = 20, kMaxCopies = 4;
int Slot(int copy, int k) { return kUnitBase + kCopyStride * copy + k; }
int MemberSlot(int copy, int member, int k) { return Slot(copy, kHubSlots + kMemberSlots * member + k); }

// An object the user may leave out: its number in the model and its class.
struct Hideable {
    int number;
    std::string type;
};

class ModelWriter {
public:
    ModelWriter(const Schema& schema, const Unit& unit, const Version& version)
        : s(schema), u(unit), v(version) {}

    std::string Data(std::vector<Hideable>* hideables) {
        static const std::string base = kTwoStoreys;
        data = s.ifc2x3 ? WithoutIfc4WallEnd(base) : base;
        Put(100, "IFCCARTESIANPOINT((0.,0.))");
        Put(101, "IFCAXIS2PLACEMENT2D(#100,$)");
        Put(102, "IFCRECTANGLEPROFILEDEF(.AREA.,$,#101,100.,200.)");
        Put(103, "IFCDIRECTION((0.,0.,1.))");
        std::vector<std::string> inS1 = {"#22", "#24", "#26"}, spaces, storeys;
        for (int c = 0; c < u.copies; ++c) {
            const bool hasHub = u.hub != Hub::None && !(u.apart == Apart::HubPresence && c == 0);
            std::vector<std::string> related;
            for (int k = 0; k < MembersOf(c); ++k) {
                const int product = WriteMember(c, k);
                if (hideables) hideables->push_back({product, MemberClass()});
                if (u.member == Member::Space)
                    spaces.push_back(Num(product));
                else if (u.hub != Hub::Storey || !hasHub)
                    inS1.push_back(Num(product));
                if (!Moved(c, k)) related.push_back(Num(product));
                // The moved member goes to the next copy's hub.
                if (v.change == Change::MoveMember && c == v.copy + 1 && k == 0)
                    related.push_back(Num(MemberSlot(v.copy, 0, 6)));
            }
            if (v.change == Change::MoveMember && c == v.copy + 1 && MembersOf(c) == 0)
                related.push_back(Num(MemberSlot(v.copy, 0, 6)));
            if (hasHub) WriteHub(c, related, storeys);
        }
        Put(110, "IFCRELCONTAINEDINSPATIALSTRUCTURE('0MembersInS10000000001',#5,$,$,(" + Joined(inS1) + "),#15)");
        if (!spaces.empty()) Put(111, "IFCRELAGGREGATES('0SpacesOfS10000000001',#5,$,$,#15,(" + Joined(spaces) + "))");
        if (!storeys.empty())
            Put(112, "IFCRELAGGREGATES('0HubStoreys0000000001',#5,$,$,#14,(" + Joined(storeys) + "))");
        return data;
    }

private:
    static std::string WithoutIfc4WallEnd(std::string text) {
        // IFC2X3's walls end at their tag.
        for (size_t at = text.find("=IFCWALL("); at != std::string::npos; at = text.find("=IFCWALL(", at + 1)) {
            const size_t end = text.find(");", at);
            text.erase(end - 2, 2);
        }
        return text;
    }
    static std::string Joined(const std::vector<std::string>& list) {
        std::string joined;
        for (const std::string& item : list) joined += (joined.empty() ? "" : ",") + item;
        return joined;
    }
    void Put(int n, const std::string& record) { data += Num(n) + "=" + record + ";\n"; }
    int MembersOf(int c) const {
        return u.members + (u.apart == Apart::MemberCount ? c : 0) +
               (v.change == Change::AddMember && v.copy == c ? 1 : 0);
    }
    bool Moved(int c, int k) const { return v.change == Change::MoveMember && c == v.copy && k == 0; }
    std::string MemberClass() const {
        switch (u.member) {
        case Member::Wall: return "IfcWall";
        case Member::Door: return "IfcDoor";
        case Member::Space: return "IfcSpace";
        case Member::Segment: return "IfcFlowSegment";
        }
        return "";
    }
    // A place at x, y, z in the site's: three records from n on; the placement's number.
    int Place(int n, long x, long y, long z) {
        Put(n, "IFCCARTESIANPOINT((" + std::to_string(x) + ".," + std::to_string(y) + ".," + std::to_string(z) + ".))");
        Put(n + 1, "IFCAXIS2PLACEMENT3D(" + Num(n) + ",$,$)");
        Put(n + 2, "IFCLOCALPLACEMENT(#12," + Num(n + 1) + ")");
        return n + 2;
    }
    // A body extruded `depth` long: three records from n on; the product shape's number.
    int Shape(int n, long depth) {
        Put(n, "IFCEXTRUDEDAREASOLID(#102,#7,#103," + std::to_string(depth) + ".)");
        Put(n + 1, "IFCSHAPEREPRESENTATION(#8,'Body','SweptSolid',(" + Num(n) + "))");
        Put(n + 2, "IFCPRODUCTDEFINITIONSHAPE($,$,(" + Num(n + 1) + "))");
        return n + 2;
    }
    std::string Id(const std::string& stem, int c, int k, bool shared) const {
        return QuotedId(stem, shared ? k : 1000 * (c + 1) + k);
    }
    // A property set of one value and the relationship giving it to `to`:
    // three records from n on.
    void GiveSet(int n, const std::string& setId, const std::string& relId, const std::string& name,
                 const std::string& value, const std::string& to) {
        Put(n, "IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('" + value + "'),$)");
        Put(n + 1, "IFCPROPERTYSET(" + setId + ",#5,'" + name + "',$,(" + Num(n) + "))");
        Put(n + 2, "IFCRELDEFINESBYPROPERTIES(" + relId + ",#5,$,$,(" + to + ")," + Num(n + 1) + ")");
    }
    int WriteMember(int c, int k) {
        const bool added = v.change == Change::AddMember && v.copy == c && k == MembersOf(c) - 1;
        const bool extra = k >= u.members;  // a member count's or a version's own
        const bool shared = u.sharedMembers && !extra;
        const std::string id = added ? QuotedId("AddedMember", c) : Id("Member", c, k, shared);
        const std::string name = std::string(MemberName(u.member)) + std::to_string(k);
        const int placement =
            Place(MemberSlot(c, k, 0), 1000L * k, u.apart == Apart::MemberPlace ? 50000L * c : 0, 0);
        const int shape = Shape(MemberSlot(c, k, 3), u.apart == Apart::MemberShape ? 1000L * (c + 1) : 3000);
        const std::string head = "(" + id + ",#5,'" + name + "',$,$," + Num(placement) + "," + Num(shape) + ",$";
        const int n = MemberSlot(c, k, 6);
        switch (u.member) {
        case Member::Wall: Put(n, "IFCWALL" + head + (s.ifc2x3 ? ")" : ",$)")); break;
        case Member::Door: Put(n, "IFCDOOR" + head + (s.ifc2x3 ? ",$,$)" : ",$,$,$,$,$)")); break;
        case Member::Segment: Put(n, "IFCFLOWSEGMENT" + head + ")"); break;
        case Member::Space:
            Put(n, "IFCSPACE(" + id + ",#5,'" + name + "',$,$," + Num(placement) + "," + Num(shape) +
                       ",$,.ELEMENT.,.INTERNAL.,$)");
            break;
        }
        if (u.apart == Apart::MemberSets)
            GiveSet(MemberSlot(c, k, 7), Id("MemberSet", c, k, shared), Id("MemberSetGives", c, k, shared), "Pset_X",
                    std::to_string(c), Num(n));
        // A version's set for the first member of its copy, where there is no hub to give it.
        if (v.change == Change::DecorateHub && u.hub == Hub::None && c == v.copy && k == 0)
            GiveSet(MemberSlot(c, k, 10), QuotedId("AddedSet", c), QuotedId("AddedGives", c),
                    "Pset_Added", "added", Num(n));
        return n;
    }
    void WriteHub(int c, const std::vector<std::string>& related, std::vector<std::string>& storeys) {
        const std::string id = QuotedId("Hub", 1), relId = QuotedId("HubRelation", 1);
        const std::string suffix = u.apart == Apart::HubName ? std::string(1, char('A' + c)) : "";
        const std::string hub = Num(Slot(c, 0)), list = "(" + Joined(related) + ")";
        const bool relates = !related.empty();
        auto name = [&](const char* base) { return "'" + std::string(base) + suffix + "'"; };
        switch (u.hub) {
        case Hub::None: return;
        case Hub::Group:
            Put(Slot(c, 0), "IFCGROUP(" + id + ",#5," + name("G") + ",$,$)");
            if (relates) Put(Slot(c, 1), "IFCRELASSIGNSTOGROUP(" + relId + ",#5,$,$," + list + ",$," + hub + ")");
            break;
        case Hub::Zone:
            Put(Slot(c, 0), "IFCZONE(" + id + ",#5," + name("Z") + ",$,$" + (s.ifc2x3 ? ")" : ",$)"));
            if (relates) Put(Slot(c, 1), "IFCRELASSIGNSTOGROUP(" + relId + ",#5,$,$," + list + ",$," + hub + ")");
            break;
        case Hub::System:
            Put(Slot(c, 0), s.ifc2x3 ? "IFCSYSTEM(" + id + ",#5," + name("DS") + ",$,$)"
                                     : "IFCDISTRIBUTIONSYSTEM(" + id + ",#5," + name("DS") + ",$,$,$,$)");
            if (relates) Put(Slot(c, 1), "IFCRELASSIGNSTOGROUP(" + relId + ",#5,$,$," + list + ",$," + hub + ")");
            break;
        case Hub::Task:
            Put(Slot(c, 0), s.ifc2x3 ? "IFCTASK(" + id + ",#5," + name("T") + ",$,$,'T',$,$,.F.,$)"
                                     : "IFCTASK(" + id + ",#5," + name("T") + ",$,$,$,$,$,$,.F.,$,$,$)");
            if (relates) Put(Slot(c, 1), "IFCRELASSIGNSTOPROCESS(" + relId + ",#5,$,$," + list + ",$," + hub + ",$)");
            break;
        case Hub::Reference:
        case Hub::Storey: {
            const int placement = Place(Slot(c, 2), 0, 0, u.apart == Apart::HubPlace ? 3000L * c : 0);
            Put(Slot(c, 0), "IFCBUILDINGSTOREY(" + id + ",#5," + name("S") + ",$,$," + Num(placement) +
                                ",$,$,.ELEMENT.,0.)");
            storeys.push_back(hub);
            if (relates)
                Put(Slot(c, 1), std::string(u.hub == Hub::Storey ? "IFCRELCONTAINEDINSPATIALSTRUCTURE("
                                                                 : "IFCRELREFERENCEDINSPATIALSTRUCTURE(") +
                                    relId + ",#5,$,$," + list + "," + hub + ")");
            break;
        }
        case Hub::Type:
            Put(Slot(c, 0), "IFCWALLTYPE(" + id + ",#5," + name("WT") + ",$,$,$,$,$,$,.STANDARD.)");
            if (relates) Put(Slot(c, 1), "IFCRELDEFINESBYTYPE(" + relId + ",#5,$,$," + list + "," + hub + ")");
            break;
        case Hub::Set:
            Put(Slot(c, 5), "IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('" +
                                (u.apart == Apart::HubValues ? std::to_string(c) : std::string("v")) + "'),$)");
            Put(Slot(c, 0), "IFCPROPERTYSET(" + id + ",#5," + name("Pset_Hub") + ",$,(" + Num(Slot(c, 5)) + "))");
            if (relates) Put(Slot(c, 1), "IFCRELDEFINESBYPROPERTIES(" + relId + ",#5,$,$," + list + "," + hub + ")");
            break;
        case Hub::Material:
            Put(Slot(c, 0), "IFCMATERIAL(" + name("M") + (s.ifc2x3 ? ")" : ",$,$)"));
            if (relates) Put(Slot(c, 1), "IFCRELASSOCIATESMATERIAL(" + relId + ",#5,$,$," + list + "," + hub + ")");
            break;
        }
        if (v.change != Change::DecorateHub || v.copy != c) return;
        // A version gives the hub of one copy a set (a type: a material).
        if (u.hub == Hub::Type) {
            Put(Slot(c, 8), std::string("IFCMATERIAL('MT'") + (s.ifc2x3 ? ")" : ",$,$)"));
            Put(Slot(c, 9), "IFCRELASSOCIATESMATERIAL(" + QuotedId("AddedMaterial", c) + ",#5,$,$,(" +
                                hub + ")," + Num(Slot(c, 8)) + ")");
        } else {
            GiveSet(Slot(c, 5), QuotedId("AddedSet", c), QuotedId("AddedGives", c),
                    "Pset_Added", "added", hub);
        }
    }

    const Schema& s;
    const Unit& u;
    const Version& v;
    std::string data;
};

std::string StepOf(const Schema& schema, const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('m.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('" +
           schema.name + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// ---------------------------------------------------------------------------
// The forms: how each file writes the model (or its version).

constexpr int kRenumberedBy = 100000;

// The number a file gives the model's record n.
int NumberIn(const FileForm& form, const Unit& unit, int n) {
    if (form.traded && n >= kUnitBase && n < kUnitBase + kCopyStride * unit.copies) {
        const int copy = (n - kUnitBase) / kCopyStride, k = (n - kUnitBase) % kCopyStride;
        n = Slot((copy + 1) % unit.copies, k);
    }
    return form.renumbered ? n + kRenumberedBy : n;
}

std::string TextOf(const Case& c, const FileForm& form) {
    std::vector<Hideable> ignored;
    std::string data = ModelWriter(c.schema, c.unit, form.version ? c.version : Version{}).Data(&ignored);
    data = WithNumbers(data, [&](int n) { return NumberIn(form, c.unit, n); });
    std::string joined = data;
    if (form.reExported || form.shuffled) {
        std::vector<std::string> lines;
        for (const StepRecord& r : DataRecords(StepOf(c.schema, data))) {
            std::string text = r.text;
            // The models' relationships and sets: a re-export gives them GlobalIds of its own.
            if (form.reExported && (r.type.rfind("IFCREL", 0) == 0 || r.type == "IFCPROPERTYSET"))
                text[text.find('\'') + 1] = '2';
            lines.push_back(text + "\n");
        }
        if (form.shuffled) {
            std::mt19937 rng(c.shuffleSeed);
            std::shuffle(lines.begin(), lines.end(), rng);
        }
        joined.clear();
        for (const std::string& line : lines) joined += line;
    }
    std::string text = StepOf(c.schema, joined);
    if (form.numbered) text = Numbered(text, form.numbered == 2, '1');
    return text;
}

// Whether the file leaves out the model's object n.
bool LeftOut(const FileForm& form, int n) {
    return !form.hiddenClass.empty() || std::count(form.hidden.begin(), form.hidden.end(), n) ||
           std::count(form.deactivated.begin(), form.deactivated.end(), n);
}

// The model whose facts the merged file must hold: the version's where it
// only adds, or where the first copy written of the member it moves is the
// version's; else the model's.
Version ReferenceVersion(const Case& c) {
    if (c.version.change == Change::None) return {};
    bool inVersion = false;
    for (const FileForm& form : c.files) inVersion = inVersion || form.version;
    if (!inVersion) return {};
    if (c.version.change != Change::MoveMember) return c.version;
    const int moved = MemberSlot(c.version.copy, 0, 6);
    for (const FileForm& form : c.files) {
        if (!LeftOut(form, moved)) return form.version ? c.version : Version{};
    }
    return {};
}

}  // namespace

int MemberNumber(int copy, int member) { return MemberSlot(copy, member, 6); }
int HubNumber(int copy) { return Slot(copy, 0); }

std::string FileText(const Case& c, size_t k) { return TextOf(c, c.files.at(k)); }

std::string ReferenceText(const Case& c) {
    return StepOf(c.schema, ModelWriter(c.schema, c.unit, ReferenceVersion(c)).Data(nullptr));
}

std::vector<std::string> Arguments(const Case& c) {
    std::vector<std::string> args;
    for (size_t k = 0; k < c.files.size(); ++k) {
        const FileForm& form = c.files[k];
        const std::string file = std::to_string(k + 1) + ":";
        for (const int n : form.hidden) args.insert(args.end(), {"--hide", file + Num(NumberIn(form, c.unit, n))});
        for (const int n : form.deactivated)
            args.insert(args.end(), {"--deactivate", file + Num(NumberIn(form, c.unit, n))});
        if (!form.hiddenClass.empty()) args.insert(args.end(), {"--hide", file + form.hiddenClass});
    }
    return args;
}

std::string Describe(const Case& c) {
    std::ostringstream out;
    out << c.name << ": " << c.family.Name() << ", " << c.schema.name << ", " << c.unit.copies << " copies of "
        << c.unit.members << " " << MemberName(c.unit.member) << (c.unit.sharedMembers ? " (shared)" : " (own)");
    if (c.version.change != Change::None)
        out << ", a version "
            << (c.version.change == Change::AddMember     ? "adding a member"
                : c.version.change == Change::DecorateHub ? "giving a hub a set"
                                                          : "moving a member")
            << " in copy " << c.version.copy;
    out << "; files:";
    for (const FileForm& form : c.files) {
        out << " [" << (form.version ? "version" : "model");
        if (form.traded) out << " traded";
        if (form.shuffled) out << " shuffled";
        if (form.renumbered) out << " renumbered";
        if (form.reExported) out << " re-exported";
        if (form.numbered) out << (form.numbered == 2 ? " numbered reversed" : " numbered");
        out << "]";
    }
    for (const std::string& arg : Arguments(c)) out << " " << arg;
    return out.str();
}

// ---------------------------------------------------------------------------
// The generator.

namespace {

class Generator {
public:
    explicit Generator(uint32_t seed) : rng(seed) {}

    Case Make(const Family& family, const Schema& schema) {
        Case c;
        c.family = family;
        c.schema = schema;
        Unit& u = c.unit;
        u.hub = family.hub;
        u.apart = family.apart;
        u.copies = Chance(0.7) ? 2 : Chance(0.8) ? 3 : 4;
        // Past any bound the pairing may hold: up to 12, now and then 50.
        u.members = Chance(0.05) ? 50 : Between(u.hub == Hub::None ? 1 : 0, 12);
        u.member = MemberOf(u.hub);
        u.sharedMembers = u.hub == Hub::None || u.apart == Apart::Alike || Chance(0.5);
        c.version = VersionOf(u);
        const int files = Between(2, 4);
        std::vector<Hideable> hideables;
        ModelWriter(schema, u, {}).Data(&hideables);
        const int versionAt = c.version.change == Change::None ? -1 : Between(0, files - 1);
        for (int k = 0; k < files; ++k) {
            FileForm form;
            form.version = k == versionAt;
            if (k > 0 || Chance(0.2)) {
                form.traded = Chance(0.6);
                form.shuffled = Chance(0.3);
                form.renumbered = Chance(0.3);
                form.reExported = Chance(0.2);
                form.numbered = Chance(0.15) ? Between(1, 2) : 0;
            }
            const double leaveOut = Chance(0.5) ? 0.0 : Chance(0.5) ? 0.1 : 0.4;
            for (const Hideable& h : hideables)
                if (Chance(leaveOut)) (Chance(0.7) ? form.hidden : form.deactivated).push_back(h.number);
            c.files.push_back(form);
        }
        // Now and then every object of the members' class out of one file
        // (not the version: what it adds stays in) whose objects another
        // keeps whole.
        if (const int k = Between(0, files - 1); !hideables.empty() && Chance(0.1) && k != versionAt) {
            c.files[k].hiddenClass = hideables[0].type;
            c.files[k].hidden.clear();
            c.files[k].deactivated.clear();
            FileForm& keeper = c.files[(k + 1) % files];
            keeper.hidden.clear();
            keeper.deactivated.clear();
        }
        // Each object is kept by some file.
        for (const Hideable& h : hideables) {
            bool kept = false;
            for (const FileForm& form : c.files) kept = kept || !LeftOut(form, h.number);
            if (kept) continue;
            for (FileForm& form : c.files)
                if (form.hiddenClass.empty()) {
                    std::erase(form.hidden, h.number);
                    std::erase(form.deactivated, h.number);
                    break;
                }
        }
        // The member a version gives a set is in the version.
        if (versionAt >= 0 && c.version.change == Change::DecorateHub && u.hub == Hub::None) {
            FileForm& form = c.files[versionAt];
            std::erase(form.hidden, MemberNumber(c.version.copy, 0));
            std::erase(form.deactivated, MemberNumber(c.version.copy, 0));
        }
        c.shuffleSeed = static_cast<uint32_t>(rng());
        return c;
    }

private:
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    Member MemberOf(Hub hub) {
        switch (hub) {
        case Hub::Zone: return Member::Space;
        case Hub::System: return Member::Segment;
        case Hub::Task:
        case Hub::Type:
        case Hub::Material: return Member::Wall;
        default: return Chance(0.7) ? Member::Wall : Member::Door;
        }
    }
    Version VersionOf(const Unit& u) {
        if (Chance(0.5)) return {};
        Version v;
        v.copy = Between(0, u.copies - 1);
        const bool heldOnce = u.hub == Hub::Storey || u.hub == Hub::Type || u.hub == Hub::Set || u.hub == Hub::Material;
        const double pick = std::uniform_real_distribution<double>(0, 1)(rng);
        if (heldOnce && u.copies > 1 && u.members > 0 && u.apart != Apart::HubPresence && pick < 0.35) {
            v.change = Change::MoveMember;
            v.copy = Between(0, u.copies - 2);
        } else if (u.hub == Hub::Set || u.hub == Hub::Material || pick < 0.65) {
            v.change = u.hub == Hub::None ? Change::DecorateHub : Change::AddMember;
        } else {
            v.change = Change::DecorateHub;
        }
        // A hub the copy does not hold takes nothing.
        if (u.apart == Apart::HubPresence && v.copy == 0) v.copy = 1;
        return v;
    }

    std::mt19937 rng;
};

const Schema kSchemas[] = {{"IFC4", false}, {"IFC2X3", true}, {"IFC4X3_ADD2", false}};

}  // namespace

// The case of a seed: its family by the seed, so that each family has its
// share of any run of seeds; its schema IFC4 mostly.
Case SeedCase(uint32_t seed, const std::vector<Family>& families,
              const std::function<bool(const std::string&)>& have) {
    Generator generator(seed * 2654435761u + 17);
    const Family& family = families[seed % families.size()];
    const uint32_t pick = (seed / families.size()) % 5;
    const Schema& schema = pick == 3 ? kSchemas[1] : pick == 4 ? kSchemas[2] : kSchemas[0];
    Case c = generator.Make(family, have(schema.name) ? schema : kSchemas[0]);
    c.name = "seed " + std::to_string(seed);
    return c;
}

// ---------------------------------------------------------------------------
// The judge.

// The file with each object's name made to say what it is: its name, place
// and shape (NamedByPlace), and where objects of one class share all that,
// what relates them, read round after round (what their members, their
// sets, their storeys are, and those ones' in turn), so that two objects
// that differ anywhere near are named differently, and two truly alike
// alike.
namespace {

std::string NamedByWhatTheyAre(const std::string& text) {
    const std::string placed = NamedByPlace(text);
    const std::vector<StepRecord> records = DataRecords(placed);
    std::vector<std::vector<std::string>> fields;
    std::unordered_map<std::string, size_t> at;
    for (size_t k = 0; k < records.size(); ++k) {
        fields.push_back(TopLevel(records[k].arguments));
        at.emplace(records[k].number, k);
    }
    auto isRelationship = [&](size_t k) { return records[k].type.rfind("IFCREL", 0) == 0; };
    auto numbersIn = [&](const std::string& field) {
        std::vector<size_t> found;
        for (size_t from = field.find('#'); from != std::string::npos; from = field.find('#', from + 1)) {
            size_t end = from + 1;
            while (end < field.size() && std::isdigit(static_cast<unsigned char>(field[end]))) ++end;
            const auto known = at.find(field.substr(from, end - from));
            if (known != at.end()) found.push_back(known->second);
        }
        return found;
    };
    // What a node is by itself: its class and name, a set its values too;
    // empty for what is no node.
    std::vector<std::string> label(records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        const std::vector<std::string>& f = fields[k];
        const bool root = f.size() > 2 && f[0].size() == 24 && f[0][0] == '\'';
        if (root && !isRelationship(k)) {
            label[k] = records[k].type + "|" + f[2];
            if (records[k].type == "IFCPROPERTYSET" && f.size() > 4)
                for (const size_t p : numbersIn(f[4])) label[k] += "|" + records[p].text.substr(records[p].number.size());
        } else if (records[k].type == "IFCMATERIAL") {
            label[k] = records[k].type + "|" + f[0];
        }
    }
    // What relates them: for each node, the relationships' other ends, by
    // the relationship's class and the places of both ends. The project,
    // site and building say nothing (each file holds one).
    static const std::set<std::string> silent = {"IFCPROJECT", "IFCSITE", "IFCBUILDING"};
    auto isNode = [&](size_t k) { return !label[k].empty() && !silent.count(records[k].type); };
    std::vector<std::vector<std::pair<size_t, size_t>>> edges(records.size());  // role, other end
    const std::hash<std::string> hash;
    for (size_t k = 0; k < records.size(); ++k) {
        if (!isRelationship(k)) continue;
        const std::vector<std::string>& f = fields[k];
        std::vector<std::vector<size_t>> ends(f.size());
        for (size_t i = 4; i < f.size(); ++i) ends[i] = numbersIn(f[i]);
        for (size_t i = 4; i < f.size(); ++i)
            for (size_t j = 4; j < f.size(); ++j) {
                if (i == j) continue;
                const size_t role = hash(records[k].type + ":" + std::to_string(i) + ">" + std::to_string(j));
                for (const size_t a : ends[i])
                    for (const size_t b : ends[j])
                        if (isNode(a) && isNode(b)) edges[a].emplace_back(role, b);
            }
    }
    // Three rounds: a storey is told by its walls' sets' values.
    std::vector<size_t> refined(records.size());
    for (size_t k = 0; k < records.size(); ++k) refined[k] = hash(label[k]);
    for (int round = 0; round < 3; ++round) {
        std::vector<size_t> next(records.size());
        for (size_t k = 0; k < records.size(); ++k) {
            if (label[k].empty()) continue;
            std::vector<size_t> around;
            for (const auto& [role, other] : edges[k]) around.push_back(role * 1000003u ^ refined[other]);
            std::sort(around.begin(), around.end());
            size_t whole = hash(label[k]);
            for (const size_t a : around) whole = (whole ^ a) * 1099511628211u + 0x9e3779b97f4a7c15u;
            next[k] = whole;
        }
        refined = std::move(next);
    }
    std::map<std::string, std::set<size_t>> kinds;  // own label: the refined ones
    for (size_t k = 0; k < records.size(); ++k)
        if (!label[k].empty()) kinds[label[k]].insert(refined[k]);
    std::string out;
    for (size_t k = 0; k < records.size(); ++k) {
        std::vector<std::string> f = fields[k];
        if (!label[k].empty() && kinds[label[k]].size() > 1) {
            std::string& name = f[records[k].type == "IFCMATERIAL" ? 0 : 2];
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "~%06zx", refined[k] & 0xFFFFFFu);
            name = (name.size() > 1 && name[0] == '\'' ? name.substr(0, name.size() - 1) : "'" + name) + suffix + "'";
        }
        std::string written;
        for (size_t n = 0; n < f.size(); ++n) written += (n ? "," : "") + f[n];
        out += records[k].number + "=" + records[k].type + "(" + written + ");\n";
    }
    const size_t data = placed.find("DATA;", placed.find("ENDSEC;"));
    return placed.substr(0, data) + "DATA;\n" + out + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The file without what no object uses: a resource (a material, a place,
// a value) or a set that nothing reached from an object names, such as the
// material of a copy whose every member moved away. The model keeps it
// where a merge may rightly drop it, and a user's validator reads past it;
// so does the judge, in the model and the merged file alike.
std::string WithoutUnused(const std::string& text) {
    const std::vector<StepRecord> records = DataRecords(text);
    std::unordered_map<std::string, size_t> at;
    for (size_t k = 0; k < records.size(); ++k) at.emplace(records[k].number, k);
    std::vector<std::vector<size_t>> named(records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        const std::string& arguments = records[k].arguments;
        for (size_t from = arguments.find('#'); from != std::string::npos; from = arguments.find('#', from + 1)) {
            size_t end = from + 1;
            while (end < arguments.size() && std::isdigit(static_cast<unsigned char>(arguments[end]))) ++end;
            const auto known = at.find(arguments.substr(from, end - from));
            if (known != at.end()) named[k].push_back(known->second);
        }
    }
    std::vector<bool> isObject(records.size()), used(records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        const std::vector<std::string> f = TopLevel(records[k].arguments);
        const bool root = f.size() > 2 && f[0].size() == 24 && f[0][0] == '\'';
        isObject[k] = root && records[k].type.rfind("IFCREL", 0) != 0 && records[k].type != "IFCPROPERTYSET";
    }
    // Each object uses what it names; a relationship of an object, what
    // the relationship names; and so on from what they name.
    std::vector<size_t> pending;
    auto use = [&](size_t k) {
        if (!used[k]) pending.push_back(k);
        used[k] = true;
    };
    for (size_t k = 0; k < records.size(); ++k) {
        const bool relatesAnObject = records[k].type.rfind("IFCREL", 0) == 0 &&
                                     std::any_of(named[k].begin(), named[k].end(), [&](size_t m) { return isObject[m]; });
        if (isObject[k] || relatesAnObject) use(k);
    }
    while (!pending.empty()) {
        const size_t k = pending.back();
        pending.pop_back();
        for (const size_t m : named[k]) use(m);
    }
    std::string kept;
    for (size_t k = 0; k < records.size(); ++k)
        if (used[k]) kept += records[k].text + "\n";
    const size_t data = text.find("DATA;", text.find("ENDSEC;"));
    return text.substr(0, data) + "DATA;\n" + kept + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Each instance with a GlobalId in a file, by what it is rather than by
// its GlobalId or number: an object by its class and name, a set by its
// name and values, a relationship by its class and what its single ends
// (the one it relates to) are. In a file whose names tell objects apart
// by what they are (NamedByWhatTheyAre), it is what a user knows them by.
struct Held {
    std::string globalId, what;
};

std::vector<Held> HoldersOf(const std::string& text) {
    const std::vector<StepRecord> records = DataRecords(text);
    std::unordered_map<std::string, size_t> at;
    std::vector<std::vector<std::string>> fields;
    for (size_t k = 0; k < records.size(); ++k) {
        at.emplace(records[k].number, k);
        fields.push_back(TopLevel(records[k].arguments));
    }
    auto isRoot = [&](size_t k) {
        return fields[k].size() > 2 && fields[k][0].size() == 24 && fields[k][0][0] == '\'';
    };
    auto isRelationship = [&](size_t k) { return records[k].type.rfind("IFCREL", 0) == 0; };
    auto end = [&](const std::string& number) -> std::string {
        const auto found = at.find(number);
        if (found == at.end()) return "?";
        const size_t k = found->second;
        const std::vector<std::string>& f = fields[k];
        if (records[k].type == "IFCMATERIAL" && !f.empty()) return f[0];
        if (!isRoot(k) || isRelationship(k)) return records[k].type;
        std::string what = f[2];
        if (records[k].type == "IFCPROPERTYSET" && f.size() > 4) {
            what += "{";
            for (const std::string& property : TopLevel(f[4].substr(1, f[4].size() - 2))) {
                const auto value = at.find(property);
                if (value != at.end()) what += records[value->second].text.substr(property.size());
            }
            what += "}";
        }
        return what;
    };
    std::vector<Held> held;
    for (size_t k = 0; k < records.size(); ++k) {
        if (!isRoot(k)) continue;
        std::string what = records[k].type;
        if (!isRelationship(k)) {
            what += " " + end(records[k].number);
        } else {
            for (size_t i = 4; i < fields[k].size(); ++i)
                if (fields[k][i].size() > 1 && fields[k][i][0] == '#') what += " " + end(fields[k][i]);
        }
        held.push_back({fields[k][0].substr(1, 22), what});
    }
    return held;
}

}  // namespace

std::set<std::string> OwnGlobalIds(const std::string& reference, const std::vector<std::string>& inputs) {
    // By file: how many hold each GlobalId, what holds it, and under which
    // GlobalIds each thing is held.
    std::map<std::string, std::set<std::string>> whatHolds;  // over all files
    std::map<std::string, std::vector<std::set<std::string>>> heldUnder;  // what: by file, empty where not held
    std::set<std::string> repeated;
    for (size_t file = 0; file < inputs.size(); ++file) {
        std::map<std::string, int> holders;
        for (const Held& h : HoldersOf(NamedByPlace(inputs[file]))) {
            if (++holders[h.globalId] > 1) repeated.insert(h.globalId);
            whatHolds[h.globalId].insert(h.what);
            auto& byFile = heldUnder[h.what];
            byFile.resize(inputs.size());
            byFile[file].insert(h.globalId);
        }
    }
    std::map<std::string, int> inReference;
    for (const Held& h : HoldersOf(reference)) ++inReference[h.globalId];
    std::set<std::string> own;
    for (const auto& [globalId, what] : whatHolds) {
        if (repeated.count(globalId) || what.size() != 1 || inReference[globalId] != 1) continue;
        // Each file that holds the thing holds it under the same GlobalIds:
        // none gives it another one of its own.
        const std::set<std::string>* under = nullptr;
        bool same = true;
        for (const std::set<std::string>& ids : heldUnder[*what.begin()]) {
            if (ids.empty()) continue;
            if (under && ids != *under) same = false;
            under = &ids;
        }
        if (same) own.insert(globalId);
    }
    return own;
}

// What the file relates, every object named by what it is: the model
// facts, every object of every class, the assignments to processes, and
// what holds each GlobalId a user keeps; what no object uses left out.
std::vector<std::string> JudgedFacts(const std::string& text, const std::set<std::string>& own) {
    const std::string named = NamedByWhatTheyAre(WithoutUnused(text));
    std::vector<std::string> facts = FactsOf(named);
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> records;
    for (const StepRecord& r : DataRecords(named))
        records[r.number] = {r.type, TopLevel(r.arguments)};
    auto nameOf = [&](const std::string& n) {
        const auto found = records.find(n);
        return found == records.end() || found->second.second.size() < 3 ? "?" + n : found->second.second[2];
    };
    for (const auto& [n, record] : records) {
        const auto& [type, f] = record;
        const bool root = f.size() > 2 && f[0].size() == 24 && f[0][0] == '\'';
        if (root && type.rfind("IFCREL", 0) != 0) facts.push_back("object " + type + " " + f[2]);
        if (type == "IFCRELASSIGNSTOPROCESS" && f.size() > 6)
            for (const std::string& member : TopLevel(f[4].substr(1, f[4].size() - 2)))
                facts.push_back(nameOf(member) + " assigned-to-process " + nameOf(f[6]));
    }
    if (!own.empty())
        for (const Held& h : HoldersOf(named))
            if (own.count(h.globalId)) facts.push_back("globalid " + h.globalId + " " + h.what);
    std::sort(facts.begin(), facts.end());
    return facts;
}

}  // namespace testsupport::repeats
