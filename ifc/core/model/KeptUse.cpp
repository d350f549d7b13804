#include "ifc/core/model/KeptUse.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

namespace {

// Whether something besides descriptions refers to x: then x is what a
// description describes (a representation, a solid of one), not its own.
// A style is always a description's own, though a styled item of a
// material's styled representation names it too: it goes with every styled
// item that stays, or a kept item's styled item would lose its styles.
bool Described(IfcEntity* x) {
    return !IsOfKind(x, kStyleClass) && std::any_of(x->parents.begin(), x->parents.end(), [](IfcEntity* p) {
               return p && (!p->parents.empty() || !IsResource(p));
           });
}

// Whether x is what a left-out instance is made of or holds (a property of
// a left-out wall's set): something besides descriptions that names it is
// not written.
bool DataOfALeftOutInstance(IfcEntity* x) {
    return std::any_of(x->parents.begin(), x->parents.end(), [](IfcEntity* p) {
        return p && p->marker == MarkerDeleted && (!p->parents.empty() || !IsResource(p));
    });
}

// Whether a description is made of what it names rather than describing
// it: a representation item other than a styled item (a curve and its
// segments, a polyline and its points, a face set) that nothing refers to.
// Written, it keeps every member of its lists, whoever else used them: a
// segmented curve whose segments a replaced segment's representation also
// drew keeps them, or it would be written with fewer than its schema asks.
bool MadeOfWhatItNames(IfcEntity* d) {
    static NamedClasses items({L"IfcRepresentationItem"}, NamedClasses::Match::OrSubtype);
    static NamedClasses styled({L"IfcStyledItem"}, NamedClasses::Match::OrSubtype);
    return items.Contains(d) && !styled.Contains(d);
}

// Whether `list` is of the class the schema requires to list an instance
// of `member`'s class (SchemaClass::listedBy).
bool ListsAsTheSchemaRequires(IfcEntity* list, const SchemaClass* member) {
    if (!list || !member || !member->listedBy) return false;
    const SchemaClass* of = SchemaClassOf(list);
    return of && of->IsA(*member->listedBy);
}

// Whether one of the lists that x's schema requires to name x is among
// those `chosen` says.
bool ListedByOneOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& chosen) {
    const SchemaClass* cls = SchemaClassOf(x);
    if (!cls || !cls->listedBy) return false;
    return std::any_of(x->parents.begin(), x->parents.end(),
                       [&](IfcEntity* p) { return ListsAsTheSchemaRequires(p, cls) && chosen(p); });
}

}  // namespace

ListPlaces::ListPlaces(std::function<void(const std::function<void(IfcEntity*)>&)> instances,
                       std::function<void(IfcEntity*, IfcEntity*)> take)
    : instances(std::move(instances)), take(std::move(take)) {}

ListPlaces::~ListPlaces() = default;

IfcEntity* ListPlaces::PlaceOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled) {
    // Most merges ask nothing: the members are read only when one needs a
    // place, once for the pass.
    if (!keys) {
        keys = std::make_unique<ContentKeys>();
        instances([&](IfcEntity* m) {
            if (m && settled(m) && ListedByOneOf(m, settled)) members.try_emplace(keys->Of(m), m);
        });
    }
    auto found = members.find(keys->Of(x));
    return found == members.end() ? nullptr : found->second;
}

bool OnlyListOfAMember(IfcEntity* list, IfcEntity* member, const std::function<bool(IfcEntity*)>& written) {
    // Asked of every reference of every orphan: most members are of no
    // such class, which answers before the list's class is looked up.
    const SchemaClass* cls = SchemaClassOf(member);
    if (!cls || !cls->listedBy) return false;
    if (!ListsAsTheSchemaRequires(list, cls) || !written(member)) return false;
    return !ListedByOneOf(member, [&](IfcEntity* p) { return p != list && written(p); });
}

