#include "ifc/core/resource_relationships/Statements.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/CounterpartReader.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

namespace {

// An instance as a statement names it by who it is: its serial, the order
// it was registered in, which no run's memory changes.
void AppendWho(IfcEntity* x, std::string& out) {
    out += '#';
    out += std::to_string(x->serial ? static_cast<uintptr_t>(x->serial) : reinterpret_cast<uintptr_t>(x));
}

bool RelatesResources(IfcEntity* d) { return IsOfKind(d, kResourceRelationshipClass); }

}  // namespace

std::string Statement::Whole() const {
    std::string text = frame;
    for (const std::string& member : members) text.append("|").append(member);
    return text;
}

Statements::Statements(EndMap& ends, const MergedFileAccess& file, std::function<bool(IfcEntity*)> settled,
                       std::function<bool()> stopAsked)
    : ends(ends), file(file), settled(std::move(settled)), stopAsked(std::move(stopAsked)) {}

bool Statements::Stopped() const { return stopAsked && stopAsked(); }

IfcEntity* Statements::BoundEnd(IfcEntity* d) {
    if (IfcEntity* end = d->EndNamedOnce()) return end;
    return IsOfKind(d, kWholeOfOneClass) ? d->WholeOfRelatedResources() : nullptr;
}

Statements::~Statements() = default;

void Statements::NameEnd(IfcEntity* end, IfcEntity* at, std::string& out) {
    if (!at) {
        out += kLeftOut;
    } else if (ends.OnlyRelationshipsName(at) || (at == end && ends.OnlyRelationshipsName(end))) {
        // No object's data: it is what it holds (a later copy's own parent
        // document says what the first copy's does).
        out += 'k';
        out += std::to_string(ends.Reader().WhatItIs(end));
    } else {
        AppendWho(at, out);
    }
}

std::string Statements::TextOf(IfcEntity* r, const std::function<void(IfcEntity*, std::string&)>& nameEnd) {
    // One writer for the pass, each text naming r's ends as the asker does.
    if (!texts) {
        texts = std::make_unique<AttributeTexts>();
        texts->NameReferences([this](IfcEntity* e, std::string& out) { (*naming)(e, out); });
    }
    naming = &nameEnd;
    std::string text = texts->Of(r);
    naming = nullptr;
    return text;
}

Statement Statements::Read(IfcEntity* d, const std::function<void(IfcEntity*, std::string&)>& nameEnd) {
    const std::string text = TextOf(d, nameEnd);
    // Each attribute is written with a comma after it. A list of ends is a
    // list of members (those that go left out), whether they are named by
    // who or by what they hold: a copy that kept some of them says some of
    // what another says. Any other value stays in the frame, a list's
    // members in one order.
    Statement says;
    says.frame = StepWriter::KeptStatementName(*d) + "(";
    std::vector<std::string_view> listed;
    size_t start = 0, place = 0, memberStart = 0;
    int depth = 0;
    bool quoted = false, allEnds = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') quoted = !quoted;
        if (quoted) continue;
        if (c == '(' && ++depth == 1) {
            memberStart = i + 1;
            listed.clear();
            allEnds = true;
        } else if ((c == ',' || c == ')') && depth == 1) {
            const std::string_view member(text.data() + memberStart, i - memberStart);
            if (!member.empty()) {
                listed.push_back(member);
                allEnds = allEnds && (member[0] == '#' || member[0] == 'k' || member[0] == kLeftOut);
            }
            memberStart = i + 1;
            if (c == ')') --depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            const std::string_view value(text.data() + start, i - start);
            if (!value.empty() && value[0] == '(' && !listed.empty() && allEnds) {
                for (std::string_view m : listed)
                    if (m[0] != kLeftOut) says.members.push_back(std::to_string(place) + ":" + std::string(m));
                says.frame += "L,";
            } else if (!value.empty() && value[0] == '(') {
                std::vector<std::string_view> sorted = listed;
                std::sort(sorted.begin(), sorted.end());
                says.frame += '(';
                for (std::string_view m : sorted) says.frame.append(m).append(",");
                says.frame += "),";
            } else {
                says.frame.append(value).append(",");
            }
            listed.clear();
            ++place;
            start = i + 1;
        }
    }
    std::sort(says.members.begin(), says.members.end());
    return says;
}

