#include "host/IfcScanner.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <cctype>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "ifc/core/io/InputStream.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/io/ZipEntry.h"
#include "ifc/core/services/Utilities.h"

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
        Between, // the input ended after a DATA section before another began (what the
                 // next part holds may stand outside one: the file is scanned whole)
    };

    // Reads statements from the start of the part's input: from the start
    // of the file (then through the header first), or from an instance
    // statement within the DATA section. `size` is the input's length;
    // `blanksFrom(offset)` tells whether nothing but blanks follows offset.
    End Run(StepTokenizer& tokenizer, size_t size, bool fromFileStart,
            const std::function<bool(size_t)>& blanksFrom);

    std::vector<std::string> typeNames{std::string()};
    std::vector<std::pair<uint32_t, uint32_t>> instances;  // number, type id
    std::vector<RelationRecord> relations;
    // The part read the format's end marker, "END-ISO-10303-21;", whole: the
    // file is whole as far as the reader's cut checks go.
    bool endMarker = false;

private:
    uint32_t TypeId(std::string_view written);
    void Instance(StepTokenizer& tokenizer, uint32_t number, std::string_view name);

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

// After an end marker's token: whether it is the format's own, its ";"
// taken. The reader takes any other ("END-ISO;"), or one the input cuts,
// for a file that is not whole.
bool TakeEndMarker(StepTokenizer& tokenizer, Token* token) {
    std::string text = static_cast<EndIsoToken*>(token)->text;
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    const bool ended = tokenizer.SkipStatement();
    tokenizer.DeleteStatementTokens();
    return ended && text == "END-ISO-10303-21";
}

// After a DATA keyword: takes the rest of its statement, "DATA;" or a DATA
// with parameters ("DATA('d1',('IFC4'));"); false for a DATA that begins
// neither.
bool TakeDataStatement(StepTokenizer& tokenizer) {
    const int next = tokenizer.PeekToken()->TypeCode();
    if (next == kSemicolonToken) {
        tokenizer.NextToken();
    } else if (next != kOpenBracketToken || !tokenizer.SkipStatement()) {
        return false;
    }
    tokenizer.DeleteStatementTokens();
    return true;
}

// What follows the ENDSEC of a DATA section: another DATA section (its
// DATA statement taken), the end marker, or the end of the part's input
// (where the part ends between sections).
enum class Next { Data, End, Input, Broken };
Next NextDataSection(StepTokenizer& tokenizer, bool& endMarker) {
    for (bool atStatementEnd = false;;) {
        Token* token = tokenizer.NextToken();
        // A REFERENCE or ANCHOR section holds no instance; what its
        // addresses hold begins nothing.
        if (tokenizer.BeginsAddressedSection(token)) {
            bool cut = false;
            token = tokenizer.PassAddressedSection(cut);
            if (cut) return Next::Broken;
            atStatementEnd = true;
            if (token->TypeCode() == kEndsecToken) continue;
        }
        const int type = token->TypeCode();
        if (type == kHeaderToken) delete token;
        if (type == kEndOfFileToken) return atStatementEnd ? Next::Input : Next::Broken;
        if (type == kEndIsoToken) {
            endMarker = TakeEndMarker(tokenizer, token);
            return Next::End;
        }
        if (type == kDataToken && TakeDataStatement(tokenizer)) return Next::Data;
        atStatementEnd = type == kSemicolonToken || tokenizer.SkipStatement();
        tokenizer.DeleteStatementTokens();
    }
}

