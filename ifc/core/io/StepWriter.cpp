#include "ifc/core/io/StepWriter.h"

#include <fcntl.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepTokens.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/MainContainer.h"

namespace {

constexpr uint64_t kFileChunkSize = 1048576;
constexpr uint64_t kFileTailSize = 4096;

const char kHexDigits[] = "0123456789ABCDEF";

// Appends \X2\hhhh\X0\ for a character of the Basic Multilingual Plane,
// \X4\hhhhhhhh\X0\ for one beyond it: the format's two escapes, each
// character in its own, so that every reader joins nothing.
void AppendGroup(std::string& out, uint32_t cp) {
    const int digits = cp > 0xFFFF ? 8 : 4;
    out += digits == 8 ? "\\X4\\" : "\\X2\\";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(cp >> shift) & 0xF];
    out += "\\X0\\";
}

// Appends one code point in the escaped form of a STEP string.
void AppendCodePoint(std::string& out, uint32_t cp) {
    if (cp >= 32 && cp <= 126) {
        out += static_cast<char>(cp);
        if (cp == '\'' || cp == '\\') out += static_cast<char>(cp);
    } else if (cp > 0x10FFFF) {
        AppendGroup(out, 0xFFFD);  // no such character: the replacement character
    } else {
        AppendGroup(out, cp);
    }
}

// A character written as it is: printable ASCII but the quote and the
// backslash, which are doubled. Most texts are all such characters, and
// they go out in runs.
constexpr bool IsWrittenAsItIs(uint32_t c) { return c >= 32 && c <= 126 && c != '\'' && c != '\\'; }

// Appends the run of such characters at text, at most `most`, and returns
// where it ends.
template <typename Char>
const Char* AppendPlainRun(std::string& out, const Char* text, size_t most) {
    const Char* end = text;
    while (static_cast<size_t>(end - text) < most && IsWrittenAsItIs(static_cast<uint32_t>(*end))) ++end;
    if (end != text) {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(end - text));
        for (const Char* c = text; c != end; ++c) out[at + static_cast<size_t>(c - text)] = static_cast<char>(*c);
    }
    return end;
}

// Appends a wide text in the escaped form; a UTF-16 surrogate pair (a text
// that came as UTF-16) is the one character it makes. afterEach runs after
// each character, so that a caller can pass a long text on in pieces.
template <typename AfterEach>
void AppendWideText(std::string& out, const wchar_t* text, AfterEach afterEach, size_t piece) {
    for (const wchar_t* p = text; *p != 0; ++p) {
        if (const wchar_t* end = AppendPlainRun(out, p, piece); end != p) {
            p = end - 1;
            afterEach();
            continue;
        }
        uint32_t cp = static_cast<uint32_t>(*p);
        const uint32_t low = static_cast<uint32_t>(p[1]);
        if (cp >= 0xD800 && cp <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++p;
        }
        AppendCodePoint(out, cp);
        afterEach();
    }
}

// Decodes one UTF-8 sequence at text; malformed input gives U+FFFD for one byte.
uint32_t DecodeUtf8(const unsigned char*& text) {
    const unsigned char lead = *text;
    if (lead < 0x80) {
        ++text;
        return lead;
    }
    int extra = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++text;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((text[i] & 0xC0) != 0x80) {  // also stops at the terminating zero
            ++text;
            return 0xFFFD;
        }
        cp = (cp << 6) | (text[i] & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++text;
        return 0xFFFD;
    }
    text += extra + 1;
    return cp;
}

