#include "IfcScanner.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <string_view>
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

constexpr uint64_t kScanBufferSize = 4 << 20;

// Instance numbers to small type ids: a vector while the numbers stay dense,
// a side map for a stray number far beyond the others.
class TypeTable {
public:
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

std::vector<ScannedProduct> Scan(StepTokenizer& tokenizer) {
    TypeTable types;
    std::vector<std::string> typeNames{std::string()};
    // Type names as written to their ids (the id of the upper-case name),
    // looked up by the name as it stands in the input.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> idOfWritten;
    std::unordered_map<std::string, uint32_t> idOfUpper;
    std::vector<const Relation*> relationOfType{nullptr};
    std::vector<RelationRecord> relations;

    // Runs of one type are common (points, loops, faces): the last name
    // answers them without a lookup.
    std::string lastWritten;
    uint32_t lastId = 0;
    auto typeId = [&](std::string_view written) {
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
    };

    // The DATA section starts after "DATA;".
    for (;;) {
        Token* token = tokenizer.NextToken();
        const int type = token->TypeCode();
        if (type == kHeaderToken) delete token;
        if (type == kEndOfFileToken) return {};
        if (type == kDataToken && tokenizer.PeekToken()->TypeCode() == kSemicolonToken) {
            tokenizer.NextToken();
            tokenizer.DeleteStatementTokens();
            break;
        }
        if (type == kSemicolonToken) tokenizer.DeleteStatementTokens();
    }

    // An instance's type is noted; a relation is read on through its tokens.
    auto instance = [&](uint32_t number, std::string_view name) {
        const uint32_t id = typeId(name);
        types.Set(number, id);
        if (const Relation* relation = relationOfType[id]) {
            RelationRecord record{relation, 0, {}};
            if (ReadRelation(tokenizer, record)) relations.push_back(std::move(record));
        }
    };
    // "#n = NAME (" starts an instance; anything else (a complex instance,
    // a damaged statement) is passed over to its ";".
    for (;;) {
        uint32_t number = 0;
        std::string_view name;
        if (tokenizer.ReadInstanceHead(number, name)) {
            instance(number, name);
            tokenizer.SkipStatement();
            tokenizer.DeleteStatementTokens();
            continue;
        }
        Token* token = tokenizer.NextToken();
        const int type = token->TypeCode();
        if (type == kEndOfFileToken || type == kEndsecToken) break;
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
                instance(identifier->number, nameToken->name);
            }
            tokenizer.SkipStatement();
        }
        tokenizer.DeleteStatementTokens();
    }

    std::map<int32_t, ScannedProduct> products;
    for (const RelationRecord& record : relations) {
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

std::vector<ScannedProduct> ScanProducts(const std::string& step) {
    StepTokenizer tokenizer(std::make_unique<FileStream::InputMemoryStream>(step), nullptr);
    return Scan(tokenizer);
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
    auto stream = std::make_unique<FileStream::InputFileStream>(path, nullptr, kScanBufferSize);
    if (!stream->IsOpen()) {
        error = L"cannot open " + path;
        return false;
    }
    StepTokenizer tokenizer(std::move(stream), nullptr);
    products = Scan(tokenizer);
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
