// Where each end of the relationships among resources a keep step decides is
// written, decided once, before any relationship is: the first of the three
// parts of keep's relationships among resources (then the statements,
// Statements.h, and what a kept statement needs, StatementNeeds.h).
//
// An end is a resource a relationship among resources names (a material, a
// property, an approval, a document). In a merge, a later copy's end is
// written as the instance the merged file already writes in its place, found
// through what holds it: what the written copy of its holder holds at the
// same place, however deep the end sits (a property of a set the first
// copy's is written for, a layer of a repeated association's layer set); the
// written counterpart of a left-out object's resource that another copy
// writes (the material of a wall the first copy keeps); what an earlier
// model's left-out copy of its written holder held in its place, where the
// merged file writes that for another use; the first file's written
// instance of what every file leaves out. An end only relationships name (a
// parent document, a whole no object uses) has no holder: the statement it
// takes part in decides it (Statements.h). Never is an end written as
// another object's resource only because the two hold the same. The map is
// the one record of what the pass writes as another instance, and it alone
// finds each one's counterpart and writes it: an end's, a list member's, a
// description's, a taken member's later copy's; the statements write the
// relationship they find says the same (Statements.h). The pass asks and
// reads it. It reads up the holders with a stack of its own
// (UpTheHolders.h), never the call stack.
#pragma once

#include <functional>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/CounterpartReader.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/resource_relationships/WrittenListMembers.h"
#include "ifc/core/store/IfcEntity.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

struct SchemaClass;

// What a merge step tells a pass of the merged file. Every member may be
// empty: a deletion's pass has no other copy.
struct MergedFileAccess {
    // Calls its argument for every instance that may be written.
    std::function<void(const std::function<void(IfcEntity*)>&)> eachInstance;
    // x is written as `place` from now on (a later copy's end as the written
    // one, a relationship as the written one that says what it says).
    std::function<void(IfcEntity*, IfcEntity*)> writeAs;
    // The same for a written instance, and for what an earlier step wrote
    // as it (a member of a written relationship the first file keeps for
    // that relationship alone, written as a later file's copy).
    std::function<void(IfcEntity*, IfcEntity*)> rewriteAs;
    // The instance written for an instance the merge replaced by another
    // model's copy or dropped as a repeat of one (null where none is).
    std::function<IfcEntity*(IfcEntity*)> writtenCopy;
    // Takes `member` out of the lists `relationship` is written with.
    std::function<void(IfcEntity*, IfcEntity*)> withdraw;
    // The instance the merged file holds under x's GlobalId (null: none).
    std::function<IfcEntity*(IfcEntity*)> holderOfGlobalId;
    // Writes again what the model's own deletion took.
    std::function<void(const std::vector<IfcEntity*>&)> takeBack;
    // An earlier model's instance of x's GlobalId that its user left out.
    std::function<IfcEntity*(IfcEntity*)> leftOutUnder;
    // The merged file's instance that x, written beside it under a GlobalId
    // of its own (a version's association of a changed document), stands
    // in the place of: the holder of the GlobalId x's file gave it (null:
    // none).
    std::function<IfcEntity*(IfcEntity*)> writtenBeside;
    // What the merged file's models left out: what they held is read with
    // what the pass's own scope left out.
    std::vector<const std::vector<IfcEntity*>*> leftOutOfTheMergedFile;
    // The descriptions the merged file's earlier models left out with what
    // they describe, in the order their steps took them (null: none).
    const std::vector<IfcEntity*>* leftOutDescriptions = nullptr;
    // Each copy's statements are its own (the later file's objects have
    // GlobalIds of their own): none is written as another copy's.
    bool statementsOfEachCopy = false;
    // With new GlobalIds, whether x is the one project's data, which every
    // copy shares: what the later project's record reaches (its owner
    // history, contexts and units) and what its associations, declarations
    // and property sets relate to it. Null: all is.
    std::function<bool(IfcEntity*)> theProjectsOwn;
    // Whether the merged file's models hold any relationship among
    // resources at all (most hold none).
    bool holdsRelationshipsAmongResources = true;

