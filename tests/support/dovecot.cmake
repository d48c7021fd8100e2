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
#
# OAUTH2 makes the account log in with OAuth 2.0 too (XOAUTH2, OAUTHBEARER, and PLAIN): the
# server asks the introspection stand-in about each token, which knows those of DIR/tokens
# ("TOKEN USER" lines, written by the test).
#
# FIXTURE names the CTest fixture when it is not NAME: several servers may make up one fixture.
# CERTIFICATE good (or wrong_name, expired, untrusted: see test_certificates.sh) makes it a secure
# server with that certificate: STLS on DIR/port, TLS from the first byte on DIR/tls_port, and
# DIR/ca.pem the authority that tests trust. The certificates are in TOLVIK_TEST_CERTIFICATES, made
# by the fixture `test_certificates`, which a test that reads them there requires itself.

# A folder under /tmp of this build folder's own, so that two build folders never share a server;
# as root the server reads mail as "nobody", who cannot reach a build folder under /root.
string(MD5 _tolvik_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_tolvik_build_hash}" 0 10 _tolvik_build_hash)
set(TOLVIK_DOVECOT_ROOT "/tmp/tolvik-dovecot-${_tolvik_build_hash}")
set(TOLVIK_DOVECOT_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/dovecot_fixture.sh")
set(TOLVIK_TEST_CERTIFICATES "${TOLVIK_DOVECOT_ROOT}/certificates")

# One set of certificates for the whole build, made once however many folders include this.
get_property(_tolvik_certificates_made GLOBAL PROPERTY TOLVIK_CERTIFICATES_FIXTURE)
if(NOT _tolvik_certificates_made)
  set_property(GLOBAL PROPERTY TOLVIK_CERTIFICATES_FIXTURE ON)
  add_test(NAME test_certificates_make
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test_certificates.sh ${TOLVIK_TEST_CERTIFICATES})
  add_test(NAME test_certificates_remove COMMAND ${CMAKE_COMMAND} -E rm -rf ${TOLVIK_TEST_CERTIFICATES})
  set_tests_properties(test_certificates_make PROPERTIES FIXTURES_SETUP test_certificates TIMEOUT 60)
  set_tests_properties(test_certificates_remove PROPERTIES FIXTURES_CLEANUP test_certificates)
endif()

# The introspection stand-in, built once for every fixture that asks for it.
if(NOT TARGET token_check_stand_in)
  add_executable(token_check_stand_in ${CMAKE_CURRENT_LIST_DIR}/token_check_stand_in.cpp)
  target_link_libraries(token_check_stand_in PRIVATE Qt6::Network)
  set_target_properties(token_check_stand_in PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/support)
endif()

function(tolvik_dovecot_fixture name dir)
  cmake_parse_arguments(D "OAUTH2" "USER;PASSWORD;CERTIFICATE;FIXTURE" "" ${ARGN})
  if(NOT D_FIXTURE)
    set(D_FIXTURE ${name})
  endif()
  if(NOT D_USER)
    set(D_USER tolvik)
  endif()
  if(NOT D_PASSWORD)
    set(D_PASSWORD secret)
  endif()
  set(certificate "")
  if(D_CERTIFICATE)
    set(certificate ${TOLVIK_TEST_CERTIFICATES}/${D_CERTIFICATE})
  endif()
  set(oauth2 "")
  if(D_OAUTH2)
    set(oauth2 --oauth2 $<TARGET_FILE:token_check_stand_in>)
  endif()
  add_test(NAME ${name}_dovecot_start
    COMMAND bash ${TOLVIK_DOVECOT_SCRIPT} start ${oauth2} ${dir} ${D_USER} ${D_PASSWORD} ${certificate})
  add_test(NAME ${name}_dovecot_stop COMMAND bash ${TOLVIK_DOVECOT_SCRIPT} stop ${dir})
  set_tests_properties(${name}_dovecot_start PROPERTIES FIXTURES_SETUP ${D_FIXTURE} TIMEOUT 60)
  set_tests_properties(${name}_dovecot_stop PROPERTIES FIXTURES_CLEANUP ${D_FIXTURE} TIMEOUT 60)
  if(D_CERTIFICATE)
    set_tests_properties(${name}_dovecot_start PROPERTIES FIXTURES_REQUIRED test_certificates)
  endif()
endfunction()
