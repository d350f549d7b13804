// Writes one model as a STEP physical file: the first line, the HEADER
// section copied from the source file, and the DATA section with every live
// instance in numbering order. The instances write their own attribute values
// (IFC::IfcEntity::WriteAttributes) through the value writers below, each of
// which appends its value followed by ",".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ifc/core/classes/ValueHolders.h"
#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/ReplacementFile.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/store/IfcEntity.h"

class HeaderToken;
struct HeaderValue;

namespace IFC {
class MainContainer;
class VirtualIfcUnitAssignment;
}  // namespace IFC

class StepWriter {
public:
    // Results of WriteFile.
    static constexpr int kFailed = 0;
    static constexpr int kWritten = 1;
    static constexpr int kCancelled = 2;

    // Writes a container with the header and unit assignment of the model it
    // holds, between "ISO-10303-21;" and "END-ISO-10303-21;". header may be
    // null (the header statements are then written with empty values).
    StepWriter(std::wstring path, IFC::MainContainer* container, const HeaderToken* header,
               IFC::VirtualIfcUnitAssignment* unitAssignment, MessageCallback messageCallback);
    ~StepWriter();
    StepWriter(const StepWriter&) = delete;
    StepWriter& operator=(const StepWriter&) = delete;

    // Writes the file: kWritten (1), kFailed (0: wrong extension, the file could
    // not be opened or written) or kCancelled (2). The file is written under a
    // name of its own beside the path and takes the path's place only when it
    // is complete and on disk: on failure and on cancel whatever stood at the
    // path (an input, an earlier merge) is left as it was, and nothing else. The header lists are left as they are, so
    // the same model can be written again.
    int WriteFile(ProgressCallback progressCallback);
    void WriteHeader();
    // The values of a header record kept as read, from its "(" to its ")".
    void WriteHeaderValues(const std::vector<HeaderValue>& values);
    // Writes text as a STRING value: apostrophe, escaped text, apostrophe, ",".
    void EscapeHeaderString(const std::wstring& text);
    // The text from the last "." on, lower-cased; empty without a ".".
    static std::wstring GetExtension(const std::wstring& path);

    // Value writers: each appends its value and ",".
    // REAL: an integral value within 32 bits as "n.", any other in the
    // fifteen-digit "d.dddE+xx" form with trailing zeros of the fraction
    // removed (near the largest double, whose fifteen digits would round
    // beyond it, in the shortest form that reads back to the value). STEP
    // has no form for NaN and infinities: they are written as the unset
    // value "$".
    void WriteReal(double value);
    // NUMBER: an integral value (up to 2^53 in magnitude) as a plain integer,
    // any other value as WriteReal writes it.
    void WriteNumber(double value);
    // INTEGER; the missing mark (IFC::kMissingInteger) as "$".
    void WriteInteger(int64_t value);
    void WriteBinary(int32_t value);
    // A BINARY value kept as read (ReadBinaryText): written unchanged; an
    // empty text, a value never set, as unset "$".
    void WriteBinaryText(const char* text);
    // STRING: characters 32..126 as they are (apostrophe and backslash twice),
    // every other UTF-16 code unit as \X2\hhhh\X0\ (a character beyond U+FFFF
    // as its two surrogates). The missing text (IFC::MissingText) as "$".
    void WriteString(const wchar_t* text);
    // A UTF-8 text (GlobalIds and other narrow strings), escaped as WriteString
    // escapes the characters it decodes to; the missing text as "$".
    void WriteNarrowString(const char* text);
    // "#n"; "$" for null, for a deleted instance, for a member the merge
    // withdrew from the instance being written and for a typed value that
    // holds no value (then the result is true, so that lists leave it out;
    // the typed values are counted and said once the file is written); an
    // inline instance as its upper-case type name and attribute list. (A
    // class that derives a reference writes its "*" itself.)
    bool WriteReference(IFC::IfcEntity* instance);
    // Starts the attributes of an instance: finds the members the merge
    // withdrew from it, which its references then leave out.
    void BeginInstance(const IFC::IfcEntity& instance);
    // "(" members ")": deleted and null members are left out. A list the
    // file left out (IFC::IsMissingList) as "$".
    void WriteReferenceList(const std::vector<IFC::IfcEntity*>& list);
    template <class T>
    void WriteReferenceList(const IFC::ListHolder<T*>& list);
    void WriteIntegerList(const IFC::ListHolder<int64_t>& list);
    void WriteIntegerList(const std::vector<int64_t>& list);
    void WriteRealList(IFC::ListHolder<double> list);
    void WriteRealList(const std::vector<double>& list);

    // The composed text of the value writers, without the trailing ",".
    static std::string FormatReal(double value);
    static std::string FormatNumber(double value);
    // The statement name of an instance: its type name in upper case.
    static std::string StatementName(const IFC::IfcEntity& instance);
    // The same, made once per type name and kept for the life of the
    // program (a type name is a text of the program, never freed).
    static const std::string& KeptStatementName(const IFC::IfcEntity& instance);

    MessageCallback messageCallback = nullptr;
    std::wstring path;
    const LocalisationTexts* localisation = nullptr;  // null: the process-wide texts
    // The output stream, created by WriteFile (tests may attach one to use the
    // value writers alone). The caller may delete it (and set it to null)
    // after WriteFile; a stream still attached is deleted with the writer.
    FileStream::OutpoutStream* stream = nullptr;
    // The members a merge withdrew from its relationships (null: none).
    const IFC::WithdrawnMembers* withdrawnMembers = nullptr;
    // Where set, what every instance a reference names is written as,
    // deleted or not (an inline one is written out, deleted or not): the
    // keys of what two instances hold name the records below them as their
    // files hold them, also where a deletion took them out.
    std::function<void(IFC::IfcEntity*, std::string&)> nameReference;
    IFC::MainContainer* container = nullptr;
    const HeaderToken* header = nullptr;
    IFC::VirtualIfcUnitAssignment* unitAssignment = nullptr;

private:
    // Closes the stream and drops the unfinished file.
    int Fail();
    void CleanUp();
    void Note(const std::wstring& text);
    void BeginList();
    void EndList(bool anyMember);
    void Put(const char* text);
    // Takes back the "," after the last value of an attribute list.
    void TakeBackLastComma();
    // Writes the text gathered in scratch once it holds kTextPiece bytes.
    void FlushLongText();
    static constexpr size_t kTextPiece = 65536;

    std::unique_ptr<ReplacementFile> replacement;
    std::string scratch;
    // The members the merge withdrew from the instance being written.
    const IFC::WithdrawnSet* withdrawn = nullptr;
    // Typed values written "$" (or left out of a list) because they hold no value.
    uint64_t typedValuesWithoutValue = 0;
};

template <class T>
void StepWriter::WriteReferenceList(const IFC::ListHolder<T*>& list) {
    if (IFC::IsMissingList(list)) {
        Put("$,");
        return;
    }
    BeginList();
    bool any = false;
    for (T* member : list.items) {
        IFC::IfcEntity* entity = member;
        if (WriteReference(entity)) {
            stream->Move(-2);
        } else {
            any = true;
        }
    }
    EndList(any);
}
