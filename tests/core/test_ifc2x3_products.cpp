// The IFC2X3 classes of the deep levels in small models: every kind of
// attribute list (spatial structure, elements, relationships, structural
// items, controls, resources, groups, type objects, profiles) is read and
// written back as given; mandatory and optional values earn a report or
// not when they are missing; the relationships and groups with a mandatory
// set answer the empty test once its members are gone; the site and the
// assignment relationships carry their interfaces.
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

// The fixture adds no state of its own: each test loads its own model, and what the reader reports
// is collected in the list behind Messages(). A check on that list is meaningful only while it
// holds the messages of the model under test.
class Ifc2x3Products : public Ifc4x1Test {
protected:
    // The texts handed in hold instance statements only and name no schema, so the schema has to
    // be given here for the statements to be read as IFC2X3 classes.
    std::unique_ptr<IfcModel> Load2x3(const std::string& data) { return LoadAs(data, "IFC2X3"); }

    // Looks an instance up by the number it has in the statement text, so 22 gives the storey
    // written as #22. Several callers use the result without a null check, so a number asked for
    // in a test has to stay among the statements that test loads.
    static IFC::IfcEntity* Number(IfcModel& model, uint32_t number) {
        return model.container->FindByOriginalNumber(number);
    }

    // Counts the messages that complain about a missing or unlisted value. A message that holds
    // two of the fragments still counts once, because they are joined in one condition. Other
    // reports are passed over: the one about the riser count 12.7 of #34 holds none of the three
    // fragments and would add nothing.
    static int WrongArguments() {
        int n = 0;
        for (const std::wstring& m : Messages())
            if (m.find(L"Wrong argument") != std::wstring::npos || m.find(L"does not contain") != std::wstring::npos ||
                m.find(L"is required. It is") != std::wstring::npos)
                ++n;
        return n;
    }
};

// The instances the statements below refer to.
const char* kSupport =
    "#1=IFCPERSON($,'Doe','John',$,$,$,$,$);\n"
    "#2=IFCORGANIZATION($,'Org',$,$,$);\n"
    "#3=IFCPERSONANDORGANIZATION(#1,#2,$);\n"
    "#4=IFCAPPLICATION(#2,'1','App','app');\n"
    "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,1500000000);\n"
    "#6=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#7=IFCAXIS2PLACEMENT3D(#6,$,$);\n"
    "#8=IFCLOCALPLACEMENT($,#7);\n"
    "#9=IFCPOSTALADDRESS($,$,$,$,('Main St 1'),$,'Town',$,'1000',$);\n"
    "#10=IFCCARTESIANPOINT((1.,0.,0.));\n"
    "#11=IFCPOLYLINE((#6,#10));\n"
    "#12=IFCGRIDAXIS('A',#11,.T.);\n"
    "#13=IFCCALENDARDATE(1,2,2020);\n"
    "#14=IFCPRODUCTDEFINITIONSHAPE($,$,());\n"
    "#15=IFCSHAPEASPECT((),'Aspect',$,.U.,#14);\n"
    "#16=IFCSTRUCTURALLOADSINGLEFORCE($,$,$,-10.,$,$,$);\n"
    "#17=IFCCARTESIANPOINT((0.,0.));\n"
    "#18=IFCAXIS2PLACEMENT2D(#17,$);\n"
    "#19=IFCCURVESTYLE('c',$,$,$);\n";

// Statements of the deep classes, each with the text it is written back as
// (null: as read). Together they give every own attribute list of the
// spatial, element, relationship, structural, control, resource, group,
// type and profile families at least once, with "$" in optional places.
struct Statement {
    // One whole instance statement with its number and closing semicolon but without a line break;
    // the code that joins or searches the statements adds the break itself.
    const char* read;
    // Set only where the writer's form of a value differs from the one read: #34 turns 12.7 into
    // 12, and #123 turns 0.5 into 5.E-01. Where it is null, the tests compare against the text in
    // read.
    const char* written;
};