    bool TakesBack() const { return holderOfGlobalId && takeBack; }
    // Whether what one copy's user left out is what another copy writes in
    // its place (answered keep): with new GlobalIds each copy's instances
    // are its own, and what its user left out goes.
    bool CopiesStandForEachOther() const { return TakesBack() && !statementsOfEachCopy; }
};

// Whether nothing names p and it is no object: a description (a styled
// item, a relationship among resources), which names what it describes
// rather than holding it.
inline bool IsDescription(IfcEntity* p) { return p->parents.empty() && IsResource(p); }
// Whether only descriptions name x (a free material, held by its style or
// its properties alone): no object's, nor any resource's that one holds.
inline bool OnlyDescriptionsHold(IfcEntity* x) {
    return std::all_of(x->parents.begin(), x->parents.end(), [](IfcEntity* q) { return !q || IsDescription(q); });
}
// Whether p is a relationship among resources that nothing names: one that
// says something of resources (an approval, a constraint, a reference or a
// currency relationship), not a part of another's attributes.
inline bool IsResourceRelationship(IfcEntity* p) {
    return IsDescription(p) && IsOfKind(p, kResourceRelationshipClass);
}
// Whether p is a description of what it names (a material's properties or
// styled representation, a library's information), rather than one that
// says something of it (a relationship among resources, a free approval
// or reference).
inline bool DescribesWhatItNames(IfcEntity* p) {
    return p && IsDescription(p) && !IsOfKind(p, kResourceRelationshipClass) && !IsOfKind(p, kSaysOfOthersClass);
}
// Whether p is such a description or would be one but for what is said of
// it: every instance naming it a relationship among resources or a free
// approval or reference (an approved set of a material's properties).
inline bool DescribesWhatItNamesBesideWhatIsSaidOfIt(IfcEntity* p) {
    if (!p || !IsResource(p) || IsOfKind(p, kResourceRelationshipClass) || IsOfKind(p, kSaysOfOthersClass))
        return false;
    return std::all_of(p->parents.begin(), p->parents.end(), [](IfcEntity* q) {
        return !q || (IsDescription(q) && (IsOfKind(q, kResourceRelationshipClass) || IsOfKind(q, kSaysOfOthersClass)));
    });
}
// Of xs, the descriptions their model's deletion took with what they
// describe: each a left-out resource that nothing among xs names (a type's
// library information, not the material list a left-out association
// named, which lost its referrers with it), relationships among resources
// and free approvals and references apart. In xs' order; once `stopAsked()`
// answers true, what is found so far.
std::vector<IfcEntity*> DescriptionsLeftOut(const std::vector<IfcEntity*>& xs,
                                            const std::function<bool()>& stopAsked = [] { return false; });
// Whether p is such a relationship, live, that `settled` says is written.
bool WrittenRelationshipAmongResources(IfcEntity* p, const std::function<bool(IfcEntity*)>& settled);
// Whether something besides descriptions refers to x: then x is what a
// description describes (a representation, a property), not its own.
bool Described(IfcEntity* x);

