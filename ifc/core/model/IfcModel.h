// One loaded IFC file: the parser that read it, the container of its
// instances, and the operations the merge driver runs on it (unit check,
// deletion, merge, write).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ifc/core/model/MergeRecord.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/model/ListingsByGlobalId.h"
#include "ifc/core/services/StopPolls.h"
#include "ifc/core/store/IfcEntity.h"

class StepParser;
class HeaderToken;

namespace IFC {
struct DeletionRun;
class MainContainer;
class ContentKeys;
class VirtualIfcUnitAssignment;
class IfcProjectVirtual;
class VIfcSIUnit;
class VIfcNamedUnit;
}  // namespace IFC

// One unit of a model (an SI unit or a conversion-based one such as a foot)
// compared with the unit of the same type in another; only types both
// models assign are compared.
struct UnitComparison {
    std::wstring unitType;       // ".LENGTHUNIT."
    std::wstring unitText;       // ".MILLI.,.METRE.," or ".METRE.,"; a conversion-based unit's name
    int32_t unitNumber = 0;
    std::wstring otherUnitText;
    int32_t otherUnitNumber = 0;
    bool equal = true;
    std::wstring otherFilePath;
    // 0 equal, 2 names (or kinds: SI and conversion-based) differ, 3 prefixes
    // differ. A unit type one model lacks is no difference: its values are
    // read in the other's unit.
    int32_t status = 0;
    std::wstring otherUnitName;  // as the user reads it: "MILLIMETRE", "FOOT"
    std::wstring unitName;       // this model's unit as the user reads it
    std::wstring unitFilePath;   // the file this model's unit comes from
};

class IfcModel;
class MergedTarget;

// The unit of each compared type (UnitTypeKeywords, in their order) that
// the models of a merge are held to: the first model's, and for a type it
// lacks, the unit of the first later model that assigns one and takes part.
class HeldUnits {
public:
    struct Held {
        IFC::VIfcNamedUnit* unit = nullptr;  // null: no model so far assigns one
        IfcModel* model = nullptr;           // the model it comes from
    };
    explicit HeldUnits(IfcModel& first);
    // The model's units that differ from the held unit of their type, in
    // keyword order; a type either side lacks is no difference.
    std::vector<UnitComparison> Differences(IfcModel& model) const;
    // Holds the model's units of the types no unit is held for yet;
    // returns them.
    std::vector<IFC::VIfcNamedUnit*> CompleteFrom(IfcModel& model);
    const Held& Of(size_t keyword) const { return held[keyword]; }

private:
    std::vector<Held> held;
};

// A unit as the user reads it: an SI unit's prefix and name run together
// ("MILLIMETRE"), a conversion-based unit's own name ("FOOT").
std::wstring UnitDisplayName(IFC::VIfcNamedUnit* unit);

// (number in the source file, number of the object above it in the host's tree)
using ObjectPair = std::pair<int32_t, int32_t>;
using ObjectList = std::vector<ObjectPair>;

// The answer to the GlobalId question of the running merge: -1 not asked yet,
// 1 a new GlobalId, 0 keep the existing instance.
extern int32_t guidAnswer;

// The GlobalId question: 1 for a new GlobalId, 0 to keep the existing
// instance, negative when the user stopped the merge at the question.
using GuidQuestion = int (*)(int askedFromMerge);

class IfcModel {
public:
    explicit IfcModel(bool lenient = false);
    ~IfcModel();
    IfcModel(const IfcModel&) = delete;
    IfcModel& operator=(const IfcModel&) = delete;

    // Loading and header access.
    void SetLocalization();
    bool LoadFile(const std::wstring& path, int fileCount);
    // The schema identifier of the file's header; false, with the file
    // named in a message, when its opening shows it is no whole STEP file
    // (empty, not STEP, cut inside or right after its header).
    bool readSchemaIdentifier(const std::wstring& path, std::wstring& identifier);
    bool IsParsed();
    bool IsStopped();
    std::wstring GetFilePath();
    HeaderToken* GetHeader();
    IFC::VirtualIfcUnitAssignment* GetUnitAssignment();
    IFC::IfcProjectVirtual* GetProject();
    std::wstring GetSchemaIdentifier();
    // The schema whose classes read the file: IFC2X3 for IFC2X3_TC1, and
    // what its written files name; the identifier when none was selected.
    std::wstring GetSchemaName();
    std::wstring GetIso();
    IFC::IfcEntity* CreateEntity(const std::string& typeName);

    // Units.
    std::vector<UnitComparison> CheckUnits(IfcModel& other);
    // The first unit of a type (".MASSUNIT.") that the project assigns, SI
    // or converted from one; null when it assigns none.
    IFC::VIfcNamedUnit* UnitOfType(const std::wstring& unitType);
    // UnitOfType of each of UnitTypeKeywords(), in their order, from one
    // reading of the assignment.
    std::vector<IFC::VIfcNamedUnit*> UnitsByKeyword();