PartScan::End PartScan::Run(StepTokenizer& tokenizer, size_t size, bool fromFileStart,
                            const std::function<bool(size_t)>& blanksFrom) {
    // Instance statements take some 60 bytes.
    instances.reserve(size / 48);
    // The DATA section starts after "DATA;", or after a DATA with its
    // parameters (a file of several sections names each).
    while (fromFileStart) {
        Token* token = tokenizer.NextToken();
        // A REFERENCE or ANCHOR section before it holds no instance; what
        // its addresses hold begins nothing.
        if (tokenizer.BeginsAddressedSection(token)) {
            bool cut = false;
            token = tokenizer.PassAddressedSection(cut);
        }
        const int type = token->TypeCode();
        if (type == kHeaderToken) delete token;
        if (type == kEndOfFileToken) return End::NoData;
        // The file ends before a DATA section: nothing after its end is read.
        if (type == kEndIsoToken) {
            endMarker = TakeEndMarker(tokenizer, token);
            return End::NoData;
        }
        if (type == kDataToken && TakeDataStatement(tokenizer)) break;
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
            continue;
        }
        Token* token = tokenizer.NextToken();
        const int type = token->TypeCode();
        if (type == kEndsecToken) {
            // Another DATA section may follow (with sections between them
            // that hold no instances, a REFERENCE section): its instances
            // are the model's too.
            const Next next = NextDataSection(tokenizer, endMarker);
            if (next == Next::End) return End::Endsec;
            if (next == Next::Input) return End::Between;
            if (next == Next::Broken) return End::Broken;
            lastEnd = tokenizer.stream->Tell();
            continue;
        }
        if (type == kEndOfFileToken) break;
        // An end marker without the ENDSEC before it ends the file as well.
        if (type == kEndIsoToken) {
            endMarker = TakeEndMarker(tokenizer, token);
            return End::Endsec;
        }
        if (type == kHeaderToken) {
            delete token;
            continue;
        }
        // Junk bytes before a statement are passed over and the statement
        // read after them, as the reader does.
        if (type == kUnknownSignToken) continue;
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
    if (!complete || tokenizer.aborted || lastEnd < 0 || tokenizer.stream->ReadFailed()) return End::Broken;
    return blanksFrom(static_cast<size_t>(lastEnd)) ? End::Input : End::Broken;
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

// The bytes a scan reads: text held in memory, or a file read where it
// stands (never mapped: a file that shrinks while it is read must end the
// read early, not kill the process).
class ScanSource {
public:
    virtual ~ScanSource() = default;
    virtual size_t Size() const = 0;
    // Up to count bytes from offset; fewer at the end (or where the file
    // has become shorter). `buffer` may hold them.
    virtual std::string_view Read(size_t offset, size_t count, std::string& buffer) const = 0;
    // The bytes from begin to end as a stream of the tokenizer.
    virtual std::unique_ptr<FileStream::InputStream> Stream(size_t begin, size_t end) const = 0;
};

class MemorySource : public ScanSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes(bytes) {}
    size_t Size() const override { return bytes.size(); }
    std::string_view Read(size_t offset, size_t count, std::string&) const override {
        return offset >= bytes.size() ? std::string_view() : bytes.substr(offset, count);
    }
    std::unique_ptr<FileStream::InputStream> Stream(size_t begin, size_t end) const override {
        return std::make_unique<FileStream::InputMemoryStream>(bytes.substr(begin, end - begin));
    }

private:
    std::string_view bytes;
};

// An input read a buffer at a time: handing out the bytes is the same for
// every kind of input, each kind says how the buffer is filled again.
class BufferedScanStream : public FileStream::InputStream {
public:
    uint64_t Read(char* out, size_t count) override {
        uint64_t delivered = 0;
        while (delivered < count) {
            if (position >= filled && !Refill()) break;
            const uint64_t n = std::min<uint64_t>(filled - position, count - delivered);
            std::memcpy(out + delivered, data + position, static_cast<size_t>(n));
            position += n;
            delivered += n;
        }
        statementStart = position;
        return delivered;
    }
    int Peek() override { return position < filled || Refill() ? data[position] : -1; }
    int Get() override {
        if (position >= filled && !Refill()) return -1;
        return TakeByte();
    }
    int NextFile() override { return -1; }

protected:
    static constexpr size_t kBufferSize = 1u << 20;

