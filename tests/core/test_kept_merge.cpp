// A model merged with a copy of itself, the shared objects kept: every
// instance of the copy has one in the model, so the merge gives back the
// model, the same instances (up to numbering) as a plain read and write of
// it, and nothing the copy's relationships repeat, one row per model.
#include <algorithm>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"
#include "tests/core/test_ifc4x1_support.h"
#include "tests/support/SmallModels.h"
#include "tests/support/ValidityCheck.h"

namespace {

using namespace ifc4x1test;

struct SelfMergeCase {
    const char* name;
    fs::path path;  // empty: not available here
};

std::vector<SelfMergeCase> Cases() {
    const fs::path data = BREVANT_TEST_DATA_DIR;
    return {
        {"IFC4 small house", CorpusFile("IfcOpenHouse_IFC4.ifc")},
        {"IFC4 house", CorpusFile("AC20-FZK-Haus.ifc")},
        {"IFC2X3 duplex", CorpusFile("duplex.ifc")},
        {"IFC4X3_ADD2 mapped shapes", CorpusFile("mapped-shape-with-multiple-items.ifc")},
        {"IFC4X3_ADD2 bath", CorpusFile("bath-csg-solid.ifc")},
        {"IFC4X1 example site", data / ".." / ".." / "examples" / "site.ifc"},
        {"IFC2X2_FINAL house", data / "ifc2x2_final" / "house.ifc"},
        {"IFC4X2 bridge", data / "ifc4x2" / "bridge.ifc"},
        {"IFC4X4 tunnel", data / "ifc4x4" / "tunnel.ifc"},
    };
}

class KeptSelfMerge : public Ifc4x1Test {};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(KeptSelfMerge, GivesBackTheModel) {
    for (const SelfMergeCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        if (c.path.empty() || !fs::exists(c.path)) continue;
        auto plain = LoadPath(c.path);
        ASSERT_TRUE(plain->IsParsed());
        Written(*plain, "plain.ifc");
        const std::string expected = ReadAll(dir / "plain.ifc");

        IFC::MainContainer::ResetUniqueMarker();
        auto target = LoadPath(c.path);
        auto source = LoadPath(c.path);
        guidAnswer = 0;
        ASSERT_TRUE(target->Merge(*source, stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
        Written(*target, "merged.ifc");
        const std::string merged = ReadAll(dir / "merged.ifc");

        EXPECT_EQ(validity::CompareInstances(expected, merged), "");
        const validity::Report report = validity::CheckStepText(merged);
        const validity::Report own = validity::CheckStepText(expected);
        // Some models hold repeated relationships and styled geometry no
        // object uses of their own: the merge keeps as many as they hold.
        EXPECT_TRUE(report.Without(validity::kNoRepeats).Without(validity::kNoDeadDescriptions).Valid())
            << report.Describe();
        for (const char* rule : {validity::kNoRepeats, validity::kNoDeadDescriptions})
            EXPECT_EQ(report.Count(rule), own.Count(rule)) << report.Describe();
    }
    guidAnswer = -1;
}

// ---- many models merged in turn ----

class ManyModelMerge : public Ifc4x1Test {
protected:
    static fs::path Example() { return fs::path(BREVANT_TEST_DATA_DIR) / ".." / ".." / "examples" / "site.ifc"; }

    // The model's text with every "#n" outside strings moved by offset.
    static std::string Renumbered(const std::string& text, int offset) {
        std::string out;
        bool inString = false;
        for (size_t i = 0; i < text.size(); ++i) {
            out += text[i];
            if (text[i] == '\'') inString = !inString;
            if (inString || text[i] != '#' || i + 1 == text.size() || !isdigit(static_cast<unsigned char>(text[i + 1])))
                continue;
            size_t end = i + 1;
            while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
            out += std::to_string(std::stoi(text.substr(i + 1, end - i - 1)) + offset);
            i = end - 1;
        }
        return out;
    }

    // The text with the GlobalId of every rooted record changed, one to one:
    // a model that shares no object with the text's.
    static std::string WithOtherGlobalIds(std::string text) {
        static const std::string digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";
        for (size_t at = text.find("('"); at != std::string::npos; at = text.find("('", at + 1)) {
            const size_t first = at + 2;
            if (first + 22 >= text.size() || text[first + 22] != '\'' ||
                text.find_first_not_of(digits, first) < first + 22)
                continue;
            for (size_t i = first + 1; i < first + 22; ++i)
                text[i] = digits[(digits.find(text[i]) + 1) % digits.size()];
        }
        return text;
    }

    std::unique_ptr<IfcModel> LoadText(const std::string& text, const std::string& name) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return LoadPath(path);
    }

    // The example model as the first file of a merge, its ground slab left
    // out by the deletion and its four walls and door kept.
    std::unique_ptr<IfcModel> LoadWithoutTheSlab(const std::string& text, const std::string& name) {
        auto model = LoadText(text, name);
        model->container->ResetAllMarkers();
        ObjectList toDelete{{89, 25}};
        ObjectList toKeep{{46, 25}, {56, 25}, {66, 25}, {76, 25}, {102, 25}};
        EXPECT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 4));
        return model;
    }