std::string ErrorText(const std::exception& error) {
    const char* text = error.what();
    return text != nullptr && *text != 0 ? text : "Unknown exception";
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

StepWriter::StepWriter(std::wstring outputPath, IFC::MainContainer* sourceContainer, const HeaderToken* sourceHeader,
                       IFC::VirtualIfcUnitAssignment* units, MessageCallback callback)
    : messageCallback(callback),
      path(std::move(outputPath)),
      container(sourceContainer),
      header(sourceHeader),
      unitAssignment(units) {}

StepWriter::~StepWriter() {
    delete stream;
    stream = nullptr;
}

std::wstring StepWriter::GetExtension(const std::wstring& text) {
    const size_t dot = text.rfind(L'.');
    if (dot == std::wstring::npos) return std::wstring();
    std::wstring extension = text.substr(dot);
    for (wchar_t& c : extension) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return extension;
}

// ---------------------------------------------------------------------------
// The file

void StepWriter::Note(const std::wstring& text) {
    // The log is diagnostic only: its failures never stop a write.
    try {
        Log::Instance()->Write(text);
    } catch (...) {
    }
}

int StepWriter::Fail() {
    if (stream) stream->Close();
    replacement.reset();
    return kFailed;
}

int StepWriter::WriteFile(ProgressCallback progressCallback) {
    delete stream;
    stream = nullptr;
    replacement.reset();
    const std::wstring extension = GetExtension(path);
    if (extension != L".ifc" && extension != L".ifczip") {
        if (messageCallback) messageCallback("could_not_open_file_extension", L" " + ShownPath(path), 0);
        return kFailed;
    }
    replacement = std::make_unique<ReplacementFile>(path);
    if (!replacement->Ready()) {
        if (messageCallback)
            messageCallback("could_not_open_file_write", L"File path: " + ShownPath(path) + L" (" + replacement->Error() + L")", 0);
        replacement.reset();
        return kFailed;
    }
    // Written through the replacement's own file, never by its name.
    const std::wstring& written = replacement->TemporaryPath();
    const int descriptor = ::fcntl(replacement->Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (extension == L".ifc") {
        stream = new FileStream::OutpoutFileStream(descriptor, written, messageCallback, kFileChunkSize, kFileTailSize);
    } else {
        stream = new FileStream::OutputZipFileStream(descriptor, written, messageCallback, GetFileStem(path));
    }
    if (!stream->IsOpen()) {
        if (messageCallback) messageCallback("could_not_open_file_write", L"File path: " + ShownPath(path), 0);
        return Fail();
    }

    int32_t currentMarker = 0;
    bool inAttributes = false;
    typedValuesWithoutValue = 0;
    try {
        Put("ISO-10303-21;\n");
        WriteHeader();
        Put("\nDATA;\n");

        const size_t total = container ? container->markerMap.size() : 0;
        const size_t step = total / 100;
        int percent = 0;
        size_t count = 0;
        if (progressCallback) progressCallback(0, 0, nullptr, false, 100);
        // The polls of the write's step (none outside one) show the bar
        // where the write stands.
        StopPolls* stops = container ? container->stops : nullptr;
        const StopPolls::Pass pass(stops, "WriteFile");
        const StopPolls::BarShown bar(stops, &percent, nullptr);
        if (container) container->FillMarkers();
        if (stops && stops->Stopped()) {
            Fail();
            return kCancelled;
        }

        if (container) {
            for (const auto& entry : container->markerMap) {
                if (stops && stops->Asked()) {
                    Fail();
                    return kCancelled;
                }
                IFC::IfcEntity* instance = entry.second;
                // A null entry is skipped like every other pass over the map
                // does; stopping here would silently truncate the file.
                if (instance != nullptr && instance->marker >= 0) {
                    currentMarker = instance->marker;
                    scratch.assign("#");
                    char digits[24];
                    scratch.append(digits, std::to_chars(digits, digits + sizeof digits, currentMarker).ptr);
                    scratch += '=';
                    scratch += KeptStatementName(*instance);
                    scratch += '(';
                    stream->WriteString(scratch);
                    inAttributes = true;
                    BeginInstance(*instance);
                    instance->WriteAttributes(*this);
                    inAttributes = false;
                    TakeBackLastComma();
                    Put(");\n");
                }
                if (++count > step) {
                    ++percent;
                    count = 0;
                    if (progressCallback && !progressCallback(percent, 0, nullptr, false, 100)) {
                        const LocalisationTexts* texts = localisation ? localisation : &localisationTexts;
                        if (stops ? stops->Answer(false) : AskCancelQuestion(texts)) {
                            Fail();
                            return kCancelled;
                        }
                    }
                }
            }
        }

        Put("ENDSEC;\nEND-ISO-10303-21;\n");
    } catch (const FileStream::WriteError&) {
        // The stream has reported the failed write itself, with the file
        // and the reason; the instance being written had no part in it.
        return Fail();
    } catch (const std::bad_alloc&) {
        if (messageCallback) messageCallback(std::string(), FileStream::NoMemoryToWrite(path), 0);
        return Fail();
    } catch (const std::runtime_error& error) {
        if (messageCallback) {
            const std::wstring text = Utf8ToWide(ErrorText(error).c_str());
            if (inAttributes)
                messageCallback(std::string(),
                                L"Error occurred while writing entity: #" + IntToWString(currentMarker) + L"." + text, 0);
            else
                messageCallback(std::string(), L"Error occurred while writing file: " + text, 0);
        }
        return Fail();
    } catch (const std::exception& error) {
        if (messageCallback) {
            if (inAttributes)
                messageCallback(std::string(), L"Unknown error occurred while reading entity: #" + IntToWString(currentMarker),
                                0);
            else
                messageCallback(std::string(), L"Error occurred while writing file: " + Utf8ToWide(ErrorText(error).c_str()),
                                0);
        }
        return Fail();
    } catch (...) {
        if (messageCallback) {
            if (inAttributes)
                messageCallback(std::string(), L"Unknown error occurred while reading entity: #" + IntToWString(currentMarker),
                                0);
            else
                messageCallback(std::string(), L"Error occurred while writing file: Unknown exception", 0);
        }
        return Fail();
    }

    // A file whose last bytes did not reach the disk, or an archive that could
    // not be completed, never takes the path's place.
    if (!stream->Close()) return Fail();
    if (!replacement->Commit()) {
        if (messageCallback)
            messageCallback(std::string(), L"Unable to write to file: " + ShownPath(path) + L" (" + replacement->Error() + L")", 0);
        return Fail();
    }
    replacement.reset();

    if (typedValuesWithoutValue > 0 && messageCallback) {
        messageCallback(std::string(),
                        L"Values without a value (typed values, list members) written \"$\" or left out of their lists in \"" +
                            path + L"\": " + std::to_wstring(typedValuesWithoutValue) + L".\n",
                        2);
    }
    CleanUp();
    return kWritten;
}

void StepWriter::CleanUp() {
    Note(L"END write output file");
    Note(L"############# CLEANING #############");
    if (container && unitAssignment) {
        IFC::ReferenceQueue units;
        IFC::IfcEntity* assignment = unitAssignment;
        assignment->CollectReferences(units);
        Note(L"Childrens: " + IntToWString(static_cast<int>(units.size())));
        for (auto it = units.rbegin(); it != units.rend(); ++it) {
            IFC::IfcUnit* unit = dynamic_cast<IFC::IfcUnit*>(it->entity);
            if (unit != nullptr) container->idMap.Set(static_cast<uint32_t>(unit->entityNumber), it->entity);
        }
        Note(L"Processing ReplaceEntityInOrginalMap");
        container->idMap.Set(static_cast<uint32_t>(unitAssignment->VirtualIfcUnitAssignment::entityNumber), assignment);
    }
    if (container) {
        Note(L"ResetAllMarkers: " + IntToWString(static_cast<int>(container->markerMap.size())));
        container->ResetAllMarkers();
    }
    Note(L"############# DONE #############");
}

void StepWriter::WriteHeader() {
    static const std::vector<std::wstring> kNoList;
    static const std::wstring kNoText;
    const HeaderToken* h = header;
    auto list = [&](const std::vector<std::wstring>& items) {
        Put("(");
        for (const std::wstring& item : items) EscapeHeaderString(item);
        if (!items.empty()) stream->Move(-1);
        Put("),");
    };

    Put("HEADER;\n");
    Put("FILE_DESCRIPTION (");
    list(h ? h->description : kNoList);
    EscapeHeaderString(h ? h->implementationLevel : kNoText);
    stream->Move(-1);
    Put(");\n");

    Put("FILE_NAME (");
    EscapeHeaderString(h ? h->name : kNoText);
    EscapeHeaderString(h ? h->timeStamp : kNoText);
    list(h ? h->author : kNoList);
    list(h ? h->organization : kNoList);
    EscapeHeaderString(h ? h->preprocessorVersion : kNoText);
    EscapeHeaderString(h ? h->originatingSystem : kNoText);
    EscapeHeaderString(h ? h->authorization : kNoText);
    stream->Move(-1);
    Put(");\n");

    Put("FILE_SCHEMA ((");
    EscapeHeaderString(h ? h->schemaIdentifier : kNoText);
    stream->Move(-1);
    Put("));\n");
    // The records the reader does not use stand after the three, as read.
    if (h) {
        for (const HeaderRecord& record : h->otherRecords) {
            stream->WriteString(record.name);
            Put(" ");
            WriteHeaderValues(record.values);
            Put(";\n");
        }
    }
    Put("ENDSEC;\n");
}

void StepWriter::WriteHeaderValues(const std::vector<HeaderValue>& values) {
    // Each value is written by the value writer of its kind, which puts a
    // "," after it; the one before a ")" and after the last is taken back.
    for (const HeaderValue& value : values) {
        switch (value.kind) {
            case HeaderValue::Kind::Open:
                Put("(");
                break;
            case HeaderValue::Kind::Close:
                if (stream->LastByte() == ',') stream->Move(-1);
                Put("),");
                break;
            case HeaderValue::Kind::TypeName:
                stream->WriteString(value.word);
                break;
            case HeaderValue::Kind::Word:
                stream->WriteString(value.word);
                Put(",");
                break;
            case HeaderValue::Kind::Text:
                WriteString(value.text.c_str());
                break;
            case HeaderValue::Kind::Real:
                WriteReal(value.real);
                break;
            case HeaderValue::Kind::Integer:
                WriteInteger(value.integer);
                break;
        }
    }
    if (stream->LastByte() == ',') stream->Move(-1);
}

void StepWriter::EscapeHeaderString(const std::wstring& text) {
    WriteString(text.c_str());
}

// ---------------------------------------------------------------------------
// Value writers

void StepWriter::Put(const char* text) {
    stream->WriteCString(text);
}

const std::string& StepWriter::KeptStatementName(const IFC::IfcEntity& instance) {
    // Kept by the type name's address.
    static IFC::PointerTable<const wchar_t*, const std::string*> names;
    static std::deque<std::string> made;
    return *names.Get(instance.GetTypeName(), [&] {
        made.push_back(StatementName(instance));
        return &made.back();
    });
}

std::string StepWriter::StatementName(const IFC::IfcEntity& instance) {
    std::string name;
    for (const wchar_t* p = instance.GetTypeName(); *p != 0; ++p) {
        wchar_t c = *p;
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        name += static_cast<char>(c & 0x7F);
    }
    return name;
}

namespace {

// For the scientific text [out, end) with its 'e' at e ("-d.ddddddddddddddde+XX"):
// when its fifteen digits make a whole number inside the 32-bit range,
// rewrites it in place as that integer followed by a point and returns the
// new end; otherwise returns null and leaves the text alone.
char* WholeFormOfRounded(char* out, char* e, char* end) {
    int exponent = 0;
    bool negativeExponent = false;
    for (const char* p = e + 1; p < end; ++p) {
        if (*p == '-') negativeExponent = true;
        else if (*p >= '0' && *p <= '9') exponent = exponent * 10 + (*p - '0');
    }
    if (negativeExponent || exponent > 9) return nullptr;
    char* digits = out[0] == '-' ? out + 1 : out;
    // digits[0] is the leading digit, digits[1] the point, then 14 digits.
    if (e - digits != 16) return nullptr;
    for (char* p = digits + 2 + exponent; p < e; ++p)
        if (*p != '0') return nullptr;
    int64_t magnitude = digits[0] - '0';
    for (int i = 0; i < exponent; ++i) magnitude = magnitude * 10 + (digits[2 + i] - '0');
    const bool negative = digits != out;
    if (magnitude > (negative ? 2147483648LL : 2147483647LL)) return nullptr;
    char* write = out;
    if (negative) *write++ = '-';
    write = std::to_chars(write, write + 12, magnitude).ptr;
    *write = '.';
    return write + 1;
}

// Writes the REAL text of value at out (at most 32 characters) and returns
// its end. No allocation: this runs for every coordinate of a model.
char* FormatRealTo(char* out, double value) {
    if (!std::isfinite(value)) {
        *out = '$';
        return out + 1;
    }
    // Only a value inside the 32-bit range may be converted to an integer.
    if (value >= -2147483648.0 && value < 2147483648.0) {
        const int32_t whole = static_cast<int32_t>(value);
        if (static_cast<double>(whole) == value) {
            char* end = std::to_chars(out, out + 16, whole).ptr;
            *end = '.';
            return end + 1;
        }
    }
    // Fifteen significant digits, as %.14e gives them (C locale, always).
    // Near the largest double they round beyond it (1.7976931348623157E+308
    // gives 1.79769313486232E+308), which no reader takes for a number:
    // there the shortest text that reads back to the value is written.
    constexpr double kLargestFifteenDigits = 1.79769313486231e308;
    char* end = std::fabs(value) > kLargestFifteenDigits
                    ? std::to_chars(out, out + 32, value, std::chars_format::scientific).ptr
                    : std::to_chars(out, out + 32, value, std::chars_format::scientific, 14).ptr;
    char* e = out;
    while (e < end && *e != 'e') ++e;
    if (e == end) return end;
    // Rounded to fifteen digits the value may be whole (269.9999999999999
    // gives 2.70000000000000e+02). It reads back as 270, which the branch
    // above writes "270.": write that form now, so that a file written,
    // read and written again comes out the same.
    if (char* whole = WholeFormOfRounded(out, e, end)) return whole;
    *e = 'E';
    char* zeros = e;
    while (zeros > out && zeros[-1] == '0') --zeros;
    if (zeros == e) return end;
    const size_t exponentLength = static_cast<size_t>(end - e);
    std::memmove(zeros, e, exponentLength);
    return zeros + exponentLength;
}

// The NUMBER text: exact integers as such (a NUMBER may be written as an
// integer), every other value in the REAL form, so that nothing is rounded
// away as six-digit output would.
char* FormatNumberTo(char* out, double value) {
    constexpr double kExactLimit = 9007199254740992.0;  // 2^53
    if (std::isfinite(value) && std::fabs(value) <= kExactLimit && std::trunc(value) == value)
        return std::to_chars(out, out + 24, static_cast<int64_t>(value)).ptr;
    return FormatRealTo(out, value);
}

}  // namespace

std::string StepWriter::FormatReal(double value) {
    char text[40];
    return std::string(text, FormatRealTo(text, value));
}

std::string StepWriter::FormatNumber(double value) {
    char text[40];
    return std::string(text, FormatNumberTo(text, value));
}

void StepWriter::WriteReal(double value) {
    char text[40];
    char* end = FormatRealTo(text, value);
    *end++ = ',';
    stream->WriteBytes(text, static_cast<size_t>(end - text));
}

void StepWriter::WriteNumber(double value) {
    char text[40];
    char* end = FormatNumberTo(text, value);
    *end++ = ',';
    stream->WriteBytes(text, static_cast<size_t>(end - text));
}

void StepWriter::WriteInteger(int64_t value) {
    if (value == IFC::kMissingInteger) {
        Put("$,");
        return;
    }
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits - 2, value).ptr;
    *end++ = ',';
    stream->WriteBytes(digits, static_cast<size_t>(end - digits));
}

void StepWriter::WriteBinary(int32_t value) {
    WriteInteger(value);
}

void StepWriter::WriteBinaryText(const char* text) {
    if (!text || !*text) {
        stream->WriteCString("$,");
        return;
    }
    scratch.assign(text);
    scratch += ',';
    stream->WriteString(scratch);
}

void StepWriter::WriteString(const wchar_t* text) {
    if (text == IFC::MissingText()) {
        Put("$,");
        return;
    }
    scratch.assign("'");
    AppendWideText(scratch, text, [this] { FlushLongText(); }, kTextPiece);
    scratch += "',";
    stream->WriteString(scratch);
}

void StepWriter::WriteNarrowString(const char* text) {
    if (text == IFC::MissingNarrowText()) {
        Put("$,");
        return;
    }
    scratch.assign("'");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        if (const unsigned char* end = AppendPlainRun(scratch, p, kTextPiece); end != p)
            p = end;
        else
            AppendCodePoint(scratch, DecodeUtf8(p));
        FlushLongText();
    }
    scratch += "',";
    stream->WriteString(scratch);
}

