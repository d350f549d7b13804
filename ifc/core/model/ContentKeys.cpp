#include "ifc/core/model/ContentKeys.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

namespace {

// A stream that keeps what the writer gives it, for the text of one instance.
class TextStream : public FileStream::OutpoutStream {
public:
    std::string text;

    bool Write(const unsigned char* bytes, size_t count) override {
        text.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    bool Close() override { return true; }
    bool IsOpen() const override { return true; }
    bool IsEof() const override { return false; }
    void Move(int delta) override {
        if (delta < 0) text.resize(text.size() - std::min(text.size(), static_cast<size_t>(-delta)));
    }
    bool WriteString(const std::string& s) override {
        text += s;
        return true;
    }
    // The writer's numbers and references, without a string made of each.
    bool WriteBytes(const char* bytes, size_t count) override {
        text.append(bytes, count);
        return true;
    }
    bool WriteWideCString(const wchar_t* s) override {
        for (; *s; ++s) text += static_cast<char>(*s);
        return true;
    }
    bool WriteCString(const char* s) override {
        text += s;
        return true;
    }
    bool WriteWideString(const std::wstring& s) override { return WriteWideCString(s.c_str()); }
    void FlushIfFull() override {}
    int32_t WriteErrors() const override { return 0; }
    int LastByte() const override { return text.empty() ? -1 : static_cast<unsigned char>(text.back()); }
};

// Written attributes (each followed by a comma, as WrittenAttributes gives
// them) with the members of each attribute `unordered` marks in one order
// of their own, appended to `out`: a set holds the same in any order. Only
// the outer members move, each whole: a set of lists keeps each list's
// order, a text or a typed value inside a member is never split. `members`
// is scratch space, kept by the caller for the next instance.
void AppendWithMembersSorted(std::string_view s, uint64_t unordered, std::string& out,
                             std::vector<std::string_view>& members) {
    if (unordered == 0) {
        out.append(s);
        return;
    }
    members.clear();
    size_t position = 0, start = 0, memberStart = 0, closed = std::string::npos;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\'') quoted = !quoted;
        if (quoted) continue;
        const bool sorting = position < 64 && (unordered >> position & 1) != 0;
        if (c == '(') {
            if (++depth == 1) memberStart = i + 1;
        } else if (c == ')') {
            if (--depth == 0 && sorting) {
                if (i > memberStart) members.emplace_back(s.data() + memberStart, i - memberStart);
                closed = i;
            }
        } else if (c == ',' && depth == 1 && sorting) {
            members.emplace_back(s.data() + memberStart, i - memberStart);
            memberStart = i + 1;
        } else if (c == ',' && depth == 0) {
            // An aggregate is written "(...)"; anything else ("$") stays.
            if (sorting && s[start] == '(' && closed + 1 == i) {
                std::sort(members.begin(), members.end());
                out += '(';
                for (size_t m = 0; m < members.size(); ++m) {
                    if (m > 0) out += ',';
                    out.append(members[m]);
                }
                out += ')';
            } else {
                out.append(s, start, i - start);
            }
            out += ',';
            members.clear();
            closed = std::string::npos;
            ++position;
            start = i + 1;
        }
    }
    out.append(s, start);
}

// Stands for an instance whose key is being made: a resource that names
// itself again, through others, says "cycle" there.
constexpr ContentKeys::Key kBeingMade = UINT32_MAX;

}  // namespace

struct AttributeTexts::Writing {
    TextStream stream;
    StepWriter writer{L"", nullptr, nullptr, nullptr, nullptr};
};

AttributeTexts::AttributeTexts() : writing(std::make_unique<Writing>()) { writing->writer.stream = &writing->stream; }

AttributeTexts::~AttributeTexts() { writing->writer.stream = nullptr; }

const std::string& AttributeTexts::Of(IfcEntity* x) {
    writing->stream.text.clear();
    writing->writer.BeginInstance(*x);
    x->WriteAttributes(writing->writer);
    return writing->stream.text;
}

void AttributeTexts::NameReferences(std::function<void(IfcEntity*, std::string&)> name) {
    writing->writer.nameReference = std::move(name);
}

std::vector<std::pair<size_t, size_t>> PlacesOfNamedTurns(std::string_view text) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t place = 0;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') quoted = !quoted;
        if (quoted) continue;
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && depth == 0) ++place;
        else if (c == '#') {
            size_t turn = 0, j = i + 1;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                turn = turn * 10 + static_cast<size_t>(text[j++] - '0');
            if (j > i + 1) out.emplace_back(turn, place);
            i = j - 1;
        }
    }
    return out;
}

struct ContentKeys::Writing {
    TextStream stream;
    StepWriter writer{L"", nullptr, nullptr, nullptr, nullptr};
    ReferenceLister lister;
    AttributeTexts attributes;
    // The resources being keyed, each with its key's place once opened.
    struct Frame {
        IfcEntity* x;
        Key* slot;
    };
    std::vector<Frame> stack;
    std::string own;   // the text OwnText gives
    std::string held;  // the text OfHeldValues keys
    std::vector<std::string_view> members;  // a set's members, as OwnText sorts them
};