EndMap::PlacedEnds Statements::EndsByPlace(IfcEntity* r) {
    // r written with each end named by its turn, then read back: the
    // place of each is the attribute its name stands in.
    std::vector<IfcEntity*> named;
    const std::function<void(IfcEntity*, std::string&)> byTurn = [&](IfcEntity* e, std::string& out) {
        out += '#';
        out += std::to_string(named.size());
        named.push_back(e);
    };
    const std::string text = TextOf(r, byTurn);
    EndMap::PlacedEnds out;
    for (const auto& [turn, place] : PlacesOfNamedTurns(text))
        if (turn < named.size()) out.emplace_back(place, named[turn]);
    return out;
}

std::string Statements::NameAtPlace(size_t place, IfcEntity* e) {
    // As a statement names a list member: its place, then the end.
    std::string name = std::to_string(place) + ":";
    NameOfEnd(e, name);
    return name;
}

void Statements::NameOfEnd(IfcEntity* e, std::string& out) {
    if (!IsResource(e) || GlobalIdOf(e)) {
        IfcEntity* at = file.writtenCopy ? file.writtenCopy(e) : nullptr;
        AppendWho(at ? at : e, out);
        return;
    }
    const EndMap::Place& place = ends.Of(e);
    switch (place.kind) {
        case EndMap::Kind::As: NameEnd(e, place.at, out); return;
        case EndMap::Kind::Goes: NameEnd(e, nullptr, out); return;
        case EndMap::Kind::ByStatement: NameEnd(e, e, out); return;
        case EndMap::Kind::Itself: NameEnd(e, settled(e) ? ends.Identity(e) : e, out); return;
    }
}

Statement Statements::Of(IfcEntity* d) {
    const std::function<void(IfcEntity*, std::string&)> name = [this](IfcEntity* e, std::string& out) {
        NameOfEnd(e, out);
    };
    return Read(d, name);
}

void Statements::NameOfWrittenEnd(IfcEntity* e, std::string& out) {
    IfcEntity* at = nullptr;
    if (settled(e)) {
        at = IsResource(e) && !GlobalIdOf(e) ? ends.Identity(e) : e;
    } else if (IfcEntity* copy = file.writtenCopy ? file.writtenCopy(e) : nullptr; copy && settled(copy)) {
        at = IsResource(copy) && !GlobalIdOf(copy) ? ends.Identity(copy) : copy;
    } else {
        // A member its model's deletion took: who another copy holds in
        // its place, written or still to be decided.
        at = ends.Identity(e);
    }
    NameEnd(e, at, out);
}

const Statement& Statements::OfWritten(IfcEntity* s) {
    auto known = written.find(s);
    if (known != written.end()) return known->second;
    const std::function<void(IfcEntity*, std::string&)> name = [this](IfcEntity* e, std::string& out) {
        NameOfWrittenEnd(e, out);
    };
    return written.emplace(s, Read(s, name)).first->second;
}

void Statements::IndexWritten() {
    if (indexed || !file.eachInstance) return;
    indexed = true;
    file.eachInstance([&](IfcEntity* s) {
        if (!s || !s->parents.empty() || !RelatesResources(s) || !settled(s) || Stopped()) return;
        const Statement& says = OfWritten(s);
        byFrame[says.frame].push_back(s);
        byWhole[says.Whole()].push_back(s);
    });
}

