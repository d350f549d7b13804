# Generates the C++ of the schema class sets from the data under ifc/schemas/
# into the build tree and adds the sources to SCHEMA_SOURCES.
#
# The generator checks the data when CMake configures (a data error stops the
# configuration with the generator's message) and again on every build that
# follows a change of the data or of the generator. The list of generated
# files depends on the data, so a change of any data file re-runs the
# configuration.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(BREVANT_GENERATOR ${CMAKE_SOURCE_DIR}/generator/gen.py)
set(BREVANT_GENERATOR_MODULES ${BREVANT_GENERATOR} ${CMAKE_SOURCE_DIR}/generator/entities.py
  ${CMAKE_SOURCE_DIR}/generator/relationships.py ${CMAKE_SOURCE_DIR}/generator/relationships.txt)
set(BREVANT_SCHEMA_DATA ${CMAKE_SOURCE_DIR}/ifc/schemas)
set(BREVANT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

file(GLOB_RECURSE BREVANT_SCHEMA_DATA_FILES CONFIGURE_DEPENDS ${BREVANT_SCHEMA_DATA}/*.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BREVANT_GENERATOR_MODULES} ${BREVANT_SCHEMA_DATA_FILES})

execute_process(
  COMMAND ${Python3_EXECUTABLE} ${BREVANT_GENERATOR} --data ${BREVANT_SCHEMA_DATA} --out ${BREVANT_GENERATED_DIR} --list
  OUTPUT_VARIABLE BREVANT_GENERATED_FILES
  ERROR_VARIABLE BREVANT_GENERATOR_ERROR
  RESULT_VARIABLE BREVANT_GENERATOR_RESULT)
if(NOT BREVANT_GENERATOR_RESULT EQUAL 0)
  message(FATAL_ERROR "The schema data does not pass the generator's checks:\n${BREVANT_GENERATOR_ERROR}")
endif()
string(REPLACE "\n" ";" BREVANT_GENERATED_FILES "${BREVANT_GENERATED_FILES}")
list(FILTER BREVANT_GENERATED_FILES EXCLUDE REGEX "^$")

if(BREVANT_GENERATED_FILES)
  add_custom_command(
    OUTPUT ${BREVANT_GENERATED_FILES}
    COMMAND ${Python3_EXECUTABLE} ${BREVANT_GENERATOR} --data ${BREVANT_SCHEMA_DATA} --out ${BREVANT_GENERATED_DIR}
    DEPENDS ${BREVANT_GENERATOR_MODULES} ${BREVANT_SCHEMA_DATA_FILES}
    COMMENT "Generating the schema sources"
    VERBATIM)
  set(BREVANT_GENERATED_SOURCES ${BREVANT_GENERATED_FILES})
  list(FILTER BREVANT_GENERATED_SOURCES INCLUDE REGEX "\\.cpp$")
  list(APPEND SCHEMA_SOURCES ${BREVANT_GENERATED_SOURCES})
endif()

# Hand-written bodies of the operations that the data declares as hooks.
file(GLOB BREVANT_SCHEMA_HOOK_SOURCES CONFIGURE_DEPENDS ${BREVANT_SCHEMA_DATA}/*/*.cpp)
list(APPEND SCHEMA_SOURCES ${BREVANT_SCHEMA_HOOK_SOURCES})

# Generated headers are included as "<SCHEMA>/<file>.h".
include_directories(${BREVANT_GENERATED_DIR})

# The generator's own checks, on small data sets.
add_test(NAME generator_checks COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/generator/test_gen.py)
add_test(NAME generator_entity_checks COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/generator/test_entities.py)
