#include "ifc/core/io/StepParser.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>

#include "ifc/core/classes/GeneratedValueIO.h"
#include "ifc/core/io/NotWhole.h"
#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/OwnFiles.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/SystemChecks.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/InstanceArena.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/MemoryPool.h"
#include "ifc/core/store/SchemaClasses.h"
#include "platform/SystemResources.h"

namespace {

std::map<std::wstring, RegisterCreatorsFunction>& SchemaTable() {
    static std::map<std::wstring, RegisterCreatorsFunction> table;
    return table;
}

// The progress throttle: the reading last reported, and when and where.
struct ProgressThrottle {
    uint64_t reading = 0;
    int64_t time = 0;
    int64_t position = 0;
    uint32_t uncounted = 0;  // statements since the clock was read
};
ProgressThrottle throttle;
uint64_t nextReadingSerial = 1;

constexpr int64_t kThrottleNanoseconds = 50'000'000;
constexpr int64_t kThrottleBytes = 65'536;
// Only a file this many records long can need the disk's room of a large
// merge: a smaller one writes what fits, and a full disk is then met as the
// failed write it is.
constexpr uint32_t kMemoryReportInterval = 500'000;

int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::wstring Widen(const std::string& text) { return Utf8ToWide(text.c_str()); }

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"/\\"); }

// Takes out of folders those whose disk has less room than the copy of the
// stream's data may need; what is said of each taken out.
std::vector<OwnFilePlace::Refusal> PassOverFoldersWithoutRoom(FileStream::InputStream* stream,
                                                              std::vector<std::string>& folders) {
    // An archive entry's copy may grow to the size the archive gives it (the
    // reader refuses data past that): a folder whose disk has less room is
    // passed over, so that no entry, whatever its size, fills a disk. A
    // folder whose room cannot be asked is left to the making of the file.
    std::vector<OwnFilePlace::Refusal> refusals;
    if (!stream) return refusals;
    const std::wstring& extension = stream->extension;
    const int64_t size = stream->Size();
    if ((extension != L".pkz" && extension != L".ifczip") || size <= 0) return refusals;
    const uint64_t needed = static_cast<uint64_t>(size);
    std::vector<std::string> withRoom;
    for (const std::string& folder : folders) {
        uint64_t freeBytes = 0;
        std::error_code error;
        if (!platform::Resources().FreeDiskBytes(folder.empty() ? std::string(".") : folder, freeBytes, error) ||
            freeBytes >= needed) {
            withRoom.push_back(folder);
            continue;
        }
        refusals.push_back({folder, std::string(),
                            "its disk has " + std::to_string(freeBytes) + " bytes free, fewer than the " +
                                std::to_string(needed) + " bytes the archive gives the entry"});
    }
    folders.swap(withRoom);
    return refusals;
}

// The kind under which statements with a damaged instance name are counted.
const std::wstring kDamagedHeadKind = L"Expected: an instance name. Got: a damaged one; its statement is passed over.";

bool IsUpperNan(const std::string& name) {
    if (name.size() != 3) return false;
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return up(name[0]) == 'N' && up(name[1]) == 'A' && up(name[2]) == 'N';
}

}  // namespace

StepParser::StepParser(bool lenient)
    : progressCallback(stepProgress),
      specialTypeNames{L"IfcUnitAssignment", L"IfcProject", L"IfcSite", L"IfcOwnerHistory"},
      lenient(lenient),
      messageCallback(reportMessage) {}

StepParser::~StepParser() {
    delete headerToken;
    headerToken = nullptr;
    tokenizer.reset();
    tempCopy.reset();
    RemoveTempCopy();
}

// ---------------------------------------------------------------------------
// Schema selection

void StepParser::RegisterSchema(const std::wstring& schemaName, RegisterCreatorsFunction function) {
    if (function) {
        SchemaTable()[schemaName] = function;
    } else {
        SchemaTable().erase(schemaName);
    }
}

RegisterCreatorsFunction StepParser::FindSchema(const std::wstring& schemaName) {
    const auto found = SchemaTable().find(schemaName);
    return found == SchemaTable().end() ? nullptr : found->second;
}

std::wstring StepParser::SchemaNameFor(const std::wstring& identifier, bool* warning) {
    // Schema names are EXPRESS identifiers, which know no case: "ifc4" is
    // IFC4, and the schema's own name is what is selected and written.
    // Exporters pad the name with blanks inside its quotes: those on either
    // side are no part of it, for every schema alike.
    const size_t first = identifier.find_first_not_of(L" \t");
    const std::wstring trimmed =
        first == std::wstring::npos ? std::wstring()
                                    : identifier.substr(first, identifier.find_last_not_of(L" \t") - first + 1);
    const std::wstring upper = UpperAscii(trimmed);
    std::wstring schema = upper;
    if (upper == L"IFC2X2_PLATFORM" || upper == L"IFC2X2_FINAL" || upper == L"IFC2X3") {
        schema = upper;
    } else if (upper.compare(0, 6, L"IFC2X3") == 0) {
        // Variants of IFC2X3 (its technical corrigendum among them) are read
        // as IFC2X3 rather than as the older IFC2X_FINAL.
        schema = L"IFC2X3";
    } else if (upper.compare(0, 5, L"IFC2X") == 0) {
        schema = L"IFC2X_FINAL";
    } else if (upper.compare(0, 6, L"IFC4X3") == 0) {
        schema = L"IFC4X3_ADD2";
    }
    // IFC4, IFC4X1, IFC4X2 and IFC4X4 are their own names.
    if (warning) *warning = schema != identifier;
    return schema;
}

bool StepParser::SelectSchema(const std::wstring& identifier) {
    bool warning = false;
    const std::wstring schemaName = SchemaNameFor(identifier, &warning);
    const RegisterCreatorsFunction registerCreators = FindSchema(schemaName);
    if (!registerCreators) return false;
    if (warning && messageCallback) {
        const std::wstring file = filePath.empty() ? std::wstring() : L" of \"" + ShownPath(filePath) + L"\"";
        messageCallback(std::string(),
                        L"Schema identifier " + ShownName(identifier) + file + L" is read as " + schemaName +
                            L".\n",
                        2);
    }
    registerCreators(this, nullptr);
    selectedSchema = schemaName;
    return true;
}

// ---------------------------------------------------------------------------
// Reading

bool StepParser::Parse(const std::wstring& path, int fileCount) {
    progressPercent = 0;
    reportedPercent = 0;
    forwardReference = false;
    leftOutCounts.clear();
    shortRecordCounts.clear();
    madeRecords.clear();
    caseCounts.clear();
    askedQuestions.clear();
    wrongArgumentRecords = 0;
    Log* log = Log::Instance();

    bool result = false;
    try {
        if (!Open(path)) {
            state = kParserFailed;
            return false;
        }
        if (!CheckTempCopyOpen()) return false;
        fileSize = tokenizer->stream->Size();
        // Real files spend 60 to 100 bytes on an instance statement: sizing
        // the number maps and the instance list up front spares their
        // growing (a copy of each) while they fill.
        if (container && fileSize > 0) container->Reserve(static_cast<size_t>(fileSize / 64));
        log->flushAlways = false;
        ReportMemoryStatus();
        // The instances read go to the container's arena.
        IFC::ArenaScope arena(container ? &container->arena : nullptr);
        result = ParseBody(fileCount);
    } catch (const std::exception& error) {
        // A failure outside any one instance (the temporary copy could not be
        // written, the disk query failed, memory ran out): the reading did
        // not complete.
        if (messageCallback) {
            if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
                messageCallback(std::string(), FileStream::NoMemoryToRead(path), 0);
            else
                messageCallback(std::string(), L"Error occurred while reading file " + ShownPath(path) + L": " + Widen(error.what()), 0);
        }
        if (state != kParserCancelled) state = kParserFailed;
        if (tokenizer) tokenizer->DeleteStatementTokens();
        tempCopy.reset();
        RemoveTempCopy();
        result = false;
    }
    log->muted = false;
    ReportLeftOutTotals();
    return result;
}

bool StepParser::Open(const std::wstring& path) {
    tokenizer = std::make_unique<StepTokenizer>(path, bufferSize, messageCallback);
    readingSerial = nextReadingSerial++;
    if (!tokenizer->IsOpen()) {
        tokenizer.reset();
        return false;
    }
    filePath = path;
    SetUpTokenizer();
    container = new IFC::MainContainer(messageCallback, static_cast<size_t>(bufferSize));
    CreateTempCopy();

    // A header met out of place (a file without its opening line) is taken
    // all the same.
    StepTokenizer::Opening opening = tokenizer->ReadOpening();
    if (!opening.iso.empty()) isoText = opening.iso;
    if (opening.header) {
        delete headerToken;
        headerToken = opening.header.release();
        if (!headerToken->missingRecords.empty() && messageCallback) {
            std::wstring missing;
            for (const std::wstring& record : headerToken->missingRecords)
                missing += (missing.empty() ? L"" : L", ") + record;
            messageCallback(std::string(),
                            L"The header of the file \"" + ShownPath(filePath) + L"\" has no " + missing +
                                L". The file is read as schema " + ShownName(headerToken->schemaIdentifier) +
                                L" says; the file written gets a whole header.\n",
                            kWarningSeverity);
        }
        // A damaged header record is said naming the file and the record;
        // the model's records are not touched, so it is a warning.
        for (const std::wstring& damage : headerToken->damages)
            ReportCase(L"A damaged record in the header", L"the header record " + damage, kWarningSeverity);
    }
    // "DATA;" where it stands, or a DATA with its parameters (the section's
    // name and schema, where a file holds several sections); a file
    // without it starts its first record right here.
    if (tokenizer->PeekToken()->TypeCode() == kDataToken) {
        tokenizer->NextToken();
        const int next = tokenizer->PeekToken()->TypeCode();
        if (next == kSemicolonToken) {
            tokenizer->NextToken();
        } else if (next == kOpenBracketToken) {
            tokenizer->SkipStatement();
            tokenizer->DeleteStatementTokens();
        }
    }
    return true;
}

