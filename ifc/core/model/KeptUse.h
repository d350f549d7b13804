// What the kept objects use: after a deletion or a merge has decided which
// objects (IfcRoot instances) stay, every other instance is written only
// when a kept object uses it, whatever else names it.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/services/StopPolls.h"

namespace IFC {

struct SchemaClass;

// The members of lists written already, known by what they hold: in a
// merge, a later model's instance that its schema allows only in a list of
// another (a curve segment of an axis curve the merged file writes from the
// first model) takes the place of the written member that holds the same,
// in place of bringing its own model's list and all that list holds.
class ListPlaces {
public:
    // `instances` calls its argument for every instance that may be written;
    // `take(x, place)` writes x as place from then on; `writtenCopy(h)` is
    // the instance written for h, one the merge replaced by another model's
    // copy or dropped as a repeat of one (null where none is);
    // `withdraw(d, member)` takes a member out of d's lists as d is written;
    // `standsFor(x)` is the instance the merged file holds under x's
    // GlobalId; `takeBack(xs)` writes again what the model's own deletion
    // took; `leftOutUnder(x)` is an earlier model's instance of x's GlobalId
    // that its user left out.
    ListPlaces(std::function<void(const std::function<void(IfcEntity*)>&)> instances,
               std::function<void(IfcEntity*, IfcEntity*)> take,
               std::function<IfcEntity*(IfcEntity*)> writtenCopy = nullptr,
               std::function<void(IfcEntity*, IfcEntity*)> withdraw = nullptr,
               std::function<IfcEntity*(IfcEntity*)> standsFor = nullptr,
               std::function<void(const std::vector<IfcEntity*>&)> takeBack = nullptr,
               std::function<IfcEntity*(IfcEntity*)> leftOutUnder = nullptr);
    ~ListPlaces();

