#include "ifc/core/model/KeptUse.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "ifc/core/io/StepWriter.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

namespace {

// Whether nothing names p and it is no object: a description (a styled
// item, a relationship among resources), which names what it describes
// rather than holding it.
bool IsDescription(IfcEntity* p) { return p->parents.empty() && IsResource(p); }

// How many holders a search climbs from a resource to the object that
// holds it: an object is a few holders above any resource.
constexpr int kDeepestHolder = 8;

// Whether s is a written relationship of d's class other than d.
bool WrittenOfItsClass(IfcEntity* s, IfcEntity* d, const std::function<bool(IfcEntity*)>& written) {
    return s && s != d && s->parents.empty() && SchemaClassOf(s) == SchemaClassOf(d) && written(s);
}

// Whether something besides descriptions refers to x: then x is what a
// description describes (a representation, a solid of one), not its own.
// A style is always a description's own, though a styled item of a
// material's styled representation names it too: it goes with every styled
// item that stays, or a kept item's styled item would lose its styles.
bool Described(IfcEntity* x) {
    return !IsOfKind(x, kStyleClass) && std::any_of(x->parents.begin(), x->parents.end(), [](IfcEntity* p) {
               return p && !IsDescription(p);
           });
}

// Whether something holds x (names it, descriptions aside, and
// relationships too where `relationshipsHold`) and each holder is as
// `holder` says.
bool HeldOnlyBy(IfcEntity* x, bool relationshipsHold, const std::function<bool(IfcEntity*)>& holder) {
    bool heldByOne = false;
    for (IfcEntity* p : x->parents) {
        if (!p || IsDescription(p) || (!relationshipsHold && IsRelationship(p))) continue;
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
                       std::function<IfcEntity*(IfcEntity*)> writtenCopy,
                       std::function<void(IfcEntity*, IfcEntity*)> withdraw,
                       std::function<IfcEntity*(IfcEntity*)> standsFor,
                       std::function<void(const std::vector<IfcEntity*>&)> takeBack,
                       std::function<IfcEntity*(IfcEntity*)> leftOutUnder)
    : instances(std::move(instances)),
      take(std::move(take)),
      writtenCopy(std::move(writtenCopy)),
      withdraw(std::move(withdraw)),
      standsFor(std::move(standsFor)),
      takeBack(std::move(takeBack)),
      leftOutUnder(std::move(leftOutUnder)) {}

ListPlaces::~ListPlaces() = default;

ContentKeys& ListPlaces::Keys() {
    if (!keys) keys = std::make_unique<ContentKeys>();
    return *keys;
}

void ListPlaces::NameEnd(IfcEntity* end, IfcEntity* at, std::string& out) {
    if (!at) {
        out += kLeftOut;
    } else if (SaysSomethingOfOthers(end) || (IsResource(at) && !Described(at))) {
        out += 'k';
        out += std::to_string(Keys().Of(end));
    } else {
        out += '#';
        out += std::to_string(reinterpret_cast<uintptr_t>(at));
    }
}

ListPlaces::Statement ListPlaces::StatementOf(IfcEntity* d,
                                              const std::function<void(IfcEntity*, std::string&)>& nameEnd) {
    if (!statementTexts) {
        statementTexts = std::make_unique<AttributeTexts>();
        statementTexts->NameReferences([this](IfcEntity* r, std::string& out) { (*namingEnds)(r, out); });
    }
    namingEnds = &nameEnd;
    const std::string text = statementTexts->Of(d);
    namingEnds = nullptr;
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
    bool quoted = false, ends = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') quoted = !quoted;
        if (quoted) continue;
        if (c == '(' && ++depth == 1) {
            memberStart = i + 1;
            listed.clear();
            ends = true;
        } else if ((c == ',' || c == ')') && depth == 1) {
            const std::string_view member(text.data() + memberStart, i - memberStart);
            if (!member.empty()) {
                listed.push_back(member);
                ends = ends && (member[0] == '#' || member[0] == 'k' || member[0] == kLeftOut);
            }
            memberStart = i + 1;
            if (c == ')') --depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            const std::string_view value(text.data() + start, i - start);
            if (!value.empty() && value[0] == '(' && !listed.empty() && ends) {
                for (std::string_view m : listed)
                    if (m[0] != kLeftOut) says.members.push_back(std::to_string(place) + ":" + std::string(m));
                says.frame += "L,";
            } else if (!value.empty() && value[0] == '(' && depth == 0) {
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

namespace {
std::string WholeStatement(const ListPlaces::Statement& says) {
    std::string text = says.frame;
    for (const std::string& member : says.members) text.append("|").append(member);
    return text;
}
}  // namespace

IfcEntity* ListPlaces::WrittenSayingAll(const Statement& says, const std::function<bool(IfcEntity*)>& settled,
                                        const std::function<bool(IfcEntity*)>& written) {
    if (!writtenByStatement) {
        writtenByStatement = std::make_unique<std::unordered_map<std::string, IfcEntity*>>();
        instances([&](IfcEntity* r) {
            if (r && r->parents.empty() && settled(r) && RelatesResources(r))
                writtenByStatement->try_emplace(WholeStatement(WrittenStatementOf(r, written)), r);
        });
    }
    auto found = writtenByStatement->find(WholeStatement(says));
    return found == writtenByStatement->end() ? nullptr : found->second;
}

IfcEntity* ListPlaces::WrittenNamingWhatItNames(IfcEntity* d, const std::function<bool(IfcEntity*)>& written,
                                                 IfcEntity* member, IfcEntity* as) {
    // An end given another's place is written as that one.
    auto writtenAs = [&](IfcEntity* r) {
        if (member && r == member) return as;
        IfcEntity* at = WrittenInstanceOf(r, written);
        return at ? at : r;
    };
    const std::function<void(IfcEntity*, std::string&)> byWho = [&](IfcEntity* r, std::string& out) {
        out += '#';
        out += std::to_string(reinterpret_cast<uintptr_t>(writtenAs(r)));
    };
    // Such a one names every end of d: the referrers of the end that has
    // the fewest are read, not those of an end thousands share.
    IfcEntity* fewest = nullptr;
    for (IfcEntity* end : ReferencesOf(d))
        if (IfcEntity* at = writtenAs(end); !fewest || at->parents.size() < fewest->parents.size()) fewest = at;
    if (!fewest) return nullptr;
    const std::string ours = WholeStatement(StatementOf(d, byWho));
    for (IfcEntity* s : fewest->parents)
        if (WrittenOfItsClass(s, d, written) && WholeStatement(StatementOf(s, byWho)) == ours) return s;
    return nullptr;
}

IfcEntity* ListPlaces::WrittenInstanceOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& written) {
    if (written(x)) return x;
    IfcEntity* copy = writtenCopy ? writtenCopy(x) : nullptr;
    return copy && copy != x && written(copy) ? copy : nullptr;
}

IfcEntity* ListPlaces::AlikeMemberOf(IfcEntity* s, IfcEntity* x) {
    const ContentKeys::Key key = Keys().Of(x);
    for (IfcEntity* c : ReferencesOf(s))
        if (c != x && SchemaClassOf(c) == SchemaClassOf(x) && Keys().Of(c) == key) return c;
    return nullptr;
}

size_t ListPlaces::AlikeMembersOf(IfcEntity* s, IfcEntity* x, const std::function<bool(IfcEntity*)>& counts) {
    const ContentKeys::Key key = Keys().Of(x);
    size_t alike = 0;
    for (IfcEntity* c : ReferencesOf(s))
        if (SchemaClassOf(c) == SchemaClassOf(x) && counts(c) && Keys().Of(c) == key) ++alike;
    return alike;
}

bool ListPlaces::Says(IfcEntity* s, const std::string& member) const {
    auto kept = writtenStatements.find(s);
    return kept != writtenStatements.end() &&
           std::binary_search(kept->second.members.begin(), kept->second.members.end(), member);
}

size_t ListPlaces::TimesSays(IfcEntity* s, const std::string& member) const {
    auto kept = writtenStatements.find(s);
    if (kept == writtenStatements.end()) return 0;
    const auto [from, to] = std::equal_range(kept->second.members.begin(), kept->second.members.end(), member);
    return static_cast<size_t>(to - from);
}

const ListPlaces::Statement& ListPlaces::WrittenStatementOf(IfcEntity* s,
                                                            const std::function<bool(IfcEntity*)>& written) {
    auto kept = writtenStatements.find(s);
    if (kept != writtenStatements.end()) return kept->second;
    // A written relationship's end is written as itself or, a later copy's
    // placed in an earlier pass, as its place.
    const std::function<void(IfcEntity*, std::string&)> nameWritten = [&](IfcEntity* r, std::string& out) {
        NameEnd(r, WrittenInstanceOf(r, written), out);
    };
    return writtenStatements.emplace(s, StatementOf(s, nameWritten)).first->second;
}

namespace {

// What else names the ends of relationship r that say something of others
// (its classification references, approvals, objectives): the classes of
// their other referrers, one sorted line an end, the lines sorted. Two
// relationships of two copies that say one thing of one end are told apart
// so where their models say it twice: of a material classified by two
// alike references, the one that another reference classifies stands for
// its copy's alike one. An end named by very many is told by their count.
std::vector<std::string> OtherReferrersOfWhatSaysIt(IfcEntity* r) {
    constexpr size_t kReadReferrers = 16;
    std::vector<std::string> lines;
    for (IfcEntity* e : ReferencesOf(r)) {
        if (!SaysSomethingOfOthers(e)) continue;
        if (e->parents.size() > kReadReferrers) {
            lines.push_back(std::to_string(e->parents.size()));
            continue;
        }
        std::vector<std::wstring_view> classes;
        for (IfcEntity* p : e->parents)
            if (p && p != r) classes.push_back(p->GetTypeName());
        std::sort(classes.begin(), classes.end());
        std::string line;
        for (std::wstring_view c : classes) line += std::string(c.begin(), c.end()) + ",";
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Of at's referrers that `matches`, the first written: the order of the
// referrers is that of where they stand in memory, which differs from run
// to run. Where several match, one that names as many ends as d comes
// first, then one whose ends that say it are named as d's are.
IfcEntity* FirstWrittenOf(IfcEntity* d, IfcEntity* at, const std::function<bool(IfcEntity*)>& matches,
                          const std::function<size_t(IfcEntity*)>& endsNamedBy) {
    std::vector<IfcEntity*> matching;
    for (IfcEntity* s : at->parents)
        if (matches(s)) matching.push_back(s);
    if (matching.size() < 2) return matching.empty() ? nullptr : matching.front();
    // One that names as many ends as d, written or left out, comes first
    // (of an approval of P and one of P and Q, Q left out of the written
    // copy, a later copy's of P and Q is the second's copy).
    const size_t ends = endsNamedBy(d);
    const std::vector<std::string> ours = OtherReferrersOfWhatSaysIt(d);
    auto rank = [&](IfcEntity* s) {
        return std::make_tuple(endsNamedBy(s) != ends, OtherReferrersOfWhatSaysIt(s) != ours, s->marker);
    };
    IfcEntity* first = matching.front();
    auto firstRank = rank(first);
    for (size_t k = 1; k < matching.size(); ++k)
        if (auto r = rank(matching[k]); r < firstRank) {
            first = matching[k];
            firstRank = r;
        }
    return first;
}

}  // namespace

IfcEntity* ListPlaces::WrittenSaying(IfcEntity* d, const Statement& says, IfcEntity* at, const std::string& member,
                                     const std::function<bool(IfcEntity*)>& written,
                                     const std::function<bool(IfcEntity*)>& accepts) {
    return FirstWrittenOf(d, at, [&](IfcEntity* s) {
        if (!WrittenOfItsClass(s, d, written)) return false;
        const Statement& theirs = WrittenStatementOf(s, written);
        if (theirs.frame != says.frame) return false;
        if (!member.empty() && !std::binary_search(theirs.members.begin(), theirs.members.end(), member)) return false;
        return !accepts || accepts(s);
    }, [this](IfcEntity* r) { return EndsNamedBy(r); });
}

IfcEntity* ListPlaces::CorrespondingMember(IfcEntity* holder, IfcEntity* copy, IfcEntity* x,
                                           const std::function<bool(IfcEntity*)>& settled) {
    // Only members of x's class are matched: a set's relationship lists
    // objects too, whose content is no question here.
    const SchemaClass* of = SchemaClassOf(x);
    auto [at, fresh] = correspondences.try_emplace({holder, of});
    if (fresh) {
        // A rooted instance is alike in what it holds besides who it is (a
        // re-export's set under another GlobalId). The k-th member of the
        // holder that holds some content is the k-th of the copy's members
        // that hold it.
        auto held = [&](IfcEntity* e) { return GlobalIdOf(e) ? Keys().OfHeldValues(e) : Keys().Of(e); };
        std::unordered_map<ContentKeys::Key, std::vector<IfcEntity*>> alike;
        for (IfcEntity* c : ReferencesOf(copy))
            if (SchemaClassOf(c) == of) alike[held(c)].push_back(c);
        std::unordered_map<ContentKeys::Key, size_t> turns;
        std::unordered_map<IfcEntity*, IfcEntity*>& members = at->second;
        for (IfcEntity* m : ReferencesOf(holder)) {
            if (SchemaClassOf(m) != of || members.count(m)) continue;
            const ContentKeys::Key key = held(m);
            auto found = alike.find(key);
            if (found == alike.end()) continue;
            size_t& turn = turns[key];
            if (turn < found->second.size()) members.emplace(m, found->second[turn++]);
        }
    }
    auto found = at->second.find(x);
    if (found == at->second.end()) return nullptr;
    IfcEntity* c = found->second;
    if (c == x) return nullptr;
    if (settled(c)) return c;
    // The copy's member an earlier step gave a written one's place is
    // written as that one.
    IfcEntity* as = writtenCopy ? writtenCopy(c) : nullptr;
    return as && as != x && settled(as) ? as : nullptr;
}

IfcEntity* ListPlaces::WrittenCopyOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled, int depth) {
    if (auto known = writtenCopies.find(x); known != writtenCopies.end()) return known->second;
    writtenCopies.emplace(x, nullptr);  // a cycle of holders finds none
    IfcEntity* copy = writtenCopy(x);
    if (!copy || copy == x || !settled(copy)) {
        copy = nullptr;
        // Dropped with no copy of its own noted (a later copy's set that its
        // relationship, a repeat of the first copy's, gave; a layer of the
        // layer set of an association that repeats the first copy's): what
        // the written copy of what named it names in its place.
        for (IfcEntity* p : x->parents) {
            if (!p || settled(p) || depth >= kDeepestHolder || IsDescription(p)) continue;
            if (IfcEntity* named = WrittenCopyOf(p, settled, depth + 1))
                if ((copy = CorrespondingMember(p, named, x, settled))) break;
        }
    }
    writtenCopies[x] = copy;
    return copy;
}

std::string ListPlaces::FrameAndMember(const std::string& frame, IfcEntity* member) {
    return frame + "|" + std::to_string(Keys().Of(member));
}

void ListPlaces::IndexByMember(std::unique_ptr<MemberIndex>& index, const std::function<bool(IfcEntity*)>& settled,
                               const std::function<bool(IfcEntity*)>& written,
                               const std::function<bool(IfcEntity*)>& counted) {
    // Each written relationship among resources under its frame and the
    // content of each member `counted` takes, read at the first question,
    // once for the pass.
    if (index) return;
    index = std::make_unique<MemberIndex>();
    instances([&](IfcEntity* r) {
        if (!r || !r->parents.empty() || !settled(r) || !RelatesResources(r)) return;
        const std::string* frame = nullptr;
        for (IfcEntity* member : ReferencesOf(r)) {
            if (!counted(member)) continue;
            if (!frame) frame = &WrittenStatementOf(r, written).frame;
            std::vector<IfcEntity*>& holders = (*index)[FrameAndMember(*frame, member)];
            if (holders.empty() || holders.back() != r) holders.push_back(r);
        }
    });
}

IfcEntity* ListPlaces::FirstIndexed(const MemberIndex& index, IfcEntity* d, const Statement& says,
                                    const std::vector<IfcEntity*>& ends,
                                    const std::function<bool(IfcEntity*)>& accepts, bool orFirst) {
    // A frame begins with its class. Of several, the first that `accepts`
    // takes, else (`orFirst`) the first.
    IfcEntity* first = nullptr;
    for (IfcEntity* end : ends) {
        auto found = index.find(FrameAndMember(says.frame, end));
        if (found == index.end()) continue;
        for (IfcEntity* r : found->second) {
            if (r == d) continue;
            if (!accepts || accepts(r)) return r;
            if (!first) first = r;
        }
    }
    return orFirst ? first : nullptr;
}

IfcEntity* ListPlaces::WrittenCopyOfRelationship(IfcEntity* d, const Statement& says,
                                                 const std::vector<IfcEntity*>& unwritten,
                                                 const std::function<bool(IfcEntity*)>& settled,
                                                 const std::function<bool(IfcEntity*)>& written,
                                                 const std::function<bool(IfcEntity*)>& accepts) {
    IndexByMember(writtenByMember, settled, written, written);
    return FirstIndexed(*writtenByMember, d, says, unwritten, accepts, true);
}

IfcEntity* ListPlaces::WrittenLeavingOut(IfcEntity* d, const Statement& says, const std::vector<IfcEntity*>& own,
                                          const std::function<bool(IfcEntity*)>& settled,
                                          const std::function<bool(IfcEntity*)>& written,
                                          const std::function<bool(IfcEntity*)>& accepts) {
    IndexByMember(writtenByLeftOutMember, settled, written,
                  [&](IfcEntity* member) { return !written(member) && !WrittenInstanceOf(member, written); });
    return FirstIndexed(*writtenByLeftOutMember, d, says, own, accepts, false);
}

bool ListPlaces::Join(IfcEntity* s, size_t position, IfcEntity* member) {
    // What s names lists s among its referrers.
    if (member->parents.contains(s)) return true;
    if (!s->TakeListMember(position, member)) return false;
    member->parents.insert(s);
    writtenStatements.erase(s);
    endCounts.erase(s);
    return true;
}

size_t ListPlaces::EndsNamedBy(IfcEntity* r) {
    auto [at, fresh] = endCounts.try_emplace(r, 0);
    if (fresh) at->second = ReferencesOf(r).size();
    return at->second;
}

IfcEntity* ListPlaces::CounterpartOf(IfcEntity* x, const Holders& heldBy,
                                     const std::function<bool(IfcEntity*)>& settled, int depth) {
    if (auto known = counterparts.find(x); known != counterparts.end()) return known->second;
    counterparts.emplace(x, nullptr);  // a cycle of holders finds none
    IfcEntity* found = nullptr;
    if (GlobalIdOf(x)) {
        IfcEntity* holder = standsFor ? standsFor(x) : nullptr;
        if (holder && holder != x && settled(holder)) {
            found = holder;
        } else if (depth < kDeepestHolder) {
            // A set under a GlobalId no written instance holds (a
            // re-export's) stands for the written set alike in what it
            // holds that the written copy of an object its relationship
            // gave it to has.
            for (IfcEntity* giving : heldBy(x)) {
                if (!IsOfKind(giving, kGivesSets)) continue;
                for (IfcEntity* object : ReferencesOf(giving)) {
                    IfcEntity* written = object != x && GlobalIdOf(object) && standsFor ? standsFor(object) : nullptr;
                    if (!written || !settled(written)) continue;
                    for (IfcEntity* p : written->parents) {
                        if (!p || !settled(p) || SchemaClassOf(p) != SchemaClassOf(giving)) continue;
                        for (IfcEntity* set : ReferencesOf(p))
                            if (!found && set != written && SchemaClassOf(set) == SchemaClassOf(x) && settled(set) &&
                                Keys().OfHeldValues(set) == Keys().OfHeldValues(x))
                                found = set;
                    }
                }
                if (found) break;
            }
        }
    } else if (depth < kDeepestHolder) {
        for (IfcEntity* holder : heldBy(x)) {
            IfcEntity* copy = CounterpartOf(holder, heldBy, settled, depth + 1);
            if (copy && (found = CorrespondingMember(holder, copy, x, settled))) break;
        }
        // A holder an earlier model's user left out too, whose instance in
        // x's place that model writes all the same (a document of a wall
        // out of every file that a kept relationship names).
        if (!found && leftOutUnder)
            for (IfcEntity* holder : heldBy(x)) {
                IfcEntity* earlier = GlobalIdOf(holder) ? leftOutUnder(holder) : nullptr;
                if (earlier && earlier != holder && (found = CorrespondingMember(holder, earlier, x, settled))) break;
            }
    }
    counterparts[x] = found;
    return found;
}

IfcEntity* ListPlaces::WrittenAlike(IfcEntity* d, IfcEntity* at, const std::function<bool(IfcEntity*)>& settled,
                                    const std::function<bool(IfcEntity*)>& accepts) {
    return FirstWrittenOf(d, at, [&](IfcEntity* s) {
        return WrittenOfItsClass(s, d, settled) && Keys().Of(s) == Keys().Of(d) && (!accepts || accepts(s));
    }, [this](IfcEntity* r) { return EndsNamedBy(r); });
}

IfcEntity* ListPlaces::PlaceInAWrittenCopy(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled) {
    if (!writtenCopy) return nullptr;
    for (IfcEntity* holder : x->parents) {
        if (!holder || IsDescription(holder) || settled(holder)) continue;
        if (IfcEntity* copy = WrittenCopyOf(holder, settled))
            if (IfcEntity* alike = CorrespondingMember(holder, copy, x, settled)) return alike;
    }
    return nullptr;
}

IfcEntity* ListPlaces::PlaceThroughARelationship(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled,
                                                 const std::function<IfcEntity*(IfcEntity*)>& elsewhere, int depth) {
    for (IfcEntity* d : x->parents) {
        if (!d || !IsDescription(d) || !RelatesResources(d) || settled(d)) continue;
        const bool fresh = writtenAlike.try_emplace(d, nullptr).second;  // a cycle of ends finds none
        if (fresh && depth < kDeepestHolder) {
            IfcEntity* alike = nullptr;
            for (IfcEntity* e : ReferencesOf(d)) {
                if (e == x || !IsResource(e)) continue;
                IfcEntity* at = settled(e) ? e : PlaceInAWrittenCopy(e, settled);
                if (!at && elsewhere) at = elsewhere(e);
                if (!at) at = PlaceThroughARelationship(e, settled, elsewhere, depth + 1);
                if (!at) continue;
                auto free = [&](IfcEntity* s) {
                    auto taken = alikeStandsFor.find(s);
                    return taken == alikeStandsFor.end() || taken->second == d;
                };
                // Of written ones alike, one whose member alike to x is held
                // as x is (named only by relationships, or described too)
                // first: of a material two classifications name, one that
                // a wall's association describes too is another material.
                auto heldAlike = [&](IfcEntity* s) {
                    const ContentKeys::Key key = Keys().Of(x);
                    for (IfcEntity* c : ReferencesOf(s))
                        if (SchemaClassOf(c) == SchemaClassOf(x) && Described(c) == Described(x) && Keys().Of(c) == key)
                            return true;
                    return false;
                };
                alike = WrittenAlike(d, at, settled, [&](IfcEntity* s) { return free(s) && heldAlike(s); });
                if (!alike) alike = WrittenAlike(d, at, settled, free);
                if (alike) break;
            }
            if (alike) alikeStandsFor.emplace(alike, d);
            // Looked up again: the search may have grown the map.
            writtenAlike[d] = alike;
        }
        IfcEntity* s = writtenAlike[d];
        if (s)
            if (IfcEntity* member = CorrespondingMember(d, s, x, settled)) return member;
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

namespace {
// Whether p is a relationship among resources `settled` says is written.
bool WrittenRelationshipAmongResources(IfcEntity* p, const std::function<bool(IfcEntity*)>& settled) {
    return p && p->marker != MarkerDeleted && p->parents.empty() && RelatesResources(p) && settled(p);
}
}  // namespace

bool HeldForWrittenRelationshipsAlone(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled,
                                      const std::function<bool(IfcEntity*)>& written) {
    auto writtenRelationship = [&](IfcEntity* p) { return WrittenRelationshipAmongResources(p, settled); };
    const bool named = std::any_of(x->parents.begin(), x->parents.end(), writtenRelationship);
    if (x->marker == MarkerDeleted || !named) return named;
    return settled(x) && std::all_of(x->parents.begin(), x->parents.end(), [&](IfcEntity* p) {
               return !p || !written(p) || writtenRelationship(p);
           });
}

void DropWhatKeptObjectsDoNotUse(const std::vector<IfcEntity*>& scope,
                                 const std::function<bool(IfcEntity*)>& written,
                                 const std::function<void(IfcEntity*)>& drop,
                                 const std::function<bool(IfcEntity*)>& leftOutByTheUser, StopPolls* stops,
                                 ListPlaces* places, const std::function<IfcEntity*(IfcEntity*)>& writtenAs) {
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
            if (p && p->visitStamp != open && IsDescription(p) && written(p)) {
                p->visitStamp = open;
                decided.push_back(p);
            }
    // So is what only such descriptions name (an approval that a left-out
    // approval's relationship alone makes a part of it): it goes with them.
    // Each is asked once, however many of them name it.
    const size_t described = decided.size();
    std::unordered_set<IfcEntity*> asked;
    for (size_t i = scoped; i < described && !stopAsked(); ++i)
        for (IfcEntity* r : ReferencesOf(decided[i]))
            if (r->visitStamp != open && IsResource(r) && written(r) && !r->parents.empty() && asked.insert(r).second &&
                std::all_of(r->parents.begin(), r->parents.end(),
                            [&](IfcEntity* p) { return p && p->visitStamp == open && IsDescription(p); })) {
                r->visitStamp = open;
                decided.push_back(r);
            }
    auto inScope = [&](IfcEntity* x) {
        return x->visitStamp == open || x->visitStamp == used || x->visitStamp == awaitingPlace ||
               x->visitStamp == placed;
    };
    auto settled = [&](IfcEntity* x) { return !inScope(x) && written(x); };
    // Written as this pass has decided so far: used, placed, or settled.
    auto writtenNow = [&](IfcEntity* x) { return x->visitStamp == used || x->visitStamp == placed || settled(x); };
    // What a relationship among resources names is written where it is
    // written now or, an earlier pass having given it a written one's
    // place, as that one.
    auto endWritten = [&](IfcEntity* r) {
        if (writtenNow(r)) return true;
        if (!writtenAs || inScope(r)) return false;
        IfcEntity* as = writtenAs(r);
        return as && as != r && written(as);
    };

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
    // The relationships among resources to decide again, as an end they
    // waited on is written now: as any other, first by what the written
    // ones say.
    std::vector<IfcEntity*> decidedAgain;
    auto decideAgainWhatWaitsOn = [&](IfcEntity* r) {
        auto waiters = waiting.find(r);
        if (waiters == waiting.end()) return;
        decidedAgain.insert(decidedAgain.end(), waiters->second.begin(), waiters->second.end());
        waiting.erase(waiters);
    };
    std::vector<IfcEntity*> stack;
    // A member in need of a list waits for the rest to be decided: a list
    // written for another reason holds it, or it takes the place of a
    // written member that holds the same; only then does it keep its own.
    std::vector<IfcEntity*> awaiting;
    std::vector<std::pair<IfcEntity*, IfcEntity*>> placings;
    // Where each instance given a place is written.
    std::unordered_map<IfcEntity*, IfcEntity*> placeOf;
    auto placeAt = [&](IfcEntity* x, IfcEntity* at) {
        x->visitStamp = placed;
        placings.emplace_back(x, at);
        placeOf.emplace(x, at);
    };
    // The lists kept only for a member that needs one, and what they bring:
    // each member of such a list takes a written member's place where one
    // holds the same, so that the list brings only what is its own.
    std::unordered_set<IfcEntity*> keptForAMember;
    auto takesPlace = [&](IfcEntity* member, IfcEntity* list) {
        if (!ListsAsTheSchemaRequires(list, SchemaClassOf(member))) return false;
        IfcEntity* place = places->PlaceOf(member, settled);
        if (!place) return false;
        placeAt(member, place);
        return true;
    };
    // What each left-out instance without GlobalId was held by, read
    // from the instances the user left out, at the first question.
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> leftOutHolders;
    const std::vector<IfcEntity*> noHolders;
    bool holdersRead = false;
    auto heldBy = [&](IfcEntity* e) -> const std::vector<IfcEntity*>& {
        if (!holdersRead) {
            holdersRead = true;
            std::vector<IfcEntity*> below;
            for (IfcEntity* x : scope)
                if (x && GlobalIdOf(x) && leftOutByTheUser(x)) below.push_back(x);
            // Each holder is noted once, and what it holds read once.
            auto note = [&](IfcEntity* r, IfcEntity* h) {
                std::vector<IfcEntity*>& holders = leftOutHolders[r];
                const bool first = holders.empty();
                if (holders.empty() || holders.back() != h) holders.push_back(h);
                return first;
            };
            while (!below.empty()) {
                IfcEntity* h = below.back();
                below.pop_back();
                for (IfcEntity* r : ReferencesOf(h)) {
                    if (r->marker != MarkerDeleted) {
                        // What a kept instance uses too (a material a left-out
                        // wall shared) is noted, not read further.
                        if (!GlobalIdOf(r) && IsResource(r)) note(r, h);
                        continue;
                    }
                    if (!GlobalIdOf(r)) {
                        if (IsResource(r) && note(r, h)) below.push_back(r);
                    } else if (IsOfKind(h, kGivesSets) && r != h) {
                        // A left-out set is held by what gave it.
                        note(r, h);
                    }
                }
            }
        }
        auto found = leftOutHolders.find(e);
        return found == leftOutHolders.end() ? noHolders : found->second;
    };
    // What a later copy's resource is written as: what holds what it holds
    // in the written copy of one of its holders, or of a holder its copy's
    // user left out which another copy writes (a material a left-out wall
    // shared with a kept one), or in the written relationship alike to one
    // of its copy that names it. Null: none.
    auto leftOutHolderHeld = [&](IfcEntity* e) {
        return places->TakesBack() && !heldBy(e).empty() ? places->CounterpartOf(e, heldBy, settled) : nullptr;
    };
    // What a written object holds as its own (a property of a set a later
    // copy writes anew) is that object's: no relationship alike makes it
    // another's alike in content.
    auto heldByAWrittenObject = [&](IfcEntity* r) {
        return std::any_of(r->parents.begin(), r->parents.end(), [&](IfcEntity* p) {
            return p && GlobalIdOf(p) && !IsResource(p) && !IsRelationship(p) && written(p);
        });
    };
    auto writtenCopyOf = [&](IfcEntity* r) {
        IfcEntity* copy = places->PlaceInAWrittenCopy(r, settled);
        if (!copy) copy = leftOutHolderHeld(r);
        // Asked for such an end too: the written relationship alike that it
        // finds for each relationship naming r is kept for those
        // relationships' own questions.
        if (!copy) copy = places->PlaceThroughARelationship(r, settled, leftOutHolderHeld);
        if (copy && heldByAWrittenObject(r)) copy = nullptr;
        return copy;
    };
    // A later copy's end of relationships among resources that stands for a
    // written one (a material a kept wall shares with a wall the first copy
    // writes) is written as that one: the merged file holds it once, as the
    // model does, and what relates it relates the one written. What no such
    // relationship names stays its copy's own: a copy's placements and
    // geometry say where that copy stands. So does one that another
    // description names (a material's styled representation), which would
    // describe the written one a second time.
    auto writtenAsItsCopy = [&](IfcEntity* r) {
        if (!places || !IsResource(r)) return false;
        bool related = false;
        for (IfcEntity* p : r->parents) {
            if (!p || !IsDescription(p)) continue;
            if (!RelatesResources(p)) return false;
            related = true;
        }
        if (!related) return false;
        IfcEntity* copy = writtenCopyOf(r);
        if (!copy) return false;
        placeAt(r, copy);
        places->NoteWrittenCopy(r, copy);
        decideAgainWhatWaitsOn(r);
        return true;
    };
    // `now` is used with its list without waiting.
    auto use = [&](IfcEntity* x, IfcEntity* now = nullptr) {
        if (x != now && writtenAsItsCopy(x)) return;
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
                if (r->visitStamp != open || (keptForItsMember && takesPlace(r, y)) || writtenAsItsCopy(r)) continue;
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

    // A later copy's relationship among resources that its model's deletion
    // took with an end its user left out comes back where another copy
    // writes what its left-out ends held, whether this copy keeps another
    // of its ends (a dependency of a kept wall's property on a wall this
    // copy's user left out, which the first copy writes) or none (a
    // version's classification of a material the first copy writes, every
    // wall of the version left out): its left-out ends are written as the
    // other copy's, and it is decided as any other. The ends it takes back
    // so, and the relationships that name them.
    // Whether no written instance but a description (a relationship among
    // resources) holds x.
    auto heldOnlyByRelationships = [&](IfcEntity* x) {
        return std::none_of(x->parents.begin(), x->parents.end(),
                            [&](IfcEntity* p) { return p && !IsDescription(p) && written(p); });
    };
    // d is written as s: what only relationships name among d's ends (a
    // material that is the part of one and the whole of another of d's
    // copy), or what the first copy writes only for such relationships,
    // stands for what s names alike, and what waited on it is decided
    // again.
    auto standForWhatItNamesAlike = [&](IfcEntity* d, IfcEntity* s) {
        for (IfcEntity* r : lister.Of(d))
            if (r->visitStamp == open && IsResource(r))
                if (IfcEntity* alike = places->MemberInItsTurn(d, s, r, settled);
                    alike && written(alike) && (!Described(r) || heldOnlyByRelationships(alike))) {
                    placeAt(r, alike);
                    places->NoteWrittenCopy(r, alike);
                    decideAgainWhatWaitsOn(r);
                }
    };

    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> takenBackEnds;
    std::vector<IfcEntity*> takenBack;
    // The written relationships that name a member written as another
    // file's copy from now on.
    std::vector<IfcEntity*> renamedByTakenMembers;
    if (places && places->TakesBack()) {
        std::vector<std::pair<IfcEntity*, IfcEntity*>> ends;
        std::vector<IfcEntity*> itsOwn, sharedOwn, partsOfItsOwn;
        // What only relationships among resources that the deletion took
        // name (a version's classification notation of a material, an
        // objective), no left-out instance's data, and that no other copy
        // writes: it comes back with the relationship as this copy's own,
        // with what it alone holds.
        // Whether e, which the deletion took, is no instance's data and only
        // relationships among resources name it; `onlyTakenOnes`: only
        // relationships the deletion took too.
        auto namedOnlyByRelationships = [&](IfcEntity* e, bool onlyTakenOnes) {
            return e->marker == MarkerDeleted && !GlobalIdOf(e) && IsResource(e) && heldBy(e).empty() &&
                   std::all_of(e->parents.begin(), e->parents.end(), [onlyTakenOnes](IfcEntity* p) {
                       return p && (!onlyTakenOnes || p->marker == MarkerDeleted) && IsDescription(p) &&
                              RelatesResources(p);
                   });
        };
        auto onlyRelationshipsName = [&](IfcEntity* e) { return namedOnlyByRelationships(e, true); };
        // The deletion took what named its ends from their referrers: the
        // relationships among resources it took, by each end they name, are
        // read at the first question.
        std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> takenNamers;
        bool takenNamersRead = false;
        auto takenNamersOf = [&](IfcEntity* e) -> const std::vector<IfcEntity*>* {
            if (!takenNamersRead) {
                takenNamersRead = true;
                for (IfcEntity* r : scope)
                    if (r && r->marker == MarkerDeleted && RelatesResources(r))
                        for (IfcEntity* y : ReferencesOf(r)) takenNamers[y].push_back(r);
            }
            auto found = takenNamers.find(e);
            return found == takenNamers.end() ? nullptr : &found->second;
        };
        // What stands for e in the written relationship alike to another of
        // them that names an end written: for the whole of d, no left-out
        // instance's data, which only relationships the deletion took name,
        // any other (an approval of a written reference, which a version's
        // approval relationship makes the whole of another); for any end,
        // a composition of a written whole, e among its parts (a material
        // a kept wall's material is made of, which a left-out wall holds
        // too).
        auto throughAnotherTakenRelationship = [&](IfcEntity* e, IfcEntity* d) -> IfcEntity* {
            const bool whole = e == d->WholeOfRelatedResources() && heldBy(e).empty();
            const std::vector<IfcEntity*>* namers = takenNamersOf(e);
            if (!namers) return nullptr;
            for (IfcEntity* other : *namers) {
                if (other == d) continue;
                for (IfcEntity* f : ReferencesOf(other)) {
                    if (f == e || !IsResource(f) || (!whole && f != other->WholeOfRelatedResources())) continue;
                    IfcEntity* at = settled(f) ? f
                                    : f->marker == MarkerDeleted ? places->CounterpartOf(f, heldBy, settled)
                                                                  : nullptr;
                    if (!at || !settled(at)) continue;
                    if (IfcEntity* s = places->WrittenAlike(other, at, settled))
                        if (IfcEntity* member = places->MemberInItsTurn(other, s, e, settled); member && settled(member))
                            return member;
                }
            }
            return nullptr;
        };
        // An own end that came back with one relationship brings back the
        // others that name it, asked again (a constraint of a material
        // that a taken-back composition is made of).
        std::unordered_set<IfcEntity*> cameBack;
        std::vector<IfcEntity*> asking(scope.begin(), scope.end()), askAgain, subjectsOfD;
        while (!asking.empty()) {
            for (IfcEntity* d : asking) {
                if (stopAsked()) return;
                if (!d || d->marker != MarkerDeleted || !RelatesResources(d) || cameBack.count(d)) continue;
                const std::vector<IfcEntity*> named = ReferencesOf(d);
                ends.clear();
                itsOwn.clear();
                sharedOwn.clear();
                partsOfItsOwn.clear();
                bool sound = true, namesWhatCameBack = false;
                // What it says something of may be left out of its list,
                // where another of them is written (a reference of a
                // material that came back and of a hidden wall's property).
                subjectsOfD.clear();
                d->SubjectsOfRelatedResources(subjectsOfD);
                auto isSubject = [&](IfcEntity* e) {
                    return std::find(subjectsOfD.begin(), subjectsOfD.end(), e) != subjectsOfD.end();
                };
                bool subjectWritten = subjectsOfD.empty();
                // Left out so only beside ends found by who holds them: one
                // found by what a relationship alike says may be another
                // end alike in content (a hidden wall's material alike to
                // a kept one's).
                bool leftASubjectOut = false, foundByContent = false;
                for (IfcEntity* e : named) {
                    if (e->visitStamp == open && cameBack.count(e)) namesWhatCameBack = true;
                    if (((e->visitStamp == open && cameBack.count(e)) || settled(e)) && isSubject(e))
                        subjectWritten = true;
                    if (e->visitStamp == open || settled(e)) continue;
                    IfcEntity* copy = nullptr;
                    if (e->marker == MarkerDeleted && (!GlobalIdOf(e) || leftOutByTheUser(e))) {
                        copy = places->CounterpartOf(e, heldBy, settled);
                        if (!copy && !GlobalIdOf(e)) {
                            copy = places->PlaceThroughARelationship(e, settled, leftOutHolderHeld);
                            if (!copy) copy = throughAnotherTakenRelationship(e, d);
                            foundByContent = foundByContent || copy;
                        }
                    }
                    if (!copy && onlyRelationshipsName(e)) {
                        itsOwn.push_back(e);
                        continue;
                    }
                    // What a written relationship of this copy names too, no
                    // instance's data (an objective a kept material's reference
                    // relates as well): the written one's member alike where d
                    // says what a written one says, else d's own.
                    if (!copy && namedOnlyByRelationships(e, false)) {
                        sharedOwn.push_back(e);
                        continue;
                    }
                    if (!copy && isSubject(e)) {
                        leftASubjectOut = true;
                        continue;
                    }
                    // What a whole is made of comes with it, whoever else held
                    // it (a document of a wall out of every file that a
                    // version makes a part of a written one's), as the first
                    // copy keeps it: decided once the whole is.
                    if (!copy && d->WholeOfRelatedResources() && e != d->WholeOfRelatedResources()) {
                        partsOfItsOwn.push_back(e);
                        continue;
                    }
                    if (!copy) {
                        sound = false;
                        break;
                    }
                    if (isSubject(e)) subjectWritten = true;
                    ends.emplace_back(e, copy);
                }
                if (sound && !partsOfItsOwn.empty()) {
                    IfcEntity* whole = d->WholeOfRelatedResources();
                    const bool wholeWritten =
                        settled(whole) || (whole->visitStamp == open && cameBack.count(whole)) ||
                        std::any_of(ends.begin(), ends.end(), [whole](const auto& end) { return end.first == whole; });
                    if (wholeWritten)
                        itsOwn.insert(itsOwn.end(), partsOfItsOwn.begin(), partsOfItsOwn.end());
                    else
                        sound = false;
                }
                // Only where another copy writes one of its ends: a relationship
                // of what no copy writes says nothing of the merged file.
                if (!sound || !subjectWritten || (leftASubjectOut && foundByContent) ||
                    (ends.empty() && !namesWhatCameBack))
                    continue;
                // One a written relationship says already, its ends alike in
                // content (a copy's own document alike to the written one's),
                // says nothing more. What only relationships name among its
                // ends this copy keeps (an objective that constrains a left-out
                // wall's property, and that a kept one's objective is made of)
                // is the written one's member alike: the written copy of that
                // wall's data, which other relationships of this copy name.
                if (IfcEntity* s = ends.empty() ? nullptr : places->WrittenAlike(d, ends.front().second, settled)) {
                    standForWhatItNamesAlike(d, s);
                    // Such an end is s's alike member where the written
                    // relationships of d's copy that name it are written.
                    for (IfcEntity* r : sharedOwn) {
                        if (r->visitStamp == placed) continue;
                        std::vector<IfcEntity*> naming;
                        for (IfcEntity* p : r->parents)
                            if (p && IsDescription(p) && RelatesResources(p) && p->visitStamp == open && written(p))
                                naming.push_back(p);
                        if (naming.empty()) continue;
                        if (IfcEntity* alike = places->MemberInItsTurn(d, s, r, settled); alike && written(alike)) {
                            placeAt(r, alike);
                            places->NoteWrittenCopy(r, alike);
                            std::vector<IfcEntity*>& takers = takenBackEnds[r];
                            takers.insert(takers.end(), naming.begin(), naming.end());
                        }
                    }
                    continue;
                }
                // A composition whose whole its copy left out comes back with
                // that whole, or not at all: what it is made of is written as
                // the written composition's parts above. So it does where the
                // whole's written copy is made of others already; where it is
                // the whole of none (a version took its composition away), d
                // says what it is made of.
                if (IfcEntity* whole = d->WholeOfRelatedResources()) {
                    auto mapped =
                        std::find_if(ends.begin(), ends.end(), [whole](const auto& end) { return end.first == whole; });
                    // A whole only relationships name comes back with it.
                    const bool ownWhole = std::find(itsOwn.begin(), itsOwn.end(), whole) != itsOwn.end();
                    if (mapped == ends.end() && !cameBack.count(whole) && !ownWhole) continue;
                    if (mapped != ends.end() &&
                        std::any_of(mapped->second->parents.begin(), mapped->second->parents.end(), [&](IfcEntity* p) {
                            return p && p->parents.empty() && RelatesResources(p) && written(p) &&
                                   p->WholeOfRelatedResources() &&
                                   places->WrittenInstanceOf(p->WholeOfRelatedResources(), written) == mapped->second;
                        }))
                        continue;
                }
                takenBack.push_back(d);
                cameBack.insert(d);
                for (const auto& [e, copy] : ends) {
                    if (e->visitStamp != placed) placeAt(e, copy);
                    takenBackEnds[e].push_back(d);
                }
                // Its own ends come back undecided: used with it, or dropped
                // again where it stays out. Each is named by what names it
                // again, as the ends of a kept relationship are, so that it is
                // decided as theirs are (written as an alike written one where
                // the relationship is).
                itsOwn.insert(itsOwn.end(), sharedOwn.begin(), sharedOwn.end());
                for (IfcEntity* e : itsOwn) e->parents.insert(d);
                for (size_t k = 0; k < itsOwn.size(); ++k) {
                    IfcEntity* r = itsOwn[k];
                    // One written as a written one's member already brings
                    // nothing of its own.
                    if (r->visitStamp == open || r->visitStamp == placed) continue;
                    r->visitStamp = open;
                    takenBack.push_back(r);
                    cameBack.insert(r);
                    for (IfcEntity* p : r->parents)
                        if (p && p != d && p->marker == MarkerDeleted && RelatesResources(p) && inScope(p) &&
                            !cameBack.count(p))
                            askAgain.push_back(p);
                    // So do those the deletion took from its referrers.
                    if (const std::vector<IfcEntity*>* namers = takenNamersOf(r))
                        for (IfcEntity* p : *namers)
                            if (p != d && !cameBack.count(p)) askAgain.push_back(p);
                    for (IfcEntity* y : ReferencesOf(r)) y->parents.insert(r);
                    for (IfcEntity* y : ReferencesOf(r))
                        if (y->marker == MarkerDeleted && y->visitStamp != open && !GlobalIdOf(y) && IsResource(y))
                            itsOwn.push_back(y);
                }
            }
            asking.swap(askAgain);
            askAgain.clear();
        }
        // A written relationship of this copy that its deletion took a
        // member from (a constraint of a kept wall's material and of a
        // hidden wall's, which a later file keeps): the member is written
        // as the later file's copy, so the relationship says all it says.
        // So is one the deletion left standing only for what such written
        // relationships say of it (the cost of a hidden wall's set that a
        // kept cost is the total of), where the later file writes its own.
        heldBy(nullptr);
        auto writtenRelationship = [&](IfcEntity* p) { return WrittenRelationshipAmongResources(p, settled); };
        std::vector<IfcEntity*> takenMembers;
        for (const auto& [e, holders] : leftOutHolders)
            if (e->visitStamp != placed && IsResource(e) && HeldForWrittenRelationshipsAlone(e, settled, written))
                takenMembers.push_back(e);
        std::sort(takenMembers.begin(), takenMembers.end(),
                  [](const IfcEntity* a, const IfcEntity* b) { return a->serial < b->serial; });
        for (IfcEntity* e : takenMembers) {
            if (stopAsked()) return;
            const std::vector<IfcEntity*>& holders = heldBy(e);
            IfcEntity* copy = places->CounterpartOf(e, heldBy, settled);
            if (!copy || !settled(copy)) continue;
            const bool namedAlready = std::any_of(e->parents.begin(), e->parents.end(), [copy](IfcEntity* p) {
                if (!p || p->marker == MarkerDeleted) return false;
                const std::vector<IfcEntity*> ends = ReferencesOf(p);
                return std::find(ends.begin(), ends.end(), copy) != ends.end();
            });
            if (namedAlready) continue;
            // One the deletion left standing is written as the very instance
            // the later copy of its holder holds, not as a written one that
            // instance was found alike to (the reference of a wall's, alike
            // to a kept wall's, which the copy's classification names too).
            if (e->marker != MarkerDeleted && std::none_of(holders.begin(), holders.end(), [&](IfcEntity* h) {
                    IfcEntity* hc = places->CounterpartOf(h, heldBy, settled);
                    if (!hc) return false;
                    const std::vector<IfcEntity*> held = ReferencesOf(hc);
                    return std::find(held.begin(), held.end(), copy) != held.end();
                }))
                continue;
            // One that stays written for the whole of a written
            // relationship stays its own where the copy is the whole of
            // another that says something else: the schema lets a
            // material be the whole of one composition only.
            if (e->marker != MarkerDeleted &&
                std::any_of(e->parents.begin(), e->parents.end(), [&](IfcEntity* p) {
                    if (!writtenRelationship(p) || p->WholeOfRelatedResources() != e) return false;
                    const bool copyIsAWhole =
                        std::any_of(copy->parents.begin(), copy->parents.end(), [&](IfcEntity* s) {
                            return WrittenOfItsClass(s, p, written) && s->WholeOfRelatedResources() == copy;
                        });
                    return copyIsAWhole && !places->WrittenNamingWhatItNames(p, written, e, copy);
                }))
                continue;
            placeAt(e, copy);
            for (IfcEntity* p : e->parents)
                if (writtenRelationship(p)) renamedByTakenMembers.push_back(p);
        }
        if (!takenBack.empty()) {
            places->TakeBack(takenBack);
            // An own end that a later relationship of its copy found
            // written as a written one's alike member is written as that
            // one.
            for (IfcEntity* d : takenBack) {
                if (d->visitStamp == placed) continue;
                d->visitStamp = open;
                decided.push_back(d);
            }
        }
    }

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
        return whole && endWritten(whole);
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
        // One that nothing but descriptions names (a cost value's component)
        // is the relationship's own, used with it.
        return !related.empty() && std::none_of(related.begin(), related.end(), [&](IfcEntity* r) {
            return endWritten(r) || (r->visitStamp == open && IsResource(r) && !Described(r));
        });
    };
    // What a relationship among resources that attaches what it says to
    // others says something of (the resources a reference classifies, the
    // constraint a classification classifies): it is written where one of
    // them is, with all its other ends, a left-out object's reference
    // among them (it classifies a kept material too), and its lists of
    // them keep those written. Empty for the others: a whole is what its
    // relationship says something of; the rest describe what of their ends
    // is data.
    std::vector<IfcEntity*> subjects;
    auto subjectsOf = [&](IfcEntity* d) -> const std::vector<IfcEntity*>& {
        subjects.clear();
        d->SubjectsOfRelatedResources(subjects);
        return subjects;
    };
    // Whether d waits on a required end that is a left-out object's data,
    // or on what it relates.
    std::vector<IfcEntity*> related;
    auto waitsOnItsEnds = [&](IfcEntity* d) {
        if (!subjectsOf(d).empty()) return false;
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
        if (!subjectsOf(d).empty()) {
            // Sorted, so that a list of thousands is asked in proportion.
            std::sort(subjects.begin(), subjects.end());
            for (IfcEntity* r : named)
                if (r->visitStamp == open && !std::binary_search(subjects.begin(), subjects.end(), r)) use(r);
            // One it names as what it says too (a reference that classifies
            // itself among others) is written as that.
            for (IfcEntity* r : requiredOf.Of(d, true))
                if (r->visitStamp == open) use(r);
            return;
        }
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
            if (next->visitStamp != open) continue;
            // A relationship among resources is decided again as a whole:
            // the part a used one made used is no reason to write its whole.
            if (RelatesResources(next)) {
                decidedAgain.push_back(next);
                continue;
            }
            if (waitsOnItsEnds(next)) continue;
            named = lister.Of(next);
            take(next);
        }
    };
    // A later model's relationship among resources names the written copies
    // of its ends: an end that the written copy of its holder holds (a
    // property of a set the first copy's is written for, a material of an
    // association that repeats the first copy's) is written as that one.
    // Where a written relationship then says what it says of the ends as
    // they will be written (those that go left out), it is written as that
    // one, not a second time.
    std::unordered_map<IfcEntity*, IfcEntity*> endsAt;  // each end of the one looked at, where it is written
    std::vector<IfcEntity*> writtenEnds;
    // Whether r is the whole of another relationship among resources that
    // this pass writes as its own, of a class its schema bounds to one
    // whole: pointed at a written copy, that one would be the whole of two
    // where it is written (a material the relating material of two), so r
    // stays its model's own. One not decided yet is decided with r written
    // as the copy: it goes with the written copy's own, if it has one.
    auto wholeOfItsOwn = [&](IfcEntity* r, IfcEntity* d) {
        return std::any_of(r->parents.begin(), r->parents.end(), [&](IfcEntity* p) {
            return p && p != d && p->visitStamp == used && IsOfKind(p, kWholeOfOneClass) &&
                   p->WholeOfRelatedResources() == r;
        });
    };
    // How d names an end in what it says: as it will be written, or left
    // out where it goes (a left-out object's material, which nothing else
    // uses; d names it through no required attribute). Each name is kept
    // with the ends it names.
    std::unordered_map<std::string, std::vector<IfcEntity*>> endsNamed;
    const std::function<void(IfcEntity*, std::string&)> nameEnd = [&](IfcEntity* r, std::string& out) {
        auto found = endsAt.find(r);
        IfcEntity* at = found == endsAt.end() ? r : found->second;
        const bool goes = at == r && ((r->visitStamp == open && IsResource(r) && Described(r)) || !written(r));
        const size_t from = out.size();
        places->NameEnd(r, goes ? nullptr : at, out);
        endsNamed[out.substr(from)].push_back(r);
    };
    // The members a later copy's relationship says what written ones say
    // of already: they are taken out of its lists once the pass is decided.
    std::vector<std::pair<IfcEntity*, IfcEntity*>> withdrawals;
    // The members of the lists of those some members leave.
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> listMembers;
    // The members a later copy's relationship alone names, each with the
    // written copy of that relationship and the place of its list: written,
    // they join that one's list once the pass is decided.
    struct Joining {
        IfcEntity* copy;
        size_t position;
        IfcEntity* member;
    };
    std::vector<Joining> joinings;
    // The written relationship that says what d says of every end of it
    // that is written (null: none does); the members that one says
    // something of, where others are left, are taken out of d.
    // Which end of this copy each written relationship's member named by
    // what it holds stands for: of two ends alike in content (two alike
    // references of one material, each classifying it), each says its own
    // statement, never the other's.
    std::unordered_map<IfcEntity*, std::unordered_map<std::string, IfcEntity*>> standingFor;
    auto standsForNoOther = [&](IfcEntity* s, const std::string& member, IfcEntity* r) {
        auto of = standingFor.find(s);
        if (of == standingFor.end()) return true;
        auto found = of->second.find(member);
        return found == of->second.end() || found->second == r;
    };
    // The relationship of this copy each written one was found to say what
    // it says: of two of a copy that say one thing of one end (a model
    // that says it twice), each is written as a written one of its own
    // where there are two.
    std::unordered_map<IfcEntity*, IfcEntity*> writtenFor;
    // A member d waits on before it is decided (null: none), and the
    // relationships that waited so: each is decided at last without waiting.
    IfcEntity* waitsOn = nullptr;
    std::unordered_set<IfcEntity*> waitedOnce;
    std::vector<IfcEntity*> waitedOnAMember;
    // Those whose written copy is one that names, left out, what d's copy
    // keeps: decided last (`lastRound`), once every other relationship of
    // the copy has found its written one.
    bool deferNow = false, lastRound = false;
    std::vector<IfcEntity*> deferred;
    auto writtenSayingTheSame = [&](IfcEntity* d) -> IfcEntity* {
        waitsOn = nullptr;
        // A written one no other relationship of this copy was written as.
        auto notTaken = [&](IfcEntity* s) {
            auto taken = writtenFor.find(s);
            return taken == writtenFor.end() || taken->second == d;
        };
        // Whether another relationship of this copy that says in it all d
        // says (of the same described ends, the rest alike in content) was
        // written as s: the model says it twice, and d is the second saying.
        auto saidOnceMore = [&](IfcEntity* s) {
            auto taken = writtenFor.find(s);
            if (taken == writtenFor.end() || taken->second == d) return false;
            const std::function<void(IfcEntity*, std::string&)> asItIs = [&](IfcEntity* r, std::string& out) {
                places->NameEnd(r, r, out);
            };
            const ListPlaces::Statement ours = places->StatementOf(d, asItIs);
            const ListPlaces::Statement theirs = places->StatementOf(taken->second, asItIs);
            return ours.frame == theirs.frame && std::includes(theirs.members.begin(), theirs.members.end(),
                                                               ours.members.begin(), ours.members.end());
        };
        auto notSaidOnceMore = [&](IfcEntity* s) { return !saidOnceMore(s); };
        // Nor does d join one another relationship of this copy was written
        // as that names as many ends (a model's approval of P, written as a
        // version's, beside its approval of P and Q, which the version took
        // away): that one is its copy whole.
        auto takenWhole = [&](IfcEntity* s) {
            auto taken = writtenFor.find(s);
            return taken != writtenFor.end() && taken->second != d &&
                   places->EndsNamedBy(taken->second) == places->EndsNamedBy(s);
        };
        endsNamed.clear();
        const ListPlaces::Statement says = places->StatementOf(d, nameEnd);
        // The end of d a member's name stands for.
        auto endOf = [&](const std::string& member) -> IfcEntity* {
            auto named = endsNamed.find(member.substr(member.find(':') + 1));
            return named == endsNamed.end() || named->second.empty() ? nullptr : named->second.front();
        };
        auto claim = [&](IfcEntity* s) {
            for (const std::string& m : says.members)
                if (m[m.find(':') + 1] == 'k' && places->Says(s, m))
                    if (IfcEntity* r = endOf(m)) standingFor[s].try_emplace(m, r);
        };
        // Where no member is named by who it is, the single ends find the
        // written one, which says every member.
        const bool anyByWho = std::any_of(says.members.begin(), says.members.end(),
                                          [](const std::string& m) { return m[m.find(':') + 1] != 'k'; });
        if (!anyByWho) {
            const std::string first = says.members.empty() ? std::string() : says.members.front();
            const auto saysEveryMember = [&](IfcEntity* s) {
                return !saidOnceMore(s) && std::all_of(says.members.begin(), says.members.end(), [&](const std::string& m) {
                           const auto [from, to] = std::equal_range(says.members.begin(), says.members.end(), m);
                           return places->TimesSays(s, m) >= static_cast<size_t>(to - from) &&
                                  standsForNoOther(s, m, endOf(m));
                       });
            };
            for (IfcEntity* at : writtenEnds)
                if (IfcEntity* same = places->WrittenSaying(d, says, at, first, written, saysEveryMember)) {
                    claim(same);
                    standForWhatItNamesAlike(d, same);
                    return same;
                }
            if (says.members.empty()) return nullptr;
        }
        using Named = std::unordered_map<std::string, std::vector<IfcEntity*>>::const_iterator;
        IfcEntity* same = nullptr;
        std::vector<Named> saidAlready, saidAlike;
        // The members no written one says, by the place of their list.
        std::vector<std::pair<size_t, Named>> unsaid;
        bool all = true, anotherWritten = false, unsaidByContent = false;
        // Members named by what they hold that only d would write (an
        // approval a version adds to the list).
        std::vector<std::pair<size_t, Named>> ownByContent;
        bool askedWhatItLeft = false;
        // Members named by what they hold (an approval beside the materials
        // it approves) are said by the written one the others find.
        std::vector<const std::string*> byContent;
        for (const std::string& member : says.members) {
            const std::string token = member.substr(member.find(':') + 1);
            if (token[0] == 'k') {
                byContent.push_back(&member);
                continue;
            }
            auto named = endsNamed.find(token);
            IfcEntity* at = nullptr;
            if (named != endsNamed.end() && !named->second.empty()) at = endsAt[named->second.front()];
            IfcEntity* theirs = nullptr;
            if (at && settled(at)) {
                // The written copy of d itself comes first where its copy
                // left members out: the one that names, written, what
                // those are written as; then one that says every member d
                // names by who it is; then one not taken.
                if (!same && !askedWhatItLeft) {
                    askedWhatItLeft = true;
                    auto unwritten = endsNamed.find(std::string(1, ListPlaces::kLeftOut));
                    if (unwritten != endsNamed.end())
                        if (IfcEntity* copy =
                                places->WrittenCopyOfRelationship(d, says, unwritten->second, settled, written))
                            if (places->Says(copy, member) && notTaken(copy)) theirs = copy;
                }
                if (!same && !theirs)
                    theirs = places->WrittenSaying(d, says, at, member, written, [&](IfcEntity* s) {
                        return notTaken(s) && std::all_of(says.members.begin(), says.members.end(), [&](const std::string& m) {
                                   return m[m.find(':') + 1] == 'k' || places->Says(s, m);
                               });
                    });
                if (!theirs) theirs = places->WrittenSaying(d, says, at, member, written, notTaken);
                if (!theirs)
                    theirs = places->WrittenSaying(d, says, at, member, written,
                                                   [&](IfcEntity* s) { return notSaidOnceMore(s) && !takenWhole(s); });
                // One that names more ends than d, or ends d does not name,
                // may be the copy of another relationship of d's copy not
                // decided yet (the model's approval of P and Q beside a
                // version's of P; its approval of R and Q beside that of P
                // and Q): d is asked once the rest of its copy is decided.
                if (theirs && !lastRound && named != endsNamed.end() && !named->second.empty()) {
                    const size_t theirEnds = places->EndsNamedBy(theirs);
                    IfcEntity* r = named->second.front();
                    const bool saysAllItNames =
                        std::all_of(says.members.begin(), says.members.end(), [&](const std::string& m) {
                            return m[m.find(':') + 1] == 'k' || places->Says(theirs, m);
                        });
                    if ((theirEnds > places->EndsNamedBy(d) || !saysAllItNames) &&
                        std::any_of(r->parents.begin(), r->parents.end(), [&](IfcEntity* p) {
                            return p && p != d && p->visitStamp == open && SchemaClassOf(p) == SchemaClassOf(d) &&
                                   places->EndsNamedBy(p) == theirEnds;
                        })) {
                        deferNow = true;
                        return nullptr;
                    }
                }
            }
            if (!theirs) {
                all = false;
                anotherWritten = anotherWritten || (at && (at->visitStamp == used || at->visitStamp == open || settled(at)));
                if (named != endsNamed.end()) unsaid.emplace_back(std::stoul(member), named);
                continue;
            }
            if (!same) same = theirs;
            saidAlready.push_back(named);
        }
        // Where no member named by who it is finds one, the written one may
        // be found at what a member named by what it holds is written as (a
        // reference that classifies itself among others, written by the
        // first copy with the members its copy kept), whichever it is.
        for (const std::string* member : byContent) {
            auto named = endsNamed.find(member->substr(member->find(':') + 1));
            if (same || named == endsNamed.end() || named->second.empty()) continue;
            // Of alike ends, one that has its written instance finds it.
            IfcEntity* at = endsAt[named->second.front()];
            for (IfcEntity* r : named->second)
                if (IfcEntity* itsAt = endsAt[r]; itsAt && settled(itsAt) && !(at && settled(at))) at = itsAt;
            // Where every member is, one that another relationship of this
            // copy was written as says it once more.
            if (at && settled(at))
                same = places->WrittenSaying(d, says, at, *member, written,
                                             anyByWho ? std::function<bool(IfcEntity*)>() : notSaidOnceMore);
        }
        for (size_t i = 0; i < byContent.size(); ++i) {
            const std::string* member = byContent[i];
            // Alike ends named by what they hold are one member named as
            // often: each is asked once.
            if (i > 0 && *byContent[i - 1] == *member) continue;
            auto named = endsNamed.find(member->substr(member->find(':') + 1));
            // The written one says it only as often as it names ends alike
            // to it: of two alike materials of d, one written through its
            // holder, the other is not said yet.
            const bool alikeOftenEnough =
                !same || named == endsNamed.end() ||
                std::all_of(named->second.begin(), named->second.end(), [&](IfcEntity* r) {
                    return places->AlikeMembersOf(same, r, [&](IfcEntity* c) {
                               return places->WrittenInstanceOf(c, written) != nullptr;
                           }) >=
                           places->AlikeMembersOf(d, r, [](IfcEntity*) { return true; });
                });
            // The written one may name it by who it is (a material its
            // copy's association describes, which d's copy left out): one
            // it names alike says it too.
            const bool said = same && alikeOftenEnough && standsForNoOther(same, *member, endOf(*member)) &&
                              (places->Says(same, *member) ||
                                       (named != endsNamed.end() &&
                                        std::all_of(named->second.begin(), named->second.end(), [&](IfcEntity* r) {
                                            IfcEntity* alike = places->AlikeMemberOf(same, r);
                                            return alike && written(alike);
                                        })));
            if (said) {
                if (named != endsNamed.end()) saidAlike.push_back(named);
                continue;
            }
            all = false;
            // One written already (an objective a kept wall of this copy is
            // constrained by) joins the written copy of d as any other; one
            // only d would write keeps d its own.
            const bool writtenAlready = named != endsNamed.end() &&
                                        std::all_of(named->second.begin(), named->second.end(), [&](IfcEntity* r) {
                                            return r->visitStamp == used || r->visitStamp == placed;
                                        });
            if (writtenAlready) {
                anotherWritten = true;
                unsaid.emplace_back(std::stoul(*member), named);
                continue;
            }
            // One that another relationship of this copy, not decided yet,
            // names (an objective that constrains a kept wall's properties
            // too) may yet be written: d waits for it, once.
            if (same && !waitedOnce.count(d) && named != endsNamed.end())
                for (IfcEntity* r : named->second)
                    if (r->visitStamp == open &&
                        std::any_of(r->parents.begin(), r->parents.end(), [&](IfcEntity* p) {
                            return p && p != d && p->visitStamp == open && IsDescription(p) && RelatesResources(p);
                        })) {
                        waitsOn = r;
                        return nullptr;
                    }
            unsaidByContent = true;
            if (named != endsNamed.end()) ownByContent.emplace_back(std::stoul(*member), named);
        }
        if (all) {
            claim(same);
            standForWhatItNamesAlike(d, same);
            return same;
        }
        // Where the written one says every member d names by who it is, d
        // is written as it, the members only d names by what they hold (an
        // approval a version adds to the list) joining it.
        const bool saysAllByWho = same && unsaid.empty() && !saidAlready.empty() && !ownByContent.empty();
        // Only while d keeps a member that is written: its list is never
        // written empty.
        if (!anotherWritten && !saysAllByWho) return nullptr;
        // The written copy of d itself, which says some of its members, or
        // names what a member d's copy left out is written as (the copies
        // each kept a wall of its list): d is written as that one, which
        // takes the members only d names once the pass is decided, so that
        // the merged file says in one relationship what the model says in
        // one. A member named by what it holds would be written for no
        // list; a whole says what it is made of with all its parts.
        IfcEntity* copyOfD = nullptr;
        bool leftTheseOut = false;
        if ((!unsaidByContent || saysAllByWho) && !d->WholeOfRelatedResources()) {
            copyOfD = same;
            auto unwritten = endsNamed.find(std::string(1, ListPlaces::kLeftOut));
            if (!copyOfD && unwritten != endsNamed.end())
                copyOfD = places->WrittenCopyOfRelationship(d, says, unwritten->second, settled, written, notTaken);
            // Where d names none of a written one's members, the written
            // copy of d may name, left out, what d's copy keeps (a version
            // that took a member away from the list, the first copy's user
            // having left out the member the version keeps).
            if (!copyOfD && saidAlready.empty() && saidAlike.empty() && !unsaid.empty()) {
                std::vector<IfcEntity*> own;
                for (const auto& [position, named] : unsaid) own.insert(own.end(), named->second.begin(), named->second.end());
                copyOfD = places->WrittenLeavingOut(d, says, own, settled, written, notTaken);
                leftTheseOut = copyOfD != nullptr;
                // Found so, it is asked once the rest of the copy is decided:
                // another relationship of the copy that names its written
                // members is its copy, and d another relationship.
                if (copyOfD && !lastRound) {
                    deferNow = true;
                    return nullptr;
                }
            }
        }
        if (copyOfD) {
            // A member the written one names an alike one of as often as d
            // names such (a material two walls of d's copy share, which two
            // copies write apart) is said already: it joins no second time.
            auto saidAlikeAlready = [&](IfcEntity* r) {
                return places->AlikeMembersOf(copyOfD, r, written) >=
                       places->AlikeMembersOf(d, r, [](IfcEntity*) { return true; });
            };
            // One written as a member of that one is in its list already.
            std::unordered_set<IfcEntity*> namedByTheCopy;
            auto inItsList = [&](IfcEntity* r) {
                auto place = placeOf.find(r);
                if (place == placeOf.end()) return false;
                if (namedByTheCopy.empty())
                    for (IfcEntity* e : ReferencesOf(copyOfD)) namedByTheCopy.insert(e);
                return namedByTheCopy.count(place->second) > 0;
            };
            for (const auto& [position, named] : unsaid)
                for (IfcEntity* r : named->second)
                    if (!inItsList(r) && !saidAlikeAlready(r)) joinings.push_back({copyOfD, position, r});
            for (const auto& [position, named] : ownByContent)
                for (IfcEntity* r : named->second) {
                    if (r->visitStamp == open) use(r);
                    joinings.push_back({copyOfD, position, r});
                }
            // Its single ends named by what they hold (the approval of an
            // approval relationship) are the written one's, and what else
            // names them relates those.
            if (saysAllByWho || leftTheseOut)
                for (IfcEntity* r : named)
                    if (r->visitStamp == open && IsResource(r))
                        if (IfcEntity* alike = places->AlikeMemberOf(copyOfD, r); alike && written(alike)) {
                            placeAt(r, alike);
                            places->NoteWrittenCopy(r, alike);
                            decideAgainWhatWaitsOn(r);
                        }
            for (Named named : saidAlike)
                for (IfcEntity* r : named->second)
                    if (r->visitStamp == open)
                        if (IfcEntity* alike = places->AlikeMemberOf(copyOfD, r); alike && written(alike))
                            placeAt(r, alike);
            return copyOfD;
        }
        std::vector<IfcEntity*>& members = listMembers[d];
        for (const std::string& member : says.members) {
            auto named = endsNamed.find(member.substr(member.find(':') + 1));
            if (named != endsNamed.end()) members.insert(members.end(), named->second.begin(), named->second.end());
        }
        // A member said by what it holds leaves too, written as the written
        // one's member alike, or it would be written for no list.
        for (Named named : saidAlike)
            for (IfcEntity* r : named->second)
                if (r->visitStamp == open)
                    if (IfcEntity* alike = places->AlikeMemberOf(same, r); alike && written(alike)) {
                        placeAt(r, alike);
                        withdrawals.emplace_back(d, r);
                    }
        // Only members leave: an end that a single attribute names as
        // written as one of them (the whole, made of its own copy) stays.
        IfcEntity* whole = d->WholeOfRelatedResources();
        for (Named named : saidAlready) {
            if (says.frame.find(named->first + ",") != std::string::npos) continue;
            for (IfcEntity* r : named->second)
                if (r != whole) withdrawals.emplace_back(d, r);
        }
        return nullptr;
    };
    auto waitOnAMember = [&](IfcEntity* d) {
        if (deferNow) {
            deferNow = false;
            deferred.push_back(d);
            return true;
        }
        if (!waitsOn) return false;
        waiting[waitsOn].push_back(d);
        waitedOnce.insert(d);
        waitedOnAMember.push_back(d);
        waitsOn = nullptr;
        return true;
    };
    auto pointAtTheWrittenCopies = [&](IfcEntity* d) {  // `named` holds d's references
        endsAt.clear();
        writtenEnds.clear();
        // A whole is not pointed at its written copy here (a document is the
        // whole of one relationship only), but counts as that copy in what d
        // says; one that has no written copy keeps its parts its own too:
        // the copy says what its own whole is made of. A part that only
        // what the merge writes as another holds (a version's approval of
        // a wall the first copy writes) is written as its written copy all
        // the same, or it would be written nowhere.
        IfcEntity* whole = d->WholeOfRelatedResources();
        const bool ownWhole = whole && whole->visitStamp == open && !writtenCopyOf(whole);
        for (IfcEntity* r : named) {
            if (endsAt.count(r)) continue;
            IfcEntity* at = r;
            if (r->visitStamp == placed) {
                auto found = placeOf.find(r);
                if (found != placeOf.end()) at = found->second;
            } else if (r->visitStamp == open && IsResource(r) &&
                       (!ownWhole || (r != whole && WrittenAsAnother(r, written, leftOutByTheUser)))) {
                if (IfcEntity* copy = writtenCopyOf(r)) {
                    if (r == whole) {
                        at = copy;
                    } else if (!wholeOfItsOwn(r, d)) {
                        placeAt(r, copy);
                        at = copy;
                    }
                }
            } else if (r->marker == MarkerDeleted && r != whole && !GlobalIdOf(r) && IsResource(r) &&
                       places->TakesBack()) {
                // A member this copy's deletion took with a left-out wall
                // that another copy writes (the material of a wall the
                // first copy keeps): it is written as that copy's.
                if (IfcEntity* copy = leftOutHolderHeld(r); copy && settled(copy)) {
                    placeAt(r, copy);
                    at = copy;
                }
            }
            endsAt.emplace(r, at);
            if (at != r || settled(r)) writtenEnds.push_back(at);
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
        if (writtenEnds.empty()) {
            // Nothing it names is written as another: where every end is
            // named by what it holds, a written one may still say it all.
            if (std::none_of(named.begin(), named.end(), [&](IfcEntity* r) {
                    return !SaysSomethingOfOthers(r) && (!IsResource(r) || Described(r));
                })) {
                endsNamed.clear();
                if (IfcEntity* same = places->WrittenSayingAll(places->StatementOf(d, nameEnd), settled, written)) {
                    placeAt(d, same);
                    return true;
                }
            }
            // Its copy may still be written with the members this copy
            // left out.
            if (IfcEntity* copy = writtenSayingTheSame(d)) {
                placeAt(d, copy);
                writtenFor.emplace(copy, d);
                return true;
            }
            return waitOnAMember(d);
        }
        if (IfcEntity* same = writtenSayingTheSame(d)) {
            placeAt(d, same);
            writtenFor.emplace(same, d);
            return true;
        }
        if (waitOnAMember(d)) return true;
        // Its whole has a written copy that no written relationship makes a
        // whole, and is the whole of no other of its copy: d says what the
        // written one is made of (a version's composition of a kept
        // material), and is written of it.
        if (whole && whole->visitStamp == open && endsAt[whole] != whole && !wholeOfItsOwn(whole, d)) {
            IfcEntity* at = endsAt[whole];
            if (!IsOfKind(d, kWholeOfOneClass) || std::none_of(at->parents.begin(), at->parents.end(), [&](IfcEntity* p) {
                    IfcEntity* itsWhole = p && p->parents.empty() && RelatesResources(p) && written(p)
                                              ? p->WholeOfRelatedResources()
                                              : nullptr;
                    return itsWhole && places->WrittenInstanceOf(itsWhole, written) == at;
                }))
                placeAt(whole, at);
        }
        // Its whole written as another's already, which is the whole of a
        // written relationship of its class that its schema bounds to one:
        // written, it would make that one the whole of two. It goes with the
        // written one, which says what that whole is made of.
        if (whole && whole->visitStamp == placed && IsOfKind(d, kWholeOfOneClass)) {
            IfcEntity* at = endsAt[whole];
            for (IfcEntity* p : at->parents)
                if (WrittenOfItsClass(p, d, written) && p->WholeOfRelatedResources() &&
                    places->WrittenInstanceOf(p->WholeOfRelatedResources(), written) == at) {
                    placeAt(d, p);
                    standForWhatItNamesAlike(d, p);
                    return true;
                }
        }
        return false;
    };
    auto decide = [&](IfcEntity* d) {
        named = lister.Of(d);
        if (places && RelatesResources(d) && pointAtTheWrittenCopies(d)) return;
        // A relationship among resources describes what it says something
        // of (the material a reference classifies), not what says it: a
        // classification reference a kept object uses keeps no left-out
        // object's material through it. Where nothing it names is anyone's
        // data or described by others (an approval's actor and role, a
        // kept constraint's classification, approval or reference, a cost
        // value's components' components), it says something of each of
        // them, and is written with the first that is used.
        if (!subjectsOf(d).empty()) {
            if (std::none_of(subjects.begin(), subjects.end(), endWritten)) {
                for (IfcEntity* r : subjects)
                    if (IsResource(r) && (r->visitStamp == open || r->visitStamp == awaitingPlace)) waiting[r].push_back(d);
                return;
            }
            take(d);
            takeReady();
            return;
        }
        const bool relatesResources = RelatesResources(d);
        const bool ofOthersOnly = relatesResources && std::any_of(named.begin(), named.end(), [](IfcEntity* r) {
                                      return !SaysSomethingOfOthers(r) && (!IsResource(r) || Described(r));
                                  });
        const bool ofWhatSaysIt = relatesResources && !ofOthersOnly;
        // An end that says nothing of others and that other relationships
        // name too (a material only a composition and d name) is what d
        // says something of, not d's own: what says it (d's classification
        // reference, written for another use) keeps no such end.
        const bool saysOfAnEndOthersName = ofWhatSaysIt && std::any_of(named.begin(), named.end(), [d](IfcEntity* r) {
            return !SaysSomethingOfOthers(r) && IsResource(r) &&
                   std::any_of(r->parents.begin(), r->parents.end(),
                               [d](IfcEntity* p) { return p && p != d && IsDescription(p) && RelatesResources(p); });
        });
        // One that makes a resource a whole of others says what that whole
        // is made of: it is written with its whole only (a left-out wall's
        // material made of a kept one's says nothing of the kept one).
        const bool describesUsed = keptWhole(d) || (!d->WholeOfRelatedResources() && std::any_of(named.begin(), named.end(), [&](IfcEntity* r) {
            if ((ofOthersOnly || saysOfAnEndOthersName) && SaysSomethingOfOthers(r)) return false;
            return IsResource(r) ? endWritten(r) && (Described(r) || ofWhatSaysIt) : endWritten(r);
        }));
        // It waits on what it says something of, never on what says it:
        // a reference that comes to be written for another use makes it
        // used no more than it does above.
        if (!describesUsed) {
            IfcEntity* whole = d->WholeOfRelatedResources();
            for (IfcEntity* r : named)
                if (IsResource(r) && (r->visitStamp == open || r->visitStamp == awaitingPlace) &&
                    (Described(r) || r == whole || ofWhatSaysIt) &&
                    !((ofOthersOnly || saysOfAnEndOthersName) && SaysSomethingOfOthers(r)))
                    waiting[r].push_back(d);
            return;
        }
        if (waitsOnItsEnds(d)) return;
        take(d);
        takeReady();
    };
    for (IfcEntity* d : descriptions) {
        if (stopAsked()) return;
        if (d->visitStamp == open) decide(d);
    }
    // A relationship that waited on an end a repeat has since given the
    // written one's place is decided again, as the end is written now.
    auto decideWhatWasReadied = [&] {
        while (!decidedAgain.empty() && !stopAsked()) {
            IfcEntity* d = decidedAgain.back();
            decidedAgain.pop_back();
            if (d->visitStamp == open) decide(d);
        }
    };
    decideWhatWasReadied();
    // What waited on a member that nothing else wrote is decided as it
    // stands; then, in the last round, what waited for the rest of its copy.
    auto decideInTurn = [&](const std::vector<IfcEntity*>& held) {
        for (size_t k = 0; k < held.size() && !stopAsked(); ++k) {
            if (held[k]->visitStamp == open) decide(held[k]);
            decideWhatWasReadied();
        }
    };
    decideInTurn(waitedOnAMember);
    lastRound = true;
    decideInTurn(deferred);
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
                placeAt(y, place);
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
    for (const auto& [x, place] : placings) {
        // An end taken back goes with the relationships that took it, where
        // none of them is written.
        if (!takenBackEnds.empty()) {
            auto taking = takenBackEnds.find(x);
            if (taking != takenBackEnds.end() &&
                std::none_of(taking->second.begin(), taking->second.end(),
                             [&](IfcEntity* d) { return writtenNow(d); }))
                continue;
            // Written as the place, it is no second member of a written
            // relationship of its model that names the place already (a
            // later copy's version joined it).
            if (taking != takenBackEnds.end())
                for (IfcEntity* p : x->parents)
                    if (p && p->parents.empty() && written(p) && place->parents.contains(p) &&
                        std::find(taking->second.begin(), taking->second.end(), p) == taking->second.end())
                        places->Withdraw(p, x);
        }
        places->Take(x, place);
    }
    // One that now names just what a written one names (the later file's
    // own relationship of that copy and the kept cost) says what that one
    // says, and is written as it.
    for (IfcEntity* d : renamedByTakenMembers)
        if (written(d))
            if (IfcEntity* s = places->WrittenNamingWhatItNames(d, written)) places->Take(d, s);
    // A member leaves only where the relationship keeps one that is
    // written, now that the pass is decided: its list is never written
    // empty.
    std::unordered_map<IfcEntity*, std::unordered_set<IfcEntity*>> leaving;
    for (const auto& [d, member] : withdrawals) leaving[d].insert(member);
    auto keepsAWrittenMember = [&](IfcEntity* d, const std::unordered_set<IfcEntity*>& gone) {
        for (IfcEntity* r : listMembers[d])
            if (!gone.count(r) && writtenNow(r))
                return true;
        return false;
    };
    for (const auto& [d, gone] : leaving)
        if (d->visitStamp == used && keepsAWrittenMember(d, gone))
            for (IfcEntity* member : gone) places->Withdraw(d, member);
    for (const Joining& joining : joinings) {
        IfcEntity* r = joining.member;
        IfcEntity* at = nullptr;
        if (r->visitStamp == used || (!inScope(r) && written(r))) {
            at = r;
        } else if (r->visitStamp == placed) {
            auto found = placeOf.find(r);
            if (found != placeOf.end()) at = found->second;
        }
        if (at) places->Join(joining.copy, joining.position, at);
    }
    for (IfcEntity* x : decided) {
        if (stopAsked()) return;
        if (x->visitStamp == open) drop(x);
    }
}

}  // namespace IFC
