#include "IfcScanner.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

#include "Utilities.h"

namespace tarnwick {

namespace {

struct Statement {
    int32_t number = 0;
    std::string type;
    std::vector<std::string> attributes;  // top-level attribute texts
};

class Scanner {
public:
    explicit Scanner(const std::string& text) : s(text) {}

    bool SeekData() {
        // The DATA section starts after a "DATA;" outside strings and comments.
        while (pos < s.size()) {
            SkipBlanks();
            if (pos >= s.size()) return false;
            if (s[pos] == '\'') {
                SkipString();
                continue;
            }
            if (s.compare(pos, 5, "DATA;") == 0 && (pos == 0 || !IsWord(s[pos - 1]))) {
                pos += 5;
                return true;
            }
            ++pos;
        }
        return false;
    }

    // The next instance statement; false at ENDSEC or the end.
    bool Next(Statement& out, bool wantAttributes) {
        for (;;) {
            SkipBlanks();
            if (pos >= s.size() || s.compare(pos, 6, "ENDSEC") == 0) return false;
            if (s[pos] != '#') {
                SkipStatement();
                continue;
            }
            ++pos;
            int64_t number = 0;
            while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])))
                number = number * 10 + (s[pos++] - '0');
            SkipBlanks();
            if (pos >= s.size() || s[pos] != '=') {
                SkipStatement();
                continue;
            }
            ++pos;
            SkipBlanks();
            std::string type;
            while (pos < s.size() && IsWord(s[pos]))
                type.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(s[pos++]))));
            SkipBlanks();
            out = Statement();
            out.number = static_cast<int32_t>(number);
            out.type = type;
            if (type.empty() || pos >= s.size() || s[pos] != '(') {
                SkipStatement();  // a complex instance: not a product of its own
                continue;
            }
            ReadAttributes(out, wantAttributes);
            SkipStatement();
            return true;
        }
    }

    // Type of the statement at pos (after SeekData) without its attributes.
    size_t pos = 0;

private:
    static bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    void SkipBlanks() {
        while (pos < s.size()) {
            if (std::isspace(static_cast<unsigned char>(s[pos]))) {
                ++pos;
            } else if (s.compare(pos, 2, "/*") == 0) {
                const size_t end = s.find("*/", pos + 2);
                pos = end == std::string::npos ? s.size() : end + 2;
            } else {
                break;
            }
        }
    }

    void SkipString() {
        ++pos;
        while (pos < s.size()) {
            if (s[pos] == '\'') {
                if (pos + 1 < s.size() && s[pos + 1] == '\'') {
                    pos += 2;
                    continue;
                }
                ++pos;
                return;
            }
            ++pos;
        }
    }

    void SkipStatement() {
        while (pos < s.size()) {
            if (s[pos] == '\'') {
                SkipString();
            } else if (s.compare(pos, 2, "/*") == 0) {
                SkipBlanks();
            } else if (s[pos++] == ';') {
                return;
            }
        }
    }

    void ReadAttributes(Statement& out, bool keep) {
        int depth = 0;
        std::string current;
        while (pos < s.size()) {
            const char c = s[pos];
            if (c == '\'') {
                const size_t start = pos;
                SkipString();
                if (keep) current.append(s, start, pos - start);
                continue;
            }
            if (s.compare(pos, 2, "/*") == 0) {
                SkipBlanks();
                continue;
            }
            ++pos;
            if (c == '(') {
                if (depth > 0 && keep) current.push_back(c);
                ++depth;
            } else if (c == ')') {
                --depth;
                if (depth == 0) {
                    if (keep) out.attributes.push_back(current);
                    return;
                }
                if (keep) current.push_back(c);
            } else if (c == ',' && depth == 1) {
                if (keep) out.attributes.push_back(current);
                current.clear();
            } else if (c == ';') {
                --pos;  // a damaged statement: let SkipStatement end it
                return;
            } else if (keep && !std::isspace(static_cast<unsigned char>(c))) {
                current.push_back(c);
            }
        }
    }

    const std::string& s;
};

std::vector<int32_t> References(const std::string& attribute) {
    std::vector<int32_t> refs;
    for (size_t i = 0; i < attribute.size(); ++i) {
        if (attribute[i] != '#') continue;
        int64_t number = 0;
        size_t j = i + 1;
        while (j < attribute.size() && std::isdigit(static_cast<unsigned char>(attribute[j])))
            number = number * 10 + (attribute[j++] - '0');
        if (j > i + 1) refs.push_back(static_cast<int32_t>(number));
        i = j - 1;
    }
    return refs;
}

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
    Scanner scanner(step);
    std::map<int32_t, ScannedProduct> products;
    std::unordered_map<int32_t, std::string> types;
    std::vector<Statement> relations;
    if (scanner.SeekData()) {
        Statement statement;
        for (;;) {
            // Attributes are only needed of the relations; the type name
            // tells which those are once it has been read, so every
            // statement keeps its attributes (they are small).
            if (!scanner.Next(statement, true)) break;
            types[statement.number] = statement.type;
            if (Relations().count(statement.type)) relations.push_back(statement);
        }
    }
    for (const Statement& rel : relations) {
        const Relation& r = Relations().at(rel.type);
        if (rel.attributes.size() <= std::max(r.relating, r.related)) continue;
        const std::vector<int32_t> relating = References(rel.attributes[r.relating]);
        const int32_t parent = relating.empty() ? 0 : relating.front();
        for (int32_t child : References(rel.attributes[r.related])) {
            if (!types.count(child)) continue;
            ScannedProduct& product = products[child];
            product.number = child;
            product.type = types[child];
            // An opening's element decides its visibility; a spatial parent
            // does not replace it.
            if (r.voids) {
                product.isOpening = true;
                product.parent = parent;
            } else if (!product.isOpening && product.parent == 0) {
                product.parent = parent;
            }
        }
    }
    std::vector<ScannedProduct> result;
    for (auto& [number, product] : products) result.push_back(product);
    return result;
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