void Statements::PairWith(IfcEntity* d, const Statement& ours, IfcEntity* s, Decision& decision, bool joining) {
    decision.kind = Decision::Kind::As;
    decision.as = s;
    // d's ends only relationships name are s's alike ones at the same
    // place, each in its turn: of two alike approvals d names, each stands
    // for one of s's; the reference a relationship says it by is the
    // written one's, not an alike member of its list.
    const EndMap::PlacedEnds theirs = EndsByPlace(s);
    // The pairing of d's ends with s's is a choice of its own: what it
    // takes is taken for s's ends alone.
    CounterpartTable& table = ends.Table();
    const CounterpartTable::Scope paired = table.Open();
    // What d names already as the end map writes it is no alike one's: of
    // two alike steels d names, the one its composition gave s's place
    // leaves the other to join s.
    for (IfcEntity* e : ReferencesOf(d))
        if (IfcEntity* at = ends.Of(e).kind == EndMap::Kind::As ? ends.Of(e).at : (settled(e) ? e : nullptr))
            table.Take(at, paired);
    for (const auto& pair : ends.PairEndsAtPlaces(EndsByPlace(d), theirs, paired)) decision.endsAt.push_back(pair);
    table.Close(paired);
    // The members s does not say join it: those the copies kept in part.
    if (!joining) return;
    const Statement& says = OfWritten(s);
    std::vector<std::string> extra;
    std::set_difference(ours.members.begin(), ours.members.end(), says.members.begin(), says.members.end(),
                        std::back_inserter(extra));
    if (extra.empty()) return;
    // Which end each extra member's name stands for, at its place, in d's
    // list order.
    std::unordered_map<std::string, std::vector<IfcEntity*>> named;
    for (const auto& [place, e] : EndsByPlace(d)) {
        named[NameAtPlace(place, e)].push_back(e);
    }
    // An end written as a member s names already (an alike reference
    // paired with s's) is no extra one: of d's ends named alike, those left
    // join.
    std::set<std::pair<size_t, IfcEntity*>> namedByS(theirs.begin(), theirs.end());
    for (auto& [token, candidates] : named) {
        const size_t place = std::stoul(token.substr(0, token.find(':')));
        std::erase_if(candidates, [&](IfcEntity* e) {
            IfcEntity* at = ends.WrittenInstance(e);
            return at && namedByS.count({place, at});
        });
    }
    // A member named twice by what it holds joins as often, each of d's
    // ends of that name in its turn.
    std::unordered_map<std::string, size_t> turns;
    for (const std::string& member : extra) {
        auto found = named.find(member);
        if (found == named.end()) continue;
        size_t& turn = turns[member];
        if (turn < found->second.size())
            decision.joinings.push_back({std::stoul(member.substr(0, member.find(':'))), found->second[turn++]});
    }
}

void Statements::WriteAsTheOneItSays(IfcEntity* d, const Decision& decision) {
    if (decision.kind == Decision::Kind::As && decision.as) ends.Decide(d, decision.as);
}