std::wstring StepParser::MakeTempCopyPath() const {
    std::wstring path;
    const bool entry = ContainerBar(filePath) != std::wstring::npos || GetLowerExtension(filePath) == L".pkz";
    if (entry) {
        // Beside the container, named after the entry's last component.
        const std::wstring containerPath = GetContainerPath(filePath);
        const size_t separator = LastSeparator(containerPath);
        const std::wstring folder = separator == std::wstring::npos ? std::wstring() : containerPath.substr(0, separator + 1);
        std::wstring inner = tokenizer && tokenizer->stream ? tokenizer->stream->innerName : std::wstring();
        if (inner.empty()) inner = GetFileName(filePath);
        path = folder + EntryFileName(inner);
    } else {
        path = filePath;
    }
    // The extension of the file name is cut (a dot in a folder name is no extension).
    const size_t dot = path.rfind(L'.');
    const size_t separator = LastSeparator(path);
    if (dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator)) path.erase(dot);
    if (entry) {
        // An entry's name may be longer than a file's can be: the copy is
        // named after its start, in at most 200 bytes of UTF-8.
        constexpr size_t kMostNameBytes = 200;
        size_t end = separator == std::wstring::npos ? 0 : separator + 1;
        for (size_t bytes = 0; end < path.size(); ++end) {
            const auto c = static_cast<uint32_t>(path[end]);
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            if (bytes > kMostNameBytes) break;
        }
        path.erase(end);
    }
    // A "|" in the copy's name would make the copy read as a container's
    // entry.
    for (size_t i = separator == std::wstring::npos ? 0 : separator + 1; i < path.size(); ++i)
        if (path[i] == L'|') path[i] = L'_';
    return path + L"_TEMP.ifc";
}

void StepParser::CreateTempCopy() {
    const std::wstring base = MakeTempCopyPath();
    const size_t separator = LastSeparator(base);
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : base.substr(0, separator + 1);
    std::vector<std::string> folders{PathFromWide(folder)};
    for (const std::wstring& fallback : FallbackWorkFolders(outputFolder))
        if (fallback != folder) folders.push_back(PathFromWide(fallback));
    std::vector<OwnFilePlace::Refusal> tooSmall =
        PassOverFoldersWithoutRoom(tokenizer ? tokenizer->stream.get() : nullptr, folders);

    // A new file of the user's alone: "<stem>_TEMP.ifc", or the next free
    // name when something stands there, so that no file the run did not
    // create is ever written through, overwritten or removed. A folder that
    // cannot take a file at all (read-only, full) hands on to the next one,
    // and so does one that fills up while the copy is written: an input the
    // user can read merges wherever it lies.
    const std::wstring name = base.substr(folder.size());
    constexpr std::wstring_view kMark = L"_TEMP.ifc";
    const std::string stem = PathFromWide(name.substr(0, name.size() - kMark.size()));
    OwnFilePlace place;
    if (!folders.empty()) place = CreateOwnFileIn(folders, stem, "_TEMP", ".ifc");
    tempCopyPath = base;
    tempCopyCreated = place.descriptor >= 0;
    tempCopyRefusals.clear();
    tooSmall.insert(tooSmall.end(), place.refusals.begin(), place.refusals.end());
    for (const OwnFilePlace::Refusal& refusal : tooSmall) {
        if (!tempCopyRefusals.empty()) tempCopyRefusals += L"; ";
        tempCopyRefusals += ShownPath(PathToWide(refusal.folder.empty() ? std::string(".") : refusal.folder)) + L": " +
                            Utf8ToWide(refusal.reason.c_str());
    }
    if (!tempCopyCreated) return;  // reported by CheckTempCopyOpen
    tempCopyPath = PathToWide(place.path);
    // Made without the callback: a copy that cannot open is told by
    // CheckTempCopyOpen, as the reading of this file that it is.
    tempCopy = std::make_unique<FileStream::OutpoutFileStream>(place.descriptor, tempCopyPath, nullptr, bufferSize, 10);
    tempCopy->SetMessageCallback(messageCallback);
    tempCopy->MoveOnWhenFull(std::make_unique<OwnFileMover>(
        folders, place, stem, "_TEMP", ".ifc", nullptr,
        [this](const OwnFilePlace& moved) { tempCopyPath = PathToWide(moved.path); }));
}

bool StepParser::CheckTempCopyOpen() {
    if (tempCopy && tempCopy->IsOpen()) return true;
    // Only a copy that was made has a path worth naming; otherwise the
    // message says where it was tried and why each folder refused. A copy
    // without memory for its buffer is memory run out while this file is
    // read, and told as the reader tells it elsewhere. An entry refused
    // while its opening was read has been named with its own fault.
    const bool outOfMemory = tempCopy && tempCopy->BufferRefused();
    const bool refusedAlready =
        tokenizer && tokenizer->stream && tokenizer->stream->ReadFailureTold();
    if (messageCallback && !refusedAlready) {
        if (outOfMemory)
            messageCallback(std::string(), FileStream::NoMemoryToRead(filePath), 0);
        else if (tempCopyCreated)
            messageCallback(std::string(), L"Unable to create copy of file: \"" + ShownPath(tempCopyPath) + L"\"", 0);
        else
            messageCallback(std::string(),
                            L"Unable to create a temporary copy of file: \"" + ShownPath(filePath) + L"\" (" + tempCopyRefusals + L")",
                            0);
    }
    if (tokenizer) tokenizer->DeleteStatementTokens();
    state = kParserFailed;
    tempCopy.reset();
    RemoveTempCopy();
    return false;
}

bool StepParser::CloseTempCopy() {
    if (!tempCopy) return true;
    const bool written = tempCopy->Close();
    tempCopy.reset();
    return written;
}

void StepParser::RemoveTempCopy() {
    if (!tempCopyCreated) return;
    std::remove(PathFromWide(tempCopyPath).c_str());
    tempCopyCreated = false;
}

std::wstring StepParser::TempCopyFolder() const {
    const size_t separator = LastSeparator(tempCopyPath);
    return separator == std::wstring::npos ? std::wstring() : tempCopyPath.substr(0, separator + 1);
}

bool StepParser::CheckWrittenFoldersSpace() {
    if (!CheckDiskSpace(TempCopyFolder())) return false;
    if (outputFolder.empty() || outputFolder == TempCopyFolder()) return true;
    // An output folder that is not there yet is the writer's to report;
    // its free space cannot be known.
    std::error_code missing;
    if (!std::filesystem::is_directory(std::filesystem::path(PathFromWide(outputFolder)), missing)) return true;
    return CheckDiskSpace(outputFolder);
}

bool StepParser::PassesCheckpoint(uint32_t number) {
    const uint32_t reached = number / kMemoryReportInterval;
    if (reached <= checkpointsPassed) return false;
    checkpointsPassed = reached;
    return true;
}

bool StepParser::ParseBody(int fileCount) {
    Log* log = Log::Instance();
    log->muted = false;
    log->WriteLine(L"Parsing file...", false);
    if (!ReadFirstPass(fileCount)) return false;
    if (!log->muted) log->Write(L"Done.\n");

    tokenizer.reset();
    tempCopy.reset();  // written out and closed by ReadFirstPass

    if (!ReadSecondPass(fileCount)) {
        state = kParserCancelled;
        RemoveTempCopy();
        return false;
    }
    log->Write(L"Done.\n");
    RemoveTempCopy();
    RegisterMadeRecords();
    state = kParserParsed;
    return true;
}

void StepParser::KeepMadeRecord(IFC::IfcEntity* instance) {
    // Owned from now on, so that one a later reading replaces is freed
    // with the model.
    container->Own(instance);
    madeRecords[currentRecord].emplace_back(recordInstance, instance);
}

void StepParser::RegisterMadeRecords() {
    // Numbered after every record of the file, in the order of the records
    // that made them, so that no record of the file changes its number.
    for (const auto& [record, made] : madeRecords) {
        const IFC::IfcEntity* kept = container->FindByOriginalNumber(record);
        for (const auto& [owner, instance] : made)
            if (owner == kept) container->AddEntity(instance);
    }
    madeRecords.clear();
}

bool StepParser::SkipToStatementEnd() {
    // Normally the ")" closing the attribute list and the ";"; attributes that
    // the class did not read are passed over with them, as bytes: however
    // much junk a damaged record holds, it makes no tokens.
    StepTokenizer& reading = *tokenizer;
    // A ";" met behind the fence is still in the input.
    if (reading.statementFence && reading.peeked && reading.peeked->TypeCode() == kSemicolonToken) reading.peeked = nullptr;
    reading.statementFence = false;
    endingRecord = true;
    const bool ended = reading.SkipStatement();
    endingRecord = false;
    return ended;
}