void StepWriter::FlushLongText() {
    // A long text goes out in pieces: the writer holds a piece of it, never
    // the whole encoded text beside the kept one.
    if (scratch.size() < kTextPiece) return;
    stream->WriteString(scratch);
    scratch.clear();
}

void StepWriter::TakeBackLastComma() {
    // An instance without attributes left its "(" last: "IFCVERTEX()".
    if (stream->LastByte() != '(') stream->Move(-1);
}

void StepWriter::BeginInstance(const IFC::IfcEntity& instance) {
    withdrawn = nullptr;
    if (withdrawnMembers && !withdrawnMembers->empty()) {
        auto found = withdrawnMembers->find(const_cast<IFC::IfcEntity*>(&instance));
        if (found != withdrawnMembers->end()) withdrawn = &found->second;
    }
}

bool StepWriter::WriteReference(IFC::IfcEntity* instance) {
    if (instance == nullptr) {
        // An unset reference is written "$", as the file gave it; like a
        // deleted one, it is no list member. (Where a class derives an
        // inherited reference, its own writer writes the "*".)
        Put("$,");
        return true;
    }
    if (nameReference) {
        // Keys name every record, deleted or not; an inline one is written
        // out below.
        if (!instance->inlineFlag) {
            std::string named;
            nameReference(instance, named);
            named += ',';
            stream->WriteBytes(named.data(), named.size());
            return false;
        }
    } else if (instance->marker == IFC::MarkerDeleted || (withdrawn && withdrawn->contains(instance))) {
        Put("$,");
        return true;
    }
    if (instance->inlineFlag) {
        if (instance->HoldsNoValue()) {
            // NAME($) would read back as another value, or as none: the
            // typed value is written "$" as a whole, and a list leaves it out.
            ++typedValuesWithoutValue;
            Put("$,");
            return true;
        }
        const std::string& name = KeptStatementName(*instance);
        stream->WriteBytes(name.data(), name.size());
        Put("(");
        const IFC::WithdrawnSet* outerWithdrawn = withdrawn;
        BeginInstance(*instance);
        instance->WriteAttributes(*this);
        withdrawn = outerWithdrawn;
        TakeBackLastComma();
        Put("),");
        return false;
    }
    char digits[24];
    digits[0] = '#';
    char* end = std::to_chars(digits + 1, digits + sizeof digits - 2, instance->marker).ptr;
    *end++ = ',';
    stream->WriteBytes(digits, static_cast<size_t>(end - digits));
    return false;
}