// What held each resource among the instances a model's user left out: its
// deletion took it from their referrers, so they are read from the top, the
// left-out rooted instances, down, at the first question.
class LeftOutHolders {
public:
    // `written(x)`: x is written (a kept instance's, which the walk notes
    // and reads no further). `stopAsked()`: the pass's stop check, asked
    // as the walk reads every left-out instance of the merged file; once
    // it answers true, the walk ends there and what it read is of no use.
    LeftOutHolders(const std::vector<IfcEntity*>& scope, std::vector<const std::vector<IfcEntity*>*> alsoLeftOut,
                   std::function<bool(IfcEntity*)> leftOutByTheUser, std::function<bool(IfcEntity*)> written,
                   std::function<bool()> stopAsked = [] { return false; })
        : scope(scope),
          alsoLeftOut(std::move(alsoLeftOut)),
          leftOutByTheUser(std::move(leftOutByTheUser)),
          written(std::move(written)),
          stopAsked(std::move(stopAsked)) {}
    const std::vector<IfcEntity*>& Of(IfcEntity* x);
    // Every model's left-out instance of x's GlobalId.
    const std::vector<IfcEntity*>& LeftOutUnder(IfcEntity* x);
    // The left-out relationships among resources of the scope that name x:
    // what x's model says of it, which its deletion took from x's referrers.
    const std::vector<IfcEntity*>& StatementsOf(IfcEntity* x);
    // The left-out descriptions of the scope that name x (a type's library
    // information that went with the type): what held x, which nothing
    // left out holds above.
    const std::vector<IfcEntity*>& DescriptionsOf(IfcEntity* x);
    // Every resource held so, each once.
    const std::unordered_map<IfcEntity*, std::vector<IfcEntity*>>& All() {
        Read();
        return holders;
    }

private:
    void Read();
    const std::vector<IfcEntity*>& scope;
    std::vector<const std::vector<IfcEntity*>*> alsoLeftOut;
    std::function<bool(IfcEntity*)> leftOutByTheUser;
    std::function<bool(IfcEntity*)> written;
    std::function<bool()> stopAsked;
    bool read = false;
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> holders;
    std::unordered_map<std::string_view, std::vector<IfcEntity*>> byGlobalId;
    // The scope's left-out statements and other descriptions by what each
    // names, read at the first question of either.
    void ReadLeftOutDescriptions();
    bool namersRead = false;
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> statements;
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> descriptions;
    const std::vector<IfcEntity*> none;
};

class EndMap {
public:
    // How an end is written.
    enum class Kind : uint8_t {
        Itself,  // written outside the pass, or the pass decides it by use
        As,      // written as `at`, the merged file's instance in its place
        Goes,    // a left-out object's data that no copy writes
        ByStatement,  // only relationships name it: its statement decides
    };
    struct Place {
        Kind kind = Kind::Itself;
        IfcEntity* at = nullptr;  // As: the written instance
    };

    // `settled(x)`: x is written whatever the pass decides. `heldBy(x)`:
    // what held x among the instances the user left out (a deletion's
    // walk down from them: the deletion took x from their referrers).
    using Holders = std::function<const std::vector<IfcEntity*>&(IfcEntity*)>;
    // `sameGlobalId(x)`: every model's left-out instance of x's GlobalId.
    // `stopAsked()`: the pass's stop check, asked as a holder's thousands
    // of members are paired with its copy's and as an end is first asked
    // of; once true, what is found is of no use, as the pass ends
    // undecided, and an end not yet decided is decided no further.
    // `leftOutStatements(x)`: the left-out relationships among resources
    // that name x, read into what is said of a left-out x (none given:
    // only what still names it).
    // `leftOutDescriptions(x)`: the left-out descriptions of the scope that
    // name x (none given: none).
    EndMap(const MergedFileAccess& file, std::function<bool(IfcEntity*)> settled, Holders heldBy,
           Holders sameGlobalId, std::function<bool(IfcEntity*)> leftOutByTheUser,
           std::function<bool(IfcEntity*)> written, std::function<bool()> stopAsked = [] { return false; },
           Holders leftOutStatements = {}, Holders leftOutDescriptions = {});
    ~EndMap();

    // Where `end`, a resource some relationship among resources names, is
    // written; decided the first time it is asked and kept for the pass.
    const Place& Of(IfcEntity* end);
    // The instance `end` is written as where the map knows one: `at` of As,
    // the end itself where it is written outside the pass (null otherwise).
    IfcEntity* WrittenInstance(IfcEntity* end);
    // Whether no instance but relationships among resources names x (live
    // or taken by its model's deletion): no object's data.
    bool OnlyRelationshipsName(IfcEntity* x);
    // The instance x is decided to be written as, where it is (null: not
    // decided so, or not asked yet).
    IfcEntity* DecidedAs(IfcEntity* x) const {
        auto found = places.find(x);
        return found != places.end() && found->second.kind == Kind::As ? found->second.at : nullptr;
    }