    // Deletion.
    bool DeleteObjects(ObjectList& toDelete, ObjectList& toKeep, bool visit, bool deleteOpenings, int fileCount);
    // Adds to `toKeep` the parts that a kept object nests or aggregates (its
    // ports and openings among them), at any depth, unless `excluded` names
    // them: an object is kept as the viewer shows it, with its parts. Parts
    // found in `toDelete` leave it.
    void KeepPartsOfKeptObjects(ObjectList& toKeep, ObjectList& toDelete, const ObjectList& excluded);
    bool MarkEntitiesAndChildrenToDelete(const ObjectList& toDelete);
    // The wholes each part belongs to by the relationships that make parts
    // (nesting, aggregation, a port's connection, a voiding).
    using WholesOfParts = std::unordered_multimap<IFC::IfcEntity*, IFC::IfcEntity*>;
    // False when the user stopped it, which it asks every few thousand objects.
    bool MarkEntitiesAndChildrenAndParentsToSave(const ObjectList& toKeep, const ObjectList& toDelete,
                                                 const WholesOfParts& wholesOf = {});
    void KeepAllReachable(IFC::IfcEntity* x);
    // Keeps every whole x belongs to, up to the top: its parent in the
    // host's tree and, where the lists left one out, each whole `wholesOf`
    // names for it.
    void KeepParentChain(IFC::IfcEntity* x, const WholesOfParts& wholesOf);
    // leftOut: the lists left the whole out, and it is written for its parts.
    void KeepWhole(IFC::IfcEntity* whole, bool leftOut);
    bool PropagateDeletions(int weight, const std::wstring* text);
    void CascadeToReferences(IFC::IfcEntity* x);
    // Deletes x, and what only it referenced, when it reads as empty or
    // (unless no reference can be deleted yet) a mandatory single reference
    // of it is deleted, or it is a relationship whose relating end or all of
    // whose related ends are; true when it did.
    bool DeleteIfBroken(IFC::IfcEntity* x, bool referencesMayBeDeleted = true);
    void DeleteIfOrphaned(IFC::IfcEntity* y);
    bool ProcessPropertyRelations(const ObjectList& toDelete, int weight, const std::wstring* text);
    void LeaveOutPropertiesOfNobody(IFC::IfcEntity* relation);
    bool RemoveOrphans(ProgressCallback callback, int weight, const std::wstring* text);
    int IsConnectedToKept(IFC::IfcEntity* x);
    void DeleteUnconnectedComponent(IFC::IfcEntity* x);
    bool DeleteUnrelatedObjects();
    void VisitParentsAndSave(IFC::IfcEntity* x);
    void VisitChildrenAndSave(IFC::IfcEntity* x);

    // How many asks of a step's loops go between two polls of the progress
    // answer for a stop (a few thousand; 1 polls at every ask, as a test
    // that stops a step at each of them does): the deletion's, the merge's
    // and the write's.
    void SetStopPollInterval(int asks) { stops.SetInterval(asks); }
    // Polls the progress answer now for a stop, outside the steps that poll
    // their own loops (the unit check); true when the user stopped the run.
    bool PollForStop();
    // The polls of the step that runs (the pass that asks among them).
    const StopPolls& Stops() const { return stops; }
    // A step's polls, from its start to its end: begun with the step's
    // progress answer and the cancel question's texts, and reached by the
    // passes of the containers it walks. One begun inside another polls as
    // that one does. The driver opens one around the passes it runs before
    // a model's deletion.
    class StopScope {
    public:
        // The model's own progress answer and texts, over its container.
        explicit StopScope(IfcModel& model);
        StopScope(IfcModel& model, ProgressCallback progress, const LocalisationTexts* texts,
                  std::initializer_list<IFC::MainContainer*> walked);
        ~StopScope();
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        IfcModel& model;
        std::vector<std::pair<IFC::MainContainer*, StopPolls*>> attached;  // each with the polls it had
        StopPolls::Bar outerBar;
    };
    // What the model says as it will be merged, after its deletion (and
    // the offset of its project), read as deep as asked: two models of one
    // fingerprint are copies of one model with the same objects left out.
    // The counts tell most models apart at no cost, the GlobalIds by class
    // most others (a version numbered otherwise, a re-export), and only
    // copies are read whole, what each instance holds. The deeper readings
    // ask for a stop as they go; a stopped one is of no use (Stops() says
    // it).
    enum class FingerprintDepth { Counts, Identities, Whole };
    struct Fingerprint {
        size_t instances = 0;
        size_t leftOut = 0;
        uint64_t text = 0;
        uint64_t check = 0;
        bool operator==(const Fingerprint& other) const {
            return instances == other.instances && leftOut == other.leftOut && text == other.text &&
                   check == other.check;
        }
    };
    Fingerprint ContentFingerprint(FingerprintDepth depth) const;

    // Merge of another model into this one.
    // Asks the GlobalId question (guidAnswer) where it is still open; false
    // when stopped at it, as by a Yes to the cancel question.
    static bool AskTheGuidQuestion(GuidQuestion askGuid);
    bool Merge(IfcModel& source, ProgressCallback progress, GuidQuestion askGuid, LocalisationTexts* localisation,
               int specificLevel, bool nameAndGlobalId);
    // Says which records of the source's header beyond the three the merged
    // file, written with this model's header, does not hold.
    void ReportHeaderRecordsLeftOut(IfcModel& source);
    void RemoveDuplicateAggregates(IFC::IfcEntity* x);

    // Writing.
    int WriteFile(const std::wstring& path);

