// What the viewer needs of an IFC file: its product instances with their
// type names and the object each hangs from (its spatial parent, or for an
// opening the element it voids). A light scan of the DATA section through
// the toolkit's tokenizer: only the statements that relate objects are read
// in full, the rest only as far as their type name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ScannedProduct {
    int32_t number = 0;
    std::string type;      // upper case, as in the file
    int32_t parent = 0;    // the relating object; 0 when none
    bool isOpening = false;
};

// The products, in entity-number order, of a STEP text.
std::vector<ScannedProduct> ScanProducts(const std::string& step);
// The same, the text scanned in up to `parts` parts at once, a thread each.
// Where a split cannot be shown to fall between two statements the text is
// scanned whole, so the answer never depends on the parts. `whole`, when
// given, tells whether the text ends as a whole file does: with the
// format's end marker, "END-ISO-10303-21;", read whole (a text cut short,
// or with another end, is one the reader refuses).
std::vector<ScannedProduct> ScanProducts(std::string_view step, size_t parts, bool* whole = nullptr);
// The products of a file named as ReadStepFile takes it. A plain file is
// read where it stands, in parts at once (one per core, each through a
// buffer of its own); an archive entry is scanned as it is inflated. What
// is not a regular file is refused with the reason. Throws std::bad_alloc
// when memory runs out. An archive entry that cannot be read whole (it is
// encrypted, of a method not read, damaged) gives the products before the
// damage, with the reader's reason in `unread` when it is given; `whole`
// tells whether the file or entry was read to its end marker, as
// ScanProducts says.
bool ScanFile(const std::wstring& path, std::vector<ScannedProduct>& products, std::wstring& error,
              std::string* unread = nullptr, bool* whole = nullptr);

// A model as the host opened it: the file the system opens, and for an
// archive's entry what leads to it (empty: the file itself, or an
// .ifczip's one model). The host keeps it as it found it, and never reads
// a path it built back by the rule for a path a user types.
struct ModelName {
    std::wstring file;
    std::wstring entry;
    // The path the plugin is handed for it: "file|entry", or the file.
    std::wstring Path() const { return entry.empty() ? file : file + L"|" + entry; }
    bool operator==(const ModelName&) const = default;
};
// A path as a user types it, split by that rule (see ContainerBar).
ModelName TypedModelName(const std::wstring& path);
// The same scan, of the model the host opened.
bool ScanFile(const ModelName& model, std::vector<ScannedProduct>& products, std::wstring& error,
              std::string* unread = nullptr, bool* whole = nullptr);

// The model as it is named: an archive entry named by the shown form of a
// name that holds a NUL (as a command line gives it, "\x00") is named by its
// own reference, so that every message shows the path given, escaped once;
// any other as it stands.
ModelName NamedModel(const ModelName& model);

// The first instance of the model, in file order, numbered `number`, or
// where `number` is 0 of the class `type` (compared without case),
// whatever its class: its number and its type name (upper case, as in the
// file); false where the model holds none or cannot be read. The whole
// model is read again: it is asked only to say what a refused selector
// names.
bool ScannedInstance(const ModelName& model, int32_t& number, std::string& type);

// The bytes of a STEP file: a plain file, the first ".ifc" entry of an
// ".ifczip" archive, or for "container|entry" that entry of the container
// ("entry|#N": the Nth entry of the archive, of that name).
bool ReadStepFile(const std::wstring& path, std::string& bytes, std::wstring& error);
// What leads to each ".ifc" entry of a zip container, in archive order (its
// name, or for an entry whose name an earlier entry has, the name, "|#" and
// its place: see FileStream::ZipEntryReferences); false with the error when
// the archive cannot be opened. The entries that are archives themselves
// (see FileStream::IsArchiveEntryName), whose models are not read, go to
// `archives` when it is given.
bool ContainerIfcEntries(const std::string& containerPath, std::vector<std::string>& entries, std::wstring& error,
                         std::vector<std::string>* archives = nullptr);

// "IFCWALLSTANDARDCASE" -> "IfcWallStandardCase" for the common types; other
// names are returned as they are.
std::string DisplayTypeName(const std::string& upper);

}  // namespace tarnwick
