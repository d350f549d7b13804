#!/usr/bin/env python3
"""Tests of the generator's resolution and checks on small data sets.

Run: python3 generator/test_gen.py (the build registers it with CTest).
"""

import os
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402


class DataSet:
    """A temporary data folder: {schema: {file: text}}."""

    def __init__(self, schemas):
        self.folder = tempfile.TemporaryDirectory()
        for schema, files in schemas.items():
            os.makedirs(os.path.join(self.folder.name, schema))
            for name, text in files.items():
                with open(os.path.join(self.folder.name, schema, name), "w", encoding="utf-8") as f:
                    f.write(textwrap.dedent(text))

    def generate(self):
        return gen.generate(self.folder.name)

    def close(self):
        self.folder.cleanup()


def data(**schemas):
    return DataSet(schemas)


BASE = """\
    schema IFC4X1 enumerations=4
    enum IfcAlignmentTypeEnum optional
        USERDEFINED NOTDEFINED
    enum IfcBurnerTypeEnum optional writer=IfcAlignmentTypeEnum optional-writer=IfcAlignmentTypeEnum
        USERDEFINED NOTDEFINED
    enum BooleanDataType
        T F
    enum IfcSurfaceSide
        POSITIVE NEGATIVE BOTH
"""


# A listing read quietly in IFC4X1 and IFC4, and its own way in IFC4X3_ADD2.
QUIET_BASE = BASE.replace("enum IfcSurfaceSide", "enum IfcSurfaceSide optional quiet-text quiet-token fallback=3")
OWN_READER_ADD2 = """\
    schema IFC4X3_ADD2 own-enumerations=1
    enum IfcSurfaceSide optional own-reader fallback=3
        POSITIVE NEGATIVE BOTH
"""
QUIET_IFC4 = """\
    schema IFC4 own-enumerations=0
    enum IfcSurfaceSide optional quiet-text quiet-token fallback=3
        POSITIVE NEGATIVE BOTH
"""


