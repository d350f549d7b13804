#!/usr/bin/env python3
"""Checks of the entity part of the generator: the IFC4X1 data passes, and
each kind of data error in an entity declaration stops the generator with a
message that names it. Each case changes one line of a copy of the data."""

import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402
import entities  # noqa: E402
import relationships  # noqa: E402

DATA = os.path.join(HERE, "..", "ifc", "schemas")


class EntityChecks(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        shutil.copytree(os.path.join(DATA, "IFC4X1"), os.path.join(self.root, "IFC4X1"))
        # The relationship policy is the case's own: none unless it writes one.
        self.policy_file = os.path.join(self.root, "relationships.txt")
        self.policy("")

    def tearDown(self):
        relationships.POLICY_FILE = self.default_policy
        shutil.rmtree(self.root)

    default_policy = relationships.POLICY_FILE

    def policy(self, text):
        with open(self.policy_file, "w", encoding="utf-8") as f:
            f.write(text)
        relationships.POLICY_FILE = self.policy_file
        relationships._policy.clear()

    def change(self, old, new, file="entities.txt"):
        path = os.path.join(self.root, "IFC4X1", file)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(old, text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new, 1))

    def order(self):
        schema = gen.load_schema(self.root, "IFC4X1")
        gen.resolve([schema])
        entities.attach(schema, schema.entity_blocks)
        return entities.registration_order(schema)

    def entities(self):
        files = gen.generate(self.root)
        return "".join(text for path, text in files.items() if path.startswith("IFC4X1/Entities_"))

    def refused(self, fragment):
        with self.assertRaises(gen.DataError) as caught:
            gen.generate(self.root)
        self.assertIn(fragment, str(caught.exception))

    def test_the_data_passes_and_gives_the_registration_table(self):
        files = gen.generate(self.root)
        self.assertIn("IFC4X1/Entities.h", files)
        self.assertIn("IFC4X1/Registration.cpp", files)
        order = self.order()
        self.assertEqual(len(order), 915)
        self.assertEqual(order[:3], ["IfcOrganization", "IfcPerson", "IfcPersonAndOrganization"])
        # Byte order: upper case before lower case.
        self.assertLess(order.index("IfcBSplineCurve"), order.index("IfcBeam"))

    def test_written_order_of_select_members(self):
        # Name order unless the schema line asks for the written order, in
        # which entities and types may alternate.
        self.change("    selects: IfcValue\n    entities: IfcMeasureWithUnit IfcReference",
                    "    entities: IfcReference\n    selects: IfcValue\n    entities: IfcMeasureWithUnit", "selects.txt")
        self.change("select IfcColourOrFactor\n    entities: IfcColourRgb\n    types: IfcNormalisedRatioMeasure",
                    "select IfcColourOrFactor\n    types: IfcNormalisedRatioMeasure\n    entities: IfcColourRgb",
                    "selects.txt")
        by_name = self.order()
        self.assertEqual(by_name[3:5], ["IfcMeasureWithUnit", "IfcReference"])
        self.assertLess(by_name.index("IfcColourRgb"), by_name.index("IfcNormalisedRatioMeasure"))
        self.change("schema IFC4X1 entities=801 registered=915", "schema IFC4X1 entities=801 registered=915 written-order")
        written = self.order()
        self.assertEqual(written[3:5], ["IfcReference", "IfcMeasureWithUnit"])
        self.assertGreater(written.index("IfcColourRgb"), written.index("IfcNormalisedRatioMeasure"))
        self.assertEqual(sorted(written), sorted(by_name))
        self.assertIn('{"IFCREFERENCE", CreateIfcReference},\n    {"IFCMEASUREWITHUNIT"',
                      gen.generate(self.root)["IFC4X1/Registration.cpp"])

    def registration(self, names):
        with open(os.path.join(self.root, "IFC4X1", "registration.txt"), "w", encoding="utf-8") as f:
            f.write("registration IFC4X1\n    " + "\n    ".join(names) + "\n")

    def test_a_registration_block_states_the_order(self):
        stated = list(reversed(self.order()))
        self.registration(stated)
        self.assertEqual(self.order(), stated)
        self.assertIn('kRegisteredCreators[915] = {\n    {"IFCZONE", CreateIfcZone},',
                      gen.generate(self.root)["IFC4X1/Registration.cpp"])
        # Each entity and defined type once, and nothing else.
        self.registration(stated[:-1])
        self.refused("the registration leaves out IfcOrganization")
        self.registration(stated + ["IfcZone"])
        self.refused("IfcZone is registered twice")
        self.registration(stated + ["IfcActorSelect"])
        self.refused("IfcActorSelect is no entity or defined type of IFC4X1")

    def test_aggregates_of_enumerations(self):
        self.change("    PredefinedType: opt IfcWallTypeEnum", "    PredefinedType: opt list[1:?] of IfcWallTypeEnum")
        files = gen.generate(self.root)
        self.assertIn("IFC::OptionalListHolder<int32_t> PredefinedType;", files["IFC4X1/Entities.h"])
        body = "".join(text for path, text in files.items() if path.startswith("IFC4X1/Entities_"))
        self.assertIn("IFC::ReadOptionalListWith<IFC::EnumCodec<&IFC4X1::ReadIfcWallTypeEnum, "
                      "&IFC4X1::WriteIfcWallTypeEnum>, IFC::Members::Ordered, true>(parser, kReferenceSchema, "
                      "PredefinedType);", body)
        # Whether a member that cannot be read costs the aggregate or only
        # itself follows from the declared kind, at each level.
        for declared, outer, inner in (("bag[1:?] of", "Unordered", None), ("array[1:2] of", "Ordered", None),
                                       ("set[1:?] of list[2:2] of", "Unordered", "Ordered")):
            self.change("    PredefinedType: opt list[1:?] of IfcWallTypeEnum" if declared == "bag[1:?] of" else
                        "    PredefinedType: opt %s IfcWallTypeEnum" % previous,
                        "    PredefinedType: opt %s IfcWallTypeEnum" % declared)
            previous = declared
            body = "".join(text for path, text in gen.generate(self.root).items()
                           if path.startswith("IFC4X1/Entities_"))
            codec = "IFC::EnumCodec<&IFC4X1::ReadIfcWallTypeEnum, &IFC4X1::WriteIfcWallTypeEnum>"
            if inner:
                codec = "IFC::ListCodec<%s, IFC::Members::%s>" % (codec, inner)
            self.assertIn("IFC::ReadOptionalListWith<%s, IFC::Members::%s, true>(parser, kReferenceSchema, "
                          "PredefinedType);" % (codec, outer), body)
        self.change("    PredefinedType: opt %s IfcWallTypeEnum" % previous,
                    "    PredefinedType: opt list[1:?] of IfcWallTypeEnum")
        # An enumeration read by its text only has no token reader for members.
        self.change("    ReflectanceMethod: IfcReflectanceMethodEnum", "    ReflectanceMethod: list[1:?] of IfcReflectanceMethodEnum")
        self.refused("an aggregate of IfcReflectanceMethodEnum needs its token reader")

    def test_a_schema_may_refuse_bare_integers_as_exponents(self):
        def reference_schema():
            text = gen.generate(self.root)["IFC4X1/DefinedTypes_0.cpp"]
            return text[text.index("const IFC::ReferenceSchema kReferenceSchema"):].split("\n")[0]
        self.assertIn("{MakeParameterValue, MakeDimensionalExponents};", reference_schema())
        self.change("schema IFC4X1 entities=801 registered=915", "schema IFC4X1 entities=801 registered=915 refuse-bare-integer")
        self.assertIn("{MakeParameterValue, nullptr};", reference_schema())

    def test_unknown_types_and_supertypes(self):
        self.change("entity IfcWall supertype=IfcBuildingElement", "entity IfcWall supertype=IfcBuildingElemen")
        self.refused("supertype IfcBuildingElemen of IfcWall is no entity")

    def test_unknown_attribute_type(self):
        self.change("    Elevation: opt IfcLengthMeasure", "    Elevation: opt IfcLengthMeasur")
        self.refused("unknown type IfcLengthMeasur")

    def test_select_membership_agrees_both_ways(self):
        self.change("entity IfcSpace supertype=IfcSpatialStructureElement selects=IfcSpaceBoundarySelect",
                    "entity IfcSpace supertype=IfcSpatialStructureElement")
        self.refused("IfcSpaceBoundarySelect lists IfcSpace, whose selects= lack it")

    def test_optional_enumeration_needs_an_optional_writer(self):
        self.change("    TargetView: IfcGeometricProjectionEnum", "    TargetView: opt IfcGeometricProjectionEnum")
        self.refused("is not declared optional")

    def test_the_empty_test_follows_the_lower_bounds(self):
        # Every mandatory aggregate of references that asks for members is
        # tested for as many live ones as its lower bound; a subtype inherits
        # the test and adds its own aggregates; an optional aggregate, or one
        # that may be empty, is not tested.
        self.change("    LayerStyles: set[0:?] of IfcPresentationStyle", "    LayerStyles: set[2:?] of IfcPresentationStyle")
        files = gen.generate(self.root)
        body = "".join(text for path, text in files.items() if path.startswith("IFC4X1/Entities_"))
        self.assertIn("bool IfcUnitAssignment::IsEmptyAggregate() { return IFC::HasTooFewLive(Units, 1); }", body)
        self.assertIn("bool IfcCompositeProfileDef::IsEmptyAggregate() { return IFC::HasTooFewLive(Profiles, 2); }", body)
        self.assertIn("bool IfcPresentationLayerWithStyle::IsEmptyAggregate() { return "
                      "IFC::HasTooFewLive(AssignedItems, 1) || IFC::HasTooFewLive(LayerStyles, 2); }", body)
        self.assertNotIn("IfcElementType::IsEmptyAggregate", body)  # RepresentationMaps is optional
        self.change("    Units: set[1:?] of IfcUnit", "    Units: set[0:?] of IfcUnit")
        body = "".join(text for path, text in gen.generate(self.root).items() if path.startswith("IFC4X1/Entities_"))
        self.assertIn("bool IfcUnitAssignment::IsEmptyAggregate() { return false; }", body)

    def test_sets_and_bags_are_the_unordered_positions(self):
        # A SET or BAG outside is unordered at its place among the written
        # attributes, inherited ones first; a subtype that adds none inherits
        # the answer; a LIST keeps its order.
        self.change("entity IfcComplexProperty supertype=IfcProperty\n    UsageName: IfcIdentifier\n"
                    "    HasProperties: set[1:?] of IfcProperty",
                    "entity IfcComplexProperty supertype=IfcProperty\n    UsageName: IfcIdentifier\n"
                    "    HasProperties: bag[1:?] of IfcProperty")
        body = self.entities()
        self.assertIn("uint64_t IfcPropertySet::UnorderedAttributes() const { return 0x10u; }", body)
        self.assertIn("uint64_t IfcComplexProperty::UnorderedAttributes() const { return 0x8u; }", body)
        self.assertIn("uint64_t IfcConnectedFaceSet::UnorderedAttributes() const { return 0x1u; }", body)
        self.assertNotIn("IfcClosedShell::UnorderedAttributes", body)
        self.assertNotIn("IfcPolyline::UnorderedAttributes", body)

    def test_a_whole_of_resources_is_read_from_the_attributes(self):
        # A relationship among resources whose Related... attribute names the
        # class of its Relating... one makes the relating resource a whole of
        # the related ones; one that attaches a resource of another class does
        # not, nor does an objectified relationship (it has a GlobalId).
        files = gen.generate(self.root)
        body = "".join(text for path, text in files.items() if path.startswith("IFC4X1/Entities_"))
        for whole in ["IfcMaterialRelationship::WholeOfRelatedResources() { return RelatingMaterial; }",
                      "IfcDocumentInformationRelationship::WholeOfRelatedResources() { return RelatingDocument; }",
                      "IfcApprovalRelationship::WholeOfRelatedResources() { return RelatingApproval; }",
                      "IfcOrganizationRelationship::WholeOfRelatedResources() { return RelatingOrganization; }"]:
            self.assertIn(whole, body)
        for attaching in ["IfcExternalReferenceRelationship", "IfcResourceConstraintRelationship",
                          "IfcResourceApprovalRelationship", "IfcRelAggregates", "IfcRelNests",
                          "IfcCurrencyRelationship"]:
            self.assertNotIn(attaching + "::WholeOfRelatedResources", body)
        self.change("    RelatedMaterials: set[1:?] of IfcMaterial", "    RelatedMaterials: set[1:?] of IfcMaterialDefinition")
        body = "".join(text for path, text in gen.generate(self.root).items() if path.startswith("IFC4X1/Entities_"))
        self.assertNotIn("IfcMaterialRelationship::WholeOfRelatedResources", body)

    def test_what_an_attaching_relationship_says_something_of_is_read_from_its_attributes(self):
        # A relationship among resources that attaches a reference, an
        # approval or a constraint to others answers those others; a whole's
        # relationship, one of two equals and an objectified one answer none.
        body = self.entities()
        for attaching in ["IfcExternalReferenceRelationship", "IfcResourceConstraintRelationship",
                          "IfcResourceApprovalRelationship"]:
            self.assertIn("void %s::SubjectsOfRelatedResources(std::vector<IFC::IfcEntity*>& out) {\n"
                          "    for (auto* member : RelatedResourceObjects.items) out.push_back(member);\n}" % attaching,
                          body)
        for none in ["IfcMaterialRelationship", "IfcApprovalRelationship", "IfcPropertyDependencyRelationship",
                     "IfcCurrencyRelationship", "IfcMaterialClassificationRelationship", "IfcRelAssociatesApproval"]:
            self.assertNotIn(none + "::SubjectsOfRelatedResources", body)

    def test_the_values_a_relationship_among_resources_names_are_read_from_its_attributes(self):
        # An exchange rate names its source as a value of what it says; a
        # relationship of ends alone, and an objectified one, name none.
        body = self.entities()
        self.assertIn("void IfcCurrencyRelationship::ValuesOfRelatedResources(std::vector<IFC::IfcEntity*>& out) {\n"
                      "    if (RateSource.has && RateSource.value) out.push_back(RateSource.value);\n}", body)
        for none in ["IfcMaterialRelationship", "IfcResourceApprovalRelationship", "IfcRelAssociatesLibrary"]:
            self.assertNotIn(none + "::ValuesOfRelatedResources", body)

    def test_an_end_named_once_is_read_from_the_data(self):
        # A single end the data's once= bounds answers; a whole's once= is
        # the whole's bound, no end of this kind, and without once= none.
        self.change("entity IfcMaterialClassificationRelationship",
                    "entity IfcMaterialClassificationRelationship once=ClassifiedMaterial")
        body = self.entities()
        self.assertIn("IFC::IfcEntity* IfcMaterialClassificationRelationship::EndNamedOnce() { return ClassifiedMaterial; }",
                      body)
        for none in ["IfcMaterialRelationship", "IfcDocumentInformationRelationship", "IfcExternalReferenceRelationship"]:
            self.assertNotIn(none + "::EndNamedOnce", body)

    def test_a_relationship_among_resources_takes_members_at_its_lists_positions(self):
        # Each list of instances of a relationship among resources takes a
        # member at its written position, inherited attributes first; a
        # single end, a value and an objectified relationship take none.
        body = self.entities()
        for case in ["case 3: return IFC::Bodies::AddRelatedObject(RelatedResourceObjects, member);",
                     "case 3: return IFC::Bodies::AddRelatedObject(RelatedMaterials, member);",
                     "case 0: return IFC::Bodies::AddRelatedObject(MaterialClassifications, member);"]:
            self.assertIn(case, body)
        self.assertIn("default: return IfcResourceLevelRelationship::TakeListMember(position, member);", body)
        for none in ["IfcPropertyDependencyRelationship", "IfcCurrencyRelationship", "IfcRelAssociatesMaterial"]:
            self.assertNotIn(none + "::TakeListMember", body)

    def test_a_relationships_ends_are_read_from_the_attributes(self):
        # The Relating... and Related... references of a relationship are its
        # ends, inherited ones with them, required or optional; its other
        # references are none; a subtype that adds no end inherits the test,
        # and a class that is no relationship has none.
        body = self.entities()
        for ends in ["IfcRelSpaceBoundary::LostItsEnds() { return IFC::AllGone(RelatingSpace) || "
                     "IFC::AllGone(RelatedBuildingElement); }",
                     "IfcRelConnectsPorts::LostItsEnds() { return IFC::AllGone(RelatingPort) || "
                     "IFC::AllGone(RelatedPort); }",
                     "IfcRelAssigns::LostItsEnds() { return IFC::AllGone(RelatedObjects); }",
                     "IfcRelAssignsToGroup::LostItsEnds() { return IFC::AllGone(RelatingGroup) || "
                     "IFC::AllGone(RelatedObjects); }"]:
            self.assertIn(ends, body)
        for none in ["IfcRelSpaceBoundary1stLevel", "IfcRelAssignsToGroupByFactor", "IfcMaterialRelationship",
                     "IfcWall"]:
            self.assertNotIn(none + "::LostItsEnds", body)
        # Positional names say which attributes are the ends.
        self.change("    RelatingSpace: IfcSpaceBoundarySelect\n    RelatedBuildingElement: IfcElement",
                    "    Attribute5: IfcSpaceBoundarySelect\n    Attribute6: opt IfcElement")
        self.change("entity IfcRelSpaceBoundary supertype=IfcRelConnects",
                    "entity IfcRelSpaceBoundary supertype=IfcRelConnects relating=Attribute5 related=Attribute6")
        self.assertIn("IfcRelSpaceBoundary::LostItsEnds() { return IFC::AllGone(Attribute5) || "
                      "IFC::AllGone(Attribute6); }", self.entities())

    def test_ends_name_own_references_and_one_relating_end(self):
        self.change("    RealizingElement: opt IfcElement", "    RelatingElement: opt IfcElement")
        self.refused("IfcRelConnectsPorts has more than one relating end: RelatingPort, RelatingElement")
        self.change("entity IfcRelConnectsPorts supertype=IfcRelConnects",
                    "entity IfcRelConnectsPorts supertype=IfcRelConnects relating=RelatingSpace")
        self.refused("relating= or related= of IfcRelConnectsPorts names RelatingSpace, no own reference attribute")

    def test_the_empty_test_is_no_option_of_the_data(self):
        self.change("entity IfcUnitAssignment interfaces=VirtualIfcUnitAssignment",
                    "entity IfcUnitAssignment interfaces=VirtualIfcUnitAssignment empty=Units")
        self.refused("unknown option empty")

    def test_prototypes_need_a_clone_kind(self):
        # A copy must keep its class: a copying class's subtypes copy themselves.
        self.change("supertype=IfcPhysicalSimpleQuantity interfaces=VQuantityProperty clone=fresh",
                    "supertype=IfcPhysicalSimpleQuantity interfaces=VQuantityProperty")
        self.refused("IfcQuantityArea inherits clone=fresh")

    def test_counts_of_the_schema_line(self):
        self.change("schema IFC4X1 entities=801 registered=915", "schema IFC4X1 entities=802 registered=915")
        self.refused("801 entities, expected 802")

    def test_attribute_declared_twice(self):
        self.change("    Elevation: opt IfcLengthMeasure", "    Elevation: opt IfcLengthMeasure\n    Elevation: opt IfcLabel")
        self.refused("declares Elevation twice")

    def test_collect_and_hooks_shape_the_emitted_bodies(self):
        self.change("entity IfcRelDefinesByProperties supertype=IfcRelDefines",
                    "entity IfcRelDefinesByProperties supertype=IfcRelDefines collect=RelatingPropertyDefinition hooks=write")
        files = gen.generate(self.root)
        body = "".join(text for path, text in files.items() if path.startswith("IFC4X1/Entities_"))
        start = body.index("void IfcRelDefinesByProperties::CollectReferences")
        collector = body[start:body.index("}", start)]
        self.assertIn("RelatingPropertyDefinition", collector)
        self.assertNotIn("RelatedObjects", collector)
        self.assertNotIn("void IfcRelDefinesByProperties::WriteAttributes", body)
        self.assertIn("void WriteAttributes(StepWriter& writer) override;", files["IFC4X1/Entities.h"])

    def test_only_classes_with_references_of_their_own_collect(self):
        files = gen.generate(self.root)
        body = "".join(text for path, text in files.items() if path.startswith("IFC4X1/Entities_"))
        # A root collects, even with nothing to report; a class that adds
        # references collects them after its supertype's.
        self.assertIn("void IfcRepresentationItem::CollectReferences", body)
        start = body.index("void IfcFace::CollectReferences")
        self.assertIn("IfcTopologicalRepresentationItem::CollectReferences(out);", body[start:body.index("}", start)])
        # One that adds only numbers reads and writes them but inherits its
        # supertype's collector.
        self.assertIn("void IfcCartesianPoint::ReadAttributes", body)
        self.assertNotIn("void IfcCartesianPoint::CollectReferences", body)

    def test_a_select_that_takes_a_set_of_references_is_collected_through_it(self):
        # A set of property sets given inline is no instance of the model:
        # the relationship reports the sets, and has lost its relating end
        # when they have gone.
        body = self.entities()
        start = body.index("void IfcRelDefinesByProperties::CollectReferences")
        collector = body[start:body.index("\n}", start)]
        self.assertIn("IFC::CollectThroughValue(out, RelatingPropertyDefinition, false);", collector)
        self.assertIn("out.push_back({member, true});", collector)
        self.assertIn("IFC::AllGone(IFC::ThroughValue(RelatingPropertyDefinition)) || IFC::AllGone(RelatedObjects)",
                      body)
        # So does an optional attribute, and one whose select reaches the type
        # through a member select.
        self.change("select IfcPropertySetDefinitionSelect\n", "select IfcPropertySetDefinitionSelect parents=IfcWiderSelect\n",
                    "selects.txt")
        self.change("select IfcProcessSelect\n", "select IfcWiderSelect\n    selects: IfcPropertySetDefinitionSelect\n"
                    "select IfcProcessSelect\n", "selects.txt")
        self.change("schema IFC4X1 enumerations=211 own-enumerations=211 selects=59",
                    "schema IFC4X1 enumerations=211 own-enumerations=211 selects=60", "schema.txt")
        self.change("    RelatingPropertyDefinition: IfcPropertySetDefinitionSelect",
                    "    RelatingPropertyDefinition: opt IfcWiderSelect")
        collector = self.entities()
        self.assertIn("if (RelatingPropertyDefinition.has) IFC::CollectThroughValue(out, RelatingPropertyDefinition.value, true);",
                      collector)

    def test_an_aggregate_end_cannot_hold_values_that_name_instances(self):
        self.change("    RelatedObjects: set[1:?] of IfcObjectDefinition\n    RelatingPropertyDefinition",
                    "    RelatedObjects: set[1:?] of IfcPropertySetDefinitionSelect\n    RelatingPropertyDefinition")
        self.refused("the end RelatedObjects of IfcRelDefinesByProperties is an aggregate of a select that takes")

    def test_collect_names_own_references(self):
        self.change("entity IfcRelDefinesByProperties supertype=IfcRelDefines",
                    "entity IfcRelDefinesByProperties supertype=IfcRelDefines collect=GlobalId")
        self.refused("collect=GlobalId of IfcRelDefinesByProperties")

    def class_rows(self):
        """The class table rows of the generated registration, in order:
        (name, supertype index, subtypes, kinds, listing class index, index
        of the class that may list it once)."""
        text = gen.generate(self.root)["IFC4X1/Registration.cpp"]
        return re.findall(r'\{L"(\w+)", (?:nullptr|&kClasses\[(\d+)\]), (\d+), ([^,}]*)'
                          r'(?:, (?:nullptr|&kClasses\[(\d+)\])(?:, &kClasses\[(\d+)\])?)?\},',
                          text)

    def class_table(self):
        """name -> (index, supertype index or None, subtypes, kinds)."""
        return dict((name, (i, int(sup) if sup else None, int(count), kinds))
                    for i, (name, sup, count, kinds, _, _) in enumerate(self.class_rows()))

    def listed_by(self, once=False):
        """name -> the name of the class that must list it (with `once`, that
        may list it once at most), for the classes that have one."""
        rows = self.class_rows()
        at = 5 if once else 4
        return dict((row[0], rows[int(row[at])][0]) for row in rows if row[at])

    def test_the_class_table_lists_each_class_right_before_its_subtypes(self):
        table = self.class_table()
        self.assertEqual(len(table), 801)
        by_index = dict((row[0], name) for name, row in table.items())
        for name, (index, supertype, subtypes, _) in table.items():
            if supertype is not None:
                # Within its supertype's entries, and its own follow it.
                parent = table[by_index[supertype]]
                self.assertLess(parent[0], index)
                self.assertLessEqual(index + subtypes, parent[0] + parent[2], name)
        wall = table["IfcWall"]
        self.assertEqual(wall[2], 2)
        self.assertEqual(table["IfcWallStandardCase"][1], wall[0])
        self.assertEqual(sorted(by_index[i] for i in range(wall[0] + 1, wall[0] + 3)),
                         ["IfcWallElementedCase", "IfcWallStandardCase"])

    def test_class_kinds_follow_the_supertypes_and_selects_named(self):
        table = self.class_table()
        self.assertEqual(table["IfcSurfaceStyle"][3], "IFC::kStyleClass")
        self.assertEqual(table["IfcPresentationStyleAssignment"][3], "IFC::kStyleClass")
        self.assertEqual(table["IfcSurfaceStyleShading"][3], "0")
        self.assertEqual(table["IfcStyledItem"][3], "IFC::kRepresentationItemClass")
        self.assertEqual(table["IfcRelAggregates"][3], "IFC::kRelationshipClass | IFC::kHoldsMembersOnce")
        # Without the common supertype, the select of styles still makes a
        # style of its members.
        self.change("entity IfcCurveStyle supertype=IfcPresentationStyle", "entity IfcCurveStyle")
        self.assertEqual(self.class_table()["IfcCurveStyle"][3], "IFC::kStyleClass")

    def test_held_once_roles_follow_the_attributes_named(self):
        table = self.class_table()
        # A member of the list, the related instance the last it must name,
        # the relating one where it is the only one.
        self.assertIn("IFC::kHoldsMembersOnce", table["IfcRelContainedInSpatialStructure"][3])
        self.assertIn("IFC::kHoldsRelatedOnce", table["IfcRelVoidsElement"][3])
        self.assertIn("IFC::kHoldsRelatingOnce", table["IfcRelDefinesByType"][3])
        # The first of two it must name (a port contained in its element),
        # and both (a port connected to one port either way).
        self.assertEqual(table["IfcRelConnectsPortToElement"][3], "IFC::kRelationshipClass | IFC::kHoldsFirstOnce")
        self.assertEqual(table["IfcRelConnectsPorts"][3],
                         "IFC::kRelationshipClass | IFC::kHoldsRelatedOnce | IFC::kHoldsFirstOnce")
        # A subtype that declares nothing holds its supertype's, marked so;
        # one that declares attributes of its own holds none.
        self.change("entity IfcRelNests supertype=IfcRelDecomposes interfaces=VirtualObjectRelation once=RelatedObjects\n"
                    "    RelatingObject: IfcObjectDefinition\n    RelatedObjects: list[1:?] of IfcObjectDefinition",
                    "entity IfcRelNests supertype=IfcRelAggregates")
        self.assertEqual(self.class_table()["IfcRelNests"][3],
                         "IFC::kRelationshipClass | IFC::kHoldsMembersOnce | IFC::kHoldsOnceAsSupertype")
        self.change("entity IfcRelVoidsElement supertype=IfcRelDecomposes once=RelatedOpeningElement",
                    "entity IfcRelVoidsElement supertype=IfcRelDecomposes once=Nothing")
        self.refused("once=Nothing of IfcRelVoidsElement names no own reference attribute")

    def test_a_whole_bounded_to_one_relationship_is_read_from_once(self):
        # once= on the whole's attribute of a relationship among resources
        # marks it, and gives none of the held-once roles of objectified
        # relationships; a whole without it (an organization) is unbounded.
        table = self.class_table()
        self.assertEqual(table["IfcMaterialRelationship"][3],
                         "IFC::kResourceRelationshipClass | IFC::kWholeOfOneClass")
        self.assertNotIn("IFC::kWholeOfOneClass", table["IfcOrganizationRelationship"][3])
        self.change("entity IfcMaterialRelationship supertype=IfcResourceLevelRelationship once=RelatingMaterial",
                    "entity IfcMaterialRelationship supertype=IfcResourceLevelRelationship")
        self.assertEqual(self.class_table()["IfcMaterialRelationship"][3], "IFC::kResourceRelationshipClass")

    def test_a_relationship_whose_list_members_are_held_once_takes_members(self):
        # The list operations, which no line of its data names: a covering's
        # relationship takes a member handed on to it. A list the schema does
        # not hold once (the realizing elements of a connection) gets none.
        text = self.entities()
        self.assertIn("void IfcRelCoversBldgElements::AddRelatedObject(IFC::IfcEntity* object)", text)
        self.assertNotIn("IfcRelConnectsWithRealizingElements::AddRelatedObject", text)
        self.change("entity IfcRelCoversBldgElements supertype=IfcRelConnects once=RelatedCoverings",
                    "entity IfcRelCoversBldgElements supertype=IfcRelConnects")
        self.assertNotIn("IfcRelCoversBldgElements::AddRelatedObject", self.entities())

    def test_a_listing_class_is_its_own_or_its_nearest_supertypes(self):
        listed = self.listed_by()
        self.assertEqual(listed["IfcCompositeCurveSegment"], "IfcCompositeCurve")
        self.assertEqual(listed["IfcReparametrisedCompositeCurveSegment"], "IfcCompositeCurve")
        self.assertNotIn("IfcCompositeCurve", listed)
        self.change("listedby=IfcCompositeCurve.Segments", "listedby=IfcCompositeCurve.Nothing")
        self.refused("listedby=IfcCompositeCurve.Nothing of IfcCompositeCurveSegment names no reference attribute")
        self.change("listedby=IfcCompositeCurve.Nothing", "listedby=IfcCompositeCurve")
        self.refused("listedby is CLASS.ATTRIBUTE")

    def test_a_class_listed_once_names_its_lister_beside_the_one_that_must_list_it(self):
        self.assertEqual(self.listed_by(once=True), {})
        self.change("entity IfcPropertySetDefinition supertype=IfcPropertyDefinition",
                    "entity IfcPropertySetDefinition supertype=IfcPropertyDefinition "
                    "listedonceby=IfcTypeObject.HasPropertySets")
        once = self.listed_by(once=True)
        self.assertEqual(once["IfcPropertySetDefinition"], "IfcTypeObject")
        self.assertEqual(once["IfcPropertySet"], "IfcTypeObject")
        self.assertNotIn("IfcTypeObject", once)
        # The two marks stand apart: a listed segment is listed as before.
        self.assertEqual(self.listed_by()["IfcCompositeCurveSegment"], "IfcCompositeCurve")
        self.assertNotIn("IfcPropertySet", self.listed_by())
        self.change("listedonceby=IfcTypeObject.HasPropertySets", "listedonceby=IfcTypeObject.Nothing")
        self.refused("listedonceby=IfcTypeObject.Nothing of IfcPropertySetDefinition names no reference attribute")
        self.change("listedonceby=IfcTypeObject.Nothing", "listedonceby=IfcTypeObject")
        self.refused("listedonceby is CLASS.ATTRIBUTE")

    def test_abstract_is_a_flag_of_the_class_alone(self):
        table = self.class_table()
        self.assertEqual(table["IfcProduct"][3], "IFC::kAbstractClass")
        self.assertEqual(table["IfcRepresentationItem"][3], "IFC::kRepresentationItemClass | IFC::kAbstractClass")
        self.assertEqual(table["IfcFlowSegmentType"][3], "IFC::kAbstractClass")
        self.assertEqual(table["IfcWall"][3], "0")
        self.assertEqual(table["IfcDuctSegmentType"][3], "0")
        self.change("entity IfcWall supertype=IfcBuildingElement", "entity IfcWall supertype=IfcBuildingElement abstract=yes")
        self.refused("unknown option abstract")

    def test_the_relationship_policy_gives_its_flags_to_a_class_or_its_subtypes(self):
        self.policy("# a comment\nIfcRelAssigns joins-one-by-one\nIfcRelDefinesByProperties =gives-sets =names-only\n")
        table = self.class_table()
        self.assertEqual(table["IfcRelAssignsToGroupByFactor"][3],
                         "IFC::kRelationshipClass | IFC::kJoinsMembersOneByOne")
        self.assertEqual(table["IfcRelDefinesByProperties"][3],
                         "IFC::kRelationshipClass | IFC::kGivesSets | IFC::kNamesOnly")
        # A flag for the class alone: its subtypes do not hold it.
        self.policy("IfcRelAssignsToGroup =joins-one-by-one\n")
        table = self.class_table()
        self.assertEqual(table["IfcRelAssignsToGroup"][3], "IFC::kRelationshipClass | IFC::kJoinsMembersOneByOne")
        self.assertEqual(table["IfcRelAssignsToGroupByFactor"][3], "IFC::kRelationshipClass")
        # A class a schema lacks names nothing there.
        self.policy("IfcRelNoSuchClass names-only\n")
        self.assertEqual(self.class_table()["IfcRelAggregates"][3], "IFC::kRelationshipClass | IFC::kHoldsMembersOnce")

    def test_the_relationship_policy_names_known_properties_of_relationships(self):
        self.policy("IfcRelAssigns joins-one-by-one sets\n")
        self.refused("unknown property sets")
        self.policy("IfcRelAssigns\n")
        self.refused("IfcRelAssigns is given no property")
        self.policy("IfcRelAssigns gives-sets\nIfcRelAssigns names-only\n")
        self.refused("IfcRelAssigns is named twice")
        self.policy("IfcWall names-only\n")
        self.refused("IfcWall is no relationship in IFC4X1")


if __name__ == "__main__":
    unittest.main()
