# Build step of EmbedPage.cmake: compresses PAGE_DIR's three files with BROTLI and writes the table to OUT;
# the entry page names its script's digest as the script's integrity.
cmake_minimum_required(VERSION 3.25)

function(take_one pattern kind result)
  file(GLOB found "${PAGE_DIR}/${pattern}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${PAGE_DIR} must hold exactly one ${kind} (${pattern}), found ${count}")
  endif()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

# Standard Base64 of a hex text.
function(hex_to_base64 hex result)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(out "")
  set(at 0)
  while(at LESS length)
    math(EXPR left "${length} - ${at}")
    if(left GREATER_EQUAL 6)
      string(SUBSTRING "${hex}" ${at} 6 chunk)
      set(pad 0)
    elseif(left EQUAL 4)
      string(SUBSTRING "${hex}" ${at} 4 chunk)
      string(APPEND chunk "00")
      set(pad 1)
    else()
      string(SUBSTRING "${hex}" ${at} 2 chunk)
      string(APPEND chunk "0000")
      set(pad 2)
    endif()
    math(EXPR value "0x${chunk}")
    foreach(shift 18 12 6 0)
      math(EXPR digit "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${digit} 1 char)
      string(APPEND out "${char}")
    endforeach()
    if(pad GREATER 0)
      math(EXPR keep "4 - ${pad}")
      string(LENGTH "${out}" out_length)
      math(EXPR cut "${out_length} - ${pad}")
      string(SUBSTRING "${out}" 0 ${cut} out)
      foreach(i RANGE 1 ${pad})
        string(APPEND out "=")
      endforeach()
    endif()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

take_one("index.html" "entry page" entry)
take_one("assets/*.js" "script module" script)
take_one("assets/*.css" "style sheet" style)

file(MAKE_DIRECTORY "${WORK_DIR}")

# The page's policy admits its script by this digest only: the entry page names it as the script's
# integrity, which the web view checks before it runs the script.
file(SHA256 "${script}" digest)
hex_to_base64("${digest}" digest64)
file(RELATIVE_PATH script_path "${PAGE_DIR}" "${script}")
file(READ "${entry}" entry_text)
set(script_reference "src=\"/${script_path}\"")
string(FIND "${entry_text}" "${script_reference}" reference_at)
if(reference_at EQUAL -1)
  message(FATAL_ERROR "${entry} does not load its script as ${script_reference}")
endif()
string(REPLACE "${script_reference}" "${script_reference} integrity=\"sha256-${digest64}\"" entry_text "${entry_text}")
set(entry_with_digest "${WORK_DIR}/index.html")
file(WRITE "${entry_with_digest}" "${entry_text}")
set(entry "${entry_with_digest}")

set(arrays "")
set(rows "")
set(index 0)
foreach(pair "${entry}|text/html" "${script}|text/javascript" "${style}|text/css")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 type)
  if(file STREQUAL entry)
    set(path "index.html")
  else()
    file(RELATIVE_PATH path "${PAGE_DIR}" "${file}")
  endif()
  set(compressed "${WORK_DIR}/${index}.br")
  execute_process(COMMAND "${BROTLI}" --best --force --output=${compressed} "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "brotli failed on ${file}")
  endif()
  file(READ "${compressed}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(SIZE "${file}" size)
  string(APPEND arrays "constexpr unsigned char file${index}[] = {${bytes}};\n")
  string(APPEND rows "    {\"/${path}\", file${index}, ${size}, \"${type}\"},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUT}.tmp" "// Generated from ${PAGE_DIR} when the program is built.
#include \"shell/page_table.hpp\"

namespace velkora::shell {
namespace {
${arrays}
constexpr EmbeddedFile files[] = {
${rows}};
} // namespace

PageTable ${FUNCTION}() { return PageTable{files, \"'sha256-${digest64}'\"}; }

} // namespace velkora::shell
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