void StepWriter::BeginList() {
    Put("(");
}

void StepWriter::EndList(bool anyMember) {
    if (anyMember) stream->Move(-1);
    Put("),");
}

void StepWriter::WriteReferenceList(const std::vector<IFC::IfcEntity*>& list) {
    BeginList();
    bool any = false;
    for (IFC::IfcEntity* member : list) {
        if (WriteReference(member)) {
            stream->Move(-2);
        } else {
            any = true;
        }
    }
    EndList(any);
}

// A list holds no "$": members without a value (the missing mark, NaN,
// infinities) are left out and counted with the typed values.
void StepWriter::WriteIntegerList(const std::vector<int64_t>& list) {
    BeginList();
    bool any = false;
    for (int64_t value : list) {
        if (value == IFC::kMissingInteger) {
            ++typedValuesWithoutValue;
            continue;
        }
        WriteInteger(value);
        any = true;
    }
    EndList(any);
}

void StepWriter::WriteIntegerList(const IFC::ListHolder<int64_t>& list) {
    if (IFC::IsMissingList(list)) {
        Put("$,");
        return;
    }
    WriteIntegerList(list.items);
}

void StepWriter::WriteRealList(const std::vector<double>& list) {
    BeginList();
    bool any = false;
    for (double value : list) {
        if (!std::isfinite(value)) {
            ++typedValuesWithoutValue;
            continue;
        }
        WriteReal(value);
        any = true;
    }
    EndList(any);
}

void StepWriter::WriteRealList(IFC::ListHolder<double> list) {
    if (IFC::IsMissingList(list)) {
        Put("$,");
        return;
    }
    WriteRealList(list.items);
}
