#include "ifc/core/resource_relationships/EndMap.h"

#include <algorithm>
#include <unordered_set>

#include "ifc/core/io/StepWriter.h"
#include "ifc/core/model/Counterparts.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/resource_relationships/UpTheHolders.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {


namespace {

// Who changed an instance when: an owner history says nothing of what its
// holder holds or relates.
NamedClasses& OwnerHistories() {
    static NamedClasses histories({L"IfcOwnerHistory"}, NamedClasses::Match::Exactly);
    return histories;
}

// Of two candidates, the one registered first (either may be null).
IfcEntity* Earlier(IfcEntity* a, IfcEntity* b) {
    if (!a) return b;
    if (!b) return a;
    return b->serial < a->serial ? b : a;
}
}  // namespace

bool WrittenRelationshipAmongResources(IfcEntity* p, const std::function<bool(IfcEntity*)>& settled) {
    return p && p->marker != MarkerDeleted && IsResourceRelationship(p) && settled(p);
}

bool Described(IfcEntity* x) {
    return !IsOfKind(x, kStyleClass) && std::any_of(x->parents.begin(), x->parents.end(), [](IfcEntity* p) {
               return p && !IsDescription(p);
           });
}

std::vector<IfcEntity*> DescriptionsLeftOut(const std::vector<IfcEntity*>& xs, const std::function<bool()>& stopAsked) {
    // The left-out resources that nothing live names, then which of them a
    // left-out instance names: a deletion takes the left-out from their
    // referrers, so that is read from the left-out instances themselves,
    // and only what may be a description is noted.
    std::vector<IfcEntity*> descriptions, inOrder;
    std::unordered_map<IfcEntity*, bool> named;  // each candidate: whether a left-out instance names it
    for (IfcEntity* x : xs) {
        if (stopAsked()) return descriptions;
        if (x && x->marker == MarkerDeleted && DescribesWhatItNames(x)) {
            named.emplace(x, false);
            inOrder.push_back(x);
        }
    }
    if (named.empty()) return descriptions;
    ReferenceLister references;
    for (IfcEntity* x : xs) {
        if (stopAsked()) return descriptions;
        if (x && x->marker == MarkerDeleted)
            for (IfcEntity* r : references.Of(x))
                if (auto candidate = named.find(r); r != x && candidate != named.end()) candidate->second = true;
    }
    for (IfcEntity* x : inOrder)
        if (!named[x]) descriptions.push_back(x);
    return descriptions;
}

void LeftOutHolders::Read() {
    if (read) return;
    read = true;
    std::vector<IfcEntity*> below;
    // The merged file's left-out instances are their user's word, whatever
    // later copy took their places since.
    std::unordered_set<IfcEntity*> roots;
    for (IfcEntity* x : scope) {
        if (stopAsked()) return;
        if (x && GlobalIdOf(x) && leftOutByTheUser(x) && roots.insert(x).second) below.push_back(x);
    }
    for (const std::vector<IfcEntity*>* from : alsoLeftOut)
        for (IfcEntity* x : *from) {
            if (stopAsked()) return;
            if (x && GlobalIdOf(x) && roots.insert(x).second) below.push_back(x);
        }
    for (IfcEntity* x : below) byGlobalId[std::string_view(GlobalIdOf(x))].push_back(x);
    // Each holder is noted once, and what it holds read once.
    auto note = [&](IfcEntity* r, IfcEntity* h) {
        std::vector<IfcEntity*>& of = holders[r];
        const bool first = of.empty();
        if (of.empty() || of.back() != h) of.push_back(h);
        return first;
    };
    while (!below.empty() && !stopAsked()) {
        IfcEntity* h = below.back();
        below.pop_back();
        for (IfcEntity* r : ReferencesOf(h)) {
            // What a kept instance uses too (a material a left-out wall
            // shared) is noted, not read further; what a later step wrote
            // as another copy's is left out all the same.
            if (r->marker != MarkerDeleted && written(r)) {
                if (!GlobalIdOf(r) && IsResource(r)) note(r, h);
                continue;
            }
            if (!GlobalIdOf(r)) {
                if (IsResource(r) && note(r, h)) below.push_back(r);
            } else if ((IsOfKind(h, kGivesSets) || IsRelationship(h) || (IsObject(h) && IsPropertySetDefinition(r))) &&
                       r != h) {
                // A left-out set is held by what gave it (a type by listing
                // it among its own), a left-out object by the relationships
                // that related it.
                note(r, h);
            }
        }
    }
}

const std::vector<IfcEntity*>& LeftOutHolders::LeftOutUnder(IfcEntity* x) {
    Read();
    const char* id = GlobalIdOf(x);
    auto found = id ? byGlobalId.find(std::string_view(id)) : byGlobalId.end();
    return found == byGlobalId.end() ? none : found->second;
}

void LeftOutHolders::ReadLeftOutDescriptions() {
    if (namersRead) return;
    namersRead = true;
    auto index = [](std::unordered_map<IfcEntity*, std::vector<IfcEntity*>>& by, IfcEntity* s) {
        for (IfcEntity* r : ReferencesOf(s)) {
            std::vector<IfcEntity*>& naming = by[r];
            if (naming.empty() || naming.back() != s) naming.push_back(s);
        }
    };
    for (IfcEntity* s : scope) {
        if (stopAsked()) return;
        if (s && s->marker == MarkerDeleted && IsDescription(s) && IsOfKind(s, kResourceRelationshipClass))
            index(statements, s);
    }
    for (IfcEntity* d : DescriptionsLeftOut(scope, stopAsked)) index(descriptions, d);
}

const std::vector<IfcEntity*>& LeftOutHolders::StatementsOf(IfcEntity* x) {
    ReadLeftOutDescriptions();
    auto found = statements.find(x);
    return found == statements.end() ? none : found->second;
}

const std::vector<IfcEntity*>& LeftOutHolders::DescriptionsOf(IfcEntity* x) {
    ReadLeftOutDescriptions();
    auto found = descriptions.find(x);
    return found == descriptions.end() ? none : found->second;
}

const std::vector<IfcEntity*>& LeftOutHolders::Of(IfcEntity* x) {
    Read();
    auto found = holders.find(x);
    return found == holders.end() ? none : found->second;
}

EndMap::EndMap(const MergedFileAccess& file, std::function<bool(IfcEntity*)> settled, Holders heldBy,
               Holders sameGlobalId, std::function<bool(IfcEntity*)> leftOutByTheUser,
               std::function<bool(IfcEntity*)> written, std::function<bool()> stopAsked,
               Holders leftOutStatements, Holders leftOutDescriptions)
    : file(file),
      settled(std::move(settled)),
      heldBy(std::move(heldBy)),
      sameGlobalId(std::move(sameGlobalId)),
      leftOutByTheUser(std::move(leftOutByTheUser)),
      written(std::move(written)),
      stopAsked(std::move(stopAsked)),
      leftOutStatements(std::move(leftOutStatements)),
      leftOutDescriptions(std::move(leftOutDescriptions)),
      reader(keys, {}, true, this->leftOutStatements),
      lists(file, [this](IfcEntity* x) { return this->settled(x); }, reader, table) {}

EndMap::~EndMap() = default;

bool EndMap::OnlyRelationshipsName(IfcEntity* x) {
    // Asked of an end for each relationship that names it: an objective
    // thousands constrain by is read once, and each resource above it once.
    // x is no one's data where all that names it is relationships among
    // resources, free approvals or references, and resources that are no
    // one's data in turn (the date of an exchange rate that free approvals
    // share).
    auto alone = [this](IfcEntity* n) { return !GlobalIdOf(n) && IsResource(n) && heldBy(n).empty(); };
    auto throughHolder = [](IfcEntity* p) { return p && !IsDescription(p) && !GlobalIdOf(p) && IsResource(p); };
    auto needed = [&](IfcEntity* n) {
        std::vector<IfcEntity*> holders;
        if (alone(n))
            for (IfcEntity* p : n->parents)
                if (throughHolder(p)) holders.push_back(p);
        return holders;
    };
    auto compute = [&](IfcEntity* n) {
        // A cycle of such resources holds nothing else: it reads true.
        return alone(n) && std::all_of(n->parents.begin(), n->parents.end(), [&](IfcEntity* p) {
                   // A free approval or reference that names it says
                   // something of it, as a relationship does; a description
                   // of no one's data holds it for no one (the publisher of
                   // a library information nothing names).
                   if (p && IsDescription(p))
                       return IsOfKind(p, kResourceRelationshipClass) || IsOfKind(p, kSaysOfOthersClass) ||
                              DescribesNoOnesData(p);
                   return throughHolder(p) && onlyRelationships[p];
               });
    };
    return UpTheHolders<bool>(x, onlyRelationships, true, needed, compute);
}

