// Which loaded projects take part in a merge, and which objects of each
// survive, by the saving mode of the clicked button.
#include <unistd.h>

#include <climits>
#include <cwctype>
#include <fstream>
#include <stdexcept>

#include "ifc/core/services/Messages.h"
#include "ifc/core/services/Utilities.h"
#include "plugin/Plugin.h"

namespace {

bool Chosen(int mode, const HostObjectState& state) {
    switch (mode) {
    case ModeActive: return state.active != 0;
    case ModeVisible: return state.active != 0 && state.visibility == 1;
    case ModeSelected: return state.selected != 0;
    }
    return false;
}

// Whether the user left the object out on its own account, rather than
// merely not picking it: what is inactive, or in the modes that go by what
// is seen, hidden. A selected whole takes along its parts but these.
bool ExcludedItself(int mode, const HostObjectState& state) {
    return state.active == 0 || (mode != ModeActive && state.visibility == 0);
}

}  // namespace

std::set<uint64_t> Plugin::collectInputFiles(int mode, bool tellLeftOut) {
    const HostHandle h = hostHandle;
    const std::vector<uint64_t> ids = HostAllObjects(h);
    const std::vector<HostObjectInfo2> infos = HostInfos2(h, ids);
    const std::vector<HostObjectState> states = HostStates(h, ids);

    std::set<uint64_t> projects;
    for (size_t i = 0; i < ids.size(); ++i)
        if (Chosen(mode, states[i])) projects.insert(infos[i].projectId);

    for (auto it = projects.begin(); it != projects.end();) {
        const auto found = projectPaths.find(*it);
        const std::wstring path = found == projectPaths.end() ? std::wstring() : found->second;
        const std::wstring extension = GetLowerExtension(path);
        if (extension == L".ifc" || extension == L".ifczip" || extension == L".pkz") {
            ++it;
            continue;
        }
        if (tellLeftOut) reportMessage("could_not_open_file_extension", L" " + ShownPath(path), 0);
        it = projects.erase(it);
    }
    return projects;
}

std::set<uint64_t> Plugin::collectProjectsWithoutObjects() {
    const std::vector<uint64_t> ids = HostAllObjects(hostHandle);
    const std::vector<HostObjectInfo2> infos = HostInfos2(hostHandle, ids);
    std::set<uint64_t> withObjects;
    for (const HostObjectInfo2& info : infos) withObjects.insert(info.projectId);
    std::set<uint64_t> without;
    for (uint64_t id : loadedProjects)
        if (!withObjects.count(id)) without.insert(id);
    return without;
}

std::wstring getHostExeName() {
    char buffer[PATH_MAX + 1];
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) return std::wstring();
    std::wstring path = PathToWide(std::string_view(buffer, static_cast<size_t>(length)));
    const size_t separator = path.find_last_of(L"/\\");
    std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return name;
}

void Plugin::checkInputSize(const std::set<uint64_t>& projects) {
    // The size check belongs to the host program itself (named after the
    // host; on this platform without an extension).
    const std::wstring exe = getHostExeName();
    if (exe != L"tarnwick" && exe != L"tarnwick.exe") return;

    uint64_t total = 0;
    for (uint64_t id : loadedProjects) {
        if (!projects.count(id) || !hostFunctions.get_project_path) continue;
        const wchar_t* path = hostFunctions.get_project_path(hostHandle, id);
        // An entry is no file of its own: its path is never opened as one,
        // which would measure a file of that whole name beside its container.
        if (!path || ContainerBar(path) != std::wstring::npos) continue;
        std::ifstream file(PathFromWide(path), std::ios::binary | std::ios::ate);
        if (!file.is_open()) continue;
        const std::streamoff size = file.tellg();
        if (size > 0) total += static_cast<uint64_t>(size);
    }
    if (total > 104857600ull && hostFunctions.message_box) {
        const std::wstring message = text("large_file_question");
        hostFunctions.message_box(hostHandle, L"Brevant", message.c_str(), HostBoxWarningIcon);
    }
}