std::unordered_map<IfcEntity*, Statements::Decision> Statements::Decide(const std::vector<IfcEntity*>& relationships,
                                                                         const ComesBack& comesBack) {
    IndexWritten();
    // Compositions first: what a whole is made of is known by the whole, and
    // the other relationships that name a part (a reference of a steel a
    // wall's stud is made of) name it as its composition decided.
    // Each round asks again what is still open, as the ends the last one
    // found written (an approval its copy's relationship of a written
    // reference names) decide more; the rest are their own, or come back.
    std::unordered_map<IfcEntity*, Decision> decisions;
    // What this decision's statements take of the written ones, for it
    // alone: a round of those the deletion took takes nothing from the live
    // ones.
    CounterpartTable& table = ends.Table();
    const CounterpartTable::Scope taken = table.Open();
    itsOwnByARename.clear();
    std::vector<IfcEntity*> open = relationships;
    // With new GlobalIds each copy's statements are its own, but for what
    // is said of what the copies share (the project, one object in any
    // answer): said word for word, it is said once.
    if (file.statementsOfEachCopy) {
        std::vector<IfcEntity*> shared;
        for (IfcEntity* d : open)
            if (d->marker != MarkerDeleted && OfWhatTheCopiesShare(d)) shared.push_back(d);
        Match(shared, taken, decisions, true);
        std::erase_if(open, [&](IfcEntity* d) { return decisions.count(d) != 0; });
        // A copy's own statement whose every list member is what the copies
        // share (the project's property), and which a written one of its
        // frame says of each at its place, is said already: it is that one,
        // though the written one names more (the first model's objective of
        // the project's property and a wall's). One naming ends of its own
        // as well is its own, but for the members that are the shared
        // object's data alone, which the written one says already: they
        // leave its list. A shared member its own copy holds too (its owner
        // history's organization) stays, as its model says it.
        for (IfcEntity* d : open) {
            if (Stopped()) return decisions;
            if (d->marker == MarkerDeleted) continue;
            SaidOfShared said = SaidAlready(d, taken);
            if (said.whole) {
                decisions[d].kind = Decision::Kind::As;
                decisions[d].as = said.whole;
            } else if (!said.members.empty()) {
                decisions[d].saidAlready = std::move(said.members);
            }
        }
        std::erase_if(open, [&](IfcEntity* d) { return decisions.count(d) != 0; });
    }
    for (; !file.statementsOfEachCopy;) {
        if (Stopped()) return decisions;
        std::vector<IfcEntity*> compositions, others;
        for (IfcEntity* d : open) (d->WholeOfRelatedResources() ? compositions : others).push_back(d);
        const size_t before = decisions.size();
        Match(compositions, taken, decisions);
        Match(others, taken, decisions);
        if (decisions.size() == before) break;
        std::erase_if(open, [&](IfcEntity* d) { return decisions.count(d) != 0; });
    }
    // In the order of their content, as they were matched.
    std::vector<std::pair<std::string, IfcEntity*>> rest;
    for (IfcEntity* d : open) {
        if (Stopped()) return decisions;
        rest.emplace_back(Of(d).Whole(), d);
    }
    std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->serial < b.second->serial;
    });
    // One whose single end its schema lets be named by one relationship of
    // its class only (a time series documented by one, a material made of
    // others by one) is the written one of that end, whatever else it names,
    // as the first file says it: written beside, it would name the end twice.
    // A written one names its end as the merged file writes it: an earlier
    // step may have given it a later copy's place (the first copy's steel,
    // kept for its composition alone, written as a version's wall's).
    // With new GlobalIds, so is one whose bound end is what the copies
    // share (the project's document): the end is bound once.
    for (const auto& [whole, d] : rest) {
        if (Stopped()) return decisions;
        IfcEntity* end = BoundEnd(d);
        if (!end) continue;
        const EndMap::Place& place = ends.Of(end);
        if (file.statementsOfEachCopy && place.kind != EndMap::Kind::As) continue;
        IfcEntity* at = place.kind == EndMap::Kind::As ? place.at : settled(end) ? end : nullptr;
        if (!at) continue;
        for (IfcEntity* s : at->parents)
            if (s && s != d && !table.Taken(s, taken) && s->parents.empty() && settled(s) &&
                SchemaClassOf(s) == SchemaClassOf(d) && ends.WrittenMember(BoundEnd(s)) == at) {
                table.Assign(d, s, taken);
                PairWith(d, Of(d), s, decisions[d], false);
                break;
            }
    }
    // One its model's deletion took that says word for word what one of the
    // pass says as its own is said by that one: it stays out (the first
    // copy's constraints of three walls' alike sets, a re-export giving the
    // walls one set it constrains). Of those that come back, one that says
    // what another says that stood apart in its model (of another wall's
    // set) says it again: it stays out; a model that says one statement
    // twice says it twice still.
    std::unordered_set<std::string> saidByTheOwn;
    for (const auto& [whole, d] : rest)
        if (!decisions.count(d) && d->marker != MarkerDeleted) saidByTheOwn.insert(whole);
    std::unordered_map<std::string, std::vector<IfcEntity*>> cameBack;
    for (const auto& [whole, d] : rest) {
        if (Stopped()) return decisions;
        if (decisions.count(d)) continue;
        Decision& decision = decisions[d];
        if (d->marker != MarkerDeleted) continue;  // Own
        const std::vector<IfcEntity*> named = ReferencesOf(d);
        auto earlier = cameBack.find(whole);
        if (saidByTheOwn.count(whole) || (earlier != cameBack.end() && earlier->second != named)) {
            decision.kind = Decision::Kind::StaysOut;
            continue;
        }
        decision.kind = comesBack && comesBack(d, decision) ? Decision::Kind::TakeBack : Decision::Kind::StaysOut;
        if (decision.kind == Decision::Kind::TakeBack) cameBack.try_emplace(whole, named);
    }
    table.Close(taken);
    return decisions;
}

std::unordered_set<size_t> Statements::ListPlaces(const std::vector<std::string>& members) {
    // Each member is named "place:" and its end.
    std::unordered_set<size_t> places;
    for (const std::string& m : members) places.insert(std::stoul(m.substr(0, m.find(':'))));
    return places;
}

Statement Statements::ByContent(IfcEntity* r) {
    const std::function<void(IfcEntity*, std::string&)> name = [this](IfcEntity* e, std::string& out) {
        out += 'k';
        out += std::to_string(ends.Reader().WhatItIs(e));
    };
    return Read(r, name);
}

