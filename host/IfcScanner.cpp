#include "IfcScanner.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "InputStream.h"
#include "StepTokenizer.h"
#include "Utilities.h"

namespace tarnwick {

namespace {

// Relations that put a product under another object: the index of the
// relating attribute, then of the related one(s).
struct Relation {
    size_t relating;
    size_t related;
    bool voids;
};

const std::map<std::string, Relation>& Relations() {
    static const std::map<std::string, Relation> relations = {
        {"IFCRELAGGREGATES", {4, 5, false}},
        {"IFCRELNESTS", {4, 5, false}},
        {"IFCRELCONTAINEDINSPATIALSTRUCTURE", {5, 4, false}},
        {"IFCRELVOIDSELEMENT", {4, 5, true}},
    };
    return relations;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Instance numbers to small type ids: a vector while the numbers stay dense,
// a side map for a stray number far beyond the others.
class TypeTable {
public:
    // Room for `count` numbers up to `largest`, taken at once when they are
    // dense enough for the vector.
    void Reserve(uint32_t largest, size_t count) {
        if (largest <= 2 * count + 1048576 && largest >= dense.size()) dense.resize(size_t{largest} + 1, 0);
    }
    void Set(uint32_t number, uint32_t type) {
        ++entries;
        if (number < dense.size()) {
            dense[number] = type;
            return;
        }
        const size_t limit = 2 * entries + 1048576;
        if (number <= limit) {
            dense.resize(std::max<size_t>(number + 1, dense.size() + dense.size() / 2), 0);
            dense[number] = type;
        } else {
            sparse[number] = type;
        }
    }
    uint32_t Get(uint32_t number) const {
        if (number < dense.size()) return dense[number];
        const auto found = sparse.find(number);
        return found == sparse.end() ? 0 : found->second;
    }

private:
    std::vector<uint32_t> dense;
    std::unordered_map<uint32_t, uint32_t> sparse;
    size_t entries = 0;
};

// What one relation statement says: the object its relating attribute
// names and the instances of its related attribute.
struct RelationRecord {
    const Relation* relation;
    int32_t parent = 0;
    std::vector<int32_t> children;
};

// Reads the attributes of a relation whose "(" has been taken, up to its
// closing ")" (or the end of a damaged statement, left ahead): the first reference of the relating attribute and every
// reference of the related one (at any depth). False when the statement
// holds too few attributes to be read as that relation.
bool ReadRelation(StepTokenizer& tokenizer, RelationRecord& record) {
    const Relation& r = *record.relation;
    bool haveParent = false;
    int depth = 1;
    size_t attribute = 0;
    bool started = false;
    bool afterName = false;  // the previous token was a name at the top level
    for (;;) {
        // The end of the statement (or input) stays ahead for the caller.
        Token* token = tokenizer.PeekToken();
        const int type = token->TypeCode();
        if (type == kEndOfFileToken || type == kSemicolonToken || type == kHeaderToken) return false;
        tokenizer.NextToken();
        if (type == kCloseBracketToken) {
            afterName = false;
            if (--depth == 0) break;
            continue;
        }
        // At the top level every value starts an attribute, except the
        // bracket of a typed value such as IFCLABEL('x').
        if (depth == 1 && !(type == kOpenBracketToken && afterName)) {
            if (started) ++attribute;
            started = true;
        }
        afterName = depth == 1 && type == kEntityNameToken;
        if (type == kOpenBracketToken) {
            ++depth;
        } else if (type == kIdentifierToken) {
            const int32_t number = static_cast<int32_t>(static_cast<IdentifierToken*>(token)->number);
            if (attribute == r.relating && !haveParent) {
                record.parent = number;
                haveParent = true;
            } else if (attribute == r.related) {
                record.children.push_back(number);
            }
        }
    }
    const size_t count = started ? attribute + 1 : 0;
    return count > std::max(r.relating, r.related);
}

// What one part of a file holds: the type of every instance (as ids of the
// part's own) and the relations, in the order they stand.
class PartScan {
public:
    enum class End {
        Endsec,  // the DATA section ended
        Input,   // the input ended right after a complete statement
        Broken,  // the input ended inside a statement or a comment
        NoData,  // the input ended before the DATA section began
    };

    // Reads statements from the start of the part's input: from the start
    // of the file (then through the header first), or from an instance
    // statement within the DATA section. `bytes` is that input.
    End Run(StepTokenizer& tokenizer, std::string_view bytes, bool fromFileStart);

    // Set for bytes mapped from a file: the pages read are handed back as
    // the scan goes, so that a large file never stands in memory whole
    // (the file's pages stay cached by the system).
    bool releaseBehind = false;

    std::vector<std::string> typeNames{std::string()};
    std::vector<std::pair<uint32_t, uint32_t>> instances;  // number, type id
    std::vector<RelationRecord> relations;

private:
    uint32_t TypeId(std::string_view written);
    void Instance(StepTokenizer& tokenizer, uint32_t number, std::string_view name);
    // Hands back the whole pages of bytes before `end` not handed back yet.
    void ReleaseBefore(std::string_view bytes, int64_t end);

    size_t released = 0;  // bytes handed back from the start of the input

    // Type names as written to their ids (the id of the upper-case name),
    // looked up by the name as it stands in the input.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> idOfWritten;
    std::unordered_map<std::string, uint32_t> idOfUpper;
    std::vector<const Relation*> relationOfType{nullptr};
    // Runs of one type are common (points, loops, faces): the last name
    // answers them without a lookup.
    std::string lastWritten;
    uint32_t lastId = 0;
};

uint32_t PartScan::TypeId(std::string_view written) {
    if (lastId != 0 && written == lastWritten) return lastId;
    const auto known = idOfWritten.find(written);
    if (known != idOfWritten.end()) {
        lastWritten.assign(written);
        lastId = known->second;
        return lastId;
    }
    std::string upper(written);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto [entry, added] = idOfUpper.emplace(upper, static_cast<uint32_t>(typeNames.size()));
    if (added) {
        typeNames.push_back(upper);
        const auto relation = Relations().find(upper);
        relationOfType.push_back(relation == Relations().end() ? nullptr : &relation->second);
    }
    idOfWritten.emplace(std::string(written), entry->second);
    return entry->second;
}

// An instance's type is noted; a relation is read on through its tokens.
void PartScan::Instance(StepTokenizer& tokenizer, uint32_t number, std::string_view name) {
    const uint32_t id = TypeId(name);
    instances.emplace_back(number, id);
    if (const Relation* relation = relationOfType[id]) {
        RelationRecord record{relation, 0, {}};
        if (ReadRelation(tokenizer, record)) relations.push_back(std::move(record));
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

void PartScan::ReleaseBefore(std::string_view bytes, int64_t end) {
    // A MiB at a time: each step is one call to the system, and each of
    // the threads holds at most that much.
    constexpr size_t kStep = 1u << 20;
    if (!releaseBehind || end < 0 || static_cast<size_t>(end) < released + kStep) return;
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(bytes.data());
    const uintptr_t from = (start + released + page - 1) & ~(page - 1);
    const uintptr_t to = (start + static_cast<size_t>(end)) & ~(page - 1);
    // Only this part's own whole pages: a page shared with the part before
    // it is left alone.
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    released = static_cast<size_t>(end);
}

PartScan::End PartScan::Run(StepTokenizer& tokenizer, std::string_view bytes, bool fromFileStart) {
    // Instance statements take some 60 bytes.
    instances.reserve(bytes.size() / 48);
    // The DATA section starts after "DATA;".
    while (fromFileStart) {
        Token* token = tokenizer.NextToken();
        const int type = token->TypeCode();
        if (type == kHeaderToken) delete token;
        if (type == kEndOfFileToken) return End::NoData;
        if (type == kDataToken && tokenizer.PeekToken()->TypeCode() == kSemicolonToken) {
            tokenizer.NextToken();
            tokenizer.DeleteStatementTokens();
            break;
        }
        if (type == kSemicolonToken) tokenizer.DeleteStatementTokens();
    }

    // Where the last complete statement ended, and whether the last one
    // read was complete: a part ends cleanly only when nothing but blanks
    // follows its last statement.
    int64_t lastEnd = tokenizer.stream->Tell();
    bool complete = true;
    // "#n = NAME (" starts an instance; anything else (a complex instance,
    // a damaged statement) is passed over to its ";".
    for (;;) {
        uint32_t number = 0;
        std::string_view name;
        if (tokenizer.ReadInstanceHead(number, name)) {
            Instance(tokenizer, number, name);
            complete = tokenizer.SkipStatement();
            lastEnd = tokenizer.stream->Tell();
            tokenizer.DeleteStatementTokens();
            ReleaseBefore(bytes, lastEnd);
            continue;
        }
        Token* token = tokenizer.NextToken();
        const int type = token->TypeCode();
        if (type == kEndsecToken) return End::Endsec;
        if (type == kEndOfFileToken) break;
        if (type == kHeaderToken) {
            delete token;
            continue;
        }
        if (type != kSemicolonToken) {
            auto* identifier = TokenAs<IdentifierToken>(token);
            EntityNameToken* nameToken = nullptr;
            if (identifier && tokenizer.PeekToken()->TypeCode() == kEqualToken) {
                tokenizer.NextToken();
                nameToken = TokenAs<EntityNameToken>(tokenizer.PeekToken());
                if (nameToken) tokenizer.NextToken();
            }
            if (nameToken && tokenizer.PeekToken()->TypeCode() == kOpenBracketToken) {
                tokenizer.NextToken();
                Instance(tokenizer, identifier->number, nameToken->name);
            }
            complete = tokenizer.SkipStatement();
        } else {
            complete = true;
        }
        lastEnd = tokenizer.stream->Tell();
        tokenizer.DeleteStatementTokens();
    }
    if (!complete || tokenizer.aborted || lastEnd < 0) return End::Broken;
    for (size_t i = static_cast<size_t>(lastEnd); i < bytes.size(); ++i)
        if (!IsBlank(bytes[i])) return End::Broken;
    return End::Input;
}

// The products the parts name, the parts taken in file order.
std::vector<ScannedProduct> Products(const std::vector<PartScan>& parts) {
    TypeTable types;
    uint32_t largest = 0;
    size_t count = 0;
    for (const PartScan& part : parts) {
        for (const auto& [number, id] : part.instances) largest = std::max(largest, number);
        count += part.instances.size();
    }
    types.Reserve(largest, count);
    std::vector<std::string> typeNames{std::string()};
    std::unordered_map<std::string, uint32_t> idOfName;
    for (const PartScan& part : parts) {
        std::vector<uint32_t> global(part.typeNames.size(), 0);
        for (size_t local = 1; local < part.typeNames.size(); ++local) {
            auto [entry, added] = idOfName.emplace(part.typeNames[local], static_cast<uint32_t>(typeNames.size()));
            if (added) typeNames.push_back(part.typeNames[local]);
            global[local] = entry->second;
        }
        for (const auto& [number, local] : part.instances) types.Set(number, global[local]);
    }

    std::map<int32_t, ScannedProduct> products;
    for (const PartScan& part : parts)
        for (const RelationRecord& record : part.relations) {
            for (int32_t child : record.children) {
                const uint32_t id = types.Get(static_cast<uint32_t>(child));
                if (!id) continue;
                ScannedProduct& product = products[child];
                product.number = child;
                product.type = typeNames[id];
                // An opening's element decides its visibility; a spatial parent
                // does not replace it.
                if (record.relation->voids) {
                    product.isOpening = true;
                    product.parent = record.parent;
                } else if (!product.isOpening && product.parent == 0) {
                    product.parent = record.parent;
                }
            }
        }
    std::vector<ScannedProduct> result;
    result.reserve(products.size());
    for (auto& [number, product] : products) result.push_back(std::move(product));
    return result;
}

// The first instance statement that starts a line at or after `from` and
// follows a ";" with only blanks between; npos when there is none.
size_t NextStatementLine(std::string_view bytes, size_t from) {
    for (size_t line = bytes.find('\n', from); line != std::string_view::npos; line = bytes.find('\n', line + 1)) {
        if (line + 1 >= bytes.size() || bytes[line + 1] != '#') continue;
        size_t before = line;
        while (before > 0 && IsBlank(bytes[before - 1])) --before;
        if (before > 0 && bytes[before - 1] == ';') return line + 1;
    }
    return std::string_view::npos;
}

// Scans bytes read in place through a tokenizer of their own; `mapped`
// bytes are handed back as they are read.
PartScan::End ScanPart(std::string_view bytes, bool fromFileStart, bool mapped, PartScan& scan) {
    StepTokenizer tokenizer(std::make_unique<FileStream::InputMemoryStream>(bytes), nullptr);
    scan.releaseBehind = mapped;
    return scan.Run(tokenizer, bytes, fromFileStart);
}

// Splits the bytes at instance statements that start a line and scans the
// parts at once, each on a thread of its own. A part's start is only a
// guess (a text or a comment may hold a line that looks like a statement),
// so the split is taken only when every part before the end of the DATA
// section ended cleanly: then each following part began where a scan from
// the start would stand between two statements. Otherwise the bytes are
// scanned whole.
std::vector<ScannedProduct> ScanInParts(std::string_view bytes, size_t parts, bool mapped) {
    std::vector<size_t> starts{0};
    for (size_t k = 1; k < parts; ++k) {
        const size_t start = NextStatementLine(bytes, std::max(bytes.size() * k / parts, starts.back() + 1));
        if (start == std::string_view::npos) break;
        starts.push_back(start);
    }
    if (starts.size() > 1) {
        std::vector<PartScan> scans(starts.size());
        std::vector<PartScan::End> ends(starts.size(), PartScan::End::Broken);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < starts.size(); ++i) {
            const size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
            const std::string_view part = bytes.substr(starts[i], end - starts[i]);
            try {
                threads.emplace_back(
                    [&scans, &ends, part, i, mapped] { ends[i] = ScanPart(part, i == 0, mapped, scans[i]); });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the parts not started count as broken
            }
        }
        for (std::thread& thread : threads) thread.join();
        size_t used = 0;
        bool exact = threads.size() == scans.size();
        for (; exact && used < scans.size(); ++used) {
            const PartScan::End end = ends[used];
            if (end == PartScan::End::Endsec || used + 1 == scans.size()) {
                exact = end != PartScan::End::NoData;
                ++used;
                break;
            }
            if (end != PartScan::End::Input) {
                exact = false;
                break;
            }
        }
        if (exact) {
            scans.resize(used);
            return Products(scans);
        }
    }
    std::vector<PartScan> whole(1);
    ScanPart(bytes, true, mapped, whole[0]);
    return Products(whole);
}

// A plain file mapped into memory for the time of a scan.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            size = static_cast<size_t>(status.st_size);
            opened = true;
            if (size > 0) {
                void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
                if (mapped == MAP_FAILED) opened = false;
                else address = mapped;
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (address) ::munmap(address, size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool IsOpen() const { return opened; }
    std::string_view Bytes() const {
        return address ? std::string_view(static_cast<const char*>(address), size) : std::string_view();
    }

private:
    void* address = nullptr;
    size_t size = 0;
    bool opened = false;
};

// One part per core, none smaller than a few MiB: below that, starting
// threads costs more than it saves.
size_t PartsFor(size_t size) {
    constexpr size_t kSmallestPart = 4u << 20;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<size_t>(1, std::min({cores, size_t{8}, size / kSmallestPart}));
}

bool ReadZipEntry(unzFile zip, std::string& bytes) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    char buffer[65536];
    int read = 0;
    while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(read));
    unzCloseCurrentFile(zip);
    return read == 0;
}

std::string EntryName(unzFile zip) {
    char name[1024];
    unz_file_info info{};
    if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return std::string();
    return name;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<ScannedProduct> ScanProducts(const std::string& step) { return ScanProducts(step, 1); }

std::vector<ScannedProduct> ScanProducts(std::string_view step, size_t parts) {
    return ScanInParts(step, std::max<size_t>(1, parts), false);
}

bool ScanFile(const std::wstring& path, std::vector<ScannedProduct>& products, std::wstring& error) {
    products.clear();
    const std::string narrow = WideToUtf8(path);
    const std::string extension = Lower(narrow.substr(std::min(narrow.size(), narrow.find_last_of('.'))));
    if (narrow.find('|') != std::string::npos || extension == ".ifczip" || extension == ".pkz") {
        // An archive entry is read whole; it is a fraction of the size of a
        // plain file.
        std::string bytes;
        if (!ReadStepFile(path, bytes, error)) return false;
        products = ScanProducts(bytes);
        return true;
    }
    const MappedFile file(narrow);
    if (!file.IsOpen()) {
        error = L"cannot open " + path;
        return false;
    }
    products = ScanInParts(file.Bytes(), PartsFor(file.Bytes().size()), true);
    return true;
}

bool ReadStepFile(const std::wstring& widePath, std::string& bytes, std::wstring& error) {
    bytes.clear();
    const std::string path = WideToUtf8(widePath);
    const size_t bar = path.find('|');
    const std::string outer = bar == std::string::npos ? path : path.substr(0, bar);
    const std::string entry = bar == std::string::npos ? std::string() : path.substr(bar + 1);
    const std::string extension = Lower(outer.substr(outer.find_last_of('.') == std::string::npos
                                                         ? outer.size()
                                                         : outer.find_last_of('.')));

    if (bar == std::string::npos && extension != ".ifczip" && extension != ".pkz") {
        std::ifstream file(path, std::ios::binary);
        if (!file.is_open()) {
            error = L"cannot open " + widePath;
            return false;
        }
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return true;
    }

    unzFile zip = unzOpen(outer.c_str());
    if (!zip) {
        error = L"cannot open the archive " + Utf8ToWide(outer.c_str());
        return false;
    }
    bool found = false;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        const std::string name = EntryName(zip);
        const bool wanted = entry.empty() ? EndsWith(Lower(name), ".ifc") : name == entry;
        if (!wanted) continue;
        found = ReadZipEntry(zip, bytes);
        break;
    }
    unzClose(zip);
    if (!found) error = L"no IFC file found in " + widePath;
    return found;
}

std::vector<std::string> ContainerIfcEntries(const std::string& containerPath) {
    std::vector<std::string> entries;
    unzFile zip = unzOpen(containerPath.c_str());
    if (!zip) return entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        const std::string name = EntryName(zip);
        if (EndsWith(Lower(name), ".ifc")) entries.push_back(name);
    }
    unzClose(zip);
    return entries;
}

std::string DisplayTypeName(const std::string& upper) {
    static const char* const kNames[] = {
        "IfcSite", "IfcBuilding", "IfcBuildingStorey", "IfcSpace", "IfcWall", "IfcWallStandardCase",
        "IfcSlab", "IfcRoof", "IfcBeam", "IfcColumn", "IfcMember", "IfcPlate", "IfcFooting", "IfcPile",
        "IfcDoor", "IfcWindow", "IfcStair", "IfcStairFlight", "IfcRamp", "IfcRailing", "IfcCovering",
        "IfcCurtainWall", "IfcOpeningElement", "IfcBuildingElementProxy", "IfcFurnishingElement",
        "IfcFlowSegment", "IfcFlowFitting", "IfcFlowTerminal", "IfcFlowController", "IfcPipeSegment",
        "IfcPipeFitting", "IfcDuctSegment", "IfcDuctFitting", "IfcAirTerminal", "IfcCableCarrierSegment",
        "IfcCableSegment", "IfcLightFixture", "IfcSanitaryTerminal", "IfcValve", "IfcPump", "IfcDistributionPort",
        "IfcReinforcingBar", "IfcReinforcingMesh", "IfcGrid", "IfcAnnotation", "IfcProxy", "IfcSystem",
        "IfcDistributionSystem", "IfcBuildingSystem"};
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> map;
        for (const char* name : kNames) {
            std::string key = name;
            for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            map.emplace(key, name);
        }
        return map;
    }();
    const auto found = table.find(upper);
    return found == table.end() ? upper : found->second;
}

}  // namespace tarnwick