void StepParser::BeginRecord(uint32_t number) {
    currentRecord = number;
    reportsInRecord = 0;
    recordEndedEarly = false;
    reportWithheld = false;
    tokenizer->statementFence = true;
}

std::wstring StepParser::InFile() const { return filePath.empty() ? std::wstring() : L" in \"" + ShownPath(filePath) + L"\""; }

std::wstring StepParser::ReadingTypeName() const {
    return readingInstance ? readingInstance->GetTypeName() : L"the record";
}

std::wstring StepParser::RecordAtLine() const {
    return L"Record #" + std::to_wstring(currentRecord) + InFile() + L" (line " + std::to_wstring(recordLine) + L")";
}

void StepParser::ReportCutRecord() {
    // The record's readers stopped at its ";" (or the end of the input)
    // before its closing bracket: what stood before it is kept, the
    // attributes it never reached are unset.
    if (CannotRead()) return;
    const int type = tokenizer->PeekToken()->TypeCode();
    if (!EndsStatement(type) || reportsInRecord > 0) return;
    ++reportsInRecord;
    if (!messageCallback) return;
    const std::wstring where = type == kSemicolonToken ? L"its \";\"" : L"the end of the file";
    messageCallback(std::string(),
                    RecordAtLine() + L" ends at " + where +
                        L" before its closing bracket; the values it holds are kept, the attributes after them are "
                        L"left unset.\n",
                    0);
}

bool StepParser::ReadFirstPass(int fileCount) {
    Log* log = Log::Instance();
    log->WriteLine(L"Reading first part of file...", false);
    fileSize = tokenizer->stream->Size();
    log->muted = true;
    log->flushAlways = true;

    PassMemory memory;
    FirstPassTally tally;
    copiedRecords.clear();
    copiedReports.clear();
    checkpointsPassed = 0;
    for (;;) {
        headDamage.clear();
        Token* token = tokenizer->NextToken();
        const int type = token->TypeCode();
        if (type == kEndOfFileToken) break;
        // Junk bytes before a statement are counted and reported as such;
        // the statement starts after them.
        if (type == kSemicolonToken || type == kUnknownSignToken) continue;
        if (type == kHeaderToken) {
            delete token;  // a second HEADER: its records are no instances
            tally.secondHeader = true;
            continue;
        }
        const int32_t line = tokenizer->line;
        if (const char* section = tokenizer->BeginsAddressedSection(token)) {
            if (!PassOverAddressedSection(section, line, tally)) break;
            continue;
        }
        if (type != kIdentifierToken) {
            if (!PassOverStatement(token, tally)) break;
            continue;
        }
        if (!ReadFirstPassRecord(static_cast<IdentifierToken*>(token)->number, memory, tally, fileCount)) return false;
    }
    ReportPassedOver(tally);
    if (!CheckFileWhole(tally)) {
        state = kParserFailed;
        CloseTempCopy();
        RemoveTempCopy();
        return false;
    }
    if (!CloseTempCopy()) {
        // The copy is incomplete: the second pass cannot be trusted with it.
        state = kParserFailed;
        RemoveTempCopy();
        return false;
    }
    if (tokenizer && tokenizer->stream && tokenizer->stream->ReadFailed()) {
        if (messageCallback) messageCallback(std::string(), L"Unable to read whole file: \"" + ShownPath(filePath) + L"\"", 0);
        state = kParserFailed;
        RemoveTempCopy();
        return false;
    }
    return !IsStopped();
}

bool StepParser::PassOverStatement(Token* first, FirstPassTally& tally) {
    const int type = first->TypeCode();
    const int32_t line = tokenizer->line;
    if (type == kEndIsoToken) {
        // Only the format's own end marker ends a file; another text there
        // is a damaged file.
        std::string text = static_cast<EndIsoToken*>(first)->text;
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
        if (text != "END-ISO-10303-21") tally.damagedEnd = text;
        tally.ended = tokenizer->SkipStatement();
        tally.cut = tally.cut || !tally.ended;
        tokenizer->DeleteStatementTokens();
        if (tally.ended && tally.damagedEnd.empty()) CheckAfterEnd(tally);
        return false;
    }
    const bool damagedHead = !headDamage.empty();
    // A statement whose instance name cannot be read names no instance: it
    // is passed over, the statements around it are read. The first few are
    // shown, the rest counted with the wrong arguments.
    if (damagedHead && ++wrongArgumentCounts[kDamagedHeadKind] <= kShownPerKind && messageCallback) {
        messageCallback(std::string(),
                        L"Error occurred" + InFile() + L". The statement on line " + std::to_wstring(line) +
                            L" has the damaged instance name \"" + ShownValue(PathToWide(headDamage)) + L"\"; it is passed over.\n",
                        0);
    }
    // "ENDSEC;", or a statement that is no instance: passed over whole, to
    // its ";".
    if (!tokenizer->SkipStatement()) {
        tally.cut = true;
    } else if (type != kEndsecToken && type != kDataToken && !damagedHead) {
        if (tally.otherStatements++ == 0) tally.firstOtherLine = line;
    }
    tokenizer->DeleteStatementTokens();
    return true;
}

bool StepParser::PassOverAddressedSection(const char* section, int32_t line, FirstPassTally& tally) {
    // A REFERENCE section's entries give names of this file ("#9000") to
    // instances of other files, which a merge has no way to reach: a
    // record that refers to such a name is read as one that refers to an
    // instance the file does not hold. An ANCHOR section's give names to
    // instances of this file for other files to refer to; the merged file
    // is another file, which holds none of them. Either is said once and
    // passed over.
    tokenizer->DeleteStatementTokens();
    const bool reference = std::string_view(section) == "REFERENCE";
    if (messageCallback) {
        messageCallback(std::string(),
                        L"The file \"" + ShownPath(filePath) + L"\" holds " +
                            (reference ? L"a REFERENCE" : L"an ANCHOR") + L" section (line " + std::to_wstring(line) +
                            (reference ? L"), whose entries name instances of other files: the section is passed over, "
                                         L"and a reference to one of its names is read as one to an instance the "
                                         L"file does not hold.\n"
                                       : L"), whose entries name its instances for other files to refer to: the "
                                         L"section is passed over and not written, and the instances it names are "
                                         L"read as any others.\n"),
                        kWarningSeverity);
    }
    bool cut = false;
    Token* end = tokenizer->PassAddressedSection(cut);
    const int type = end->TypeCode();
    tally.cut = tally.cut || cut;
    // Where its ENDSEC is missing, the statement that stands instead is
    // read as it would be after the section; the end of the input leaves
    // the file not whole, which the end of the pass says.
    if (type == kEndIsoToken || type == kDataToken) return PassOverStatement(end, tally);
    return true;
}

void StepParser::CheckAfterEnd(FirstPassTally& tally) {
    // Bytes that begin no token after the end (NULs a writer padded the
    // file with) are what follows the end as much as a token is: they are
    // told in this one report, not counted as passed over too.
    const uint64_t junkBefore = tokenizer->unrecognisedBytes;
    const int32_t firstJunkLine = tokenizer->firstUnrecognisedLine;
    int type = kEndOfFileToken;
    bool junk = false;
    int32_t line = 0;
    for (;;) {
        tokenizer->unrecognisedBytes = 0;
        Token* next = tokenizer->NextToken();
        type = next->TypeCode();
        junk = tokenizer->unrecognisedBytes > 0;
        line = junk ? tokenizer->firstUnrecognisedLine : tokenizer->line;
        // The signatures of the file stand after its end: they sign the
        // bytes before them, which the written file does not repeat.
        auto* name = TokenAs<EntityNameToken>(next);
        const bool signature = !junk && name && name->name == "SIGNATURE";
        if (type == kHeaderToken) delete next;
        tokenizer->DeleteStatementTokens();
        if (!signature || !tokenizer->PassSignatureSection()) break;
        if (messageCallback) {
            messageCallback(std::string(),
                            L"The file \"" + ShownPath(filePath) + L"\" holds a SIGNATURE section (line " +
                                std::to_wstring(line) +
                                L"), which signs the file as it stands: the section is passed over and not written, "
                                L"since no written file is the file signed.\n",
                            kWarningSeverity);
        }
    }
    tokenizer->unrecognisedBytes = junkBefore;
    tokenizer->firstUnrecognisedLine = firstJunkLine;
    if (type == kEndOfFileToken && !junk) return;
    tally.trailing = true;
    if (messageCallback) {
        messageCallback(std::string(),
                        L"The file \"" + ShownPath(filePath) + L"\" holds more after its \"END-ISO-10303-21;\" (from line " +
                            std::to_wstring(line) + L"); what follows the end is not read.\n",
                        0);
    }
}