// All entries are loaded into one model together with kSupport, so each number may be used once,
// and #1 to #19 are taken. References may point forward: #95 names #96, and #126 names #131, which
// in turn names #132. The tests below pick instances by number and rely on what their sets hold,
// for example (#21,#22,#23) in #145, so renumbering an entry or changing its members means
// changing those cases too. Numbers #160 and #161 are added by the test for empty sets and have to
// stay free here.
const Statement kStatements[] = {
    // Spatial structure, grid, annotation.
    {"#20=IFCSITE('0Site000000000000000AA',#5,'Site',$,$,#8,#14,$,.ELEMENT.,(42,12,46,804504),$,0.,$,#9);", nullptr},
    {"#21=IFCBUILDING('0Bldg000000000000000AA',#5,$,$,$,$,$,$,.ELEMENT.,$,$,#9);", nullptr},
    {"#22=IFCBUILDINGSTOREY('0Stor000000000000000AA',#5,$,$,$,$,$,$,.ELEMENT.,3.);", nullptr},
    {"#23=IFCSPACE('0Spac000000000000000AA',#5,$,$,$,$,$,$,.ELEMENT.,.INTERNAL.,$);", nullptr},
    {"#24=IFCGRID('0Grid000000000000000AA',#5,$,$,$,#8,$,(#12),(#12),$);", nullptr},
    {"#25=IFCANNOTATION('0Anno000000000000000AA',#5,$,$,$,$,$);", nullptr},
    // Building elements.
    {"#30=IFCWALL('0Wall000000000000000AA',#5,$,$,$,#8,$,$);", nullptr},
    {"#31=IFCWALLSTANDARDCASE('0Wall100000000000000AA',#5,$,$,$,$,$,'T');", nullptr},
    {"#32=IFCFOOTING('0Foot000000000000000AA',#5,$,$,$,$,$,$,$);", nullptr},
    {"#33=IFCPILE('0Pile000000000000000AA',#5,$,$,$,$,$,$,.FRICTION.,$);", nullptr},
    {"#34=IFCSTAIRFLIGHT('0Stfl000000000000000AA',#5,$,$,$,$,$,$,12.7,$,175.,$);",
     "#34=IFCSTAIRFLIGHT('0Stfl000000000000000AA',#5,$,$,$,$,$,$,12,$,175.,$);"},
    {"#35=IFCBUILDINGELEMENTPROXY('0Prox000000000000000AA',#5,$,$,$,$,$,$,.ELEMENT.);", nullptr},
    {"#36=IFCDOOR('0Door000000000000000AA',#5,$,$,$,$,$,$,2100.,900.);", nullptr},
    {"#37=IFCROOF('0Roof000000000000000AA',#5,$,$,$,$,$,$,.FLAT_ROOF.);", nullptr},
    {"#38=IFCCOVERING('0Cove000000000000000AA',#5,$,$,$,$,$,$,.CEILING.);", nullptr},
    {"#39=IFCSLAB('0Slab000000000000000AA',#5,$,$,$,$,$,$,$);", nullptr},
    {"#40=IFCRAILING('0Rail000000000000000AA',#5,$,$,$,$,$,$,.HANDRAIL.);", nullptr},
    {"#41=IFCRAMP('0Ramp000000000000000AA',#5,$,$,$,$,$,$,.STRAIGHT_RUN_RAMP.);", nullptr},
    {"#42=IFCSTAIR('0Stai000000000000000AA',#5,$,$,$,$,$,$,.STRAIGHT_RUN_STAIR.);", nullptr},
    {"#43=IFCWINDOW('0Wind000000000000000AA',#5,$,$,$,$,$,$,$,600.);", nullptr},
    // Other elements and reinforcement.
    {"#44=IFCOPENINGELEMENT('0Open000000000000000AA',#5,$,$,$,$,$,$);", nullptr},
    {"#45=IFCPROJECTIONELEMENT('0Proj000000000000000AA',#5,$,$,$,$,$,$);", nullptr},
    {"#46=IFCCHAMFEREDGEFEATURE('0Cham000000000000000AA',#5,$,$,$,$,$,$,$,$,$);", nullptr},
    {"#47=IFCROUNDEDEDGEFEATURE('0Roun000000000000000AA',#5,$,$,$,$,$,$,100.,5.);", nullptr},
    {"#48=IFCMECHANICALFASTENER('0Mech000000000000000AA',#5,$,$,$,$,$,$,12.,$);", nullptr},
    {"#49=IFCREINFORCINGBAR('0Rbar000000000000000AA',#5,$,$,$,$,$,$,'B500',12.,113.,$,.MAIN.,$);", nullptr},
    {"#50=IFCREINFORCINGMESH('0Mesh000000000000000AA',#5,$,$,$,$,$,$,'B500',$,$,8.,8.,50.,50.,150.,150.);",
     nullptr},
    {"#51=IFCTENDON('0Tend000000000000000AA',#5,$,$,$,$,$,$,$,.STRAND.,15.,140.,$,$,$,$,$);", nullptr},
    {"#52=IFCTENDONANCHOR('0Tanc000000000000000AA',#5,$,$,$,$,$,$,'S');", nullptr},
    {"#53=IFCELEMENTASSEMBLY('0Asse000000000000000AA',#5,$,$,$,$,$,$,.FACTORY.,.TRUSS.);", nullptr},
    {"#54=IFCTRANSPORTELEMENT('0Tran000000000000000AA',#5,$,$,$,$,$,$,.ELEVATOR.,1000.,8);", nullptr},
    {"#55=IFCDISCRETEACCESSORY('0Disc000000000000000AA',#5,$,$,$,$,$,$);", nullptr},
    {"#56=IFCVIRTUALELEMENT('0Virt000000000000000AA',#5,$,$,$,$,$,$);", nullptr},
    // Distribution elements and ports.
    {"#60=IFCDISTRIBUTIONCONTROLELEMENT('0Dctl000000000000000AA',#5,$,$,$,$,$,$,'C-12');", nullptr},
    {"#61=IFCELECTRICDISTRIBUTIONPOINT('0Edpt000000000000000AA',#5,$,$,$,$,$,$,.CONSUMERUNIT.,'Panel A');",
     nullptr},
    {"#62=IFCDISTRIBUTIONPORT('0Port000000000000000AA',#5,$,$,$,$,$,.SINK.);", nullptr},
    {"#63=IFCDISTRIBUTIONPORT('0Port100000000000000AA',#5,$,$,$,$,$,$);", nullptr},
    {"#64=IFCFLOWSEGMENT('0Fseg000000000000000AA',#5,$,$,$,$,$,$);", nullptr},
    {"#65=IFCDISTRIBUTIONCHAMBERELEMENT('0Dcha000000000000000AA',#5,$,$,$,$,$,$);", nullptr},
    {"#66=IFCDISTRIBUTIONPORT('0Port200000000000000AA',#5,$,$,$,$,$,.SOURCE.);", nullptr},
    // Type objects.
    {"#70=IFCWALLTYPE('0Wtyp000000000000000AA',#5,$,$,$,$,$,$,$,.PLUMBINGWALL.);", nullptr},
    {"#71=IFCSPACETYPE('0Styp000000000000000AA',#5,$,$,$,$,$,$,$,.USERDEFINED.);", nullptr},
    {"#72=IFCPUMPTYPE('0Ptyp000000000000000AA',#5,$,$,$,$,$,$,$,.CIRCULATOR.);", nullptr},
    {"#73=IFCPIPEFITTINGTYPE('0Pfit000000000000000AA',#5,$,$,$,$,$,$,$,.BEND.);", nullptr},
    {"#74=IFCSENSORTYPE('0Sens000000000000000AA',#5,$,$,$,$,$,$,$,.TEMPERATURESENSOR.);", nullptr},
    {"#75=IFCBOILERTYPE('0Boil000000000000000AA',#5,$,$,$,$,$,$,$,.STEAM.);", nullptr},
    {"#76=IFCJUNCTIONBOXTYPE('0Junc000000000000000AA',#5,$,$,$,$,$,$,$,.USERDEFINED.);", nullptr},
    {"#77=IFCMECHANICALFASTENERTYPE('0Mfty000000000000000AA',#5,$,$,$,$,$,$,$);", nullptr},
    {"#78=IFCDISTRIBUTIONELEMENTTYPE('0Dety000000000000000AA',#5,$,$,$,$,$,$,$);", nullptr},
    {"#79=IFCCONTROLLERTYPE('0Ctrl000000000000000AA',#5,$,$,$,$,$,$,$,.TWOPOSITION.);", nullptr},
    {"#80=IFCVIBRATIONISOLATORTYPE('0Vibr000000000000000AA',#5,$,$,$,$,$,$,$,.COMPRESSION.);", nullptr},
    {"#81=IFCHUMIDIFIERTYPE('0Humi000000000000000AA',#5,$,$,$,$,$,$,$,.ASSISTEDSTEAM.);", nullptr},
    {"#82=IFCBEAMTYPE('0Btyp000000000000000AA',#5,$,$,$,$,$,$,'HEA',.BEAM.);", nullptr},
    // Structural analysis.
    {"#90=IFCSTRUCTURALCURVEMEMBER('0Scm0000000000000000AA',#5,$,$,$,$,$,.CABLE.);", nullptr},
    {"#91=IFCSTRUCTURALCURVEMEMBERVARYING('0Scmv000000000000000AA',#5,$,$,$,$,$,.CABLE.);", nullptr},
    {"#92=IFCSTRUCTURALSURFACEMEMBERVARYING('0Ssmv000000000000000AA',#5,$,$,$,$,$,.SHELL.,$,(10.,12.,14.),#15);",
     nullptr},
    {"#93=IFCSTRUCTURALPOINTCONNECTION('0Spc0000000000000000AA',#5,$,$,$,$,$,$);", nullptr},
    {"#94=IFCSTRUCTURALLINEARACTION('0Sla0000000000000000AA',#5,$,$,$,$,$,#16,.GLOBAL_COORDS.,.F.,$,"
     ".PROJECTED_LENGTH.);",
     nullptr},
    {"#95=IFCSTRUCTURALLINEARACTIONVARYING('0Slav000000000000000AA',#5,$,$,$,$,$,#16,.GLOBAL_COORDS.,.F.,#96,"
     ".TRUE_LENGTH.,#15,(#16));",
     nullptr},
    {"#96=IFCSTRUCTURALPOINTREACTION('0Spr0000000000000000AA',#5,$,$,$,$,$,#16,.LOCAL_COORDS.);", nullptr},
    {"#97=IFCSTRUCTURALLOADGROUP('0Slg0000000000000000AA',#5,$,$,$,.LOAD_COMBINATION_GROUP.,.PERMANENT_G.,.DEAD_LOAD_G.,"
     "$,$);",
     nullptr},
    {"#98=IFCSTRUCTURALRESULTGROUP('0Srg0000000000000000AA',#5,$,$,$,.FIRST_ORDER_THEORY.,#97,.T.);", nullptr},
    {"#99=IFCSTRUCTURALANALYSISMODEL('0Sam0000000000000000AA',#5,$,$,$,.LOADING_3D.,$,(#97),$);", nullptr},
    {"#100=IFCRELCONNECTSSTRUCTURALMEMBER('0Rcsm000000000000000AA',#5,$,$,#90,#93,$,$,3.,$);", nullptr},
    {"#101=IFCRELCONNECTSSTRUCTURALACTIVITY('0Rcsa000000000000000AA',#5,$,$,#90,#94);", nullptr},
    {"#102=IFCRELCONNECTSSTRUCTURALELEMENT('0Rcse000000000000000AA',#5,$,$,#30,#90);", nullptr},
    // Actors, controls, processes, resources, groups.
    {"#110=IFCACTOR('0Acto000000000000000AA',#5,$,$,$,#1);", nullptr},
    {"#111=IFCOCCUPANT('0Occu000000000000000AA',#5,$,$,$,#2,.TENANT.);", nullptr},
    {"#112=IFCACTIONREQUEST('0Areq000000000000000AA',#5,$,$,$,'R-1');", nullptr},
    {"#113=IFCPERMIT('0Perm000000000000000AA',#5,$,$,$,'P-1');", nullptr},
    {"#114=IFCCOSTSCHEDULE('0Csch000000000000000AA',#5,$,$,$,#1,$,$,'Open',(#2,#1),$,'CS-1',.BUDGET.);", nullptr},
    {"#115=IFCSCHEDULETIMECONTROL('0Stc0000000000000000AA',#5,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,.T.,$,$,$,$);",
     nullptr},
    {"#116=IFCSERVICELIFE('0Serv000000000000000AA',#5,$,$,$,.ACTUALSERVICELIFE.,3600.);", nullptr},
    {"#117=IFCSPACEPROGRAM('0Spro000000000000000AA',#5,$,$,$,'SP-1',$,$,#22,20.);", nullptr},
    {"#118=IFCWORKPLAN('0Wctl000000000000000AA',#5,$,$,$,'W-1',#13,$,$,$,$,#13,$,.PLANNED.,$);", nullptr},
    {"#119=IFCWORKSCHEDULE('0Wsch000000000000000AA',#5,$,$,$,'W-2',#13,(#1),$,$,$,#13,$,$,$);", nullptr},
    {"#120=IFCMOVE('0Move000000000000000AA',#5,$,$,$,'M1',$,$,.F.,$,#22,#23,('a','b'));", nullptr},
    {"#121=IFCORDERACTION('0Orda000000000000000AA',#5,$,$,$,'O1',$,$,.F.,$,'A-1');", nullptr},
    {"#122=IFCPROCEDURE('0Proc000000000000000AA',#5,$,$,$,'PR-1',.CALIBRATION.,$);", nullptr},
    {"#123=IFCCONSTRUCTIONMATERIALRESOURCE('0Cmr0000000000000000AA',#5,$,$,$,$,$,$,$,$,0.5);",
     "#123=IFCCONSTRUCTIONMATERIALRESOURCE('0Cmr0000000000000000AA',#5,$,$,$,$,$,$,$,$,5.E-01);"},
    {"#124=IFCCREWRESOURCE('0Crew000000000000000AA',#5,$,$,$,'C1',$,.CONSUMED.,$);", nullptr},
    {"#125=IFCINVENTORY('0Inve000000000000000AA',#5,$,$,$,.ASSETINVENTORY.,#2,(#1),#13,$,$);", nullptr},
    {"#126=IFCPROJECTORDERRECORD('0Porr000000000000000AA',#5,$,$,$,(#131),.CHANGE.);", nullptr},
    {"#127=IFCSYSTEM('0Syst000000000000000AA',#5,$,$,$);", nullptr},
    {"#128=IFCCONDITIONCRITERION('0Cond000000000000000AA',#5,$,$,$,IFCLABEL('ok'),#13);", nullptr},
    {"#129=IFCZONE('0Zone000000000000000AA',#5,$,$,$);", nullptr},
    // Relationships.
    {"#130=IFCRELAGGREGATES('0Ragg000000000000000AA',#5,$,$,#21,(#22));", nullptr},
    {"#131=IFCRELASSIGNSTOPROJECTORDER('0Rapo000000000000000AA',#5,$,$,(#30),$,#132);", nullptr},
    {"#132=IFCPROJECTORDER('0Pord000000000000000AA',#5,$,$,$,'PO-1',.CHANGEORDER.,$);", nullptr},
    {"#133=IFCRELASSIGNSTASKS('0Rtas000000000000000AA',#5,$,$,(#120),$,#118,$);", nullptr},
    {"#134=IFCRELOCCUPIESSPACES('0Rocc000000000000000AA',#5,$,$,(#23),.PRODUCT.,#110,$);", nullptr},
    {"#135=IFCRELASSIGNSTOGROUP('0Rgrp000000000000000AA',#5,$,$,(#30),$,#127);", nullptr},
    {"#136=IFCRELCONNECTSPATHELEMENTS('0Rcpe000000000000000AA',#5,$,$,$,#30,#31,(),(1,2),.ATEND.,.ATSTART.);",
     nullptr},
    {"#137=IFCRELCONNECTSWITHREALIZINGELEMENTS('0Rcre000000000000000AA',#5,$,$,$,#30,#31,(#36),'joint');",
     nullptr},
    {"#138=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Rcon000000000000000AA',#5,$,$,(#30,#31),#22);", nullptr},
    {"#139=IFCRELCOVERSBLDGELEMENTS('0Rcob000000000000000AA',#5,$,$,#30,(#38));", nullptr},
    {"#140=IFCRELCOVERSSPACES('0Rcos000000000000000AA',#5,$,$,#23,(#38));", nullptr},
    {"#141=IFCRELFILLSELEMENT('0Rfil000000000000000AA',#5,$,$,#44,#36);", nullptr},
    {"#142=IFCRELVOIDSELEMENT('0Rvoi000000000000000AA',#5,$,$,#30,#44);", nullptr},
    {"#143=IFCRELPROJECTSELEMENT('0Rpro000000000000000AA',#5,$,$,#30,#45);", nullptr},
    {"#144=IFCRELFLOWCONTROLELEMENTS('0Rflo000000000000000AA',#5,$,$,(#60),#64);", nullptr},
    {"#145=IFCRELSERVICESBUILDINGS('0Rser000000000000000AA',#5,$,$,#127,(#21,#22,#23));", nullptr},
    {"#146=IFCRELCONNECTSPORTTOELEMENT('0Rcpo000000000000000AA',#5,$,$,#62,#64);", nullptr},
    {"#147=IFCRELINTERACTIONREQUIREMENTS('0Rint000000000000000AA',#5,$,$,3,$,$,#117,#117);", nullptr},
    {"#148=IFCRELASSIGNSTORESOURCE('0Rres000000000000000AA',#5,$,$,(#30),$,#124);", nullptr},
    {"#149=IFCRELCONNECTSELEMENTS('0Rcel000000000000000AA',#5,$,$,$,#30,#31);", nullptr},
    // Profiles, terminator, electrical properties.
    {"#150=IFCASYMMETRICISHAPEPROFILEDEF(.AREA.,$,#18,200.,300.,10.,15.,$,200.,$,$,$);", nullptr},
    {"#151=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,#18,50.,4.);", nullptr},
    {"#152=IFCPRESENTATIONSTYLEASSIGNMENT((#19));", nullptr},
    {"#153=IFCANNOTATIONCURVEOCCURRENCE(#11,(#152),$);", nullptr},
    {"#154=IFCDIMENSIONCURVETERMINATOR($,(#152),$,#153,.ORIGIN.);", nullptr},
    {"#155=IFCELECTRICALBASEPROPERTIES('0Elec000000000000000AA',#5,$,$,$,$,.ALTERNATING.,230.,50.,$,$,$,$,1);",
     nullptr},
};

