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

// Whether something holds x (names it, descriptions aside, and
// relationships too where `relationshipsHold`) and each holder is as
// `holder` says.
bool HeldOnlyBy(IfcEntity* x, bool relationshipsHold, const std::function<bool(IfcEntity*)>& holder) {
    bool heldByOne = false;
    for (IfcEntity* p : x->parents) {
        if (!p || (p->parents.empty() && IsResource(p)) || (!relationshipsHold && IsRelationship(p))) continue;
        if (!holder(p)) return false;
        heldByOne = true;
    }
    return heldByOne;
}

// Whether x is what left-out instances are made of or hold (a property of
// a left-out wall's set): each holder was left out by the user's selection.
// A holder that keep's join replaced by the first copy's, or that another
// instance still writes, keeps its data in use. What relationships only
// name (a material, a classification reference, a document a left-out
// wall's association names) is no one's data: it is shared with whatever
// else names it.
bool DataOfALeftOutInstance(IfcEntity* x, const std::function<bool(IfcEntity*)>& leftOutByTheUser) {
    return HeldOnlyBy(x, false, leftOutByTheUser);
}

// Whether x is held only by instances the merge writes as others, replaced
// or dropped as repeats: none of them written, none left out by the user.
bool WrittenAsAnother(IfcEntity* x, const std::function<bool(IfcEntity*)>& written,
                      const std::function<bool(IfcEntity*)>& leftOutByTheUser) {
    return HeldOnlyBy(x, true, [&](IfcEntity* p) { return !written(p) && !leftOutByTheUser(p); });
}

// A relationship among resources (SchemaClasses.h): decided by its ends,
// it goes with a required end that is a left-out object's data rather than
// keeping that data for nobody, as an objectified relationship goes with
// its relating end. What says something of the others in one (a
// classification reference) is written with it, whoever else named it.
bool RelatesResources(IfcEntity* d) { return IsOfKind(d, kResourceRelationshipClass); }
bool SaysSomethingOfOthers(IfcEntity* x) { return IsOfKind(x, kSaysOfOthersClass); }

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
                       std::function<void(IfcEntity*, IfcEntity*)> take,
                       std::function<IfcEntity*(IfcEntity*)> writtenCopy)
    : instances(std::move(instances)), take(std::move(take)), writtenCopy(std::move(writtenCopy)) {}

ListPlaces::~ListPlaces() = default;

ContentKeys& ListPlaces::Keys() {
    if (!keys) keys = std::make_unique<ContentKeys>();
    return *keys;
}

IfcEntity* ListPlaces::RelationshipPlaceOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled) {
    // Read at the first question, once for the pass, as the members are.
    if (!relationships) {
        relationships = std::make_unique<std::unordered_map<ContentKeys::Key, IfcEntity*>>();
        instances([&](IfcEntity* r) {
            if (r && r->parents.empty() && settled(r) && RelatesResources(r)) relationships->try_emplace(Keys().Of(r), r);
        });
    }
    auto found = relationships->find(Keys().Of(x));
    return found == relationships->end() ? nullptr : found->second;
}

IfcEntity* ListPlaces::AlikeIn(IfcEntity* holder, IfcEntity* x, const std::function<bool(IfcEntity*)>& settled) {
    // A rooted instance is alike in what it holds besides who it is (a
    // re-export's set under another GlobalId).
    auto held = [&](IfcEntity* e) { return GlobalIdOf(e) ? Keys().OfHeldValues(e) : Keys().Of(e); };
    const ContentKeys::Key key = held(x);
    for (IfcEntity* c : ReferencesOf(holder))
        if (c != x && settled(c) && SchemaClassOf(c) == SchemaClassOf(x) && held(c) == key) return c;
    return nullptr;
}

IfcEntity* ListPlaces::WrittenCopyOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled) {
    IfcEntity* copy = writtenCopy(x);
    if (copy && copy != x && settled(copy)) return copy;
    // Dropped with no copy of its own noted (a later copy's set that its
    // relationship, a repeat of the first copy's, gave): the member alike
    // of the written copy of what named it.
    for (IfcEntity* p : x->parents) {
        if (!p || settled(p)) continue;
        IfcEntity* named = writtenCopy(p);
        if (!named || named == p || !settled(named)) continue;
        if (IfcEntity* alike = AlikeIn(named, x, settled)) return alike;
    }
    return nullptr;
}