    // A member that holds what x holds, among the instances `settled` says
    // are written whatever the pass decides, and listed so by one of the
    // class x's schema requires to list it; null where there is none. The
    // members are read at the first question, and settled must answer alike
    // for the life of this.
    IfcEntity* PlaceOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled);
    // The ends of relationships among resources have places too. What
    // holds what x holds in the written copy of an instance that holds x
    // and is written as another (a later copy's property in the first
    // copy's set, a layer in the layer set of the association the later
    // copy's repeats, however deep): of several members alike, the one in
    // x's turn among them, so that of two alike layers each stays itself.
    IfcEntity* PlaceInAWrittenCopy(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled);
    // Where no holder finds one: what stands for x in the written
    // relationship among resources that is alike in content to one of x's
    // copy naming x, found at the written instance of another of its ends
    // (a document part of a document the first copy writes, which a
    // relationship of its copy makes a whole of it, as the first copy's
    // says), however deep. Each relationship's written one is found once.
    // `elsewhere` (may be null) finds the written instance of an end that
    // no holder it has now finds (what a left-out holder held).
    IfcEntity* PlaceThroughARelationship(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled,
                                         const std::function<IfcEntity*(IfcEntity*)>& elsewhere, int depth = 0);
    // x, a later copy's, is written as `copy` from now on: what it holds
    // has its places in what copy holds.
    void NoteWrittenCopy(IfcEntity* x, IfcEntity* copy) { writtenCopies[x] = copy; }
    // What a relationship among resources says, as its ends are named: its
    // class and values with its single ends (`frame`), and each member of
    // its lists of ends, by its list (`members`, sorted). An end named
    // kLeftOut goes, and is no member.
    struct Statement {
        std::string frame;
        std::vector<std::string> members;
    };
    static constexpr char kLeftOut = '\x01';
    Statement StatementOf(IfcEntity* d, const std::function<void(IfcEntity*, std::string&)>& nameEnd);
    // How a statement names an end `end` written as `at` (null: it goes,
    // and leaves its list): what says something of others, and what only
    // relationships among resources name (an approval's actor), by what it
    // holds (a later copy's own classification reference says what the
    // first copy's says), any other by who it is.
    void NameEnd(IfcEntity* end, IfcEntity* at, std::string& out);
    // A written relationship among resources of d's class, written() says
    // which, that names `at` and says of it what `says` says (`member`: the
    // name of at among says' members; empty: at is a single end, and the
    // frames alone decide) and that `accepts` takes, where given. Null where
    // none does.
    IfcEntity* WrittenSaying(IfcEntity* d, const Statement& says, IfcEntity* at, const std::string& member,
                             const std::function<bool(IfcEntity*)>& written,
                             const std::function<bool(IfcEntity*)>& accepts = nullptr);
    // Whether the written relationship s, which WrittenSaying answered,
    // names `member` as a statement names it.
    bool Says(IfcEntity* s, const std::string& member) const;
    // How many times s names `member` so (two alike materials only
    // relationships name are one member named twice).
    size_t TimesSays(IfcEntity* s, const std::string& member) const;
    // How many ends r names, written or left out: counted once for the
    // pass, as a relationship's list changes only as it is joined.
    size_t EndsNamedBy(IfcEntity* r);
    // What the written relationship s names that holds what x holds.
    IfcEntity* AlikeMemberOf(IfcEntity* s, IfcEntity* x);
    // How many of what s names that `counts` takes are of x's class and
    // alike to x in content (x itself among them).
    size_t AlikeMembersOf(IfcEntity* s, IfcEntity* x, const std::function<bool(IfcEntity*)>& counts);
    // What s, written for d, names in the place of d's member x: of several
    // members alike, the one in x's turn among them.
    IfcEntity* MemberInItsTurn(IfcEntity* d, IfcEntity* s, IfcEntity* x, const std::function<bool(IfcEntity*)>& settled) {
        IfcEntity* member = CorrespondingMember(d, s, x, settled);
        return member ? member : AlikeMemberOf(s, x);
    }
    // A written relationship among resources that says all `says` says,
    // for one that names no written instance (its ends all named by what
    // they hold: a reference's classification by another reference). The
    // written ones are read at the first question, once for the pass.
    IfcEntity* WrittenSayingAll(const Statement& says, const std::function<bool(IfcEntity*)>& settled,
                                const std::function<bool(IfcEntity*)>& written);
    // The written instance x is written as: x itself, or the place an
    // earlier pass gave it (null: neither is written).
    IfcEntity* WrittenInstanceOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& written);
    // The written relationship of d's class whose frame is says' and that
    // names, written, a member alike in content to one of d's ends that
    // are not written (`unwritten`: a member its copy's user left out):
    // the written copy of d, whose copy kept other members: of several,
    // the first `accepts` takes, where given, else the first. Null where
    // none is.
    IfcEntity* WrittenCopyOfRelationship(IfcEntity* d, const Statement& says,
                                         const std::vector<IfcEntity*>& unwritten,
                                         const std::function<bool(IfcEntity*)>& settled,
                                         const std::function<bool(IfcEntity*)>& written,
                                         const std::function<bool(IfcEntity*)>& accepts = nullptr);
    // The written relationship of d's class whose frame is says' and that
    // names, not written, a member alike in content to one of d's own
    // members (`own`: its copy writes them, and no written relationship
    // names them): the written copy of d whose copy left those out, where
    // d's copy (a version's, naming fewer others) names none of its written
    // members. Of several, the first `accepts` takes; null where none does.
    IfcEntity* WrittenLeavingOut(IfcEntity* d, const Statement& says, const std::vector<IfcEntity*>& own,
                                 const std::function<bool(IfcEntity*)>& settled,
                                 const std::function<bool(IfcEntity*)>& written,
                                 const std::function<bool(IfcEntity*)>& accepts);
    // Adds member to the written relationship s's list at `position` (a
    // statement's member's place), unless s names it already: s then says
    // what its later copy said of member. False where s's class lists no
    // such member there.
    bool Join(IfcEntity* s, size_t position, IfcEntity* member);
    // The written instance that holds, in another model's copy, what x held
    // in its own, where its model's deletion took x with the object its
    // user left out: found through the holder of x (`heldBy`) whose
    // GlobalId another copy writes, however deep. Of several holders (a
    // material a left-out wall names directly and another's layer names),
    // the first whose counterpart is written. Null where none is.
    using Holders = std::function<const std::vector<IfcEntity*>&(IfcEntity*)>;
    IfcEntity* CounterpartOf(IfcEntity* x, const Holders& heldBy, const std::function<bool(IfcEntity*)>& settled,
                             int depth = 0);
    // A written relationship of d's class that names `at` and holds all d
    // holds (its ends alike in content, whichever copy wrote them), and
    // that `accepts` takes where given; null where none does.
    IfcEntity* WrittenAlike(IfcEntity* d, IfcEntity* at, const std::function<bool(IfcEntity*)>& settled,
                            const std::function<bool(IfcEntity*)>& accepts = nullptr);
    // A written relationship of d's class other than d that names the very
    // instances d names, each where d names it, and holds d's values: d,
    // its ends just given written ones' places, says only what it says.
    // `member` (may be null) is taken to be written as `as`. Null where
    // none does.
    IfcEntity* WrittenNamingWhatItNames(IfcEntity* d, const std::function<bool(IfcEntity*)>& written,
                                        IfcEntity* member = nullptr, IfcEntity* as = nullptr);
    bool TakesBack() const { return standsFor && takeBack; }
    void TakeBack(const std::vector<IfcEntity*>& xs) { takeBack(xs); }
    void Take(IfcEntity* x, IfcEntity* place) { take(x, place); }
    void Withdraw(IfcEntity* d, IfcEntity* member) {
        if (withdraw) withdraw(d, member);
    }