bool StepParser::ReadFirstPassRecord(uint32_t number, PassMemory& memory, FirstPassTally& tally, int fileCount) {
    Log* log = Log::Instance();
    recordLine = tokenizer->line;
    const size_t reportsBefore = copiedReports.size();

    bool leftOut = false;
    IFC::IfcEntity* instance = CreateEntity(number, memory, tally, leftOut);
    if (leftOut) {
        copiedReports.resize(reportsBefore);
        tokenizer->DeleteStatementTokens();
        return true;
    }
    if (instance && IsStopped()) {
        // Cancelled while this statement was read: it is not kept.
        IFC::DestroyEntity(instance);
        instance = nullptr;
    }
    if (!instance) {
        quietLevel = 2;
        AskCancel();
        quietLevel = 0;
        if (messageCallback) {
            messageCallback(std::string(),
                            L"Unable to read entity, marker #" + std::to_wstring(number) + InFile() +
                                L". Parsing will be terminate.\n",
                            0);
        }
        state = kParserFailed;
        CloseTempCopy();
        RemoveTempCopy();
        return false;
    }
    ReportCutRecord();

    // A number the file gives twice: its first instance stays. Said as its
    // own kind of report, so that a file with thousands of them is not
    // drowned in messages and questions.
    const bool duplicate = container->FindByOriginalNumber(number) != nullptr;
    if (duplicate) {
        ReportCase(L"Entity duplicated",
                   L"Entity duplicated: #" + std::to_wstring(number) +
                       L". This record is left out; the first record of the number is kept.",
                   0, L"entity numbers used twice");
    } else {
        container->AddEntityByOrginalNumber(instance, number);
    }
    if (!SkipToStatementEnd()) tally.cut = true;
    if (duplicate) {
        // The first instance of the number stays; this one is dropped and
        // its statement is never read again (pass 2 would read it into the
        // first instance).
        IFC::DestroyEntity(instance);
        instance = nullptr;
    }

    if (PassesCheckpoint(number)) {
        log->muted = false;
        ReportMemoryStatus();
        log->WriteLine(L"System disk free space (GB): " + std::to_wstring(FreeDiskSpaceGiB(TempCopyFolder())), false);
        if (!CheckWrittenFoldersSpace()) {
            AskCancel();
            return false;
        }
        log->muted = true;
    }

    if (forwardReference && !duplicate && tempCopy) {
        // Read again by the second pass: that pass gives the record's
        // messages the record's own line, and does not repeat those this
        // pass gave.
        tempCopy->WriteString(tokenizer->stream->GetCurrentStatement());
        tempCopy->WriteString("\n");
        copiedRecords.push_back({recordLine, static_cast<uint32_t>(reportsBefore)});
    } else {
        copiedReports.resize(reportsBefore);
    }
    forwardReference = false;
    if (instance) AssignSpecialEntities(instance, memory);

    if (!ReportProgress(tokenizer.get(), false, fileCount)) {
        state = kParserCancelled;
        return false;
    }
    tokenizer->DeleteStatementTokens();
    if (instance) lastEntityNumber = instance->marker;
    return true;
}

void StepParser::ReportPassedOver(const FirstPassTally& tally) {
    if (!messageCallback) return;
    if (tokenizer && tokenizer->unrecognisedBytes > 0) {
        // Junk is passed over, but a file holding it is damaged: the user
        // hears of it once, with where it starts.
        messageCallback(std::string(),
                        L"Unrecognised bytes passed over" + InFile() + L": " +
                            std::to_wstring(tokenizer->unrecognisedBytes) + L", the first on line " +
                            std::to_wstring(tokenizer->firstUnrecognisedLine) + L".\n",
                        0);
    }
    if (tally.otherStatements > 0) {
        messageCallback(std::string(),
                        L"Statements that are no instance passed over" + InFile() + L": " +
                            std::to_wstring(tally.otherStatements) + L", the first on line " +
                            std::to_wstring(tally.firstOtherLine) + L".\n",
                        0);
    }
    if (tally.secondHeader) {
        messageCallback(std::string(), L"A second HEADER section" + InFile() + L" is passed over.\n", kWarningSeverity);
    }
}

bool StepParser::CheckFileWhole(const FirstPassTally& tally) {
    if (IsStopped() || !tokenizer || !tokenizer->stream) return true;
    // A file that ends before its "END-ISO-10303-21;", inside a statement,
    // or with another end marker is not whole: what it would have held
    // further is missing, so it must not be taken as the model. The same
    // for a file whose size changed while it was read (what follows an
    // end marker is not read, so only its size tells there).
    FileStream::InputStream& stream = *tokenizer->stream;
    // A source the stream refused and named the fault of ends where it was
    // refused: its end and its size say nothing more of it.
    if (stream.ReadFailureTold()) return false;
    const int64_t sizeNow = stream.Size();
    const bool readToTheEnd = !tally.trailing && tally.damagedEnd.empty();
    const bool resized = fileSize >= 0 && (sizeNow != fileSize || (readToTheEnd && stream.Tell() != fileSize));
    std::wstring reason;
    if (resized) {
        reason = L"its size changed while it was read (" + std::to_wstring(fileSize) + L" bytes, then " +
                 std::to_wstring(sizeNow) + L")";
    } else if (tokenizer->nameCutOnLine > 0) {
        reason = L"it ends inside the statement on line " + std::to_wstring(tokenizer->nameCutOnLine) +
                 L", after the \"#\" of its instance name";
    } else if (tally.cut && !tally.cutBeforeRecord.empty()) {
        reason = L"it ends inside the statement of " + tally.cutBeforeRecord + L", before its values";
    } else if (tally.cut) {
        reason = L"it ends inside a statement";
    } else if (!tally.damagedEnd.empty()) {
        reason = L"it ends with \"" + Widen(tally.damagedEnd) + L";\" where \"END-ISO-10303-21;\" belongs";
    } else if (!tally.ended) {
        reason = L"it ends before its \"END-ISO-10303-21;\"";
    } else {
        return true;
    }
    if (messageCallback) messageCallback(std::string(), NotWholeMessage(filePath, reason), 0);
    return false;
}

void StepParser::SetUpTokenizer() {
    tokenizer->longestText = longestText;
    tokenizer->damageCallback = [this](TokenDamage damage, std::string_view text) { ReportDamagedToken(damage, text); };
}

void StepParser::ReportDamagedToken(TokenDamage damage, std::string_view text) {
    if (damage == TokenDamage::MissingSemicolon) {
        ReportMissingSemicolon(text);
        return;
    }
    if (tokenizer->ReadingHeader()) {
        ReportHeaderDamage(damage, text);
        return;
    }
    if (!tokenizer->statementFence) {
        // Between records: the damaged name of the statement about to be
        // passed over.
        if (damage == TokenDamage::InstanceName && headDamage.empty()) headDamage.assign(text);
        return;
    }
    if (damage == TokenDamage::PointFirst) {
        // Nothing is lost: the number is read as meant, and noted once.
        ReportLeftOut(
            L"reals without a digit before their point (read as their numbers)",
            [text] {
                return L"the real \"" + Widen(std::string(text)) +
                       L"\" has no digit before its point, as the format wants one; it is read as the number it means.";
            },
            2);
        return;
    }
    // What each damage is said to be, and how its text is shown (an empty
    // position and a missing comma have none; a NUL is not shown).
    struct Said {
        const wchar_t* kind;
        const wchar_t* textShownAs;
    };
    static const Said kSaid[] = {
        {L"Expected: a value. Got: an empty position, read as unset (\"$\").", nullptr},
        {L"Expected: a comma between two values. Got: none; both values are read.", nullptr},
        {L"Expected: a number. Got: a damaged number, read as unset (\"$\").", L"It is written \""},
        {L"Expected: an enumeration value. Got: one without its closing dot, read as unset (\"$\").",
         L"It is written \""},
        {L"Expected: an instance name. Got: a damaged one, read as unset (\"$\").", L"It is written \""},
        {L"Expected: a string. Got: one holding a NUL character, which is left out of it.", nullptr},
        {L"Expected: a string. Got: one longer than the reader takes, not kept and read as unset (\"$\").", nullptr},
        {L"Expected: a string escape of the format (\\X\\ with two hexadecimal digits, or \\X2\\ or \\X4\\ "
         L"with groups of four or eight, closed by \\X0\\). Got: a damaged one, which makes no character; the "
         L"string keeps it as its text.",
         L" keeps it as the text \""},
        {L"Expected: an enumeration value. Got: one with a blank inside its dots, read as unset (\"$\").",
         L"It is written \""},
        {L"Expected: a comma or the end of the record. Got: a closing bracket before more values; the bracket is "
         L"passed over and the values after it are read in their places.",
         nullptr},
        {L"Expected: a value. Got: a number or binary longer than the reader takes, not kept and read as "
         L"unset (\"$\").",
         nullptr},
        {L"Expected: a comma or the end of the record. Got: a closing bracket before a value without its comma; the "
         L"bracket is passed over and the values are read in their places, as if the comma stood there.",
         nullptr},
    };
    const Said& said = kSaid[static_cast<int>(damage)];
    std::wstring detail;
    switch (damage) {
        case TokenDamage::LongText:
        case TokenDamage::LongToken:
            detail = L"Record #" + std::to_wstring(currentRecord) + L" holds a " +
                     (damage == TokenDamage::LongText ? L"text" : L"value") + L" of more than " +
                     std::to_wstring(tokenizer->longestText) + L" characters.";
            break;
        case TokenDamage::StringEscape:
            detail = L"Record #" + std::to_wstring(currentRecord);
            [[fallthrough]];
        default:
            // The text is the file's: escaped, so that it cannot break the line.
            if (said.textShownAs) detail += said.textShownAs + ShownValue(PathToWide(text)) + L"\".";
            break;
    }
    ShowWrongArgument(said.kind, detail, 0);
}

