# Writes a JavaScript file into a C++ header as a string constant, so that the
# script is kept and edited as JavaScript but compiled into the program that
# runs it. Run with -P and these variables: SCRIPT (the .js file), HEADER (the
# header to write), NAMESPACE and CONSTANT (the constant's C++ name). The
# header is rewritten only when its text changes, so an unchanged script costs
# no recompilation.
file(READ "${SCRIPT}" script_text)
set(delimiter "script")
string(FIND "${script_text}" ")${delimiter}\"" closing_sequence)
if(NOT closing_sequence EQUAL -1)
  message(FATAL_ERROR "${SCRIPT} contains the sequence that would end its raw string literal")
endif()
get_filename_component(script_name "${SCRIPT}" NAME)
file(WRITE "${HEADER}.new"
  "#pragma once\n\n"
  "#include <string_view>\n\n"
  "// Generated at build time from ${script_name}: edit that file instead.\n"
  "namespace ${NAMESPACE} {\n\n"
  "inline constexpr std::string_view ${CONSTANT} = R\"${delimiter}(${script_text})${delimiter}\";\n\n"
  "}  // namespace ${NAMESPACE}\n")
configure_file("${HEADER}.new" "${HEADER}" COPYONLY)
file(REMOVE "${HEADER}.new")
