// Reads the DATA section of one STEP physical file into an IFC::MainContainer
// with the classes of one schema, in two passes: pass 1 creates every
// instance and reads its attributes; statements that referenced an instance
// not read yet are copied as they stand to a temporary file, and pass 2 reads
// their attributes again from that copy once every instance exists.
//
// The parser also owns the protocol that every attribute reader follows: the
// look-ahead tests (IsUnsetParameter, IsListEnd, IsStopped), the wrong-argument
// message and the cancel question, and the readers of simple values.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/classes/ValueHolders.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/IfcEntity.h"

class MemoryPool;
class StepParser;

namespace IFC {
class MainContainer;
}
namespace FileStream {
class OutpoutFileStream;
}

// Makes one new instance of one schema class, allocated by itself (the pool is
// handed over and not used), as its IFC::IfcEntity part.
using EntityCreator = IFC::IfcEntity* (*)(MemoryPool* pool);
// A schema's registration function: enters one creator per entity and defined
// type under its upper-case STEP name into parser->creatorMap. The second
// argument is not used.
using RegisterCreatorsFunction = void (*)(StepParser* parser, void* unused);

enum ParserState : int32_t {
    kParserNew = 0,
    kParserParsed = 1,
    kParserFailed = 3,     // read or open error
    kParserCancelled = 4,  // cancelled, or the second pass failed
};

class StepParser {
public:
    static constexpr uint64_t kBufferSize = 0xA00000;      // 10 MiB
    static constexpr uint64_t kProbeBufferSize = 0x100000;  // 1 MiB

    explicit StepParser(bool lenient);
    ~StepParser();
    StepParser(const StepParser&) = delete;
    StepParser& operator=(const StepParser&) = delete;

    // Fills creatorMap with the creators of the schema that the FILE_SCHEMA
    // identifier names; false when no available schema fits.
    bool SelectSchema(const std::wstring& identifier);
    // Reads the file; true when both passes succeeded (state 1). fileCount is
    // the number of files of the merge (the weight of the second pass).
    bool Parse(const std::wstring& path, int fileCount);

    // The schema table. Each schema library enters its registration function
    // under its schema name ("IFC4X1", "IFC2X3", ...); a null function removes
    // the entry. A name outside the nine schema names is selected only by an
    // identifier equal to it (the tests' own schema, for instance).
    static void RegisterSchema(const std::wstring& schemaName, RegisterCreatorsFunction function);
    static RegisterCreatorsFunction FindSchema(const std::wstring& schemaName);
    // The schema name that an identifier selects ("IFC2X2" -> "IFC2X_FINAL"),
    // or the identifier itself in upper case when no rule names one (case
    // does not count: "ifc4" selects IFC4); warning is set when the
    // identifier is read as another schema or written otherwise
    // ("IFC2X3_TC1" as IFC2X3, "IFC4X3" as IFC4X3_ADD2, "ifc4" as IFC4).
    static std::wstring SchemaNameFor(const std::wstring& identifier, bool* warning);

    // --- The protocol of the attribute readers --------------------------------

