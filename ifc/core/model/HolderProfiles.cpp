// The profiles of the holders of repeated GlobalIds: what each holder holds
// and what relates it, as texts and as fingerprints of them.
#include "ifc/core/model/HolderProfiles.h"

#include <algorithm>
#include <unordered_set>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/services/Utilities.h"

namespace IFC {

namespace {

// A record's attributes as written ("a,b,(c,d),'e,f',"), split at their
// top-level commas, the first `skipped` of them left out.
std::vector<std::string> TopLevelFields(const std::string& text, size_t skipped) {
    std::vector<std::string> fields;
    size_t start = 0, place = 0;
    int depth = 0;
    bool quoted = false;
    auto take = [&](size_t end) {
        if (place++ >= skipped) fields.emplace_back(text, start, end - start);
        start = end + 1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\'') quoted = false;  // '' reopens at the next quote
        } else if (c == '\'') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            take(i);
        }
    }
    if (start < text.size()) take(text.size());
    return fields;
}

// What TopLevelFields(text, 2) splits, as one text: what a rooted record
// holds past its GlobalId and owner history, which hold no comma inside.
std::string_view AttributesPastTheFirstTwo(std::string_view text) {
    const size_t first = text.find(',');
    const size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    return second == std::string_view::npos ? std::string_view() : text.substr(second + 1);
}

uint64_t HashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

// Marks an entry of what relates a holder that counts only where places are
// read and names no fellow holder: a set's values.
IfcEntity* const kValued = reinterpret_cast<IfcEntity*>(alignof(IfcEntity));

// Spreads a hash over all its bits, so that a sum of them says which were
// summed.
uint64_t Mixed(uint64_t h) {
    h += 0x9e3779b97f4a7c15ULL;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

}  // namespace

HolderProfiles::HolderProfiles(WrittenAs writtenAs)
    : placements({L"IfcObjectPlacement"}, NamedClasses::Match::OrSubtype),
      ownerHistories({L"IfcOwnerHistory"}, NamedClasses::Match::Exactly),
      propertySets({L"IfcPropertySetDefinition"}, NamedClasses::Match::OrSubtype),
      writtenAs(std::move(writtenAs)) {
    texts.NameReferences([this](IfcEntity* r, std::string& out) { AppendNamed(r, out); });
}

void HolderProfiles::NoteHolder(IfcEntity* x, std::string_view globalId) {
    Known& known = KnownOf(x);
    known.globalId = globalId;
    known.isHolder = true;
}

void HolderProfiles::Identify(IfcEntity* x, uint64_t identity) {
    Known& of = KnownOf(x);
    if (!of.isHolder || of.identity == identity) {
        of.identity = identity;
        return;
    }
    const uint64_t was = LabelOf(x, of);
    of.identity = identity;
    const uint64_t is = LabelOf(x, of);
    if (was == is) return;
    // Each fingerprint that read x by its label is a sum with one term of
    // it: that term is traded.
    for (const auto& [reader, hash] : of.endOf) {
        Known& by = KnownOf(reader);
        if (by.placedKnown) by.relatedBy[1] += Mixed(hash ^ Mixed(is)) - Mixed(hash ^ Mixed(was));
    }
    for (const auto& [reader, rank] : of.namedBy) {
        Known& by = KnownOf(reader);
        for (const int level : {1, 2}) {
            if (!(by.attributesKnown >> level & 1)) continue;
            by.keysRead[level - 1] += Mixed((1 + is) ^ Mixed(rank)) - Mixed((1 + was) ^ Mixed(rank));
            by.attributes[level] = AttributesAt(by, level);
        }
    }
}

bool HolderProfiles::Identified(IfcEntity* x) {
    const Known* held = HolderKnown(x);
    return held && held->identity;
}

std::vector<IfcEntity*> HolderProfiles::NeighboursOf(IfcEntity* x, const Counts& counts) {
    FingerprintOf(x, Reading::kNone, counts);
    std::vector<IfcEntity*> neighbours;
    for (IfcEntity* r : lister.Of(x))
        if (HolderKnown(r)) neighbours.push_back(r);
    for (const auto& end : KnownOf(x).holderEnds) neighbours.push_back(end.second);
    return neighbours;
}

