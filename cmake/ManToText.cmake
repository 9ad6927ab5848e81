# cmake -DMANDOC=... -DGROFF=... -DPAGE=x.1 -DTEXT=x.txt -P ManToText.cmake
# Renders a manual page as plain ASCII text with CR LF line ends, without the
# overstriking a terminal pager turns into bold and underline.
if(MANDOC)
  execute_process(COMMAND "${MANDOC}" -T ascii -O width=78 "${PAGE}"
                  OUTPUT_VARIABLE rendered RESULT_VARIABLE failed)
else()
  execute_process(COMMAND "${GROFF}" -man -T ascii -P-c -P-b -P-u -rLL=78n "${PAGE}"
                  OUTPUT_VARIABLE rendered RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "could not render ${PAGE}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" rendered "${rendered}")
string(REPLACE "\n" "\r\n" rendered "${rendered}")
file(WRITE "${TEXT}" "${rendered}")