// Builds the text of the full model, one statement to a line, with the support instances first.
// The result is a fresh string on each call, so a test can append further statements to it without
// affecting the others.
std::string AllStatements() {
    std::string data = kSupport;
    // The conversion to std::string is needed because read is a plain character pointer, to which
    // a string literal cannot be added.
    for (const Statement& s : kStatements) data += std::string(s.read) + "\n";
    return data;
}

// Reads the full model once, checks that reading it gave a single message, then looks for each
// statement's expected text in the written output. Since each text is searched for by itself, the
// order in which the instances are written is not part of the check.
TEST_F(Ifc2x3Products, StatementsComeBackAsWritten) {
    auto model = Load2x3(AllStatements());
    // An ASSERT, because the checks that follow have no meaning for a model that was not parsed;
    // the test ends here in that case.
    ASSERT_TRUE(model->IsParsed());
    // The stair flight's real riser count (#34) is read as its whole part, and said so.
    ASSERT_EQ(Messages().size(), 1u);
    // Index 0 exists because the size was asserted to be one just before. The search stops after
    // "in ", so the name that follows the record number is left open.
    EXPECT_NE(Messages()[0].find(L"Record #34 in "), std::wstring::npos);
    EXPECT_NE(Messages()[0].find(L": the real 12.7 stands where an integer belongs; it is read as 12."),
              std::wstring::npos);
    // Written only after the messages have been checked, so the single expected message is tied to
    // loading and not to writing.
    const std::string out = Written(*model);
    for (const Statement& s : kStatements) {
        const char* expected = s.written ? s.written : s.read;
        // The added line break makes the match run to the end of the line, so a statement followed
        // by other text on the same line does not count as found. EXPECT lets the loop go on, so
        // one run names each statement that differs.
        EXPECT_NE(out.find(std::string(expected) + "\n"), std::string::npos) << expected;
    }
}