HolderProfile HolderProfiles::Of(IfcEntity* x, Reading read, const Counts& counts) {
    HolderProfile profile;
    profile.kind = KindOf(x);
    // A fellow holder x names is written by what it says (LabelOf), which
    // is its own text: made before x's, as the writer holds one at a time.
    const std::vector<IfcEntity*> named = lister.Of(x);
    for (IfcEntity* r : named)
        if (HolderKnown(r)) AttributesFingerprintOf(r, Reading::kNone);
    reading = read;
    // The GlobalId and the owner history say nothing of what it is.
    profile.attributes = TopLevelFields(texts.Of(x), 2);
    ForEachRelatedBy<true>(x, counts, read, [&](std::string_view text, uint64_t, IfcEntity*) {
        profile.relatedBy.emplace_back(text);
    });
    std::sort(profile.relatedBy.begin(), profile.relatedBy.end());
    return profile;
}

uint64_t HolderProfiles::FingerprintOf(IfcEntity* x, Reading read, const Counts& counts) {
    Known& of = KnownOf(x);
    if (!of.relatedByKnown) {
        // A sum, as the profile's list is sorted, of what relates x with
        // its fellow holders left out; those are kept for where places are
        // read (as they count alike whether shapes are read or not), as
        // what each is is read only then.
        const auto take = [&](std::string_view, uint64_t hash, IfcEntity* holder) {
            if (holder == kValued) {
                of.valued += Mixed(hash);
            } else if (holder) {
                of.holderEnds.emplace_back(hash, holder);
                KnownOf(holder).endOf.emplace_back(x, hash);
            } else {
                of.relatedBy[0] += Mixed(hash);
            }
        };
        ForEachRelatedBy<false>(x, counts, Reading::kPlace, take);
        of.relatedByKnown = true;
    }
    const int placed = read == Reading::kNone ? 0 : 1;
    if (placed && !of.placedKnown) {
        of.relatedBy[1] = of.relatedBy[0] + of.valued;
        for (const auto& [hash, holder] : of.holderEnds)
            of.relatedBy[1] += Mixed(hash ^ Mixed(LabelOf(holder, KnownOf(holder))));
        of.placedKnown = true;
    }
    return Mixed(AttributesFingerprintOf(x, read) ^ Mixed(of.relatedBy[placed]));
}

uint64_t HolderProfiles::AttributesFingerprintOf(IfcEntity* x, Reading read) {
    Known& of = KnownOf(x);
    const int level = static_cast<int>(read);
    if (of.attributesKnown >> level & 1) return of.attributes[level];
    if (read == Reading::kNone) {
        // Asked too while another's profile is read further: its reading
        // stands after.
        const Reading was = reading;
        reading = read;
        of.attributes[level] = Mixed(HashOf(KindOf(x)) ^ Mixed(HashOf(AttributesPastTheFirstTwo(texts.Of(x)))));
        reading = was;
    } else {
        // What the text at this reading adds to the text without it: the
        // keys of the resources it reads and the labels of the fellow
        // holders it names, each with its rank in the order the instance
        // names them (which is its class's), without writing it again. A
        // sum over the ranks, so that a fellow holder identified later
        // trades its one term (Identify).
        AttributesFingerprintOf(x, Reading::kNone);
        // Nothing this loop asks lists references with `lister`: a fellow
        // holder's place has a lister of its own.
        const std::vector<IfcEntity*>& named = lister.Of(x);
        uint64_t keysRead = 0, rank = 0;
        for (IfcEntity* r : named) {
            uint64_t key = 0;  // a resource not read stands as one
            if (Known* held = HolderKnown(r)) {
                key = 1 + LabelOf(r, *held);
                if (!of.named) held->namedBy.emplace_back(x, rank);
            } else if (!IsResource(r) || ownerHistories.Contains(r)) {
                continue;  // named by its GlobalId, or saying nothing of what x is
            } else if (read == Reading::kAll || placements.Contains(r)) {
                key = (uint64_t{1} << 40) + contents.Of(r);
            }
            keysRead += Mixed(key ^ Mixed(rank++));
        }
        of.named = true;
        of.keysRead[level - 1] = keysRead;
        of.attributes[level] = AttributesAt(of, level);
    }
    of.attributesKnown |= 1u << level;
    return of.attributes[level];
}

uint64_t HolderProfiles::AttributesAt(const Known& of, int level) {
    return Mixed(of.attributes[0] ^ Mixed(of.keysRead[level - 1] + static_cast<uint64_t>(level)));
}

