#include "ifc/core/store/SchemaClasses.h"

#include <cwchar>
#include <unordered_map>
#include <utility>

namespace IFC {

namespace {

std::vector<const SchemaClassTable*>& Tables() {
    static std::vector<const SchemaClassTable*> tables;
    return tables;
}

// The entries of every table by C++ class, made at the first question and
// again after a table was entered since.
const SchemaClass* FindByCppClass(const std::type_info* cls) {
    static std::unordered_map<const std::type_info*, const SchemaClass*> byCppClass;
    static size_t tablesIndexed = 0;
    const std::vector<const SchemaClassTable*>& tables = Tables();
    for (; tablesIndexed < tables.size(); ++tablesIndexed) {
        const SchemaClassTable& table = *tables[tablesIndexed];
        for (size_t i = 0; i < table.count; ++i) byCppClass.emplace(table.cppClasses[i], &table.classes[i]);
    }
    auto found = byCppClass.find(cls);
    return found == byCppClass.end() ? nullptr : found->second;
}

}  // namespace

void RegisterClassTable(const SchemaClassTable& table) { Tables().push_back(&table); }

const std::vector<const SchemaClassTable*>& ClassTables() { return Tables(); }

const SchemaClass* SchemaClassOf(const IfcEntity* x) {
    if (!x) return nullptr;
    static PointerTable<const std::type_info*, const SchemaClass*> classes;
    const std::type_info* cls = &typeid(*x);
    return classes.Get(cls, [cls] { return FindByCppClass(cls); });
}

const SchemaClass* FindSchemaClass(const wchar_t* schema, const wchar_t* name) {
    for (const SchemaClassTable* table : Tables()) {
        if (std::wcscmp(table->schema, schema) != 0) continue;
        for (size_t i = 0; i < table->count; ++i)
            if (std::wcscmp(table->classes[i].name, name) == 0) return &table->classes[i];
    }
    return nullptr;
}

bool OfOneKind(const IfcEntity* a, const IfcEntity* b) {
    const SchemaClass* classA = SchemaClassOf(a);
    const SchemaClass* classB = SchemaClassOf(b);
    // A class no schema lists is known by its C++ class only.
    if (!classA || !classB) return typeid(*a) == typeid(*b);
    return classA->IsA(*classB) || classB->IsA(*classA);
}

NamedClasses::NamedClasses(std::vector<const wchar_t*> names, Match match) : names(std::move(names)), match(match) {}

int NamedClasses::IndexOf(const IfcEntity* x) {
    if (!x) return -1;
    const std::type_info* cls = &typeid(*x);
    return answers.Get(cls, [this, x] { return static_cast<int8_t>(Answer(SchemaClassOf(x))); });
}

int NamedClasses::Answer(const SchemaClass* cls) const {
    for (size_t i = 0; i < names.size(); ++i)
        for (const SchemaClass* c = cls; c; c = match == Match::OrSubtype ? c->supertype : nullptr)
            if (std::wcscmp(c->name, names[i]) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace IFC
