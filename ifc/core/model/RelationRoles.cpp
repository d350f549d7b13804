#include "ifc/core/model/RelationRoles.h"

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/store/IfcEntity.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/SchemaClasses.h"

#include <cwchar>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

using IFC::IfcEntity;

namespace {

// The rules kept in every schema beside what the schemas bound, each for
// the class itself: a subtype may say more than its rule knows.
const OnceRule kKeptInEverySchema[] = {
    {L"IfcRelAggregates", OnceRole::RelatedMembers, false},
    {L"IfcRelDefinesByType", OnceRole::RelatedMembers, true},
    // A material may be associated by several relationships, an object with
    // one material definition only. Classifications and other associations
    // may be several.
    {L"IfcRelAssociatesMaterial", OnceRole::RelatedMembers, false},
};

const OnceRule* KeptRuleOf(const wchar_t* name) {
    for (const OnceRule& rule : kKeptInEverySchema)
        if (std::wcscmp(rule.type, name) == 0) return &rule;
    return nullptr;
}

// Whether the declarer of a kind holds its relating instance once: the one
// it must name beside its list (a type), or, where it holds both of those
// it must name (a port is connected to one port either way), the first.
bool BoundsRelatingToOne(const IFC::SchemaClass& declarer) {
    return declarer.Is(IFC::kHoldsRelatingOnce) ||
           (declarer.Is(IFC::kHoldsRelatedOnce) && declarer.Is(IFC::kHoldsFirstOnce));
}

// Whether the merge holds the class's relating instance to one relationship
// across its models: where the schema bounds it, and for a class that gives
// sets (each set is given by one relationship; where the schema does not
// bound it, a model's own two stand, OneOfItsModelsDefiners).
bool HoldsRelatingOnce(const IFC::SchemaClass& cls, const IFC::SchemaClass& declarer) {
    return BoundsRelatingToOne(declarer) || cls.Is(IFC::kGivesSets);
}

// Where the rule says more, the kind holds it too.
void Join(OnceRule& rule, const OnceRule& more) {
    if (rule.related == OnceRole::None) rule.related = more.related;
    rule.relatingOnce = rule.relatingOnce || more.relatingOnce;
}

struct Kinds {
    std::vector<OnceRule> rules;
    std::unordered_map<const IFC::SchemaClass*, int> ofClass;

    Kinds() {
        std::unordered_map<const IFC::SchemaClass*, int> ofDeclarer;
        std::unordered_map<std::wstring_view, int> kept;
        for (const IFC::SchemaClassTable* table : IFC::ClassTables())
            for (size_t i = 0; i < table->count; ++i) {
                const IFC::SchemaClass& cls = table->classes[i];
                const OnceRule* keptRule = KeptRuleOf(cls.name);
                const IFC::SchemaClass* declarer = &cls;
                while (declarer->Is(IFC::kHoldsOnceAsSupertype) && declarer->supertype) declarer = declarer->supertype;
                const bool single = declarer->Is(IFC::kHoldsRelatedOnce) || declarer->Is(IFC::kHoldsFirstOnce);
                const OnceRule bounded = {declarer->name,
                                          declarer->Is(IFC::kHoldsMembersOnce) ? OnceRole::RelatedMembers
                                          : single                             ? OnceRole::RelatedSingle
                                                                               : OnceRole::None,
                                          HoldsRelatingOnce(cls, *declarer),
                                          !declarer->Is(IFC::kHoldsRelatedOnce) && declarer->Is(IFC::kHoldsFirstOnce)};
                int kind = -1;
                if (bounded.related != OnceRole::None || bounded.relatingOnce) {
                    auto [slot, fresh] = ofDeclarer.try_emplace(declarer, static_cast<int>(rules.size()));
                    if (fresh) rules.push_back(bounded);
                    kind = slot->second;
                    if (keptRule) Join(rules[kind], *keptRule);
                } else if (keptRule) {
                    auto [slot, fresh] = kept.try_emplace(keptRule->type, static_cast<int>(rules.size()));
                    if (fresh) rules.push_back(*keptRule);
                    kind = slot->second;
                }
                if (kind >= 0) ofClass.emplace(&cls, kind);
            }
    }
};

const Kinds& TheKinds() {
    static const Kinds kinds;
    return kinds;
}

}  // namespace