private:
    ContentKeys& Keys();
    // A written relationship's statement, its ends named as they are
    // written; made once.
    const Statement& WrittenStatementOf(IfcEntity* s, const std::function<bool(IfcEntity*)>& written);
    // The written instance that stands for x, which the merge did not write
    // (null where none does); each decided once.
    IfcEntity* WrittenCopyOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled, int depth = 0);
    // What `copy`, the written copy of `holder`, names in x's place.
    IfcEntity* CorrespondingMember(IfcEntity* holder, IfcEntity* copy, IfcEntity* x,
                                   const std::function<bool(IfcEntity*)>& settled);

    std::function<void(const std::function<void(IfcEntity*)>&)> instances;
    std::function<void(IfcEntity*, IfcEntity*)> take;
    std::function<IfcEntity*(IfcEntity*)> writtenCopy;
    std::function<void(IfcEntity*, IfcEntity*)> withdraw;
    std::function<IfcEntity*(IfcEntity*)> standsFor;
    std::function<void(const std::vector<IfcEntity*>&)> takeBack;
    std::function<IfcEntity*(IfcEntity*)> leftOutUnder;
    std::unique_ptr<ContentKeys> keys;
    std::unordered_map<ContentKeys::Key, IfcEntity*> members;
    bool membersRead = false;
    // Each holder's members with the members of its written copy they are,
    // and each instance's written copy, read once for the pass: a set of
    // thousands of properties is matched with its copy once, not once for
    // each of them.
    struct HolderAndClass {
        size_t operator()(const std::pair<IfcEntity*, const SchemaClass*>& k) const {
            return std::hash<IfcEntity*>()(k.first) * 31 + std::hash<const SchemaClass*>()(k.second);
        }
    };
    std::unordered_map<std::pair<IfcEntity*, const SchemaClass*>, std::unordered_map<IfcEntity*, IfcEntity*>,
                       HolderAndClass>
        correspondences;
    std::unordered_map<IfcEntity*, IfcEntity*> writtenCopies;
    // CounterpartOf's answers, each asked once for the pass.
    std::unordered_map<IfcEntity*, IfcEntity*> counterparts;
    // Each later copy's relationship among resources, with the written one
    // alike in content (null: none).
    std::unordered_map<IfcEntity*, IfcEntity*> writtenAlike;
    // The relationship each written one found so stands for: two of a copy
    // alike in content (two alike references of one material, each
    // classifying it) are two statements, never both the written one.
    std::unordered_map<IfcEntity*, IfcEntity*> alikeStandsFor;
    // The written relationships' statements, each made once, and the
    // writer that names their ends.
    std::unordered_map<IfcEntity*, Statement> writtenStatements;
    std::unordered_map<IfcEntity*, size_t> endCounts;
    std::unique_ptr<std::unordered_map<std::string, IfcEntity*>> writtenByStatement;
    // Written relationships among resources by their frame and a member's
    // content (FrameAndMember): by their written members, and by those not
    // written.
    using MemberIndex = std::unordered_map<std::string, std::vector<IfcEntity*>>;
    std::string FrameAndMember(const std::string& frame, IfcEntity* member);
    void IndexByMember(std::unique_ptr<MemberIndex>& index, const std::function<bool(IfcEntity*)>& settled,
                       const std::function<bool(IfcEntity*)>& written, const std::function<bool(IfcEntity*)>& counted);
    // The first relationship of `index` other than d under says' frame and
    // one of `ends`' content that `accepts` takes (null: any), else, where
    // `orFirst`, the first.
    IfcEntity* FirstIndexed(const MemberIndex& index, IfcEntity* d, const Statement& says,
                            const std::vector<IfcEntity*>& ends, const std::function<bool(IfcEntity*)>& accepts,
                            bool orFirst);
    std::unique_ptr<MemberIndex> writtenByMember;
    std::unique_ptr<MemberIndex> writtenByLeftOutMember;
    std::unique_ptr<AttributeTexts> statementTexts;
    const std::function<void(IfcEntity*, std::string&)>* namingEnds = nullptr;
};