bool EndMap::DescribesNoOnesData(IfcEntity* d) {
    // Being read, it reads as describing no one's: a cycle of such holds
    // nothing else.
    auto [known, fresh] = describesNoOnesData.try_emplace(d, true);
    if (!fresh) return known->second;
    bool none = DescribesWhatItNames(d);
    for (IfcEntity* r : ReferencesOf(d)) {
        if (!none) break;
        if (!r || r == d) continue;
        // It names an object, or someone's resource: it describes that.
        const bool itsOwn = std::all_of(r->parents.begin(), r->parents.end(), [d](IfcEntity* q) { return !q || q == d; });
        none = !GlobalIdOf(r) && IsResource(r) && (itsOwn || OnlyRelationshipsName(r));
    }
    describesNoOnesData[d] = none;
    return none;
}

const EndMap::Place& EndMap::Of(IfcEntity* end) {
    auto known = places.find(end);
    if (known != places.end()) return known->second;
    // Stopped, nothing more is decided: a statement naming thousands of
    // ends asks of each, and the pass that asks decides nothing now.
    static const Place undecided{Kind::Goes, nullptr};
    if (stopAsked()) return undecided;
    const Place place = Decided(end);
    if (place.kind == Kind::As) KeepWrittenCopyInStep(end, place.at);
    return places.emplace(end, place).first->second;
}

IfcEntity* EndMap::PlaceInAWrittenList(IfcEntity* member) {
    // Asked again (its list met once more), the place it took.
    if (IfcEntity* decided = DecidedAs(member)) return decided;
    IfcEntity* place = lists.PlaceOf(member);
    if (place) Decide(member, place);
    return place;
}

IfcEntity* EndMap::PlaceAsItsLaterCopy(IfcEntity* member) {
    return PlaceAsTheLaterCopy(member, WrittenByAnotherCopy(member));
}

IfcEntity* EndMap::PlaceAsItsHoldersLaterCopysMember(IfcEntity* member, IfcEntity* holder) {
    // The holder is one instance with its later copy: so is what each holds
    // in one place.
    IfcEntity* holdersCopy = DecidedAs(holder);
    if (!holdersCopy || holdersCopy == holder) return nullptr;
    IfcEntity* copy = PairedMember(holder, holdersCopy, member);
    if (!copy || copy == member || !settled(copy) || reader.WhatItIs(copy) != reader.WhatItIs(member)) return nullptr;
    return PlaceAsTheLaterCopy(member, copy);
}

IfcEntity* EndMap::PlaceAsTheOneItRepeats(IfcEntity* r, IfcEntity* member, IfcEntity* copy) {
    // Each end as the merged file writes it, member as copy.
    auto writtenAs = [&](IfcEntity* e) -> IfcEntity* {
        if (!e) return e;
        if (e == member) return copy;
        if (IfcEntity* decided = DecidedAs(e)) return decided;
        IfcEntity* now = WrittenAsNow(e);
        return now ? now : e;
    };
    auto endsOf = [&](IfcEntity* x) {
        std::vector<IfcEntity*> named = ReferencesOf(x);
        for (IfcEntity*& e : named) e = writtenAs(e);
        return named;
    };
    const std::vector<IfcEntity*> ours = endsOf(r);
    const std::string values = OwnValues(r);
    for (IfcEntity* q : copy->parents)
        if (q && q != r && q->marker != MarkerDeleted && SchemaClassOf(q) == SchemaClassOf(r) &&
            WrittenRelationshipAmongResources(q, settled) && !DecidedAs(q) && OwnValues(q) == values &&
            endsOf(q) == ours) {
            Decide(q, r);
            return q;
        }
    return nullptr;
}

IfcEntity* EndMap::PlaceAsTheLaterCopy(IfcEntity* member, IfcEntity* copy) {
    if (!copy) return nullptr;
    const bool namedAlready = std::any_of(member->parents.begin(), member->parents.end(), [&](IfcEntity* p) {
        if (!p || p->marker == MarkerDeleted) return false;
        auto [named, fresh] = endsOfNamers.try_emplace(p);
        if (fresh)
            for (IfcEntity* r : ReferencesOf(p)) named->second.insert(r);
        return named->second.count(copy) != 0;
    });
    if (namedAlready) return nullptr;
    // One that stays written for the whole of a written relationship stays
    // its own where the copy is the whole of another: the schema lets a
    // material be the whole of one composition only.
    if (member->marker != MarkerDeleted &&
        std::any_of(member->parents.begin(), member->parents.end(), [&](IfcEntity* p) {
            if (!WrittenRelationshipAmongResources(p, settled) || p->WholeOfRelatedResources() != member ||
                !IsOfKind(p, kWholeOfOneClass))
                return false;
            return std::any_of(copy->parents.begin(), copy->parents.end(), [&](IfcEntity* s) {
                return s != p && WrittenRelationshipAmongResources(s, settled) &&
                       SchemaClassOf(s) == SchemaClassOf(p) && s->WholeOfRelatedResources() == copy;
            });
        }))
        return nullptr;
    Decide(member, copy);
    return copy;
}

IfcEntity* EndMap::PlaceAsAWrittenDescriptionAlike(IfcEntity* description, const std::vector<IfcEntity*>& namedAt) {
    auto first = std::find_if(namedAt.begin(), namedAt.end(), [](IfcEntity* at) { return at != nullptr; });
    if (first == namedAt.end()) return nullptr;
    // A description of what is written as the merged file's (a material's
    // properties): the written one it stands for, decided once.
    if (DescribesWhatItNames(description)) {
        IfcEntity* written = WrittenDescriptionOf(description);
        if (!written) return nullptr;
        const std::vector<IfcEntity*> theirs = ReferencesOf(written);
        if (theirs.size() != namedAt.size()) return nullptr;
        for (size_t i = 0; i < theirs.size(); ++i)
            if (namedAt[i] && namedAt[i] != theirs[i]) return nullptr;
        Decide(description, written);
        DecideOwnMembersAs(description, written);
        return written;
    }
    // A free approval or reference naming only written instances: the
    // written ones of its content naming just those, read once for the
    // first of them (a date thousands of approvals name is read once), in
    // the merged file's order and by what is said of each; one of them in
    // turn, those the same is said of first, each taken once.
    if (std::find(namedAt.begin(), namedAt.end(), nullptr) != namedAt.end()) return nullptr;
    if (table.Decided(description)) return table.Of(description);
    auto key = [this](IfcEntity* d, const std::vector<IfcEntity*>& names) {
        std::string text = std::to_string(reader.WhatItIs(d));
        for (IfcEntity* n : names) text.append("|").append(std::to_string(n->serial));
        return text;
    };
    auto [naming, fresh] = writtenDescriptionsNaming.try_emplace(*first);
    if (fresh) {
        std::vector<IfcEntity*> written;
        for (IfcEntity* p : (*first)->parents)
            if (p && IsDescription(p) && settled(p) && std::find(written.begin(), written.end(), p) == written.end())
                written.push_back(p);
        InFileOrder(written);
        for (IfcEntity* p : written) Offer(naming->second[key(p, ReferencesOf(p))], p);
    }
    auto group = naming->second.find(key(description, namedAt));
    if (group == naming->second.end()) return nullptr;
    ChooseAlike(group->second, {description});
    IfcEntity* chosen = table.Of(description);
    if (!chosen) return nullptr;
    Decide(description, chosen);
    return chosen;
}

void EndMap::InFileOrder(std::vector<IfcEntity*>& xs) {
    std::sort(xs.begin(), xs.end(), [](IfcEntity* a, IfcEntity* b) {
        return CounterpartReader::InTheFile(a) < CounterpartReader::InTheFile(b);
    });
}

void EndMap::Offer(AlikeDescriptions& alike, IfcEntity* w) {
    alike.all.push_back(w);
    alike.inTurn.Offer(0, w);
    alike.bySaid.Offer(reader.WhatIsSaidOf(w), w);
}