// The header's texts describe the file, not the model: what damage does to
// one is said as a warning naming the file, without a question, since the
// model's records are not touched.
void StepParser::ReportHeaderDamage(TokenDamage damage, std::string_view text) {
    std::wstring what;
    switch (damage) {
        case TokenDamage::LongText:
            what = L"holds more than " + std::to_wstring(tokenizer->longestText) +
                   L" characters, more than the reader takes; it is not kept, and the header value is written empty.";
            break;
        case TokenDamage::StringEscape:
            what = L"holds a damaged string escape, which makes no character; the text keeps it as the text \"" +
                   ShownValue(PathToWide(text)) + L"\".";
            break;
        case TokenDamage::NulCharacter:
            what = L"holds a NUL character, which is left out of it.";
            break;
        default:
            return;  // the header's other values are not kept
    }
    ReportCase(L"A damaged text in the header", L"a text in the header " + what, kWarningSeverity, nullptr);
}

void StepParser::ReportMissingSemicolon(std::string_view head) {
    const std::wstring kind = L"A statement without its \";\"";
    if (++caseCounts[kind] > kShownPerKind || !messageCallback) return;
    const std::wstring next = L"the next statement \"" + Widen(std::string(head)) + L"\" on line " +
                              std::to_wstring(tokenizer->line + lineShift);
    const bool inRecord = endingRecord || tokenizer->statementFence;
    const std::wstring statement = inRecord ? RecordAtLine() : L"The statement before " + next + InFile();
    messageCallback(std::string(),
                    statement + L" has no \";\" before " + (inRecord ? next : L"it") +
                        L"; the statement ends there and the next one is read.\n",
                    0);
}

IFC::IfcEntity* StepParser::CreateEntity(uint32_t number, PassMemory& memory, FirstPassTally& tally, bool& leftOut) {
    BeginRecord(number);
    tokenizer->NextToken();  // "="
    Token* token = tokenizer->NextToken();
    auto* name = TokenAs<EntityNameToken>(token);
    // The input ends after the record's number, where its class name
    // belongs, inside the name (a name it cuts is none) or before the
    // bracket of its values: no record began, so none is reported as cut
    // with values kept; the end of the pass says where the file is cut.
    if (token->TypeCode() == kEndOfFileToken ||
        (name && tokenizer->PeekToken()->TypeCode() == kEndOfFileToken)) {
        tally.cut = true;
        tally.cutBeforeRecord = L"record #" + std::to_wstring(number) + L" (line " + std::to_wstring(recordLine) + L")";
        leftOut = true;
        return nullptr;
    }
    if (!name) {
        ReportWrongArgument(L"EntityNameToken", token->GetName(), 0);
        if (token->TypeCode() == kHeaderToken) delete token;
        return nullptr;
    }
    EntityCreator creator = nullptr;
    RecordType type = RecordType::Unknown;
    if (memory.lastCreator && name->name == memory.lastName) {
        creator = memory.lastCreator;
        type = memory.lastType;
    } else if (const auto found = creatorMap.find(name->name); found != creatorMap.end()) {
        creator = found->second;
        type = memory.recordTypes.Get(creator, [this, creator] {
            // Defined types and abstract entities are registered too (a
            // typed value, an inline instance is made through them); what
            // the class is tells whether a record may have it.
            IFC::IfcEntity* probe = creator(&container->pool);
            RecordType what = RecordType::Entity;
            if (probe && !probe->IsComplexType()) {
                what = RecordType::DefinedType;
            } else if (IFC::IsOfKind(probe, IFC::kAbstractClass)) {
                what = RecordType::AbstractEntity;
            }
            IFC::DestroyEntity(probe);
            return what;
        });
        memory.lastName = name->name;
        memory.lastCreator = creator;
        memory.lastType = type;
    }
    if (type != RecordType::Entity) {
        leftOut = LeaveOutRecord(number, name->name, type);
        return nullptr;
    }
    IFC::IfcEntity* instance = creator(&container->pool);
    if (!instance) return nullptr;
    instance->marker = static_cast<int32_t>(number);
    if (number == 0 && messageCallback) {
        messageCallback(std::string(),
                        L"Record #0" + InFile() + L" (line " + std::to_wstring(recordLine) +
                            L"): SetMarker error: Marker has to be > 0. The record is given the next free number.\n",
                        0);
    }
    tokenizer->NextToken();  // "("
    if (!ReadEntityAttributes(instance)) {
        IFC::DestroyEntity(instance);  // registered nowhere yet
        return nullptr;
    }
    ReportExtraAttributes(instance);
    return instance;
}

bool StepParser::LeaveOutRecord(uint32_t number, const std::string& typeName, RecordType type) {
    tokenizer->statementFence = false;
    if (!tokenizer->SkipStatement()) {
        // A type name cut by the end of the file names no type: the file
        // is cut short.
        if (messageCallback) messageCallback(std::string(), NotWholeMessage(filePath, L"it ends inside a statement"), 0);
        return false;
    }
    // Said which record and why its type has no instance: files of earlier
    // drafts of a schema use types the release removed, and exporters write
    // defined types and abstract entities as records of their own.
    const std::wstring name = Widen(typeName);
    const std::wstring schema = selectedSchema.empty() ? L"the file's schema" : L"schema " + selectedSchema;
    std::wstring what;
    switch (type) {
        case RecordType::DefinedType:
            what = L"a defined type of " + schema + L", not an entity";
            break;
        case RecordType::AbstractEntity:
            what = L"an abstract entity of " + schema + L", which no record may instantiate";
            break;
        default:
            what = L"which " + schema + L" does not have";
            break;
    }
    const std::wstring message = (type == RecordType::Unknown ? L"Entity named: " + name + L" not found. " : std::wstring()) +
                                 L"Record #" + std::to_wstring(number) + L" is of type " + name + L", " +
                                 what + L"; the record is left out, and references to it are reported as dangling.";
    // The first few of each type of record are shown, the rest counted.
    ReportCase(L"Records of type " + name + L" left out", message, 0);
    return true;
}

void StepParser::ReportExtraAttributes(IFC::IfcEntity* instance) {
    // The class has read all it has: what stands before the ")" that closes
    // the record are attributes it does not have (a file of a later draft of
    // the schema). They are passed over with the rest of the statement.
    if (CannotRead()) return;
    const int type = tokenizer->PeekToken()->TypeCode();
    if (type == kCloseBracketToken || EndsStatement(type)) return;
    const std::wstring name = instance->GetTypeName();
    ReportLeftOut(L"attributes beyond those of " + name,
                  L"the record has more attributes than class " + name + L" has; the further ones are left out.");
}

bool StepParser::ShowsLeftOut(const std::wstring& kind) {
    // A record read again for a forward reference counts its values once.
    if (!NewInRecord(kind, true)) return false;
    return ++leftOutCounts[kind] == 1 && messageCallback;
}

void StepParser::ShowLeftOut(const std::wstring& detail, int severity) {
    messageCallback(std::string(),
                    RecordAtLine() + L": " + detail +
                        L" Later records with the same are counted, not shown.\n",
                    severity);
}

void StepParser::ReportLeftOutTotals() {
    if (!messageCallback) return;
    for (const auto& [kind, count] : leftOutCounts) {
        if (count < 2) continue;
        messageCallback(std::string(),
                        L"Left out in " + std::to_wstring(count) + L" places in all" + InFile() + L": " + kind + L".\n", 2);
    }
    leftOutCounts.clear();
    for (const auto& [type, count] : shortRecordCounts) {
        if (count < 2) continue;
        messageCallback(std::string(),
                        L"Written with their missing attributes unset" + InFile() + L": " + std::to_wstring(count) +
                            L" records of class " + type + L" that close before its attributes end.\n",
                        2);
    }
    shortRecordCounts.clear();
    for (const auto& [kind, count] : wrongArgumentCounts) {
        if (count <= kShownPerKind) continue;
        messageCallback(std::string(),
                        L"Wrong argument" + InFile() + L" in " + std::to_wstring(count) + L" records in all, the first " +
                            std::to_wstring(kShownPerKind) + L" shown: " + kind + L"\n",
                        0);
    }
    wrongArgumentCounts.clear();
    for (const auto& [kind, count] : caseCounts) {
        if (count <= kShownPerKind) continue;
        messageCallback(std::string(),
                        kind + L": " + std::to_wstring(count) + L" records in all" + InFile() + L", the first " +
                            std::to_wstring(kShownPerKind) + L" shown.\n",
                        0);
    }
    caseCounts.clear();
}

void StepParser::ReportCase(const std::wstring& kind, const std::wstring& message, int severity,
                            const wchar_t* question) {
    if (!NewInRecord(kind, true)) return;
    if (++caseCounts[kind] > kShownPerKind) return;
    if (messageCallback) {
        const bool inRecord = tokenizer && tokenizer->statementFence;
        const std::wstring where = inRecord           ? RecordAtLine() + L": "
                                   : filePath.empty() ? std::wstring()
                                                      : L"In \"" + ShownPath(filePath) + L"\": ";
        messageCallback(std::string(), where + message + L"\n", severity);
    }
    if (!question || !askedQuestions.insert(question).second) return;
    reportWithheld = false;
    AskCancel();
}