Statements::SaidOfShared Statements::SaidAlready(IfcEntity* d, CounterpartTable::Scope taken) {
    // Said of the same instance, at the same place, by a written one that
    // says in content what d says besides its lists (its own reference is
    // its copy's, alike in content to the first copy's).
    SaidOfShared said;
    const Statement ours = ByContent(d);
    if (ours.members.empty()) return said;
    if (!byContentFrameRead) {
        byContentFrameRead = true;
        for (const auto& [frame, written] : byFrame)
            for (IfcEntity* s : written) byContentFrame[ByContent(s).frame].push_back(s);
    }
    auto framed = byContentFrame.find(ours.frame);
    if (framed == byContentFrame.end()) return said;
    std::map<std::pair<size_t, IfcEntity*>, std::vector<IfcEntity*>> namedBy;
    for (IfcEntity* s : framed->second)
        if (s != d)
            for (const auto& place : EndsByPlace(s)) namedBy[place].push_back(s);
    // Each written one, by how many of d's list members it names.
    const std::unordered_set<size_t> listPlaces = ListPlaces(ours.members);
    std::unordered_map<IfcEntity*, size_t> byEach;
    size_t members = 0;
    for (const auto& [place, e] : EndsByPlace(d)) {
        if (!listPlaces.count(place)) continue;
        // A member that goes with its left-out object leaves the list all
        // the same: what is left is what counts.
        const EndMap::Place& at = ends.Of(e);
        if (IsResource(e) && !GlobalIdOf(e) && at.kind == EndMap::Kind::Goes) continue;
        ++members;
        if (!IsResource(e) || GlobalIdOf(e) || at.kind != EndMap::Kind::As) continue;
        auto named = namedBy.find({place, at.at});
        if (named == namedBy.end()) continue;
        for (IfcEntity* s : named->second) ++byEach[s];
        if (SharedDataAlone(e) && std::find(said.members.begin(), said.members.end(), e) == said.members.end())
            said.members.push_back(e);
    }
    // Of several naming them all, the one the ladder gives: what is said
    // of what each relates, whether another took it, the merged file's
    // order.
    std::vector<IfcEntity*> naming;
    for (const auto& [s, count] : byEach)
        if (count == members) naming.push_back(s);
    std::sort(naming.begin(), naming.end(), [](IfcEntity* a, IfcEntity* b) { return a->serial < b->serial; });
    if (!naming.empty()) {
        CounterpartReader::Seeker seeker = ends.Reader().Seek(d);
        std::vector<CounterpartEvidence> evidence;
        for (IfcEntity* s : naming) {
            evidence.push_back(seeker.Of(s));
            evidence.back().free = !ends.Table().Taken(s, taken);
        }
        said.whole = naming[BestCounterpart(evidence)];
        ends.Table().Assign(d, said.whole, taken);
    }
    if (said.whole || said.members.size() == members) said.members.clear();
    return said;
}

bool Statements::SharedDataAlone(IfcEntity* e) {
    // Each holder (descriptions aside) written as another copy's, as the
    // end map finds it: the project's set, one object with new GlobalIds
    // too, the project's document. A unit of the project's assignment is
    // each copy's own too: the merge holds every copy's values to the one
    // unit, so a copy's constraint of it says something of its own unit
    // (the first copy's alike one notwithstanding).
    bool held = false;
    for (IfcEntity* p : e->parents) {
        if (!p || IsDescription(p)) continue;
        if (IFC::ClassCast<IFC::VirtualIfcUnitAssignment>(p)) return false;
        if (settled(p)) return false;
        IfcEntity* as = ends.WrittenCopyOf(p);
        if (!as || as == p) return false;
        held = true;
    }
    return held || ends.DecidedAs(e) != nullptr;
}

