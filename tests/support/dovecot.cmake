# A private Dovecot POP3 server as a CTest fixture (see dovecot_fixture.sh beside this file).
#
#   include(${CMAKE_SOURCE_DIR}/tests/support/dovecot.cmake)
#   tolvik_dovecot_fixture(my_pop3 ${TOLVIK_DOVECOT_ROOT}/my_pop3 USER joe PASSWORD pw)
#   tolvik_test(my_tests SOURCES ... PROPERTIES FIXTURES_REQUIRED my_pop3)
#   target_compile_definitions(my_tests PRIVATE DOVECOT_DIR="${TOLVIK_DOVECOT_ROOT}/my_pop3")
#
# The fixture's setup test starts the server before the first test that requires it, its cleanup
# test stops it and removes DIR after the last. A test reads the port from DIR/port and writes its
# messages into DIR/Maildir/cur before it logs in. USER and PASSWORD default to tolvik / secret.

# A folder under /tmp of this build folder's own, so that two build folders never share a server;
# as root the server reads mail as "nobody", who cannot reach a build folder under /root.
string(MD5 _tolvik_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_tolvik_build_hash}" 0 10 _tolvik_build_hash)
set(TOLVIK_DOVECOT_ROOT "/tmp/tolvik-dovecot-${_tolvik_build_hash}")
set(TOLVIK_DOVECOT_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/dovecot_fixture.sh")

function(tolvik_dovecot_fixture name dir)
  cmake_parse_arguments(D "" "USER;PASSWORD" "" ${ARGN})
  if(NOT D_USER)
    set(D_USER tolvik)
  endif()
  if(NOT D_PASSWORD)
    set(D_PASSWORD secret)
  endif()
  add_test(NAME ${name}_dovecot_start
    COMMAND bash ${TOLVIK_DOVECOT_SCRIPT} start ${dir} ${D_USER} ${D_PASSWORD})
  add_test(NAME ${name}_dovecot_stop COMMAND bash ${TOLVIK_DOVECOT_SCRIPT} stop ${dir})
  set_tests_properties(${name}_dovecot_start PROPERTIES FIXTURES_SETUP ${name} TIMEOUT 60)
  set_tests_properties(${name}_dovecot_stop PROPERTIES FIXTURES_CLEANUP ${name} TIMEOUT 60)
endfunction()