std::vector<uint64_t> Plugin::collectProjectObjects(uint64_t projectId) {
    if (!objectsByProject) {
        const std::vector<uint64_t> ids = HostAllObjects(hostHandle);
        const std::vector<HostObjectInfo2> infos = HostInfos2(hostHandle, ids);
        auto& byProject = objectsByProject.emplace();
        for (size_t i = 0; i < ids.size(); ++i) byProject[infos[i].projectId].push_back(ids[i]);
    }
    const auto found = objectsByProject->find(projectId);
    return found == objectsByProject->end() ? std::vector<uint64_t>() : found->second;
}

void Plugin::forgetProjectObjects() {
    objectsByProject.reset();
}

std::vector<uint64_t> Plugin::collectObjectsToSave(int mode, uint64_t projectId) {
    const std::vector<uint64_t> ids = projectId != 0 ? collectProjectObjects(projectId) : HostAllObjects(hostHandle);
    const std::vector<HostObjectState> states = HostStates(hostHandle, ids);
    std::vector<uint64_t> result;
    for (size_t i = 0; i < ids.size(); ++i)
        if (Chosen(mode, states[i])) result.push_back(ids[i]);
    return result;
}

void Plugin::showOpeningElements(const std::vector<HostObjectInfo>& infos, const std::vector<uint64_t>& ids) {
    std::vector<uint64_t> openings, related;
    for (size_t i = 0; i < ids.size() && i < infos.size(); ++i) {
        if (infos[i].typeName && std::string(infos[i].typeName) == "IfcOpeningElement") {
            openings.push_back(ids[i]);
            related.push_back(infos[i].relatedId);
        }
    }
    if (openings.empty()) return;
    const std::vector<HostObjectState> states = HostStates(hostHandle, related);
    if (!hostFunctions.set_visible) return;
    for (size_t i = 0; i < openings.size(); ++i)
        hostFunctions.set_visible(hostHandle, openings[i], states[i].visibility);
}

void Plugin::getObjectsID(int mode, uint64_t projectId, std::vector<uint64_t>& keep, std::vector<uint64_t>& remove) {
    if (mode != ModeActive && mode != ModeVisible && mode != ModeSelected)
        throw std::logic_error("Wrong SavingMode in function getObjectsID");
    if (hostFunctions.invalidate) hostFunctions.invalidate(hostHandle);
    const std::vector<uint64_t> ids = projectId != 0 ? collectProjectObjects(projectId) : HostAllObjects(hostHandle);
    const std::vector<HostObjectState> states = HostStates(hostHandle, ids);
    const std::vector<HostObjectInfo> infos = HostInfos(hostHandle, ids);

    if (mode == ModeVisible) showOpeningElements(infos, ids);
    for (size_t i = 0; i < ids.size(); ++i) {
        const HostObjectState& s = states[i];
        const bool deleted = mode == ModeActive    ? s.active == 0
                             : mode == ModeVisible ? (s.visibility == 0 || s.active == 0)
                                                   : s.selected == 0;
        if (deleted) remove.push_back(ids[i]);
    }
    keep = collectObjectsToSave(mode, projectId);
}

std::vector<uint64_t> Plugin::collectExcludedObjects(int mode, uint64_t projectId) {
    const std::vector<uint64_t> ids = projectId != 0 ? collectProjectObjects(projectId) : HostAllObjects(hostHandle);
    const std::vector<HostObjectState> states = HostStates(hostHandle, ids);
    std::vector<uint64_t> result;
    for (size_t i = 0; i < ids.size() && i < states.size(); ++i)
        if (ExcludedItself(mode, states[i])) result.push_back(ids[i]);
    return result;
}

ObjectList Plugin::toEntityNumbers(const std::vector<uint64_t>& ids) {
    const std::vector<HostObjectInfo> infos = HostInfos(hostHandle, ids);
    ObjectList pairs;
    std::vector<uint64_t> related;
    for (const HostObjectInfo& info : infos) {
        if (info.entityNumber == 0) continue;
        pairs.emplace_back(info.entityNumber, 0);
        related.push_back(info.relatedId);
    }
    const std::vector<HostObjectInfo> relatedInfos = HostInfos(hostHandle, related);
    for (size_t i = 0; i < pairs.size() && i < relatedInfos.size(); ++i) pairs[i].second = relatedInfos[i].entityNumber;
    return pairs;
}