    MessageCallback messageCallback;
    ProgressCallback progressCallback;
    IFC::MainContainer* container = nullptr;  // owned
    uint64_t hostProjectId = 0;
    StepParser* parser = nullptr;  // owned
    std::set<std::string> generatedGlobalIds;
    // Answered keep, the GlobalId an instance held in its file before it was
    // given a new one: what the log names it by, should it then go unwritten.
    std::unordered_map<const IFC::IfcEntity*, std::string> fileGlobalIds;
    std::unordered_map<IFC::IfcEntity*, int32_t> parentNumbers;
    std::vector<IFC::MainContainer*> takenContainers;  // owned
    std::vector<UnitComparison> unitComparisons;
    // This model's units of the types the models before it lack: merged, it
    // adds them to the merged file's unit assignment, so that its values
    // keep their unit (set by the driver's unit check).
    std::vector<IFC::VIfcNamedUnit*> completingUnits;
    bool unitsOk = false;
    bool schemaOk = false;
    bool isFirst = false;
    bool mergeMe = false;
    int32_t mergeResult = 0;

    // The instances that DeleteUnrelatedObjects found unconnected to the project.
    std::vector<IFC::IfcEntity*> unrelatedObjects;

    // The objects the last deletion left out but writes as the whole of
    // kept parts (a hidden storey of a kept wall): a merge takes another
    // model's kept copy of one in its place.
    std::vector<IFC::IfcEntity*> leftOutWholes;

    // Members that a merge took out of a relationship's related instances
    // because a relationship of the other model already relates them, by
    // relationship; the writer leaves them out of that relationship.
    IFC::WithdrawnMembers withdrawnMembers;