Statements::Renamed Statements::RenamedClasses(IfcEntity* d, const Statement& ours, IfcEntity* s) {
    Renamed renamed;
    const std::vector<std::string>& theirs = OfWritten(s).members;
    std::vector<std::string> lacking;
    std::set_difference(theirs.begin(), theirs.end(), ours.members.begin(), ours.members.end(),
                        std::back_inserter(lacking));
    if (lacking.empty() || d->marker == MarkerDeleted) return renamed;
    // Where d's deletion left some of its list out, the copies kept it in
    // part: what each lacks, the other brings.
    std::unordered_set<size_t> listPlaces = ListPlaces(ours.members);
    listPlaces.merge(ListPlaces(theirs));
    for (const auto& [place, e] : EndsByPlace(d))
        if (listPlaces.count(place) && IsResource(e) && !GlobalIdOf(e) && ends.Of(e).kind == EndMap::Kind::Goes)
            return renamed;
    // The classes of s's members d lacks, each named as s's statement names it.
    const std::unordered_set<std::string> lacks(lacking.begin(), lacking.end());
    for (const auto& [place, w] : EndsByPlace(s)) {
        std::string token = std::to_string(place) + ":";
        NameOfWrittenEnd(w, token);
        if (lacks.count(token)) renamed[SchemaClassOf(w)].insert(ends.Reader().WhatItIs(w));
    }
    return renamed;
}

bool Statements::StatesARenameOfItsOwn(IfcEntity* d, const Statement& ours, IfcEntity* s, const Renamed& renamed) {
    // A version's list that names its own renamed part in place of the
    // written one's, only statements naming it and each other member (a
    // free objective it renamed, aggregated with another), is the version's
    // statement: written beside as its own, with its own copies of the
    // others, as the first file's stands. Joined, it would drop the rename;
    // written beside naming the written ones, it would say of them twice
    // what the first file says. So only where every other statement naming
    // those others names the renamed part too (the renamed objective's
    // constraint of the other): one that does not (a document's reference
    // of a renamed cost's fellow value) is the written one's, and so are
    // they. A part something else holds (a renamed organization a document
    // names) is not added beside.
    if (renamed.empty()) return false;
    const std::unordered_set<size_t> listPlaces = ListPlaces(ours.members);
    const std::vector<std::string>& theirs = OfWritten(s).members;
    const std::unordered_set<std::string> saidByS(theirs.begin(), theirs.end());
    std::vector<IfcEntity*> members;
    std::unordered_set<IfcEntity*> renamedParts;
    for (const auto& [place, e] : EndsByPlace(d)) {
        if (!listPlaces.count(place)) continue;
        if (ends.Of(e).kind != EndMap::Kind::ByStatement) return false;
        // A member s does not name, of a class whose member s names d
        // lacks, and not alike that one.
        auto of = renamed.find(SchemaClassOf(e));
        if (!saidByS.count(NameAtPlace(place, e)) && of != renamed.end() && !of->second.count(ends.Reader().WhatItIs(e)))
            renamedParts.insert(e);
        else
            members.push_back(e);
    }
    if (renamedParts.empty()) return false;
    // Each of those others must be able to say it as its own too: one whose
    // list names someone's data (a document's reference of the total a
    // cost item holds, of its parts and of the renamed one) is the written
    // one's, and so are the members it shares with d.
    auto itsListOnlyStatementsName = [&](IfcEntity* p) {
        const std::unordered_set<size_t> places = ListPlaces(Of(p).members);
        for (const auto& [place, e] : EndsByPlace(p))
            if (places.count(place) && ends.Of(e).kind != EndMap::Kind::ByStatement) return false;
        return true;
    };
    for (IfcEntity* e : members)
        for (IfcEntity* p : e->parents) {
            if (!p || p == d) continue;
            const std::vector<IfcEntity*> named = ReferencesOf(p);
            if (std::none_of(named.begin(), named.end(), [&](IfcEntity* n) { return renamedParts.count(n) != 0; }) ||
                !itsListOnlyStatementsName(p))
                return false;
        }
    return true;
}

bool Statements::OfWhatTheCopiesShare(IfcEntity* d) {
    // Its list names what the copies share alone, and its single ends are
    // that too, or only relationships name them (an approval of the
    // project's property): a list that names a copy's own ends besides
    // (a free organization beside the project's owner) is that copy's.
    const std::unordered_set<size_t> listPlaces = ListPlaces(Of(d).members);
    bool shared = false;
    for (const auto& [place, e] : EndsByPlace(d)) {
        const EndMap::Kind kind = ends.Of(e).kind;
        if (kind == EndMap::Kind::As) shared = true;
        else if (kind != EndMap::Kind::ByStatement || listPlaces.count(place)) return false;
    }
    return shared;
}