int RelatedOnceKinds() { return static_cast<int>(TheKinds().rules.size()); }

const OnceRule& RelatedOnceRule(int kind) { return TheKinds().rules[static_cast<size_t>(kind)]; }

int RelatedOnceKind(IfcEntity* x) {
    if (!x) return -1;
    static IFC::PointerTable<const std::type_info*, int> kinds;
    const std::type_info* cls = &typeid(*x);
    return kinds.Get(cls, [x] {
        const Kinds& all = TheKinds();
        auto found = all.ofClass.find(IFC::SchemaClassOf(x));
        return found == all.ofClass.end() ? -1 : found->second;
    });
}

bool RelatesAListToOneEnd(IfcEntity* relation) {
    const int kind = RelatedOnceKind(relation);
    return (kind >= 0 && RelatedOnceRule(kind).related == OnceRole::RelatedMembers) ||
           IFC::IsOfKind(relation, IFC::kJoinsMembersOneByOne);
}

bool SchemaHoldsRelatingOnce(IfcEntity* relation) {
    if (!relation) return false;
    static IFC::PointerTable<const std::type_info*, bool> bounded;
    return bounded.Get(&typeid(*relation), [relation] {
        const IFC::SchemaClass* declarer = IFC::SchemaClassOf(relation);
        while (declarer && declarer->Is(IFC::kHoldsOnceAsSupertype) && declarer->supertype) declarer = declarer->supertype;
        return declarer && BoundsRelatingToOne(*declarer);
    });
}

RelationEnds EndsOf(IfcEntity* relation, bool withResources) {
    RelationEnds ends;
    EndsOf(relation, withResources, ends);
    return ends;
}

namespace {

// Hands each end of the relationship to take(end, isMember), in the order
// of its references: the one reading of ends that EndsOf and HeldOnce share.
template <typename Take>
void ForEachEnd(IfcEntity* relation, bool withResources, Take take) {
    static IFC::NamedClasses histories({L"IfcOwnerHistory"}, IFC::NamedClasses::Match::Exactly);
    thread_local IFC::ReferenceQueue queue;
    queue.clear();
    relation->CollectReferences(queue);
    for (const IFC::ReferenceEntry& entry : queue) {
        IfcEntity* e = entry.entity;
        if (!e) continue;
        if (IFC::IsResource(e) && (!withResources || entry.optional || histories.Contains(e))) continue;
        take(e, entry.optional && !entry.inTypedValue);
    }
}

}  // namespace

void EndsOf(IfcEntity* relation, bool withResources, RelationEnds& ends) {
    ends.relating.clear();
    ends.members.clear();
    ForEachEnd(relation, withResources,
               [&](IfcEntity* e, bool member) { (member ? ends.members : ends.relating).push_back(e); });
}

IfcEntity* SingleOf(IfcEntity* relation, const std::vector<IfcEntity*>& relating) {
    if (relating.empty()) return nullptr;
    const int kind = RelatedOnceKind(relation);
    return kind >= 0 && RelatedOnceRule(kind).singleFirst ? relating.front() : relating.back();
}

std::vector<IfcEntity*> HeldOnce(IfcEntity* relationship, OnceRole role) {
    // Asked of every relationship a pass reads: only the role's ends are kept.
    const bool ofMembers = role == OnceRole::RelatedMembers;
    std::vector<IfcEntity*> held;
    ForEachEnd(relationship, false, [&](IfcEntity* e, bool member) {
        if (member == ofMembers) held.push_back(e);
    });
    if (role == OnceRole::RelatedSingle && held.size() > 1) return {SingleOf(relationship, held)};
    return held;
}