void EndMap::ChooseAlike(AlikeDescriptions& alike, const std::vector<IfcEntity*>& seekers) {
    // The ladder's rungs that tell alike ones apart, a rung at a time for
    // every seeker: what is said of each, whether another took it, the
    // order. So one that what is said of tells finds its own free however
    // late it is asked; one that order alone gives takes what is left.
    std::vector<std::string> said;
    said.reserve(seekers.size());
    for (IfcEntity* s : seekers) said.push_back(reader.WhatIsSaidOf(s));
    // One the ladder of another choice found none for (a description of a
    // written material none alike describes) may find one here.
    auto answered = [this](IfcEntity* seeker) { return table.Of(seeker) != nullptr; };
    auto take = [&](size_t k, auto&& rung) {
        IfcEntity* seeker = seekers[k];
        if (answered(seeker)) return;
        auto isFree = [this, seeker](IfcEntity* w) { return w != seeker && !table.Taken(w); };
        IfcEntity* chosen = nullptr;
        if (rung(said[k], isFree, chosen)) table.Assign(seeker, chosen);
    };
    for (size_t k = 0; k < seekers.size(); ++k)
        take(k, [&](const std::string& s, auto& isFree, IfcEntity*& c) { return alike.bySaid.Take(s, isFree, c); });
    for (size_t k = 0; k < seekers.size(); ++k)
        take(k, [&](const std::string&, auto& isFree, IfcEntity*& c) { return alike.inTurn.Take(0, isFree, c); });
    // Every one taken: the first of those the same is said of, or of all,
    // described twice rather than not at all.
    for (size_t k = 0; k < seekers.size(); ++k) {
        IfcEntity* seeker = seekers[k];
        if (answered(seeker)) continue;
        const std::vector<IfcEntity*>* saidAlike = alike.bySaid.Of(said[k]);
        const std::vector<IfcEntity*>& fallback = saidAlike ? *saidAlike : alike.all;
        auto other = std::find_if(fallback.begin(), fallback.end(), [seeker](IfcEntity* w) { return w != seeker; });
        table.Assign(seeker, other != fallback.end() ? *other : nullptr);
    }
}

bool EndMap::HeldByDescriptionsAlone(IfcEntity* description) {
    const std::vector<IfcEntity*> named = ReferencesOf(description);
    return std::all_of(named.begin(), named.end(),
                       [description](IfcEntity* n) { return !n || n == description || OnlyDescriptionsHold(n); });
}

std::vector<IfcEntity*> EndMap::FreeSeekersAlike(IfcEntity* description, AlikeDescriptions& alike) {
    // The copy's others of its class and content that name nothing written
    // either, each being decided while its places are read. One decided,
    // or naming what is written now, stays so: it is asked no more, and
    // the thousands of a class's askers each read what is left.
    std::vector<IfcEntity*> seekers{description};
    if (description->marker != MarkerDeleted) {
        std::vector<IfcEntity*> others;
        std::erase_if(alike.seekers, [&](IfcEntity* p) {
            if (p == description || settled(p) || table.Decided(p)) return true;
            if (!beingDecided.count(p)) others.push_back(p);
            return false;
        });
        for (IfcEntity* p : others) beingDecided.insert(p);
        std::unordered_set<IfcEntity*> describing;
        for (IfcEntity* p : others)
            if (WrittenPlacesOf(p).described) describing.insert(p);
            else seekers.push_back(p);
        for (IfcEntity* p : others) beingDecided.erase(p);
        if (!describing.empty())
            std::erase_if(alike.seekers, [&](IfcEntity* p) { return describing.count(p) != 0; });
    }
    InFileOrder(seekers);
    return seekers;
}

void EndMap::DecideOwnMembersAs(IfcEntity* x, IfcEntity* at) {
    // What only x holds is what `at` holds in its place, all the way down
    // (a complex property of a material's properties, and its values), with
    // a stack of its own.
    std::vector<std::pair<IfcEntity*, IfcEntity*>> todo{{x, at}};
    while (!todo.empty()) {
        if (stopAsked()) return;
        auto [holder, copy] = todo.back();
        todo.pop_back();
        for (IfcEntity* m : MembersWithoutGlobalId(holder)) {
            if (settled(m) || !IsResource(m) || DecidedAs(m)) continue;
            const bool itsOwn = std::all_of(m->parents.begin(), m->parents.end(),
                                            [&](IfcEntity* p) { return !p || p == holder || IsDescription(p); });
            if (!itsOwn) continue;
            IfcEntity* c = PairedMember(holder, copy, m);
            if (!c || c == m || !settled(c)) continue;
            Decide(m, c);
            todo.emplace_back(m, c);
        }
    }
}

IfcEntity* EndMap::WrittenInstance(IfcEntity* end) {
    const Place& place = Of(end);
    if (place.kind == Kind::As) return place.at;
    return settled(end) ? end : nullptr;
}

void EndMap::Decide(IfcEntity* x, IfcEntity* at) {
    places[x] = Place{Kind::As, at};
    KeepWrittenCopyInStep(x, at);
}

void EndMap::KeepWrittenCopyInStep(IfcEntity* x, IfcEntity* at) {
    // A written copy read before is this one from now on (WrittenCopyOf
    // asks the places first of what it has not read): what x holds has its
    // places in what `at` holds.
    if (auto known = writtenCopies.find(x); known != writtenCopies.end()) known->second = at;
}

EndMap::Place EndMap::Decided(IfcEntity* end) {
    if (settled(end)) return {};
    if (end->marker != MarkerDeleted) {
        if (GlobalIdOf(end) || !IsResource(end)) return {};
        // One that another description names too (a material's styled
        // representation) stays its copy's own, as it would describe the
        // written one a second time; but where the merged file writes a
        // description alike (an exporter's copy of the material's style),
        // the copy describes again what that one describes, and is that
        // one's. One that something besides descriptions holds too (a
        // document's owner, which a version's free document names as well)
        // is found through that holder. So do placements and geometry,
        // which no relationship among resources names. A reference nothing
        // names (a document's reference of its own) says something of it
        // rather than describing it.
        for (IfcEntity* p : end->parents)
            if (DescribesWhatItNames(p)) {
                if (IfcEntity* alike = InTheWrittenDescription(p, end)) return {Kind::As, alike};
                if (OnlyDescriptionsHold(end)) return {};
                break;
            }
        // One its model's deletion took a description of with what that
        // describes (the publisher of a left-out type's library
        // information, kept for an organization relationship): what the
        // description alike another copy writes holds in its place.
        if (file.CopiesStandForEachOther() && leftOutDescriptions)
            for (IfcEntity* d : leftOutDescriptions(end))
                if (IfcEntity* alike = InTheWrittenDescription(d, end)) return {Kind::As, alike};
        // A description something is said of (a version's approval of a kept
        // wall's material's properties) is the written one it stands for:
        // what is said of it is said of that one.
        if (!IsDescription(end) && DescribesWhatItNamesBesideWhatIsSaidOfIt(end))
            if (IfcEntity* written = WrittenDescriptionOf(end)) return {Kind::As, written};
        if (OnlyRelationshipsName(end)) return {Kind::ByStatement, nullptr};
        IfcEntity* copy = PlaceInAWrittenCopy(end);
        // With new GlobalIds what another copy's user left out is no copy
        // of this one's (a set that keeps its GlobalId, the first copy's
        // having gone with its wall): it is this copy's own.
        if (!copy && file.CopiesStandForEachOther() && !heldBy(end).empty()) copy = WrittenMember(CounterpartOf(end));
        if (!copy && file.CopiesStandForEachOther()) copy = WrittenMember(LeftOutCounterpart(end));
        if (copy) return {Kind::As, copy};
        return {};
    }
    // Taken by its model's deletion: written where another copy writes what
    // held it, else it goes with its left-out holder; what no object held
    // comes back with its relationship, if at all.
    if (file.CopiesStandForEachOther() && (!GlobalIdOf(end) || leftOutByTheUser(end)))
        if (IfcEntity* copy = WrittenMember(CounterpartOf(end))) return {Kind::As, copy};
    if (!GlobalIdOf(end) && OnlyRelationshipsName(end)) return {Kind::ByStatement, nullptr};
    return {Kind::Goes, nullptr};
}

IfcEntity* EndMap::WrittenMember(IfcEntity* c) {
    if (!c || settled(c)) return c;
    // The copy's member an earlier step gave a written one's place is
    // written as that one.
    IfcEntity* as = file.writtenCopy ? file.writtenCopy(c) : nullptr;
    return as && as != c && settled(as) ? as : nullptr;
}