    // The written instance that holds, in another model's copy, what x held
    // in its own, where its model's deletion took x with the object its user
    // left out (or left it standing for written relationships alone): found
    // through the holder whose GlobalId another copy writes, however far up
    // it is. Null where none is written.
    IfcEntity* WrittenByAnotherCopy(IfcEntity* x) { return WrittenMember(CounterpartOf(x)); }
    // Who x is in the merged file, written or not yet decided: x where it
    // is written, the instance written in its place, or, taken by its
    // model's deletion, the instance another copy holds in its place (a
    // later copy's property its pass has still to decide). Null: none.
    IfcEntity* Identity(IfcEntity* x);
    // Whether d, a description nothing names, names only what is no one's
    // data (its own members, or what only relationships name): a library
    // information nothing names, whose publisher is no one's data then.
    bool DescribesNoOnesData(IfcEntity* d);
    // Whether every written instance naming x is a relationship among
    // resources, or a written resource named so in turn, however far up.
    bool WrittenForRelationshipsAlone(IfcEntity* x);
    // What the pass reads of a counterpart's candidates (CounterpartReader.h):
    // the map's, and the statements' over it.
    CounterpartReader& Reader() { return reader; }
    // What the pass decided of counterparts (Counterparts.h): the map's
    // choices, and the statements' beside them.
    CounterpartTable& Table() { return table; }

    // What the written copy of holder, `copy`, names in x's place: of
    // members alike in content, the one the relationships among resources
    // say the same of, else the one in x's turn among them, in the file's
    // order; where the two hold one member each of x's class left that
    // differ only in what they name (a version's layer set one of whose
    // layers changed), that one. Null where none is written.
    IfcEntity* CorrespondingMember(IfcEntity* holder, IfcEntity* copy, IfcEntity* x);
    // The same, written or not.
    IfcEntity* PairedMember(IfcEntity* holder, IfcEntity* copy, IfcEntity* x);
    // A later copy's relationship's ends (place, end; `ours`) that the map
    // decides by their statement, paired with the ends of the written
    // relationship found to say the same (`theirs`): each with the first,
    // in theirs' order, of the same place, class and content that is
    // written, named by what it holds (no one's data) and not taken in
    // the table's scope `pairing` (the caller's, opened for the one written
    // relationship), where each pair is recorded. From then on the map
    // writes each as its partner. The pairs, in ours' order.
    using PlacedEnds = std::vector<std::pair<size_t, IfcEntity*>>;
    std::vector<std::pair<IfcEntity*, IfcEntity*>> PairEndsAtPlaces(const PlacedEnds& ours, const PlacedEnds& theirs,
                                                                   CounterpartTable::Scope pairing);

