// Cuts a STEP physical file (ISO 10303-21) into tokens: keywords, names,
// numbers, decoded strings, enumeration values, instance names and signs. The
// HEADER section is read whole into one HeaderToken. One token of look-ahead
// is kept in `peeked`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ifc/core/io/InputStream.h"
#include "ifc/core/io/StepTokens.h"
#include "ifc/core/services/Messages.h"

// What was wrong with a piece of a statement that the tokenizer could not
// read as written. Each is read so that no other value moves: a damaged
// value and an empty position give the unset value ("$"), a string loses
// only the character it cannot hold.
enum class TokenDamage {
    EmptyPosition,     // nothing between two commas, or between a comma and a bracket
    MissingSeparator,  // two values without a comma between them (both are read)
    Number,            // "1..5", "3-", a lone sign: no number of the format
    Enumeration,       // an enumeration value without its closing dot
    InstanceName,      // "#", "# 3", "#-5", or a number beyond 2147483647
    NulCharacter,      // a NUL character in a string (left out of the string)
    LongText,          // a string of more than StepTokenizer::longestText characters
    StringEscape,      // a \X escape that makes no character (kept as its text)
    EnumerationBlank,  // ". ELEMENT.", ".ELE MENT.": a blank inside an enumeration's dots
    StrayCloseBracket, // "('a'),$,1.)", "('a'))),$,1.)": one or more ")" closing the statement
                       // before values that follow (passed over, the values read in their places)
    LongToken,         // a number or binary of more than StepTokenizer::longestText
                       // characters (not kept, read as unset); an enumeration value that
                       // long is read as one no enumeration has (see kLongestName)
    StrayCloseBeforeValue,  // "('a') $,1.)": one or more ")" closing the statement, then a
                       // value without its comma (read as if the comma stood there)
    MissingSemicolon,  // "#n =" inside a statement: its ";" is missing (the statement ends
                       // there and the next one is read); the text is the next head
    PointFirst,        // a real without a digit before its point (".5"), read as its number
};
// Hears of each damage as the tokenizer meets it, with the text as written
// (cut to a few dozen bytes). It must not read tokens itself.
using TokenDamageCallback = std::function<void(TokenDamage damage, std::string_view text)>;

class StepTokenizer {
public:
    // ".ifc" opens a plain file stream, ".ifczip" and ".pkz" ("container|entry")
    // a zip stream; any other extension is reported and the tokenizer starts
    // aborted.
    // The messages that end the reading (memory run out) name shownPath
    // where it is given: the input the user gave, when path is the reader's
    // own copy of it.
    StepTokenizer(const std::wstring& path, uint64_t bufferSize, MessageCallback messageCallback,
                  const std::wstring& shownPath = std::wstring());
    // Reads the given stream (a file of any name, bytes held in memory); a
    // stream that is not open leaves the tokenizer aborted.
    StepTokenizer(std::unique_ptr<FileStream::InputStream> source, MessageCallback messageCallback);
    ~StepTokenizer();
    StepTokenizer(const StepTokenizer&) = delete;
    StepTokenizer& operator=(const StepTokenizer&) = delete;

    // The start of a file: its opening line, the ";" after it and the header,
    // read as its first three tokens. The header is handed over wherever it
    // stands among them (a file without its opening line gives it first);
    // `inOrder` tells whether the three stood as they must. A UTF-8
    // byte-order mark before them (editors write one) is passed over.
    struct Opening {
        std::wstring iso;  // the opening line's text, when there was one
        std::unique_ptr<HeaderToken> header;
        bool inOrder = false;
        bool byteOrderMark = false;  // one stood before the opening line
        bool empty = false;          // no token at all: blanks and comments at most
    };
    Opening ReadOpening();