// Decides which instances of `scope` the kept objects use and calls
// drop(x) for every other one that would be written. Only instances
// without GlobalId are decided; those outside the scope stay as they are.
//
// Used is what a written object or a written instance outside the scope
// reaches through its references. An instance nothing refers to describes
// others from outside (a styled item, a layer assignment, a shape aspect, a
// material's representation): it is used when it names a written object or
// a used instance that something besides such descriptions refers to, and
// then what only it names (its styles, an aspect's own representation) is
// used with it; one description may so make another one used. What it names
// and nobody uses goes, so a description that also names kept things names
// only those (an owner history nothing names is no description: the
// deletion takes it, whatever else names its user); what it names through a
// required attribute is used with it, or that attribute would be written
// unset (a placement nothing lists keeps its axis). A relationship among
// resources (SchemaClasses.h, kResourceRelationshipClass) is decided by what it says something of:
// written while one of those is used, with what says it (a classification
// reference, an approval); it goes with a required end that is a left-out
// object's data (a kept wall's property depending on a left-out wall's) or
// that is written nowhere, and with the last of a required list. With
// `places`, a later model's one names the written copies of its ends, and
// one that says what a written one says is written as that one; one its
// model's deletion took with an end the user left out comes back, on what
// an earlier model writes for its left-out ends, with what only such
// relationships of its model name. A
// relationship among resources that makes a used resource a whole of others
// (IfcEntity::WholeOfRelatedResources: a composite material and its
// constituents, a document and its children) is used with all of them,
// whoever else named them. A used instance that its schema allows only in
// a list of another resource (SchemaClass::listedBy: a curve segment in a
// composite curve, a face in its face set) keeps one that lists it, when no
// written one does, once the rest is decided: where `places` finds a member
// of a written list that holds the same, the instance takes its place
// instead and keeps nothing of its own. A list so kept (a version's curve
// for its moved segment) brings only what is its own: each member of it,
// and of what it names, that `places` finds a place for takes that place.
//
// Whether `list` is, among the instances written(), the only one of the
// class that member's schema requires to list it (SchemaClass::listedBy)
// that names member: a composite curve the last to list a written curve
// segment. Such a list is decided with what uses its member, never because
// what named the list went.
bool OnlyListOfAMember(IfcEntity* list, IfcEntity* member, const std::function<bool(IfcEntity*)>& written);

// Whether x, a resource of a model whose user left out what held it, is a
// member of written relationships among resources (settled(p): written
// whatever the pass decides) that the deletion took from them (x deleted)
// or left standing for them alone (x settled, and every instance written()
// says is written and names it is one of them): the later file's copy of
// it is asked for.
bool HeldForWrittenRelationshipsAlone(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled,
                                      const std::function<bool(IfcEntity*)>& written);

// `leftOutByTheUser` says which instances the user's selection left out
// (not those a merge replaced or dropped as repeats): what only they hold is
// a left-out object's data.
// Each loop asks `stops` (null: nothing asks); stopped, it drops nothing.
// `writtenAs(x)` is the instance written in x's place (x itself where it is
// written; null: none is): an end an earlier pass gave a written one's place
// is written as that one, and so uses what it names.
void DropWhatKeptObjectsDoNotUse(const std::vector<IfcEntity*>& scope,
                                 const std::function<bool(IfcEntity*)>& written,
                                 const std::function<void(IfcEntity*)>& drop,
                                 const std::function<bool(IfcEntity*)>& leftOutByTheUser, StopPolls* stops = nullptr,
                                 ListPlaces* places = nullptr,
                                 const std::function<IfcEntity*(IfcEntity*)>& writtenAs = nullptr);

}  // namespace IFC