    // What the attribute being tested for unset is; it decides whether a "*"
    // (the mark of a value a subtype derives) there is worth a word.
    enum class Position {
        // Its reader reports any value left out itself (ReportMissingValue),
        // a "*" as a "$".
        Required,
        // OPTIONAL and not derived: "*" means nothing there; it is reported
        // and the attribute left unset (written "$").
        Optional,
        // Derived by the class (its generated reader knows): "*" is its value.
        Derived,
    };
    // "$" or "*" (consumed) or ")" ahead (left): the attribute is unset.
    // False at once when the reading has stopped.
    bool IsUnsetParameter(Position position = Position::Required);
    // ")" ahead (left unread), or the reading has stopped.
    bool IsListEnd();
    // When the ")" ahead closes the record's values before an attribute of
    // its class: the record gives fewer values than its class has (a lost
    // comma, texts run together); said once per record, with its line. The
    // attributes not given are unset.
    void ReportRecordEndsEarly();
    // A ";" or the end of the input: where no reader may read past.
    static bool EndsStatement(int tokenType) { return tokenType == kSemicolonToken || tokenType == kEndOfFileToken; }
    // Skips the rest of a bracket group whose "(" has been taken, up to and
    // including its ")"; never reads past the statement's end.
    void SkipGroupRest();
    // Skips a whole bracket group when one comes next (a typed value that was
    // reported as wrong, an inline instance that is not read).
    void SkipGroup();
    // Cancelled, failed, or the tokenizer aborted.
    bool IsStopped() const {
        return state == kParserFailed || state == kParserCancelled || (tokenizer && tokenizer->aborted);
    }
    // "Error occurred. Wrong argument(i). Line: l.\nExpected: e. Got: f.\n".
    void ReportWrongArgument(const std::wstring& expected, const std::wstring& found, int severity);
    // Reports a value or an attribute that the reading leaves out although
    // the file gives it (a typed value that its position cannot take, an
    // attribute beyond the class's count): the first case of each kind with
    // the number of its record, the later ones counted and summed up when the
    // reading ends, so that a file with thousands of them is not drowned in
    // messages. The reading goes on. A case where the written file still
    // says what the file said (a value left out stays "$", a type name is
    // dropped from a value that is kept) is logged (severity 2), not an error.
    void ReportLeftOut(const std::wstring& kind, const std::wstring& detail, int severity = 0) {
        ReportLeftOut(kind, [&detail]() -> const std::wstring& { return detail; }, severity);
    }
    // The same for a kind met often: the detail is made (makeDetail()) only
    // for the case that is shown.
    template <std::invocable MakeDetail>
    void ReportLeftOut(const std::wstring& kind, MakeDetail makeDetail, int severity = 0) {
        if (ShowsLeftOut(kind)) ShowLeftOut(makeDetail(), severity);
    }
    // Reports one case of a kind the reading goes on after (an unknown
    // enumeration value, an entity number used twice): `message` with the
    // record and the file it stands in, for the first few cases of the kind;
    // the rest are counted and summed up in one line when the reading ends.
    // With a `question` (what it asks about: "enumeration values"), the
    // cancel question follows, once per question and file, whatever the
    // number of kinds behind it. A record read again for a forward reference
    // is not reported again.
    void ReportCase(const std::wstring& kind, const std::wstring& message, int severity,
                    const wchar_t* question = nullptr);
    // ' in "path"' for the messages about the file, or nothing while no file
    // is read.
    std::wstring InFile() const;
    // The type name of the instance being read, for the messages about its
    // values; "the record" while none is.
    std::wstring ReadingTypeName() const;
    // A typed value such as IFCLABEL('x') where the attribute takes a plain
    // value (typed values belong where a select stands), its name `typeName`
    // taken: the one value in the brackets that follow. When `accept` takes
    // it, it is handed out, and the type name is reported as left out (the
    // value is kept); otherwise the value is reported as left out and the
    // result is null. Both reports come once per type name, the later ones
    // counted. The whole bracket group is taken, so that the attributes after
    // it are read from the right place.
    Token* TakeTypedValue(const std::string& typeName, const std::wstring& expected, bool (*accept)(Token*));
    static bool IsEnumerationValue(Token* token);
    // Asks whether to stop reading (not while quietLevel is 2, which stops at
    // once). True when reading is now cancelled: every later read gives the
    // end of input and every reader its fallback value.
    bool AskCancel();
    // The text a token class name is shown with in messages.
    static std::wstring DescribeTokenName(const std::wstring& name);

    // --- Readers of simple values -----------------------------------------------

    // A value the file does not give, gives in a form its position cannot
    // take, or gives beyond what the type holds (a real beyond a double, an
    // integer beyond 32 bits) is reported and reads as the missing mark
    // (MissingValues.h): written "$", or left out of a list.
    double ReadNumber();
    // An integer of 32 bits, held in 64 so that every one of them differs
    // from the missing mark. A real is read as its whole part, and said so
    // once per file.
    int64_t ReadInteger();
    int ReadBinary();
    // A BINARY value kept as written, so that it is written back unchanged:
    // a literal with its double quotes ("0FF"), or the digits of an integer
    // that an older writer put in its place. Unset gives the pool's empty text.
    const char* ReadBinaryText();
    // Pooled texts: equal texts of one file give one pointer; valid while the
    // container lives.
    const wchar_t* ReadString();
    // The GlobalId: one the file does not give ("$") is reported as missing
    // and read as the missing text.
    const char* ReadNarrowString();
    IFC::ListHolder<int64_t> ReadIntegerList();
    IFC::ListHolder<double> ReadRealList();

    // --- State ----------------------------------------------------------------