    // The next token, never null. A token held in `peeked` is handed out first.
    // Tokens belong to the tokenizer and stay valid until DeleteStatementTokens,
    // except a HeaderToken, which belongs to whoever receives it.
    Token* NextToken();
    // The next token without consuming it (it is kept in `peeked`).
    Token* PeekToken() {
        if (!peeked) peeked = NextToken();
        return peeked;
    }
    // The start of an instance statement, "#n = NAME (", read straight from
    // the input where it stands there in its plain form (spaces and line ends
    // around the signs, a name of letters and digits): true with the number,
    // the name (valid until the next read) and the "(" taken. False, with
    // nothing taken, for anything else (a comment, a keyword, a form the
    // tokens read, a name longer than any schema has), which NextToken then
    // reads as usual.
    bool ReadInstanceHead(uint32_t& number, std::string_view& name);
    // Passes over the rest of the current statement through its ";" without
    // making tokens (strings and comments are passed whole, so a ";" in them
    // ends nothing): a reader that needs only the start of a statement skips
    // the rest at the speed of a byte scan. A ";" or the end of the input in
    // the look-ahead ends the statement at once, and so does the head of the
    // next statement ("#n =") where its ";" is missing. True when the
    // statement ended, false when the input ended first.
    bool SkipStatement();
    // Whether the token, just read between statements, begins a section
    // whose entries hold addresses ("REFERENCE;", "ANCHOR;"): its name, its
    // ";" then taken; else null.
    const char* BeginsAddressedSection(Token* token);
    // Passes over the entries of such a section through its ENDSEC and the
    // ";" after it, each entry to its ";", an address "<...>" read whole to
    // its ">" whatever it holds (a quote, "/*", "ENDSEC;"). The token that
    // ended the section: its ENDSEC; where that is missing, the DATA or END
    // keyword that stands instead (its statement left to the caller), or
    // the end of the input (`cut` when an entry was cut by it).
    Token* PassAddressedSection(bool& cut);
    // Passes over the rest of a SIGNATURE section whose keyword has been
    // taken, through its "ENDSEC;": its content is base64, which holds no
    // ";", so the first ";" after the word ENDSEC ends it. False when the
    // input ends first.
    bool PassSignatureSection();
    // Releases the tokens read since the last call, the look-ahead included;
    // nothing here can fail, so the cancel path calls it too.
    void DeleteStatementTokens() noexcept;

    // True when the stream exists and is open.
    bool IsOpen() const { return stream && stream->IsOpen(); }

    // Stops the tokenizer: from now on every NextToken gives an EndOfFileToken.
    void Abort() { aborted = true; }

    std::unique_ptr<FileStream::InputStream> stream;
    Token* peeked = nullptr;
    // Bytes that begin no token: each run of them is passed over in place
    // and read as one UnknownSignToken. Their count and the line of the
    // first run, for the reader to report.
    uint64_t unrecognisedBytes = 0;
    int32_t firstUnrecognisedLine = 0;
    // While set, a ";" is handed out as a token but left in the input, so
    // that the readers of one record can never read past its end, whatever
    // is wrong inside it. The reader of the record lifts it and then takes
    // the statement's end with SkipStatement.
    bool statementFence = false;
    // Whether the tokens handed out are the header's (ReadHeader is at work).
    bool ReadingHeader() const { return readingHeader; }
    // The format's spelling of a header record it defines ("FILE_NAME" for
    // FILE_NAME or FILENAME as read), or null for any other name.
    static const char* KnownHeaderRecord(std::string_view name);
    // The line of the input being read: a line ends at LF, CR LF or a lone CR.
    int32_t line = 1;
    // The line of a statement's "#" that the input ends after, before the
    // digits of its instance name (0: none); the tokens end there.
    int32_t nameCutOnLine = 0;
    // The place of the attribute being read in its record (1 for the
    // first): commas inside its values and references count for nothing.
    int32_t attributeIndex = 0;
    // Brackets open in the statement after the last token read: 0 once the
    // ")" that closes a record's values has been read.
    uint32_t Depth() const { return depth; }
    TokenDamageCallback damageCallback;
    // Damaged pieces met so far (see TokenDamage), whether heard of or not.
    uint64_t damagedTokens = 0;
    MessageCallback messageCallback = nullptr;
    // The file read as the messages that end its reading name it (empty for
    // a stream handed over).
    std::wstring source;
    bool aborted = false;