bool EndMap::WrittenForRelationshipsAlone(IfcEntity* x) {
    // Up the written resources that hold it, with a stack of its own.
    std::vector<IfcEntity*> todo{x};
    std::unordered_set<IfcEntity*> seen{x};
    while (!todo.empty()) {
        IfcEntity* n = todo.back();
        todo.pop_back();
        bool held = false;
        for (IfcEntity* p : n->parents) {
            if (!p || !written(p)) continue;
            held = true;
            if (IsResourceRelationship(p)) continue;
            if (GlobalIdOf(p) || !IsResource(p)) return false;
            if (seen.insert(p).second) todo.push_back(p);
        }
        if (!held && n != x) return false;
    }
    return true;
}

IfcEntity* EndMap::Identity(IfcEntity* x) {
    // Who another copy holds in x's place, as it will be written: written
    // already, written as the map says, or that copy's own.
    auto asWritten = [this](IfcEntity* c) -> IfcEntity* {
        if (!c) return nullptr;
        if (IfcEntity* w = WrittenMember(c)) return w;
        if (GlobalIdOf(c) || !IsResource(c)) return c;
        const Place& place = Of(c);
        return place.kind == Kind::As ? place.at : c;
    };
    if (settled(x)) {
        // Written only for written relationships among resources, its holder
        // left out (a hidden wall's reference that classifies a kept
        // material), or for written resources held so in turn (a left-out
        // wall's document whose reference only a relationship names): it is
        // who another copy holds in its place.
        if (heldBy(x).empty() || !WrittenForRelationshipsAlone(x)) return x;
        // Of its copies, one that is written as another than x (the later
        // copy's own, whose holder it keeps): a copy an earlier step gave
        // x's place says nothing new.
        for (IfcEntity* c : Counterparts(x))
            if (IfcEntity* w = asWritten(c); w && w != x) return w;
        return x;
    }
    if (IfcEntity* copy = file.writtenCopy ? file.writtenCopy(x) : nullptr; copy && copy != x && settled(copy))
        return copy;
    if (x->marker != MarkerDeleted) {
        // A live end the map writes as another is that one.
        if (GlobalIdOf(x) || !IsResource(x)) return nullptr;
        const Place& place = Of(x);
        return place.kind == Kind::As ? place.at : nullptr;
    }
    if (!file.CopiesStandForEachOther() || (GlobalIdOf(x) && !leftOutByTheUser(x))) return nullptr;
    return asWritten(CounterpartOf(x));
}

IfcEntity* EndMap::CorrespondingMember(IfcEntity* holder, IfcEntity* copy, IfcEntity* x) {
    IfcEntity* c = PairedMember(holder, copy, x);
    return c == x ? nullptr : WrittenMember(c);
}

IfcEntity* EndMap::PairedMember(IfcEntity* holder, IfcEntity* copy, IfcEntity* x) {
    bool fresh = false;
    const CounterpartTable::Scope pairing = table.ScopeOf(holder, copy, fresh);
    auto paired = [&](IfcEntity* m) { return table.Decided(m, pairing); };
    if (fresh) {
        // A rooted instance is alike in what it holds besides who it is (a
        // re-export's set under another GlobalId). The k-th member of the
        // holder of a class that holds some content is the k-th of the
        // copy's members of that class that hold it; of what is left, one
        // of a class on each side is the other's where only what they name
        // differs (a layer set one of whose layers changed).
        struct OfClass {
            InTurn<ContentKeys::Key, IfcEntity*> alike;
            std::vector<IfcEntity*> ours;
        };
        std::unordered_map<const SchemaClass*, OfClass> classes;
        // In the order the file gives them (MembersWithoutGlobalId): the k-th
        // of a list's alike members is the k-th.
        const std::span<IfcEntity* const> theirsOfAClass = MembersWithoutGlobalId(copy);
        for (IfcEntity* c : theirsOfAClass) {
            if (stopAsked()) return nullptr;
            classes[SchemaClassOf(c)].alike.Offer(reader.WhatItIs(c), c);
        }
        auto isFree = [&](IfcEntity* c) { return !table.Taken(c, pairing); };
        // Of members alike in content, each in its turn; where the holder
        // holds them in no order (a set's properties), one of which
        // relationships among resources say what they say of one of the
        // copy's is that one first (of a set's two alike properties, the
        // one an objective constrains). A list's order says more than
        // that: a version may say of one member what the first file says
        // of another alike.
        const bool membersInNoOrder = holder->UnorderedAttributes() != 0;
        std::unordered_map<ContentKeys::Key, InTurn<std::string, IfcEntity*>> bySaid;
        std::vector<IfcEntity*> ours;
        for (IfcEntity* m : MembersWithoutGlobalId(holder)) {
            if (stopAsked()) return nullptr;
            if (paired(m)) continue;
            classes[SchemaClassOf(m)].ours.push_back(m);
            ours.push_back(m);
        }
        auto pair = [&](IfcEntity* m, IfcEntity* chosen) { table.Assign(m, chosen, pairing); };
        // Where the members stand in no order, those the relationships say
        // something of are paired by it first, whatever order either copy
        // lists them in; then the rest, each in its turn.
        if (membersInNoOrder)
            for (IfcEntity* m : ours) {
                if (stopAsked()) return nullptr;
                if (paired(m)) continue;
                const ContentKeys::Key key = reader.WhatItIs(m);
                const std::vector<IfcEntity*>* candidates = classes[SchemaClassOf(m)].alike.Of(key);
                if (!candidates || candidates->size() < 2) continue;
                const std::string saidOfOurs = reader.WhatIsSaidOf(m);
                if (saidOfOurs.empty()) continue;
                auto [said, fresh] = bySaid.try_emplace(key);
                if (fresh)
                    for (IfcEntity* c : *candidates)
                        if (std::string of = reader.WhatIsSaidOf(c); !of.empty()) said->second.Offer(of, c);
                if (IfcEntity* chosen = nullptr; said->second.Take(saidOfOurs, isFree, chosen)) pair(m, chosen);
            }
        for (IfcEntity* m : ours) {
            if (stopAsked()) return nullptr;
            if (paired(m)) continue;
            if (IfcEntity* chosen = nullptr; classes[SchemaClassOf(m)].alike.Take(reader.WhatItIs(m), isFree, chosen))
                pair(m, chosen);
        }
        // Of what is left, one of a class on each side is the other's.
        std::unordered_map<const SchemaClass*, std::pair<IfcEntity*, size_t>> theirsLeft;
        for (IfcEntity* c : theirsOfAClass)
            if (!table.Taken(c, pairing)) {
                auto& [last, count] = theirsLeft[SchemaClassOf(c)];
                last = c;
                ++count;
            }
        for (auto& [cls, of] : classes) {
            IfcEntity* ourLeft = nullptr;
            size_t oursLeft = 0;
            for (IfcEntity* m : of.ours)
                if (!paired(m)) {
                    ourLeft = m;
                    ++oursLeft;
                }
            const auto [theirLeft, count] = theirsLeft[cls];
            // Only where the two differ in what they name, never in a value
            // of their own: a version's list whose member changed is the
            // first copy's, a version's Concrete in place of its Steel is
            // no Steel.
            if (oursLeft == 1 && count == 1) {
                if (OwnValues(ourLeft) == OwnValues(theirLeft))
                    pair(ourLeft, theirLeft);
                else
                    changedAt[{holder, copy}].emplace(ourLeft, theirLeft);
            }
        }
        table.Close(pairing);
    }
    return table.Of(x, pairing);
}

const std::vector<IfcEntity*>& EndMap::NamedOfClass(IfcEntity* r, const SchemaClass* of) {
    // Read once for each: a relationship that gives one set to thousands of
    // walls is met through each of them.
    auto [byClass, fresh] = namedOfClass.try_emplace(r);
    if (fresh)
        for (IfcEntity* named : ReferencesOf(r)) byClass->second[SchemaClassOf(named)].push_back(named);
    static const std::vector<IfcEntity*> none;
    auto found = byClass->second.find(of);
    return found == byClass->second.end() ? none : found->second;
}