// A mandatory value that is missing or unlisted is reported and holds the
// reader's fallback; an optional one given "$" is not reported and stays
// unset.
TEST_F(Ifc2x3Products, MissingValuesAreReportedOnlyWhereMandatory) {
    // One statement loaded in a model of its own. As in the table above, a null written text means
    // that the statement comes back as it was read.
    struct Case {
        const char* read;
        const char* written;
        // The number of messages that WrongArguments() counts, not the length of the whole message
        // list.
        int reports;
    };
    // All cases can use #30 because each is loaded alone after kSupport, which ends at #19. In the
    // pile, the seventh of the eight "$" is the mandatory value: it earns one report and comes
    // back as .NOTDEFINED., while the last "$" stays as it is. The fallback depends on the type:
    // the service life gets .REFERENCESERVICELIFE. and the linear action .TRUE_LENGTH. instead.
    // The wall type shows that a value which is given but not listed, here .MOVABLE., is treated
    // like a missing one.
    const Case cases[] = {
        {"#30=IFCPILE('0Pile000000000000000AA',#5,$,$,$,$,$,$,$,$);",
         "#30=IFCPILE('0Pile000000000000000AA',#5,$,$,$,$,$,$,.NOTDEFINED.,$);", 1},
        {"#30=IFCFOOTING('0Foot000000000000000AA',#5,$,$,$,$,$,$,$);", nullptr, 0},
        {"#30=IFCSPACE('0Spac000000000000000AA',#5,$,$,$,$,$,$,.ELEMENT.,$,$);",
         "#30=IFCSPACE('0Spac000000000000000AA',#5,$,$,$,$,$,$,.ELEMENT.,.NOTDEFINED.,$);", 1},
        {"#30=IFCDISTRIBUTIONPORT('0Port000000000000000AA',#5,$,$,$,$,$,$);", nullptr, 0},
        {"#30=IFCELECTRICDISTRIBUTIONPOINT('0Edpt000000000000000AA',#5,$,$,$,$,$,$,$,$);",
         "#30=IFCELECTRICDISTRIBUTIONPOINT('0Edpt000000000000000AA',#5,$,$,$,$,$,$,.NOTDEFINED.,$);", 1},
        {"#30=IFCSERVICELIFE('0Serv000000000000000AA',#5,$,$,$,$,3600.);",
         "#30=IFCSERVICELIFE('0Serv000000000000000AA',#5,$,$,$,.REFERENCESERVICELIFE.,3600.);", 1},
        {"#30=IFCWALLTYPE('0Wtyp000000000000000AA',#5,$,$,$,$,$,$,$,.MOVABLE.);",
         "#30=IFCWALLTYPE('0Wtyp000000000000000AA',#5,$,$,$,$,$,$,$,.NOTDEFINED.);", 1},
        {"#30=IFCSTRUCTURALLINEARACTION('0Sla0000000000000000AA',#5,$,$,$,$,$,#16,.GLOBAL_COORDS.,.F.,$,.SLANTED.);",
         "#30=IFCSTRUCTURALLINEARACTION('0Sla0000000000000000AA',#5,$,$,$,$,$,#16,.GLOBAL_COORDS.,.F.,$,"
         ".TRUE_LENGTH.);",
         1},
        {"#30=IFCSCHEDULETIMECONTROL('0Stc0000000000000000AA',#5,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);", nullptr,
         0},
    };
    for (const Case& c : cases) {
        // The checks below are the same source lines for each case, so a failure needs the
        // statement beside it to show which one it belongs to.
        SCOPED_TRACE(c.read);
        // The list carries over from one case to the next. Without the clearing, the report of the
        // pile would still be there for the footing, which would then count 1 where 0 is expected.
        Messages().clear();
        // The support instances come along because the statements refer to them, as with the owner
        // history #5 and, for the linear action, the load #16.
        auto model = Load2x3(std::string(kSupport) + c.read + "\n");
        // The text printed on failure is the first message; the test for an empty list keeps index
        // 0 from being used when nothing was reported.
        EXPECT_EQ(WrongArguments(), c.reports) << (Messages().empty() ? std::wstring() : Messages()[0]);
        const std::string out = Written(*model);
        // Also run for the cases without a report, where it shows that an optional "$" was kept
        // and not replaced by a fallback. The whole output is printed on failure, since it holds
        // just the support instances and one statement.
        EXPECT_NE(out.find(std::string(c.written ? c.written : c.read) + "\n"), std::string::npos) << out;
    }
}

