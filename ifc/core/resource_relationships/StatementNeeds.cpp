#include "ifc/core/resource_relationships/StatementNeeds.h"

#include <algorithm>
#include <unordered_set>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/resource_relationships/EndMap.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

namespace {

bool SaysSomethingOfOthers(IfcEntity* x) { return IsOfKind(x, kSaysOfOthersClass); }

bool Among(const std::vector<IfcEntity*>& xs, IfcEntity* x) { return std::find(xs.begin(), xs.end(), x) != xs.end(); }

}  // namespace

bool StatementNeeds::IsDescribed(IfcEntity* x) {
    // Asked of an end for each relationship that names it: an objective
    // thousands constrain by is read once.
    auto [known, fresh] = described.try_emplace(x, false);
    if (fresh) known->second = Described(x);
    return known->second;
}

bool StatementNeeds::NoOnesData(IfcEntity* x) { return IsResource(x) && !IsDescribed(x); }

bool StatementNeeds::OnlyItNames(IfcEntity* r, IfcEntity* d) {
    return NoOnesData(r) && std::all_of(r->parents.begin(), r->parents.end(), [d](IfcEntity* p) { return !p || p == d; });
}

bool StatementNeeds::OwnWhole(IfcEntity* whole, IfcEntity* d) {
    // Other relationships that make it the whole of theirs (a model that
    // says one composition twice), or that say something of it (an
    // approval of a material no object uses), make it no one else's; one
    // that makes it a part of another whole makes it that whole's, and one
    // it says something of (an approval of left-out walls' properties)
    // makes it that one's.
    return NoOnesData(whole) && std::all_of(whole->parents.begin(), whole->parents.end(), [&](IfcEntity* p) {
               if (!p || p == d) return true;
               if (!IsResourceRelationship(p)) return false;
               if (IfcEntity* ofWhole = p->WholeOfRelatedResources()) return ofWhole == whole;
               othersSubjects.clear();
               p->SubjectsOfRelatedResources(othersSubjects);
               return Among(othersSubjects, whole);
           });
}

bool StatementNeeds::KeptWhole(IfcEntity* d, const Now& now) {
    IfcEntity* whole = d->WholeOfRelatedResources();
    return whole && now.written(whole);
}

StatementNeeds::Reading& StatementNeeds::Read(IfcEntity* d) {
    // What the relationship is does not change while the pass decides it:
    // read once, however often an end it waits on is written (one approval
    // relationship of thousands of approvals is asked again for each).
    auto [known, fresh] = readings.try_emplace(d);
    Reading& r = known->second;
    if (!fresh) return r;
    d->ValuesOfRelatedResources(r.values);
    // What it says something of, and what says it: its ends besides the
    // values of what it says.
    for (IfcEntity* e : lister.Of(d))
        if (!Among(r.values, e)) r.named.push_back(e);
    d->SubjectsOfRelatedResources(r.subjects);
    r.required = required.Of(d, true);
    r.whole = d->WholeOfRelatedResources();
    r.endsItsOwn = !r.whole && !r.named.empty() &&
                   std::all_of(r.named.begin(), r.named.end(), [this, d](IfcEntity* e) { return OnlyItNames(e, d); });
    // A whole no object uses (a material only this relationship names) is
    // no one's data: the relationship is decided by what it relates, as
    // one of equals is. A part of another composition is that one's whole's.
    r.wholeOfItsOwn = r.whole && OwnWhole(r.whole, d);
    r.ofOthersOnly = std::any_of(r.named.begin(), r.named.end(), [this](IfcEntity* e) {
        return !SaysSomethingOfOthers(e) && (!IsResource(e) || IsDescribed(e));
    });
    // An end that says nothing of others and that other relationships name
    // too (a material only a composition and d name) is what d says
    // something of, not d's own: what says it (d's classification
    // reference, written for another use) keeps no such end.
    r.saysOfAnEndOthersName = !r.ofOthersOnly && std::any_of(r.named.begin(), r.named.end(), [d](IfcEntity* e) {
        return !SaysSomethingOfOthers(e) && IsResource(e) &&
               std::any_of(e->parents.begin(), e->parents.end(), [d](IfcEntity* p) {
                   return p && p != d && IsResourceRelationship(p);
               });
    });
    return r;
}