IFC::IfcEntity* StepParser::ReadEntityAttributes(IFC::IfcEntity* instance) {
    readingInstance = instance;
    recordInstance = instance;
    // What an earlier reading of the record made is replaced by this one's.
    if (const auto made = madeRecords.find(currentRecord); made != madeRecords.end())
        std::erase_if(made->second, [instance](const auto& entry) { return entry.first == instance; });
    try {
        instance->ReadAttributes(*this);
        return instance;
    } catch (const std::bad_alloc&) {
        // Nothing read after this would be whole: the reading ends here, told once.
        state = kParserFailed;
        if (tokenizer) tokenizer->Abort();
        if (messageCallback)
            messageCallback(std::string(),
                            FileStream::NoMemoryToRead(filePath) + L" (record #" + std::to_wstring(instance->marker) + L")",
                            0);
    } catch (const std::exception& error) {
        state = kParserFailed;
        const char* text = error.what();
        const std::wstring what = text && *text ? Widen(text) : std::wstring(L"Unknown exception");
        if (messageCallback) {
            messageCallback(std::string(),
                            L"Error occurred while reading entity: #" + std::to_wstring(instance->marker) + InFile() +
                                L".\n" + what,
                            0);
        }
    } catch (...) {
        if (messageCallback) {
            messageCallback(std::string(),
                            L"Unknown error occurred while reading entity: #" + std::to_wstring(instance->marker) +
                                InFile(),
                            0);
        }
    }
    return nullptr;
}

void StepParser::AssignSpecialEntities(IFC::IfcEntity* instance, PassMemory& memory) {
    // Which of the special types the instance's class is (-1: none), found
    // once per class while one of them is still to be met.
    int kind = -1;
    if (!unitAssignment || !ownerHistory || !project || !site) {
        const wchar_t* name = instance->GetTypeName();
        kind = memory.specialKinds.Get(name, [this, name]() -> int8_t {
            for (size_t k = 0; k < specialTypeNames.size(); ++k)
                if (specialTypeNames[k] == name) return static_cast<int8_t>(k);
            return -1;
        });
    }
    if (!unitAssignment && kind == 0) {
        if (auto* assignment = dynamic_cast<IFC::VirtualIfcUnitAssignment*>(instance)) {
            unitAssignment = assignment;
            assignment->VirtualIfcUnitAssignment::entityNumber = instance->marker;
            return;
        }
    }
    if (!ownerHistory && kind == 3) {
        ownerHistory = instance;
        return;
    }
    if (!project && kind == 1) {
        if (auto* found = dynamic_cast<IFC::IfcProjectVirtual*>(instance)) {
            project = found;
            return;
        }
    }
    if (!site && kind == 2) {
        if (auto* found = dynamic_cast<IFC::IfcSiteVirtual*>(instance)) {
            site = found;
            return;
        }
    }
    // Units and properties carry their number in their own part.
    if (auto* unit = IFC::ClassCast<IFC::IfcUnit>(instance)) {
        unit->IfcUnit::entityNumber = instance->marker;
    } else if (auto* property = IFC::ClassCast<IFC::VIfcProperty>(instance)) {
        property->entityNumber = instance->marker;
    }
}

bool StepParser::ReadSecondPass(int fileCount) {
    Log* log = Log::Instance();
    log->muted = false;
    log->WriteLine(L"Reading second part of file...", false);

    // The copy is the reader's own: memory that runs out reading it back is
    // told naming the input the user gave, as anywhere else in its reading.
    tokenizer = std::make_unique<StepTokenizer>(tempCopyPath, bufferSize, messageCallback, filePath);
    SetUpTokenizer();
    readingSerial = nextReadingSerial++;
    fileSize = tokenizer->stream ? tokenizer->stream->Size() : -1;
    everyInstanceRead = true;

    const int64_t last = lastEntityNumber;
    checkpointsPassed = 0;
    size_t copied = 0;  // the statement's place among those the first pass copied
    readingSecondPass = true;
    int step = 1;
    auto threshold = [last](int i) { return static_cast<int64_t>(std::ceil(static_cast<double>(last) * i / 100.0)); };
    int64_t nextReport = threshold(step);

    for (;;) {
        Token* token = tokenizer->NextToken();
        const int type = token->TypeCode();
        if (type == kEndOfFileToken) break;
        if (type == kHeaderToken) {
            delete token;
            continue;
        }
        if (type == kIdentifierToken) {
            const uint32_t number = static_cast<IdentifierToken*>(token)->number;
            while (step <= 100 && static_cast<int64_t>(number) >= nextReport) {
                log->ReportEntity(static_cast<int>(number));
                ++step;
                nextReport = threshold(step);
            }
            if (PassesCheckpoint(number) && !CheckWrittenFoldersSpace()) {
                // Told once: the reading stops here.
                quietLevel = 2;
                AskCancel();
                break;
            }
            BeginRecord(number);
            if (copied < copiedRecords.size()) {
                const CopiedRecord& record = copiedRecords[copied];
                lineShift = record.line - tokenizer->line;
                recordLine = record.line;
                pendingReports = record.firstReport;
                pendingReportsEnd = ++copied < copiedRecords.size() ? copiedRecords[copied].firstReport
                                                                    : static_cast<uint32_t>(copiedReports.size());
                // The first pass spoke for this record already (its wrong
                // arguments; the counted kinds' keys have their low bit set).
                reportsInRecord = 0;
                for (uint32_t i = pendingReports; i < pendingReportsEnd; ++i)
                    reportsInRecord += (copiedReports[i] & 1) == 0 ? 1 : 0;
            }
            tokenizer->NextToken();  // "="
            tokenizer->NextToken();  // the type name
            IFC::IfcEntity* instance = container->FindByOriginalNumber(number);
            tokenizer->NextToken();  // "("
            if (instance && !IsStopped() && !ReadEntityAttributes(instance)) state = kParserFailed;
            pendingReports = pendingReportsEnd = 0;
            if (IsStopped()) break;
            // Attributes beyond the class's (reported by the first pass) are
            // passed over whole: a reference among them is no record's start.
            SkipToStatementEnd();
        }
        if (!ReportProgress(tokenizer.get(), true, fileCount)) {
            AskCancel();
            state = kParserCancelled;
            tokenizer->DeleteStatementTokens();
            break;
        }
        tokenizer->DeleteStatementTokens();
    }
    ReportProgress(tokenizer.get(), true, fileCount);
    forwardReference = false;
    lineShift = 0;
    readingSecondPass = false;
    copiedRecords = {};
    copiedReports = {};
    everyInstanceRead = false;

    const bool failed = state == kParserFailed || state == kParserCancelled || tokenizer->aborted ||
                        (tokenizer->stream && tokenizer->stream->ReadFailed());
    tokenizer.reset();
    if (failed) return false;
    log->muted = false;
    return true;
}

// ---------------------------------------------------------------------------
// Progress

bool StepParser::ReportProgress(StepTokenizer* reading, bool secondPass, int fileCount) {
    reportWithheld = false;
    const bool newReading = throttle.reading != readingSerial;
    const int64_t position = reading && reading->stream ? reading->stream->Tell() : -1;
    // The clock is read once every few statements: a statement takes a
    // microsecond, the throttle counts in tens of milliseconds.
    if (!newReading && position >= throttle.position && position - throttle.position < kThrottleBytes &&
        (++throttle.uncounted & 63) != 0)
        return true;
    const int64_t now = NowNanoseconds();
    if (newReading) {
        throttle.reading = readingSerial;
        throttle.position = 0;
        throttle.time = now - 1'000'000'000;
    }
    const int64_t previous = position < throttle.position ? 0 : throttle.position;
    const int64_t moved = position - previous;
    if (now - throttle.time < kThrottleNanoseconds && moved < kThrottleBytes) return true;
    throttle.time = now;
    throttle.position = position;

    if (secondPass) return UpdateProgress(position, static_cast<int>(std::trunc(5.0 / std::max(fileCount, 1))));

    progressPercent = fileSize > 0 ? static_cast<int32_t>(position * 100 / fileSize) : progressPercent + 1;
    if (progressPercent < reportedPercent) reportedPercent = 0;
    if (progressPercent > reportedPercent) {
        if (!progressCallback(progressPercent, 0, nullptr, false, 100) && AskCancel()) return false;
        reportedPercent = progressPercent;
    }
    return true;
}