std::span<IfcEntity* const> EndMap::MembersWithoutGlobalId(IfcEntity* copy) {
    // Read once for each copy: one association of thousands of walls is the
    // written copy of each of a re-export's thousands of associations.
    auto [known, fresh] = membersWithoutGlobalId.try_emplace(copy);
    if (fresh) {
        const std::vector<IfcEntity*> references = ReferencesOf(copy);
        std::vector<IfcEntity*> without;
        for (auto r = references.rbegin(); r != references.rend(); ++r)
            if (!GlobalIdOf(*r)) without.push_back(*r);
        if (!without.empty()) {
            // Kept in the arena, sized once: the map's answer stays put.
            void* room = arena.allocate(without.size() * sizeof(IfcEntity*), alignof(IfcEntity*));
            IfcEntity** members = static_cast<IfcEntity**>(room);
            std::copy(without.begin(), without.end(), members);
            known->second = {members, without.size()};
        }
    }
    return known->second;
}

std::vector<std::pair<IfcEntity*, IfcEntity*>> EndMap::PairEndsAtPlaces(const PlacedEnds& ours,
                                                                         const PlacedEnds& theirs,
                                                                         CounterpartTable::Scope pairing) {
    std::vector<std::pair<IfcEntity*, IfcEntity*>> pairs;
    // Only what the written one names by what it holds stands for an end
    // named so: a member that is someone's data is that one's, however alike.
    auto byContent = [&](IfcEntity* c) {
        IfcEntity* who = Identity(c);
        return OnlyRelationshipsName(who ? who : c);
    };
    // theirs by their place and content (a key names its class too), each
    // group in theirs' order; read when one of ours is first decided so.
    auto placeAndKey = [this](size_t place, IfcEntity* e) {
        return static_cast<uint64_t>(place) << 32 | reader.WhatItIs(e);
    };
    InTurn<uint64_t, size_t> alike;
    bool grouped = false;
    for (const auto& [place, e] : ours) {
        // An end paired at an earlier place is decided already.
        if (!IsResource(e) || GlobalIdOf(e) || Of(e).kind != Kind::ByStatement) continue;
        if (!grouped) {
            grouped = true;
            for (size_t k = 0; k < theirs.size(); ++k)
                if (!table.Taken(theirs[k].second, pairing))
                    alike.Offer(placeAndKey(theirs[k].first, theirs[k].second), k);
        }
        const std::vector<size_t>* candidates = alike.Of(placeAndKey(place, e));
        if (!candidates) continue;
        // Only a written one: of a member the written one's model left out,
        // ours is the one written, joining it. Each end asks its group from
        // the first: one passed over as e itself is another end's to take.
        size_t next = 0, k = 0;
        auto isFree = [&](size_t at) {
            IfcEntity* c = theirs[at].second;
            return !table.Taken(c, pairing) && c != e && settled(c) && byContent(c);
        };
        if (!TakeInTurn(*candidates, next, isFree, k)) continue;
        IfcEntity* c = theirs[k].second;
        table.Assign(e, c, pairing);
        pairs.emplace_back(e, c);
        // From now on the map writes it so: another relationship of its
        // copy that names it (the part of a composition that said so) names
        // that one.
        Decide(e, c);
    }
    return pairs;
}

IfcEntity* EndMap::WrittenCopyOf(IfcEntity* x) {
    // An end the map writes as another already: what it holds has its
    // places in what that one holds.
    auto decided = [this](IfcEntity* n) -> IfcEntity* {
        auto found = places.find(n);
        return found != places.end() && found->second.kind == Kind::As ? found->second.at : nullptr;
    };
    if (IfcEntity* at = decided(x)) return at;
    auto ownCopy = [this](IfcEntity* n) -> IfcEntity* {
        IfcEntity* copy = file.writtenCopy ? file.writtenCopy(n) : nullptr;
        return copy && copy != n && settled(copy) ? copy : nullptr;
    };
    // A rooted instance's owner history says who changed it when, not what
    // it holds: with new GlobalIds a later copy's owner history is its own
    // (its objects' too), whatever its project is written as.
    auto askedOf = [this](IfcEntity* p, IfcEntity* n) {
        return p && !IsDescription(p) &&
               !(file.statementsOfEachCopy && GlobalIdOf(p) && OwnerHistories().Contains(n));
    };
    auto needed = [&](IfcEntity* n) {
        std::vector<IfcEntity*> holders;
        if (decided(n) || ownCopy(n)) return holders;
        for (IfcEntity* p : n->parents)
            if (askedOf(p, n) && !settled(p)) holders.push_back(p);
        return holders;
    };
    auto compute = [&](IfcEntity* n) -> IfcEntity* {
        if (IfcEntity* at = decided(n)) return at;
        if (IfcEntity* copy = ownCopy(n)) return copy;
        // Dropped with no copy of its own noted (a later copy's set that its
        // relationship, a repeat of the first copy's, gave; a layer of the
        // layer set of an association that repeats the first copy's): what
        // the written copy of what named it names in its place, however
        // far up that is.
        IfcEntity* copy = nullptr;
        for (IfcEntity* p : n->parents) {
            // A member of a description (a complex property of a material's
            // properties) is what the written description it stands for
            // holds in its place.
            if (DescribesWhatItNames(p)) {
                if (IfcEntity* member = InTheWrittenDescription(p, n)) copy = Earlier(copy, member);
                continue;
            }
            if (!askedOf(p, n) || settled(p)) continue;
            auto named = writtenCopies.find(p);
            if (named != writtenCopies.end() && named->second)
                if (IfcEntity* member = CorrespondingMember(p, named->second, n)) copy = Earlier(copy, member);
        }
        // A relationship the merge dropped with what it related, with no
        // copy of its own noted (a later copy's approval of a set taken out
        // for the set of its name its object has already): the written one
        // of its class that relates the written copies of what it related
        // to resources alike. One its user left out is another copy's only
        // as its counterparts say (CounterpartOf).
        if (!copy && IsRelationship(n) && DroppedByTheMerge(n))
            copy = WrittenRelationshipAlike(n);
        // Held by what its model's user left out too (a material list of a
        // wall this copy keeps and of one it hides): what another copy
        // writes in its place there.
        if (!copy && file.CopiesStandForEachOther() && !heldBy(n).empty()) copy = WrittenMember(CounterpartOf(n));
        return copy;
    };
    return UpTheHolders<IfcEntity*>(x, writtenCopies, nullptr, needed, compute);
}

bool EndMap::RelatesAlike(IfcEntity* p, AlikeQuestion& question) {
    IfcEntity* r = question.of;
    if (!p || p == r || SchemaClassOf(p) != SchemaClassOf(r) || !question.asked.insert(p).second) return false;
    if (!question.read) {
        question.resources = ResourcesNamed(r);
        question.read = true;
    }
    return ResourcesNamed(p) == question.resources;
}

IfcEntity* EndMap::WrittenRelationshipAlike(IfcEntity* r) {
    // Of the written ones alike, the one relating the written copies of
    // more of r's objects, then the first in the merged file: r's objects
    // are a set, whose order says nothing.
    AlikeQuestion alike{r};
    std::vector<IfcEntity*> candidates;
    std::vector<CounterpartEvidence> evidence;
    std::unordered_map<IfcEntity*, size_t> at;
    for (IfcEntity* object : ReferencesOf(r)) {
        if (object == r || !GlobalIdOf(object) || IsRelationship(object)) continue;
        IfcEntity* written = WrittenMember(object);
        // A set the merge dropped with no copy of its own noted (a
        // re-export's set of a type written as the first copy's): the
        // written set alike it stands for.
        if (!written && DroppedByTheMerge(object))
            written = WrittenSetItStandsFor(object);
        if (!written || written == object) continue;
        for (IfcEntity* p : written->parents) {
            if (!p || !settled(p)) continue;
            if (auto known = at.find(p); known != at.end()) {
                if (known->second != kNoCounterpart) ++evidence[known->second].alike;
                continue;
            }
            if (!RelatesAlike(p, alike)) {
                at.emplace(p, kNoCounterpart);
                continue;
            }
            at.emplace(p, candidates.size());
            candidates.push_back(p);
            CounterpartEvidence e;
            e.alike = 1;
            e.order = CounterpartReader::InTheFile(p);
            evidence.push_back(e);
        }
    }
    const size_t best = BestCounterpart(evidence);
    return best == kNoCounterpart ? nullptr : candidates[best];
}

IfcEntity* EndMap::WrittenAsNow(IfcEntity* r) {
    if (settled(r)) return r;
    if (IfcEntity* copy = WrittenMember(r)) return copy;
    return DecidedAs(r);
}

