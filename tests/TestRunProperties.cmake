# Read by ctest after the tests of a test program are listed (core_tests,
# plugin_tests): how each is run.
#
# ctest starts the tests it expects to take longest first, so that the last
# to end are short ones and every core works until the end. It learns what a
# test takes from its own record of earlier runs (Testing/Temporary/
# CTestCostData.txt in the build folder), which a fresh build does not have:
# there it takes a test's COST, the seconds given below, measured with
# `ctest -j 4` beside other builds on 2026-12-30 (a row stands for every row
# of its name; a test not named here takes a second or two and comes after
# them). Once a run has recorded its times, ctest goes by those.
#
# Every test runs with the library that makes a commit to the disk return at
# once (tests/preload/NoDiskCommits.cpp), where the build has one (not in a
# sanitizer build, which must load its own runtime first).
set(brevant_test_costs
  "^StopTest\\.ASignalStopsTheMergeAndLeavesNoFile$" 65
  "^MergeTest\\.AStoppedRunsLogEndsWithTheStepItStoppedIn$" 60
  "^DeletionProperties\\.AnObjectAnyOfItsCopiesKeepsIsWrittenOnceAndWhole$" 44
  "^CliTest\\.SampleModelsMergeIntoValidFiles$" 31
  "^CliTest\\.ARenumberedCopyAddsNoObjectOrRelationship$" 22
  "^CliTest\\.AnsweredNewALaterRelationshipKeepsAGlobalIdNoWrittenInstanceHolds$" 21
  "^Rows/NumberedVersion\\..*/(duplex|FZK_Haus)_" 18
  "^CliTest\\.TooLittleMemoryEndsTheRunWithAMessageAndLeavesNothingBehind$" 12
  "^StopTest\\.TwoRunsWithOneFirstInputEachKeepTheirOwnLog$" 10
  "^BenchmarkTest\\.EveryToolTakesWhatStandsAtOutputAsTheHostDoes$" 9
  "^CliTest\\.TasksAndTheirScheduleStayWithoutAnOwnerHistory$" 8
  "^BenchmarkTest\\.AKeptModelIsReusedOnlyWhereItWasMadeOfTheSameSource$" 8
  "^Rows/NumberedVersion\\..*/example_" 6
  "^BenchmarkTest\\.AStopAtTheEndOfARunIsSaidOnce$" 6
  "^DamagedStatements\\.ASecondWriteOfAnyDamagedModelIsTheFirst$" 6
  "^CliTest\\.SharedGlobalIdsOfTwoVersionsMergeIntoOneValidModel$" 6
  "^CliTest\\.ARelationshipALaterCopySuppliesKeepsItsGlobalId$" 6
  "^MergeTest\\.ACancelAnsweredYesWritesNothingWhereverItComes$" 5
  "^CliTest\\.TheDefaultOutputGoesBesideTheFirstInputAndIsNoInput$" 5
  "^Rows/NumberedCopy\\..*/(duplex|FZK_Haus)_" 4
  "^Rows/HeldOnceRoles\\." 3
  "^Cases/KeptUseMerge\\." 3
  "^Schemas/ResourcePropertyTest\\." 2
  "^Rows/NumberedVersion\\..*/fixture_" 2
  "^StopTest\\." 3
  "^BenchmarkTest\\." 3
  "^KeptSelfMerge\\." 3)

list(LENGTH brevant_test_costs brevant_cost_entries)
math(EXPR brevant_last_cost "${brevant_cost_entries} - 1")
foreach(brevant_test IN LISTS core_tests_TESTS plugin_tests_TESTS)
  # The first pattern that names the test gives its cost.
  foreach(brevant_at RANGE 0 ${brevant_last_cost} 2)
    list(GET brevant_test_costs ${brevant_at} brevant_pattern)
    if(brevant_test MATCHES "${brevant_pattern}")
      math(EXPR brevant_at "${brevant_at} + 1")
      list(GET brevant_test_costs ${brevant_at} brevant_cost)
      set_tests_properties("${brevant_test}" PROPERTIES COST ${brevant_cost})
      break()
    endif()
  endforeach()
  if(BREVANT_NO_DISK_COMMITS)
    set_tests_properties("${brevant_test}" PROPERTIES ENVIRONMENT "LD_PRELOAD=${BREVANT_NO_DISK_COMMITS}")
  endif()
endforeach()