    // The largest instance number a file may use.
    static constexpr uint32_t kLargestInstanceNumber = 2147483647;
    // The most characters a string, or any other token, may hold (128 Mi):
    // a longer one is passed over unkept and read as unset, so that a small
    // archive cannot make the reader take the machine's memory.
    static constexpr size_t kLongestText = size_t{1} << 27;
    // No schema has a type name or an enumeration value longer than this
    // (the longest has 47 characters). A longer one is kept as its first
    // characters and "..." (ShortenName), the rest passed over unrecorded:
    // whatever its length, it is read, reported and counted as a name no
    // schema has at the cost of passing over it.
    static constexpr size_t kLongestName = 64;
    // The opening and closing lines ("ISO-10303-21;") are kept this far: no
    // longer one is either of them.
    static constexpr size_t kLongestOpening = 256;
    size_t longestText = kLongestText;

private:
    // Where the reading stands between the signs of a statement: what may
    // come next tells an empty position and a missing comma apart from
    // sound text.
    enum class Place : uint8_t {
        Outside,     // between statements, or after "=": nothing is checked
        AfterOpen,   // after "(": a value or ")"
        AfterComma,  // after ",": a value must come
        AfterValue,  // after a value or ")": "," or ")" (or ";")
        AfterName,   // after a type name: "(" of its values, or as after a value
    };