void Statements::Match(const std::vector<IfcEntity*>& relationships, CounterpartTable::Scope taken,
                       std::unordered_map<IfcEntity*, Decision>& decisions, bool wordForWordOnly) {
    CounterpartTable& table = ends.Table();
    struct Candidate {
        IfcEntity* d;
        Statement says;
        std::string whole;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(relationships.size());
    for (IfcEntity* d : relationships) {
        if (Stopped()) return;
        Candidate c{d, Of(d), {}};
        c.whole = c.says.Whole();
        candidates.push_back(std::move(c));
    }
    // By content: a copy in another record order is decided alike.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.whole != b.whole ? a.whole < b.whole : a.d->serial < b.d->serial;
    });
    std::unordered_map<std::string, size_t> nextOfWhole;
    // Word for word first: of several alike (a model that says it twice),
    // each written one stands for one.
    for (const Candidate& c : candidates) {
        if (Stopped()) return;
        auto alike = byWhole.find(c.whole);
        if (alike == byWhole.end()) continue;
        IfcEntity* s = nullptr;
        if (!TakeInTurn(alike->second, nextOfWhole[c.whole],
                        [&](IfcEntity* written) { return written != c.d && !table.Taken(written, taken); }, s))
            continue;
        table.Assign(c.d, s, taken);
        PairWith(c.d, c.says, s, decisions[c.d]);
    }
    // Then a list the copies kept in part: the written one of its frame
    // that says most of what it says, of those alike the one that names
    // fewest others.
    if (wordForWordOnly) return;
    // Of one candidate at a time: the written ones sharing a member.
    std::vector<IfcEntity*> written;
    std::vector<CounterpartEvidence> evidence;
    for (const Candidate& c : candidates) {
        if (Stopped()) return;
        if (decisions.count(c.d) || c.says.members.empty() || itsOwnByARename.count(c.d)) continue;
        auto framed = byFrame.find(c.says.frame);
        if (framed == byFrame.end()) continue;
        auto [index, fresh] = byMember.try_emplace(c.says.frame);
        if (fresh)
            for (IfcEntity* s : framed->second)
                for (const std::string& m : OfWritten(s).members) {
                    std::vector<IfcEntity*>& naming = index->second[m];
                    if (naming.empty() || naming.back() != s) naming.push_back(s);
                }
        std::unordered_map<IfcEntity*, size_t> sharing;
        for (const std::string& m : c.says.members) {
            auto naming = index->second.find(m);
            if (naming == index->second.end()) continue;
            for (IfcEntity* s : naming->second)
                if (s != c.d && !table.Taken(s, taken)) sharing.try_emplace(s, 0);
        }
        written.clear();
        evidence.clear();
        for (const auto& [s, unused] : sharing) {
            const std::vector<std::string>& theirs = OfWritten(s).members;
            CounterpartEvidence& e = evidence.emplace_back();
            CounterpartReader::WhatTheyHold(c.says.members, theirs, e);
            e.order = CounterpartReader::InTheFile(s);
            written.push_back(s);
        }
        const size_t chosen = BestCounterpart(evidence);
        if (chosen == kNoCounterpart || evidence[chosen].alike == 0) continue;
        IfcEntity* best = written[chosen];
        table.Assign(c.d, best, taken);
        // One whose end its schema lets one relationship of its class name
        // (a material the whole of one composition) is the written one as
        // the first file says it: a version's other parts are not added.
        // Nor does a whole list, nothing of it left out, that lacks a member
        // the written one names (a version that renamed a part) add its own
        // members of that class beside the old.
        const Renamed renamed = RenamedClasses(c.d, c.says, best);
        if (StatesARenameOfItsOwn(c.d, c.says, best, renamed)) {
            table.Withdraw(c.d, best, taken);
            itsOwnByARename.insert(c.d);
            continue;
        }
        PairWith(c.d, c.says, best, decisions[c.d], BoundEnd(c.d) == nullptr);
        // A member the merged file writes already for another use (a
        // property of the written set that the version names instead) is
        // no renamed part, unless it is alike the member it lacks (another
        // wall's alike material in that one's place): it joins.
        std::erase_if(decisions[c.d].joinings, [&](const Decision::Joining& j) {
            auto of = renamed.find(SchemaClassOf(j.member));
            return of != renamed.end() && (ends.Of(j.member).kind != EndMap::Kind::As ||
                                           of->second.count(ends.Reader().WhatItIs(j.member)) != 0);
        });
    }
}

}  // namespace IFC