IfcEntity* EndMap::WrittenDescriptionOf(IfcEntity* description) {
    IfcEntity* counterpart = CounterpartDescriptionOf(description);
    return counterpart && counterpart->marker != MarkerDeleted && settled(counterpart) ? counterpart : nullptr;
}

IfcEntity* EndMap::CounterpartDescriptionOf(IfcEntity* description) {
    // Decided once for the pass: every member it holds and every seeker
    // asking of it read the same answer. Being decided, it reads as none
    // to what its decision asks in turn.
    if (table.Decided(description)) return table.Of(description);
    if (beingDecided.count(description)) return nullptr;
    // With new GlobalIds each copy's resources are its own, and so is what
    // its descriptions describe.
    if (!file.eachInstance || file.statementsOfEachCopy || settled(description) ||
        !DescribesWhatItNamesBesideWhatIsSaidOfIt(description)) {
        table.Assign(description, nullptr);
        return nullptr;
    }
    beingDecided.insert(description);
    const SchemaClass* of = SchemaClassOf(description);
    const ContentKeys::Key what = reader.WhatItIs(description);
    const WrittenPlaces places = WrittenPlacesOf(description);
    // None written: the one alike an earlier copy left out with what it
    // describes, whose members the merged file may write all the same.
    auto leftOutAlike = [&]() -> AlikeDescriptions* {
        return file.CopiesStandForEachOther() && IsDescription(description) ? LeftOutDescriptionsAlike(of, what)
                                                                            : nullptr;
    };
    if (places.described) {
        ChooseWithAlikeSeekers(description, places);
        if (!table.Of(description))
            if (AlikeDescriptions* leftOut = leftOutAlike()) ChooseAlike(*leftOut, {description});
    } else if (IsDescription(description)) {
        // Naming nothing written yet (a free material its style alone
        // holds): one of the written ones alike, or else of the left-out
        // ones, chosen together with the copy's others alike that name
        // nothing written either.
        AlikeDescriptions& alike = AlikeWrittenDescriptions(of, what);
        AlikeDescriptions* among = !alike.all.empty() ? &alike : leftOutAlike();
        if (among) ChooseAlike(*among, FreeSeekersAlike(description, alike));
    }
    if (!table.Decided(description)) table.Assign(description, nullptr);
    beingDecided.erase(description);
    return table.Of(description);
}

EndMap::WrittenPlaces EndMap::WrittenPlacesOf(IfcEntity* description) {
    // What it names that is written already (the material a kept wall's
    // association writes as the first copy's) is what the written one
    // names in its place: it describes that instance, not another alike.
    WrittenPlaces places;
    places.names = ReferencesOf(description);
    places.at.assign(places.names.size(), nullptr);
    for (size_t i = 0; i < places.names.size(); ++i) {
        IfcEntity* n = places.names[i];
        if (!n || n == description) continue;
        places.at[i] = WrittenAsNow(n);
        if (!places.at[i] && !IsDescription(description)) places.at[i] = WrittenInstance(n);
        if (places.at[i] && !places.described) {
            places.described = places.at[i];
            places.describedAt = i;
        }
    }
    return places;
}

std::vector<IfcEntity*> EndMap::WrittenDescriptionsAlike(IfcEntity* description, const WrittenPlaces& places) {
    // The written descriptions of that instance, few.
    const SchemaClass* of = SchemaClassOf(description);
    const ContentKeys::Key what = reader.WhatItIs(description);
    std::vector<IfcEntity*> candidates;
    for (IfcEntity* w : places.described->parents)
        if (w && w != description && SchemaClassOf(w) == of && settled(w) &&
            DescribesWhatItNamesBesideWhatIsSaidOfIt(w) &&
            std::find(candidates.begin(), candidates.end(), w) == candidates.end() && reader.WhatItIs(w) == what) {
            const std::vector<IfcEntity*> theirs = ReferencesOf(w);
            bool describesTheSame = theirs.size() == places.names.size();
            for (size_t i = 0; i < theirs.size() && describesTheSame; ++i)
                describesTheSame = !places.at[i] || places.at[i] == theirs[i];
            if (describesTheSame) candidates.push_back(w);
        }
    InFileOrder(candidates);
    return candidates;
}

void EndMap::ChooseWithAlikeSeekers(IfcEntity* description, const WrittenPlaces& places) {
    // It and the copy's other descriptions alike of what it describes (a
    // material's alike property sets, one approved and one constrained)
    // choose together, a rung at a time (ChooseRungByRung): the one what
    // is said of tells takes its own before one that order alone gives
    // takes it, whichever is asked first. Each is being decided while the
    // others' places are read.
    const SchemaClass* of = SchemaClassOf(description);
    const ContentKeys::Key what = reader.WhatItIs(description);
    IfcEntity* named = places.names[places.describedAt];
    std::vector<IfcEntity*> others;
    for (IfcEntity* p : named->parents)
        if (p && p != description && SchemaClassOf(p) == of && !settled(p) &&
            (p->marker == MarkerDeleted) == (description->marker == MarkerDeleted) &&
            !table.Decided(p) && !beingDecided.count(p) && DescribesWhatItNamesBesideWhatIsSaidOfIt(p) &&
            std::find(others.begin(), others.end(), p) == others.end() && reader.WhatItIs(p) == what) {
            const std::vector<IfcEntity*> theirs = ReferencesOf(p);
            if (theirs.size() == places.names.size() && theirs[places.describedAt] == named) others.push_back(p);
        }
    for (IfcEntity* p : others) beingDecided.insert(p);
    std::vector<std::pair<IfcEntity*, std::vector<IfcEntity*>>> seekers{
        {description, WrittenDescriptionsAlike(description, places)}};
    for (IfcEntity* p : others) {
        const WrittenPlaces theirs = WrittenPlacesOf(p);
        if (!theirs.described) continue;
        std::vector<IfcEntity*> candidates = WrittenDescriptionsAlike(p, theirs);
        if (!candidates.empty()) seekers.emplace_back(p, std::move(candidates));
    }
    for (IfcEntity* p : others) beingDecided.erase(p);
    std::sort(seekers.begin(), seekers.end(), [](const auto& a, const auto& b) {
        return CounterpartReader::InTheFile(a.first) < CounterpartReader::InTheFile(b.first);
    });
    std::vector<IfcEntity*> who;
    std::vector<std::vector<IfcEntity*>> candidatesOf;
    std::vector<std::vector<CounterpartEvidence>> evidence;
    for (auto& [s, candidates] : seekers) {
        CounterpartReader::Seeker seeker = reader.Seek(s);
        evidence.emplace_back();
        for (IfcEntity* w : candidates) evidence.back().push_back(seeker.Of(w));
        who.push_back(s);
        candidatesOf.push_back(std::move(candidates));
    }
    ChooseRungByRung(who, candidatesOf, std::move(evidence), table);
}

EndMap::AlikeDescriptions* EndMap::LeftOutDescriptionsAlike(const SchemaClass* of, ContentKeys::Key what) {
    if (!file.leftOutDescriptions) return nullptr;
    if (!leftOutDescriptionsRead) {
        leftOutDescriptionsRead = true;
        for (IfcEntity* d : *file.leftOutDescriptions) {
            if (stopAsked()) break;
            if (d->marker == MarkerDeleted) Offer(leftOutDescriptionsAlike[SchemaClassOf(d)][reader.WhatItIs(d)], d);
        }
    }
    auto ofClass = leftOutDescriptionsAlike.find(of);
    if (ofClass == leftOutDescriptionsAlike.end()) return nullptr;
    auto alike = ofClass->second.find(what);
    return alike == ofClass->second.end() ? nullptr : &alike->second;
}

EndMap::AlikeDescriptions& EndMap::AlikeWrittenDescriptions(const SchemaClass* of, ContentKeys::Key what) {
    auto [ofClass, read] = writtenDescriptions.try_emplace(of);
    if (read) {
        std::vector<IfcEntity*> written, seekers;
        file.eachInstance([&](IfcEntity* w) {
            if (stopAsked()) return;
            if (w && SchemaClassOf(w) == of && IsDescription(w)) (settled(w) ? written : seekers).push_back(w);
        });
        InFileOrder(written);
        for (IfcEntity* w : written) Offer(ofClass->second[reader.WhatItIs(w)], w);
        // Of those not written, the ones that may choose together: live (a
        // left-out one chooses alone), and naming only what descriptions
        // alone hold (a material no object uses), which no use decides
        // later; one that a kept object may still write as the merged
        // file's is decided when it is asked.
        for (IfcEntity* s : seekers)
            if (s->marker != MarkerDeleted && DescribesWhatItNamesBesideWhatIsSaidOfIt(s) && HeldByDescriptionsAlone(s))
                ofClass->second[reader.WhatItIs(s)].seekers.push_back(s);
    }
    return ofClass->second[what];
}