    void MakeBuffer() {
        buffer = std::make_unique<unsigned char[]>(kBufferSize);
        data = buffer.get();
        open = true;
    }
    // Empties the buffer for the next bytes; what the statement being read
    // has taken so far is kept.
    void StartRefill() {
        SaveStatementPart();
        position = 0;
        filled = 0;
        statementStart = 0;
    }
    // The next bytes of the input into the buffer: false at its end.
    virtual bool Refill() = 0;

    std::unique_ptr<unsigned char[]> buffer;
};

// A part of a file read with pread through a buffer of its own, so that
// the parts of one file are read at once by their threads.
class FileRangeStream : public BufferedScanStream {
public:
    FileRangeStream(int fd, size_t begin, size_t end) : fd(fd), next(begin), end(end), begin(begin) { MakeBuffer(); }
    void Close() override { open = false; }
    int64_t Tell() override { return static_cast<int64_t>(next - begin) - static_cast<int64_t>(filled - position); }
    int64_t Size() override { return static_cast<int64_t>(end - begin); }

private:
    bool Refill() override {
        StartRefill();
        while (next < end) {
            const ssize_t n = ::pread(fd, buffer.get(), std::min(kBufferSize, end - next), static_cast<off_t>(next));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The file ended before its size said (it shrank), or
                // could not be read: the scan sees the end of its input.
                if (n < 0) readFailed = true;
                end = next;
                break;
            }
            next += static_cast<size_t>(n);
            filled = static_cast<uint64_t>(n);
            return true;
        }
        eofReached = true;
        return false;
    }

    int fd;
    size_t next;
    size_t end;
    const size_t begin;
};