StatementNeeds::Verdict StatementNeeds::Decide(IfcEntity* d, const Now& now) {
    Reading& read = Read(d);
    const std::vector<IfcEntity*>& named = read.named;
    const std::vector<IfcEntity*>& values = read.values;
    Verdict wait;
    std::unordered_set<IfcEntity*> waitingOn;
    auto waitOn = [&](IfcEntity* r) {
        if (IsResource(r) && now.undecided(r) && waitingOn.insert(r).second) wait.ends.push_back(r);
    };
    if (!read.subjects.empty()) {
        // Written where one of what it says something of is; one that no
        // other instance names is its own (a document reference of the
        // list that nothing else names).
        const bool aSubjectWritten =
            std::any_of(read.subjects.begin(), read.subjects.end(), [&](IfcEntity* r) { return now.written(r); });
        if (aSubjectWritten) return Uses(d, now);
        for (IfcEntity* r : read.subjects) waitOn(r);
        return wait;
    }
    IfcEntity* whole = read.whole;
    const bool wholeOfItsOwn = read.wholeOfItsOwn;
    const bool ofOthersOnly = read.ofOthersOnly;
    const bool ofWhatSaysIt = !ofOthersOnly;
    auto whatSaysIt = [&](IfcEntity* r) {
        return (ofOthersOnly || read.saysOfAnEndOthersName) && SaysSomethingOfOthers(r);
    };
    // One that makes a resource a whole of others says what that whole is
    // made of: it is written with its whole only (a left-out wall's material
    // made of a kept one's says nothing of the kept one), unless the whole
    // is its own.
    // One whose whole is its own is decided by its parts alone: written
    // where one of them is, however it came to be. What is written stays
    // written: once it describes what is used, it does.
    read.describesUsed =
        read.describesUsed || KeptWhole(d, now) ||
        (wholeOfItsOwn && std::any_of(named.begin(), named.end(), [&](IfcEntity* r) {
             return r != whole && now.written(r);
         })) ||
        (!whole && std::any_of(named.begin(), named.end(), [&](IfcEntity* r) {
             if (whatSaysIt(r)) return false;
             return IsResource(r) ? now.written(r) && (IsDescribed(r) || ofWhatSaysIt) : now.written(r);
         }));
    // One whose every end besides its values is no one's data that only
    // it names (an approval no object uses that its actor relationship
    // alone names) is their one use: written with them, as the model
    // writes them alone.
    if (!read.describesUsed && read.endsItsOwn &&
        std::all_of(named.begin(), named.end(), [&](IfcEntity* r) { return now.undecided(r); }))
        return Uses(d, now);
    // It waits on what it says something of, never on what says it: a
    // reference that comes to be written for another use makes it used no
    // more than it does above.
    if (!read.describesUsed) {
        // One written with its whole only waits on its whole only: its parts
        // written one by one say nothing new of it.
        if (whole && !wholeOfItsOwn) {
            waitOn(whole);
            return wait;
        }
        for (IfcEntity* r : named)
            if ((IsDescribed(r) || r == whole || ofWhatSaysIt || wholeOfItsOwn) && !whatSaysIt(r)) waitOn(r);
        return wait;
    }
    // It goes with a required end it relates that is a left-out object's
    // data rather than keeping that data for nobody: while one is in
    // question, it waits on it. Each is passed once it is decided: the
    // relationship is asked again as each is.
    if (!read.leftOutDataRead) {
        read.leftOutDataRead = true;
        for (IfcEntity* r : read.required)
            if (!Among(values, r) && now.undecided(r) && now.dataOfALeftOutObject(r)) read.leftOutData.push_back(r);
    }
    while (read.leftOutDataDecided < read.leftOutData.size()) {
        IfcEntity* r = read.leftOutData[read.leftOutDataDecided];
        if (now.undecided(r) && now.dataOfALeftOutObject(r)) {
            waitOn(r);
            return wait;
        }
        ++read.leftOutDataDecided;
    }
    // Where it relates other resources to its required end (a material's
    // classification reference relates the material), one of them is
    // written, or its list would be written empty; a kept whole uses all.
    if (!KeptWhole(d, now)) {
        const std::vector<IfcEntity*>& requiredEnds = read.required;
        std::vector<IfcEntity*> related;
        for (IfcEntity* r : named)
            if (!Among(requiredEnds, r) && !SaysSomethingOfOthers(r)) related.push_back(r);
        // One that nothing but descriptions names (a cost value's component)
        // is the relationship's own, used with it.
        if (!related.empty() && std::none_of(related.begin(), related.end(), [&](IfcEntity* r) {
                return now.written(r) || (now.undecided(r) && NoOnesData(r));
            })) {
            for (IfcEntity* r : related) waitOn(r);
            return wait;
        }
    }
    return Uses(d, now);
}

StatementNeeds::Verdict StatementNeeds::Uses(IfcEntity* d, const Now& now) {
    Reading& read = Read(d);
    const std::vector<IfcEntity*>& named = read.named;
    std::vector<IfcEntity*>& subjects = read.subjects;
    Verdict write;
    write.kind = Verdict::Kind::Write;
    std::unordered_set<IfcEntity*> usedWithIt;
    auto use = [&](IfcEntity* r) {
        if (now.undecided(r) && usedWithIt.insert(r).second) write.ends.push_back(r);
    };
    if (!subjects.empty()) {
        // What says it and its other ends come with it; of what it says
        // something of, those only it names.
        std::sort(subjects.begin(), subjects.end());
        for (IfcEntity* r : named)
            if (!std::binary_search(subjects.begin(), subjects.end(), r) || OnlyItNames(r, d)) use(r);
    } else {
        // A whole written, or written with it as no one's data but its own,
        // keeps all it is made of, whoever else held it.
        IfcEntity* of = d->WholeOfRelatedResources();
        const bool whole = KeptWhole(d, now) || (of && OwnWhole(of, d));
        for (IfcEntity* r : named)
            if (whole || !IsDescribed(r) || SaysSomethingOfOthers(r)) use(r);
    }
    // What it names through a required attribute is used with it, whoever
    // else named it, or the attribute would be written unset; so are the
    // values of what it says.
    for (IfcEntity* r : read.required) use(r);
    for (IfcEntity* r : read.values) use(r);
    return write;
}

}  // namespace IFC