    Token* ReadToken();
    // The most characters of a name or enumeration value kept as they are
    // (a longestText set lower bounds them too).
    size_t LongestName() const { return std::min(longestText, kLongestName); }
    // A name or enumeration value collected past LongestName: its first
    // LongestName characters and "...", which no schema has either, so that
    // every message and count that names it stays short.
    void ShortenName(std::string& name) const {
        name.resize(LongestName());
        name += "...";
    }
    // Passes over the run of bytes ahead for which run(c) holds, across the
    // ends of buffers, counting the line ends among them; the number passed.
    // The first `keep` bytes of the run go into the statement's text (keep
    // is lowered by them), the rest pass unrecorded: a run of any length
    // costs the record no more, and what is kept of it is the run's own
    // first bytes, wherever a buffer ends. run(bytes, i, count) gives the
    // first position from i on whose byte may end the run or is a line end;
    // `before` is the byte taken just before the run, so that a CR LF split
    // there counts once; `lastKept` tells whether the run's last byte was
    // recorded.
    template <class Run>
    uint64_t PassRun(Run run, uint64_t& keep, int before = 0, bool* lastKept = nullptr);
    // Passes over the blanks ahead, counting their lines.
    void SkipBlankRun();
    // Passes over a run of bytes that begin no token, the first taken into
    // the statement's text as its mark.
    void SkipJunkRun();
    // Passes over a comment whose "/" has been taken and whose "*" is next;
    // false when the input ended inside it.
    bool SkipComment();
    // Passes over the rest of a string whose opening quote has been taken,
    // without decoding it, recording at most `keep` bytes of each run
    // between its quotes; `before` is the byte taken last, for PassRun.
    // False when the input ended inside it.
    bool PassStringRest(uint64_t keep, int before = 0);
    // After the digits of "#n" inside a statement: passes the blanks after
    // them and takes a "=" that follows, which makes "#n =" the head of the
    // next statement.
    bool TakeHeadEquals();
    // After the digits of "#n" inside a statement (its "#" the first byte
    // recorded past recordedBefore): true when they and a "=" (TakeHeadEquals)
    // are the head of the next statement. The current statement then ends
    // before the head, and its ";", "#n" and "=" are handed out next.
    bool TakeHead(uint64_t number, uint64_t recordedBefore);
    // The token of the statement end and head met early (see TakeHead).
    Token* TakePending();
    // The statement has ended: what was read of it is forgotten.
    void EndStatement() {
        attributeIndex = 0;
        place = Place::Outside;
        depth = 0;
        complexParts = false;
    }
    // Reports a damaged piece and gives the unset value in its place.
    Token* Damaged(TokenDamage damage, std::string_view text);
    // Notes the damage without changing what is read.
    void NoteDamage(TokenDamage damage, std::string_view text);
    // A value starts here: one right after another value lacks its comma.
    void BeginValue() {
        if (place == Place::AfterValue) NoteDamage(TokenDamage::MissingSeparator, std::string_view());
        if (place != Place::Outside) place = Place::AfterValue;
    }
    // Whether the input ends right here inside a record, in its values or
    // where its class name belongs, or after nothing but blanks and line
    // ends (a cut file whose last line was ended after the cut): a
    // reference, a number, an enumeration value or a name the input ends in
    // may have lost its end to the cut ("#13" cut to "#1", "3.25" to "3.2",
    // ".LENGTHUNIT." to ".LENGTHU"), so it is no value the file gave and the
    // record is read as cut there. Called right after such a token; a
    // reader that looks at the byte after it looks before the call, which
    // may pass over the blanks ahead (see OnlyBlanksRemain).
    bool EndsInsideRecord();
    // Whether nothing but blanks and line ends stands from here to the end
    // of the input. The blanks the buffer holds are looked at in place;
    // only a run that reaches the buffer's end is passed over, as the next
    // token would pass it, to see what follows: the same answer whatever
    // the buffer's size.
    bool OnlyBlanksRemain();
    // A keyword as written, letters, digits and "_" (a user-defined one's
    // "!" taken already).
    Token* ReadWord(bool userDefined = false);
    // Passes over the rest of an address whose "<" has been taken, to its
    // ">"; false when the input ends first.
    bool PassAddressRest();
    Token* ReadNumber();
    // The rest of a number whose first bytes are in scratch.
    Token* ReadNumberRest();
    Token* ReadIdentifier();
    // The rest of an instance name whose "#" (in scratch) no digit follows:
    // one damaged piece, the unset value.
    Token* ReadDamagedName();
    Token* ReadEnumeration();
    Token* ReadBinaryLiteral();
    Token* ReadString();
    HeaderToken* ReadHeader();
    void DecodeEscape(std::wstring& out, int& alphabet);
    void DecodeHexGroups(std::wstring& out, int digits);
    // Keeps an escape that makes no character as the text it is (nothing
    // made up, nothing lost) and reports it.
    void KeepDamagedEscape(std::wstring& out, const std::string& raw);
    void AppendHighByte(std::wstring& out, int lead);

    // A token object of type T: the next unused one of its pool, which
    // DeleteStatementTokens makes unused again all at once.
    template <class T>
    T* Make();