    int32_t state = kParserNew;
    int64_t fileSize = -1;
    int32_t progressPercent = 0;
    int32_t reportedPercent = 0;
    ProgressCallback progressCallback;
    std::vector<std::wstring> specialTypeNames;
    bool lenient = false;
    std::unique_ptr<StepTokenizer> tokenizer;
    uint64_t bufferSize = kBufferSize;
    // The most characters a text may hold (see StepTokenizer::longestText).
    size_t longestText = StepTokenizer::kLongestText;
    HeaderToken* headerToken = nullptr;  // owned
    std::wstring filePath;
    std::wstring isoText;
    const LocalisationTexts* localisedTexts = nullptr;
    std::unordered_map<std::string, EntityCreator> creatorMap;
    // The schema whose creators SelectSchema entered ("IFC4X3_ADD2"); empty
    // before.
    std::wstring selectedSchema;
    // Set by a reference reader that met a reference to an instance not read yet.
    bool forwardReference = false;
    int64_t lastEntityNumber = 0;
    // The number of the record whose attributes are being read.
    uint32_t currentRecord = 0;
    // The instance whose attributes are being read (an inline one inside its
    // record's), for the messages about its values.
    const IFC::IfcEntity* readingInstance = nullptr;
    // Every record of the file has an instance (the second pass): a reference
    // to a number without one refers to an instance the file does not hold.
    bool everyInstanceRead = false;
    // Whether the last attribute IsUnsetParameter found unset is one that a
    // record cut short by its ";" never reached (the record is reported once
    // for that, not once more for each attribute).
    bool unsetAtStatementEnd = false;
    // How often each kind of left-out value was met, by kind.
    std::map<std::wstring, uint64_t> leftOutCounts;
    // How many records of each class closed before its attributes ended:
    // nothing they give is left out, they are written with the attributes
    // they lack unset, and their total says so.
    std::map<std::wstring, uint64_t> shortRecordCounts;
    // The instances made for bare numbers (KeepMadeRecord), by the number
    // of the record whose latest reading made them, each beside that
    // record's instance (a number given twice has two); registered when the
    // reading ends, for the instance the number keeps.
    std::map<uint32_t, std::vector<std::pair<IFC::IfcEntity*, IFC::IfcEntity*>>> madeRecords;
    // The instance of the record being read (readingInstance may be an
    // inline value inside it).
    IFC::IfcEntity* recordInstance = nullptr;
    void RegisterMadeRecords();
    // Set by the enumeration readers when they give their fallback because
    // no value could be read; an optional attribute is then left unset.
    bool enumerationNotRead = false;
    // An optional attribute is being read (its messages say it is left out).
    bool readingOptional = false;
    // An attribute its class derives is being read: a value that stands
    // there is kept only where the file gives one, and none is made up for
    // it (the attribute is then written "*").
    bool readingDerived = false;
    // Keeps an instance the reader made in place of a bare number where the
    // schema wants an entity: it becomes a record of its own once the file
    // is read (never written inline, which other readers take for nothing).
    // A record read again for a forward reference makes its own anew.
    void KeepMadeRecord(IFC::IfcEntity* instance);
    // Records of this reading with a wrong argument, each counted once, as
    // the messages count them (shown and summed up).
    uint64_t wrongArgumentRecords = 0;
    // Created by the parse; the model takes it over (the parser never frees it).
    IFC::MainContainer* container = nullptr;
    IFC::VirtualIfcUnitAssignment* unitAssignment = nullptr;
    IFC::IfcProjectVirtual* project = nullptr;
    IFC::IfcSiteVirtual* site = nullptr;
    IFC::IfcEntity* ownerHistory = nullptr;
    std::unique_ptr<FileStream::OutpoutFileStream> tempCopy;
    std::wstring tempCopyPath;
    // The folder the merge writes its result to (empty: none given). The
    // temporary copy goes there when the input's own folder cannot take it
    // (a read-only folder), and the free-space check watches it as well.
    std::wstring outputFolder;
    MessageCallback messageCallback;

private:
    bool Open(const std::wstring& path);
    bool CheckTempCopyOpen();
    bool ParseBody(int fileCount);
    bool ReadFirstPass(int fileCount);
    bool ReadSecondPass(int fileCount);
    // Gives a new tokenizer the longest text it keeps and lets its damaged
    // pieces reach ReportDamagedToken.
    void SetUpTokenizer();
    // Reports a damaged piece (TokenDamage) as a wrong argument of the
    // record being read. One met outside a record (a statement's damaged
    // instance name) is kept in headDamage for the first pass, which
    // reports that statement as passed over.
    void ReportDamagedToken(TokenDamage damage, std::string_view text);
    // Damage to a text of the header: said naming the file, as a warning.
    void ReportHeaderDamage(TokenDamage damage, std::string_view text);
    // Reports a statement that ends at the head of the next one (given as
    // written) for want of its ";".
    void ReportMissingSemicolon(std::string_view head);