class FileSource : public ScanSource {
public:
    FileSource(int fd, size_t size) : fd(fd), size(size) {}
    size_t Size() const override { return size; }
    std::string_view Read(size_t offset, size_t count, std::string& buffer) const override {
        if (offset >= size) return std::string_view();
        buffer.resize(std::min(count, size - offset));
        size_t got = 0;
        while (got < buffer.size()) {
            const ssize_t n = ::pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return std::string_view(buffer.data(), got);
    }
    std::unique_ptr<FileStream::InputStream> Stream(size_t begin, size_t end) const override {
        return std::make_unique<FileRangeStream>(fd, begin, end);
    }

private:
    int fd;
    size_t size;
};

// The first instance statement that starts a line at or after `from` and
// follows a ";" with only blanks between; npos when there is none. The
// bytes are looked at a window at a time; a statement whose ";" stands
// further back than the window reaches is passed by (the split only
// needs some good place, not the first).
size_t NextStatementLine(const ScanSource& source, size_t from) {
    constexpr size_t kWindow = 1u << 16;
    constexpr size_t kLookBack = 4096;
    std::string buffer;
    for (size_t at = from; at < source.Size(); at += kWindow) {
        const size_t windowStart = at > kLookBack ? at - kLookBack : 0;
        const std::string_view bytes = source.Read(windowStart, at - windowStart + kWindow + 1, buffer);
        if (bytes.size() <= at - windowStart) return std::string_view::npos;
        const size_t limit = std::min(bytes.size(), at - windowStart + kWindow);
        for (size_t line = bytes.find('\n', at - windowStart); line != std::string_view::npos && line < limit;
             line = bytes.find('\n', line + 1)) {
            if (line + 1 >= bytes.size() || bytes[line + 1] != '#') continue;
            size_t before = line;
            while (before > 0 && IsBlank(bytes[before - 1])) --before;
            if (before > 0 && bytes[before - 1] == ';') return windowStart + line + 1;
        }
    }
    return std::string_view::npos;
}

// True when the bytes from offset to end are blanks only.
bool BlanksOnly(const ScanSource& source, size_t offset, size_t end) {
    std::string buffer;
    while (offset < end) {
        const std::string_view bytes = source.Read(offset, std::min<size_t>(end - offset, 1u << 16), buffer);
        if (bytes.empty()) return true;  // the file has become shorter
        for (char c : bytes)
            if (!IsBlank(c)) return false;
        offset += bytes.size();
    }
    return true;
}

// Scans the bytes from begin to end through a tokenizer of their own.
PartScan::End ScanPart(const ScanSource& source, size_t begin, size_t end, bool fromFileStart, PartScan& scan) {
    StepTokenizer tokenizer(source.Stream(begin, end), nullptr);
    return scan.Run(tokenizer, end - begin, fromFileStart,
                    [&](size_t offset) { return BlanksOnly(source, begin + offset, end); });
}

// Splits the bytes at instance statements that start a line and scans the
// parts at once, each on a thread of its own. A part's start is only a
// guess (a text or a comment may hold a line that looks like a statement),
// so the split is taken only when every part before the end of the DATA
// section ended cleanly: then each following part began where a scan from
// the start would stand between two statements. Otherwise the bytes are
// scanned whole.
std::vector<ScannedProduct> ScanInParts(const ScanSource& source, size_t parts, bool& whole) {
    const size_t size = source.Size();
    std::vector<size_t> starts{0};
    for (size_t k = 1; k < parts; ++k) {
        const size_t start = NextStatementLine(source, std::max(size * k / parts, starts.back() + 1));
        if (start == std::string_view::npos) break;
        starts.push_back(start);
    }
    if (starts.size() > 1) {
        std::vector<PartScan> scans(starts.size());
        std::vector<PartScan::End> ends(starts.size(), PartScan::End::Broken);
        // A thread that runs out of memory hands its failure to the caller:
        // thrown out of the thread it would end the process.
        std::vector<std::exception_ptr> failures(starts.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < starts.size(); ++i) {
            const size_t begin = starts[i];
            const size_t end = i + 1 < starts.size() ? starts[i + 1] : size;
            try {
                threads.emplace_back([&scans, &ends, &failures, &source, begin, end, i] {
                    try {
                        ends[i] = ScanPart(source, begin, end, i == 0, scans[i]);
                    } catch (...) {
                        failures[i] = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the parts not started count as broken
            }
        }
        for (std::thread& thread : threads) thread.join();
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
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
            whole = scans.back().endMarker;
            return Products(scans);
        }
    }
    std::vector<PartScan> scan(1);
    ScanPart(source, 0, size, true, scan[0]);
    whole = scan[0].endMarker;
    return Products(scan);
}

// One part per core, none smaller than a few MiB: below that, starting
// threads costs more than it saves.
size_t PartsFor(size_t size) {
    constexpr size_t kSmallestPart = 4u << 20;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<size_t>(1, std::min({cores, size_t{8}, size / kSmallestPart}));
}

// The current entry of an open archive, inflated a buffer at a time as the
// tokenizer reads it: an entry of any size costs the buffer alone.
class ZipEntryStream : public BufferedScanStream {
public:
    ZipEntryStream(const std::string& archivePath, unzFile zip)
        : reader(FileStream::OpenCurrentZipEntry(zip, archivePath)) {
        if (reader && reader->IsOpen()) MakeBuffer();
    }
    void Close() override { open = false; }
    int64_t Tell() override {
        const uint64_t delivered = reader ? reader->Delivered() : 0;
        return static_cast<int64_t>(delivered) - static_cast<int64_t>(filled - position);
    }
    int64_t Size() override { return -1; }
    // Why the entry was not read whole; empty when it was.
    std::string Unread() const {
        if (!reader) return "its central record cannot be read";
        return reader->Error();
    }

private:
    bool Refill() override {
        StartRefill();
        if (!open || eofReached) return false;
        const int64_t n = reader->Read(buffer.get(), kBufferSize);
        if (n <= 0) {
            if (n < 0) readFailed = true;
            eofReached = true;
            return false;
        }
        filled = static_cast<uint64_t>(n);
        return true;
    }

    std::unique_ptr<FileStream::ZipEntryReader> reader;
};

bool ReadZipEntry(const std::string& archivePath, unzFile zip, std::string& bytes) {
    const auto reader = FileStream::OpenCurrentZipEntry(zip, archivePath);
    if (!reader) return false;
    unsigned char buffer[65536];
    int64_t read = 0;
    while ((read = reader->Read(buffer, sizeof buffer)) > 0)
        bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(read));
    return read == 0;
}

// A file as the viewer names it: the file itself, and the archive entry
// (empty: the archive's one model, see GoToEntry).
struct NamedFile {
    std::string outer;
    std::string entry;
    bool plain = true;  // read as it stands, not as an archive
};

NamedFile SplitName(const ModelName& model) {
    NamedFile named;
    named.outer = PathFromWide(model.file);
    named.entry = PathFromWide(model.entry);
    const size_t dot = named.outer.find_last_of('.');
    const std::string extension = Lower(named.outer.substr(dot == std::string::npos ? named.outer.size() : dot));
    named.plain = model.entry.empty() && extension != ".ifczip" && extension != ".pkz";
    return named;
}

NamedFile SplitName(const std::wstring& path) { return SplitName(TypedModelName(path)); }

// Moves to the entry wanted (see NamedFile): false when there is none. An
// archive named alone is read as the reader reads it.
bool GoToEntry(unzFile zip, const std::string& archivePath, const std::string& entry) {
    if (!entry.empty()) return FileStream::GoToZipEntry(zip, archivePath, entry);
    const std::vector<std::string> models = FileStream::ZipOneModelReferences(zip, archivePath);
    return !models.empty() && FileStream::GoToZipEntry(zip, archivePath, models.front());
}

// Opens the archive a name leads to; null, with the error that names it and
// the reader's reason, when it cannot be opened.
unzFile OpenArchive(const std::string& outer, std::wstring& error) {
    std::string reason;
    unzFile zip = static_cast<unzFile>(FileStream::OpenZipArchive(outer, reason));
    if (!zip) error = L"cannot open the archive " + ShownPath(PathToWide(outer)) + L": " + Utf8ToWide(reason.c_str());
    return zip;
}

// The bytes of the model `named` names, shown in messages as widePath.
bool ReadModel(const NamedFile& named, const std::wstring& widePath, std::string& bytes, std::wstring& error) {
    bytes.clear();
    const std::string& outer = named.outer;

    if (named.plain) {
        std::ifstream file(outer, std::ios::binary);
        if (!file.is_open()) {
            error = L"cannot open " + ShownPath(widePath);
            return false;
        }
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return true;
    }

    unzFile zip = OpenArchive(outer, error);
    if (!zip) return false;
    const bool found = GoToEntry(zip, outer, named.entry) && ReadZipEntry(outer, zip, bytes);
    unzClose(zip);
    if (!found) error = L"no IFC file found in " + ShownPath(widePath);
    return found;
}

}  // namespace

std::vector<ScannedProduct> ScanProducts(const std::string& step) { return ScanProducts(step, 1); }

std::vector<ScannedProduct> ScanProducts(std::string_view step, size_t parts, bool* whole) {
    bool ended = false;
    std::vector<ScannedProduct> products = ScanInParts(MemorySource(step), std::max<size_t>(1, parts), ended);
    if (whole) *whole = ended;
    return products;
}

ModelName TypedModelName(const std::wstring& path) {
    const size_t bar = TypedContainerBar(path);
    if (bar == std::wstring::npos) return {path, std::wstring()};
    return {path.substr(0, bar), path.substr(bar + 1)};
}

bool ScanFile(const std::wstring& path, std::vector<ScannedProduct>& products, std::wstring& error,
              std::string* unread, bool* whole) {
    return ScanFile(TypedModelName(path), products, error, unread, whole);
}

bool ScanFile(const ModelName& model, std::vector<ScannedProduct>& products, std::wstring& error,
              std::string* unread, bool* whole) {
    products.clear();
    if (unread) unread->clear();
    bool ended = false;
    const NamedFile named = SplitName(model);
    const std::wstring path = model.Path();
    const std::string& outer = named.outer;
    std::wstring reason;
    const int fd = OpenRegularFile(outer, reason);
    if (fd < 0) {
        error = L"cannot open " + ShownPath(PathToWide(outer)) + L": " + reason;
        return false;
    }
    if (named.plain) {
        struct stat status {};
        ::fstat(fd, &status);
        const FileSource source(fd, static_cast<size_t>(status.st_size));
        try {
            products = ScanInParts(source, PartsFor(source.Size()), ended);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        if (whole) *whole = ended;
        return true;
    }
    ::close(fd);

    // An archive entry is read as it is inflated, in one part.
    unzFile zip = OpenArchive(outer, error);
    if (!zip) return false;
    const bool found = GoToEntry(zip, outer, named.entry);
    if (found) {
        try {
            auto stream = std::make_unique<ZipEntryStream>(outer, zip);
            const ZipEntryStream* entry = stream.get();
            StepTokenizer tokenizer(std::move(stream), nullptr);
            PartScan scan;
            scan.Run(tokenizer, 0, true, [](size_t) { return true; });
            ended = scan.endMarker && entry->Unread().empty();
            products = Products(std::vector<PartScan>(1, std::move(scan)));
            if (unread) *unread = entry->Unread();
            if (whole) *whole = ended;
        } catch (...) {
            unzClose(zip);
            throw;
        }
    } else {
        error = L"no IFC file found in " + ShownPath(path);
    }
    unzClose(zip);
    return found;
}

bool ScannedInstance(const ModelName& model, int32_t& number, std::string& type) {
    std::string bytes;
    std::wstring error;
    if (number < 0 || (number == 0 && type.empty()) || !ReadModel(SplitName(model), model.Path(), bytes, error))
        return false;
    PartScan scan;
    ScanPart(MemorySource(bytes), 0, bytes.size(), true, scan);
    const std::string lower = Lower(type);
    for (const auto& [at, id] : scan.instances)
        if (number != 0 ? at == static_cast<uint32_t>(number) : Lower(scan.typeNames[id]) == lower) {
            number = static_cast<int32_t>(at);
            type = scan.typeNames[id];
            return true;
        }
    return false;
}

ModelName NamedModel(const ModelName& model) {
    const NamedFile named = SplitName(model);
    if (named.entry.empty()) return model;
    std::string reason;
    unzFile zip = static_cast<unzFile>(FileStream::OpenZipArchive(named.outer, reason));
    // An archive that cannot be opened is told when it is read.
    if (!zip) return model;
    const std::string reference = FileStream::ZipEntryReference(zip, named.outer, named.entry);
    unzClose(zip);
    if (reference.empty() || reference == named.entry || reference.find('\0') == std::string::npos) return model;
    return {model.file, PathToWide(reference)};
}

bool ReadStepFile(const std::wstring& widePath, std::string& bytes, std::wstring& error) {
    return ReadModel(SplitName(widePath), widePath, bytes, error);
}

bool ContainerIfcEntries(const std::string& containerPath, std::vector<std::string>& entries, std::wstring& error,
                         std::vector<std::string>* archives) {
    entries.clear();
    unzFile zip = OpenArchive(containerPath, error);
    if (!zip) return false;
    entries = FileStream::ZipModelReferences(zip, containerPath);
    if (archives) {
        archives->clear();
        for (std::string& reference : FileStream::ZipEntryReferences(zip, containerPath))
            if (FileStream::IsArchiveEntryName(reference)) archives->push_back(std::move(reference));
    }
    unzClose(zip);
    return true;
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