    // Merges each model into the target in turn, shared objects kept.
    void MergeInTurn(IfcModel& target, const std::vector<std::unique_ptr<IfcModel>>& sources) {
        guidAnswer = 0;
        for (const auto& source : sources)
            ASSERT_TRUE(target.Merge(*source, stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
        guidAnswer = -1;
    }
};

// The relationships through which an instance stands in one relationship of
// their kind only, as the merging notes say them, by the position of their
// attributes (from 1; 0: none): the related instances held to one, and the
// relating one held to one.
struct OnceOnly {
    const wchar_t* type;
    int related;
    int relating;
};
const OnceOnly kOnceOnly[] = {
    {L"IfcRelAggregates", 6, 0},                   // an object decomposes once
    {L"IfcRelContainedInSpatialStructure", 5, 0},  // an element is contained once
    {L"IfcRelDefinesByType", 5, 6},                // an object is typed once; a type types once
    {L"IfcRelVoidsElement", 6, 0},                 // an opening voids one element
    {L"IfcRelFillsElement", 6, 0},                 // an element fills one opening
    {L"IfcRelDefinesByProperties", 0, 6},          // a property set defines once
    {L"IfcRelAssociatesMaterial", 5, 0},           // an object has one material
    {L"IfcRelNests", 6, 0},                        // a part nests in one whole
    {L"IfcRelDeclares", 6, 0},                     // a definition is declared in one context
    {L"IfcRelCoversBldgElements", 6, 0},           // a covering covers one element
    {L"IfcRelCoversSpaces", 6, 0},                 // and one space
    {L"IfcRelConnectsPorts", 6, 0},                // a port is connected from one port
    {L"IfcRelConnectsStructuralActivity", 6, 0},   // an activity is assigned to one item
    {L"IfcRelDefinesByObject", 5, 0},              // an object is declared by one object
    {L"IfcRelFlowControlElements", 5, 6},          // a control serves one flow element, which has one set of them
    {L"IfcRelProjectsElement", 6, 0},              // an addition projects from one element
    {L"IfcRelServicesBuildings", 0, 5},            // a system services its buildings by one relationship
    {L"IfcRelConnectsPortToElement", 5, 0},        // a port is contained in one element
};

// The numbers each attribute of a written record names, outside its texts:
// a member the merge withdrew or a deleted one is written "$" and names none.
std::vector<std::vector<int32_t>> NamedByAttribute(const std::string& attributes) {
    std::vector<std::vector<int32_t>> named(1);
    int depth = 0;
    bool inText = false;
    for (size_t i = 0; i < attributes.size(); ++i) {
        const char c = attributes[i];
        if (c == '\'') inText = !inText;
        if (inText) continue;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) named.emplace_back();
        if (c == '#' && i + 1 < attributes.size() && isdigit(static_cast<unsigned char>(attributes[i + 1])))
            named.back().push_back(std::stoi(attributes.substr(i + 1)));
    }
    return named;
}

// The index of the relationships related once that the written model
// holds, from their attributes as the writer gives them: how many of each
// kind relate each number, the relationships that relate objects to each
// relating number in map order, and the numbers each relationship counts.
void IndexAsWritten(const IfcModel& model, MergedTarget::Contents& index) {
    // The state keeps its counts by kind: the kind of each class, as the
    // state finds it, with the roles above.
    index.related.resize(static_cast<size_t>(RelatedOnceKinds()));
    index.definers.resize(static_cast<size_t>(RelatedOnceKinds()));
    // Of each class itself, not of its subclasses, live under its own number.
    std::vector<std::pair<IFC::IfcEntity*, size_t>> relations;
    model.container->markerMap.ForEach([&](uint32_t number, IFC::IfcEntity* x) {
        if (x->marker != static_cast<int32_t>(number)) return;
        for (size_t r = 0; r < std::size(kOnceOnly); ++r)
            if (std::wcscmp(x->GetTypeName(), kOnceOnly[r].type) == 0) {
                EXPECT_GE(RelatedOnceKind(x), 0) << "the merge state keeps no kind for a class related once";
                if (RelatedOnceKind(x) >= 0) relations.emplace_back(x, r);
            }
    });
    const std::string written = ::Written([&](StepWriter& writer) {
        writer.withdrawnMembers = &model.withdrawnMembers;
        for (const auto& [x, rule] : relations) {
            writer.BeginInstance(*x);
            x->WriteAttributes(writer);
            writer.stream->WriteBytes("\n", 1);
        }
    });
    std::istringstream lines(written);
    for (const auto& [x, r] : relations) {
        std::string line;
        std::getline(lines, line);
        const std::vector<std::vector<int32_t>> named = NamedByAttribute(line);
        const OnceOnly& rule = kOnceOnly[r];
        const size_t kind = static_cast<size_t>(RelatedOnceKind(x));
        if (rule.related != 0)
            for (int32_t number : named.at(rule.related - 1)) {
                ++index.related[kind][number];
                index.relatedBy[x].insert(number);
            }
        if (rule.relating != 0)
            for (int32_t number : named.at(rule.relating - 1)) index.definers[kind][number].push_back(x);
    }
}

// What a new filling of the merged model's GlobalId map, referrer lists and
// numbers, and a new indexing of its relationships related once, would
// hold, found without changing the model: the map's instances in the order
// the fills take them, the index from the relationships as written (not
// by the state's own indexing, which is what the comparison checks).
MergedTarget::Contents Refilled(const IfcModel& model) {
    const IFC::MainContainer& container = *model.container;
    MergedTarget::Contents refilled;
    auto enter = [&](IFC::IfcEntity* x) {
        auto* root = IFC::ClassCast<IFC::VirtualIfcRoot>(x);
        if (!root || x->marker == IFC::MarkerDeleted || !root->GetGlobalId()) return;
        refilled.globalIds.emplace(root->GetGlobalId(), x);
    };
    // A read instance whose number a later model's copy took is that copy.
    container.idMap.ForEach([&](uint32_t number, IFC::IfcEntity* x) {
        if (container.markerMap.Find(number) == x) enter(x);
    });
    container.markerMap.ForEach([&](uint32_t number, IFC::IfcEntity* x) {
        if (container.idMap.Find(number) != x) enter(x);
    });
    container.markerMap.ForEach([&](uint32_t number, IFC::IfcEntity* x) {
        refilled.numbers[number] = x->marker == IFC::MarkerDeleted ? x->marker : static_cast<int32_t>(number);
        refilled.referrers[x];
    });
    // A referrer of an instance written under another's number (replaced)
    // refers to that one too.
    container.markerMap.ForEach([&](uint32_t, IFC::IfcEntity* p) {
        for (IFC::IfcEntity* x : IFC::ReferencesOf(p)) {
            auto listed = refilled.referrers.find(x);
            if (listed != refilled.referrers.end()) listed->second.insert(p);
            IFC::IfcEntity* holder =
                x->marker > 0 ? container.markerMap.Find(static_cast<uint32_t>(x->marker)) : nullptr;
            if (holder && holder != x) refilled.referrers[holder].insert(p);
        }
    });
    const std::wstring_view joinable[] = {L"IfcSite", L"IfcBuilding", L"IfcBuildingStorey"};
    container.markerMap.ForEach([&](uint32_t number, IFC::IfcEntity* x) {
        if (x->marker != static_cast<int32_t>(number)) return;
        if (IFC::HasTypeName(x, L"IfcProject"))
            refilled.projects.emplace_back(number, x);
        else if (std::find(std::begin(joinable), std::end(joinable), x->GetTypeName()) != std::end(joinable))
            refilled.joinable.emplace_back(number, x);
    });
    IndexAsWritten(model, refilled);
    return refilled;
}

std::string Named(IFC::IfcEntity* x) {
    if (!x) return "null";
    std::string type;
    for (const wchar_t* c = x->GetTypeName(); *c; ++c) type += static_cast<char>(*c);
    return type + " #" + std::to_string(x->marker);
}

// Each entry the two hold differently, one line each.
template <class Map, class Show>
void Differences(const char* what, const Map& held, const Map& refilled, Show show, std::string& out) {
    for (const auto& [key, value] : held) {
        auto other = refilled.find(key);
        if (other == refilled.end())
            out += std::string(what) + " " + show(key) + ": held, not refilled\n";
        else if (!(other->second == value))
            out += std::string(what) + " " + show(key) + ": held otherwise\n";
    }
    for (const auto& [key, value] : refilled)
        if (!held.count(key)) out += std::string(what) + " " + show(key) + ": refilled, not held\n";
}

std::string Differences(const MergedTarget::Contents& held, const MergedTarget::Contents& refilled) {
    std::string out;
    auto text = [](const std::string& s) { return s; };
    auto number = [](auto n) { return "#" + std::to_string(n); };
    Differences("GlobalId", held.globalIds, refilled.globalIds, text, out);
    Differences("number", held.numbers, refilled.numbers, number, out);
    for (const auto& [x, referrers] : held.referrers) {
        auto other = refilled.referrers.find(x);
        if (other == refilled.referrers.end()) {
            out += "referrers of " + Named(x) + ": held, not refilled\n";
            continue;
        }
        for (IFC::IfcEntity* p : referrers)
            if (!other->second.count(p)) out += "referrers of " + Named(x) + ": " + Named(p) + " held, not refilled\n";
        for (IFC::IfcEntity* p : other->second)
            if (!referrers.count(p)) out += "referrers of " + Named(x) + ": " + Named(p) + " refilled, not held\n";
    }
    for (const auto& [x, referrers] : refilled.referrers)
        if (!held.referrers.count(x)) out += "referrers of " + Named(x) + ": refilled, not held\n";
    for (size_t k = 0; k < std::min(held.related.size(), refilled.related.size()); ++k) {
        const std::string kind = "kind " + std::to_string(k);
        Differences((kind + " related").c_str(), held.related[k], refilled.related[k], number, out);
        Differences((kind + " definers of").c_str(), held.definers[k], refilled.definers[k], number, out);
    }
    Differences("numbers counted by", held.relatedBy, refilled.relatedBy, Named, out);
    if (held.projects != refilled.projects) out += "projects held otherwise\n";
    if (held.joinable != refilled.joinable) out += "joinable instances held otherwise\n";
    return out;
}

// Each step keeps the merged model's GlobalId map, numbers, referrers and
// index of relationships related once as a new filling would leave them,
// entry for entry (a replaced instance's referrers being its holder's): what
// a copy adds and replaces, what a new wall that a shared property set's
// relationship now names brings, what only the replaced objects used and
// the repeated relationships, which the step drops; under either answer,
// with the spatial structure joined by name or not, after a deletion in the
// first model or in a later one before its step, and where the state is
// filled again: after a step that stopped half way and after a deletion on
// the merged model.
TEST_F(ManyModelMerge, EachStepLeavesItsStateAsARefillWould) {
    if (!fs::exists(Example())) GTEST_SKIP() << "no example model at " << Example();
    const std::string text = ReadAll(Example());
    std::string newEastWall = Renumbered(text, 2000);
    const size_t east = newEastWall.find("IFCWALL('1Zm4Fv8Qj2Bx6Ws9Kd3Ht0'");
    ASSERT_NE(east, std::string::npos);
    newEastWall.replace(east + 9, 22, "1Zm4Fv8Qj2Bx6Ws9Kd3Ht1");
    const struct {
        const char* name;
        int answer;
        int specificLevel;  // sites, buildings and storeys of one name joined up to it
        bool deletion;      // on the merged model after the third step
        bool ownDeletion;   // in the third model, before its step
        size_t walls;       // written at the end
    } answers[] = {
        // The copy under other GlobalIds adds its four walls, the copy with
        // a new east wall that one.
        {"keep", 0, 0, false, false, 4u + 4u + 1u},
        // The deletion keeps the first model's four walls only.
        {"keep, storeys joined by name, a deletion", 0, 3, true, false, 4u + 1u},
        // Each copy's walls come under new GlobalIds.
        {"new", 1, 0, false, false, 4u * 6u},
        {"new, storeys joined by name, a deletion", 1, 3, true, false, 4u + 4u + 4u},
        // What the third model's own deletion leaves out refers to nothing
        // the merged model holds.
        {"keep, a later model's own deletion", 0, 0, false, true, 4u + 4u + 1u},
        {"new, a later model's own deletion", 1, 0, false, true, 4u * 6u},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        auto target = LoadWithoutTheSlab(text, "t.ifc");
        std::vector<std::unique_ptr<IfcModel>> sources;
        sources.push_back(LoadText(Renumbered(text, 1000), "same.ifc"));
        sources.push_back(LoadText(WithOtherGlobalIds(Renumbered(text, 3000)), "other.ifc"));
        sources.push_back(LoadText(Renumbered(text, 4000), "again.ifc"));
        sources.push_back(LoadText(newEastWall, "east.ifc"));
        sources.push_back(LoadText(Renumbered(text, 5000), "last.ifc"));
        auto stopped = LoadText(Renumbered(text, 6000), "stopped.ifc");
        if (answer.ownDeletion) {
            IfcModel& again = *sources[2];
            again.container->ResetAllMarkers();
            ObjectList slab{{4089, 4025}};
            ObjectList walls{{4046, 4025}, {4056, 4025}, {4066, 4025}, {4076, 4025}, {4102, 4025}};
            ASSERT_TRUE(again.DeleteObjects(slab, walls, false, false, 4));
        }
        std::ptrdiff_t deletedBefore = 0;
        for (size_t step = 0; step < sources.size(); ++step) {
            SCOPED_TRACE("step " + std::to_string(step + 1));
            if (step == 1) {
                // A step stopped at the GlobalId question, half way: the
                // next one fills the state from the whole model again.
                guidAnswer = -1;
                EXPECT_FALSE(target->Merge(*stopped, stepProgress, [](int) { return -1; }, &localisationTexts,
                                           answer.specificLevel, false));
                EXPECT_EQ(target->MergeState(), nullptr);
            }
            guidAnswer = answer.answer;
            ASSERT_TRUE(target->Merge(*sources[step], stepProgress, [](int) { return 0; }, &localisationTexts,
                                      answer.specificLevel, false));
            ASSERT_NE(target->MergeState(), nullptr);
            const MergedTarget::Contents held = target->MergeState()->Held();
            EXPECT_EQ(Differences(held, Refilled(*target)), "");
            // Every step drops what only the replaced objects (the copy's
            // project at least) used, so its drops are compared too.
            const auto deleted = std::count_if(held.numbers.begin(), held.numbers.end(),
                                               [](const auto& entry) { return entry.second == IFC::MarkerDeleted; });
            EXPECT_GT(deleted, deletedBefore);
            deletedBefore = deleted;
            if (answer.deletion && step == 2) {
                // A deletion on the merged model: the next step fills the
                // state from the whole model again.
                target->container->ResetAllMarkers();
                ObjectList doors{{102, 25}};
                ObjectList walls{{46, 25}, {56, 25}, {66, 25}, {76, 25}};
                ASSERT_TRUE(target->DeleteObjects(doors, walls, false, false, 4));
                EXPECT_EQ(target->MergeState(), nullptr);
            }
        }
        guidAnswer = -1;
        const std::string merged = Written(*target, "merged.ifc");
        EXPECT_EQ(Count(merged, "=IFCWALL("), answer.walls);
    }
}

// A step after one that stopped half way fills the model's state again, and
// finds what the steps before said about a shared object through the
// copies they replaced: a classification a copy added to the south wall is
// one the next copy repeats.
TEST_F(ManyModelMerge, AStepAfterAStoppedOneKnowsWhatEarlierCopiesSaid) {
    if (!fs::exists(Example())) GTEST_SKIP() << "no example model at " << Example();
    const std::string text = ReadAll(Example());
    auto classified = [&](const char* globalId, int offset) {
        std::string with = text;
        with.insert(with.rfind("ENDSEC;"), std::string("#120=IFCCLASSIFICATIONREFERENCE($,'21.22',$,$,$,$);\n"
                                                       "#121=IFCRELASSOCIATESCLASSIFICATION('") +
                                               globalId + "',#5,$,$,(#46),#120);\n");
        return Renumbered(with, offset);
    };
    auto target = LoadPath(Example());
    auto first = LoadText(classified("2Cl4Ss8Ff1Yy6Aa3Nn5Oo0", 1000), "first.ifc");
    auto stopped = LoadText(Renumbered(text, 3000), "stopped.ifc");
    auto again = LoadText(classified("2Cl4Ss8Ff1Yy6Aa3Nn5Oo1", 2000), "again.ifc");
    guidAnswer = 0;
    ASSERT_TRUE(target->Merge(*first, stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
    guidAnswer = -1;
    EXPECT_FALSE(target->Merge(*stopped, stepProgress, [](int) { return -1; }, &localisationTexts, 0, false));
    guidAnswer = 0;
    ASSERT_TRUE(target->Merge(*again, stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
    guidAnswer = -1;
    const std::string merged = Written(*target, "merged.ifc");
    EXPECT_EQ(Count(merged, "=IFCRELASSOCIATESCLASSIFICATION("), 1u) << merged;
}

// What a step drops (what only the replaced objects of a copy used) is
// logged by the next step, and no later step logs it again; neither does
// any step log again what the deletion left out of the first model (the
// slab's body: the slab itself is written as the first copy keeps it).
TEST_F(ManyModelMerge, EachDroppedInstanceIsLoggedOnce) {
    if (!fs::exists(Example())) GTEST_SKIP() << "no example model at " << Example();
    const std::string text = ReadAll(Example());
    auto target = LoadWithoutTheSlab(text, "t.ifc");
    std::vector<std::unique_ptr<IfcModel>> sources;
    for (int copy = 1; copy <= 3; ++copy)
        sources.push_back(LoadText(Renumbered(text, 1000 * copy), "s" + std::to_string(copy) + ".ifc"));

    Log* log = Log::Instance();
    log->CloseStream();
    log->Open((dir / "t.ifc").wstring());
    MergeInTurn(*target, sources);
    log->CloseStream();
    const std::string logged = ReadAll(dir / "t_IFC_LOG.txt");
    log->RemoveOwnFile();

    std::map<std::string, int> lines;
    for (size_t at = logged.find("Deleted Entity: "); at != std::string::npos;
         at = logged.find("Deleted Entity: ", at + 1))
        ++lines[logged.substr(at, logged.find('\r', at) - at)];
    EXPECT_EQ(lines["Deleted Entity: #88 IfcProductDefinitionShape"], 1);
    EXPECT_EQ(lines.count("Deleted Entity: #89 IfcSlab"), 0u);
    // Each line once; among them those of the instances of the first and
    // the second copy (numbered from #1000 and #2000) that their steps dropped.
    std::map<int, int> droppedOfCopy;
    for (const auto& [line, times] : lines) {
        EXPECT_EQ(times, 1) << line;
        ++droppedOfCopy[std::atoi(line.c_str() + std::strlen("Deleted Entity: #")) / 1000];
    }
    EXPECT_GT(droppedOfCopy[1], 0) << logged;
    EXPECT_GT(droppedOfCopy[2], 0) << logged;
    // The slab stands for the copies' shared one: written once, as each wall.
    const std::string merged = Written(*target, "merged.ifc");
    EXPECT_EQ(Count(merged, "=IFCSLAB("), 1u);
    EXPECT_EQ(Count(merged, "=IFCWALL("), 4u);
}

// Answered keep, what a model merged after the first leaves out and a later
// one keeps is written once, whole, and its relationships once: the slab
// that the second model leaves out and the third keeps is contained in the
// storey by the second model's relationship, as if no model had left it out.
TEST_F(ManyModelMerge, WhatALaterModelLeavesOutTheNextKeepsWhole) {
    if (!fs::exists(Example())) GTEST_SKIP() << "no example model at " << Example();
    const std::string text = ReadAll(Example());
    auto merged = [&](bool slabLeftOut, const char* name) {
        auto target = LoadText(WithOtherGlobalIds(text), "other.ifc");
        std::vector<std::unique_ptr<IfcModel>> sources;
        sources.push_back(LoadText(Renumbered(text, 1000), "second.ifc"));
        sources.push_back(LoadText(Renumbered(text, 2000), "third.ifc"));
        if (slabLeftOut) {
            IfcModel& second = *sources.front();
            second.container->ResetAllMarkers();
            ObjectList toDelete{{1089, 1025}};
            ObjectList toKeep{{1046, 1025}, {1056, 1025}, {1066, 1025}, {1076, 1025}, {1102, 1025}};
            EXPECT_TRUE(second.DeleteObjects(toDelete, toKeep, false, false, 4));
        }
        MergeInTurn(*target, sources);
        // The slab put back, the state is still as a filling would leave it.
        EXPECT_EQ(Differences(target->MergeState()->Held(), Refilled(*target)), "");
        return Written(*target, name);
    };
    const std::string whole = merged(false, "whole.ifc");
    const std::string kept = merged(true, "kept.ifc");
    for (const char* kind : {"=IFCSLAB(", "=IFCPRODUCTDEFINITIONSHAPE(", "=IFCRELCONTAINEDINSPATIALSTRUCTURE(",
                             "=IFCRELAGGREGATES(", "=IFCRELDEFINESBYPROPERTIES("}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Count(kept, kind), Count(whole, kind));
    }
    EXPECT_EQ(Count(kept, "=IFCSLAB("), 2u);
    EXPECT_EQ(Count(kept, "=IFCRELCONTAINEDINSPATIALSTRUCTURE("), 2u);
    // Each slab stands in a containment: the second model's names the
    // third's slab again.
    std::string containments;
    for (size_t at = kept.find("=IFCRELCONTAINEDINSPATIALSTRUCTURE("); at != std::string::npos;
         at = kept.find("=IFCRELCONTAINEDINSPATIALSTRUCTURE(", at + 1))
        containments += kept.substr(at, kept.find('\n', at) - at);
    for (size_t at = kept.find("=IFCSLAB("); at != std::string::npos; at = kept.find("=IFCSLAB(", at + 1)) {
        const std::string slab = kept.substr(kept.rfind('#', at), at - kept.rfind('#', at));
        EXPECT_NE((containments + ",").find(slab + ","), std::string::npos) << slab;
    }
}

// Answered keep, a relationship is written once when its ends are,
// whichever models keep them: the door's filling, where the models that
// keep the door leave out the south wall (and with it the opening the door
// fills) and the others the door. The first model's copy is written where
// it has one, else the earliest model's; at every step the state is as a
// filling would leave it.
TEST_F(ManyModelMerge, ARelationshipIsWrittenOnceWhicheverModelsKeepItsEnds) {
    if (!fs::exists(Example())) GTEST_SKIP() << "no example model at " << Example();
    const std::string text = ReadAll(Example());
    const std::string fill = "#103=IFCRELFILLSELEMENT(";
    std::string unfilled = text;
    const size_t at = unfilled.find(fill);
    ASSERT_NE(at, std::string::npos);
    unfilled.erase(at, unfilled.find('\n', at) + 1 - at);
    const struct {
        const char* name;
        bool firstFills;                     // whether the first model holds the filling
        std::vector<uint32_t> leftOut[3];    // of each model: the south wall #46, the door #102
    } rows[] = {
        {"the first model's, once the third keeps the door", true, {{102}, {102}, {46}}},
        {"the second model's, where the first does not fill the door", false, {{}, {102}, {46}}},
        {"the second model's, once the third keeps the door the first and second leave out", false,
         {{102}, {102}, {46}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<IfcModel>> models;
        for (int k = 0; k < 3; ++k) {
            const int offset = 1000 * k;
            models.push_back(LoadText(Renumbered(k == 0 && !row.firstFills ? unfilled : text, offset),
                                      "m" + std::to_string(k) + ".ifc"));
            if (row.leftOut[k].empty()) continue;
            ObjectList toDelete, toKeep;
            for (uint32_t object : {46u, 56u, 66u, 76u, 89u, 102u}) {
                const bool left = std::count(row.leftOut[k].begin(), row.leftOut[k].end(), object) != 0;
                (left ? toDelete : toKeep).emplace_back(static_cast<int32_t>(object) + offset, 25 + offset);
            }
            models.back()->container->ResetAllMarkers();
            ASSERT_TRUE(models.back()->DeleteObjects(toDelete, toKeep, false, false, 4));
        }
        guidAnswer = 0;
        for (int k = 1; k < 3; ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            ASSERT_TRUE(models[0]->Merge(*models[k], stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
            EXPECT_EQ(Differences(models[0]->MergeState()->Held(), Refilled(*models[0])), "");
        }
        guidAnswer = -1;
        const std::string merged = Written(*models[0], "merged.ifc");
        for (const char* kind : {"=IFCRELFILLSELEMENT(", "=IFCDOOR(", "=IFCOPENINGELEMENT(", "=IFCRELVOIDSELEMENT("})
            EXPECT_EQ(Count(merged, kind), 1u) << kind;
        const validity::Report report = validity::CheckStepText(ReadAll(dir / "merged.ifc"));
        EXPECT_TRUE(report.Valid()) << report.Describe();
    }
}

// A file that holds one GlobalId twice (a fault of the file): the east wall
// holds the south wall's. Each model's second holder is given a new
// GlobalId, and merged with copies of itself the file gives what the file
// without the repeat gives, the second holder once, under its new GlobalId,
// whichever copies leave out either holder: each holder's rank is its rank
// in the file, not among what its copy keeps, and every step pairs a copy's
// repeat with the first model's. At every step the state is as a filling
// would leave it.
TEST_F(ManyModelMerge, ARepeatedGlobalIdStaysOneObjectOfEachWhicheverCopiesLeaveItOut) {
    if (!fs::exists(Example())) GTEST_SKIP() << "no example model at " << Example();
    const std::string eastId = "1Zm4Fv8Qj2Bx6Ws9Kd3Ht0", repeated = "2Xy0Wq8nM3vB7cLk1PzR5d";  // the south wall's
    const std::string text = ReadAll(Example());
    std::string repeating = text;
    const size_t east = repeating.find("IFCWALL('" + eastId + "'");
    ASSERT_NE(east, std::string::npos);
    repeating.replace(east + 9, 22, repeated);
    const struct {
        const char* name;
        std::vector<std::vector<uint32_t>> leftOut;  // of each copy: of the south #46, east #76, north #56 walls
    } rows[] = {
        {"two copies that keep both", {{}, {}}},
        {"three copies that keep both", {{}, {}, {}}},
        {"the first holder left out of the first copy", {{46}, {}}},
        {"the second holder left out of the first copy", {{76}, {}}},
        {"both left out of the first copy, another wall of the second", {{46, 76}, {56}}},
        {"both left out of the first two copies, the third keeps them", {{46, 76}, {46, 76}, {56}}},
        {"each left out of one of three copies", {{56}, {46, 76}, {}}},
    };
    // The copies of a text merged in turn, each leaving out what the row says.
    auto merged = [&](const std::string& model, const std::vector<std::vector<uint32_t>>& leftOut,
                      const std::string& name) {
        IFC::MainContainer::ResetUniqueMarker();
        std::vector<std::unique_ptr<IfcModel>> models;
        for (size_t k = 0; k < leftOut.size(); ++k) {
            const int offset = 1000 * static_cast<int>(k);
            models.push_back(LoadText(Renumbered(model, offset), name + std::to_string(k) + ".ifc"));
            if (leftOut[k].empty()) continue;
            ObjectList toDelete, toKeep;
            for (uint32_t object : {46u, 56u, 66u, 76u, 89u, 102u}) {
                const bool left = std::count(leftOut[k].begin(), leftOut[k].end(), object) != 0;
                (left ? toDelete : toKeep).emplace_back(static_cast<int32_t>(object) + offset, 25 + offset);
            }
            models.back()->container->ResetAllMarkers();
            EXPECT_TRUE(models.back()->DeleteObjects(toDelete, toKeep, false, false, 4));
        }
        guidAnswer = 0;
        for (size_t k = 1; k < models.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            EXPECT_TRUE(models[0]->Merge(*models[k], stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
            EXPECT_EQ(Differences(models[0]->MergeState()->Held(), Refilled(*models[0])), "");
        }
        guidAnswer = -1;
        Written(*models[0], name + ".ifc");
        return ReadAll(dir / (name + ".ifc"));
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string withRepeat = merged(repeating, row.leftOut, "repeat");
        std::string expected = merged(text, row.leftOut, "plain");
        EXPECT_EQ(Count(withRepeat, "=IFCWALL("), 4u);
        EXPECT_TRUE(validity::CheckStepText(withRepeat).Valid()) << validity::CheckStepText(withRepeat).Describe();
        // The east wall's new GlobalId stands for its own in what is expected.
        const size_t wall = withRepeat.rfind("IFCWALL('", withRepeat.find("'Wall east'"));
        ASSERT_NE(wall, std::string::npos);
        const std::string given = withRepeat.substr(wall + 9, 22);
        EXPECT_NE(given, repeated);
        const size_t own = expected.find("IFCWALL('" + eastId + "'");
        ASSERT_NE(own, std::string::npos);
        expected.replace(own + 9, 22, given);
        EXPECT_EQ(validity::CompareInstances(expected, withRepeat), "");
    }
}

// A file that holds the east wall's GlobalId on the south wall too, both
// left out of its copy, and a later copy that holds the south wall under
// its own: the later copy's east wall takes the first holder's place (the
// south wall's), its south wall is new. Each wall has a set of its own,
// and the two hold the same values: each keeps its own, under its
// GlobalId, defined by one relationship, as the later copy gives them.
TEST_F(ManyModelMerge, ALaterCopysSetOfAnotherObjectIsNotTheWholesThoughItHoldsTheSame) {
    if (!fs::exists(Example())) GTEST_SKIP() << "no example model at " << Example();
    const std::string repeated = "1Zm4Fv8Qj2Bx6Ws9Kd3Ht0", southId = "2Xy0Wq8nM3vB7cLk1PzR5d";  // the east wall's
    std::string text = ReadAll(Example());
    const size_t data = text.rfind("ENDSEC;");
    ASSERT_NE(data, std::string::npos);
    text.insert(data,
                "#900=IFCPROPERTYSINGLEVALUE('Height',$,IFCLABEL('3 m'),$);\n"
                "#901=IFCPROPERTYSET('0Aa1Bb2Cc3Dd4Ee5Ff6Gg7',#5,'Pset_Own',$,(#900));\n"
                "#902=IFCRELDEFINESBYPROPERTIES('0Hh8Ii9Jj0Kk1Ll2Mm3Nn4',#5,$,$,(#46),#901);\n"
                "#903=IFCPROPERTYSINGLEVALUE('Height',$,IFCLABEL('3 m'),$);\n"
                "#904=IFCPROPERTYSET('0Oo5Pp6Qq7Rr8Ss9Tt0Uu1',#5,'Pset_Own',$,(#903));\n"
                "#905=IFCRELDEFINESBYPROPERTIES('0Vv2Ww3Xx4Yy5Zz6Aa7Bb8',#5,$,$,(#76),#904);\n");
    std::string repeating = text;
    const size_t south = repeating.find("IFCWALL('" + southId + "'");
    ASSERT_NE(south, std::string::npos);
    repeating.replace(south + 9, 22, repeated);
    IFC::MainContainer::ResetUniqueMarker();
    std::unique_ptr<IfcModel> first = LoadText(repeating, "repeat.ifc");
    ObjectList toDelete, toKeep;
    for (int32_t object : {46, 76}) toDelete.emplace_back(object, 25);
    for (int32_t object : {56, 66, 89, 102}) toKeep.emplace_back(object, 25);
    first->container->ResetAllMarkers();
    ASSERT_TRUE(first->DeleteObjects(toDelete, toKeep, false, false, 4));
    std::unique_ptr<IfcModel> later = LoadText(Renumbered(text, 1000), "later.ifc");
    guidAnswer = 0;
    ASSERT_TRUE(first->Merge(*later, stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
    EXPECT_EQ(Differences(first->MergeState()->Held(), Refilled(*first)), "");
    guidAnswer = -1;
    Written(*first, "merged.ifc");
    const std::string merged = ReadAll(dir / "merged.ifc");
    EXPECT_TRUE(validity::CheckStepText(merged).Valid()) << validity::CheckStepText(merged).Describe();
    for (const char* set : {"'0Aa1Bb2Cc3Dd4Ee5Ff6Gg7'", "'0Oo5Pp6Qq7Rr8Ss9Tt0Uu1'"}) {
        SCOPED_TRACE(set);
        const size_t at = merged.find(set);
        ASSERT_NE(at, std::string::npos);
        const size_t number = merged.rfind('#', at);
        const std::string named = merged.substr(number, merged.find('=', number) - number);
        EXPECT_EQ(Count(merged, "," + named + ");"), 1u) << "relationships giving " << named;
    }
}

// Answered keep, a type the models share is written as the first holds it,
// and its own sets are known as an object's are: a later version's set of a
// name the written type lacks is added to the type (unnamed ones by what
// they hold), one of a name it has is not, whatever GlobalId it carries,
// and a model that leaves its copy of the type out adds nothing. At every
// step the state is as a filling would leave it.
TEST_F(ManyModelMerge, AKeptTypeTakesALaterVersionsOwnSetsOfNewNames) {
    if (!fs::exists(Example())) GTEST_SKIP() << "no example model at " << Example();
    std::string text = ReadAll(Example());
    // The ground slab typed by a type holding a set of its own.
    text.insert(text.rfind("ENDSEC;"),
                "#120=IFCPROPERTYSINGLEVALUE('LoadBearing',$,IFCBOOLEAN(.T.),$);\n"
                "#121=IFCPROPERTYSET('1SlabTypeSet0000000000',#5,'Pset_SlabCommon',$,(#120));\n"
                "#122=IFCSLABTYPE('2SlabType0000000000000',#5,'Floor slab',$,$,(#121),$,$,$,.FLOOR.);\n"
                "#123=IFCRELDEFINESBYTYPE('3SlabTyping00000000000',#5,$,$,(#89),#122);\n");
    // A later version: the type's sets are `sets`, those the text lacks
    // given in `more`.
    auto version = [](std::string base, const std::string& sets, const std::string& more) {
        const std::string own = "$,$,(#121),$,$,$,.FLOOR.";
        base.replace(base.find(own), own.size(), "$,$,(" + sets + "),$,$,$,.FLOOR.");
        base.insert(base.rfind("ENDSEC;"), more);
        return base;
    };
    const std::string extra = "#124=IFCPROPERTYSINGLEVALUE('Span',$,IFCLABEL('S1'),$);\n"
                              "#125=IFCPROPERTYSET('1SlabTypeExtra00000000',#5,'Pset_SlabExtra',$,(#124));\n";
    const std::string withExtra = version(text, "#121,#125", extra);
    auto rewritten = [](std::string base, const std::vector<std::pair<std::string, std::string>>& edits) {
        for (const auto& [what, with] : edits) base.replace(base.find(what), what.size(), with);
        return base;
    };
    // The type's set again, under another GlobalId and with another value.
    const std::string reexported = rewritten(text, {{"1SlabTypeSet0000000000", "1SlabTypeSetAgain00000"},
                                                    {"IFCBOOLEAN(.T.)", "IFCBOOLEAN(.F.)"}});
    auto unnamed = [](int number, const char* globalId, const char* value) {
        const std::string n = std::to_string(number);
        return "#" + n + "=IFCPROPERTYSINGLEVALUE('Finish',$,IFCLABEL('" + value + "'),$);\n#" +
               std::to_string(number + 1) + "=IFCPROPERTYSET('" + globalId + "',#5,$,$,(#" + n + "));\n";
    };
    const std::string withUnnamed = version(text, "#121,#127", unnamed(126, "1SlabTypeUnnamed000000", "F1"));
    std::string withWallSet = text;
    withWallSet.insert(withWallSet.rfind("ENDSEC;"),
                       "#124=IFCRELDEFINESBYPROPERTIES('3SlabSetToWall00000000',#5,$,$,(#46),#121);\n");
    struct Later {
        std::string text;
        bool slabLeftOut;  // and with it its type, which types nothing else
    };
    const struct {
        const char* name;
        std::string first;
        std::vector<Later> later;
        std::multiset<std::string> sets;  // the names of the written type's sets
        std::vector<std::pair<std::string, size_t>> counts;
        bool firstLeavesTheSlabOut = false;
    } rows[] = {
        {"a set of a new name", text, {{withExtra, false}}, {"'Pset_SlabCommon'", "'Pset_SlabExtra'"},
         {{"IFCLABEL('S1')", 1u}}},
        {"a set of the name the type has, under another GlobalId", text, {{reexported, false}},
         {"'Pset_SlabCommon'"}, {{"IFCBOOLEAN(.F.)", 0u}, {"1SlabTypeSetAgain", 0u}}},
        {"the same set again and a set of a new name, in a third model", text,
         {{withExtra, false},
          {version(reexported, "#121,#125,#127",
                   rewritten(extra, {{"1SlabTypeExtra00000000", "1SlabTypeExtraAgain000"}}) +
                       "#126=IFCPROPERTYSINGLEVALUE('Depth',$,IFCLABEL('D1'),$);\n"
                       "#127=IFCPROPERTYSET('1SlabTypeMore000000000',#5,'Pset_SlabMore',$,(#126));\n"),
           false}},
         {"'Pset_SlabCommon'", "'Pset_SlabExtra'", "'Pset_SlabMore'"},
         {{"IFCLABEL('S1')", 1u}, {"IFCLABEL('D1')", 1u}, {"1SlabTypeExtraAgain", 0u}}},
        // Unnamed, a set is known by what it holds, whatever its GlobalId.
        {"unnamed sets, one holding what the type's holds", withUnnamed,
         {{version(text, "#121,#127,#129",
                   unnamed(126, "1SlabTypeUnnamedAgain0", "F1") + unnamed(128, "1SlabTypeUnnamedOther0", "F2")),
           false}},
         {"'Pset_SlabCommon'", "$", "$"}, {{"IFCLABEL('F1')", 1u}, {"IFCLABEL('F2')", 1u}}},
        {"a later model that leaves the type out", text, {{withExtra, true}}, {"'Pset_SlabCommon'"},
         {{"'Pset_SlabExtra'", 0u}, {"IFCLABEL('S1')", 0u}}},
        // The first model writes the type's set for a wall while its slab,
        // and the type with it, stay out; two later models keep the type.
        {"the type's set a wall's too, the type left out of the first and kept by two later", withWallSet,
         {{withWallSet, false}, {withWallSet, false}}, {"'Pset_SlabCommon'"}, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto target = LoadText(row.first, "first.ifc");
        if (row.firstLeavesTheSlabOut) {
            target->container->ResetAllMarkers();
            ObjectList slab{{89, 25}};
            ObjectList kept;
            for (int32_t object : {46, 56, 66, 76, 102}) kept.emplace_back(object, 25);
            ASSERT_TRUE(target->DeleteObjects(slab, kept, false, false, 3));
        }
        guidAnswer = 0;
        for (size_t k = 0; k < row.later.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k + 1));
            const int offset = 1000 * static_cast<int>(k + 1);
            auto later = LoadText(Renumbered(row.later[k].text, offset), "later" + std::to_string(k) + ".ifc");
            if (row.later[k].slabLeftOut) {
                later->container->ResetAllMarkers();
                ObjectList slab{{89 + offset, 25 + offset}};
                ObjectList kept;
                for (int32_t object : {46, 56, 66, 76, 102}) kept.emplace_back(object + offset, 25 + offset);
                ASSERT_TRUE(later->DeleteObjects(slab, kept, false, false, 4));
            }
            ASSERT_TRUE(target->Merge(*later, stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
            EXPECT_EQ(Differences(target->MergeState()->Held(), Refilled(*target)), "");
        }
        guidAnswer = -1;
        const std::string merged = Written(*target, "merged.ifc");
        EXPECT_EQ(Count(merged, "=IFCSLABTYPE("), 1u);
        const size_t at = merged.find("=IFCSLABTYPE(");
        ASSERT_NE(at, std::string::npos);
        const std::string type = merged.substr(at + 13, merged.find(";\n", at) - at - 14);
        std::multiset<std::string> sets;
        const std::vector<std::vector<int32_t>> named = NamedByAttribute(type);
        for (int32_t number : named.at(5)) {
            const std::string label = "\n#" + std::to_string(number) + "=IFCPROPERTYSET(";
            const size_t set = ("\n" + merged).find(label);
            ASSERT_NE(set, std::string::npos) << type;
            // The name follows the GlobalId and the owner history.
            const size_t name = merged.find(',', merged.find(',', set + label.size() - 1) + 1) + 1;
            sets.insert(merged.substr(name, merged.find(',', name) - name));
        }
        EXPECT_EQ(sets, row.sets) << type;
        EXPECT_EQ(Count(merged, "=IFCPROPERTYSET("), 1 + row.sets.size()) << merged;  // the walls' and the type's
        for (const auto& [what, times] : row.counts) EXPECT_EQ(Count(merged, what), times) << what;
        const validity::Report report = validity::CheckStepText(ReadAll(dir / "merged.ifc"));
        EXPECT_TRUE(report.Valid()) << report.Describe();
    }
}

// ---- small keep forms, merged in process ----

// The project, site, building, storeys S1 (#15) and S2 (#19), walls W1
// (#22), W2 (#24) and W3 (#26) contained in S1 and typed by WT1, and a set
// of W1's.
const std::string kSmallModel = std::string(testsupport::kTwoStoreys) +
    "#28=IFCWALLTYPE('0WallType0000000000001',#5,'WT1',$,$,$,$,$,$,.STANDARD.);\n"
    "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#26),#15);\n"
    "#42=IFCRELDEFINESBYTYPE('0Typing000000000000001',#5,$,$,(#22,#24,#26),#28);\n"
    "#50=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v'),$);\n"
    "#51=IFCPROPERTYSET('0SetA00000000000000001',#5,'Pset_A',$,(#50));\n"
    "#52=IFCRELDEFINESBYPROPERTIES('0GivesA000000000000001',#5,$,$,(#22),#51);\n";

// A later version of it that moves W1 to S2 under a containment of its own.
std::string MovedToS2() {
    std::string moved = kSmallModel;
    const std::string listed = "(#22,#24,#26),#15";
    moved.replace(moved.find(listed), listed.size(), "(#24,#26),#15");
    return moved + "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000009',#5,$,$,(#22),#19);\n";
}

// Copies of the small model merged in turn, answered keep, each copy's user
// hiding the walls given (by number) as the command line's --hide does.
struct KeepForm {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::vector<int32_t>> hidden;  // of each file
};

const std::vector<KeepForm>& KeepForms() {
    const std::vector<int32_t> walls = {22, 24, 26};
    static const std::vector<KeepForm> forms = {
        {"a later version moving a wall to another storey", {kSmallModel, MovedToS2()}, {{}, {}}},
        {"a later version moving a wall the first copy hides", {kSmallModel, MovedToS2()}, {{22}, {}}},
        {"the walls hidden in the first of two copies", {kSmallModel, kSmallModel}, {walls, {}}},
        {"three copies, the walls hidden in the first two", {kSmallModel, kSmallModel, kSmallModel},
         {walls, walls, {}}},
        // The place is taken at the second step, over the index the first
        // left.
        {"a third copy moving a wall the first two hide", {kSmallModel, kSmallModel, MovedToS2()},
         {{22}, {22}, {}}},
    };
    return forms;
}

class SmallKeepMerge : public ManyModelMerge {
protected:
    void SetUp() override {
        ManyModelMerge::SetUp();
        if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    }
    // The form's copies read, each with its hidden walls left out.
    std::vector<std::unique_ptr<IfcModel>> Loaded(const KeepForm& form) {
        IFC::MainContainer::ResetUniqueMarker();
        std::vector<std::unique_ptr<IfcModel>> models;
        for (size_t k = 0; k < form.files.size(); ++k) {
            models.push_back(LoadText(StepFile(form.files[k], "IFC4"), "copy" + std::to_string(k + 1) + ".ifc"));
            if (form.hidden[k].empty()) continue;
            // What the host's tree holds, each under the object above it.
            ObjectList toDelete, toKeep{{13, 11}, {14, 13}, {15, 14}, {19, 14}};
            for (int32_t wall : {22, 24, 26}) {
                const bool hidden = std::count(form.hidden[k].begin(), form.hidden[k].end(), wall) != 0;
                (hidden ? toDelete : toKeep).emplace_back(wall, 15);
            }
            models.back()->container->ResetAllMarkers();
            EXPECT_TRUE(models.back()->DeleteObjects(toDelete, toKeep, false, false,
                                                     static_cast<int>(form.files.size())));
        }
        return models;
    }
};

// Each step of each form leaves the merge's state as a new filling of the
// merged model would: a step that takes members out of the first model's
// relationships (the wall a later version moved) indexes them as they are
// left.
TEST_F(SmallKeepMerge, EachStepLeavesItsStateAsARefillWould) {
    for (const KeepForm& form : KeepForms()) {
        SCOPED_TRACE(form.name);
        std::vector<std::unique_ptr<IfcModel>> models = Loaded(form);
        guidAnswer = 0;
        for (size_t k = 1; k < models.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            ASSERT_TRUE(models[0]->Merge(*models[k], stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
            EXPECT_EQ(Differences(models[0]->MergeState()->Held(), Refilled(*models[0])), "");
        }
        guidAnswer = -1;
    }
}

// The progress answers a step polls for a stop, counted, each with the pass
// that polled (the model's polls name it); the poll answered "stop" (0:
// none) comes with a Yes to the question whether to cancel.
struct CountedPolls {
    int asked = 0;
    int stopAt = 0;
    platform::ScriptedMessageBoxes* boxes = nullptr;
    const IfcModel* model = nullptr;
    std::vector<std::string> passOf;  // of each poll
    void Start(const IfcModel* polled, int stop) {
        asked = 0;
        stopAt = stop;
        model = polled;
        passOf.clear();
    }
};
CountedPolls stopPolls;

bool AnswerStopAtOnePoll(int, int, const std::wstring*, bool, int) {
    stopPolls.passOf.push_back(stopPolls.model ? stopPolls.model->Stops().PassName() : "");
    if (++stopPolls.asked != stopPolls.stopAt) return true;
    stopPolls.boxes->answers.push_back(platform::BoxAnswer::Yes);
    return false;
}

// The polls at which each pass polled first, by pass: a stop there is a stop
// from inside that pass.
std::map<std::string, int> FirstPollOfEachPass() {
    std::map<std::string, int> first;
    for (size_t k = 0; k < stopPolls.passOf.size(); ++k)
        if (!stopPolls.passOf[k].empty()) first.emplace(stopPolls.passOf[k], static_cast<int>(k) + 1);
    return first;
}

// The passes that the forms' steps run, each of which must poll as it walks:
// one that never asks would hold a stop for as long as it runs. The passes
// a merge step runs, on either model's container, and those of a deletion.
const char* const kMergePasses[] = {
    "PrepareMerge", "FillEntitiesGUIDmap", "FillParentsLists", "FillMarkers", "TakeSourceInstances",
    "ListTargetInstances", "DropWhatTheMergeReplaced", "RelateAsOne", "RelateOnce",
    "DefineSharedObjectsOnce", "JoinCopiesOfSetRelationships", "DropUnusedSource",
    "DropRemainsOf", "CatchUp", "EnterGlobalIds", "TakePlaces", "WithdrawRelated", "RelatingOnce",
    "NameWrittenCopiesOfLeftOutRelationships", "WithdrawMembersSaidAlready", "GiveSharedTypesTheirNewSets",
    "DropRepeatedRelations", "GiveWholesTheirSets"};
const char* const kDeletionPasses[] = {
    "ResetAllMarkers", "FillParentsLists", "ListBelongings", "MarkEntitiesAndChildrenToDelete", "MarkEntitiesAndChildrenAndParentsToSave", "PropagateDeletions",
    "ProcessPropertyRelations", "KeepTypesThatTypeNothing", "RemoveOrphans", "KeepPlacementChainsWhole",
    "DropWhatOnlyDescriptionsKeep", "KeepPartsOfKeptObjects"};

// A stop answered at the first poll of any pass of any step, every loop of a
// step polling, ends the merge there: the step reports it stopped, no later step runs,
// nothing more is polled or asked, and the merged model keeps no state of
// the merge (the driver writes nothing of a stopped merge).
TEST_F(SmallKeepMerge, AStopAtAnyPollEndsTheMerge) {
    stopPolls.boxes = &boxes;
    // The form's steps merged in turn until one reports it stopped, the
    // poll given answered "stop": how many succeeded, and the merged model.
    struct Run {
        size_t steps = 0;
        std::unique_ptr<IfcModel> target;
    };
    auto merged = [&](const KeepForm& form, int stopAt) {
        std::vector<std::unique_ptr<IfcModel>> models = Loaded(form);
        models[0]->SetStopPollInterval(1);
        stopPolls.Start(models[0].get(), stopAt);
        guidAnswer = 0;
        Run run;
        while (run.steps + 1 < models.size() &&
               models[0]->Merge(*models[run.steps + 1], AnswerStopAtOnePoll, [](int) { return 0; },
                                &localisationTexts, 0, false))
            ++run.steps;
        guidAnswer = -1;
        run.target = std::move(models[0]);
        return run;
    };
    std::set<std::string> polled;
    for (const KeepForm& form : KeepForms()) {
        SCOPED_TRACE(form.name);
        const size_t steps = form.files.size() - 1;
        ASSERT_EQ(merged(form, 0).steps, steps);
        const int polls = stopPolls.asked;
        ASSERT_GT(polls, 0);
        // A stop at each pass's first poll, and at the last: a stop from
        // inside every pass, and one as the form's last step ends.
        std::set<int> stops{polls};
        for (const auto& [pass, poll] : FirstPollOfEachPass()) {
            polled.insert(pass);
            stops.insert(poll);
        }
        const std::vector<std::string> passes = stopPolls.passOf;
        for (const int k : stops) {
            SCOPED_TRACE("stopped at poll " + std::to_string(k) + " of " + std::to_string(polls) + " (" +
                         passes[k - 1] + ")");
            quietLevel = 0;
            const Run run = merged(form, k);
            EXPECT_LT(run.steps, steps);
            EXPECT_EQ(stopPolls.asked, k);
            EXPECT_TRUE(boxes.answers.empty()) << "the stop was not asked about";
            EXPECT_EQ(quietLevel, 2);
            EXPECT_EQ(run.target->MergeState(), nullptr);
            boxes.answers.clear();
        }
        quietLevel = 0;
    }
    // Each pass polled in one form at least: a stop comes at its first poll
    // above, from inside it.
    for (const char* pass : kMergePasses) EXPECT_TRUE(polled.count(pass)) << pass << " never polled for a stop";
}

// A GlobalId drawn afresh for each of many repeats costs far more than the
// look-up of an object: the filling of the merged file's GlobalIds polls
// for a stop as often as that cost asks, at the model's usual interval, so
// that a stop there is heeded whatever the number of repeats.
TEST_F(SmallKeepMerge, GivingManyRepeatsNewGlobalIdsPollsAsItGoes) {
    constexpr int kRepeats = 4096;
    std::string repeated = kSmallModel, listed;
    for (int k = 0; k < kRepeats; ++k) {
        const std::string number = std::to_string(1000 + k);
        repeated += "#" + number + "=IFCWALL('0Wall00000000000000001',#5,'W1',$,$,#21,$,$,$);\n";
        listed += (k ? ",#" : "#") + number;
    }
    repeated += "#999=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000002',#5,$,$,(" + listed + "),#19);\n";
    IFC::MainContainer::ResetUniqueMarker();
    std::unique_ptr<IfcModel> target = LoadText(StepFile(repeated, "IFC4"), "repeats.ifc");
    std::unique_ptr<IfcModel> source = LoadText(StepFile(kSmallModel, "IFC4"), "copy.ifc");
    stopPolls.boxes = &boxes;
    stopPolls.Start(target.get(), 0);
    guidAnswer = 0;
    ASSERT_TRUE(target->Merge(*source, AnswerStopAtOnePoll, [](int) { return 0; }, &localisationTexts, 0, false));
    guidAnswer = -1;
    const auto filling = std::count(stopPolls.passOf.begin(), stopPolls.passOf.end(), "FillEntitiesGUIDmap");
    // At most 16 fresh GlobalIds between two polls.
    EXPECT_GE(filling, kRepeats / 16) << "polls while the GlobalIds were filled";
}

// A stop answered at any poll of a deletion, at the interval the model was
// given, ends the deletion there, whichever pass polled: it returns false,
// nothing more is polled or asked, and every pass of it polls as it walks.
TEST_F(SmallKeepMerge, AStopAtAnyPollEndsTheDeletion) {
    stopPolls.boxes = &boxes;
    IFC::MainContainer::ResetUniqueMarker();
    const std::string text = StepFile(kSmallModel, "IFC4");
    // The deletion of the walls #22 and #26, the driver's passes before it
    // (the markers reset, the parts of the kept objects) included; the
    // interval given, stopped at poll `stopAt` (0: none). True when it ran
    // to its end.
    auto deleted = [&](int interval, int stopAt) {
        std::unique_ptr<IfcModel> model = LoadText(text, "copy.ifc");
        model->SetLocalization();
        model->SetStopPollInterval(interval);
        model->progressCallback = AnswerStopAtOnePoll;
        stopPolls.Start(model.get(), stopAt);
        ObjectList toDelete{{22, 15}, {26, 15}}, toKeep{{13, 11}, {14, 13}, {15, 14}, {19, 14}, {24, 15}};
        const IfcModel::StopScope step(*model);
        model->container->ResetAllMarkers();
        model->KeepPartsOfKeptObjects(toKeep, toDelete, {});
        return !model->Stops().Stopped() && model->DeleteObjects(toDelete, toKeep, false, true, 1);
    };
    for (int interval : {1, 3}) {
        SCOPED_TRACE("polled once in " + std::to_string(interval) + " asks");
        ASSERT_TRUE(deleted(interval, 0));
        const int polls = stopPolls.asked;
        ASSERT_GT(polls, 0);
        if (interval == 1) {
            const std::map<std::string, int> firstPolls = FirstPollOfEachPass();
            for (const char* pass : kDeletionPasses)
                EXPECT_TRUE(firstPolls.count(pass)) << pass << " never polled for a stop";
        }
        const std::vector<std::string> passes = stopPolls.passOf;
        for (int k = 1; k <= polls; ++k) {
            SCOPED_TRACE("stopped at poll " + std::to_string(k) + " of " + std::to_string(polls) + " (" +
                         passes[k - 1] + ")");
            quietLevel = 0;
            EXPECT_FALSE(deleted(interval, k));
            EXPECT_EQ(stopPolls.asked, k);
            EXPECT_TRUE(boxes.answers.empty()) << "the stop was not asked about";
            EXPECT_EQ(quietLevel, 2);
            boxes.answers.clear();
        }
        quietLevel = 0;
    }
}

}  // namespace