    // What a record's type is, when it is no entity a record may instantiate.
    enum class RecordType : int8_t { Entity, DefinedType, AbstractEntity, Unknown };
    // What the first pass remembers from one statement to the next: the
    // creator of the last type name read (runs of one type are common) with
    // what its type is, what each creator's type is, and which of the special
    // types each class is.
    struct PassMemory {
        std::string lastName;
        EntityCreator lastCreator = nullptr;
        RecordType lastType = RecordType::Entity;
        IFC::PointerTable<EntityCreator, RecordType> recordTypes;
        IFC::PointerTable<const wchar_t*, int8_t> specialKinds;
    };
    // Reports a record left out for its type and passes over the rest of it;
    // false when the input ended inside it.
    bool LeaveOutRecord(uint32_t number, const std::string& typeName, RecordType type);
    IFC::IfcEntity* ReadEntityAttributes(IFC::IfcEntity* instance);
    void AssignSpecialEntities(IFC::IfcEntity* instance, PassMemory& memory);

    // What the first pass has met besides instances, for its reports and for
    // the check that the file is whole.
    struct FirstPassTally {
        bool ended = false;         // the end marker was read
        bool cut = false;           // the input ended inside a statement
        std::wstring cutBeforeRecord;  // "record #2 (line 9)": it ended there before the record's values
        bool secondHeader = false;
        bool trailing = false;      // something follows the end marker
        std::string damagedEnd;     // the text of an end marker that is not the format's
        uint64_t otherStatements = 0;
        int32_t firstOtherLine = 0;
    };
    // The instance of a record whose "=" is next, its attributes read; null
    // when the reading must stop, or, with leftOut set, when the record is
    // of a type no record may have and is left out (reported, passed over)
    // or the input ends before the record's values (not reported as a cut
    // record: the tally keeps where, for the file's one report).
    IFC::IfcEntity* CreateEntity(uint32_t number, PassMemory& memory, FirstPassTally& tally, bool& leftOut);
    // One instance statement whose number has been read; false when the
    // reading must stop (a failure, a cancel).
    bool ReadFirstPassRecord(uint32_t number, PassMemory& memory, FirstPassTally& tally, int fileCount);
    // A statement that is no instance ("ENDSEC;", the end marker, a damaged
    // one), whose first token has been read: passed over whole. False when
    // the file ends here (its end marker).
    bool PassOverStatement(Token* first, FirstPassTally& tally);
    // A REFERENCE or ANCHOR section whose name and ";" have been read (on
    // `line`), up to its ENDSEC: said once and passed over. False when the
    // file ends in it (its end marker).
    bool PassOverAddressedSection(const char* section, int32_t line, FirstPassTally& tally);
    // After the end marker: the SIGNATURE sections that follow it are said
    // and passed over; anything else but blanks and comments is reported
    // and not read.
    void CheckAfterEnd(FirstPassTally& tally);
    void ReportPassedOver(const FirstPassTally& tally);
    // False, with the reason reported, when the file is not whole.
    bool CheckFileWhole(const FirstPassTally& tally);
    bool ReportProgress(StepTokenizer* reading, bool secondPass, int fileCount);
    bool UpdateProgress(int64_t position, int weight);
    // Lifts the statement fence and passes over the rest of the statement
    // through its ";"; false when the input ended first.
    bool SkipToStatementEnd();
    // A record's reading begins: its number, no report yet, the fence up.
    void BeginRecord(uint32_t number);
    // Reports a record whose ";" came before its closing bracket, unless the
    // record has a report already.
    void ReportCutRecord();
    // "Record #n in "path" (line l)": the record being read, where it starts.
    std::wstring RecordAtLine() const;
    // A "*" given for an OPTIONAL attribute that is not derived.
    void ReportDerivedMark();
    // Whether a report (its kind and attribute give the key; `counted`
    // tells the counted kinds' keys from the wrong arguments') is new for
    // the record: the first pass keeps the keys of what it reported, and the
    // second pass, reading a copied record again, matches them off.
    bool NewInRecord(const std::wstring& kind, bool counted);
    // Whether a wrong-argument report of this kind is shown: once per
    // record, not again in the second pass, a few times per kind.
    bool ShowsReport(const std::wstring& kind, int32_t index);
    // Reports attributes that stand after those the class read (once per class).
    void ReportExtraAttributes(IFC::IfcEntity* instance);
    // Counts a case of a left-out kind (see ReportLeftOut): whether it is the
    // one shown, the first of its kind, new in the record, with someone to
    // hear it.
    bool ShowsLeftOut(const std::wstring& kind);
    // Shows the case of a left-out kind with its record and file.
    void ShowLeftOut(const std::wstring& detail, int severity);
    // Sums up the left-out values met more than once.
    void ReportLeftOutTotals();
    // Stopped, or there is no reading under way (no tokenizer).
    bool CannotRead() const { return IsStopped() || !tokenizer; }
    void Abort();