class Enumerations(unittest.TestCase):
    def run_data(self, **schemas):
        d = data(**schemas)
        try:
            return d.generate()
        finally:
            d.close()

    def check_fails(self, message, **schemas):
        with self.assertRaises(gen.DataError) as caught:
            self.run_data(**schemas)
        self.assertIn(message, str(caught.exception))

    def test_shared_listing_lives_with_the_first_schema(self):
        files = self.run_data(
            IFC4X1={"a.txt": BASE},
            IFC2X3={"a.txt": """\
                schema IFC2X3 enumerations=2 own-enumerations=1
                enum IfcSurfaceSide
                    POSITIVE NEGATIVE BOTH
                enum IfcAlignmentTypeEnum
                    NOTDEFINED USERDEFINED
            """})
        ifc2x3 = files["IFC2X3/Enumerations.h"]
        self.assertNotIn("IfcSurfaceSide", ifc2x3)            # served by IFC4X1
        self.assertIn("int ReadIfcAlignmentTypeEnum", ifc2x3)  # other order: its own
        ifc4x1 = files["IFC4X1/Enumerations.h"]
        self.assertIn("WriteOptionalIfcAlignmentTypeEnum", ifc4x1)
        self.assertNotIn("WriteIfcBurnerTypeEnum", ifc4x1)      # written by the alias
        self.assertIn("ReadIfcBurnerTypeEnum", ifc4x1)
        self.assertNotIn("WriteOptionalIfcSurfaceSide", ifc4x1)

    def test_optional_writer_is_made_for_a_later_schema_that_needs_it(self):
        files = self.run_data(
            IFC4X1={"a.txt": BASE},
            IFC2X3={"a.txt": """\
                schema IFC2X3 own-enumerations=0
                enum IfcSurfaceSide optional
                    POSITIVE NEGATIVE BOTH
            """})
        self.assertIn("WriteOptionalIfcSurfaceSide", files["IFC4X1/Enumerations.h"])

    def test_own_writer_for_a_shared_listing(self):
        files = self.run_data(
            IFC4X1={"a.txt": BASE},
            IFC2X_FINAL={"a.txt": """\
                schema IFC2X_FINAL own-enumerations=0
                enum IfcSurfaceSide own-writer
                    POSITIVE NEGATIVE BOTH
            """})
        header = files["IFC2X_FINAL/Enumerations.h"]
        self.assertIn("std::wstring WriteIfcSurfaceSide(int value);", header)
        self.assertNotIn("ReadIfcSurfaceSide", header)

    def test_own_optional_writer_serves_later_schemas(self):
        files = self.run_data(
            IFC4X1={"a.txt": BASE},
            IFC2X2_FINAL={"a.txt": """\
                schema IFC2X2_FINAL own-enumerations=0
                enum BooleanDataType optional own-optional-writer
                    T F
            """},
            IFC2X3={"a.txt": """\
                schema IFC2X3 own-enumerations=0
                enum BooleanDataType optional optional-writer=IFC2X2_FINAL::BooleanDataType
                    T F
            """})
        self.assertNotIn("WriteOptionalBooleanDataType", files["IFC4X1/Enumerations.h"])
        header = files["IFC2X2_FINAL/Enumerations.h"]
        self.assertIn("WriteOptionalBooleanDataType", header)
        self.assertNotIn("ReadBooleanDataType", header)
        self.assertIn("IFC4X1::WriteBooleanDataType(value.value)", files["IFC2X2_FINAL/Enumerations_0.cpp"])
        self.assertNotIn("BooleanDataType", files["IFC2X3/Enumerations.h"])

    def test_own_reader_reads_a_shared_listing_its_own_way(self):
        files = self.run_data(
            IFC4X1={"a.txt": QUIET_BASE},
            IFC4X3_ADD2={"a.txt": OWN_READER_ADD2},
            IFC4={"a.txt": QUIET_IFC4})
        header = files["IFC4X3_ADD2/Enumerations.h"]
        self.assertIn("int ParseIfcSurfaceSide(", header)
        self.assertIn("int ReadIfcSurfaceSide(", header)
        self.assertNotIn("Write", header)                       # the writers stay IFC4X1's
        self.assertIn("3, false, false,", files["IFC4X3_ADD2/Enumerations_0.cpp"])
        self.assertNotIn("IfcSurfaceSide", files["IFC4/Enumerations.h"])  # later schemas still share IFC4X1's
        self.check_fails("own-reader serves only", IFC4X1={"a.txt": BASE}, IFC4X3_ADD2={"a.txt": """\
            schema IFC4X3_ADD2 own-enumerations=1
            enum IfcKerbTypeEnum own-reader
                USERDEFINED NOTDEFINED
        """})

    def test_a_later_schema_shares_an_own_reader_that_reads_its_way(self):
        d = data(
            IFC4X1={"a.txt": QUIET_BASE},
            IFC4X3_ADD2={"a.txt": OWN_READER_ADD2},
            IFC4X4={"a.txt": """\
                schema IFC4X4 own-enumerations=0
                enum IfcSurfaceSide optional fallback=3
                    POSITIVE NEGATIVE BOTH
            """},
            IFC4={"a.txt": QUIET_IFC4})
        try:
            files = d.generate()
            schemas = gen.resolve([gen.load_schema(d.folder.name, n) for n in ("IFC4X1", "IFC4X3_ADD2", "IFC4X4", "IFC4")])
        finally:
            d.close()
        self.assertNotIn("IfcSurfaceSide", files["IFC4X4/Enumerations.h"])
        by_name = dict((s.name, s.enum_by_name["IfcSurfaceSide"]) for s in schemas)
        self.assertEqual("IFC4X3_ADD2", by_name["IFC4X4"].home.schema)   # reads as IFC4X3_ADD2 does
        self.assertEqual("IFC4X1", by_name["IFC4X4"].writer.schema)      # writes as the listing's home
        self.assertEqual("IFC4X1", by_name["IFC4"].home.schema)          # the quiet reading stays IFC4X1's

    def test_a_count_is_stated_once_per_schema(self):
        self.check_fails("the count enumerations is already given",
                         IFC4X1={"a.txt": BASE, "b.txt": "schema IFC4X1 enumerations=5\n"})

    def test_numbers_gaps_fallback_and_accepted_texts(self):
        files = self.run_data(IFC4X1={"a.txt": """\
            schema IFC4X1 enumerations=1
            enum IfcDerivedUnitEnum fallback=C accept=OLD:A
                A=0 C=2 B=5
        """})
        unit = files["IFC4X1/Enumerations_0.cpp"]
        self.assertIn('{L"OLD", 0}', unit)
        self.assertIn("kIfcDerivedUnitEnumTexts, 6, 2,", unit)  # texts up to number 5, fallback 2
        self.assertIn("    nullptr,", unit)

    def test_checks(self):
        self.check_fails("lists A twice", IFC4X1={"a.txt": "schema IFC4X1 enumerations=1\nenum E\n    A A\n"})
        self.check_fails("1 enumerations, expected 2", IFC4X1={"a.txt": "schema IFC4X1 enumerations=2\nenum E\n    A\n"})
        self.check_fails("no schema line", IFC4X1={"a.txt": "enum E\n    A\n"})
        self.check_fails("unknown option", IFC4X1={"a.txt": "schema IFC4X1 enumerations=1\nenum E optinal\n    A\n"})
        self.check_fails("writes other texts", IFC4X1={"a.txt": BASE.replace(
            "writer=IfcAlignmentTypeEnum optional", "writer=IfcSurfaceSide optional")})
        self.check_fails("does not exist", IFC4X1={"a.txt": BASE.replace(
            "writer=IfcAlignmentTypeEnum optional", "writer=IfcNoSuchEnum optional")})
        self.check_fails("reads them differently", IFC4X1={"a.txt": BASE}, IFC4={"a.txt": """\
            schema IFC4 own-enumerations=0
            enum IfcSurfaceSide quiet-text
                POSITIVE NEGATIVE BOTH
        """})
        self.check_fails("either every value", IFC4X1={"a.txt": "schema IFC4X1 enumerations=1\nenum E\n    A=0 B\n"})
        # The reader shortens a value longer than 64 characters.
        self.check_fails("bad value text", IFC4X1={"a.txt": "schema IFC4X1 enumerations=1\nenum E\n    %s\n" % ("A" * 65)})
        self.check_fails("bad enumeration name", IFC4X1={"a.txt": "schema IFC4X1 enumerations=1\nenum E%s\n    A\n" % ("N" * 64)})


