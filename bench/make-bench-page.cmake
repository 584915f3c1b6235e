# cmake -DIN=page.html -DOUT=bench-page.html -P make-bench-page.cmake
# The page with a first script that quits as soon as the facts record has come back, so that
# the time from exec to the process's end measures the start-up up to the first answered call.
file(READ "${IN}" page)
string(FIND "${page}" "<head>" at)
if(at LESS 0)
  message(FATAL_ERROR "${IN} has no <head>")
endif()
string(REPLACE "<head>" "<head><script>ilvexInfo().then(function () { ilvexQuit(); });</script>" page "${page}")
file(WRITE "${OUT}" "${page}")
