# cmake -DMANDOC=... -DGROFF=... -DPAGE=x.1 -DTEXT=x.txt -P ManToText.cmake
# Renders a manual page for Windows as plain ASCII text with CR LF line ends,
# without the overstriking a terminal pager turns into bold and underline.
# A page's Windows parts are those its register `windows` selects: the page
# sets it to 0 with the line ".nr windows 0", which becomes 1 here.
file(READ "${PAGE}" page)
string(REGEX REPLACE "(^|\n)\\.nr windows 0\n" "\\1.nr windows 1\n" page "${page}")
set(windows_page "${TEXT}.1")
file(WRITE "${windows_page}" "${page}")
if(MANDOC)
  execute_process(COMMAND "${MANDOC}" -T ascii -O width=78 "${windows_page}"
                  OUTPUT_VARIABLE rendered RESULT_VARIABLE failed)
else()
  execute_process(COMMAND "${GROFF}" -man -T ascii -P-c -P-b -P-u -rLL=78n "${windows_page}"
                  OUTPUT_VARIABLE rendered RESULT_VARIABLE failed)
endif()
file(REMOVE "${windows_page}")
if(failed)
  message(FATAL_ERROR "could not render ${PAGE}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" rendered "${rendered}")
string(REPLACE "\n" "\r\n" rendered "${rendered}")
file(WRITE "${TEXT}" "${rendered}")
