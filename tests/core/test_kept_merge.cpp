// A model merged with a copy of itself, the shared objects kept: every
// instance of the copy has one in the model, so the merge gives back the
// model, the same instances (up to numbering) as a plain read and write of
// it, and nothing the copy's relationships repeat, one row per model.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "ifc/core/services/Log.h"
#include "ifc/core/store/ModelTraversal.h"
#include "tests/core/test_ifc4x1_support.h"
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

// A file that holds one GlobalId twice (a fault of the file): each model's
// second holder is given a new GlobalId, and merged with a copy of itself the
// file still gives back its read and write, the second holder once, under
// its new GlobalId.
TEST_F(KeptSelfMerge, ARepeatedGlobalIdStaysOneObjectOfEach) {
    const fs::path example = fs::path(BREVANT_TEST_DATA_DIR) / ".." / ".." / "examples" / "site.ifc";
    if (!fs::exists(example)) GTEST_SKIP() << "no example model at " << example;
    const std::string repeated = "2Xy0Wq8nM3vB7cLk1PzR5d";  // the south wall's
    std::string text = ReadAll(example);
    const size_t east = text.find("IFCWALL('1Zm4Fv8Qj2Bx6Ws9Kd3Ht0'");
    ASSERT_NE(east, std::string::npos);
    text.replace(east + 9, 22, repeated);
    const fs::path path = dir / "repeated.ifc";
    std::ofstream(path, std::ios::binary) << text;

    auto plain = LoadPath(path);
    ASSERT_TRUE(plain->IsParsed());
    Written(*plain, "plain.ifc");
    std::string expected = ReadAll(dir / "plain.ifc");

    IFC::MainContainer::ResetUniqueMarker();
    auto target = LoadPath(path);
    auto source = LoadPath(path);
    guidAnswer = 0;
    ASSERT_TRUE(target->Merge(*source, stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
    guidAnswer = -1;
    Written(*target, "merged.ifc");
    const std::string merged = ReadAll(dir / "merged.ifc");

    EXPECT_EQ(Count(merged, "IFCWALL("), 4u);
    EXPECT_TRUE(validity::CheckStepText(merged).Valid()) << validity::CheckStepText(merged).Describe();
    // The east wall's new GlobalId stands for the repeat in what is expected.
    const size_t wall = merged.rfind("IFCWALL('", merged.find("'Wall east'"));
    ASSERT_NE(wall, std::string::npos);
    const std::string given = merged.substr(wall + 9, 22);
    EXPECT_NE(given, repeated);
    const size_t second = expected.find(repeated, expected.find(repeated) + 1);
    ASSERT_NE(second, std::string::npos);
    expected.replace(second, 22, given);
    EXPECT_EQ(validity::CompareInstances(expected, merged), "");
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

    // Merges each model into the target in turn, shared objects kept.
    void MergeInTurn(IfcModel& target, const std::vector<std::unique_ptr<IfcModel>>& sources) {
        guidAnswer = 0;
        for (const auto& source : sources)
            ASSERT_TRUE(target.Merge(*source, stepProgress, [](int) { return 0; }, &localisationTexts, 0, false));
        guidAnswer = -1;
    }
};

// What the target's GlobalId map, numbers and referrer lists hold for the
// instances it writes: the written referrers that name each.
struct TargetLists {
    std::map<std::string, IFC::IfcEntity*> globalIds;
    std::map<uint32_t, int32_t> numbers;
    std::map<IFC::IfcEntity*, std::set<IFC::IfcEntity*>> referrers;
};

TargetLists ListsOf(const IFC::MainContainer& container) {
    TargetLists lists;
    for (const auto& [globalId, x] : container.guidMap)
        if (x->marker != IFC::MarkerDeleted) lists.globalIds[std::string(globalId)] = x;
    auto written = [&](IFC::IfcEntity* p) {
        return p->marker > 0 && container.markerMap.Find(static_cast<uint32_t>(p->marker)) == p;
    };
    for (const auto& [number, x] : container.markerMap) {
        if (!x || x->marker == IFC::MarkerDeleted) continue;
        lists.numbers[number] = x->marker;
        for (IFC::IfcEntity* p : x->parents) {
            if (!p || !written(p)) continue;
            const std::vector<IFC::IfcEntity*> named = IFC::ReferencesOf(p);
            if (std::find(named.begin(), named.end(), x) != named.end()) lists.referrers[x].insert(p);
        }
    }
    return lists;
}

// Each step adds to the target's map, numbers and referrers what it brings
// (a copy's new instances, a new wall that a shared property set's
// relationship now names) and leaves them as filling them anew would.
TEST_F(ManyModelMerge, EachStepLeavesTheListsAsARebuildWould) {
    if (!fs::exists(Example())) GTEST_SKIP() << "no example model at " << Example();
    const std::string text = ReadAll(Example());
    std::string newEastWall = Renumbered(text, 2000);
    const size_t east = newEastWall.find("IFCWALL('1Zm4Fv8Qj2Bx6Ws9Kd3Ht0'");
    ASSERT_NE(east, std::string::npos);
    newEastWall.replace(east + 9, 22, "1Zm4Fv8Qj2Bx6Ws9Kd3Ht1");

    auto target = LoadPath(Example());
    std::vector<std::unique_ptr<IfcModel>> sources;
    sources.push_back(LoadText(Renumbered(text, 1000), "same.ifc"));
    sources.push_back(LoadText(WithOtherGlobalIds(Renumbered(text, 3000)), "other.ifc"));
    sources.push_back(LoadText(Renumbered(text, 4000), "again.ifc"));
    sources.push_back(LoadText(newEastWall, "east.ifc"));
    MergeInTurn(*target, sources);

    IFC::MainContainer& container = *target->container;
    const TargetLists kept = ListsOf(container);
    container.FillEntitiesGUIDmap();
    ASSERT_TRUE(container.FillParentsLists(true, 0, 100, 0, nullptr, false));
    container.FillMarkers();
    const TargetLists rebuilt = ListsOf(container);
    EXPECT_EQ(kept.globalIds.size(), rebuilt.globalIds.size());
    EXPECT_TRUE(kept.globalIds == rebuilt.globalIds);
    EXPECT_TRUE(kept.numbers == rebuilt.numbers);
    EXPECT_EQ(kept.referrers.size(), rebuilt.referrers.size());
    for (const auto& [x, referrers] : rebuilt.referrers) {
        auto found = kept.referrers.find(x);
        EXPECT_TRUE(found != kept.referrers.end() && found->second == referrers)
            << x->GetTypeName() << " #" << x->marker << " has " << referrers.size() << " written referrers, "
            << (found == kept.referrers.end() ? 0 : found->second.size()) << " kept";
    }
    // The copy under other GlobalIds adds its four walls, the last copy its
    // new east wall.
    const std::string merged = Written(*target, "merged.ifc");
    EXPECT_EQ(Count(merged, "=IFCWALL("), 4u + 1u + 4u);
}

// What a step drops (what only the replaced objects of a copy used) is
// logged by the next step, and no later step logs it again; neither does
// any step log again what the deletion left out of the first model (the
// slab's body: the slab itself is written as the first copy keeps it).
TEST_F(ManyModelMerge, EachDroppedInstanceIsLoggedOnce) {
    if (!fs::exists(Example())) GTEST_SKIP() << "no example model at " << Example();
    const std::string text = ReadAll(Example());
    auto target = LoadText(text, "t.ifc");
    target->container->ResetAllMarkers();
    ObjectList toDelete{{89, 25}};  // the ground slab
    ObjectList toKeep{{46, 25}, {56, 25}, {66, 25}, {76, 25}, {102, 25}};
    ASSERT_TRUE(target->DeleteObjects(toDelete, toKeep, false, false, 4));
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

}  // namespace