template <bool kWithTexts, typename Take>
void HolderProfiles::ForEachRelatedBy(IfcEntity* x, const Counts& counts, Reading read, Take&& take) {
    reading = read;
    // The property sets x's attributes name (a type's own sets) count in
    // them by what they hold (AppendNamed), and here by who they are: by
    // their GlobalIds, as a relationship's GlobalId counts (a re-export
    // gives them others), or, of a repeated one, as a fellow holder.
    std::vector<IfcEntity*> ownSets;
    for (IfcEntity* r : lister.Of(x))
        if (propertySets.Contains(r)) ownSets.push_back(r);
    static const std::string kOwnSet = "~set";
    for (IfcEntity* set : ownSets) {
        if (Known* held = HolderKnown(set)) {
            if (read == Reading::kNone) continue;
            if constexpr (kWithTexts) {
                std::string text = kOwnSet;
                AppendHolder(set, *held, text);
                take(text, 0, set);
            } else {
                take(std::string_view(), HashOf(kOwnSet), set);
            }
        } else if (const char* id = GlobalIdOf(set); id && *id) {
            const std::string text = std::string("=") + id;
            take(text, HashOf(text), nullptr);
        }
    }
    for (IfcEntity* p : x->parents) {
        if (!p || p == x || !IsRelationship(p) || (counts && !counts(p))) continue;
        const Relation& relation = RelationOf(p);
        if (!relation.id.empty()) take(relation.id, relation.idHash, nullptr);
        // What x holds counts whole; its fellow members only where they
        // are few.
        const bool allMembers = relation.fewMembers || relation.IsRelating(x);
        for (size_t k = 0; k < relation.ends.size(); ++k) {
            const Relation::End& end = relation.ends[k];
            if (!allMembers && k >= relation.relatingEnds) break;
            if (end.instance != x) take(end.text, end.hash, nullptr);
        }
        if (read == Reading::kNone) continue;
        // A set counts by what it holds too, where places are read: a
        // re-export or a numbering gives two copy-pasted walls' sets
        // GlobalIds of their own, and their values still tell which wall is
        // which. Keyed only then, as a model that repeats every GlobalId is
        // paired without reading so far. A fellow member's values count as
        // the fellow member does, where the members are few: a template's
        // thousands of sets would each read all the others'.
        for (size_t k = 0; k < relation.valued.size(); ++k) {
            const Relation::End& set = relation.valued[k];
            if (!allMembers && k >= relation.relatingValued) break;
            if (set.instance == x) continue;
            const ContentKeys::Key held = contents.OfHeldValues(set.instance);
            if constexpr (kWithTexts) {
                take(std::string(set.text) + std::to_string(held), 0, kValued);
            } else {
                // One hash for each text and key, without the text.
                take(std::string_view(), Mixed(set.hash ^ Mixed(held)), kValued);
            }
        }
        for (size_t k = 0; k < relation.holderEnds.size(); ++k) {
            const Relation::End& end = relation.holderEnds[k];
            if (!allMembers && k >= relation.relatingHolderEnds) break;
            if (end.instance == x) continue;
            if constexpr (kWithTexts) {
                std::string text(end.text);
                AppendHolder(end.instance, KnownOf(end.instance), text);
                take(text, 0, end.instance);
            } else {
                take(std::string_view(), end.hash, end.instance);
            }
        }
    }
}

bool HolderProfiles::Relation::IsRelating(IfcEntity* x) const {
    for (size_t k = 0; k < relatingHolderEnds; ++k)
        if (holderEnds[k].instance == x) return true;
    return false;
}

