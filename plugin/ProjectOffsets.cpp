// Places every project where the host shows it: one new local placement
// carries the translation, and the top placement of every product hangs
// under it.
#include <cmath>
#include <unordered_set>

#include "ifc/core/classes/InterfaceBodies.h"
#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/store/MainContainer.h"
#include "plugin/Plugin.h"

namespace {

// Factors of one kind: model units per metre, or millimetres per model unit.
struct FactorTable {
    double milli, centi, metre;
    double footMilli, footCenti, footMetre;
};

// The FOOT factors are single-precision constants widened to double, written
// out exactly: a widened float literal would give the float nearest to 304.8
// (304.79998779296875), not the one the factors are defined by.
constexpr FactorTable kPerMetre{1000.0, 100.0, 1.0, 3280.83984375, 328.083984375, 3.2808399200439453};
constexpr FactorTable kMillimetresPer{1.0, 10.0, 1000.0, 0.30480000376701355, 3.0480000972747803, 304.8000183105469};

const std::wstring kLengthUnit = L".LENGTHUNIT.,";

// The factor of an SI length unit by its unit text; false for any other unit.
bool SiLengthFactor(IFC::IfcEntity* entity, double milli, double centi, double metre, double& factor) {
    auto* unit = dynamic_cast<IFC::VIfcSIUnit*>(entity);
    if (!unit || unit->GetUnitTypeText() != kLengthUnit) return false;
    const std::wstring text = unit->GetUnitText();
    if (unitTextEquals(text, L"MILLI")) {
        factor = milli;
    } else if (unitTextEquals(text, L"CENTI")) {
        factor = centi;
    } else if (unitTextEquals(text, L"METRE")) {
        factor = metre;
    } else {
        return false;
    }
    return true;
}

double Factor(IFC::IfcEntity* assignment, const FactorTable& table) {
    if (assignment) {
        IFC::ReferenceQueue units;
        assignment->CollectReferences(units);
        for (auto it = units.rbegin(); it != units.rend(); ++it) {
            IFC::IfcEntity* entity = it->entity;
            double factor = 0;
            if (SiLengthFactor(entity, table.milli, table.centi, table.metre, factor)) return factor;
            auto* converted = dynamic_cast<IFC::VIfcConversionBasedUnit*>(entity);
            if (!converted || converted->GetUnitTypeText() != kLengthUnit || !unitTextEquals(converted->GetName(), L"FOOT"))
                continue;
            // Depth first through what the unit references, last first.
            IFC::ReferenceQueue stack;
            std::unordered_set<IFC::IfcEntity*> seen{entity};
            entity->CollectReferences(stack);
            while (!stack.empty()) {
                IFC::IfcEntity* next = stack.back().entity;
                stack.pop_back();
                if (!next || !seen.insert(next).second) continue;
                if (SiLengthFactor(next, table.footMilli, table.footCenti, table.footMetre, factor)) return factor;
                next->CollectReferences(stack);
            }
        }
    }
    reportMessage(std::string(), L"No lenght unit found while merging file", 0);
    return 1.0;
}

}  // namespace

bool unitTextEquals(const std::wstring& a, const std::wstring& b) {
    auto strip = [](const std::wstring& text) {
        std::wstring result;
        for (wchar_t c : text)
            if (c != L'.' && c != L',') result.push_back(c);
        return result;
    };
    return strip(a) == strip(b);
}

double lengthUnitFactor(IFC::IfcEntity* unitAssignment) { return Factor(unitAssignment, kPerMetre); }
double lengthUnitFactorOther(IFC::IfcEntity* unitAssignment) { return Factor(unitAssignment, kMillimetresPer); }