    struct TokenPool {
        std::vector<Token*> tokens;
        size_t used = 0;
    };
    TokenPool pools[kTokenTypeCount];
    bool tokensMade = false;  // since the last DeleteStatementTokens
    bool readingHeader = false;
    // While the entries of a REFERENCE or ANCHOR section are passed over:
    // a "<" begins an address.
    bool readingAddresses = false;
    // While a header record kept as written is read: a number that would
    // be written otherwise than it stands is said.
    bool keepingHeaderRecord = false;
    // Says such a number, its text as written.
    void NoteChangedHeaderNumber(const std::string& text, bool integer, double value);
    // While FILE_SCHEMA's names are read: a string longer than any schema
    // name is kept as its first LongestName characters and "...".
    bool readingSchemaNames = false;
    Place place = Place::Outside;
    // Brackets open in the current statement: 1 inside its values.
    uint32_t depth = 0;
    // The statement is a complex instance: its parts stand in its first
    // bracket without commas between them.
    bool complexParts = false;
    // The brackets open below 64 levels that begin with a type name, a bit
    // a level: their names follow each other as a complex instance's parts.
    uint64_t partGroups = 0;
    bool PartGroup() const { return depth < 64 && (partGroups >> depth & 1) != 0; }
    // What TakeHead leaves to hand out: the missing ";" (handed out,
    // and kept while the fence stands), then "#n" and "="; or the ")" taken
    // after a record's closing bracket when no comma followed them
    // (closesPending of them).
    // Keep: a keyword ("ENDSEC") met where a record's ";" belongs, handed
    // out once the record has ended (keptToken).
    enum class Pending : uint8_t { None, End, Head, Equal, Close, Keep };
    Pending pending = Pending::None;
    uint32_t pendingNumber = 0;
    uint64_t closesPending = 0;
    Token* keptToken = nullptr;
    // After the ")" that closes a record's values (the record read, or a
    // header record): blanks, line ends, comments and further ")" are passed
    // over alike, and what stands next tells whether the record ends there.
    // Null when values follow (a comma, or a value without one: reported as
    // brackets closing the record early, the values read in their places);
    // otherwise the token to hand out for the bracket.
    Token* PassRecordClose();
    // PassRecordClose's "#" where the buffer ends before it tells a
    // reference from the next statement's head: read across the buffer's
    // end, `further` the brackets taken after the record's.
    Token* ReferenceAfterClose(uint64_t further);
    // One field of a header record: a text or a list of texts.
    struct HeaderField;
    // Reads the record whose name, as written, has been taken: one of the
    // three into the header (the first of its kind; a second one is
    // compared with it), any other kept whole in header.otherRecords.
    void ReadNamedHeaderRecord(const std::string& name, int32_t nameLine, HeaderToken& header);
    // Reads FILE_DESCRIPTION (kind 0), FILE_NAME (1) or FILE_SCHEMA (2)
    // into `into`; what is wrong with it, as ReadHeaderRecord says it.
    std::wstring ReadKnownHeaderRecord(int kind, HeaderToken& into, bool used);
    // Reads a header record whose name has been taken: each value into the
    // field of its place, as its commas count it; a value the field cannot
    // take, and a field the record does not give, left empty. The record's
    // first damage, with the fields left empty where the record is `used`;
    // empty when it is sound.
    std::wstring ReadHeaderRecord(const char* record, HeaderField* fields, size_t count, bool used);
    // Reads a record the reader does not use, whose name has been taken,
    // into header.otherRecords as it stands; its damage into header.damages.
    void ReadOtherHeaderRecord(const std::string& name, HeaderToken& header);
    // Whether the token ends the header record being read: its ";", the
    // section's end, or the name of a record the format defines, which no
    // value of a record can be.
    bool EndsHeaderRecord(Token* token) const;
    // After the bracket that closes a header record's values, up to its ";"
    // or the next record: what stands there that should not (a bracket too
    // many, a stray word) and whether the ";" is missing, said as one
    // damage; empty when the ";" follows at once. A name of another record
    // taken there to tell it from a stray word is left in takenRecordName.
    std::wstring FinishHeaderRecord();
    // A header record that ends before its closing bracket: passes over the
    // rest of it up to where the record ends (a ";" is taken) and says where.
    std::wstring CutHeaderRecord();
    // Notes the first damage of the header record being read.
    void NoteHeaderDamage(const std::wstring& what);
    // The header record being read (null outside one), its line, and its
    // first damage.
    const char* headerRecord = nullptr;
    int32_t headerRecordLine = 0;
    std::wstring headerRecordDamage;
    // The line each of the three records was first read on (0: not yet).
    int32_t knownRecordLines[3] = {0, 0, 0};
    // The name of the next header record and its line, where it was taken
    // after a record that lacks its ";".
    std::string takenRecordName;
    int32_t takenRecordLine = 0;
    std::string scratch;
};