IfcEntity* ListPlaces::PlaceInAWrittenCopy(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled) {
    if (!writtenCopy) return nullptr;
    for (IfcEntity* holder : x->parents) {
        if (!holder || (holder->parents.empty() && IsResource(holder)) || settled(holder)) continue;
        if (IfcEntity* copy = WrittenCopyOf(holder, settled))
            if (IfcEntity* alike = AlikeIn(copy, x, settled)) return alike;
    }
    return nullptr;
}

IfcEntity* ListPlaces::PlaceOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled) {
    // Most merges ask nothing: the members are read only when one needs a
    // place, once for the pass.
    if (!membersRead) {
        membersRead = true;
        instances([&](IfcEntity* m) {
            if (m && settled(m) && ListedByOneOf(m, settled)) members.try_emplace(Keys().Of(m), m);
        });
    }
    auto found = members.find(Keys().Of(x));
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
                                 const std::function<void(IfcEntity*)>& drop,
                                 const std::function<bool(IfcEntity*)>& leftOutByTheUser, StopPolls* stops,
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
    // The required ends of a relationship among resources that are a
    // left-out object's data: while one is, the relationship waits on it
    // (something used later may still use it) and, decided so, goes.
    auto leftOutEnds = [&](IfcEntity* d) {
        std::vector<IfcEntity*> ends;
        if (!RelatesResources(d)) return ends;
        for (IfcEntity* r : requiredOf.Of(d, true))
            if (r->visitStamp == open && DataOfALeftOutInstance(r, leftOutByTheUser)) ends.push_back(r);
        return ends;
    };
    // The members of a relationship among resources that it relates to its
    // required end (a material's classification reference relates the
    // material): those it names through no required single attribute. Such
    // a relationship is written while one of them is: with none used it
    // would be written with its list empty (a later copy's classification
    // of a material that the first copy's is written in place of), so it
    // waits on them, and goes when none is used. A kept whole uses all.
    auto noRelatedUsed = [&](IfcEntity* d, std::vector<IfcEntity*>& related) {
        if (keptWhole(d)) return false;
        const std::vector<IfcEntity*>& required = requiredOf.Of(d, true);
        related.clear();
        for (IfcEntity* r : lister.Of(d))
            if (std::find(required.begin(), required.end(), r) == required.end() && !SaysSomethingOfOthers(r))
                related.push_back(r);
        return !related.empty() && std::none_of(related.begin(), related.end(), [&](IfcEntity* r) {
            return r->visitStamp == used || r->visitStamp == placed || (!inScope(r) && written(r));
        });
    };
    // Whether d waits on a required end that is a left-out object's data,
    // or on what it relates.
    std::vector<IfcEntity*> related;
    auto waitsOnItsEnds = [&](IfcEntity* d) {
        const std::vector<IfcEntity*> ends = leftOutEnds(d);
        for (IfcEntity* r : ends) waiting[r].push_back(d);
        if (!ends.empty()) return true;
        if (!RelatesResources(d) || !noRelatedUsed(d, related)) return false;
        for (IfcEntity* r : related)
            if (r->visitStamp == open || r->visitStamp == awaitingPlace) waiting[r].push_back(d);
        return true;
    };
    auto take = [&](IfcEntity* d) {  // `named` holds d's references
        d->visitStamp = used;
        const bool whole = keptWhole(d) || MadeOfWhatItNames(d);
        const bool relatesResources = RelatesResources(d);
        for (IfcEntity* r : named)
            if (r->visitStamp == open && (whole || !Described(r) || (relatesResources && SaysSomethingOfOthers(r))))
                use(r);
        // What it names through a required attribute is used with it,
        // whoever else named it: an unlisted placement's axis that a later
        // model's context, joined with the written one, named too, or a
        // left-out wall's placement. Left out, it would leave the attribute
        // unset.
        for (IfcEntity* r : requiredOf.Of(d, true))
            if (r->visitStamp == open) use(r);
    };
    // The descriptions that what was used since made used.
    auto takeReady = [&] {
        while (!ready.empty()) {
            IfcEntity* next = ready.back();
            ready.pop_back();
            if (next->visitStamp != open || waitsOnItsEnds(next)) continue;
            named = lister.Of(next);
            take(next);
        }
    };
    // A later model's relationship among resources names the written copies
    // of its ends: an end that the written copy of its holder holds (a
    // property of a set the first copy's is written for, a material of an
    // association that repeats the first copy's) is written as that one.
    // Where then every end is written and a written relationship relates
    // them alike, it is written as that one, not a second time.
    std::vector<std::pair<IfcEntity*, IfcEntity*>> ends;  // each end and where it is written
    std::vector<IfcEntity*> theirs;
    auto pointAtTheWrittenCopies = [&](IfcEntity* d) {  // `named` holds d's references
        ends.clear();
        // A whole stays the later copy's own where it is not written for
        // another reason: a document, say, is the whole of one relationship
        // only.
        IfcEntity* whole = d->WholeOfRelatedResources();
        for (IfcEntity* r : named) {
            IfcEntity* at = r;
            if (r->visitStamp == open && IsResource(r) && r != whole)
                if (IfcEntity* copy = places->PlaceInAWrittenCopy(r, settled)) {
                    r->visitStamp = placed;
                    placings.emplace_back(r, copy);
                    at = copy;
                }
            ends.emplace_back(r, at);
        }
        // A required end that only what the merge writes as another held
        // (a re-export's property whose set is written as the first copy's),
        // with no copy found there, is written nowhere: the relationship
        // goes with it rather than name a property no set holds.
        for (IfcEntity* r : requiredOf.Of(d, true))
            if (r->visitStamp == open && r != whole && WrittenAsAnother(r, written, leftOutByTheUser)) {
                waiting[r].push_back(d);
                return true;
            }
        // A repeat says the same of the same ends: each end it says
        // something of is written as one of the written relationship's, or
        // would be written for it alone; what says it (a classification
        // reference) may be a copy of its own, alike.
        IfcEntity* same = places->RelationshipPlaceOf(d, settled);
        if (!same) return false;
        theirs = ReferencesOf(same);
        bool ofTheSame = false;
        for (const auto& [r, at] : ends) {
            if (SaysSomethingOfOthers(r)) continue;
            if (std::find(theirs.begin(), theirs.end(), at) == theirs.end() && !(at == r && r->visitStamp == open))
                return false;
            ofTheSame = ofTheSame || at != r;
        }
        if (!ofTheSame) return false;
        d->visitStamp = placed;
        placings.emplace_back(d, same);
        return true;
    };
    for (IfcEntity* d : descriptions) {
        if (stopAsked()) return;
        if (d->visitStamp != open) continue;
        named = lister.Of(d);
        if (places && RelatesResources(d) && pointAtTheWrittenCopies(d)) continue;
        // A relationship among resources describes what it says something
        // of (the material a reference classifies), not what says it: a
        // classification reference a kept object uses keeps no left-out
        // object's material through it.
        const bool ofOthersOnly = RelatesResources(d) && std::any_of(named.begin(), named.end(), [](IfcEntity* r) {
                                      return !SaysSomethingOfOthers(r);
                                  });
        const bool describesUsed = keptWhole(d) || std::any_of(named.begin(), named.end(), [&](IfcEntity* r) {
            if (ofOthersOnly && SaysSomethingOfOthers(r)) return false;
            return IsResource(r) ? (r->visitStamp == used || r->visitStamp == placed || (!inScope(r) && written(r))) &&
                                       Described(r)
                                 : written(r);
        });
        if (!describesUsed) {
            IfcEntity* whole = d->WholeOfRelatedResources();
            for (IfcEntity* r : named)
                if (IsResource(r) && (r->visitStamp == open || r->visitStamp == awaitingPlace) &&
                    (Described(r) || r == whole))
                    waiting[r].push_back(d);
            continue;
        }
        if (waitsOnItsEnds(d)) continue;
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