    // What the pass writes as another instance, each found here and written
    // so from now on (null: none, and nothing is written):
    // - a member its schema allows only in a list of another (a later
    //   model's curve segment): the member of a written list alike;
    IfcEntity* PlaceInAWrittenList(IfcEntity* member);
    // - a member a written relationship among resources names that its
    //   deletion took or left standing for such relationships alone: the
    //   later copy of it (WrittenByAnotherCopy), where no live relationship
    //   naming it names that one already, and where, written for the whole
    //   of such a relationship of a class that has one whole, the copy is
    //   not the whole of another written one of that class;
    IfcEntity* PlaceAsItsLaterCopy(IfcEntity* member);
    // - a member of such a member placed as its later copy (the date of a
    //   left-out type's approval that a kept exchange rate names too),
    //   `holder`: what that copy holds in its place, alike in content
    //   and written, as above;
    IfcEntity* PlaceAsItsHoldersLaterCopysMember(IfcEntity* member, IfcEntity* holder);
    // - a later copy's written relationship among resources naming `copy`
    //   that says, once `member` is written as `copy`, what r, a written
    //   one naming member, says, each end at its place (the later copy's
    //   exchange rate on that date): written as r, the one returned (null:
    //   none).
    IfcEntity* PlaceAsTheOneItRepeats(IfcEntity* r, IfcEntity* member, IfcEntity* copy);
    // - a free approval or reference whose named instances are written as
    //   `namedAt`, in its order: of the written ones of its class and
    //   content that name just those, one in turn, those the same is said
    //   of first, each taken once; a description of what is written as the
    //   merged file's (a material's properties): the written one it stands
    //   for (WrittenDescriptionOf), naming what `namedAt` names, its own
    //   members as that one's.
    IfcEntity* PlaceAsAWrittenDescriptionAlike(IfcEntity* description, const std::vector<IfcEntity*>& namedAt);

private:
    // The relationship statements find says what a later copy's says is
    // written as that one (Statements::WriteAsTheOneItSays).
    friend class Statements;
    // x is written as `at` from now on.
    void Decide(IfcEntity* x, IfcEntity* at);
    // x being written as `at`, each member only x holds is written as what
    // `at` holds in its place, however deep.
    void DecideOwnMembersAs(IfcEntity* x, IfcEntity* at);
    // x, decided to be written as `at`, has its written copy read so.
    void KeepWrittenCopyInStep(IfcEntity* x, IfcEntity* at);
    // What each live relationship naming a taken member names, read once
    // for the pass: a composition of thousands of taken materials is read
    // once, not once for each.
    std::unordered_map<IfcEntity*, std::unordered_set<IfcEntity*>> endsOfNamers;
    // The written instance that stands for x, which the merge did not write,
    // through the written copy of what held it (null where none does).
    IfcEntity* WrittenCopyOf(IfcEntity* x);
    // What an earlier model's left-out copy of x's first written holder
    // with a GlobalId held in x's place, through the same places down
    // (null: none).
    IfcEntity* LeftOutCounterpart(IfcEntity* x);
    // The left-out copies of a written instance with a GlobalId: under its
    // GlobalId, or, for a re-export's relationship, the one alike of the
    // left-out copy of an object it relates.
    std::vector<IfcEntity*> LeftOutCopiesOf(IfcEntity* holder);
    // The written relationship of r's class that relates the written copy of
    // an object or set r relates to resources alike: of several, by the
    // ladder (Counterparts.h), the one relating more of them, then the
    // first in the merged file (null: none).
    IfcEntity* WrittenRelationshipAlike(IfcEntity* r);
    // Whether p, another of `of`'s class, relates resources alike those
    // `of` relates: each candidate asked once (a relationship of thousands
    // of walls is met through each of them), `of`'s resources read at the
    // first question.
    struct AlikeQuestion {
        IfcEntity* of;
        std::unordered_set<IfcEntity*> asked = {};
        std::vector<ContentKeys::Key> resources = {};
        bool read = false;
    };
    bool RelatesAlike(IfcEntity* p, AlikeQuestion& question);
    // r where it is written, what is written in its place, or what the map
    // decided it is written as so far (null: none).
    IfcEntity* WrittenAsNow(IfcEntity* r);
    // The description of another copy `description` stands for, decided
    // once for the pass: a written one of its class and content, naming in
    // each place what `description` names there where that is written
    // already (it describes the same material), of several the one the
    // ladder gives (Counterparts.h: what is said of each all the way down,
    // whether another description took it, the merged file's order); where
    // none is written, the one alike an earlier copy left out with what it
    // describes (the library information of a type that copy's user left
    // out), chosen so. Null where none is, and with new GlobalIds.
    IfcEntity* CounterpartDescriptionOf(IfcEntity* description);
    // What a description names, and at each place what that is written as
    // now (null: not written); the first written, and its place.
    struct WrittenPlaces {
        std::vector<IfcEntity*> names;
        std::vector<IfcEntity*> at;
        IfcEntity* described = nullptr;
        size_t describedAt = 0;
    };
    WrittenPlaces WrittenPlacesOf(IfcEntity* description);
    // The written descriptions of its class and content describing the
    // written instance it describes, naming at each place what it names
    // there where that is written, in the file's order.
    std::vector<IfcEntity*> WrittenDescriptionsAlike(IfcEntity* description, const WrittenPlaces& places);
    // description's counterpart and those of the copy's undecided others
    // alike describing what it describes, chosen together and recorded in
    // the table (none where it has no candidate).
    void ChooseWithAlikeSeekers(IfcEntity* description, const WrittenPlaces& places);
    // member written as its later copy `copy`, where no live relationship
    // naming it names that one already (PlaceAsItsLaterCopy).
    IfcEntity* PlaceAsTheLaterCopy(IfcEntity* member, IfcEntity* copy);
    // That one where it is written (null: none).
    IfcEntity* WrittenDescriptionOf(IfcEntity* description);
    // What that description holds in x's place, where it is written
    // (null: none): the written one's member, or what the merged file
    // writes of the left-out one's (its publisher, written for an
    // organization relationship alone).
    IfcEntity* InTheWrittenDescription(IfcEntity* description, IfcEntity* x);
    // The written descriptions of a class alike in what they are, in the
    // merged file's order, and by what is said of each; read at the first
    // question of their class, with the descriptions alike that are not
    // written yet that may seek them together (FreeSeekersAlike).
    struct AlikeDescriptions {
        std::vector<IfcEntity*> all;
        InTurn<int, IfcEntity*> inTurn;
        InTurn<std::string, IfcEntity*> bySaid;
        std::vector<IfcEntity*> seekers;
    };
    AlikeDescriptions& AlikeWrittenDescriptions(const SchemaClass* of, ContentKeys::Key what);
    // w among its alike ones, after those offered before it.
    void Offer(AlikeDescriptions& alike, IfcEntity* w);
    // In the merged file's order, the last rung.
    static void InFileOrder(std::vector<IfcEntity*>& xs);
    // One of `alike` for each of `seekers` that has none yet, recorded in
    // the table, chosen together a rung at a time: in turn among those the
    // same is said of, then among all; where every one is taken, the first
    // of those (none: null).
    void ChooseAlike(AlikeDescriptions& alike, const std::vector<IfcEntity*>& seekers);
    // description and the copy's undecided others of alike's seekers that
    // name nothing written either, in the file's order: those that choose
    // among the same alike ones.
    std::vector<IfcEntity*> FreeSeekersAlike(IfcEntity* description, AlikeDescriptions& alike);
    // Whether only descriptions hold what the description names (no object
    // uses a free material, nor its properties' values).
    static bool HeldByDescriptionsAlone(IfcEntity* description);
    // The free approvals and references naming an instance, written, by
    // their content and what they name (PlaceAsAWrittenDescriptionAlike).
    std::unordered_map<IfcEntity*, std::unordered_map<std::string, AlikeDescriptions>> writtenDescriptionsNaming;
    std::unordered_map<const SchemaClass*, std::unordered_map<ContentKeys::Key, AlikeDescriptions>> writtenDescriptions;
    // The earlier copies' left-out descriptions by class and content, in
    // the order their steps took them; read at the first question.
    AlikeDescriptions* LeftOutDescriptionsAlike(const SchemaClass* of, ContentKeys::Key what);
    bool leftOutDescriptionsRead = false;
    std::unordered_map<const SchemaClass*, std::unordered_map<ContentKeys::Key, AlikeDescriptions>>
        leftOutDescriptionsAlike;
    // What the written copy of a holder of x holds in x's place.
    IfcEntity* PlaceInAWrittenCopy(IfcEntity* x);
    // The written instance in x's place that differs from x in a value of
    // its own (a version's renamed document, held by its association
    // written beside the first file's), where x is no copy of it: what x
    // holds unchanged (the document's owner) is what that one holds in its
    // place. Null: none.
    IfcEntity* ChangedCounterpartOf(IfcEntity* x);
    // The instance another model's copy holds in x's place: the first
    // written, else one written or not. Counterparts: all of them.
    IfcEntity* CounterpartOf(IfcEntity* x);
    const std::vector<IfcEntity*>& Counterparts(IfcEntity* x);
    // Those of an instance with a GlobalId: its written holder, a written
    // set or relationship alike that a re-export's stands for, the other
    // copies left out under its GlobalId.
    std::vector<IfcEntity*> CounterpartsOfRooted(IfcEntity* x);
    // Of a set's counterparts, the first written: the written set a set
    // under a GlobalId no written instance holds stands for (a re-export's).
    // Null: none, or no set.
    IfcEntity* WrittenSetItStandsFor(IfcEntity* set);
    // x went out with what the merge dropped, not by its user's choice.
    bool DroppedByTheMerge(IfcEntity* x) const;
    // Candidates alike x in what they are, best first by the ladder
    // (Counterparts.h): what is said of each, all the way down, whether an
    // earlier seeker took it (TakeTheLikest), its place in the file.
    std::vector<IfcEntity*> InLadderOrder(IfcEntity* x, std::vector<IfcEntity*> candidates);
    // The first of them, taken (null: none).
    IfcEntity* TakeTheLikest(IfcEntity* x, std::vector<IfcEntity*> candidates);
    // x's class and its own values, whatever instances it names.
    std::string OwnValues(IfcEntity* x);
    std::unique_ptr<AttributeTexts> ownTexts;
    // The resources a relationship names, by what they hold, sorted; read
    // once for each.
    const std::vector<ContentKeys::Key>& ResourcesNamed(IfcEntity* relationship);
    std::unordered_map<IfcEntity*, std::vector<ContentKeys::Key>> resourcesNamed;
    // What r names of the class `of`, in r's order; read once for each r.
    const std::vector<IfcEntity*>& NamedOfClass(IfcEntity* r, const SchemaClass* of);
    std::unordered_map<IfcEntity*, std::unordered_map<const SchemaClass*, std::vector<IfcEntity*>>> namedOfClass;
    // What a written copy names without a GlobalId, in the file's order;
    // read once for each.
    std::span<IfcEntity* const> MembersWithoutGlobalId(IfcEntity* copy);
    // The pass's many small answers, drawn from one arena and let go at
    // once with the map (a stopped pass ends without freeing each): what
    // each copy names without a GlobalId, and each end's place.
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::unordered_map<IfcEntity*, std::span<IfcEntity* const>> membersWithoutGlobalId{&arena};
    // c where it is written, or the written instance in its place.
    IfcEntity* WrittenMember(IfcEntity* c);
    Place Decided(IfcEntity* end);