bool Plugin::applyProjectOffsets(IfcModel& model) {
    double o[3] = {0, 0, 0};
    for (const HostProjectOffset& record : HostOffsets(hostHandle)) {
        if (record.projectId != model.hostProjectId) continue;
        o[0] = record.x;
        o[1] = record.y;
        o[2] = record.z;
        break;
    }
    HostPoint a{0, 0, 0}, b{0, 0, 0};
    if (hostFunctions.get_project_and_coordinate_center)
        hostFunctions.get_project_and_coordinate_center(hostHandle, &a, &b);
    const double d[3] = {-(a.x + b.x), -(a.y + b.y), -(a.z + b.z)};

    // Nothing to move when both terms are zero (and then no unit is needed).
    bool allZero = true;
    for (int i = 0; i < 3; ++i) allZero = allZero && d[i] == 0.0 && o[i] == 0.0;
    if (allZero) return false;

    // A model without a length unit is read in the one the merged file holds.
    IfcModel& measured = model.UnitOfType(L".LENGTHUNIT.") || !lengthUnitModel ? model : *lengthUnitModel;
    IFC::IfcEntity* assignment = dynamic_cast<IFC::IfcEntity*>(measured.GetUnitAssignment());
    const double m = lengthUnitFactorOther(assignment);
    const double u = lengthUnitFactor(assignment);
    std::vector<double> p(3);
    for (int i = 0; i < 3; ++i) p[i] = d[i] * u + o[i] / m;
    // The point that would be applied decides, not the raw host values:
    // offsets that cancel out in model units move nothing.
    if (p[0] == 0.0 && p[1] == 0.0 && p[2] == 0.0) return false;

    // Values and texts the setters create belong to this model.
    IFC::CreationScope scope(model.container);
    auto* point = dynamic_cast<IFC::VirtualIfcCartesianPoint*>(model.CreateEntity("IFCCARTESIANPOINT"));
    auto* axis = dynamic_cast<IFC::VirtualIfcDirection*>(model.CreateEntity("IFCDIRECTION"));
    auto* refDirection = dynamic_cast<IFC::VirtualIfcDirection*>(model.CreateEntity("IFCDIRECTION"));
    auto* axisPlacement = dynamic_cast<IFC::VirtualIfcAxis2Placement3D*>(model.CreateEntity("IFCAXIS2PLACEMENT3D"));
    auto* placement = dynamic_cast<IFC::VirtualLocalPlacement*>(model.CreateEntity("IFCLOCALPLACEMENT"));
    // Whatever was made so far is in the model already.
    if (!point || !axis || !refDirection || !axisPlacement || !placement || !model.container) return true;
    point->SetCoordinates(p);
    axis->SetDirectionRatios(0, 0, 1);
    refDirection->SetDirectionRatios(1, 0, 0);
    axisPlacement->SetPlacement(point, axis, refDirection);
    placement->SetRelativePlacement(axisPlacement);
    placement->marker = IFC::MarkerOffsetPlacement;

    // In number order; instances added on the way (with higher numbers) are
    // still met.
    auto& map = model.container->markerMap;
    for (auto it = map.begin(); it != map.end();) {
        const uint32_t number = it->first;
        IFC::IfcEntity* instance = it->second;
        auto* product = dynamic_cast<IFC::VirtualIfcProduct*>(instance);
        if (product) {
            IFC::VirtualLocalPlacement* root = product->GetPlacementRoot();
            if (root && root->marker == IFC::MarkerCreatedPlacement) {
                // The product had no placement: the one its query just made
                // is its own now, but holds no relative placement. It stands
                // at the new origin, where the project's other products are
                // moved to, and is written with the model. Passed over, it
                // would be written by whatever marker the deletion step gave
                // it: a reference to another instance.
                root->SetRelativePlacement(axisPlacement);
                model.container->AddEntity(root);
            } else if (root && dynamic_cast<IFC::VirtualIfcAxis2Placement3D*>(root->GetRelativePlacement()) &&
                       root->marker != IFC::MarkerOffsetPlacement) {
                root->SetPlacementRelTo(placement);
            }
        }
        it = map.upper_bound(number);
    }
    return true;
}