IfcEntity* EndMap::InTheWrittenDescription(IfcEntity* description, IfcEntity* x) {
    IfcEntity* counterpart = CounterpartDescriptionOf(description);
    if (!counterpart) return nullptr;
    IfcEntity* c = PairedMember(description, counterpart, x);
    return c && c != x && c->marker != MarkerDeleted && settled(c) ? c : nullptr;
}

IfcEntity* EndMap::ChangedCounterpartOf(IfcEntity* x) {
    if (file.statementsOfEachCopy || !file.writtenBeside) return nullptr;
    IfcEntity* found = nullptr;
    for (IfcEntity* holder : x->parents) {
        // Only a relationship is the first file's in all but what it relates
        // (an object given a GlobalId of its own is another object).
        if (!holder || !IsRelationship(holder) || !settled(holder)) continue;
        IfcEntity* beside = file.writtenBeside(holder);
        if (!beside || beside == holder || !settled(beside)) continue;
        PairedMember(holder, beside, x);
        auto changed = changedAt.find({holder, beside});
        if (changed == changedAt.end()) continue;
        if (auto at = changed->second.find(x); at != changed->second.end() && settled(at->second))
            found = Earlier(found, at->second);
    }
    return found;
}

IfcEntity* EndMap::PlaceInAWrittenCopy(IfcEntity* x) {
    if (!file.writtenCopy) return nullptr;
    // Of several holders with written copies (a material a wall names
    // directly and another's layer names), the place the earliest written
    // instance takes: the first file's, whatever order memory gives them.
    // With new GlobalIds a resource its own copy holds too (an approval's
    // organization that the project's document names as well) is that
    // copy's: written as the first copy's, the two copies' statements
    // would name one instance alike.
    // With new GlobalIds only the one project's data is another copy's;
    // the rest is its own copy's (a survey unit of its georeference that
    // the merge joined with the first copy's).
    if (file.statementsOfEachCopy && file.theProjectsOwn && !file.theProjectsOwn(x)) return nullptr;
    IfcEntity* place = nullptr;
    for (IfcEntity* holder : x->parents) {
        if (!holder || IsDescription(holder)) continue;
        if (settled(holder)) {
            if (file.statementsOfEachCopy) return nullptr;
            continue;
        }
        IfcEntity* copy = WrittenCopyOf(holder);
        if (!copy && file.statementsOfEachCopy && holder->marker != MarkerDeleted) return nullptr;
        if (!copy) copy = ChangedCounterpartOf(holder);
        if (copy)
            if (IfcEntity* alike = CorrespondingMember(holder, copy, x)) place = Earlier(place, alike);
    }
    return place;
}

std::string EndMap::OwnValues(IfcEntity* x) {
    // x as the file writes it, every instance it names alike.
    if (!ownTexts) {
        ownTexts = std::make_unique<AttributeTexts>();
        ownTexts->NameReferences([](IfcEntity*, std::string& out) { out += '#'; });
    }
    return StepWriter::KeptStatementName(*x) + ownTexts->Of(x);
}

const std::vector<ContentKeys::Key>& EndMap::ResourcesNamed(IfcEntity* relationship) {
    // Read once for each relationship: one of thousands of walls is asked
    // for each of a re-export's thousands of relationships alike.
    auto [known, fresh] = resourcesNamed.try_emplace(relationship);
    if (!fresh) return known->second;
    std::vector<ContentKeys::Key>& named = known->second;
    for (IfcEntity* r : ReferencesOf(relationship))
        if (!GlobalIdOf(r) && IsResource(r) && !OwnerHistories().Contains(r)) named.push_back(reader.WhatItIs(r));
    std::sort(named.begin(), named.end());
    return named;
}

std::vector<IfcEntity*> EndMap::LeftOutCopiesOf(IfcEntity* holder) {
    // Under its GlobalId, of its class.
    std::vector<IfcEntity*> copies;
    for (IfcEntity* left : sameGlobalId(holder))
        if (left != holder && SchemaClassOf(left) == SchemaClassOf(holder)) copies.push_back(left);
    if (!copies.empty()) return copies;
    // Each once, in the order met: a re-export's one relationship of
    // thousands of walls meets each wall's own left-out one.
    std::unordered_set<IfcEntity*> added;
    auto add = [&copies, &added](IfcEntity* left) {
        if (added.insert(left).second) copies.push_back(left);
    };
    if (!IsRelationship(holder)) {
        // A re-export's set under a GlobalId of its own: the set alike in
        // what it holds that a left-out relationship of the class gave the
        // left-out copy of an object its relationship gives it to.
        // Each left-out relationship read once: one that gave the set to
        // thousands of walls is met through each of them.
        std::unordered_set<IfcEntity*> read;
        for (IfcEntity* giving : holder->parents) {
            if (!giving || !IsOfKind(giving, kGivesSets) || !settled(giving)) continue;
            for (IfcEntity* object : ReferencesOf(giving)) {
                if (stopAsked()) return copies;
                if (object == holder || !GlobalIdOf(object)) continue;
                for (IfcEntity* leftObject : sameGlobalId(object))
                    for (IfcEntity* left : heldBy(leftObject)) {
                        if (SchemaClassOf(left) != SchemaClassOf(giving) || !read.insert(left).second) continue;
                        for (IfcEntity* set : NamedOfClass(left, SchemaClassOf(holder)))
                            if (set != leftObject && keys.OfHeldValues(set) == keys.OfHeldValues(holder)) add(set);
                    }
            }
        }
        return InLadderOrder(holder, std::move(copies));
    }
    // A re-export's relationship under a GlobalId of its own: the one of
    // the class that related the object's left-out copy to resources alike.
    // The object may be a re-export's set under a GlobalId of its own (an
    // objective given to a hidden wall's set): its left-out copy is the
    // set alike its counterparts find.
    AlikeQuestion alike{holder};
    for (IfcEntity* object : ReferencesOf(holder)) {
        if (stopAsked()) return copies;
        if (object == holder || !GlobalIdOf(object) || IsRelationship(object)) continue;
        std::vector<IfcEntity*> leftObjects;
        for (IfcEntity* left : sameGlobalId(object))
            if (left != object) leftObjects.push_back(left);
        if (leftObjects.empty() && IsPropertySetDefinition(object)) {
            const std::vector<IfcEntity*> counterpartsOfSet = Counterparts(object);
            for (IfcEntity* c : counterpartsOfSet)
                if (c->marker == MarkerDeleted) leftObjects.push_back(c);
        }
        for (IfcEntity* leftObject : leftObjects)
            for (IfcEntity* left : heldBy(leftObject))
                if (IsRelationship(left) && RelatesAlike(left, alike)) add(left);
    }
    return copies;
}

IfcEntity* EndMap::LeftOutCounterpart(IfcEntity* x) {
    // x's holders are written, or held by what is, however far up: where
    // the first written one with a GlobalId is a later copy of what an
    // earlier model's user left out, what that copy held in x's place,
    // through the same places down (a left-out wall's document that a
    // kept reference names, the reference being what the wall's
    // association held).
    auto through = [this](IfcEntity* p) { return p && !IsDescription(p) && !GlobalIdOf(p) && !settled(p); };
    auto needed = [&](IfcEntity* n) {
        std::vector<IfcEntity*> holders;
        for (IfcEntity* p : n->parents)
            if (through(p)) holders.push_back(p);
        return holders;
    };
    auto compute = [&](IfcEntity* n) -> IfcEntity* {
        IfcEntity* place = nullptr;
        for (IfcEntity* p : n->parents) {
            if (!p || IsDescription(p)) continue;
            if (GlobalIdOf(p)) {
                if (!settled(p)) continue;
                for (IfcEntity* left : LeftOutCopiesOf(p))
                    if (IfcEntity* member = PairedMember(p, left, n); member && member != n)
                        place = Earlier(place, member);
            } else if (through(p)) {
                auto copy = leftOutCounterparts.find(p);
                if (copy != leftOutCounterparts.end() && copy->second)
                    if (IfcEntity* member = PairedMember(p, copy->second, n); member && member != n)
                        place = Earlier(place, member);
            }
        }
        return place;
    };
    return UpTheHolders<IfcEntity*>(x, leftOutCounterparts, nullptr, needed, compute);
}