    const MergedFileAccess& file;
    std::function<bool(IfcEntity*)> settled;
    Holders heldBy;
    Holders sameGlobalId;
    std::function<bool(IfcEntity*)> leftOutByTheUser;
    std::function<bool(IfcEntity*)> written;
    std::function<bool()> stopAsked;
    Holders leftOutStatements;
    Holders leftOutDescriptions;
    ContentKeys keys;
    // What the pass reads of a counterpart's candidates, for the map and
    // the statements alike.
    CounterpartReader reader;
    // Each counterpart the map's choices decided, and what they took: a
    // description's written one, a re-export's set's, a list member's, a
    // holder's members' in each copy of it, the statements'.
    CounterpartTable table;
    // Descriptions whose counterpart is being decided (one asked again on
    // the way reads none), apart from the table, so that those choosing
    // together are still to choose there.
    std::unordered_set<IfcEntity*> beingDecided;
    WrittenListMembers lists;
    std::pmr::unordered_map<IfcEntity*, Place> places{&arena};
    std::unordered_map<IfcEntity*, bool> onlyRelationships;
    std::unordered_map<IfcEntity*, bool> describesNoOnesData;
    // Each instance's written copy and counterpart, each asked once for the
    // pass (null: none, or the question is being asked: a cycle of holders
    // finds none).
    std::unordered_map<IfcEntity*, IfcEntity*> writtenCopies;
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> counterparts;
    std::unordered_map<IfcEntity*, IfcEntity*> leftOutCounterparts;
    // Of each pairing of a holder's members with those of a copy (the
    // table's scope of the two: a set of thousands of properties is matched
    // with its copy once, not once for each of them), the one member of a class left on each side
    // that differ in a value of their own: no copy of each other, each the
    // other's counterpart in its place.
    std::unordered_map<std::pair<IfcEntity*, IfcEntity*>, std::unordered_map<IfcEntity*, IfcEntity*>, EntityPairHash>
        changedAt;
};

}  // namespace IFC