void DropWhatKeptObjectsDoNotUse(const std::vector<IfcEntity*>& scope,
                                 const std::function<bool(IfcEntity*)>& written,
                                 const std::function<void(IfcEntity*)>& drop, StopPolls* stops,
                                 ListPlaces* places) {
    auto stopAsked = [stops] { return stops && stops->Asked(); };
    const int32_t open = NewVisitStamp();  // in the scope, not known to be used
    const int32_t used = NewVisitStamp();
    // Used, but in need of a list that none written holds: decided once all
    // else is (`places` only).
    const int32_t awaitingPlace = NewVisitStamp();
    const int32_t placed = NewVisitStamp();  // written as a written list's member
    std::vector<IfcEntity*> decided;
    for (IfcEntity* x : scope) {
        if (stopAsked()) return;
        if (!x || x->visitStamp == open || !IsResource(x) || !written(x)) continue;
        x->visitStamp = open;
        decided.push_back(x);
    }
    // A description of what is in question is in question too: left out,
    // it would keep what it names for nobody.
    const size_t scoped = decided.size();
    for (size_t i = 0; i < scoped && !stopAsked(); ++i)
        for (IfcEntity* p : decided[i]->parents)
            if (p && p->parents.empty() && p->visitStamp != open && IsResource(p) && written(p)) {
                p->visitStamp = open;
                decided.push_back(p);
            }
    auto inScope = [&](IfcEntity* x) {
        return x->visitStamp == open || x->visitStamp == used || x->visitStamp == awaitingPlace ||
               x->visitStamp == placed;
    };
    auto settled = [&](IfcEntity* x) { return !inScope(x) && written(x); };

    // What a used instance cannot be written without though it names it
    // not: the instance its schema requires to list it (a segment's
    // composite curve, a face's face set), where none that lists it is
    // written yet. A kept alignment segment drawn by a curve segment so
    // keeps the curve of the hidden alignment's axis, or the segment would
    // be written in no curve.
    auto listNeeded = [&](IfcEntity* y) -> IfcEntity* {
        const SchemaClass* cls = SchemaClassOf(y);
        if (!cls || !cls->listedBy) return nullptr;
        IfcEntity* openList = nullptr;
        for (IfcEntity* p : y->parents) {
            if (!ListsAsTheSchemaRequires(p, cls)) continue;
            if (p->visitStamp == used || (!inScope(p) && written(p))) return nullptr;
            if (!openList && p->visitStamp == open) openList = p;
        }
        return openList;
    };
    ReferenceLister lister;
    // A description not yet used waits on the described instances it names
    // that are not used yet: the first of them that becomes used makes it
    // used (each description is looked at once, and once more per instance
    // it waits on, whatever the order of the file).
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> waiting;
    std::vector<IfcEntity*> ready;
    std::vector<IfcEntity*> stack;
    // A member in need of a list waits for the rest to be decided: a list
    // written for another reason holds it, or it takes the place of a
    // written member that holds the same; only then does it keep its own.
    std::vector<IfcEntity*> awaiting;
    std::vector<std::pair<IfcEntity*, IfcEntity*>> placings;
    // The lists kept only for a member that needs one, and what they bring:
    // each member of such a list takes a written member's place where one
    // holds the same, so that the list brings only what is its own.
    std::unordered_set<IfcEntity*> keptForAMember;
    auto takesPlace = [&](IfcEntity* member, IfcEntity* list) {
        if (!ListsAsTheSchemaRequires(list, SchemaClassOf(member))) return false;
        IfcEntity* place = places->PlaceOf(member, settled);
        if (!place) return false;
        member->visitStamp = placed;
        placings.emplace_back(member, place);
        return true;
    };
    // `now` is used with its list without waiting.
    auto use = [&](IfcEntity* x, IfcEntity* now = nullptr) {
        x->visitStamp = used;
        stack.push_back(x);
        while (!stack.empty() && !stopAsked()) {
            IfcEntity* y = stack.back();
            stack.pop_back();
            if (places && y != now && listNeeded(y)) {
                y->visitStamp = awaitingPlace;
                awaiting.push_back(y);
                continue;
            }
            if (!waiting.empty()) {
                auto waiters = waiting.find(y);
                if (waiters != waiting.end()) {
                    ready.insert(ready.end(), waiters->second.begin(), waiters->second.end());
                    waiting.erase(waiters);
                }
            }
            const bool keptForItsMember = !keptForAMember.empty() && keptForAMember.count(y) != 0;
            for (IfcEntity* r : lister.Of(y)) {
                if (r->visitStamp != open || (keptForItsMember && takesPlace(r, y))) continue;
                r->visitStamp = used;
                stack.push_back(r);
                // What such a list brings (the base curve of a gradient
                // curve) is brought for its member too.
                if (keptForItsMember) keptForAMember.insert(r);
            }
            if (IfcEntity* list = listNeeded(y)) {
                list->visitStamp = used;
                stack.push_back(list);
                if (places) keptForAMember.insert(list);
            }
        }
    };

    // What the written objects, and what stays outside the scope, use.
    std::vector<IfcEntity*> descriptions;
    for (IfcEntity* x : decided) {
        if (stopAsked()) return;
        if (x->visitStamp != open) continue;
        if (x->parents.empty()) {
            descriptions.push_back(x);
        } else if (std::any_of(x->parents.begin(), x->parents.end(), [&](IfcEntity* p) {
                       return p && (!IsResource(p) || !inScope(p)) && written(p);
                   })) {
            use(x);
        }
    }

    // A relationship among resources that makes a used resource a whole of
    // others (a composite material of its constituents) keeps them all,
    // whoever else used them: what a kept material is made of does not
    // depend on which other objects were left out.
    auto keptWhole = [&](IfcEntity* d) {
        IfcEntity* whole = d->WholeOfRelatedResources();
        return whole && (whole->visitStamp == used || (!inScope(whole) && written(whole)));
    };

    // A description that describes what is used is used itself, with its
    // own instances; one may then make another one used. `named` holds the
    // references of the description looked at as a list of its own: use()
    // lists those of others.
    std::vector<IfcEntity*> named;
    ReferenceLister requiredOf;
    auto take = [&](IfcEntity* d) {  // `named` holds d's references
        d->visitStamp = used;
        const bool whole = keptWhole(d) || MadeOfWhatItNames(d);
        for (IfcEntity* r : named)
            if (r->visitStamp == open && (whole || !Described(r))) use(r);
        // What it names through a required attribute is used with it,
        // whoever else named it: an unlisted placement's axis that a later
        // model's context, joined with the written one, named too. Left
        // out, it would leave the attribute unset. A left-out object's data
        // goes with that object, and a relationship among resources that
        // needs it (one property's dependency on another) with them.
        for (IfcEntity* r : requiredOf.Of(d, true))
            if (r->visitStamp == open && !DataOfALeftOutInstance(r)) use(r);
    };
    // The descriptions that what was used since made used.
    auto takeReady = [&] {
        while (!ready.empty()) {
            IfcEntity* next = ready.back();
            ready.pop_back();
            if (next->visitStamp != open) continue;
            named = lister.Of(next);
            take(next);
        }
    };
    for (IfcEntity* d : descriptions) {
        if (stopAsked()) return;
        if (d->visitStamp != open) continue;
        named = lister.Of(d);
        const bool describesUsed = keptWhole(d) || std::any_of(named.begin(), named.end(), [&](IfcEntity* r) {
            return IsResource(r) ? r->visitStamp == used && Described(r) : written(r);
        });
        if (!describesUsed) {
            IfcEntity* whole = d->WholeOfRelatedResources();
            for (IfcEntity* r : named)
                if (IsResource(r) && (r->visitStamp == open || r->visitStamp == awaitingPlace) &&
                    (Described(r) || r == whole))
                    waiting[r].push_back(d);
            continue;
        }
        take(d);
        takeReady();
    }
    // What awaits a list: held by one used meanwhile, it is used as any
    // other; else it takes a written member's place, or keeps its own list.
    // Every member that can take a place takes it before any keeps its own:
    // a list kept for one member (a version's changed segment) then names
    // the others' places, and brings nothing else they would.
    std::vector<IfcEntity*> round, keepingTheirOwn;
    while (!awaiting.empty() && !stopAsked()) {
        round.swap(awaiting);
        awaiting.clear();
        keepingTheirOwn.clear();
        for (IfcEntity* y : round) {
            if (y->visitStamp != awaitingPlace) continue;
            if (!listNeeded(y)) {
                use(y, y);
                takeReady();
            } else if (IfcEntity* place = places->PlaceOf(y, settled)) {
                y->visitStamp = placed;
                placings.emplace_back(y, place);
            } else {
                keepingTheirOwn.push_back(y);
            }
        }
        for (IfcEntity* y : keepingTheirOwn) {
            if (y->visitStamp != awaitingPlace) continue;
            use(y, y);
            takeReady();
        }
    }
    // Stopped, nothing is decided: what is left open was not looked at.
    if (stops && stops->Stopped()) return;
    for (const auto& [x, place] : placings) places->Take(x, place);
    for (IfcEntity* x : decided) {
        if (stopAsked()) return;
        if (x->visitStamp == open) drop(x);
    }
}

}  // namespace IFC