const HolderProfiles::Relation& HolderProfiles::RelationOf(IfcEntity* p) {
    auto [slot, fresh] = relations.try_emplace(p);
    Relation& relation = slot->second;
    if (!fresh) return relation;
    const std::string& type = KindOf(p);
    const char* given = GlobalIdOf(p);
    const Known* held = HolderKnown(p);
    if (const std::string_view id = held ? held->globalId : given ? given : ""; !id.empty()) {
        relation.id.append("=").append(id);
        relation.idHash = HashOf(relation.id);
    }
    EndsOf(p, true, ends);
    if (writtenAs) {
        // Each end as the merged file writes it; a member written so twice
        // (the left-out copy and the one that took its place) counts once.
        // A left-out holder stays itself: it is known as its copy is, by
        // where it stands or who it is.
        auto as = [&](IfcEntity* end) { return HolderKnown(end) ? end : writtenAs(end); };
        for (IfcEntity*& end : ends.relating) end = as(end);
        const auto standsFor = std::find_if(ends.members.begin(), ends.members.end(),
                                            [&](IfcEntity* member) { return as(member) != member; });
        if (standsFor != ends.members.end()) {
            std::unordered_set<IfcEntity*> listed(ends.members.begin(), ends.members.end());
            std::vector<IfcEntity*> members;
            for (IfcEntity* member : ends.members) {
                IfcEntity* written = as(member);
                if (written == member || listed.insert(written).second) members.push_back(written);
            }
            ends.members = std::move(members);
        }
    }
    // Members a relationship lists in an order that counts (the schema
    // makes none of its lists a set: the ports an element nests) are known
    // by their place in it too, where they are fellow holders: two alike
    // elements of one GlobalId nesting alike ports in opposite orders are
    // told apart by that alone.
    const bool ordered = p->UnorderedAttributes() == 0 && ends.members.size() > 1;
    size_t position = 0;
    std::string text;  // each end's, made in turn
    auto add = [&](IfcEntity* end, const char* role) {
        text.assign(type).append(role);
        if (propertySets.Contains(end)) {
            std::pmr::string valued(text + "~", &arena);
            const uint64_t hash = HashOf(valued);
            relation.valued.push_back({end, std::move(valued), hash});
        }
        const bool member = role[0] == '<';
        const size_t at = position;
        position += member;
        if (!HolderKnown(end) && writtenHolder)
            if (IfcEntity* holder = writtenHolder(p, end); holder && HolderKnown(holder)) end = holder;
        if (HolderKnown(end)) {
            if (ordered && member) text.append(std::to_string(at)).append(":");
            relation.holderEnds.push_back({end, std::pmr::string(text, &arena), HashOf(text)});
            return;
        }
        AppendKeyText(end, text);
        relation.ends.push_back({end, std::pmr::string(text, &arena), HashOf(text)});
    };
    for (IfcEntity* end : ends.relating) add(end, ">");
    relation.relatingEnds = relation.ends.size();
    relation.relatingHolderEnds = relation.holderEnds.size();
    relation.relatingValued = relation.valued.size();
    relation.fewMembers = ends.members.size() <= kFewMembers;
    if (relation.fewMembers || relation.relatingHolderEnds)
        for (IfcEntity* member : ends.members) add(member, "<");
    return relation;
}

const std::string& HolderProfiles::KindOf(IfcEntity* x) {
    const wchar_t* name = x->GetTypeName();
    auto [slot, fresh] = kinds.try_emplace(name);
    if (fresh) slot->second = WideToUtf8(name);
    return slot->second;
}

void HolderProfiles::AppendKeyText(IfcEntity* e, std::string& out) {
    const Reading was = reading;
    reading = Reading::kAll;
    AppendReference(e, out);
    reading = was;
}

void HolderProfiles::AppendReference(IfcEntity* e, std::string& out) {
    if (Known* held = HolderKnown(e)) {
        AppendHolder(e, *held, out);
    } else if (const char* id = IsResource(e) ? nullptr : GlobalIdOf(e); id && *id) {
        out += '\'';
        out += id;
    } else {
        out += '#';
        if (reading == Reading::kAll || (reading == Reading::kPlace && placements.Contains(e)))
            out += std::to_string(contents.Of(e));
    }
}

void HolderProfiles::AppendHolder(IfcEntity* holder, Known& known, std::string& out) {
    out += '?';
    if (reading == Reading::kNone) return;
    if (known.identity) {
        out.append("@").append(std::to_string(known.identity));
        return;
    }
    if (const uint32_t place = PlaceOf(holder, known)) out += std::to_string(place - 1);
    out.append("/").append(std::to_string(OwnSayingOf(holder, known)));
}

uint64_t HolderProfiles::LabelOf(IfcEntity* holder, Known& known) {
    return known.identity ? (uint64_t{1} << 62) + known.identity
                          : Mixed(PlaceOf(holder, known)) ^ OwnSayingOf(holder, known);
}

uint64_t HolderProfiles::OwnSayingOf(IfcEntity* holder, Known& known) {
    // Made before any text that names the holder is written (Of), or here,
    // where no text is being written.
    return known.attributesKnown & 1u ? known.attributes[0] : AttributesFingerprintOf(holder, Reading::kNone);
}

void HolderProfiles::AppendNamed(IfcEntity* e, std::string& out) {
    if (propertySets.Contains(e)) {
        out += '~';
        out += std::to_string(contents.OfHeldValues(e));
        return;
    }
    AppendReference(e, out);
}

uint32_t HolderProfiles::PlaceOf(IfcEntity* holder, Known& known) {
    if (!known.placeKnown) {
        for (IfcEntity* r : placeLister.Of(holder))
            if (placements.Contains(r)) {
                known.place = contents.Of(r) + 1;
                break;
            }
        known.placeKnown = true;
    }
    return known.place;
}

HolderProfiles::Known* HolderProfiles::HolderKnown(IfcEntity* x) {
    const auto found = known.find(x);
    return found != known.end() && found->second.isHolder ? &found->second : nullptr;
}

}  // namespace IFC