SELECTS = """\
    schema IFC4X1 selects=3 types=2
    select IfcAppliedValueSelect
        selects: IfcValue
    select IfcMetricValueSelect
        selects: IfcValue
    select IfcValue parents=IfcAppliedValueSelect,IfcMetricValueSelect
        types: IfcLabel IfcReal
    type IfcLabel string selects=IfcValue
    type IfcReal real selects=IfcValue
"""


class SelectsAndTypes(unittest.TestCase):
    def run_data(self, text):
        d = data(IFC4X1={"a.txt": text})
        try:
            return d.generate()
        finally:
            d.close()

    def check_fails(self, message, text):
        with self.assertRaises(gen.DataError) as caught:
            self.run_data(text)
        self.assertIn(message, str(caught.exception))

    def test_classes_and_parents_in_order(self):
        files = self.run_data(SELECTS)
        selects = files["IFC4X1/Selects.h"]
        self.assertLess(selects.index("class IfcMetricValueSelect"), selects.index("class IfcValue"))
        self.assertIn("class IfcValue : public IfcAppliedValueSelect, public IfcMetricValueSelect {};", selects)
        types = files["IFC4X1/DefinedTypes.h"]
        self.assertIn("class IfcLabel : public IFC::IfcSimpleType, public IfcValue {", types)
        self.assertIn('const wchar_t* value = L"";', types)

    def test_membership_must_agree_both_ways(self):
        self.check_fails("whose selects= lack it", SELECTS.replace("type IfcReal real selects=IfcValue", "type IfcReal real"))
        self.check_fails("which does not list it", SELECTS.replace("types: IfcLabel IfcReal", "types: IfcLabel"))
        self.check_fails("whose parents= lack it", SELECTS.replace(" parents=IfcAppliedValueSelect,IfcMetricValueSelect",
                                                                   " parents=IfcAppliedValueSelect"))

    def test_a_select_reached_twice_is_refused(self):
        text = SELECTS.replace("selects=3", "selects=3").replace(
            "type IfcReal real selects=IfcValue", "type IfcReal real selects=IfcMetricValueSelect,IfcValue").replace(
            "    select IfcMetricValueSelect\n        selects: IfcValue\n",
            "    select IfcMetricValueSelect\n        selects: IfcValue\n        types: IfcReal\n")
        self.check_fails("reaches IfcMetricValueSelect twice", text)

    def test_wrapped_type_must_exist_and_be_numeric(self):
        self.check_fails("which is no defined type", SELECTS.replace("type IfcReal real", "type IfcReal wraps=IfcLength"))
        self.check_fails("only a numeric", SELECTS.replace("type IfcReal real", "type IfcReal wraps=IfcLabel"))

    def test_wrapping_type_derives_from_the_selects_of_what_it_wraps(self):
        # IfcPositive wraps IfcReal: it stands where IfcValue takes IfcReal,
        # while IfcValue's member list stays as written.
        plain = SELECTS.replace("types=2", "types=3") + "    type IfcPositive wraps=IfcReal\n"
        types = self.run_data(plain)["IFC4X1/DefinedTypes.h"]
        self.assertIn("class IfcPositive : public IFC::IfcSimpleType, public IfcValue {", types)
        # Through its own IfcOther it reaches IfcMetricValueSelect already:
        # IfcValue would reach it a second time and is left out.
        reached = """\
            schema IFC4X1 selects=4 types=3
            select IfcAppliedValueSelect
                selects: IfcValue
            select IfcMetricValueSelect
                selects: IfcOther IfcValue
            select IfcOther parents=IfcMetricValueSelect
                types: IfcPositive
            select IfcValue parents=IfcAppliedValueSelect,IfcMetricValueSelect
                types: IfcLabel IfcReal
            type IfcLabel string selects=IfcValue
            type IfcReal real selects=IfcValue
            type IfcPositive wraps=IfcReal selects=IfcOther
        """
        types = self.run_data(reached)["IFC4X1/DefinedTypes.h"]
        self.assertIn("class IfcPositive : public IFC::IfcSimpleType, public IfcOther {", types)

    def test_toolkit_select_has_one_reader_for_all_schemas(self):
        unit = "    select IfcUnit core=IFC::IfcUnit\n        entities: IfcNamedUnit\n"
        d = data(IFC4X1={"a.txt": SELECTS + unit},
                 IFC2X3={"a.txt": "    schema IFC2X3 selects=1\n    select IfcActorSelect\n        entities: IfcPerson\n" + unit})
        try:
            files = d.generate()
        finally:
            d.close()
        self.assertIn("IFC::IfcUnit* ReadRefIfcUnit(", files["IFC4X1/DefinedTypes.h"])
        self.assertNotIn("ReadRefIfcUnit", files["IFC2X3/DefinedTypes.h"])
        self.assertNotIn("class IfcUnit", files["IFC4X1/Selects.h"])
        self.check_fails("only entities can be its members", SELECTS + unit.replace("        entities:", "        types: IfcLabel\n        entities:"))

    def test_a_select_lists_each_member_once(self):
        self.check_fails("IfcValue lists IfcLabel twice", SELECTS.replace("types: IfcLabel IfcReal",
                                                                          "types: IfcLabel IfcReal\n        types: IfcLabel"))

    def test_unset_value_of_boolean_and_logical_types(self):
        listings = "    enum BooleanDataType\n        T F\n    enum LogicalDataType\n        T F U\n"
        text = SELECTS.replace("types=2", "types=4 enumerations=2").replace(
            "types: IfcLabel IfcReal", "types: IfcBoolean IfcLabel IfcLogical IfcReal") + listings + \
            "    type IfcBoolean boolean unset=F selects=IfcValue\n    type IfcLogical logical unset=U selects=IfcValue\n"
        types = self.run_data(text)["IFC4X1/DefinedTypes.h"]
        boolean = types[types.index("class IfcBoolean "):]
        self.assertIn("static constexpr int32_t kUnsetValue = 1;", boolean[:boolean.index("};")])
        logical = types[types.index("class IfcLogical "):]
        self.assertIn("static constexpr int32_t kUnsetValue = 2;", logical[:logical.index("};")])
        self.assertEqual(types.count("kUnsetValue"), 2)
        self.check_fails("unset=X of IfcBoolean is no value of BooleanDataType", text.replace("unset=F", "unset=X"))
        self.check_fails("only the boolean and logical kinds", SELECTS.replace("type IfcReal real", "type IfcReal real unset=F"))

    def test_output_is_deterministic(self):
        self.assertEqual(self.run_data(SELECTS), self.run_data(SELECTS))

    def test_a_failed_write_is_said_and_leaves_no_cut_file(self):
        # The output folder stands where a file is: nothing can be written.
        import contextlib
        import io
        data_root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ifc", "schemas")
        with tempfile.TemporaryDirectory() as work:
            blocked = os.path.join(work, "out")
            with open(blocked, "w") as f:
                f.write("a file, not a folder")
            errors = io.StringIO()
            with contextlib.redirect_stderr(errors):
                status = gen.main(["--data", data_root, "--out", blocked])
            self.assertEqual(status, 1)
            self.assertIn("gen.py: cannot write " + blocked, errors.getvalue())
            self.assertEqual(os.listdir(work), ["out"])


if __name__ == "__main__":
    unittest.main()