ContentKeys::ContentKeys() : writing(std::make_unique<Writing>()) {
    writing->writer.stream = &writing->stream;
    // Each record x names stands as its file holds it, also one a deletion
    // took out with x: a resource by its key, an object by its number.
    writing->writer.nameReference = [this](IfcEntity* r, std::string& out) {
        char digits[16];
        if (!IsResource(r)) {
            out += '#';
            out.append(digits, std::to_chars(digits, digits + sizeof digits, r->marker).ptr);
            return;
        }
        auto found = keys.find(r);
        const Key key = found == keys.end() ? kBeingMade : found->second;
        if (key == kBeingMade) {
            out += "@cycle";
        } else {
            out += '@';
            out.append(digits, std::to_chars(digits, digits + sizeof digits, key).ptr);
        }
    };
}

ContentKeys::~ContentKeys() { writing->writer.stream = nullptr; }

ContentKeys::Key ContentKeys::Of(IfcEntity* x) {
    if (auto found = keys.find(x); found != keys.end()) return found->second;
    // The resources x names are keyed first, deepest first, on a stack of
    // our own: a chain of nested resources (curves of curves) may be as long
    // as the file. Those being made are the path to the top of the stack;
    // each holds its key's place, which the map keeps where it is.
    std::vector<Writing::Frame>& stack = writing->stack;
    stack.clear();
    stack.push_back({x, nullptr});
    Key* keyOfX = nullptr;
    ReferenceLister& lister = writing->lister;
    while (!stack.empty()) {
        Writing::Frame& top = stack.back();
        IfcEntity* y = top.x;
        if (!top.slot) {
            auto [slot, fresh] = keys.try_emplace(y, kBeingMade);
            if (!keyOfX) keyOfX = &slot->second;
            if (!fresh) {
                stack.pop_back();
                continue;
            }
            top.slot = &slot->second;
            for (IfcEntity* r : lister.Of(y))
                if (IsResource(r) && !keys.count(r)) stack.push_back({r, nullptr});
            continue;
        }
        Key* slot = top.slot;
        stack.pop_back();
        *slot = KeyOfText(OwnText(y));
    }
    return *keyOfX;
}

ContentKeys::Key ContentKeys::OfHeldValues(IfcEntity* x) {
    // One set given to thousands of objects is asked for each of them.
    if (auto kept = heldKeys.find(x); kept != heldKeys.end()) return kept->second;
    // The resources x names are keyed first, as its text names them by
    // their keys; x's own key is not asked for (its text is made once, here).
    if (IsResource(x)) {
        Of(x);
    } else {
        const std::vector<IfcEntity*> named = writing->lister.Of(x);
        for (IfcEntity* r : named)
            if (IsResource(r)) Of(r);
    }
    const std::string& own = OwnText(x);
    // A leading mark that no statement name starts with keeps these texts
    // apart from those of Of.
    std::string& text = writing->held;
    text.assign("held:");
    // Every rooted class starts with the two: a GlobalId, whose text holds
    // no comma, and an owner history, which is named or unset.
    const size_t open = own.find('(');
    const size_t globalIdEnd = own.find(',', open);
    const size_t historyEnd = globalIdEnd == std::string::npos ? globalIdEnd : own.find(',', globalIdEnd + 1);
    if (historyEnd != std::string::npos)
        text.append(own, 0, open + 1).append(own, historyEnd + 1);
    else
        text.append(own);
    const Key key = KeyOfText(text);
    heldKeys.emplace(x, key);
    return key;
}

ContentKeys::Key ContentKeys::OfOwnValues(IfcEntity* x) {
    // A relationship is asked for what it says once for each that may say
    // the same, and may list thousands of members.
    if (auto kept = ownValueKeys.find(x); kept != ownValueKeys.end()) return kept->second;
    // A relationship that holds nothing but what it names, in every schema,
    // and that may list thousands: writing it out says nothing.
    const bool namesOnly = IsOfKind(x, kNamesOnly);
    // A leading mark that no statement name starts with keeps these texts
    // apart from the others.
    std::string text = "own:";
    constexpr size_t kLabels = 4;  // GlobalId, owner history, name, description
    std::string s;
    if (!namesOnly) AppendWithMembersSorted(writing->attributes.Of(x), x->UnorderedAttributes(), s, writing->members);
    size_t place = 0, start = 0;
    int depth = 0;
    bool quoted = false, namesInstance = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\'') quoted = !quoted;
        if (quoted) continue;
        if (c == '#') namesInstance = true;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c != ',' || depth != 0) continue;
        const std::string_view value(s.data() + start, i - start);
        if (place >= kLabels && !namesInstance && value != "$" && value != "()" && !value.empty())
            text.append(std::to_string(place)).append("=").append(value).append(",");
        ++place;
        start = i + 1;
        namesInstance = false;
    }
    const Key key = KeyOfText(text);
    ownValueKeys.emplace(x, key);
    return key;
}

ContentKeys::Key ContentKeys::KeyOfText(std::string_view text) {
    if (auto found = known.find(text); found != known.end()) return found->second;
    char* kept = static_cast<char*>(arena.allocate(text.size() + 1, 1));
    std::memcpy(kept, text.data(), text.size());
    return known.emplace(std::string_view(kept, text.size()), static_cast<Key>(known.size())).first->second;
}

const std::string& ContentKeys::OwnText(IfcEntity* x) {
    std::string& written = writing->stream.text;
    written.clear();
    writing->writer.BeginInstance(*x);
    x->WriteAttributes(writing->writer);
    // The members of a set are sorted by their keys and numbers, which
    // stand for what they hold.
    const uint64_t unordered = x->UnorderedAttributes();
    std::string& text = writing->own;
    text = StepWriter::KeptStatementName(*x);
    text += '(';
    AppendWithMembersSorted(written, unordered, text, writing->members);
    text += ')';
    return text;
}

}  // namespace IFC