std::vector<IfcEntity*> EndMap::InLadderOrder(IfcEntity* x, std::vector<IfcEntity*> candidates) {
    if (candidates.size() < 2) return candidates;
    CounterpartReader::Seeker seeker = reader.Seek(x);
    std::vector<std::pair<CounterpartEvidence, IfcEntity*>> weighed;
    for (IfcEntity* c : candidates) {
        CounterpartEvidence evidence = seeker.Of(c);
        evidence.free = !table.Taken(c);
        weighed.emplace_back(evidence, c);
    }
    std::stable_sort(weighed.begin(), weighed.end(),
                     [](const auto& a, const auto& b) { return BetterCounterpart(a.first, b.first); });
    for (size_t i = 0; i < weighed.size(); ++i) candidates[i] = weighed[i].second;
    return candidates;
}

IfcEntity* EndMap::TakeTheLikest(IfcEntity* x, std::vector<IfcEntity*> candidates) {
    candidates = InLadderOrder(x, std::move(candidates));
    if (candidates.empty()) return nullptr;
    table.Take(candidates.front());
    return candidates.front();
}

IfcEntity* EndMap::CounterpartOf(IfcEntity* x) {
    // The first another copy writes, else who another copy holds there.
    const std::vector<IfcEntity*>& copies = Counterparts(x);
    for (IfcEntity* c : copies)
        if (WrittenMember(c)) return c;
    return copies.empty() ? nullptr : copies.front();
}

bool EndMap::DroppedByTheMerge(IfcEntity* x) const {
    return x->marker == MarkerDeleted && !leftOutByTheUser(x);
}

IfcEntity* EndMap::WrittenSetItStandsFor(IfcEntity* set) {
    if (!IsPropertySetDefinition(set)) return nullptr;
    for (IfcEntity* c : CounterpartsOfRooted(set))
        if (settled(c)) return c;
    return nullptr;
}

std::vector<IfcEntity*> EndMap::CounterpartsOfRooted(IfcEntity* x) {
    std::vector<IfcEntity*> found;
    auto add = [&found, x](IfcEntity* c) {
        if (c && c != x && std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
    };
    IfcEntity* holder = file.holderOfGlobalId ? file.holderOfGlobalId(x) : nullptr;
    if (holder && settled(holder)) add(holder);
    // A set under a GlobalId no written instance holds (a re-export's)
    // stands for the written set alike in what it holds that the written
    // copy of an object its relationship gave it to has; where every
    // copy left that object out, for the set alike that another copy's
    // left-out relationship gave it (what the first file keeps of it for
    // a relationship among resources alone is that copy's).
    // Of several alike (two alike sets of one name on a wall), the one the
    // ladder gives: what is said of what each holds, all the way down.
    std::vector<IfcEntity*> alikeSets;
    auto alike = [&](IfcEntity* set, IfcEntity* object) {
        return set != object && set != x && SchemaClassOf(set) == SchemaClassOf(x) &&
               keys.OfHeldValues(set) == keys.OfHeldValues(x) &&
               std::find(alikeSets.begin(), alikeSets.end(), set) == alikeSets.end();
    };
    // A type's own set (its attributes list it): the set alike the written
    // copy of the type lists.
    auto listedByTheWrittenType = [&](IfcEntity* type) {
        IfcEntity* at = file.holderOfGlobalId ? file.holderOfGlobalId(type) : nullptr;
        if (at && settled(at))
            for (IfcEntity* set : ReferencesOf(at))
                if (alike(set, at) && settled(set)) alikeSets.push_back(set);
    };
    if (found.empty())
        for (IfcEntity* giving : heldBy(x)) {
            if (IsObject(giving)) {
                listedByTheWrittenType(giving);
                if (!alikeSets.empty()) break;
                continue;
            }
            if (!IsOfKind(giving, kGivesSets)) continue;
            // Each relationship's sets read once: one that gives the set to
            // thousands of walls is met through each of them.
            std::unordered_set<IfcEntity*> read;
            for (IfcEntity* object : ReferencesOf(giving)) {
                if (!alikeSets.empty() || stopAsked()) break;
                if (object == x || !GlobalIdOf(object)) continue;
                IfcEntity* at = file.holderOfGlobalId ? file.holderOfGlobalId(object) : nullptr;
                if (at && settled(at)) {
                    for (IfcEntity* p : at->parents) {
                        if (!p || !settled(p) || SchemaClassOf(p) != SchemaClassOf(giving) || !read.insert(p).second)
                            continue;
                        for (IfcEntity* set : NamedOfClass(p, SchemaClassOf(x)))
                            if (alike(set, at) && settled(set)) alikeSets.push_back(set);
                    }
                    continue;
                }
                if (at) continue;
                for (IfcEntity* other : sameGlobalId(object)) {
                    if (other == object) continue;
                    for (IfcEntity* p : heldBy(other)) {
                        if (p == giving || SchemaClassOf(p) != SchemaClassOf(giving) || !read.insert(p).second) continue;
                        for (IfcEntity* set : NamedOfClass(p, SchemaClassOf(x)))
                            if (alike(set, other)) alikeSets.push_back(set);
                    }
                }
            }
            if (!alikeSets.empty()) break;
        }
    // So is the set of a type the merge writes as another copy's, which
    // dropped the type's own sets with it (a re-export's, under GlobalIds
    // of their own, where the first copy's type lists its sets).
    if (found.empty() && alikeSets.empty() && DroppedByTheMerge(x))
        for (IfcEntity* type : x->parents)
            if (type && IsObject(type) && !settled(type)) {
                listedByTheWrittenType(type);
                if (!alikeSets.empty()) break;
            }
    add(TakeTheLikest(x, alikeSets));
    // A left-out relationship under a GlobalId no written instance holds
    // (a re-export's association of a wall's reference) stands for the
    // written one of its class that relates the written copy of an
    // object it related to resources alike: the reference it held is
    // the one that association holds. The object's written copy is the
    // set a re-export's set under a GlobalId of its own stands for too
    // (an objective given to a wall's set, both under other GlobalIds).
    AlikeQuestion sameResources{x};
    if (found.empty() && IsRelationship(x))
        for (IfcEntity* object : ReferencesOf(x)) {
            if (stopAsked()) break;
            if (object == x || !GlobalIdOf(object) || IsRelationship(object)) continue;
            IfcEntity* at = file.holderOfGlobalId ? file.holderOfGlobalId(object) : nullptr;
            if (!at) at = WrittenSetItStandsFor(object);
            if (!at || !settled(at)) continue;
            for (IfcEntity* p : at->parents)
                if (p && settled(p) && RelatesAlike(p, sameResources)) add(p);
            if (!found.empty()) break;
        }
    // Every other copy its model's user left out too: what one of them
    // held another copy may write all the same (a document of a wall
    // out of every file that a kept relationship names), a re-export's
    // under a GlobalId of its own among them (the association that related
    // the wall's left-out copy to a document alike).
    for (IfcEntity* other : LeftOutCopiesOf(x)) add(other);
    if (file.leftOutUnder) add(file.leftOutUnder(x));
    return found;
}

const std::vector<IfcEntity*>& EndMap::Counterparts(IfcEntity* x) {
    // What the written copies of what held a resource hold in its place,
    // up its left-out holders.
    auto needed = [this](IfcEntity* n) {
        return GlobalIdOf(n) ? std::vector<IfcEntity*>() : heldBy(n);
    };
    auto compute = [this](IfcEntity* n) {
        if (GlobalIdOf(n)) return CounterpartsOfRooted(n);
        std::vector<IfcEntity*> found;
        for (IfcEntity* holder : heldBy(n)) {
            // Copied: pairing may grow the map.
            const std::vector<IfcEntity*> copies = counterparts[holder];
            for (IfcEntity* copy : copies)
                if (IfcEntity* c = PairedMember(holder, copy, n);
                    c && c != n && std::find(found.begin(), found.end(), c) == found.end())
                    found.push_back(c);
        }
        return found;
    };
    UpTheHolders<std::vector<IfcEntity*>>(x, counterparts, {}, needed, compute);
    return counterparts[x];
}

}  // namespace IFC