    // What the merges into this model keep from one step to the next; null
    // when the next merge fills it from the whole model.
    const MergedTarget* MergeState() const { return mergedTarget.get(); }

private:
    // The state of the running deletion (IfcModelDeletion.cpp): null
    // between runs. Each run, and each deletion pass called on its own,
    // makes its own (DeletionScope) and takes it away as it returns.
    IFC::DeletionRun* deletionRun = nullptr;
    class DeletionScope;
    // What a merge into this model keeps from one step to the next, so that
    // each step looks at what the steps before it added, not at the whole
    // model again (MergedTarget.h; a shared pointer, as only the merge knows
    // its type); null before the first merge, after a merge that stopped
    // half way and after a deletion.
    std::shared_ptr<MergedTarget> mergedTarget;
    // What the steps that stopped half way had built: no later step reads
    // it, and it goes with the model, not while the stopped step returns
    // (freeing the index of a large model takes a second).
    std::vector<std::shared_ptr<MergedTarget>> stoppedTargets;
    // Drops an instance in the merge (MergedTarget::Drop).
    void DropInMerge(IFC::IfcEntity* x);
    // What an instance belongs to besides the host's tree, as the file holds
    // it before anything is decided: the element each opening voids and each
    // port serves, each group's members, and the wholes of every part.
    struct Belongings {
        std::vector<std::pair<IFC::IfcEntity*, IFC::IfcEntity*>> elementOf;
        std::unordered_map<IFC::IfcEntity*, std::vector<IFC::IfcEntity*>> membersOf;
        WholesOfParts wholesOf;
    };
    Belongings ListBelongings() const;
    // Moves the openings and ports between the lists by their elements.
    void FeaturesGoWithTheirElements(const Belongings& held, ObjectList& toKeep, ObjectList& toDelete,
                                     bool openingsDeleted);
    void LeaveOutGroupsOfLeftOutMembers(const Belongings& held);
    void KeepPlacementChainsWhole();
    // Keeps the undecided types that no typing relationship names.
    void KeepTypesThatTypeNothing();
    bool ProgressOrCancel(bool answer);
    bool AnyNumberedMarker() const;
    void ClearNumberedMarkers();
    // `stillThatSet`: answered keep, a set given a GlobalId of its own
    // beside the one of its GlobalId is that set still to other models'
    // objects; one that only met it by chance is not.
    void GiveNewGlobalId(IFC::IfcEntity* instance, bool stillThatSet = true);
    // Tells the running step's correspondence that x no longer stands for
    // the instance of the merged file it was matched to.
    void PartedFromWhatItStoodFor(IFC::IfcEntity* x);
    // Adds a merged model's units to the project's unit assignment, made
    // when the project has none.
    void GainUnits(const std::vector<IFC::VIfcNamedUnit*>& units);
    // The currencies a later project's exchange rate relates, where the
    // merged file's units hold none.
    void GainTheCurrenciesOfItsRates(IFC::IfcEntity* sourceProject);
    // After the deletion: what no kept object uses, whatever names it.
    void DropWhatOnlyDescriptionsKeep();
    // Deletes the referrers the dropped instances break (an aggregate left
    // with too few members, a required reference gone), and what that breaks
    // in turn; with undecidedOnly, only referrers still undecided, so that
    // what the lists keep stays.
    void DropWhatTheDroppedEmpties(const std::vector<IFC::IfcEntity*>& dropped, bool undecidedOnly = false);
    // The steps of Merge, in their order.
    struct MergeRun;
    bool MergeStepCancelled(MergeRun& run);
    // Every loop of a step over objects, instances or relationships asks
    // this first in its body: once in stopPollInterval asks it polls the
    // progress answer (the bar where it stands), and a stop, once answered,
    // holds for the rest of the step, so that a pass that cannot return
    // false ends its loop and the step returns at its next check.
    bool StopAsked() const { return stops.Asked(); }
    bool StepStopped() const { return stops.Stopped(); }
    // Asks the progress answer whether the user stopped the step.
    bool PollForStop(MergeRun& run);
    MergeRun* activeRun = nullptr;
    // The polls of the running step, the deletion's, a merge's or the
    // write's (StopPolls); the passes of the containers it walks reach them
    // through those containers while it runs (StopScope).
    mutable StopPolls stops;
    // The merged file's relationships by the GlobalIds their lists name,
    // read in a pass that asks which written relationship copies a later one
    // (CopyByListedMembers) and told what the pass adds.
    ListingsByGlobalId listings{&stops};
    // The texts of the cancel question (SetLocalization); null: nothing is
    // asked, and nothing stops.
    const LocalisationTexts* questionTexts = nullptr;
    bool PrepareMerge(MergeRun& run);
    bool TakeSourceInstances(MergeRun& run, GuidQuestion askGuid);
    // Puts the source's whole instances in the place of the target's cut
    // copies the step met (answered keep).
    // False when the user stopped the merge.
    bool TakePlaces(MergeRun& run);
    // The roles held once of the cut copies whose places left-out wholes
    // took, as the keeping model has them; false when the user stopped.
    bool KeepRolesOfTheKeepingModel(MergeRun& run,
                                    const std::vector<std::pair<IFC::IfcEntity*, IFC::IfcEntity*>>& leftOutPlaces);
    // The target's left-out relationships that relate nothing as the
    // markers stand (answered keep, before the step takes places).
    std::vector<std::pair<uint32_t, IFC::IfcEntity*>> LeftOutForTheirEnds() const;
    // Writes, once, a left-out relationship whose ends are written, whichever
    // models keep them; `cutOff`: what LeftOutForTheirEnds gave.
    void TakeBackRelationshipsOfWrittenEnds(MergeRun& run,
                                            const std::vector<std::pair<uint32_t, IFC::IfcEntity*>>& cutOff);
    // Takes back a left-out relationship (the target's own under `number`,
    // else 0) when what it relates is written.
    bool TakeBackIfItRelatesWhatIsWritten(MergeRun& run, IFC::IfcEntity* relation, uint32_t number);
    // Takes out of the relation's list each live member `leaves` holds for;
    // a relation left relating nothing then goes.
    void WithdrawMembersWhere(IFC::IfcEntity* relation, const std::function<bool(IFC::IfcEntity*)>& leaves);
    // `version`, written under the GlobalId of the left-out relationship
    // x, is another version of it (a later one written in its place, or the
    // target's), or says what x says under another: the objects x's model
    // kept that only x relates join it, where the two relate them to one
    // written end.
    void JoinTheWrittenVersion(IFC::IfcEntity* x, IFC::IfcEntity* version);
    // Whether `version`, of a class that relates a list to one end, can
    // hold every member of the left-out x that the merged file writes: its
    // class takes members, or it names each already (its members as
    // `versionAs` gives them, a source's by what they stand for; none, or
    // null: as written). One that takes none (a positioning of IFC4X3) is
    // no version for x to join: x comes back beside it, as the main pass
    // writes a later copy beside it.
    bool HoldsWhatItWouldJoin(IFC::IfcEntity* version, IFC::IfcEntity* x,
                              const std::function<IFC::IfcEntity*(IFC::IfcEntity*)>& versionAs = nullptr) const;
    // The instances a relationship relates its members to, each as the
    // merged file writes it (an end its model left out by the written copy
    // of its GlobalId), null where none is written.
    std::vector<IFC::IfcEntity*> WrittenEndsOf(IFC::IfcEntity* relation) const;
    // The written relationship of another model that relates members to the
    // one end a left-out relationship of a list relates its members to, in
    // its class, where the merged file writes one only there; else null.
    IFC::IfcEntity* WrittenVersionAtItsEnd(MergeRun& run, IFC::IfcEntity* relation);
    // `version`, written beside under a GlobalId the merge gave it, holds
    // the members of the left-out x it joined (at their end, or saying
    // what x says): it is x to the files, and takes x's GlobalId where no
    // written instance holds it.
    void TakeTheGlobalIdOfWhatItJoined(IFC::IfcEntity* version, IFC::IfcEntity* x);
    // `relation` came back: a later ask of its end finds it.
    void NoteWrittenAtItsEnd(MergeRun& run, IFC::IfcEntity* relation);
    // Whether the relationship, of a kind whose members are held once,
    // relates the member as the model whose copy of it is written: that
    // model places it, in whichever copy the user left its end out.
    bool PlacesItsOwnMember(IFC::IfcEntity* relation, IFC::IfcEntity* member) const;
    // Where it does, a written relationship of another model's word (but
    // `alsoExcept`) that holds the member in the role lets it go, and goes
    // when it is left relating none.
    void TakeFromOtherModels(IFC::IfcEntity* relation, const std::vector<IFC::IfcEntity*>& members,
                             const IFC::IfcEntity* alsoExcept = nullptr);
    // Takes out of the relationship, of a kind related once, the members
    // another model's written relationship holds in that role; it goes
    // when it is left relating none. `holders`: what was read of each
    // member's holders for the model of relationships asked before, of
    // which taking members out and dropping only take holders away, so that
    // an object thousands of relationships of one model hold is read once
    // for them (MergeRecord::HoldersInRole, with the first one asked, which
    // that reading passes over).
    using HoldersRead = std::map<std::tuple<int, IFC::IfcEntity*, uint32_t>, std::vector<IFC::IfcEntity*>>;
    void WithdrawWhatOthersHold(IFC::IfcEntity* relation, HoldersRead& holders);
    // Whether the merged file says what `relation` says already, as the
    // markers stand; the members it would hold again in a role held once
    // are added to heldElsewhere, and a written relationship of another
    // model that says what it says is *sayer.
    bool SaidInTheMergedFile(MergeRun& run, IFC::IfcEntity* relation, std::vector<IFC::IfcEntity*>& heldElsewhere,
                             IFC::IfcEntity** sayer);
    // The source's left-out relationships whose GlobalId a written copy of
    // another model holds stand for that copy (answered keep).
    void NameWrittenCopiesOfLeftOutRelationships(MergeRun& run);
    // Answered keep, gives each relationship and set of the source that
    // only met the merged file's instance of its GlobalId by chance a
    // GlobalId of its own (SharedGlobalIds.h), before any pass matches one
    // by its GlobalId, each compared with the instance the step's
    // correspondence matches it to. False when stopped at the GlobalId
    // question.
    bool PartCopiesMetByChance(MergeRun& run, GuidQuestion askGuid);
    // Asks the GlobalId question where it is still open and the main pass
    // would ask it (a source instance the target holds the GlobalId of);
    // false when stopped at it.
    bool AnswerTheGuidQuestion(MergeRun& run, GuidQuestion askGuid);
    // A source instance whose GlobalId the target's `existing` holds.
    bool TakeSharedGlobalId(MergeRun& run, IFC::IfcEntity* x, IFC::IfcEntity* existing, uint32_t number,
                            GuidQuestion askGuid);
    // Whether the relationship names an object of another class than the
    // target's instance of its GlobalId (answered keep).
    bool NamesAnObjectOfAnotherClass(MergeRun& run, IFC::IfcEntity* relation) const;
    bool ListTargetInstances(MergeRun& run);
    void ReplaceSharedReferences(MergeRun& run);
    // False, with the error told, when either model has no project.
    bool JoinProjects(MergeRun& run);
    // Returns the target's instances of the spatial classes joined by name.
    std::vector<IFC::IfcEntity*> JoinSpecificObjects(MergeRun& run, bool nameAndGlobalId);
    // False when the user stopped the merge.
    bool DropWhatTheMergeReplaced(MergeRun& run, const std::vector<IFC::IfcEntity*>& specificTargets);
    void DropProjectRemains(IFC::IfcEntity* replacedProject);
    // The source project's representation contexts that are copies of one
    // of the target project's (its values, sub-contexts and georeference)
    // are that one; gives the later coordinate operations that are the
    // written ones now.
    std::vector<IFC::IfcEntity*> DrawInTheWrittenContexts(MergeRun& run);
    // Whether the deletion of the model x came from left it out (the
    // user's selection, as the merge record noted it).
    bool LeftOutByItsUser(IFC::IfcEntity* x) const;
    // Drops what only target instances that are no longer written used.
    void DropRemainsOf(const std::vector<IFC::IfcEntity*>& replaced);
    // `sameRelationships`: the source's relationships that the target holds
    // under their GlobalIds, each with the target's.
    void DropUnusedSource(const std::vector<std::pair<uint32_t, IFC::IfcEntity*>>& sourceEntries,
                          const std::vector<std::pair<IFC::IfcEntity*, IFC::IfcEntity*>>& sameRelationships);
    // The first model's relationships among resources its deletion left
    // out, asked again once a later step has decided what it writes.
    void TakeBackTheFirstModelsRelationshipsAmongResources();
    // What the instances of `scope` used is decided (KeptUse.h), with the
    // written copies of a later model's instances for its ends.
    // `leftOutNumbers`: the numbers of the map's left-out instances in the
    // scope, which leave it where they are written as others.
    // `writtenReplaced`: where given, the written instances that now stand
    // as others are added to it.
    void DecideWhatKeptObjectsUse(const std::vector<IFC::IfcEntity*>& scope,
                                  const std::vector<std::pair<IFC::IfcEntity*, IFC::IfcEntity*>>& sameRelationships,
                                  const std::unordered_map<IFC::IfcEntity*, uint32_t>* leftOutNumbers = nullptr,
                                  std::vector<IFC::IfcEntity*>* writtenReplaced = nullptr);
    // `sharing`: the replaced source instances and the target's that gave their
    // place to a source instance. True when one was dropped.
    // The target's relationships the dropped ones repeat are added to
    // saidByBoth. `sameRelationships`: each source relationship with the
    // target's of its GlobalId, which it repeats where the two say the same.
    bool DropRepeatedRelations(const std::vector<IFC::IfcEntity*>& sharing, int32_t fromSource,
                               std::unordered_set<IFC::IfcEntity*>& saidByBoth,
                               const std::vector<std::pair<IFC::IfcEntity*, IFC::IfcEntity*>>& sameRelationships);
    // Each pair: a source relationship and the target's of its GlobalId.
    void RelateAsOne(const std::vector<std::pair<IFC::IfcEntity*, IFC::IfcEntity*>>& sameRelationships,
                     int32_t fromSource, IFC::ContentKeys& contents);
    // Whether a written relationship names x (a boundary naming it as its
    // parent).
    bool IsNamedByAWrittenRelationship(IFC::IfcEntity* x) const;
    // `ours`, the merged file's relationship of theirs' GlobalId, takes the
    // list members `extra` that theirs holds and it lacks.
    bool TakeListMembers(IFC::IfcEntity* theirs, IFC::IfcEntity* ours, const std::vector<IFC::IfcEntity*>& extra,
                         int32_t fromSource);
    // The gate: `relation`, written, takes `member` of the later model's
    // relationship `from` where the record admits it (MergeRecord::Admits)
    // and its list's element type takes it; the answer says which.
    MergeRecord::Admission GiveMember(IFC::IfcEntity* relation, IFC::IfcEntity* member, IFC::IfcEntity* from);
    // A written relationship of r's class, of another model than the source
    // (stamped fromSource) and not in passedOver, that relates the written
    // instance to the end r relates its members to; null when none does.
    // `saidByPassedOver`, where given, takes the first one in passedOver
    // that says so. `listed`: statements are the pass's that `listings`
    // reads by, and the written instance's referrers are asked of them, not
    // read whole (an object thousands of relationships name).
    IFC::IfcEntity* SaidOfMember(IFC::IfcEntity* r, IFC::IfcEntity* written, int32_t fromSource,
                                 const std::unordered_set<IFC::IfcEntity*>& passedOver, RelatingStatements& statements,
                                 IFC::IfcEntity** saidByPassedOver = nullptr, bool listed = false);
    // The target's repeats of a GlobalId by the GlobalId they came with, in
    // rank order.
    using RepeatsByGlobalId = std::unordered_map<std::string_view, std::vector<IFC::IfcEntity*>>;
    RepeatsByGlobalId RepeatsOf(const IFC::MainContainer& target) const;
    // Whether `later`, of a class that relates an object many times and
    // holds no list (a connection, a boundary), names in some place another
    // end than `earlier`, which holds or held its GlobalId, each end taken
    // as its matcher gives it (none, or null: as it is).
    using EndMatcher = std::function<IFC::IfcEntity*(IFC::IfcEntity*)>;
    static bool NamesOtherEnds(IFC::IfcEntity* later, IFC::IfcEntity* earlier, const EndMatcher& laterAs,
                               const EndMatcher& earlierAs);
    // Whether `later`, under the GlobalId of the left-out relationship
    // `left` of a kind whose members are held once, relates them to other
    // ends than left, which relates a member its model places (its written
    // copy is that model's).
    bool RelatesOwnMembersElsewhere(IFC::IfcEntity* later, IFC::IfcEntity* left, const EndMatcher& laterAs,
                                    const EndMatcher& leftAs) const;
    // Whether each end the left-out relationship relates to is written, or
    // the step's model writes its copy: where it is, it comes back.
    bool EndsWrittenFor(const MergeRun& run, IFC::IfcEntity* left) const;
    // Whether the two name in some place other relating ends, each taken as
    // its matcher gives it.
    static bool RelatesOtherEnds(IFC::IfcEntity* later, IFC::IfcEntity* earlier, const EndMatcher& laterAs,
                                 const EndMatcher& earlierAs);
    // The source's holders of each GlobalId either model holds twice, each
    // with the merged file's holder of that GlobalId it is (RepeatPairing.h);
    // each source holder is given its partner's GlobalId, and one without a
    // partner one the merged file does not hold. `sourceEntries`: the
    // source's instances by number, left out or not.
    std::unordered_map<IFC::IfcEntity*, IFC::IfcEntity*> PairRepeats(
        IFC::MainContainer& from, const IFC::MainContainer& target,
        const std::vector<std::pair<uint32_t, IFC::IfcEntity*>>& sourceEntries,
        const RepeatsByGlobalId& targetRepeats);
    // `relations`: the relationships of the kinds related once that the
    // step listed, in map order (those deleted since they were listed are
    // passed over); those of sourceRelations are the source's.
    void RelateOnce(const std::vector<IFC::IfcEntity*>& relations,
                    const std::unordered_set<IFC::IfcEntity*>& sourceRelations, int32_t fromSource);
    // `kind`: the kind of `theirs`, the source's relationships of it, held
    // against those of this model of the kind.
    void WithdrawRelated(int kind, const std::vector<IFC::IfcEntity*>& theirs,
                         const std::unordered_set<IFC::IfcEntity*>& sourceRelations, int32_t fromSource);
    // theirs, whose members `said` relates to the same end already, is that
    // relationship's copy: `said` takes the members theirs has left, and
    // theirs goes when it has none left.
    void JoinCopyOfRelationship(IFC::IfcEntity* theirs, IFC::IfcEntity* said, int32_t fromSource);
    // A written relationship of another model than the source (stamped
    // fromSource) that relates the written object r relates its members to,
    // and whose list names an object r's names, each with the members its
    // copy's user left out; null when none does. `relating` caches r's end.
    IFC::IfcEntity* CopyByListedMembers(IFC::IfcEntity* r, int32_t fromSource, IFC::ContentKeys& contents,
                                        std::string& relating);
    void RelatingOnce(int kind, const std::vector<IFC::IfcEntity*>& theirs);
    // Whether r's model gives the set r gives by another relationship too,
    // where the schema lets it: r then stands beside the written one.
    bool OneOfItsModelsDefiners(IFC::IfcEntity* r, const std::vector<IFC::IfcEntity*>& definitions) const;
    // Drops r, a later relationship of one related instance that would
    // relate the relating end of the written `kept` a second time, where its
    // schema bounds that end to one, and logs what goes.
    void NotWrittenBeside(IFC::IfcEntity* r, IFC::IfcEntity* kept);
    // Answered keep: the source's relationships that relate members one by
    // one leave out each member a written relationship of another model
    // relates so already (MergeRecord::RelatingStatementOf).
    void WithdrawMembersSaidAlready(MergeRun& run, int32_t fromSource,
                                    const std::unordered_set<IFC::IfcEntity*>& saidByBoth);
    // The source's objects written as themselves (no other model holds
    // them), beside those of `taken`, that a source relationship gives a set,
    // or types that list one themselves, whose GlobalId the merged file's set
    // holds with other values: a later version that changes a set's values
    // and gives it to a new wall or lists it for a new type too.
    std::vector<IFC::IfcEntity*> NewObjectsGivenChangedSets(
        const std::vector<std::pair<uint32_t, IFC::IfcEntity*>>& sourceEntries, IFC::ContentKeys& contents,
        const std::vector<std::pair<IFC::IfcEntity*, IFC::IfcEntity*>>& taken);
    // Answered keep, a shared object's property and quantity sets are known
    // by name and its classification and document references by content
    // (IfcModelSharedDefinitions.cpp). `taken`: each cut copy of this model
    // whose place a source's whole took (null for an object written beside
    // one of another class); the whole's sets are its model's.
    void GiveWholesTheirSets(const std::vector<std::pair<IFC::IfcEntity*, IFC::IfcEntity*>>& taken,
                             std::vector<IFC::IfcEntity*>& gaveWay, std::vector<IFC::IfcEntity*>& replaced,
                             std::vector<IFC::IfcEntity*>& knownAsCopies, std::vector<IFC::IfcEntity*>& dropped);
    // `shared`: each object both models hold, as written, with whether its
    // written copy is the source's. The other model's sets and associations
    // that say what the written copy's model says of it are taken out for it.
    struct RelationsRead;
    // A set relationship that gives a name the written copy has among sets
    // it gives inline together is parted for that object: the object keeps
    // the sets of the other names. `repeatedBySource`: the target's
    // relationships the source repeats, which are both models' word.
    struct SharedObject {
        IFC::IfcEntity* written;  // the copy the merged file holds
        bool writtenFromSource;   // the source's (a whole that took a place), not the target's
        bool sourceCopyLeftOut;   // the source's copy is one its user left out, a whole of kept parts
    };
    void DefineSharedObjectsOnce(const std::vector<SharedObject>& shared, int32_t fromSource,
                                 const std::unordered_set<IFC::IfcEntity*>& repeatedBySource,
                                 std::vector<IFC::IfcEntity*>& dropped);
    // Gives `object`, which `relation` gives sets inline together, only
    // `kept` of them: relation itself where it gives them to nothing else,
    // else a new relationship beside it. What goes is added to `dropped`.
    void GiveSetsApart(RelationsRead& relations, IFC::IfcEntity* relation, IFC::IfcEntity* object,
                       const std::vector<IFC::IfcEntity*>& kept, std::vector<IFC::IfcEntity*>& dropped);
    // A new relationship of like's class and owner history that gives the
    // object the set alone.
    void GiveSetBeside(IFC::IfcEntity* like, IFC::IfcEntity* object, IFC::IfcEntity* set);
    // The written set, other than `set` and `except`, holding `held` (the
    // key of what set holds), that `relation` gives where it gives sets;
    // null when none is.
    IFC::IfcEntity* WrittenSetHolding(RelationsRead& relations, IFC::ContentKeys& contents, IFC::IfcEntity* relation,
                                      uint32_t held, IFC::IfcEntity* set, IFC::IfcEntity* except);
    // The written set, other than `set`, holding what it holds, that a set
    // relationship of `held` (the cut copy a whole took the place of) gives
    // it; null when there is none.
    IFC::IfcEntity* GivenToTheCutCopy(RelationsRead& relations, IFC::ContentKeys& contents, IFC::IfcEntity* held,
                                      IFC::IfcEntity* set);
    // A written set, other than `standing` (the set of its GlobalId), that
    // holds what `set` holds and is given to an object set's relationships
    // give it to (a re-export's copy of it); null when there is none.
    IFC::IfcEntity* WrittenCopyOfSet(RelationsRead& relations, IFC::ContentKeys& contents, IFC::IfcEntity* set,
                                     IFC::IfcEntity* standing);
    // The types of a model by each property set they list.
    using TypesBySet = std::unordered_map<IFC::IfcEntity*, std::vector<IFC::IfcEntity*>>;
    // The sets an earlier step wrote beside the set of their GlobalId under
    // one of their own (a whole's own values) that a set of the source, new
    // to the file, is a copy of: given to an object one of them is given
    // to, it holds the same (a re-export's). Each stands for the source's,
    // which is added to `knownAsCopies`, and is added to `dropped`, so that
    // what it held goes. Where the schema lets one type only list a set, a
    // set another model's type lists stands for no copy a written type of
    // the source's lists (`listers`, TypesListingEachSet).
    void KnowSetsWrittenBesideByLaterCopies(const std::vector<std::pair<uint32_t, IFC::IfcEntity*>>& sourceEntries,
                                            int32_t fromSource, const TypesBySet& listers,
                                            std::vector<IFC::IfcEntity*>& knownAsCopies,
                                            std::vector<IFC::IfcEntity*>& dropped);
    // `sets`: written sets that other sets stand as now. Each is defined by
    // one relationship, and a list names it once; what goes is added to
    // `dropped`.
    void DefineSetsByOneRelationship(const std::vector<IFC::IfcEntity*>& sets, std::vector<IFC::IfcEntity*>& dropped);
    // `replaced`: the source instances the target's of their GlobalIds stand
    // for. Each written type among their holders takes the sets its
    // replaced copy holds itself of names it lacks (unnamed ones by what
    // they hold).
    void GiveSharedTypesTheirNewSets(const std::vector<IFC::IfcEntity*>& replaced, const TypesBySet& listers);
    // The later model's types by each set they list, the copies its user
    // left out too: which of its types its model lists each set by. Empty
    // where the schema lets several types list a set (IFC4 and later).
    TypesBySet TypesListingEachSet(const std::vector<std::pair<uint32_t, IFC::IfcEntity*>>& sourceEntries,
                                   int32_t fromSource);
    // The later model's types written as themselves (new to the file, or
    // taking a left-out copy's place) list the sets their model gives them
    // where the schema lets one type only list a set (IFC2X3 and before).
    void GiveLaterTypesTheirOwnSets(const std::vector<std::pair<uint32_t, IFC::IfcEntity*>>& sourceEntries,
                                    int32_t fromSource, const TypesBySet& listers);
    // What its model's written types list for `set`, a later model's set
    // they list: the set's written copy, or, where the schema lets one type
    // only list a set and another model's written type lists that copy, the
    // set itself, under a GlobalId of its own.
    IFC::IfcEntity* SetAsTheTypeListsIt(IFC::IfcEntity* set, const TypesBySet& listers);
    // Where the schema lets one type only list a set: whether `written`, the
    // merged file's set, is listed by a written type that stands for none of
    // the types that list `set`, a later model's set, in its model, while
    // one of those is written or stood for (listing it, the set would be
    // listed by another model's type beside that model's own).
    bool ListedByAnotherModelsType(IFC::IfcEntity* written, IFC::IfcEntity* set, const TypesBySet& listers) const;
    // Takes the members standing for `object` out of relation; a relationship
    // left relating nothing goes, and a set it gave that nothing else gives
    // or names goes with it. What goes is added to `dropped`.
    void WithdrawMember(RelationsRead& relations, IFC::IfcEntity* relation, const IFC::IfcEntity* object,
                        std::vector<IFC::IfcEntity*>& dropped);
    // `kind`: the kind of the set relationships the index holds
    // (RelationRoles.h), asked first for one that still gives the set; -1
    // where none is known.
    void DropSetIfUnused(RelationsRead& relations, IFC::IfcEntity* set, int kind,
                         std::vector<IFC::IfcEntity*>& dropped);
    // The source's set relationships that are copies of written ones of
    // other models, under other GlobalIds: each written one takes the
    // objects of its copy.
    void JoinCopiesOfSetRelationships(const std::vector<std::pair<uint32_t, IFC::IfcEntity*>>& sourceEntries,
                                      int32_t fromSource, std::vector<IFC::IfcEntity*>& dropped);
    // theirs, a set relationship of the source that gives a set holding what
    // ours gives, is a copy of ours: ours takes its objects.
    void JoinCopyOfSetRelationship(RelationsRead& relations, IFC::IfcEntity* theirs, IFC::IfcEntity* ours,
                                   std::vector<IFC::IfcEntity*>& dropped);
    // `replaced`: the source instances the target's of their GlobalIds stand
    // for. The sets they name that nothing written gives or names go, and
    // are added to `dropped`.
    void DropSetsOnlyReplacedInstancesHeld(const std::vector<IFC::IfcEntity*>& replaced,
                                           std::vector<IFC::IfcEntity*>& dropped);
    // The members withdrawn from a relationship (null: none).
    const IFC::WithdrawnSet* WithdrawnFrom(IFC::IfcEntity* relation) const;
    bool IsWithdrawn(IFC::IfcEntity* relation, IFC::IfcEntity* member) const;
    // Takes a member out of a relationship's list, as it will be written:
    // every pass takes members out through here. False when it was out.
    bool Withdraw(IFC::IfcEntity* relation, IFC::IfcEntity* member);
    void Drop(IFC::IfcEntity* relation);
};