bool StepParser::UpdateProgress(int64_t position, int weight) {
    progressPercent = fileSize > 0 ? static_cast<int32_t>(position * 100 / fileSize) : progressPercent + 1;
    if (progressPercent < reportedPercent) reportedPercent = 0;
    if (progressPercent > reportedPercent) {
        if (!progressCallback(progressPercent, weight, nullptr, weight > 0, 100) && AskCancel()) return false;
        reportedPercent = progressPercent;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The protocol of the attribute readers

bool StepParser::IsUnsetParameter(Position position) {
    if (CannotRead()) return false;
    Token* token = tokenizer->PeekToken();
    const int type = token->TypeCode();
    unsetAtStatementEnd = false;
    if (type == kEmptyParameterToken) {
        const bool derivedMark = static_cast<EmptyParameterToken*>(token)->derivedMark;
        tokenizer->NextToken();
        if (derivedMark && position == Position::Optional) ReportDerivedMark();
        return true;
    }
    // The end of the record (or of the input) before its values: those not
    // reached are unset, and the record says so once.
    unsetAtStatementEnd = EndsStatement(type);
    if (type == kCloseBracketToken) {
        ReportRecordEndsEarly();
        return true;
    }
    return unsetAtStatementEnd;
}

void StepParser::ReportRecordEndsEarly() {
    // A value read on its own (outside a record) has no class to count by.
    if (CannotRead() || !tokenizer->statementFence || tokenizer->PeekToken()->TypeCode() != kCloseBracketToken ||
        tokenizer->Depth() != 0)
        return;
    // Said once for the record; the attributes after this one are unset
    // without a word each.
    unsetAtStatementEnd = true;
    if (recordEndedEarly) return;
    recordEndedEarly = true;
    const std::wstring type = ReadingTypeName();
    // A record read again for a forward reference counts once.
    if (!NewInRecord(L"records with fewer attributes than their class " + type, true)) return;
    if (++shortRecordCounts[type] == 1 && messageCallback)
        ShowLeftOut(L"the record closes before the attributes of class " + type +
                        L" end; those it does not give are unset (\"$\").",
                    0);
}

void StepParser::ReportDerivedMark() {
    if (IsStopped()) return;
    // Nothing is lost ("*" gives no value there, as "$" does), so this is
    // logged, not an error. It is not silent: "*" where the class derives
    // nothing is a fault of the writing program, and the written file says
    // "$" in its place.
    const std::wstring type = ReadingTypeName();
    ReportLeftOut(
        L"\"*\" in optional attributes of class " + type + L" that it does not derive (written \"$\")",
        [&type] {
            return L"the file gives \"*\", the mark of a derived value, for an optional attribute of class " + type +
                   L" that the class does not derive; the attribute is unset and written \"$\".";
        },
        2);
}

bool StepParser::IsListEnd() {
    if (CannotRead()) return true;
    // The end of the record (its ";") or of the input also ends a list, so
    // that a list cut short cannot take the statements after it.
    const int type = tokenizer->PeekToken()->TypeCode();
    return type == kCloseBracketToken || EndsStatement(type);
}

std::wstring StepParser::DescribeTokenName(const std::wstring& name) {
    if (name == L"EmptyParameterToken") return L"empty argument";
    if (name == L"EnumerationToken") return L"enumeration value";
    if (name == L"EntityNameToken") return L"entity name";
    if (name == L"CloseBracketToken") return L"closing bracket";
    return name;
}

bool StepParser::NewInRecord(const std::wstring& kind, bool counted) {
    if (!tokenizer || !tokenizer->statementFence) return true;  // a value read on its own
    // The same report read again gives the same key.
    const int32_t index = tokenizer->attributeIndex;
    const uint64_t key = ((std::hash<std::wstring>()(kind) * 31 + static_cast<uint64_t>(index)) << 1) | (counted ? 1 : 0);
    if (readingSecondPass) {
        // A report the first pass gave for this record is not given again.
        for (uint32_t i = pendingReports; i < pendingReportsEnd; ++i) {
            if (copiedReports[i] != key) continue;
            copiedReports[i] = copiedReports[pendingReports++];
            return false;
        }
    } else {
        copiedReports.push_back(key);
    }
    return true;
}

bool StepParser::ShowsReport(const std::wstring& kind, int32_t) {
    if (!tokenizer || !tokenizer->statementFence) {
        ++wrongArgumentRecords;
        return true;  // a value read on its own
    }
    if (!NewInRecord(kind, false)) return false;
    // One report per record: what follows a damage in the same record
    // mostly follows from it. Of each kind only the first few are shown;
    // the rest are counted and summed up at the end.
    if (reportsInRecord++ > 0) return false;
    ++wrongArgumentRecords;
    return ++wrongArgumentCounts[kind] <= kShownPerKind;
}

void StepParser::ReportWrongArgument(const std::wstring& expected, const std::wstring& found, int severity) {
    // The record's own closing bracket where a value belongs: the record
    // gives fewer values than its class has, said once for the record with
    // its line, not as a wrong argument of each attribute it lacks.
    if (found == L"CloseBracketToken" && tokenizer && tokenizer->statementFence && tokenizer->peeked &&
        tokenizer->peeked->TypeCode() == kCloseBracketToken && tokenizer->Depth() == 0) {
        ReportRecordEndsEarly();
        reportWithheld = true;  // nothing to ask about
        return;
    }
    if (reportsInRecord > 0 && pendingReports == pendingReportsEnd && tokenizer && tokenizer->statementFence) {
        // A record's further reports are not shown: nothing to compose.
        ++reportsInRecord;
        reportWithheld = true;
        return;
    }
    ShowWrongArgument(L"Expected: " + DescribeTokenName(expected) + L". Got: " + DescribeTokenName(found) + L".",
                      std::wstring(), severity);
}

void StepParser::ShowWrongArgument(const std::wstring& kind, const std::wstring& detail, int severity) {
    if (reportsInRecord > 0 && pendingReports == pendingReportsEnd && tokenizer && tokenizer->statementFence) {
        ++reportsInRecord;
        reportWithheld = true;
        return;
    }
    const int32_t index = tokenizer ? tokenizer->attributeIndex : 0;
    const int32_t line = tokenizer ? tokenizer->line + lineShift : 0;
    const bool shown = ShowsReport(kind, index);
    // The cancel question that follows is asked once per file for all the
    // wrong arguments, whatever their kinds.
    reportWithheld = !shown || !askedQuestions.insert(kWrongArgumentQuestion).second;
    if (!shown) return;
    const std::wstring message = L"Error occurred" + InFile() + L". Wrong argument(" + std::to_wstring(index) +
                                 L"). Line: " + std::to_wstring(line) + L".\n" + kind + L"\n" +
                                 (detail.empty() ? std::wstring() : detail + L"\n");
    Log* log = Log::Instance();
    log->WriteLine(std::wstring(), false);
    if (messageCallback) messageCallback(std::string(), message, severity);
    log->Unindent();
}

bool StepParser::AskCancel() {
    // After a report that was counted, not shown, there is nothing to ask about.
    if (reportWithheld && quietLevel < 2) {
        reportWithheld = false;
        return false;
    }
    if (quietLevel < 2 && !AskCancelQuestion(localisedTexts)) return false;
    quietLevel = 2;
    Log* log = Log::Instance();
    log->muted = false;
    log->WriteLine(L"Parsing CANCELED", false);
    Abort();
    return true;
}

void StepParser::Abort() {
    if (tokenizer) {
        tokenizer->Abort();
        tokenizer->DeleteStatementTokens();
    }
    tempCopy.reset();
    RemoveTempCopy();
}

// ---------------------------------------------------------------------------
// Readers of simple values

namespace {

bool IsNumberToken(Token* token) {
    const int type = token->TypeCode();
    return type == kRealDataTypeToken || type == kIntegerDataTypeToken;
}

bool IsStringToken(Token* token) { return token->TypeCode() == kWstringToken; }

// After a wrong argument: a bracket group where one plain value stands is
// that one value, not a value per bracket, and the rest of the group goes
// with the "(" taken.
void SkipMisfitGroup(StepParser& parser, Token* taken) {
    if (taken->TypeCode() == kOpenBracketToken && !parser.IsStopped() && parser.tokenizer) parser.SkipGroupRest();
}

// A binary literal's digits as they must stand: the count of unused bits
// (0 to 3), then hexadecimal digits. Anything else could not be written
// back between quotes and read again.
bool IsBinaryLiteral(const std::string& digits) {
    if (digits.empty() || digits[0] < '0' || digits[0] > '3') return false;
    for (size_t i = 1; i < digits.size(); ++i) {
        const char c = digits[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool IsBinaryToken(Token* token) {
    const int type = token->TypeCode();
    return type == kBinaryToken || type == kIntegerDataTypeToken;
}

}  // namespace

bool StepParser::IsEnumerationValue(Token* token) { return token->TypeCode() == kEnumerationToken; }

Token* StepParser::TakeTypedValue(const std::string& typeName, const std::wstring& expected, bool (*accept)(Token*)) {
    // The name of a typed value such as IFCREAL(2.5) has been taken; its one
    // value stands in the brackets that follow.
    if (CannotRead()) return nullptr;
    Token* next = tokenizer->PeekToken();
    if (next->TypeCode() != kOpenBracketToken) {
        ReportWrongArgument(expected, L"EntityNameToken", 0);
        AskCancel();
        return nullptr;
    }
    tokenizer->NextToken();
    next = tokenizer->PeekToken();
    Token* value = nullptr;
    int depth = 1;
    if (EndsStatement(next->TypeCode())) {
        ReportWrongArgument(expected, next->GetName(), 0);
        AskCancel();
        return nullptr;
    }
    tokenizer->NextToken();
    const std::wstring name = Widen(typeName);
    if (accept(next)) {
        value = next;
        ReportLeftOut(L"type names " + name + L" of values where a plain value belongs",
                      L"the value " + name + L"(...) stands where its attribute takes a plain value, not a typed one; "
                                             L"its type name is left out and its value kept.",
                      2);
    } else {
        ReportLeftOut(L"values typed " + name + L" where their attribute cannot take one",
                      L"a value typed " + name + L" stands where its attribute cannot take one; it is left out.");
        if (next->TypeCode() == kOpenBracketToken) ++depth;
        if (next->TypeCode() == kCloseBracketToken) --depth;
    }
    // The whole group goes with the value, so that the next attribute is read
    // from the right place; anything after a good value is reported once.
    bool reported = value == nullptr;
    while (depth > 0 && !CannotRead()) {
        Token* token = tokenizer->PeekToken();
        const int type = token->TypeCode();
        if (EndsStatement(type)) break;
        if (type == kCloseBracketToken && depth == 1) {
            tokenizer->NextToken();
            break;
        }
        if (!reported) {
            ReportWrongArgument(L"CloseBracketToken", token->GetName(), 0);
            AskCancel();
            reported = true;
            if (CannotRead()) break;
        }
        tokenizer->NextToken();
        if (type == kOpenBracketToken) ++depth;
        if (type == kCloseBracketToken) --depth;
    }
    return value;
}

void StepParser::SkipGroupRest() {
    int depth = 1;
    while (!IsStopped()) {
        const int type = tokenizer->PeekToken()->TypeCode();
        if (EndsStatement(type)) return;
        tokenizer->NextToken();
        if (type == kOpenBracketToken) {
            ++depth;
        } else if (type == kCloseBracketToken && --depth == 0) {
            return;
        }
    }
}

void StepParser::SkipGroup() {
    if (CannotRead() || tokenizer->PeekToken()->TypeCode() != kOpenBracketToken) return;
    tokenizer->NextToken();
    SkipGroupRest();
}

double StepParser::ReadNumber() {
    if (CannotRead()) return 0.0;
    if (IsUnsetParameter()) {
        // Where a number must stand (the value of a typed number, a member):
        // missing, never an invented 0.
        IFC::ReportMissingValue(*this);
        return IFC::MissingReal();
    }
    Token* token = tokenizer->NextToken();
    if (token->TypeCode() == kEntityNameToken) {
        const std::string& name = static_cast<EntityNameToken*>(token)->name;
        if (IsUpperNan(name)) return 0.0;
        // IFCREAL(2.5), IFCINTEGER(3): either kind of number is the value.
        token = TakeTypedValue(name, L"IfcInteger or IfcReal", IsNumberToken);
        if (!token) return IFC::MissingReal();
    }
    switch (token->TypeCode()) {
        case kRealDataTypeToken: {
            const double value = static_cast<RealDataTypeToken*>(token)->value;
            if (std::isfinite(value)) return value;
            // Beyond a double: the value cannot be kept. It is missing
            // (written "$", or left out of a list), never an invented 0.
            ReportWrongArgument(L"IfcInteger or IfcReal", L"number out of range", 0);
            AskCancel();
            return IFC::MissingReal();
        }
        case kIntegerDataTypeToken:
            return static_cast<IntegerDataTypeToken*>(token)->value;
        default:
            break;
    }
    ReportWrongArgument(L"IfcInteger or IfcReal", token->GetName(), 0);
    AskCancel();
    SkipMisfitGroup(*this, token);
    return IFC::MissingReal();
}

int64_t StepParser::ReadInteger() {
    if (CannotRead()) return 0;
    if (IsUnsetParameter()) {
        IFC::ReportMissingValue(*this);
        return IFC::kMissingInteger;
    }
    Token* token = tokenizer->NextToken();
    if (token->TypeCode() == kEntityNameToken) {
        const std::string& name = static_cast<EntityNameToken*>(token)->name;
        if (IsUpperNan(name)) return 0;
        token = TakeTypedValue(name, L"IfcInteger", IsNumberToken);
        if (!token) return IFC::kMissingInteger;
    }
    switch (token->TypeCode()) {
        case kIntegerDataTypeToken:
            return static_cast<IntegerDataTypeToken*>(token)->value;
        case kRealDataTypeToken: {
            const double value = static_cast<RealDataTypeToken*>(token)->value;
            // Within the 64 bits an INTEGER holds (the smallest int64, the
            // missing mark, aside): its whole part.
            if (value > -9223372036854775808.0 && value < 9223372036854775808.0) {
                const auto whole = static_cast<int64_t>(value);
                wchar_t shown[32];
                std::swprintf(shown, 32, L"%.15g", value);
                ReportLeftOut(L"fractions of reals where an integer belongs",
                              L"the real " + std::wstring(shown) +
                                  L" stands where an integer belongs; it is read as " + std::to_wstring(whole) + L".");
                return whole;
            }
            // Beyond 64 bits: missing (written "$", or left out of a list),
            // never an invented 0.
            ReportWrongArgument(L"IfcInteger", L"number out of range", 0);
            AskCancel();
            return IFC::kMissingInteger;
        }
        default:
            break;
    }
    ReportWrongArgument(L"IfcInteger", token->GetName(), 0);
    AskCancel();
    SkipMisfitGroup(*this, token);
    return IFC::kMissingInteger;
}

int StepParser::ReadBinary() {
    if (CannotRead() || IsUnsetParameter()) return 0;
    Token* token = tokenizer->NextToken();
    auto* integer = TokenAs<IntegerDataTypeToken>(token);
    if (integer && integer->value >= std::numeric_limits<int>::min() && integer->value <= std::numeric_limits<int>::max())
        return static_cast<int>(integer->value);
    ReportWrongArgument(L"IfcBinary", integer ? L"number out of range" : token->GetName(), 0);
    AskCancel();
    if (token->TypeCode() == kEntityNameToken) SkipGroup();
    return 0;
}

const char* StepParser::ReadBinaryText() {
    if (CannotRead() || !container) return "";
    MemoryPool& pool = container->pool;
    if (IsUnsetParameter()) return pool.EmptyNarrow();
    Token* token = tokenizer->NextToken();
    if (token->TypeCode() == kEntityNameToken) {
        token = TakeTypedValue(static_cast<EntityNameToken*>(token)->name, L"IfcBinary", IsBinaryToken);
        if (!token) return pool.EmptyNarrow();
    }
    if (auto* binary = TokenAs<BinaryToken>(token)) {
        if (IsBinaryLiteral(binary->digits)) return pool.InternNarrow("\"" + binary->digits + "\"");
        // Left unset, so that what is written can be read.
        ReportWrongArgument(L"IfcBinary", L"damaged binary literal", 0);
        AskCancel();
        return pool.EmptyNarrow();
    }
    if (auto* integer = TokenAs<IntegerDataTypeToken>(token)) return pool.InternNarrow(std::to_string(integer->value));
    ReportWrongArgument(L"IfcBinary", token->GetName(), 0);
    AskCancel();
    return pool.EmptyNarrow();
}

const wchar_t* StepParser::ReadString() {
    if (CannotRead() || !container) return L"";
    MemoryPool& pool = container->pool;
    if (IsUnsetParameter()) return pool.EmptyWide();
    Token* token = tokenizer->NextToken();
    if (token->TypeCode() == kEntityNameToken) {
        // IFCLABEL('text'): the text in the brackets is the value.
        token = TakeTypedValue(static_cast<EntityNameToken*>(token)->name, L"String", IsStringToken);
        if (!token) return IFC::MissingText();
    }
    if (auto* text = TokenAs<WstringToken>(token)) return pool.AdoptWide(std::move(text->text));
    ReportWrongArgument(L"String", token->GetName(), 0);
    AskCancel();
    SkipMisfitGroup(*this, token);
    return IFC::MissingText();
}

const char* StepParser::ReadNarrowString() {
    if (CannotRead() || !container) return "";
    MemoryPool& pool = container->pool;
    if (IsUnsetParameter()) {
        IFC::ReportMissingValue(*this);
        return IFC::MissingNarrowText();
    }
    Token* token = tokenizer->NextToken();
    if (token->TypeCode() == kEntityNameToken) {
        token = TakeTypedValue(static_cast<EntityNameToken*>(token)->name, L"CharString", IsStringToken);
        if (!token) return IFC::MissingNarrowText();
    }
    if (auto* text = TokenAs<WstringToken>(token)) return pool.InternNarrow(WideToUtf8(text->text));
    ReportWrongArgument(L"CharString", token->GetName(), 0);
    AskCancel();
    return IFC::MissingNarrowText();
}

IFC::ListHolder<int64_t> StepParser::ReadIntegerList() {
    IFC::ListHolder<int64_t> list;
    if (CannotRead() || IsUnsetParameter()) return list;
    // A typed value or a single value where the list belongs is reported and
    // left out whole, so that no attribute after it moves.
    if (!IFC::OpenAggregate(*this)) return IFC::MissingList<int64_t>();
    // An unset member or one that cannot be kept leaves the list out whole,
    // reported: a list holds no "$", and no number may take another's place.
    return IFC::ReadValueMembers<int64_t>(*this, IFC::Members::Ordered, [](StepParser& p, int64_t& member) {
        member = p.ReadInteger();
        return !IFC::IsMissingValue(member);
    });
}

IFC::ListHolder<double> StepParser::ReadRealList() {
    IFC::ListHolder<double> list;
    if (CannotRead() || IsUnsetParameter()) return list;
    if (!IFC::OpenAggregate(*this)) return IFC::MissingList<double>();
    return IFC::ReadValueMembers<double>(*this, IFC::Members::Ordered, [](StepParser& p, double& member) {
        member = p.ReadNumber();
        return !IFC::IsMissingValue(member);
    });
}
