# Writes a text file for the Windows package with CR LF line ends, as
# Windows's own editors show them: the file IN with @PROJECT_VERSION@
# replaced, or, with GROFF set, the manual page IN rendered by groff as plain
# ASCII (no bold or underline by overstriking, no escape sequences).
#
#   cmake -DIN=FILE -DOUT=FILE [-DPROJECT_VERSION=V] [-DGROFF=groff] -P windows_text.cmake
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u ${IN}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff on ${IN}: ${result} ${errors}")
  endif()
else()
  file(READ ${IN} text)
  string(CONFIGURE "${text}" text @ONLY)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