    // The temporary copy's path beside the input: "<stem>_TEMP.ifc".
    std::wstring MakeTempCopyPath() const;
    // Creates the temporary copy as a new file of the user's alone, under a
    // name nothing else has, so that no file the run did not create is ever
    // written through, overwritten or removed: beside the input, else in the
    // output's folder, else in the user's temporary folder. Why each folder
    // refused is kept for the message.
    void CreateTempCopy();
    // Closes the temporary-copy stream; false when its output did not all
    // reach the file.
    bool CloseTempCopy();
    void RemoveTempCopy();
    std::wstring TempCopyFolder() const;
    // The free-space check of the folders the reading and the merge write
    // to (the temporary copy's and the output's); stops at the first that
    // is short, so that the user is told once.
    bool CheckWrittenFoldersSpace();
    // True at the first record of a pass whose number reaches a multiple of
    // 500,000 not reached before (a pass may skip the multiple itself: the
    // second reads only the copied records): where a pass reports the memory
    // and checks the free space.
    bool PassesCheckpoint(uint32_t number);
    uint32_t checkpointsPassed = 0;


    // Composes and shows a wrong-argument report of this kind (with a line
    // of detail when given) unless ShowsReport withholds it.
    void ShowWrongArgument(const std::wstring& kind, const std::wstring& detail, int severity);

    // The damaged piece a statement's head held (see ReportDamagedToken).
    std::string headDamage;
    // Wrong-argument reports shown per kind; the further ones are counted.
    static constexpr uint64_t kShownPerKind = 3;
    std::map<std::wstring, uint64_t> wrongArgumentCounts;
    // The cases of ReportCase by kind, and the questions asked of this file
    // (one for every wrong argument, one per question of ReportCase).
    std::map<std::wstring, uint64_t> caseCounts;
    static constexpr const wchar_t* kWrongArgumentQuestion = L"wrong arguments";
    std::set<std::wstring> askedQuestions;
    // The line of the record being read, and the reports it has had.
    int32_t recordLine = 0;
    uint32_t reportsInRecord = 0;
    // The last wrong argument was counted, not shown: its cancel question is
    // not asked.
    bool reportWithheld = false;
    // Per statement copied for the second pass: its line in the file, and
    // where its first-pass report keys start in copiedReports.
    struct CopiedRecord {
        int32_t line;
        uint32_t firstReport;
    };
    std::vector<CopiedRecord> copiedRecords;
    std::vector<uint64_t> copiedReports;
    // While the second pass reads a record: the first-pass report keys not
    // matched yet, and the shift from the copy's lines to the file's.
    uint32_t pendingReports = 0;
    uint32_t pendingReportsEnd = 0;
    int32_t lineShift = 0;
    bool readingSecondPass = false;
    // While the end of the record being read is passed over.
    bool endingRecord = false;
    // The record being read was said to close before its class's
    // attributes end (ReportRecordEndsEarly).
    bool recordEndedEarly = false;

    bool tempCopyCreated = false;
    std::wstring tempCopyRefusals;  // "<folder>: <reason>" of each folder that could not take the copy
    uint64_t readingSerial = 0;  // tells the progress throttle a new reading began
};

// Enters a schema's registration function into the parser's schema table when
// the library holding it is loaded: one static instance per schema.
struct SchemaRegistration {
    SchemaRegistration(const wchar_t* schemaName, RegisterCreatorsFunction function) {
        StepParser::RegisterSchema(schemaName, function);
    }
};