// The classes with a mandatory set are empty once no member of it is left;
// the others never are, whatever their lists hold.
TEST_F(Ifc2x3Products, EmptyOnceTheMandatorySetHasNoLiveMember) {
    // Both added statements are read with "()", so their sets have no member from the start and no
    // instance has to be marked. They form a contrast: the group assignment #160 is expected to be
    // empty, the analysis model #161 is not.
    auto model = Load2x3(AllStatements() +
                         "#160=IFCRELASSIGNSTOGROUP('0Rgrp100000000000000AA',#5,$,$,(),$,#127);\n"
                         "#161=IFCSTRUCTURALANALYSISMODEL('0Sam1000000000000000AA',#5,$,$,$,.LOADING_3D.,$,(),$);\n");
    ASSERT_TRUE(model->IsParsed());
    // Names the instance that is asked, the instances marked beforehand and the answer expected
    // from IsEmptyAggregate().
    struct Case {
        uint32_t number;
        std::vector<uint32_t> deleted;  // instances marked deleted before the test
        bool empty;
    };
    // Where a number appears twice, the pair shows both sides of the rule. #138 holds (#30,#31):
    // with #30 marked one live member is left and the answer is false, with both marked it is
    // true. #145 holds three members and turns true only when #21, #22 and #23 are all marked.
    // #149 stays false even with both of its connected elements marked. The order of the cases is
    // free, as each one puts the markers back.
    const Case cases[] = {
        {130, {}, false},               // aggregation, through IfcRelDecomposes
        {130, {22}, true},
        {160, {}, true},                // an assignment read with "()"
        {134, {23}, true},              // occupancy, through IfcRelAssigns
        {133, {120}, true},             // task assignment
        {137, {}, false},               // realizing elements
        {137, {36}, true},
        {138, {30}, false},             // containment with one live element left
        {138, {30, 31}, true},
        {139, {38}, true},              // coverings of an element
        {140, {38}, true},              // coverings of a space
        {144, {60}, true},              // flow control elements
        {145, {22}, false},             // serviced buildings, one of three gone
        {145, {21, 22, 23}, true},
        {125, {1}, true},               // inventory without responsible persons
        {154, {152}, true},             // terminator without styles, through IfcStyledItem
        {149, {30, 31}, false},         // plain element connection: no set to test
        {126, {131}, true},             // project order records need one
        {161, {}, false},               // analysis model read with "()"
        {99, {97}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Keeps the markers as they were found, by instance number, so that restoring them assumes
        // nothing about their value after loading.
        std::map<uint32_t, int32_t> saved;
        for (uint32_t n : c.deleted) {
            IFC::IfcEntity* x = Number(*model, n);
            ASSERT_NE(x, nullptr);
            // Has to come before the marker is overwritten on the next line, or the deleted state
            // itself would be saved and put back.
            saved[n] = x->marker;
            // Only the marker of the member changes; nothing here touches the relationship or its
            // set. The answer therefore has to come from the state of the members and not from the
            // length of the list.
            x->marker = IFC::MarkerDeleted;
        }
        IFC::IfcEntity* relation = Number(*model, c.number);
        ASSERT_NE(relation, nullptr);
        // The relationship itself is not marked in any of the cases, so the answer depends on its
        // members alone.
        EXPECT_EQ(relation->IsEmptyAggregate(), c.empty);
        // All cases share one model, so the markers must be put back before the next case. The
        // output check after the loop depends on it as well: #21 and #23 are marked in earlier
        // cases and have to be live again to appear in #145.
        for (auto& [n, marker] : saved) Number(*model, n)->marker = marker;
    }

    // A set written without its deleted members keeps the order of the others.
    Number(*model, 22)->marker = IFC::MarkerDeleted;
    // Only #22 is marked at this point, so (#21,#22,#23) is expected to come out as (#21,#23). The
    // marker is not put back, because the model is not used after this.
    const std::string out = Written(*model);
    EXPECT_NE(out.find("#145=IFCRELSERVICESBUILDINGS('0Rser000000000000000AA',#5,$,$,#127,(#21,#23));"),
              std::string::npos);
}

// The site clears its representation; the assignment relationships of this
// level and their subtypes are filed as assignments.
TEST_F(Ifc2x3Products, SiteAndAssignmentInterfaces) {
    auto model = Load2x3(AllStatements());
    ASSERT_TRUE(model->IsParsed());
    // The lookup returns the general entity type, so the interface is reached by a dynamic_cast,
    // which gives null when the class does not carry it.
    auto* site = dynamic_cast<IFC::IfcSiteVirtual*>(Number(*model, 20));
    ASSERT_NE(site, nullptr);
    // Site #20 was read with placement #8 and representation #14. The checks that follow look at
    // both effects: #14 is no longer among the site's references, and its place in the written
    // statement is "$".
    site->ClearRepresentation();
    IFC::ReferenceQueue refs;
    Number(*model, 20)->CollectReferences(refs);
    // Compares instances by address, so #14 is looked up in the same model the references were
    // collected from.
    for (auto& r : refs) EXPECT_NE(r.entity, Number(*model, 14));
    // The placement #8 must still be there. Of the two "$" before .ELEMENT., the first is the
    // cleared representation and the second was already unset in the statement read. The search
    // text ends here because the values after it are covered by the round trip test.
    EXPECT_NE(Written(*model).find("#20=IFCSITE('0Site000000000000000AA',#5,'Site',$,$,#8,$,$,.ELEMENT.,"),
              std::string::npos);
    // The counterpart: a building is a spatial structure element too, but does not carry the
    // site's interface.
    EXPECT_EQ(dynamic_cast<IFC::IfcSiteVirtual*>(Number(*model, 21)), nullptr);

    // The five instances marked true assign objects to a project order, a task control, an
    // occupant, a group and a resource. The three marked false are an aggregation, a containment
    // and an element connection: relationships as well, but not assignments.
    const std::pair<uint32_t, bool> assignments[] = {
        {131, true}, {133, true}, {134, true}, {135, true}, {148, true}, {130, false}, {138, false}, {149, false},
    };
    // The cast result is turned into a bool and compared with the expected flag, so one line
    // checks both the classes that carry the interface and those that do not. The number is
    // printed to tell the pairs apart.
    for (const auto& [number, filed] : assignments)
        EXPECT_EQ(dynamic_cast<IFC::VIfcRelAssigns*>(Number(*model, number)) != nullptr, filed) << number;
}

}  // namespace
